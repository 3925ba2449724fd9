/*
 * Turns the paths of the command line into one sorted list of entries, descending into folders and
 * following links. CollectTree settles the stored name of each path and notes the identity of the
 * file to skip; Walk then recurses from there, appending to the one list and sharing a WalkState
 * between its levels. An input that is refused throws InputError, so a partial list is never
 * returned.
 */
#include "tree_input.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>

#include "bytes.h"
#include "format/sfx_format.h"

namespace {

[[noreturn]] void FailPath(const std::string& path, const std::string& what) {
    throw InputError(Printable(path) + ": " + what);
}

// Why path cannot be read, err from stat or realpath: a link whose target
// is missing would otherwise read as a missing link.
std::string Unreadable(const std::string& path, int err) {
    // lstat looks at the link itself where stat would follow it. The error comes in as err because
    // these calls may overwrite errno.
    struct stat link;
    char target[PATH_MAX];
    ssize_t n;
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return strerror(err);
    if ((n = readlink(path.c_str(), target, sizeof target)) < 0) return strerror(err);
    // readlink writes no terminating zero, so the length has to come from n.
    std::string to(target, size_t(n));
    return "a symbolic link to \"" + Printable(to) + "\", which " +
           (err == ENOENT ? std::string("does not exist") : "cannot be read: " + std::string(strerror(err)));
}

// "a//b/./c/" -> "a/b/c"; refuses what would climb out of the folder.
std::string NormalName(const std::string& given) {
    std::string out;
    size_t i = 0;
    // The "<=" lets a last, empty part through for an empty name or a trailing "/", and empty
    // parts are dropped. "." therefore yields "", which stands for the -C folder itself.
    while (i <= given.size()) {
        size_t j = given.find('/', i);
        if (j == std::string::npos) j = given.size();
        std::string part = given.substr(i, j - i);
        if (part == "..") FailPath(given, "a \"..\" component; name the folder inside -C DIR instead");
        if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + part;
        i = j + 1;
    }
    return out;
}

// A self-extractor carries the stub record near its start: an earlier
// output, which the new one replaces, and not a file of the user's.
bool IsSelfExtractor(const std::string& path) {
    // A file that cannot be opened counts as no self-extractor and so stays an input. Only what
    // one read of up to 4 MiB returns is searched.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<uint8_t> head(4 << 20);
    ssize_t n = read(fd, head.data(), head.size());
    close(fd);
    static const uint8_t magic[SFX_MAGIC_SIZE] = {SFX_MAGIC_BYTES};
    return n > 2 && head[0] == 'M' && head[1] == 'Z' &&
           std::search(head.begin(), head.begin() + n, magic, magic + sizeof magic) != head.begin() + n;
}

using Ancestors = std::set<std::pair<dev_t, ino_t>>;

// The ancestors are just the folders on the way down to the current one, not all those visited.
// The skip fields mean something only while haveSkip is set.
struct WalkState {
    Ancestors ancestors;
    bool haveSkip = false;
    dev_t skipDevice = 0;
    ino_t skipInode = 0;
};

void Walk(const std::string& path, const std::string& name, WalkState& w, std::vector<SourceEntry>& out) {
    struct stat st;
    // Links are followed: Windows gets what they point at.
    if (stat(path.c_str(), &st) != 0) FailPath(path, Unreadable(path, errno));
    if (S_ISREG(st.st_mode)) {
        // Compared by device and inode, so the output is recognised under another path or through
        // a link. The content test comes last since it has to read the file.
        if (w.haveSkip && st.st_dev == w.skipDevice && st.st_ino == w.skipInode && IsSelfExtractor(path)) return;
        if (name.empty()) FailPath(path, "a file needs a name: give its folder with -C");
        // 0xFFFFFFFF in a size field says "see the Zip64 record" to readers
        if (uint64_t(st.st_size) >= 0xFFFFFFFFu)
            FailPath(path, std::to_string(st.st_size) + " bytes; a file of 4 GiB - 1 or more needs Zip64, which is not supported");
        out.push_back({name, path, false, uint64_t(st.st_size), st.st_mtime, uint64_t(st.st_dev), uint64_t(st.st_ino)});
        return;
    }
    if (!S_ISDIR(st.st_mode)) FailPath(path, "neither a file nor a folder");
    auto key = std::make_pair(st.st_dev, st.st_ino);
    // With a/b linking back to a, the walk meets a's device and inode again while a is still in
    // the set; without this it would recurse endlessly.
    if (w.ancestors.count(key)) FailPath(path, "a link back to a folder it is in");
    w.ancestors.insert(key);
    // An empty name is the -C folder itself, which gets no entry of its own, only its contents do.
    if (!name.empty()) out.push_back({name + "/", path, true, 0, st.st_mtime, uint64_t(st.st_dev), uint64_t(st.st_ino)});
    DIR* d = opendir(path.c_str());
    if (!d) FailPath(path, strerror(errno));
    std::vector<std::string> children;
    errno = 0;
    while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) children.push_back(e->d_name);
    // Closed before the recursion, so deep trees do not hold one open folder per level.
    closedir(d);
    std::sort(children.begin(), children.end());
    for (const std::string& c : children)
        Walk(path + "/" + c, name.empty() ? c : name + "/" + c, w, out);
    // Taken out again on the way back, so two sibling links to one folder are both stored and only
    // a loop is refused.
    w.ancestors.erase(key);
}

}  // namespace

std::vector<SourceEntry> CollectTree(const std::vector<std::string>& paths, const std::string& changeDir,
                                     const std::string& skip) {
    std::vector<SourceEntry> out;
    WalkState w;
    struct stat st;
    // When nothing exists at skip, haveSkip stays false and no input is left out.
    if (stat(skip.c_str(), &st) == 0) {
        w.haveSkip = true;
        w.skipDevice = st.st_dev;
        w.skipInode = st.st_ino;
    }
    for (const std::string& given : paths) {
        std::string path, name;
        if (!changeDir.empty()) {
            if (!given.empty() && given[0] == '/') FailPath(given, "an absolute path with -C; name it relative to DIR");
            name = NormalName(given);
            path = name.empty() ? changeDir : changeDir + "/" + name;
        } else {
            char real[PATH_MAX];
            if (!realpath(given.c_str(), real)) FailPath(given, Unreadable(given, errno));
            std::string r = real;
            if (r == "/") FailPath(given, "the root folder has no name: give it with -C / instead");
            // The name comes from the resolved path, so "docs/." is stored as "docs" and a link
            // under its target's name, while reading still goes through the path as given.
            name = r.substr(r.rfind('/') + 1);
            path = given;
        }
        Walk(path, name, w, out);
    }
    // Names compare byte by byte, so "a/" comes before "a/x" and a folder precedes its contents;
    // "a.txt" sorts before "a/" because "." is below "/".
    std::sort(out.begin(), out.end(), [](const SourceEntry& a, const SourceEntry& b) { return a.Name < b.Name; });
    return out;
}
