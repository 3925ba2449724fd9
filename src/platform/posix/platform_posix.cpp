// The core's OS services on Linux, for the native build. Paths reach the
// file system as Wine would name them: the ANSI code page shown as UTF-8;
// "\" inside a path is taken as a separator, as on Win32.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "native/ansi_names.h"
#include "platform/platform.h"
#include "platform/posix/posix_support.h"

// The ANSI code page of the Windows machine being imitated: 1252 unless told
// otherwise, as in a Wine prefix under an English or C locale.
namespace {
unsigned AnsiCodePage = 1252;
bool DoubleByte = false;
// Single-byte pages: the character of each byte. A byte the page leaves
// undefined maps to the code point of the same number, as Windows does.
char32_t ByteChar[256];

bool IsDoubleBytePage(unsigned cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

std::string IconvName(unsigned cp) { return cp == 437 ? "IBM437" : "CP" + std::to_string(cp); }

void PutUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 63));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 63));
        out += char(0x80 | (c & 63));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 63));
        out += char(0x80 | (c >> 6 & 63));
        out += char(0x80 | (c & 63));
    }
}

bool IconvUtf8(unsigned cp, const char* in, size_t length, std::string* out) {
    iconv_t cd = iconv_open("UTF-8", IconvName(cp).c_str());
    if (cd == (iconv_t)-1) return false;
    std::string result(length * 4 + 4, '\0');
    char* src = const_cast<char*>(in);
    char* dst = &result[0];
    size_t left = length, room = result.size();
    bool ok = iconv(cd, &src, &left, &dst, &room) != (size_t)-1;
    iconv_close(cd);
    if (!ok) return false;
    result.resize(result.size() - room);
    *out = result;
    return true;
}
}  // namespace

bool PosixSetAnsiCodePage(unsigned codePage) {
    if (IsDoubleBytePage(codePage)) {
        std::string probe;
        if (!IconvUtf8(codePage, "a", 1, &probe)) return false;
        AnsiCodePage = codePage;
        DoubleByte = true;
        return true;
    }
    char32_t table[256];
    for (unsigned b = 0; b < 256; b++) {
        char byte = (char)b;
        std::string utf8;
        table[b] = b;
        if (b >= 0x80 && IconvUtf8(codePage, &byte, 1, &utf8)) {
            // decode the one character iconv produced
            const unsigned char* u = (const unsigned char*)utf8.data();
            if (utf8.size() == 2) table[b] = (char32_t)((u[0] & 31) << 6 | (u[1] & 63));
            if (utf8.size() == 3) table[b] = (char32_t)((u[0] & 15) << 12 | (u[1] & 63) << 6 | (u[2] & 63));
        } else if (b == 0x41) {
            if (!IconvUtf8(codePage, &byte, 1, &utf8)) return false;  // an unknown page
        }
    }
    memcpy(ByteChar, table, sizeof table);
    AnsiCodePage = codePage;
    DoubleByte = false;
    return true;
}

bool PosixAnsiToUtf8(const char* ansi, size_t length, std::string* utf8) {
    size_t ascii = 0;
    while (ascii < length && (unsigned char)ansi[ascii] < 0x80) ascii++;
    if (ascii == length) {
        utf8->assign(ansi, length);  // the same in every page
        return true;
    }
    if (DoubleByte) return IconvUtf8(AnsiCodePage, ansi, length, utf8);
    if (ByteChar[0x41] != 0x41) PosixSetAnsiCodePage(AnsiCodePage);  // first use
    std::string out;
    for (size_t i = 0; i < length; i++) PutUtf8(out, ByteChar[(unsigned char)ansi[i]]);
    *utf8 = out;
    return true;
}

static std::string NativePath(const char* path) {
    std::string p;
    char onDisk[4096];
    // A disk of the simulated drive names its Unix folder already. Other
    // names are converted before the separators are read: a trail byte of a
    // double-byte character may equal "\".
    if (PosixDiskPath(path, onDisk, sizeof onDisk)) p = onDisk;
    else if (!PosixAnsiToUtf8(path, strlen(path), &p)) p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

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
// a few bytes at a time and skips extra fields, which would otherwise be a
// system call each. What the core reads and where it stands are unchanged.
namespace {
struct ReadAhead {
    SfxFile file = SFX_NO_FILE;
    off_t start = 0;    // file offset of data[0]
    uint32_t length = 0;
    uint32_t at = 0;    // the logical position is start + at
    uint8_t data[64 * 1024];
};
ReadAhead ReadAheads[4];
}  // namespace

static ReadAhead* ReadAheadOf(SfxFile file) {
    for (ReadAhead& r : ReadAheads)
        if (r.file == file) return &r;
    return nullptr;
}

static int32_t ReadDirect(SfxFile file, uint8_t* out, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = read(file, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done ? (int32_t)done : -1;
        if (n == 0) break;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

SfxFile PfOpenRead(const char* path, int) {
    SfxFile file = KeepHandle(open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (file == SFX_FILE_ERROR) return file;
    for (ReadAhead& r : ReadAheads) {
        if (r.file == SFX_NO_FILE) {
            r.file = file;
            r.start = lseek(file, 0, SEEK_CUR);
            r.length = r.at = 0;
            break;
        }
    }
    return file;
}

// A folder of that name cannot be opened for writing (EISDIR).
SfxFile PfCreateFile(const char* path) {
    return KeepHandle(open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

int32_t PfRead(SfxFile file, void* buffer, uint32_t count) {
    ReadAhead* r = ReadAheadOf(file);
    if (!r) return ReadDirect(file, (uint8_t*)buffer, count);
    uint8_t* out = (uint8_t*)buffer;
    uint32_t done = 0;
    while (done < count) {
        if (r->at == r->length) {
            r->start += r->length;
            r->length = r->at = 0;
            if (count - done >= sizeof r->data) {
                // A large read goes straight through.
                int32_t n = ReadDirect(file, out + done, count - done);
                if (n < 0) return done ? (int32_t)done : -1;
                r->start += n;
                return (int32_t)(done + n);
            }
            int32_t n = ReadDirect(file, r->data, sizeof r->data);
            if (n < 0) return done ? (int32_t)done : -1;
            if (n == 0) break;
            r->length = (uint32_t)n;
        }
        uint32_t take = r->length - r->at;
        if (take > count - done) take = count - done;
        memcpy(out + done, r->data + r->at, take);
        r->at += take;
        done += take;
    }
    return (int32_t)done;
}

int32_t PfWrite(SfxFile file, const void* buffer, uint32_t count) {
    if (PosixWriteLimitReached(count)) return -1;
    const uint8_t* in = (const uint8_t*)buffer;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = write(file, in + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done ? (int32_t)done : -1;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

int32_t PfSeek(SfxFile file, int32_t offset, int origin) {
    ReadAhead* r = ReadAheadOf(file);
    if (r && origin != SFX_SEEK_END) {
        off_t here = r->start + r->at;
        off_t target = origin == SFX_SEEK_SET ? (off_t)offset : here + offset;
        if (target >= r->start && target <= r->start + (off_t)r->length) {
            r->at = (uint32_t)(target - r->start);
            return target > INT32_MAX ? -1 : (int32_t)target;
        }
        if (target < 0) return -1;
        off_t at = lseek(file, target, SEEK_SET);
        r->start = at < 0 ? here : at;
        r->length = r->at = 0;
        return at < 0 || at > INT32_MAX ? -1 : (int32_t)at;
    }
    int whence = origin == SFX_SEEK_SET ? SEEK_SET : origin == SFX_SEEK_CUR ? SEEK_CUR : SEEK_END;
    off_t at = lseek(file, offset, whence);
    if (r) {
        r->start = at < 0 ? r->start + r->at : at;
        r->length = r->at = 0;
    }
    return at < 0 || at > INT32_MAX ? -1 : (int32_t)at;
}

void PfClose(SfxFile file) {
    if (ReadAhead* r = ReadAheadOf(file)) r->file = SFX_NO_FILE;
    close(file);
}

bool PfFindFirst(const char* path, uint32_t* attributes, char* longName) {
    std::string p = NativePath(path);
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return false;
    if (attributes) *attributes = S_ISDIR(st.st_mode) ? (uint32_t)SFX_ATTR_FOLDER : 0x80u;
    if (longName) {
        size_t slash = p.find_last_of('/');
        std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
        snprintf(longName, 260, "%s", name.c_str());
    }
    return true;
}

bool PfCreateDirectory(const char* path) { return mkdir(NativePath(path).c_str(), 0755) == 0; }

uint32_t PfDriveType(const char*) { return 3; }  // a fixed disk

bool PfVolumeLabel(const char*, char* label, int size) {
    const char* disk = PosixDiskLabel();
    if (size > 0) snprintf(label, (size_t)size, "%s", disk ? disk : "");
    return true;
}

bool PfFullPathName(const char* path, char* out, uint32_t size) {
    std::string p = NativePath(path);
    if (p.empty() || p[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return false;
        p = std::string(cwd) + "/" + p;
    }
    // Fold "." and ".." lexically, as the window system does.
    std::string folded;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string part = p.substr(i, j - i);
        if (part == "..") {
            size_t cut = folded.find_last_of('/');
            folded.resize(cut == std::string::npos ? 0 : cut);
        } else if (!part.empty() && part != ".") {
            folded += "/" + part;
        }
        i = j + 1;
    }
    if (folded.empty()) folded = "/";
    if (p.size() > 1 && p.back() == '/' && folded != "/") folded += "/";
    if (folded.size() + 1 > size) return false;
    memcpy(out, folded.c_str(), folded.size() + 1);
    return true;
}

void PfSetFileTimeDos(SfxFile file, uint16_t dosDate, uint16_t dosTime) {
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

// Lead bytes of the double-byte pages, as their tables define them.
const char* PfCharNext(const char* p) {
    if (!*p) return p;
    unsigned char c = (unsigned char)*p;
    bool lead = DoubleByte && (AnsiCodePage == 932 ? (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)
                                                   : c >= 0x81 && c <= 0xFE);
    return lead && p[1] ? p + 2 : p + 1;
}

bool PfWideToAnsi(const SfxWideChar* wide, char* out, int size) {
    int i = 0;
    for (; wide[i]; i++) {
        if (i + 1 >= size || wide[i] > 0xFF) return false;
        out[i] = (char)wide[i];
    }
    if (size < 1) return false;
    out[i] = 0;
    return true;
}

void* PfAllocZero(uint32_t size) { return PosixAllocFails() ? nullptr : calloc(1, size ? size : 1); }
void PfFree(void* block) { free(block); }
void* PfGlobalAllocZero(uint32_t size) { return PfAllocZero(size); }
void PfGlobalFree(void* block) { free(block); }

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
