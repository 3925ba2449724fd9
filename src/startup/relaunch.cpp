// The hand-over to a private copy. The folder the user started the file from
// (a downloads folder, say) may hold libraries anybody left there; the copy
// runs from a folder that holds nothing but itself.
#include "startup/relaunch.h"

#include <windows.h>

#include <string.h>

#include "diag/messages.h"
#include "diag/run_log.h"
#include "paths/path_functions.h"
#include "platform/win32/delay_load.h"
#include "startup/command_line.h"
#include "state/sfx_state.h"

enum {
    PROGRAM_PATH = SFX_PATH_FIELD,
    TEMP_FOLDER = SFX_PATH_FIELD,
    WALK_PATH = 1040,     // the deepest path DeleteFolderTree walks
    NAME_ATTEMPTS = 16,   // random names: a taken one is rare, sixteen mean something is wrong
    LEFTOVER_CHECKS = 32, // leftover folders looked into at one start; each start leaves at most two
    LEFTOVER_SCAN = 8192, // entries of the temporary folder read at one start, however many it holds
    MAGIC_SCAN = 0x40000, // the stub part of a self-extractor, where its record lies
    DELETE_PAUSE_MS = 50,
    NOTICE_BUFFER = 900,
    COPY_BLOCK = 0x10000,
    MARK_LENGTH = 4,
};

// The start of a target folder's name: a folder of ours whatever it holds.
static const char kTargetFolderMark[] = "~sfx";

static void LoadSystemLpk() { LoadSystemLibrary("lpk.dll"); }

// The helpers with buffers (noinline) keep frames of their own: merged into
// their callers, whose frames would then pass a page, unprobed.

// A ".local" file or folder beside the program redirects its libraries.
__attribute__((noinline)) static void RefuseLocalRedirection() {
    char path[PROGRAM_PATH + 8];
    DWORD n = GetModuleFileNameA(NULL, path, PROGRAM_PATH);
    if (n == 0 || n >= PROGRAM_PATH) return;
    lstrcatA(path, ".local");
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) ExitProcess(1);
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
    memcpy(p, kHandOverHead, HAND_OVER_HEAD_LENGTH);
    p += HAND_OVER_HEAD_LENGTH;
    memcpy(p, started, startedLength);
    p += startedLength;
    *p++ = '"';
    *p = 0;
    return line;
}

// The copy knows itself by the words its first process appended; "-run=1"
// typed by hand as a word of its own runs in place too. The first process
// reads no string table (it loads no window system): a run that nobody
// attends it knows by its words as they are spelled.
static bool IsPrivateCopy() {
    CommandWords<char> line = ReadCommandWords(GetCommandLineA());
    Sfx.Unattended = AsksUnattended(line);
    ReleaseArguments(line.Words);
    return line.HandedOver || line.RunWord;
}

bool GetTempFolder(char* out, int size) {
    char raw[TEMP_FOLDER + 2];
    DWORD n = GetTempPathA(TEMP_FOLDER, raw);
    if (n == 0 || n >= TEMP_FOLDER || PathChars(raw) >= SFX_PATH_LIMIT - 1) return false;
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

typedef BOOLEAN(WINAPI* GenRandomFn)(PVOID, ULONG);

// Names nobody can foresee: a tick count is known to anyone who wants to
// crowd the names ahead of it.
static DWORD RandomName(GenRandomFn generate, DWORD attempt) {
    DWORD value = 0;
    if (generate && generate(&value, sizeof value)) return value;
    // Without the system's generator: what differs between two processes
    // and two attempts, so that a taken name is not tried again.
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return (counter.LowPart ^ (GetCurrentProcessId() << 16) ^ GetTickCount()) + attempt * 0x9E3779B9u;
}

bool MakePrivateFolder(char* folder, int size, bool target) {
    DWORD attributes = GetFileAttributesA(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    size_t base = strlen(folder), markLength = target ? MARK_LENGTH : 0;
    char candidate[TEMP_FOLDER + 16];
    if (base + markLength + 10 > sizeof candidate || base + markLength + 10 > (size_t)size) return false;
    memcpy(candidate, folder, base);
    memcpy(candidate + base, kTargetFolderMark, MARK_LENGTH);
    base += markLength;
    HMODULE advapi = LoadSystemLibrary("advapi32.dll");
    GenRandomFn generate = advapi ? (GenRandomFn)(void*)GetProcAddress(advapi, "SystemFunction036") : NULL;
    for (DWORD attempt = 0; attempt < NAME_ATTEMPTS; attempt++) {
        AppendHex(candidate + base, RandomName(generate, attempt));
        if (GetFileAttributesA(candidate) != INVALID_FILE_ATTRIBUTES) continue;
        // The folder is ours only when our own creation made it: another
        // process may have taken the name since the test above. Any failure
        // counts as an attempt, so that a folder refusing every creation
        // ends here too.
        if (CreateDirectoryA(candidate, NULL)) {
            strcpy(folder, candidate);
            AddTrailingSeparator(folder);
            return true;
        }
    }
    return false;
}

typedef DWORD(WINAPI* FinalPathFn)(HANDLE, LPSTR, DWORD, DWORD);

static FinalPathFn FinalPathFunction() {
    // Systems without the call have no links to files either.
    return (FinalPathFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA");
}

// The entry's path as the file system resolves it, opened as itself (a link
// is not followed on Windows; Wine follows links to files all the same).
// With follow, a link at the end is followed too, as a program start does.
static bool FinalPathOf(FinalPathFn finalPath, const char* path, char* out, DWORD size, bool follow = false) {
    HANDLE entry = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), NULL);
    if (entry == INVALID_HANDLE_VALUE) return false;
    DWORD n = finalPath(entry, out, size, 0);
    CloseHandle(entry);
    return n > 0 && n < size;
}

// True when the entry at path resolves to here\name, as its name says: no
// link to somewhere else.
__attribute__((noinline)) static bool ResolvesToItself(FinalPathFn finalPath, const char* path, const char* here, size_t hereLength,
                             const char* name, bool follow = false) {
    char there[WALK_PATH + 8];
    return FinalPathOf(finalPath, path, there, WALK_PATH, follow) && strlen(there) == hereLength + 1 + strlen(name) &&
           CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, there, (int)hereLength, here, (int)hereLength) ==
               CSTR_EQUAL &&
           there[hereLength] == '\\' &&
           CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, there + hereLength + 1, -1, name, -1) == CSTR_EQUAL;
}

// Starts a search of everything in the folder path (with a trailing
// separator, length long) and gives path back as it was.
static HANDLE SearchFolder(char* path, size_t length, WIN32_FIND_DATAA* found) {
    path[length] = '*';
    path[length + 1] = 0;
    HANDLE search = FindFirstFileA(path, found);
    path[length] = 0;
    return search;
}

static bool IsDotEntry(const char* name) { return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])); }

// path holds the folder with a trailing separator; length is its length.
__attribute__((noinline)) static void DeleteContents(FinalPathFn finalPath, char* path, size_t length) {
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
    WIN32_FIND_DATAA found;
    HANDLE search = SearchFolder(path, length, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const char* name = found.cFileName;
        if (IsDotEntry(name)) continue;
        size_t nameLength = strlen(name);
        if (length + nameLength + 2 > WALK_PATH) continue;
        memcpy(path + length, name, nameLength + 1);
        if (finalPath && !ResolvesToItself(finalPath, path, here, hereLength, name)) {
            path[length] = 0;
            continue;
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

bool DeleteFolderTree(const char* folder, int passes) {
    char path[WALK_PATH + 2];
    size_t length = strlen(folder);
    if (length == 0 || length + 2 > WALK_PATH) return false;
    memcpy(path, folder, length + 1);
    AddTrailingSeparator(path);
    length = strlen(path);
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return false;
    FinalPathFn finalPath = FinalPathFunction();
    for (int pass = 0; pass < passes; pass++) {
        if (pass) Sleep(DELETE_PAUSE_MS);
        DeleteContents(finalPath, path, length);
        path[length] = 0;
        if (RemoveDirectoryA(path)) return true;
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return true;
    }
    return false;
}

// A name MakePrivateFolder gives: 1 to 8 lower-case hexadecimal digits
// without a leading zero (after the mark, when it was given one).
static bool IsPrivateFolderName(const char* name) {
    size_t n = strlen(name);
    if (n == 0 || n > 8 || (n > 1 && name[0] == '0')) return false;
    for (size_t i = 0; i < n; i++)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) return false;
    return true;
}

// A self-extractor: a program file whose stub part holds the record's magic,
// taken from this program's own record so that the file holds it only there.
__attribute__((noinline)) static bool IsSelfExtractorFile(const char* path) {
    unsigned char magic[SFX_MAGIC_SIZE];
    for (int i = 0; i < SFX_MAGIC_SIZE; i++) magic[i] = SfxRecord.Magic[i];
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (file == INVALID_HANDLE_VALUE) return false;
    unsigned char* data = (unsigned char*)GlobalAlloc(GPTR, MAGIC_SCAN);
    DWORD got = 0;
    bool found = false;
    if (data && ReadFile(file, data, MAGIC_SCAN, &got, NULL) && got >= 64 && data[0] == 'M' && data[1] == 'Z') {
        for (DWORD i = 0; i + SFX_MAGIC_SIZE <= got && !found; i++)
            found = memcmp(data + i, magic, SFX_MAGIC_SIZE) == 0;
    }
    if (data) GlobalFree(data);
    CloseHandle(file);
    return found;
}

// The folder (path, with a trailing separator) holds one entry and no more:
// a plain file. Its name goes into name.
__attribute__((noinline)) static bool HoldsOneFile(char* path, size_t length, char* name) {
    WIN32_FIND_DATAA found;
    HANDLE search = SearchFolder(path, length, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    int entries = 0;
    bool plain = false;
    do {
        const char* entry = found.cFileName;
        if (IsDotEntry(entry)) continue;
        entries++;
        plain = !(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                strlen(entry) < MAX_PATH;
        if (plain) strcpy(name, entry);
    } while (entries < 2 && FindNextFileA(search, &found));
    FindClose(search);
    return entries == 1 && plain;
}

// Private folders that earlier runs left (killed before they could remove
// them): a folder of our naming that holds nothing but one self-extractor,
// and a target folder of ours, whatever it holds. A copy that still runs
// holds its file open against deletion, and a run its target folder (as
// does a program that has it as its current folder), so their folders
// stay; links are never followed.
__attribute__((noinline)) static void RemoveLeftoverFolders(const char* temp) {
    FinalPathFn finalPath = FinalPathFunction();
    char here[WALK_PATH + 8];
    char path[WALK_PATH + 8];
    size_t base = strlen(temp);
    if (!finalPath || base + 2 > WALK_PATH) return;
    memcpy(path, temp, base + 1);
    path[base - 1] = 0;
    bool known = FinalPathOf(finalPath, path, here, WALK_PATH);
    path[base - 1] = '\\';
    if (!known) return;
    size_t hereLength = strlen(here);
    WIN32_FIND_DATAA found;
    HANDLE search = SearchFolder(path, base, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    int checked = 0, scanned = 0;
    do {
        scanned++;
        const char* name = found.cFileName;
        bool target = memcmp(name, kTargetFolderMark, MARK_LENGTH) == 0 && IsPrivateFolderName(name + MARK_LENGTH);
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            !(target || IsPrivateFolderName(name)))
            continue;
        checked++;
        size_t nameLength = strlen(name);
        memcpy(path + base, name, nameLength + 1);
        if (!ResolvesToItself(finalPath, path, here, hereLength, name)) continue;
        if (target) {
            HANDLE unused = CreateFileA(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
            if (unused != INVALID_HANDLE_VALUE) {
                CloseHandle(unused);
                // Once: what cannot go now is tried again at the next start.
                DeleteFolderTree(path, 1);
            }
            continue;
        }
        char folderHere[WALK_PATH + 8];
        if (!FinalPathOf(finalPath, path, folderHere, WALK_PATH)) continue;
        size_t folderLength = base + nameLength + 1;
        path[folderLength - 1] = '\\';
        path[folderLength] = 0;
        char file[MAX_PATH];
        if (folderLength + MAX_PATH + 2 > WALK_PATH || !HoldsOneFile(path, folderLength, file)) continue;
        memcpy(path + folderLength, file, strlen(file) + 1);
        if (ResolvesToItself(finalPath, path, folderHere, strlen(folderHere), file) && IsSelfExtractorFile(path) &&
            DeleteFileA(path)) {
            path[folderLength] = 0;
            RemoveDirectoryA(path);
        }
    } while (checked < LEFTOVER_CHECKS && scanned < LEFTOVER_SCAN && FindNextFileA(search, &found));
    FindClose(search);
}

// No copy could be made or started: the user is told, with the folder that
// failed, rather than seeing nothing happen.
__attribute__((noinline)) static void TellNoPrivateCopy(uint32_t message) {
    char temp[TEMP_FOLDER + 2];
    DWORD n = GetTempPathA(TEMP_FOLDER, temp);
    // A folder too long for the system's answer: the one the user set.
    if (n == 0 || n >= TEMP_FOLDER) n = GetEnvironmentVariableA("TMP", temp, TEMP_FOLDER);
    if (n == 0 || n >= TEMP_FOLDER) n = GetEnvironmentVariableA("TEMP", temp, TEMP_FOLDER);
    if (n == 0 || n >= TEMP_FOLDER) temp[0] = 0;
    char text[NOTICE_BUFFER];
    const char* format = LoadMessage(message);
    const char* shown = FormatText(text, sizeof text, format, temp, (int)NAME_ATTEMPTS) < 0 ? format : text;
    ShowBox(NULL, shown, NULL, MB_OK | MB_ICONERROR);
}

// Opened for reading and kept open: while it is, nobody deletes or changes
// the file, so a later first process never takes a running copy's folder
// for one left behind.
static HANDLE HoldFile(const char* path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
}

// The program part of the started file, the bytes before ZipStart (its
// patched record and payload header among them), into a new file at
// destination. The copy reads the header and the archive from the started
// file itself (see OpenArchiveFile), so the copy's time and its room in the
// temporary folder do not grow with the archive. A file without a record's
// start (the bare stub) is copied whole.
static bool CopyProgramPart(const char* program, const char* destination) {
    DWORD length = SfxRecord.ZipStart ? SfxRecord.ZipStart : 0xFFFFFFFFu;
    HANDLE in = CreateFileA(program, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (in == INVALID_HANDLE_VALUE) return false;
    HANDLE out = CreateFileA(destination, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    bool copied = false;
    char* block = out == INVALID_HANDLE_VALUE ? NULL : (char*)GlobalAlloc(GPTR, COPY_BLOCK);
    if (block) {
        DWORD done = 0, got = 0, written = 0;
        bool ended = false;
        while (done < length) {
            DWORD want = length - done < COPY_BLOCK ? length - done : (DWORD)COPY_BLOCK;
            if (!ReadFile(in, block, want, &got, NULL)) break;
            if (got == 0) {
                ended = true;
                break;
            }
            if (!WriteFile(out, block, got, &written, NULL) || written != got) break;
            done += got;
        }
        // A file shorter than its record says copies as far as it goes; the
        // copy's checks then find it damaged, as they would the whole file.
        copied = done > 0 && (done == length || ended);
        GlobalFree(block);
    }
    if (out != INVALID_HANDLE_VALUE) {
        CloseHandle(out);
        if (!copied) DeleteFileA(destination);
    }
    CloseHandle(in);
    return copied;
}

bool StartAndWait(const char* program, char* commandLine, const char* folder, unsigned long* exitCode, bool family) {
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    // Nobody waits for a window: no busy cursor while it starts.
    if (Sfx.Unattended) startup.dwFlags = STARTF_FORCEOFFFEEDBACK;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(program, commandLine, NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, folder, &startup, &process))
        return false;
    // The family: the program in a job before it runs, so that whatever it
    // starts is in the job too, and the job's port tells when the last of
    // them has ended. Without a job (none made, or none taken, as on a
    // system without nested jobs inside another job), or for a child that
    // broke away, only the program itself is waited for. Both handles are
    // closed by the process's end, which follows the program's.
    HANDLE port = NULL;
    bool whole = false;
    if (family) {
        HANDLE job = CreateJobObjectA(NULL, NULL);
        port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, NULL, 0, 1);
        JOBOBJECT_ASSOCIATE_COMPLETION_PORT link = {NULL, port};
        // A child started to break away still starts, as it would outside a job.
        static JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        whole = SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &link, sizeof link) &&
                AssignProcessToJobObject(job, process.hProcess);
    }
    ResumeThread(process.hThread);
    DWORD message;
    ULONG_PTR unused;  // the key and the process of the message
    while (whole && GetQueuedCompletionStatus(port, &message, &unused, (LPOVERLAPPED*)&unused, INFINITE) &&
           message != JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    if (GetExitCodeProcess(process.hProcess, &code)) *exitCode = code;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Copies the program into a new private folder, runs the copy there and
// waits for it; true when the copy ran, with its exit code. Otherwise
// *message says what to tell.
__attribute__((noinline)) static bool RunPrivateCopy(unsigned long* exitCode, uint32_t* message) {
    *message = MSG_NO_PRIVATE_FOLDER;
    char program[PROGRAM_PATH];
    DWORD n = GetModuleFileNameA(NULL, program, PROGRAM_PATH);
    if (n == 0 || n >= PROGRAM_PATH) return false;
    char folder[TEMP_FOLDER + 16];
    if (!GetTempFolder(folder, TEMP_FOLDER)) return false;
    RemoveLeftoverFolders(folder);
    if (!MakePrivateFolder(folder, sizeof folder)) {
        DWORD attributes = GetFileAttributesA(folder);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            *message = MSG_PRIVATE_FOLDER_NAMES;
        return false;
    }

    bool ran = false;
    char destination[TEMP_FOLDER + 16 + PROGRAM_PATH];
    const char* name = FileNamePart(program);
    size_t folderLength = strlen(folder), nameLength = strlen(name);
    if (folderLength + nameLength < sizeof destination) {
        memcpy(destination, folder, folderLength);
        memcpy(destination + folderLength, name, nameLength + 1);
        HANDLE held = INVALID_HANDLE_VALUE;
        char* commandLine = NULL;
        if (CopyProgramPart(program, destination)) {
            held = HoldFile(destination);
            commandLine = BuildCopyCommandLine(GetCommandLineA(), program);
        }
        if (commandLine && StartAndWait(destination, commandLine, folder, exitCode)) ran = true;
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        if (commandLine) GlobalFree(commandLine);
    }
    DeleteFolderTree(folder);
    return ran;
}

bool RelaunchFromPrivateFolder(unsigned long* exitCode) {
    LoadSystemLpk();
    RefuseLocalRedirection();
    if (IsPrivateCopy()) {
        // Closed by the process's end.
        char program[PROGRAM_PATH];
        DWORD n = GetModuleFileNameA(NULL, program, PROGRAM_PATH);
        if (n > 0 && n < PROGRAM_PATH) HoldFile(program);
        return true;
    }
    // The copy's console is its first process's, its caller's.
    if (Sfx.Unattended) AttachCallerConsole();
    *exitCode = 1;
    uint32_t message;
    if (!RunPrivateCopy(exitCode, &message)) {
        *exitCode = 1;
        TellNoPrivateCopy(message);
    }
    return false;
}

bool FindOriginalProgramPath(const SfxWideChar* commandLine, SfxWideChar* buffer, int capacity) {
    if (capacity < 1) return false;
    CommandWords<SfxWideChar> line = ReadCommandWords(commandLine);
    bool found = line.StartedPath != NULL;
    if (found) {
        size_t n = line.StartedLength < (size_t)capacity - 1 ? line.StartedLength : (size_t)capacity - 1;
        memcpy(buffer, line.StartedPath, n * sizeof(SfxWideChar));
        buffer[n] = 0;
    }
    ReleaseArguments(line.Words);
    return found;
}

bool GetOriginalProgramPath(SfxWideChar* buffer, int capacity) {
    return FindOriginalProgramPath(GetCommandLineW(), buffer, capacity);
}

bool ResolvesUnder(const char* folder, const char* path, const char* name) {
    FinalPathFn finalPath = FinalPathFunction();
    char here[WALK_PATH + 8];
    return !finalPath || (FinalPathOf(finalPath, folder, here, WALK_PATH) &&
                          ResolvesToItself(finalPath, path, here, strlen(here), name, true));
}

void TellNoPrivateFolder(const char* temp) {
    DWORD attributes = temp[0] ? GetFileAttributesA(temp) : INVALID_FILE_ATTRIBUTES;
    bool namesRanOut = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    TellNoPrivateCopy(namesRanOut ? MSG_PRIVATE_FOLDER_NAMES : MSG_NO_PRIVATE_FOLDER);
}
