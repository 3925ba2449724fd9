// The engine over a finished self-extractor (or a plain ZIP archive) on Linux:
// the record loaded from the file, the payload header read, one run.
#pragma once
#include <stdint.h>

#include "state/sfx_state.h"

struct NativeRunResult {
    int Result;           // RunExtraction's value, or -1 when the file could not be loaded
    int32_t FilesUnzipped;
    uint32_t BytesDone;
    char LastMessage[SFX_MESSAGE_BUFFER];  // the last message box text, empty when none was shown
};

// Loads program (an .exe made by mksfx, or a plain .zip when no record is
// found) and extracts it into folder. Message boxes are answered by answers
// ("yes", "no", "cancel", "ok", comma-separated in order; then "ok"/"yes").
NativeRunResult RunNative(const char* program, const char* folder, const char* answers);

// The same with the password given, as the stub's password dialog would.
NativeRunResult RunNativeWithPassword(const char* program, const char* folder, const char* answers,
                                      const char* password);
