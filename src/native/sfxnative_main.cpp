// sfxnative [--write-through] [--memory] [--password TEXT] [--disk FOLDER
// LABEL]... PROGRAM FOLDER [ANSWERS]: one native extraction run, for the
// benchmark and for looking at what the engine does with a file.
// --write-through sends each of the core's writes to the file at once, as the
// stub's are on Win32. --memory makes below FOLDER (which must exist) only in
// memory, as mksfx's check does, and lists what was made on standard output,
// in name order: "folder NAME" or "file NAME SIZE CRC".
// --password is what the password dialog would have taken. Each --disk is
// one disk of a spanned set in the simulated drive, in order; the first
// holds PROGRAM, and each disk prompt puts the next one in.
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "container/crc32.h"
#include "native/run_native.h"
#include "platform/posix/memory_output.h"
#include "platform/posix/posix_support.h"

static void ListMemory() {
    std::map<std::string, MemoryNode> sorted(MemoryNodes().begin(), MemoryNodes().end());
    for (const auto& [name, node] : sorted) {
        if (node.Folder) printf("folder %s\n", name.c_str());
        else printf("file %s %llu %08x\n", name.c_str(), (unsigned long long)node.Size, (unsigned)node.Crc);
    }
}

int main(int argc, char** argv) {
    std::vector<const char*> folders, labels;
    const char* password = nullptr;
    bool memory = false;
    for (;;) {
        if (argc > 1 && strcmp(argv[1], "--write-through") == 0) {
            PosixSetWriteThrough(true);
            argv++;
            argc--;
        } else if (argc > 1 && strcmp(argv[1], "--memory") == 0) {
            memory = true;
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
        fprintf(stderr, "usage: sfxnative [--write-through] [--memory] [--password TEXT] [--disk FOLDER LABEL]... "
                        "PROGRAM FOLDER [ANSWERS]\n");
        return 1;
    }
    std::string root = folders.empty() ? "" : std::string(folders[0]) + "/";
    PosixSetDisks(root.c_str(), folders.data(), labels.data(), (int)folders.size());
    BuildCrcTable();
    if (memory && !MemoryOutputBegin(argv[2], Crc32)) {
        fprintf(stderr, "sfxnative: no folder %s\n", argv[2]);
        return 1;
    }
    NativeRunResult r = RunNativeWithPassword(argv[1], argv[2], argc == 4 ? argv[3] : "", password);
    if (memory) ListMemory();
    if (r.Result != 0) {
        fprintf(stderr, "sfxnative: run ended with %d%s%s\n", r.Result, r.LastMessage[0] ? ": " : "", r.LastMessage);
        return 2;
    }
    printf("%d files, %u bytes\n", (int)r.FilesUnzipped, (unsigned)r.BytesDone);
    return 0;
}
