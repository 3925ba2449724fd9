// A run's output kept in memory (mksfx's check): below one root folder the
// folders and files the core makes exist only here, each file as its size
// and the CRC of what was written to it. What exists, what may be made and
// what fails answer as the Linux file system would have answered for the
// same calls on an empty root: names compared byte for byte, a part of more
// than NAME_MAX bytes refused, a file in the way of a folder and the other
// way round.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <unordered_map>

#include "platform/platform.h"

struct MemoryNode {
    bool Folder;
    uint64_t Size;
    uint32_t Crc;
};

// crc(previous, bytes, count): the CRC-32 of the ZIP format, continued.
typedef uint32_t (*MemoryCrc)(uint32_t crc, const uint8_t* bytes, size_t count);

// Everything below root (a folder on disk, which stays as it is) goes to
// memory from now on, empty at first; false (and off) when root cannot be
// resolved.
bool MemoryOutputBegin(const char* root, MemoryCrc crc);
void MemoryOutputEnd();

// What lies at a path below root ("/" separated, "" for root itself, which
// is a folder); false when nothing does.
bool MemoryFind(const std::string& below, MemoryNode* node);
// Everything made, by path below root ("d/a.txt").
const std::unordered_map<std::string, MemoryNode>& MemoryNodes();

// For platform_posix: key receives the path below root ("" for root itself)
// and onlyFolder whether it ends in a separator; false when memory is off or
// the path lies elsewhere. path is the host's form (after the drive's mapping).
bool MemoryKey(const std::string& path, std::string* key, bool* onlyFolder);
bool MemoryExists(const std::string& key, bool onlyFolder, bool* folder);
bool MemoryMakeFolder(const std::string& key, size_t hostLength);
// A file opened for writing, as open(O_CREAT | (exclusive ? O_EXCL : O_TRUNC)).
SfxFile MemoryCreate(const std::string& key, bool exclusive, size_t hostLength);
bool MemoryDelete(const std::string& key);
bool MemoryRemoveFolder(const std::string& key);
bool MemoryRename(const std::string& from, const std::string& to);
// The root's resolved path with key below it.
std::string MemoryFinalPath(const std::string& key);

bool IsMemoryFile(SfxFile file);
void MemoryWrite(SfxFile file, const void* bytes, uint32_t count);
void MemoryClose(SfxFile file);
