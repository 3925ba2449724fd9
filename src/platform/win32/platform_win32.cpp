// The core's OS services on Win32, with the calls the product is specified by.
#include <windows.h>
#include <shlwapi.h>

#include <string.h>

#include "platform/platform.h"

SfxFile PfOpenRead(const char* path, int share) {
    int mode = OF_READ | (share == SFX_SHARE_DENY_WRITE ? OF_SHARE_DENY_WRITE : OF_SHARE_DENY_NONE);
    return _lopen(path, mode);
}

SfxFile PfCreateFile(const char* path) { return _lcreat(path, 0); }

int32_t PfRead(SfxFile file, void* buffer, uint32_t count) {
    return (int32_t)_lread(file, buffer, count);
}

int32_t PfWrite(SfxFile file, const void* buffer, uint32_t count) {
    return (int32_t)_lwrite(file, (LPCCH)buffer, count);
}

bool PfFlush(SfxFile) { return true; }

int32_t PfSeek(SfxFile file, int32_t offset, int origin) { return _llseek(file, offset, origin); }

void PfClose(SfxFile file) { _lclose(file); }

bool PfReplaceFile(const char* from, const char* to) { return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0; }

bool PfDeleteFile(const char* path) { return DeleteFileA(path) != 0; }

bool PfFindFirst(const char* path, uint32_t* attributes, char* longName) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    if (attributes) *attributes = found.dwFileAttributes;
    if (longName) lstrcpynA(longName, found.cFileName, MAX_PATH);
    return true;
}

bool PfCreateDirectory(const char* path) { return CreateDirectoryA(path, NULL) != 0; }

uint32_t PfDriveType(const char* root) { return GetDriveTypeA(root); }

bool PfVolumeLabel(const char* root, char* label, int size) {
    return GetVolumeInformationA(root, label, size, NULL, NULL, NULL, NULL, 0) != 0;
}

bool PfFullPathName(const char* path, char* out, uint32_t size) {
    DWORD n = GetFullPathNameA(path, size, out, NULL);
    return n != 0 && n < size;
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

const char* PfCharNext(const char* p) { return CharNextA(p); }

bool PfWideToAnsi(const SfxWideChar* wide, char* out, int size) {
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, out, size, NULL, &lossy);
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
