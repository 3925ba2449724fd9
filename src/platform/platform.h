// The operating-system services the portable core uses. platform/win32
// implements them with the Win32 calls of the product; platform/posix on Linux
// for the native build (fuzzers, benchmark, mksfx --verify). No rules of the
// product live behind this line: only the calls.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
typedef HWND SfxWindow;
typedef WCHAR SfxWideChar;
#else
typedef void* SfxWindow;
typedef char16_t SfxWideChar;
// Message box types and answers, with the values of the window system.
enum {
    MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
    MB_DEFBUTTON2 = 0x100, MB_TASKMODAL = 0x2000,
    IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7,
};
#endif

// A file handle of the 16-bit style calls: 0 is none, -1 a failed open.
typedef int32_t SfxFile;
enum { SFX_NO_FILE = 0, SFX_FILE_ERROR = -1 };
enum { SFX_SEEK_SET = 0, SFX_SEEK_CUR = 1, SFX_SEEK_END = 2 };
enum { SFX_SHARE_DENY_WRITE, SFX_SHARE_DENY_NONE };
enum : uint32_t { SFX_ATTR_DEVICE = 0x40, SFX_ATTR_FOLDER = 16 };

SfxFile PfOpenRead(const char* path, int share);
SfxFile PfCreateFile(const char* path);  // normal attributes, truncates
// A new file at path, normal attributes; fails when anything is there, a
// link included, wherever it leads (or if it leads nowhere).
SfxFile PfCreateNewFile(const char* path);
// After PfCreateNewFile or PfCreateDirectory failed: true when that was
// because something (a file, a folder, a link) is at the path.
bool PfCreateFoundExisting();
int32_t PfRead(SfxFile file, void* buffer, uint32_t count);         // -1 on failure
int32_t PfWrite(SfxFile file, const void* buffer, uint32_t count);  // -1 on failure
// Writes out what PfWrite kept back for file; false when that fails. The
// product writes straight through (always true there).
bool PfFlush(SfxFile file);
int32_t PfSeek(SfxFile file, int32_t offset, int origin);           // new position, -1 on failure
void PfClose(SfxFile file);
// Moves the file from over the file to, which it replaces (same folder).
bool PfReplaceFile(const char* from, const char* to);
bool PfDeleteFile(const char* path);

// Directory search for path: true when an entry is found. attributes receives
// the first match's attributes; longName (260 bytes, may be null) its name.
bool PfFindFirst(const char* path, uint32_t* attributes, char* longName);
bool PfCreateDirectory(const char* path);
// Removes an empty folder; false for one that holds anything.
bool PfRemoveEmptyDirectory(const char* path);
uint32_t PfDriveType(const char* root);  // 0 unknown, 1 no root folder, else a type
bool PfVolumeLabel(const char* root, char* label, int size);
bool PfFullPathName(const char* path, char* out, uint32_t size);
// Where the system arrives when it opens path (a file or a folder), every
// link on the way followed; false when it cannot be opened or the answer
// does not fit. Without the system's call for it, the full path name.
bool PfFinalPathName(const char* path, char* out, uint32_t size);
void PfSetFileTimeDos(SfxFile file, uint16_t dosDate, uint16_t dosTime);

int PfMessageBox(SfxWindow owner, const char* text, const char* caption, uint32_t type);
uint32_t PfTickCount();
// The next character of the process code page: a whole UTF-8 character
// where that page is UTF-8 (the system's own function steps by bytes there).
const char* PfCharNext(const char* p);

enum : uint32_t { SFX_CP_UTF8 = 65001 };
// The code page of the process's 8-bit texts: UTF-8 where the manifest's
// setting is honoured, else the system's ANSI page.
uint32_t PfProcessCodePage();
// The system's own ANSI page (under UTF-8, the legacy one the process would
// have had without the setting).
uint32_t PfLegacyCodePage();
// length bytes of text in page from, into page to with a terminator, in out
// (size bytes). The length written, or -1 when the text is not valid in from,
// has a character with no exact form in to (best-fit forms are not taken),
// or does not fit.
int PfConvertText(uint32_t from, uint32_t to, const char* text, int length, char* out, int size);
// UTF-16 to 8-bit ANSI; false when the text cannot be converted whole.
bool PfWideToAnsi(const SfxWideChar* wide, char* out, int size);

// Zero-filled blocks of the local heap (LocalAlloc) and of the global heap
// (GlobalAlloc, moveable, locked while used).
void* PfAllocZero(uint32_t size);
void PfFree(void* block);
void* PfGlobalAllocZero(uint32_t size);
void PfGlobalFree(void* block);

// Loads string-table text id into out; the length, 0 when there is none.
int PfLoadString(uint32_t id, char* out, int size);

// Bounded formatting with the window system's format rules (wsprintf: %s %d
// %u %x %lx %ld %c %% with widths and zero padding; "l" is 32-bit). Returns
// the length, or -1 when the whole text and its terminator do not fit.
int PfFormatV(char* out, int size, const char* format, va_list args);
