// The engine on Linux over a finished self-extractor or a plain archive.
#include "native/run_native.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "container/run_setup.h"
#include "container/run_start.h"
#include "diag/error_path.h"
#include "platform/posix/posix_support.h"
#include "state/sfx_state.h"
#include "unzip/archive_walk.h"

// Each run starts from a zero record and run, as a new process would.
static void ReleaseAll() {
    ReleaseState();
    ReleaseTextBuffers();
    PfFree(Sfx.StartupPrompt);
    PfFree(Sfx.Password);
    memset(&Sfx, 0, sizeof Sfx);
    memset(&TheRun, 0, sizeof TheRun);
}

// The record as the creating tool left it, found by its magic; a file
// without one is taken as a plain archive from offset 0.
static bool LoadRecord(const char* program) {
    FILE* f = fopen(program, "rb");
    if (!f) return false;
    // The record lies in the stub, well inside the first megabyte.
    long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return false;
    }
    std::vector<uint8_t> head((size_t)(size < (1 << 20) ? size : (1 << 20)));
    size_t n = head.empty() ? 0 : fread(head.data(), 1, head.size(), f);
    fclose(f);
    static const uint8_t magic[SFX_MAGIC_SIZE] = {SFX_MAGIC_BYTES};
    SfxStubRecord record = {};
    for (size_t at = 0; at + sizeof record <= n; at++) {
        if (memcmp(&head[at], magic, sizeof magic) == 0) {
            memcpy(&record, &head[at], sizeof record);
            break;
        }
    }
    if (memcmp(record.Magic, magic, sizeof magic) != 0) {
        memset(&record, 0, sizeof record);
        memcpy(record.Magic, magic, sizeof magic);
    }
    memcpy((void*)&SfxRecord, &record, sizeof record);
    return true;
}

NativeRunResult RunNative(const char* program, const char* folder, const char* answers) {
    return RunNativeWithPassword(program, folder, answers, nullptr);
}

NativeRunResult RunNativeWithPassword(const char* program, const char* folder, const char* answers,
                                      const char* password) {
    NativeRunResult result = {};
    result.Result = -1;
    ReleaseAll();
    PosixSetAnswers(answers);
    if (strlen(program) >= SFX_PATH_FIELD || strlen(folder) >= SFX_PATH_FIELD || !LoadRecord(program)) return result;
    RecoveryScope scope;
    OpenRecoveryScope(&scope);
    if (PrepareRun(program) && setjmp(scope.Point) == 0) {
        // What the password dialog would have stored.
        char* typed = nullptr;
        if (password && (typed = (char*)PfAllocZero((uint32_t)strlen(password) + 1)) != nullptr)
            strcpy(typed, password);
        BeginRun(folder, typed);
        result.Result = RunExtraction();
        result.FilesUnzipped = TheRun.Progress.FilesUnzipped;
        result.BytesDone = TheRun.Progress.BytesDone;
    }
    CloseRecoveryScope(&scope);
    snprintf(result.LastMessage, sizeof result.LastMessage, "%s", PosixLastMessage());
    ReleaseAll();
    return result;
}
