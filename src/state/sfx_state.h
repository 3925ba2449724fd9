// SfxState: the one process-wide record of the self-extractor. Every field
// starts zero; the owning module of each group is named beside it.
#pragma once
#include <setjmp.h>
#include <stdint.h>

#include "format/sfx_format.h"
#include "format/zip_format.h"
#include "platform/platform.h"
#include "state/run_context.h"

#ifdef _WIN32
// The Windows calls' buffers of MAX_PATH are the same path limit.
static_assert(MAX_PATH == SFX_PATH_LIMIT, "one path limit");
#endif

enum {
    SFX_PATH_FIELD = SFX_PATH_BYTES,
    SFX_NAME_FIELD = SFX_PATH_BYTES + 28,  // a stored name as a message shows it
    SFX_MESSAGE_BUFFER = 1024,             // MessageBuffer: a text and a path
    SFX_TITLE_BUFFER = 65,
    SFX_INFO_BUFFER = 512,
    SFX_PROMPT_BUFFER = 514,
    SFX_RING_BUFFERS = 5,
    SFX_RING_BUFFER = 1408,
    SFX_ORIGINAL_PATH_FIELD = 517,  // UTF-16
};

// What the run does with a file that is there already, when the command
// line said it after -AUTO; otherwise it asks as OverwriteMode says.
enum ExistingFiles { EXISTING_ASK = 0, EXISTING_REPLACE = 1, EXISTING_KEEP = 2 };

// Whether a person attends the run: with -PROGRESS the dialog shows the run
// but no box or dialog waits; with -SILENT no window is made at all.
enum Unattended { UNATTENDED_NONE = 0, UNATTENDED_PROGRESS = 1, UNATTENDED_SILENT = 2 };

struct SfxState {
    // The fields read most, first: a function that takes the record's
    // address once (SfxInRegister) reaches them with offsets of a byte.
    SfxWindow MainWindow;
    char* Password;
    int32_t ProgressTimer;  // the main dialog's timer that may show the meter
    // main dialog: how the last run ended, for the exit code
    int32_t RunEnded;
    int32_t LastRunResult;
    // process entry
    void* InstanceHandle;
    char ProgramPath[SFX_PATH_FIELD];
    SfxWideChar ProgramPathWide[SFX_PATH_LIMIT];
    // In a private copy, the file the user started; empty otherwise.
    SfxWideChar OriginalProgramPath[SFX_ORIGINAL_PATH_FIELD];
    void* WaitCursor;
    void* ArrowCursor;
    char* MessageBuffer;  // SFX_MESSAGE_BUFFER bytes
    char* TitleText;      // 65 bytes
    char* InfoText;       // 512 bytes
    char* StartupPrompt;  // 514 bytes or none
    // The password is asked before a run: the stub was made encrypted, or a
    // run met an encrypted entry.
    int32_t ArchiveEncrypted;
    int32_t AutoMode;
    // the words of the command line
    int32_t ExistingFiles;
    int32_t Unattended;
    // The log of -LOG= and the caller's console (diag/run_log.h); 0: none.
    intptr_t LogHandle;
    intptr_t ConsoleHandle;
    int32_t PasswordFromFile;  // Password came from the file it named: no dialog
    int32_t PasswordRefused;   // and did not fit an entry
    // Where a report jumps: the point of the recovery scope open now
    // (diag/error_path.h), none outside every scope.
    jmp_buf* RecoveryPoint;
    // main dialog: which of its commands count now (main_dialog.cpp)
    int32_t DialogPhase;

    // container
    uint8_t ZipSignatures[SIG_COUNT][4];
    uint32_t CrcTable[256];
    char TargetFolder[SFX_PATH_FIELD];
    // the payload extension: the program to run after the unzip, its
    // arguments, and whether the files go to a private temporary folder
    char RunProgram[SFX_EXT_PROGRAM_MAX + 1];  // an entry's stored name
    char RunArguments[SFX_EXT_ARGUMENTS_MAX + 1];
    int32_t ExtractToTemp;

    // message ring, private to messages.cpp
    char MessageRing[SFX_RING_BUFFERS][SFX_RING_BUFFER];
    int32_t MessageRingIndex;

    // fatal report, private to fatal_report.cpp
    int32_t InternalErrorCount;
};

extern SfxState Sfx;

// For a function that reads many fields: the record through its address in
// a register, without a four-byte address and a base relocation at each
// field (the empty asm keeps the compiler from folding the address back).
inline SfxState& SfxInRegister() {
    SfxState* record = &Sfx;
    asm("" : "+r"(record));
    return *record;
}

// Not patched by the creating tool; its first value, the record's overwrite
// flag, is set at the start of a run (container/run_start.h).
extern int32_t OverwriteMode;

// The record as the creating tool patched it into the program file. In the
// stub it is read from the memory image; the native build loads it from the
// file it works on.
#ifdef _WIN32
extern const volatile SfxStubRecord SfxRecord;
#else
extern volatile SfxStubRecord SfxRecord;
#endif

// Internal-error checks of the core name this module.
#define SFX_MODULE "sfxhead"
