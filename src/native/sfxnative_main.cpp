// sfxnative [--write-through] PROGRAM FOLDER [ANSWERS]: one native
// extraction run, for the benchmark and for looking at what the engine does
// with a file. --write-through sends each of the core's writes to the file
// at once, as the stub's are on Win32.
#include <stdio.h>
#include <string.h>

#include "native/run_native.h"
#include "platform/posix/posix_support.h"

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--write-through") == 0) {
        PosixSetWriteThrough(true);
        argv++;
        argc--;
    }
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: sfxnative [--write-through] PROGRAM FOLDER [ANSWERS]\n");
        return 1;
    }
    NativeRunResult r = RunNative(argv[1], argv[2], argc == 4 ? argv[3] : "");
    if (r.Result != 0) {
        fprintf(stderr, "sfxnative: run ended with %d%s%s\n", r.Result, r.LastMessage[0] ? ": " : "", r.LastMessage);
        return 2;
    }
    printf("%d files, %u bytes\n", (int)r.FilesUnzipped, (unsigned)r.BytesDone);
    return 0;
}
