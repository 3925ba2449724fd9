// sfxnative [--write-through] [--password TEXT] [--disk FOLDER LABEL]...
// PROGRAM FOLDER [ANSWERS]: one native extraction run, for the benchmark and
// for looking at what the engine does with a file. --write-through sends each
// of the core's writes to the file at once, as the stub's are on Win32.
// --password is what the password dialog would have taken. Each --disk is
// one disk of a spanned set in the simulated drive, in order; the first
// holds PROGRAM, and each disk prompt puts the next one in.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "native/run_native.h"
#include "platform/posix/posix_support.h"

int main(int argc, char** argv) {
    std::vector<const char*> folders, labels;
    const char* password = nullptr;
    for (;;) {
        if (argc > 1 && strcmp(argv[1], "--write-through") == 0) {
            PosixSetWriteThrough(true);
            argv++;
            argc--;
        } else if (argc > 2 && strcmp(argv[1], "--password") == 0) {
            password = argv[2];
            argv += 2;
            argc -= 2;
        } else if (argc > 3 && strcmp(argv[1], "--disk") == 0) {
            folders.push_back(argv[2]);
            labels.push_back(argv[3]);
            argv += 3;
            argc -= 3;
        } else {
            break;
        }
    }
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: sfxnative [--write-through] [--password TEXT] [--disk FOLDER LABEL]... PROGRAM FOLDER "
                        "[ANSWERS]\n");
        return 1;
    }
    std::string root = folders.empty() ? "" : std::string(folders[0]) + "/";
    PosixSetDisks(root.c_str(), folders.data(), labels.data(), (int)folders.size());
    NativeRunResult r = RunNativeWithPassword(argv[1], argv[2], argc == 4 ? argv[3] : "", password);
    if (r.Result != 0) {
        fprintf(stderr, "sfxnative: run ended with %d%s%s\n", r.Result, r.LastMessage[0] ? ": " : "", r.LastMessage);
        return 2;
    }
    printf("%d files, %u bytes\n", (int)r.FilesUnzipped, (unsigned)r.BytesDone);
    return 0;
}
