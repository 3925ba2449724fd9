// The native build's fatal path: no report file, its lines on standard error,
// the same exit code.
#include <stdio.h>
#include <stdlib.h>

#include "diag/fatal_report.h"
#include "state/sfx_state.h"

void InternalErrorAt(const char* module, int place) {
    if (TheRun.Output.File != SFX_NO_FILE) PfFlush(TheRun.Output.File);
    fprintf(stderr, "internal error in file %s line %d\n", module, SourceLine(place));
    if (const char* source = SourceFile(place)) fprintf(stderr, "Source file = %s\n", source);
    exit(1);
}
