// The program of the payload extension. Its path comes from the archive, so
// the command can only ever name that one file: the full path is the
// application name (no search of the path, no reading of an unquoted path
// up to its first blank), and the arguments follow as the maker wrote them.
#include "startup/run_program.h"

#include <windows.h>

#include <string.h>

#include "diag/messages.h"
#include "diag/run_log.h"
#include "paths/path_functions.h"
#include "startup/relaunch.h"
#include "state/sfx_state.h"

enum {
    PATH_BUFFER = SFX_PATH_FIELD,
    COMMAND_LINE = 2 + SFX_PATH_FIELD + 1 + SFX_EXT_ARGUMENTS_MAX + 8,
    RUN_NOTICE_BUFFER = 900,
};

// Open, without leave to delete, as long as the run uses the folder: a
// later start's sweep of leftover folders passes it by.
static HANDLE TempTargetHold;

bool PrepareTempTarget(char* folder, int size) {
    if (!GetTempFolder(folder, size)) {
        TellNoPrivateFolder("");
        return false;
    }
    // Gone before it is held: another start's sweep came between the two.
    if (!MakePrivateFolder(folder, size, true) ||
        (TempTargetHold = CreateFileA(folder, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, NULL)) == INVALID_HANDLE_VALUE) {
        TellNoPrivateFolder(folder);
        return false;
    }
    strcpy(Sfx.TargetFolder, folder);
    StripTrailingSeparator(Sfx.TargetFolder);
    return true;
}

void RemoveTempTarget(const char* folder) {
    CloseHandle(TempTargetHold);
    DeleteFolderTree(folder);
}

// id formatted with the program's path (and, for 1024, the error first).
// A file that is no program gets the system's words, which name it (its
// text has the program's path as its one insert).
static bool TellProgram(uint32_t id, unsigned long error, const char* program) {
    char text[RUN_NOTICE_BUFFER];
    const char* format = LoadMessage(id);
    const char* shown = (id == MSG_RUN_ERROR ? FormatText(text, sizeof text, format, error, program)
                                             : FormatText(text, sizeof text, format, program)) < 0
                            ? format
                            : text;
    char words[RUN_NOTICE_BUFFER];
    const char* inserts[] = {program};
    DWORD n = error == ERROR_BAD_EXE_FORMAT ? FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                                                                 FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                                             NULL, error, 0, words, sizeof words, (va_list*)inserts)
                                            : 0;
    // The text's closing line break comes out as a blank at its end, which a
    // box does not show.
    if (n) shown = words;
    ShowBox(NULL, shown, NULL, MB_OK | MB_ICONERROR);
    return false;
}

void TellProgramNotStarted() { TellProgram(MSG_PROGRAM_NOT_STARTED, 0, Sfx.RunProgram); }

bool RunUnzippedProgram(unsigned long* exitCode) {
    SfxState& sfx = SfxInRegister();
    // The run wrote the program at its folder joined with the entry's name
    // (in the process code page, which the stored bytes need not be).
    const SfxTarget* target = &RunInRegister()->Target;
    const char* written = target->ProgramPath;
    size_t length = strlen(written), folderLength = strlen(target->Folder);
    if (!written[0] || length <= folderLength) return TellProgram(MSG_RUN_ERROR, ERROR_FILE_NOT_FOUND, sfx.RunProgram);
    size_t nameLength = length - folderLength;
    char program[PATH_BUFFER], prefix[PATH_BUFFER], folder[PATH_BUFFER];
    memcpy(prefix, written, length - nameLength);
    prefix[length - nameLength] = 0;
    if (!PfFullPathName(written, program, sizeof program) || !PfFullPathName(prefix, folder, sizeof folder))
        return TellProgram(MSG_RUN_ERROR, ERROR_BAD_PATHNAME, written);
    StripTrailingSeparator(folder);
    // The file must be where the system, following every link, finds the
    // stored name under the folder: a link planted in the target (the
    // program, or a folder on its way), a device name or a last dot that the
    // system drops would each make the name lead to another file.
    if (!ResolvesUnder(folder, program, written + length - nameLength))
        return TellProgram(MSG_RUN_ERROR, ERROR_ACCESS_DENIED, program);

    char commandLine[COMMAND_LINE];
    FormatText(commandLine, sizeof commandLine, sfx.RunArguments[0] ? "\"%s\" %s" : "\"%s\"", program, sfx.RunArguments);
    // From a folder that goes once it ends, the program's family is waited
    // for: an installer may hand over to a copy of itself and end at once.
    LogEvent(LOG_PROGRAM, commandLine);
    if (!StartAndWait(program, commandLine, folder, exitCode, sfx.ExtractToTemp))
        return TellProgram(MSG_RUN_ERROR, GetLastError(), program);
    return true;
}
