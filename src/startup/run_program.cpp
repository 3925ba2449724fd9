// The program of the payload extension. Its path comes from the archive, so
// the command can only ever name that one file: the full path is the
// application name (no search of the path, no reading of an unquoted path
// up to its first blank), and the arguments follow as the maker wrote them.
#include "startup/run_program.h"

#include <windows.h>

#include <string.h>

#include "diag/messages.h"
#include "paths/path_functions.h"
#include "startup/relaunch.h"
#include "state/sfx_state.h"

enum {
    TEMP_FOLDER = 520,
    FOLDER_BUFFER = 600,
    COMMAND_LINE = 2 + MAX_PATH + 1 + SFX_EXT_ARGUMENTS_MAX + 8,
    NOTICE_BUFFER = 900,
};

bool PrepareTempTarget(char* folder, int size) {
    if (!GetTempFolder(folder, size) || !MakePrivateFolder(folder, size)) {
        TellNoPrivateFolder();
        return false;
    }
    if (strlen(folder) > SFX_FOLDER_MAX) {
        DeleteFolderTree(folder);
        TellNoPrivateFolder();
        return false;
    }
    strcpy(Sfx.TargetFolder, folder);
    StripTrailingSeparator(Sfx.TargetFolder);
    return true;
}

// The target folder as the run resolved it, in full, with a trailing
// separator: a relative one lies beside the file the user started.
static bool FullTargetFolder(char* out, DWORD size) {
    char folder[FOLDER_BUFFER];
    if (strlen(Sfx.TargetFolder) + 2 > sizeof folder) return false;
    strcpy(folder, Sfx.TargetFolder);
    AddTrailingSeparator(folder);
    if (IsRelativeFolder(folder)) {
        char joined[FOLDER_BUFFER];
        if (BesideStartedProgram(folder, joined, sizeof joined)) strcpy(folder, joined);
    }
    DWORD n = GetFullPathNameA(folder, size, out, NULL);
    if (n == 0 || n >= size - 1) return false;
    AddTrailingSeparator(out);
    return true;
}

static void TellProgram(uint32_t id, const char* program, unsigned long error) {
    char text[NOTICE_BUFFER];
    const char* format = LoadMessage(id);
    const char* shown = FormatText(text, sizeof text, format, program, error) < 0 ? format : text;
    MessageBoxA(NULL, shown, LoadMessage(MSG_CAPTION), MB_OK | MB_ICONERROR);
}

typedef DWORD(WINAPI* FinalPathFn)(HANDLE, LPSTR, DWORD, DWORD);

static bool FinalPath(FinalPathFn finalPath, const char* path, char* out, DWORD size) {
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD n = finalPath(file, out, size, 0);
    CloseHandle(file);
    return n > 0 && n < size;
}

// A link planted in the target folder (the program itself, or a folder on
// its way) could make the name lead anywhere: the program is started only
// where the system, following every link, finds it under the folder.
// Missing files are left to the start, which names them.
static bool ResolvesInside(const char* folder, const char* program) {
    FinalPathFn finalPath =
        (FinalPathFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA");
    if (!finalPath) return true;  // no links on such a system
    if (GetFileAttributesA(program) == INVALID_FILE_ATTRIBUTES) return true;
    char folderFinal[FOLDER_BUFFER], programFinal[FOLDER_BUFFER];
    char bare[FOLDER_BUFFER];
    strcpy(bare, folder);
    StripTrailingSeparator(bare);
    if (!FinalPath(finalPath, bare, folderFinal, sizeof folderFinal) ||
        !FinalPath(finalPath, program, programFinal, sizeof programFinal))
        return false;
    AddTrailingSeparator(folderFinal);
    size_t n = strlen(folderFinal), relative = strlen(program) - strlen(folder);
    return strlen(programFinal) == n + relative &&
           CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, programFinal, (int)n, folderFinal, (int)n) == CSTR_EQUAL &&
           CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, programFinal + n, -1, program + strlen(folder), -1) ==
               CSTR_EQUAL;
}

bool RunUnzippedProgram(unsigned long* exitCode) {
    char folder[FOLDER_BUFFER], program[FOLDER_BUFFER];
    if (!FullTargetFolder(folder, sizeof folder)) {
        TellProgram(MSG_CANT_START_PROGRAM, Sfx.RunProgram, ERROR_BAD_PATHNAME);
        return false;
    }
    size_t folderLength = strlen(folder), programLength = strlen(Sfx.RunProgram);
    if (folderLength + programLength >= MAX_PATH) {
        TellProgram(MSG_CANT_START_PROGRAM, Sfx.RunProgram, ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    memcpy(program, folder, folderLength);
    memcpy(program + folderLength, Sfx.RunProgram, programLength + 1);
    for (char* p = program + folderLength; *p; p = CharNextA(p))
        if (*p == '/') *p = '\\';
    if (!ResolvesInside(folder, program)) {
        TellProgram(MSG_PROGRAM_OUTSIDE, program, 0);
        return false;
    }

    char commandLine[COMMAND_LINE];
    int built = Sfx.RunArguments[0] ? FormatText(commandLine, sizeof commandLine, "\"%s\" %s", program, Sfx.RunArguments)
                                    : FormatText(commandLine, sizeof commandLine, "\"%s\"", program);
    if (built < 0) {
        TellProgram(MSG_CANT_START_PROGRAM, program, ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(program, commandLine, NULL, NULL, FALSE, 0, NULL, folder, &startup, &process)) {
        TellProgram(MSG_CANT_START_PROGRAM, program, GetLastError());
        return false;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    *exitCode = code;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
