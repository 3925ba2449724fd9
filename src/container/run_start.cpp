// The steps every run starts with, on both sides of the caller's jump point.
#include "container/run_start.h"

#include <string.h>

#include "container/payload_header.h"
#include "container/run_setup.h"
#include "state/sfx_state.h"

// The fields hold a path of the longest length Windows takes, in UTF-8.
static bool CopyPath(char* field, const char* path) {
    size_t n = strlen(path);
    if (n >= SFX_PATH_FIELD) return false;
    memcpy(field, path, n + 1);
    return true;
}

bool PrepareRun(const char* program) {
    if (program && !CopyPath(Sfx.ProgramPath, program)) return false;
    TheRun.Archive.CurrentDisk = 1;
    return AllocateTextBuffers();
}

void BeginRun(const char* folder, char* password) {
    ReadPayloadHeader(RunInRegister());
    ApplyRecordOptions();
    if (folder) CopyPath(Sfx.TargetFolder, folder);
    if (password) Sfx.Password = password;
}
