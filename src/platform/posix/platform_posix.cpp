// The core's OS services on Linux, for the native build. Paths reach the
// file system as Wine would name them: the ANSI code page shown as UTF-8;
// "\" inside a path is taken as a separator, as on Win32.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "platform/posix/ansi_names.h"
#include "platform/posix/memory_output.h"
#include "platform/posix/posix_support.h"

static std::string NativePath(const char* path) {
    std::string p;
    char onDisk[4096];
    // A disk of the simulated drive names its Unix folder already. Other
    // names are converted before the separators are read: a trail byte of a
    // double-byte character may equal "\".
    // The core's texts are UTF-8, as the stub's are under its manifest.
    if (PosixDiskPath(path, onDisk, sizeof onDisk)) p = onDisk;
    else p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

// A path below the memory output's root: where it lies there, in key.
struct MemoryPath {
    std::string key;
    bool onlyFolder = false;
};
static bool InMemory(const std::string& native, MemoryPath* at) { return MemoryKey(native, &at->key, &at->onlyFolder); }

// 0 means no file to the core; keep descriptors clear of 0..2 so a closed
// standard input can never hand out 0.
static SfxFile KeepHandle(int fd) {
    if (fd < 0) return SFX_FILE_ERROR;
    if (fd < 3) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        return moved < 0 ? SFX_FILE_ERROR : moved;
    }
    return fd;
}

// Files opened for reading get a read-ahead buffer: the walk reads headers
// a few bytes at a time, skips extra fields and asks for the file's size at
// every entry, which would otherwise be a system call each and a new read of
// the block it had. The buffer is a copy of file bytes at start; the core's
// position is kept here and the file is read at an offset, so a seek never
// throws the buffer away. What the core reads and where it stands are
// unchanged.
namespace {
struct ReadAhead {
    SfxFile file = SFX_NO_FILE;
    off_t start = 0;     // file offset of data[0]
    uint32_t length = 0;
    off_t position = 0;  // the core's position in the file
    off_t size = -1;     // from the first size query on (a run's files do not change under it)
    uint8_t data[64 * 1024];
};
ReadAhead ReadAheads[4];
}  // namespace

static ReadAhead* ReadAheadOf(SfxFile file) {
    for (ReadAhead& r : ReadAheads)
        if (r.file == file) return &r;
    return nullptr;
}

// count bytes, or as many as there are: at offset at, or at the file's own
// position when at is negative.
static int32_t ReadFully(SfxFile file, off_t at, uint8_t* out, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = at < 0 ? read(file, out + done, count - done) : pread(file, out + done, count - done, at + (off_t)done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done ? (int32_t)done : -1;
        if (n == 0) break;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

SfxFile PfOpenRead(const char* path, int) {
    std::string p = NativePath(path);
    // What the run wrote there has no bytes left to read.
    MemoryPath at;
    if (InMemory(p, &at) && !at.key.empty()) return SFX_FILE_ERROR;
    SfxFile file = KeepHandle(open(p.c_str(), O_RDONLY | O_CLOEXEC));
    if (file == SFX_FILE_ERROR) return file;
    for (ReadAhead& r : ReadAheads) {
        if (r.file == SFX_NO_FILE) {
            r.file = file;
            r.start = r.position = 0;
            r.length = 0;
            r.size = -1;
            break;
        }
    }
    return file;
}

// A name Windows does not create: a control character or one of < > " | ?
// * in the last part of the path (the folders on the way exist already).
// A refusal sets errno as a failing call would, so that no earlier EEXIST
// is taken for its answer.
static bool WindowsRefusesName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < path.size(); i++) {
        unsigned char c = (unsigned char)path[i];
        if (c < 0x20 || strchr("<>\"|?*", c)) {
            errno = EINVAL;
            return true;
        }
    }
    return false;
}

// A folder of that name cannot be opened for writing (EISDIR).
SfxFile PfCreateFile(const char* path) {
    std::string p = NativePath(path);
    if (WindowsRefusesName(p)) return SFX_FILE_ERROR;
    MemoryPath at;
    if (InMemory(p, &at)) return at.onlyFolder ? SFX_FILE_ERROR : MemoryCreate(at.key, false, p.size());
    return KeepHandle(open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

SfxFile PfCreateNewFile(const char* path) {
    std::string p = NativePath(path);
    if (WindowsRefusesName(p)) return SFX_FILE_ERROR;
    MemoryPath at;
    if (InMemory(p, &at)) {
        if (!at.onlyFolder) return MemoryCreate(at.key, true, p.size());
        errno = EISDIR;
        return SFX_FILE_ERROR;
    }
    return KeepHandle(open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
}

bool PfCreateFoundExisting() { return errno == EEXIST; }

int32_t PfRead(SfxFile file, void* buffer, uint32_t count) {
    ReadAhead* r = ReadAheadOf(file);
    if (!r) return ReadFully(file, -1, (uint8_t*)buffer, count);
    uint8_t* out = (uint8_t*)buffer;
    uint32_t done = 0;
    while (done < count) {
        if (r->position < r->start || r->position >= r->start + (off_t)r->length) {
            r->length = 0;
            if (count - done >= sizeof r->data) {
                // A large read goes straight through.
                int32_t n = ReadFully(file, r->position, out + done, count - done);
                if (n < 0) return done ? (int32_t)done : -1;
                r->position += n;
                return (int32_t)(done + n);
            }
            int32_t n = ReadFully(file, r->position, r->data, sizeof r->data);
            if (n < 0) return done ? (int32_t)done : -1;
            if (n == 0) break;
            r->start = r->position;
            r->length = (uint32_t)n;
        }
        uint32_t at = (uint32_t)(r->position - r->start);
        uint32_t take = r->length - at;
        if (take > count - done) take = count - done;
        memcpy(out + done, r->data + at, take);
        r->position += take;
        done += take;
    }
    return (int32_t)done;
}

static int32_t WriteDirect(SfxFile file, const uint8_t* in, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = write(file, in + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done ? (int32_t)done : -1;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

// The output file's writes are kept back and written in large blocks: the
// core writes 2048 bytes at a time. A block that cannot be written fails the
// PfWrite that sent it out, or PfFlush, which the core calls after an entry's
// last write: the error still belongs to the same entry.
namespace {
struct WriteBehind {
    SfxFile file = SFX_NO_FILE;
    uint32_t length = 0;
    uint8_t data[256 * 1024];
};
WriteBehind Pending;
}  // namespace

static bool WritePending() {
    uint32_t n = Pending.length;
    Pending.length = 0;
    return n == 0 || WriteDirect(Pending.file, Pending.data, n) == (int32_t)n;
}

int32_t PfWrite(SfxFile file, const void* buffer, uint32_t count) {
    if (PosixWriteLimitReached(count)) return -1;
    if (IsMemoryFile(file)) {
        MemoryWrite(file, buffer, count);
        return (int32_t)count;
    }
    if (PosixDiscardWrites()) return (int32_t)count;
    if (PosixWriteThrough()) return WriteDirect(file, (const uint8_t*)buffer, count);
    if (Pending.file != file) {
        if (Pending.file != SFX_NO_FILE && !WritePending()) return -1;
        Pending.file = file;
    }
    if (Pending.length + count > sizeof Pending.data) {
        if (!WritePending()) return -1;
        if (count > sizeof Pending.data) return WriteDirect(file, (const uint8_t*)buffer, count);
    }
    memcpy(Pending.data + Pending.length, buffer, count);
    Pending.length += count;
    return (int32_t)count;
}

bool PfFlush(SfxFile file) { return Pending.file != file || WritePending(); }

int32_t PfSeek(SfxFile file, int32_t offset, int origin) {
    if (IsMemoryFile(file)) return -1;
    ReadAhead* r = ReadAheadOf(file);
    if (!r) {
        int whence = origin == SFX_SEEK_SET ? SEEK_SET : origin == SFX_SEEK_CUR ? SEEK_CUR : SEEK_END;
        off_t at = lseek(file, offset, whence);
        return at < 0 || at > INT32_MAX ? -1 : (int32_t)at;
    }
    off_t base = 0;
    if (origin == SFX_SEEK_CUR) {
        base = r->position;
    } else if (origin == SFX_SEEK_END) {
        struct stat st;
        if (r->size < 0 && fstat(file, &st) == 0) r->size = st.st_size;
        if (r->size < 0) return -1;
        base = r->size;
    }
    off_t target = base + offset;
    if (target < 0) return -1;
    r->position = target;
    return target > INT32_MAX ? -1 : (int32_t)target;
}

void PfClose(SfxFile file) {
    if (IsMemoryFile(file)) {
        MemoryClose(file);
        return;
    }
    if (Pending.file == file) {
        WritePending();  // after a failure the file stays as far as it got
        Pending.file = SFX_NO_FILE;
    }
    if (ReadAhead* r = ReadAheadOf(file)) r->file = SFX_NO_FILE;
    close(file);
}

bool PfReplaceFile(const char* from, const char* to) {
    std::string a = NativePath(from), b = NativePath(to);
    MemoryPath source, target;
    bool inA = InMemory(a, &source), inB = InMemory(b, &target);
    if (inA || inB) return inA && inB && !source.onlyFolder && !target.onlyFolder && MemoryRename(source.key, target.key);
    return rename(a.c_str(), b.c_str()) == 0;
}

bool PfDeleteFile(const char* path) {
    std::string p = NativePath(path);
    MemoryPath at;
    if (InMemory(p, &at)) return !at.onlyFolder && MemoryDelete(at.key);
    return unlink(p.c_str()) == 0;
}

bool PfFindFirst(const char* path, uint32_t* attributes, char* longName) {
    std::string p = NativePath(path);
    MemoryPath at;
    uint32_t found;
    if (InMemory(p, &at)) {
        bool folder;
        if (!MemoryExists(at.key, at.onlyFolder, &folder)) return false;
        found = folder ? (uint32_t)SFX_ATTR_FOLDER : 0x80u;
    } else {
        struct stat st;
        if (stat(p.c_str(), &st) != 0) return false;
        found = S_ISDIR(st.st_mode) ? (uint32_t)SFX_ATTR_FOLDER : S_ISREG(st.st_mode) ? 0x80u : (uint32_t)SFX_ATTR_DEVICE;
    }
    if (attributes) *attributes = found;
    if (longName) {
        size_t slash = p.find_last_of('/');
        std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
        snprintf(longName, 260, "%s", name.c_str());
    }
    return true;
}

bool PfCreateDirectory(const char* path) {
    std::string p = NativePath(path);
    if (WindowsRefusesName(p)) return false;
    MemoryPath at;
    if (InMemory(p, &at)) return MemoryMakeFolder(at.key, p.size());
    return mkdir(p.c_str(), 0755) == 0;
}

bool PfRemoveEmptyDirectory(const char* path) {
    std::string p = NativePath(path);
    MemoryPath at;
    if (InMemory(p, &at)) return MemoryRemoveFolder(at.key);
    return rmdir(p.c_str()) == 0;
}

uint32_t PfDriveType(const char*) { return 3; }  // a fixed disk

bool PfVolumeLabel(const char*, char* label, int size) {
    const char* disk = PosixDiskLabel();
    if (size > 0) snprintf(label, (size_t)size, "%s", disk ? disk : "");
    return true;
}

// Asked twice for every entry, so without allocations: the current folder
// is taken once (nothing in this process changes it during a run), and "."
// and ".." are folded lexically, as the window system does.
bool PfFullPathName(const char* path, char* out, uint32_t size) {
    static char cwd[PATH_MAX];
    char joined[2 * PATH_MAX + 2];
    size_t length = strlen(path), at = 0;
    bool relative = length == 0 || (path[0] != '/' && path[0] != '\\');
    if (relative) {
        if (!cwd[0] && !getcwd(cwd, sizeof cwd)) return false;
        at = strlen(cwd);
        memcpy(joined, cwd, at);
        joined[at++] = '/';
    }
    if (at + length + 1 > sizeof joined) return false;
    for (size_t i = 0; i < length; i++) joined[at + i] = path[i] == '\\' ? '/' : path[i];
    length += at;
    joined[length] = 0;

    char folded[sizeof joined + 1];
    size_t n = 0;
    for (size_t i = 0; i <= length;) {
        const char* part = joined + i;
        size_t partLength = strcspn(part, "/");
        if (partLength == 2 && part[0] == '.' && part[1] == '.') {
            while (n > 0 && folded[n - 1] != '/') n--;
            if (n > 0) n--;
        } else if (partLength > 0 && !(partLength == 1 && part[0] == '.')) {
            folded[n++] = '/';
            memcpy(folded + n, part, partLength);
            n += partLength;
        }
        i += partLength + 1;
    }
    if (n == 0) folded[n++] = '/';
    if (length > 1 && joined[length - 1] == '/' && !(n == 1 && folded[0] == '/')) folded[n++] = '/';
    if (n + 1 > size) return false;
    memcpy(out, folded, n);
    out[n] = 0;
    return true;
}

bool PfFinalPathName(const char* path, char* out, uint32_t size) {
    std::string p = NativePath(path);
    MemoryPath at;
    if (InMemory(p, &at)) {
        bool folder;
        std::string final = MemoryFinalPath(at.key);
        if (!MemoryExists(at.key, at.onlyFolder, &folder) || final.size() + 1 > size) return false;
        memcpy(out, final.c_str(), final.size() + 1);
        return true;
    }
    char resolved[PATH_MAX];
    if (!realpath(p.c_str(), resolved) || strlen(resolved) + 1 > size) return false;
    strcpy(out, resolved);
    return true;
}

void PfSetFileTimeDos(SfxFile file, uint16_t dosDate, uint16_t dosTime) {
    if (IsMemoryFile(file)) return;
    // With TZ unset, glibc looks at /etc/localtime again at every mktime;
    // naming the same zone once spares a stat per file.
    static bool zoneNamed = false;
    if (!zoneNamed) {
        setenv("TZ", ":/etc/localtime", 0);
        tzset();
        zoneNamed = true;
    }
    struct tm local = {};
    local.tm_year = 80 + (dosDate >> 9);
    local.tm_mon = ((dosDate >> 5) & 15) - 1;
    local.tm_mday = dosDate & 31;
    local.tm_hour = dosTime >> 11;
    local.tm_min = (dosTime >> 5) & 63;
    local.tm_sec = (dosTime & 31) * 2;
    local.tm_isdst = -1;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = mktime(&local);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    futimens(file, times);
}

int PfMessageBox(SfxWindow, const char* text, const char* caption, uint32_t type) {
    return PosixAnswerMessageBox(text, caption, type);
}

uint32_t PfTickCount() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

const char* PfCharNext(const char* p) {
    if (!*p) return p;
    unsigned char lead = (unsigned char)*p;
    int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    for (int i = 1; i < length; i++)
        if (((unsigned char)p[i] & 0xC0) != 0x80) return p + 1;
    return p + length;
}

uint32_t PfProcessCodePage() { return SFX_CP_UTF8; }

uint32_t PfLegacyCodePage() { return PosixAnsiCodePage(); }

int PfConvertText(uint32_t from, uint32_t to, const char* text, int length, char* out, int size) {
    std::string converted;
    if (from == to) converted.assign(text, (size_t)length);
    else if (from == PosixAnsiCodePage() && to == SFX_CP_UTF8) {
        // Bytes a page leaves undefined as Windows maps them.
        if (!PosixAnsiToUtf8(text, (size_t)length, &converted)) return -1;
    } else if (!PosixConvert(from, to, text, (size_t)length, &converted)) {
        return -1;
    }
    if (converted.size() + 1 > (size_t)size) return -1;
    memcpy(out, converted.data(), converted.size());
    out[converted.size()] = 0;
    return (int)converted.size();
}

bool PfWideToAnsi(const SfxWideChar* wide, char* out, int size) {
    std::string utf8;
    for (int i = 0; wide[i]; i++) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            return false;
        AppendUtf8(utf8, c);
    }
    if (utf8.size() + 1 > (size_t)size) return false;
    memcpy(out, utf8.c_str(), utf8.size() + 1);
    return true;
}

void* PfAllocZero(uint32_t size) {
    void* block = PosixAllocFails() ? nullptr : calloc(1, size ? size : 1);
    if (block) PosixCountBlocks(1);
    return block;
}
void PfFree(void* block) {
    if (block) PosixCountBlocks(-1);
    free(block);
}
void* PfGlobalAllocZero(uint32_t size) { return PfAllocZero(size); }
void PfGlobalFree(void* block) { PfFree(block); }

// The same table the .rc compiles into the stub.
struct TableText {
    uint32_t id;
    const char* text;
};
static const TableText StringTable[] = {
#define MSG(id, text) {id, text},
#include "message_table.inc"
#undef MSG
};

int PfLoadString(uint32_t id, char* out, int size) {
    for (const TableText& entry : StringTable) {
        if (entry.id != id) continue;
        int n = (int)strlen(entry.text);
        if (n > size - 1) n = size - 1;
        memcpy(out, entry.text, n);
        out[n] = 0;
        return n;
    }
    if (size > 0) out[0] = 0;
    return 0;
}
