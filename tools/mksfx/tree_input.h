// Files and folders given on the command line, as entries to write.
#pragma once
#include <stdint.h>
#include <time.h>
#include <string>
#include <vector>

struct SourceEntry {
    std::string Name;  // UTF-8 as the file system has it, "/" between components, folders end in "/"
    std::string Path;  // where to read it
    bool Folder;
    uint64_t Size;
    time_t ModTime;
    uint64_t Device, Inode;
};

// Each PATH recursively, named relative to its parent folder, or, with a
// changeDir, relative to that folder as tar -C names them. Sorted by name.
// The file at skip, when it is a self-extractor (the output being
// replaced), is left out, as tar leaves out its own archive; any other file
// there is an input like the rest. Throws InputError naming what cannot be read.
std::vector<SourceEntry> CollectTree(const std::vector<std::string>& paths, const std::string& changeDir,
                                     const std::string& skip);
