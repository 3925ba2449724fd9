// The native build's fatal path: no report file, the same exit code.
#include <stdio.h>
#include <stdlib.h>

#include "diag/fatal_report.h"
#include "state/sfx_state.h"

void InternalError(const char* module, int line) {
    if (TheRun.Output.File != SFX_NO_FILE) PfFlush(TheRun.Output.File);
    fprintf(stderr, "internal error in file %s line %d\n", module, line);
    exit(1);
}
