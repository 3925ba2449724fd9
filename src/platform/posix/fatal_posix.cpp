// The native build's fatal path: no report file, the same exit code.
#include <stdio.h>
#include <stdlib.h>

#include "diag/messages.h"

void InternalError(const char* module, int line) {
    fprintf(stderr, "internal error in file %s line %d\n", module, line);
    exit(1);
}
