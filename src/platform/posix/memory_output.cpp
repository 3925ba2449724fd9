// The output tree in memory, for a check that needs what was written, not
// the bytes: tens of thousands of small files cost far more in the file
// system than in the decoder.
#include "platform/posix/memory_output.h"

#include <errno.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {
struct OpenFile {
    std::string key;
    uint64_t size = 0;
    uint32_t crc = 0;
    bool open = false;
};

struct Output {
    bool on = false;
    std::string root;    // resolved, without a trailing "/"
    MemoryCrc crc = nullptr;
    std::unordered_map<std::string, MemoryNode> nodes;
    std::unordered_map<std::string, uint32_t> children;  // of each folder made
    std::vector<OpenFile> files;
};
Output Memory;

// Far above any descriptor the process can have, and never 0 or -1.
enum : SfxFile { FIRST_HANDLE = 0x40000000 };

std::string ParentOf(const std::string& key) {
    size_t slash = key.rfind('/');
    return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

bool LastPartTooLong(const std::string& key) {
    size_t slash = key.rfind('/');
    return key.size() - (slash == std::string::npos ? 0 : slash + 1) > NAME_MAX;
}

// Where something may be made: the parent is a folder (the root is one) and
// the name is one the host takes.
bool CanMake(const std::string& key, size_t hostLength) {
    if (key.empty() || LastPartTooLong(key) || hostLength >= PATH_MAX) return false;
    std::string parent = ParentOf(key);
    if (parent.empty()) return true;
    auto at = Memory.nodes.find(parent);
    return at != Memory.nodes.end() && at->second.Folder;
}

void Add(const std::string& key, MemoryNode node) {
    Memory.nodes[key] = node;
    std::string parent = ParentOf(key);
    if (!parent.empty()) Memory.children[parent]++;
}

void Remove(const std::string& key) {
    Memory.nodes.erase(key);
    Memory.children.erase(key);
    std::string parent = ParentOf(key);
    if (!parent.empty()) Memory.children[parent]--;
}

OpenFile* FileOf(SfxFile file) {
    if (file < FIRST_HANDLE || (size_t)(file - FIRST_HANDLE) >= Memory.files.size()) return nullptr;
    OpenFile& f = Memory.files[(size_t)(file - FIRST_HANDLE)];
    return f.open ? &f : nullptr;
}
}  // namespace

bool MemoryOutputBegin(const char* root, MemoryCrc crc) {
    Memory = Output();
    char* resolved = realpath(root, nullptr);
    if (!resolved) return false;
    Memory.root = resolved;
    free(resolved);
    if (Memory.root.size() > 1 && Memory.root.back() == '/') Memory.root.pop_back();
    Memory.crc = crc;
    Memory.on = true;
    return true;
}

void MemoryOutputEnd() { Memory = Output(); }

const std::unordered_map<std::string, MemoryNode>& MemoryNodes() { return Memory.nodes; }

bool MemoryKey(const std::string& path, std::string* key, bool* onlyFolder) {
    if (!Memory.on) return false;
    // The same folding as the core's full path names: "." and ".." by the
    // letter, doubled separators as one.
    char full[PATH_MAX * 2 + 2];
    if (!PfFullPathName(path.c_str(), full, sizeof full)) return false;
    size_t n = strlen(full);
    *onlyFolder = n > 1 && full[n - 1] == '/';
    if (*onlyFolder) full[--n] = 0;
    const std::string& root = Memory.root;
    size_t r = root == "/" ? 0 : root.size();
    if (n < r || memcmp(full, root.data(), r) != 0) return false;
    if (n == r) {
        key->clear();
        return true;
    }
    if (full[r] != '/') return false;
    key->assign(full + r + 1, n - r - 1);
    return true;
}

bool MemoryExists(const std::string& key, bool onlyFolder, bool* folder) {
    if (key.empty()) {
        *folder = true;
        return true;
    }
    auto at = Memory.nodes.find(key);
    if (at == Memory.nodes.end() || (onlyFolder && !at->second.Folder)) return false;
    *folder = at->second.Folder;
    return true;
}

bool MemoryFind(const std::string& below, MemoryNode* node) {
    std::string key;
    bool onlyFolder, folder;
    if (!MemoryKey(Memory.root + "/" + below, &key, &onlyFolder) || !MemoryExists(key, onlyFolder, &folder)) return false;
    *node = key.empty() ? MemoryNode{true, 0, 0} : Memory.nodes[key];
    return true;
}

bool MemoryMakeFolder(const std::string& key, size_t hostLength) {
    // As mkdir answers: EEXIST for anything there, which the engine asks.
    if (!CanMake(key, hostLength) || Memory.nodes.count(key)) {
        errno = Memory.nodes.count(key) ? EEXIST : ENOENT;
        return false;
    }
    Add(key, MemoryNode{true, 0, 0});
    return true;
}

SfxFile MemoryCreate(const std::string& key, bool exclusive, size_t hostLength) {
    auto at = Memory.nodes.find(key);
    if (!CanMake(key, hostLength)) {
        errno = exclusive && at != Memory.nodes.end() ? EEXIST : ENOENT;
        return SFX_FILE_ERROR;
    }
    if (at != Memory.nodes.end() && (exclusive || at->second.Folder)) {
        errno = exclusive ? EEXIST : EISDIR;
        return SFX_FILE_ERROR;
    }
    if (at == Memory.nodes.end()) Add(key, MemoryNode{false, 0, 0});
    else at->second = MemoryNode{false, 0, 0};
    size_t slot = 0;
    while (slot < Memory.files.size() && Memory.files[slot].open) slot++;
    if (slot == Memory.files.size()) Memory.files.emplace_back();
    OpenFile& f = Memory.files[slot];
    f.key = key;
    f.size = 0;
    f.crc = 0;
    f.open = true;
    return FIRST_HANDLE + (SfxFile)slot;
}

bool MemoryDelete(const std::string& key) {
    auto at = Memory.nodes.find(key);
    if (at == Memory.nodes.end() || at->second.Folder) return false;
    Remove(key);
    return true;
}

bool MemoryRemoveFolder(const std::string& key) {
    // The root is the disk's; what is made in it here keeps it from going.
    if (key.empty()) return false;
    auto at = Memory.nodes.find(key);
    if (at == Memory.nodes.end() || !at->second.Folder || Memory.children[key] != 0) return false;
    Remove(key);
    return true;
}

// Files only: the core moves a file it wrote beside another over it.
bool MemoryRename(const std::string& from, const std::string& to) {
    auto source = Memory.nodes.find(from);
    if (from.empty() || to.empty() || source == Memory.nodes.end() || source->second.Folder) return false;
    auto target = Memory.nodes.find(to);
    if (target != Memory.nodes.end() && target->second.Folder) return false;
    if (target == Memory.nodes.end() && !CanMake(to, 0)) return false;
    MemoryNode node = source->second;
    Remove(from);
    if (Memory.nodes.count(to)) Memory.nodes[to] = node;
    else Add(to, node);
    return true;
}

std::string MemoryFinalPath(const std::string& key) { return key.empty() ? Memory.root : Memory.root + "/" + key; }

bool IsMemoryFile(SfxFile file) { return FileOf(file) != nullptr; }

void MemoryWrite(SfxFile file, const void* bytes, uint32_t count) {
    OpenFile* f = FileOf(file);
    f->crc = Memory.crc(f->crc, (const uint8_t*)bytes, count);
    f->size += count;
}

// What was written lands on the file of that name, if it is still there.
void MemoryClose(SfxFile file) {
    OpenFile* f = FileOf(file);
    auto at = Memory.nodes.find(f->key);
    if (at != Memory.nodes.end() && !at->second.Folder) {
        at->second.Size = f->size;
        at->second.Crc = f->crc;
    }
    f->open = false;
}
