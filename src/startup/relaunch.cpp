// The hand-over to a private copy. The folder the user started the file from
// (a downloads folder, say) may hold libraries anybody left there; the copy
// runs from a folder that holds nothing but itself.
#include "startup/relaunch.h"

#include <windows.h>
#include <shellapi.h>

#include <string.h>

#include "diag/messages.h"
#include "paths/path_functions.h"
#include "startup/command_line.h"

enum {
    PROGRAM_PATH = 260,  // 259 characters and the terminator
    TEMP_FOLDER = 520,
    WALK_PATH = 1040,     // the deepest path DeleteFolderTree walks
    NAME_ATTEMPTS = 0x10000,
    DELETE_PASSES = 20,   // the copy's image may be released a moment after it ended
    DELETE_PAUSE_MS = 50,
    NOTICE_BUFFER = 900,
};

static const char kRunMarker[] = "-run=1";
static const char kShortcut[] = "-shortcut=";
static const char kHandOverTail[] = "-run=1 -shortcut=\"";

// By full path, and its own dependencies from its folder: a file of that name
// beside the program must never be the one loaded.
static void LoadSystemLpk() {
    char path[MAX_PATH + 16];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    lstrcatA(path, "\\lpk.dll");
    LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// A ".local" file or folder beside the program redirects its libraries.
static void RefuseLocalRedirection() {
    char path[PROGRAM_PATH + 8];
    DWORD n = GetModuleFileNameA(NULL, path, PROGRAM_PATH);
    if (n == 0 || n >= PROGRAM_PATH) return;
    lstrcatA(path, ".local");
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) ExitProcess(1);
}

static bool IsPrivateCopy() {
    int count = 0;
    char** words = SplitArguments(GetCommandLineA(), &count);
    if (!words) return false;
    bool marked = false;
    for (int i = 0; i < count && !marked; i++)
        if (lstrcmpiA(words[i], kRunMarker) == 0) marked = true;
    ReleaseArguments(words);
    return marked;
}

// The command line without its first word (the program's name), then
// " -run=1 -shortcut="started"". Null when the block cannot be had.
static char* BuildCopyCommandLine(const char* commandLine, const char* started) {
    int count = 0;
    char** words = SplitArguments(commandLine, &count);
    if (!words) return NULL;
    size_t nameLength = count > 0 ? strlen(words[0]) : 0;
    size_t skip = count > 0 && strncmp(commandLine, words[0], nameLength) == 0 ? nameLength : nameLength + 2;
    ReleaseArguments(words);
    size_t total = strlen(commandLine);
    if (skip > total) skip = total;
    const char* rest = commandLine + skip;
    size_t restLength = total - skip, startedLength = strlen(started);
    char* line = (char*)GlobalAlloc(GPTR, restLength + startedLength + 32);
    if (!line) return NULL;
    char* p = line;
    memcpy(p, rest, restLength);
    p += restLength;
    *p++ = ' ';
    memcpy(p, kRunMarker, 6);
    p += 6;
    *p++ = ' ';
    memcpy(p, kShortcut, 10);
    p += 10;
    *p++ = '"';
    memcpy(p, started, startedLength);
    p += startedLength;
    *p++ = '"';
    *p = 0;
    return line;
}

void CutHandOverWords(char* arguments) {
    size_t n = strlen(arguments);
    if (n < 2 || arguments[n - 1] != '"') return;
    // A path holds no double quote, and no trail byte of a double-byte
    // character is one, so the opening quote is the one before the last.
    char* open = arguments + n - 2;
    while (open > arguments && *open != '"') open--;
    size_t tailLength = sizeof kHandOverTail - 1;
    if (*open != '"' || (size_t)(open + 1 - arguments) < tailLength) return;
    char* start = open + 1 - tailLength;
    if (strncmp(start, kHandOverTail, tailLength) != 0) return;
    if (start > arguments && start[-1] != ' ') return;
    while (start > arguments && start[-1] == ' ') start--;
    *start = 0;
}

bool GetTempFolder(char* out, int size) {
    char raw[TEMP_FOLDER + 2];
    DWORD n = GetTempPathA(TEMP_FOLDER, raw);
    if (n == 0 || n >= MAX_PATH - 1) return false;
    AddTrailingSeparator(raw);
    DWORD m = GetLongPathNameA(raw, out, size);
    if (m == 0 || m >= (DWORD)size - 1) lstrcpynA(out, raw, size);
    AddTrailingSeparator(out);
    return true;
}

static void AppendHex(char* out, DWORD value) {
    char digits[9];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value);
    while (n) *out++ = digits[--n];
    *out = 0;
}

bool MakePrivateFolder(char* folder, int size) {
    DWORD attributes = GetFileAttributesA(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    size_t base = strlen(folder);
    char candidate[TEMP_FOLDER + 16];
    if (base + 10 > sizeof candidate || base + 10 > (size_t)size) return false;
    memcpy(candidate, folder, base);
    DWORD tick = GetTickCount();
    for (int attempt = 0; attempt < NAME_ATTEMPTS; attempt++, tick++) {
        AppendHex(candidate + base, tick);
        if (GetFileAttributesA(candidate) != INVALID_FILE_ATTRIBUTES) continue;
        // The folder is ours only when our own creation made it: another
        // process may have taken the name since the test above.
        if (CreateDirectoryA(candidate, NULL)) {
            strcpy(folder, candidate);
            AddTrailingSeparator(folder);
            return true;
        }
        DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

typedef DWORD(WINAPI* FinalPathFn)(HANDLE, LPSTR, DWORD, DWORD);

// The entry's path as the file system resolves it, opened as itself (a link
// is not followed on Windows; Wine follows links to files all the same).
static bool FinalPathOf(FinalPathFn finalPath, const char* path, char* out, DWORD size) {
    HANDLE entry = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (entry == INVALID_HANDLE_VALUE) return false;
    DWORD n = finalPath(entry, out, size, 0);
    CloseHandle(entry);
    return n > 0 && n < size;
}

// path holds the folder with a trailing separator; length is its length.
static void DeleteContents(FinalPathFn finalPath, char* path, size_t length) {
    if (length + 2 > WALK_PATH) return;
    // Where this folder really is: an entry that resolves anywhere else is a
    // link out of the private folder, and deleting it by name could delete
    // what it points to.
    char here[WALK_PATH + 8];
    size_t hereLength = 0;
    if (finalPath) {
        path[length - 1] = 0;
        bool known = FinalPathOf(finalPath, path, here, WALK_PATH);
        path[length - 1] = '\\';
        if (!known) return;
        hereLength = strlen(here);
    }
    path[length] = '*';
    path[length + 1] = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    path[length] = 0;
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const char* name = found.cFileName;
        if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
        size_t nameLength = strlen(name);
        if (length + nameLength + 2 > WALK_PATH) continue;
        memcpy(path + length, name, nameLength + 1);
        if (finalPath) {
            char there[WALK_PATH + 8];
            bool itself = FinalPathOf(finalPath, path, there, WALK_PATH) && strlen(there) == hereLength + 1 + nameLength &&
                          CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, there, (int)hereLength, here, (int)hereLength) == CSTR_EQUAL &&
                          there[hereLength] == '\\' &&
                          CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, there + hereLength + 1, -1, name, -1) == CSTR_EQUAL;
            if (!itself) {
                path[length] = 0;
                continue;
            }
        }
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A junction or a link to a folder is removed as itself; what it
            // points to lies outside the private folder and stays.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                path[length + nameLength] = '\\';
                path[length + nameLength + 1] = 0;
                DeleteContents(finalPath, path, length + nameLength + 1);
                path[length + nameLength] = 0;
            }
            RemoveDirectoryA(path);
        } else {
            DeleteFileA(path);
        }
        path[length] = 0;
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

bool DeleteFolderTree(const char* folder) {
    char path[WALK_PATH + 2];
    size_t length = strlen(folder);
    if (length == 0 || length + 2 > WALK_PATH) return false;
    memcpy(path, folder, length + 1);
    AddTrailingSeparator(path);
    length = strlen(path);
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return false;
    // Systems without the call have no links to files either.
    FinalPathFn finalPath =
        (FinalPathFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA");
    for (int pass = 0; pass < DELETE_PASSES; pass++) {
        if (pass) Sleep(DELETE_PAUSE_MS);
        DeleteContents(finalPath, path, length);
        path[length] = 0;
        if (RemoveDirectoryA(path)) return true;
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return true;
    }
    return false;
}

// No copy could be made or started: the user is told, with the folder that
// failed, rather than seeing nothing happen.
static void TellNoPrivateCopy() {
    char temp[TEMP_FOLDER + 2];
    DWORD n = GetTempPathA(TEMP_FOLDER, temp);
    // A folder too long for the system's answer: the one the user set.
    if (n == 0 || n >= TEMP_FOLDER) n = GetEnvironmentVariableA("TMP", temp, TEMP_FOLDER);
    if (n == 0 || n >= TEMP_FOLDER) n = GetEnvironmentVariableA("TEMP", temp, TEMP_FOLDER);
    if (n == 0 || n >= TEMP_FOLDER) temp[0] = 0;
    char text[NOTICE_BUFFER];
    const char* format = LoadMessage(MSG_NO_PRIVATE_FOLDER);
    const char* shown = FormatText(text, sizeof text, format, temp) < 0 ? format : text;
    MessageBoxA(NULL, shown, LoadMessage(MSG_CAPTION), MB_OK | MB_ICONERROR);
}

// Copies the program into a new private folder, runs the copy there and
// waits for it; true when the copy ran, with its exit code.
static bool RunPrivateCopy(unsigned long* exitCode) {
    char program[PROGRAM_PATH];
    DWORD n = GetModuleFileNameA(NULL, program, PROGRAM_PATH);
    if (n == 0 || n >= PROGRAM_PATH) return false;
    char folder[TEMP_FOLDER + 16];
    if (!GetTempFolder(folder, TEMP_FOLDER) || !MakePrivateFolder(folder, sizeof folder)) return false;

    bool ran = false;
    char destination[TEMP_FOLDER + 16 + PROGRAM_PATH];
    const char* name = FileNamePart(program);
    size_t folderLength = strlen(folder), nameLength = strlen(name);
    if (folderLength + nameLength < sizeof destination) {
        memcpy(destination, folder, folderLength);
        memcpy(destination + folderLength, name, nameLength + 1);
        char* commandLine = CopyFileA(program, destination, TRUE) ? BuildCopyCommandLine(GetCommandLineA(), program) : NULL;
        STARTUPINFOA startup;
        memset(&startup, 0, sizeof startup);
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process;
        if (commandLine &&
            CreateProcessA(destination, commandLine, NULL, NULL, FALSE, 0, NULL, folder, &startup, &process)) {
            WaitForSingleObject(process.hProcess, INFINITE);
            DWORD code = 1;
            if (GetExitCodeProcess(process.hProcess, &code)) *exitCode = code;
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            ran = true;
        }
        if (commandLine) GlobalFree(commandLine);
    }
    DeleteFolderTree(folder);
    return ran;
}

bool RelaunchFromPrivateFolder(unsigned long* exitCode) {
    LoadSystemLpk();
    RefuseLocalRedirection();
    if (IsPrivateCopy()) return true;
    *exitCode = 1;
    if (!RunPrivateCopy(exitCode)) {
        *exitCode = 1;
        TellNoPrivateCopy();
    }
    return false;
}

bool GetOriginalProgramPath(SfxWideChar* buffer, int capacity) {
    // Without the marker anywhere no word can be it: the shell library, which
    // splits the words, need not be loaded at all.
    if (!wcsstr(GetCommandLineW(), L"-run=1")) return false;
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words) return false;
    bool marked = false;
    for (int i = 0; i < count; i++)
        if (wcscmp(words[i], L"-run=1") == 0) marked = true;
    bool found = false;
    if (marked) {
        for (int i = 0; i < count && !found; i++) {
            if (wcsncmp(words[i], L"-shortcut=", 10) == 0) {
                lstrcpynW(buffer, words[i] + 10, capacity);
                found = true;
            }
        }
    }
    LocalFree(words);
    return found;
}

void TellNoPrivateFolder() { TellNoPrivateCopy(); }
