// The core's OS services on Win32, with the calls the product is specified by.
#include <windows.h>
#include <shlwapi.h>

#include <string.h>

#include "platform/platform.h"

// The archive is read ahead and each output file's writes are held back, a
// block at a time: the core reads and writes 2048 bytes per call, and under
// Wine every call is a round trip to the server. A block keeps a copy of the
// file's bytes at an offset and the core's position is kept here, so a seek
// inside it costs no call. The error of a block that cannot be read is the
// error of the read that asked for it; a write that fails fails the PfWrite or
// PfFlush that sent its block out, still for the same file. Writes gather
// in a larger block than reads, as on the native side: under Wine each
// 64 KiB write costs about twice its share of a 256 KiB one.
enum : uint32_t { READ_BLOCK = 64 * 1024, WRITE_BLOCK = 256 * 1024 };

namespace {
struct ReadAhead {
    SfxFile file;
    int32_t start;     // file offset of data[0]
    uint32_t length;
    int32_t position;  // the core's position
    int32_t filePosition;  // the handle's own, -1 when not known
    uint8_t data[READ_BLOCK];
};
ReadAhead ReadAheads[2];

struct WriteBehind {
    SfxFile file;
    uint32_t length;
    uint8_t data[WRITE_BLOCK];
};
WriteBehind Pending;
}  // namespace

static ReadAhead* ReadAheadOf(SfxFile file) {
    for (ReadAhead& r : ReadAheads)
        if (r.file == file) return &r;
    return NULL;
}

SfxFile PfOpenRead(const char* path, int share) {
    int mode = OF_READ | (share == SFX_SHARE_DENY_WRITE ? OF_SHARE_DENY_WRITE : OF_SHARE_DENY_NONE);
    SfxFile file = _lopen(path, mode);
    if (file == SFX_FILE_ERROR) return file;
    for (ReadAhead& r : ReadAheads) {
        if (r.file == SFX_NO_FILE) {
            r.file = file;
            r.start = r.position = r.filePosition = 0;
            r.length = 0;
            break;
        }
    }
    return file;
}

// A file that is not there yet is made as new, not truncated: Wine makes
// every truncating create an ftruncate to 0, and ext4 then writes the whole
// file back when it is closed (its guard for files replaced by truncation),
// which took 8-43 ms in the close of a 100 MB file. The same handle as
// _lcreat's, which still creates (and truncates) every other time, so its
// errors are the ones reported.
SfxFile PfCreateFile(const char* path) {
    SfxFile file = PfCreateNewFile(path);
    return file != SFX_FILE_ERROR ? file : _lcreat(path, 0);
}

SfxFile PfCreateNewFile(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    return file != INVALID_HANDLE_VALUE ? (SfxFile)(INT_PTR)file : SFX_FILE_ERROR;
}

bool PfCreateFoundExisting() {
    DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// count bytes at the core's position, past the block.
static int32_t ReadAt(ReadAhead* r, uint8_t* out, uint32_t count) {
    if (r->filePosition != r->position && _llseek(r->file, r->position, SFX_SEEK_SET) != r->position) {
        r->filePosition = -1;
        return -1;
    }
    int32_t n = (int32_t)_lread(r->file, out, count);
    r->filePosition = n < 0 ? -1 : r->position + n;
    return n;
}

int32_t PfRead(SfxFile file, void* buffer, uint32_t count) {
    ReadAhead* r = ReadAheadOf(file);
    if (!r) return (int32_t)_lread(file, buffer, count);
    uint8_t* out = (uint8_t*)buffer;
    uint32_t done = 0;
    int32_t from = r->position;
    while (done < count) {
        if (r->position < r->start || r->position >= r->start + (int32_t)r->length) {
            r->length = 0;
            int32_t n = count - done >= READ_BLOCK ? -1 : ReadAt(r, r->data, READ_BLOCK);
            if (n < 0) {
                // A large read, or a block that failed: the rest of the
                // core's read goes to the file as it asked it. A failure
                // fails the whole read, which leaves the position, as the
                // system's read does.
                n = ReadAt(r, out + done, count - done);
                if (n < 0) {
                    r->position = from;
                    return -1;
                }
                r->position += n;
                return (int32_t)(done + n);
            }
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

static bool WritePending() {
    uint32_t n = Pending.length;
    Pending.length = 0;
    return n == 0 || _lwrite(Pending.file, (LPCCH)Pending.data, n) == n;
}

int32_t PfWrite(SfxFile file, const void* buffer, uint32_t count) {
    if (Pending.file != file) {
        if (Pending.file != SFX_NO_FILE && !WritePending()) return -1;
        Pending.file = file;
    }
    if (Pending.length + count > WRITE_BLOCK) {
        if (!WritePending()) return -1;
        if (count > WRITE_BLOCK) return (int32_t)_lwrite(file, (LPCCH)buffer, count);
    }
    memcpy(Pending.data + Pending.length, buffer, count);
    Pending.length += count;
    return (int32_t)count;
}

bool PfFlush(SfxFile file) { return Pending.file != file || WritePending(); }

int32_t PfSeek(SfxFile file, int32_t offset, int origin) {
    ReadAhead* r = ReadAheadOf(file);
    if (!r) return _llseek(file, offset, origin);
    if (origin == SFX_SEEK_END) {
        // The size is the system's answer at each query.
        int32_t at = _llseek(file, offset, origin);
        r->filePosition = at;
        if (at >= 0) r->position = at;
        return at;
    }
    int64_t target = (int64_t)offset + (origin == SFX_SEEK_CUR ? r->position : 0);
    if (target < 0 || target > 0x7FFFFFFF) return -1;
    r->position = (int32_t)target;
    return r->position;
}

void PfClose(SfxFile file) {
    if (Pending.file == file) {
        WritePending();  // after a failure the file stays as far as it got
        Pending.file = SFX_NO_FILE;
    }
    if (ReadAhead* r = ReadAheadOf(file)) r->file = SFX_NO_FILE;
    _lclose(file);
}

bool PfReplaceFile(const char* from, const char* to) { return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0; }

bool PfDeleteFile(const char* path) { return DeleteFileA(path) != 0; }

bool PfFindFirst(const char* path, uint32_t* attributes, char* longName) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    if (attributes) *attributes = found.dwFileAttributes;
    if (longName) lstrcpynA(longName, found.cFileName, sizeof found.cFileName);
    return true;
}

bool PfCreateDirectory(const char* path) { return CreateDirectoryA(path, NULL) != 0; }

bool PfRemoveEmptyDirectory(const char* path) { return RemoveDirectoryA(path) != 0; }

uint32_t PfDriveType(const char* root) { return GetDriveTypeA(root); }

bool PfVolumeLabel(const char* root, char* label, int size) {
    return GetVolumeInformationA(root, label, size, NULL, NULL, NULL, NULL, 0) != 0;
}

bool PfFullPathName(const char* path, char* out, uint32_t size) {
    DWORD n = GetFullPathNameA(path, size, out, NULL);
    return n != 0 && n < size;
}

typedef DWORD(WINAPI* FinalPathFn)(HANDLE, LPSTR, DWORD, DWORD);

// Looked up by name: a system without the call (before Vista) has no other
// that follows links.
bool PfFinalPathName(const char* path, char* out, uint32_t size) {
    FinalPathFn finalPath =
        (FinalPathFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA");
    if (!finalPath) return PfFullPathName(path, out, size);
    HANDLE entry = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (entry == INVALID_HANDLE_VALUE) return false;
    DWORD n = finalPath(entry, out, size, 0);
    CloseHandle(entry);
    return n > 0 && n < size;
}

void PfSetFileTimeDos(SfxFile file, uint16_t dosDate, uint16_t dosTime) {
    FILETIME local, utc;
    DosDateTimeToFileTime(dosDate, dosTime, &local);
    LocalFileTimeToFileTime(&local, &utc);
    SetFileTime((HANDLE)(INT_PTR)file, &utc, &utc, &utc);
}

int PfMessageBox(SfxWindow owner, const char* text, const char* caption, uint32_t type) {
    return MessageBoxA(owner, text, caption, type);
}

uint32_t PfTickCount() { return GetTickCount(); }

// A UTF-8 character whole, or its first byte alone when it is cut short.
static const char* NextUtf8(const char* p) {
    unsigned char lead = (unsigned char)*p;
    int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    for (int i = 1; i < length; i++)
        if (((unsigned char)p[i] & 0xC0) != 0x80) return p + 1;
    return p + length;
}

const char* PfCharNext(const char* p) {
    if (!*p) return p;
    return PfProcessCodePage() == SFX_CP_UTF8 ? NextUtf8(p) : CharNextA(p);
}

uint32_t PfProcessCodePage() {
    static UINT page;
    if (!page) page = GetACP();
    return page;
}

uint32_t PfLegacyCodePage() {
    if (PfProcessCodePage() != SFX_CP_UTF8) return PfProcessCodePage();
    char digits[8];
    if (!GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, digits, sizeof digits)) return 1252;
    uint32_t page = 0;
    for (const char* d = digits; *d >= '0' && *d <= '9'; d++) page = page * 10 + (uint32_t)(*d - '0');
    return page && page != SFX_CP_UTF8 ? page : 1252;
}

int PfConvertText(uint32_t from, uint32_t to, const char* text, int length, char* out, int size) {
    enum { WIDE = 3 * MAX_PATH };
    WCHAR wide[WIDE];
    if (size < 1) return -1;
    if (length == 0) {
        out[0] = 0;
        return 0;
    }
    int n = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text, length, wide, WIDE);
    if (n <= 0) return -1;
    // The used-default answer is refused for UTF-8 (where nothing lacks a
    // form) and asked for every other page.
    BOOL usedDefault = FALSE;
    int m = to == SFX_CP_UTF8 ? WideCharToMultiByte(to, WC_ERR_INVALID_CHARS, wide, n, out, size - 1, NULL, NULL)
                              : WideCharToMultiByte(to, WC_NO_BEST_FIT_CHARS, wide, n, out, size - 1, NULL, &usedDefault);
    if (m <= 0 || usedDefault) return -1;
    out[m] = 0;
    return m;
}

bool PfWideToAnsi(const SfxWideChar* wide, char* out, int size) {
    BOOL lossy = FALSE;
    UINT page = PfProcessCodePage();
    int n = page == SFX_CP_UTF8 ? WideCharToMultiByte(page, WC_ERR_INVALID_CHARS, wide, -1, out, size, NULL, NULL)
                                : WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide, -1, out, size, NULL, &lossy);
    return n > 0 && !lossy;
}

void* PfAllocZero(uint32_t size) { return LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size); }

void PfFree(void* block) {
    if (block) LocalFree(block);
}

void* PfGlobalAllocZero(uint32_t size) {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    return handle ? GlobalLock(handle) : NULL;
}

void PfGlobalFree(void* block) {
    if (!block) return;
    HGLOBAL handle = GlobalHandle(block);
    GlobalUnlock(handle);
    GlobalFree(handle);
}

int PfLoadString(uint32_t id, char* out, int size) {
    return LoadStringA(GetModuleHandleA(NULL), id, out, size);
}

// wvnsprintfA cannot tell a text that just fits from one it cut, so the text
// is formatted one byte wider and measured.
int PfFormatV(char* out, int size, const char* format, va_list args) {
    enum { WIDEST = 1025 };  // the window system's formatter writes 1024 at most
    char wide[WIDEST];
    int room = size + 1 < WIDEST ? size + 1 : WIDEST;
    int n = wvnsprintfA(wide, room, format, args);
    if (n < 0 || n >= size) {
        if (size > 0) out[0] = 0;
        return -1;
    }
    memcpy(out, wide, n + 1);
    return n;
}
