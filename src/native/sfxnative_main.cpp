// sfxnative PROGRAM FOLDER [ANSWERS]: one native extraction run, for the
// benchmark and for looking at what the engine does with a file.
#include <stdio.h>

#include "native/run_native.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: sfxnative PROGRAM FOLDER [ANSWERS]\n");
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
