// The process entry: start-up checks, then the main dialog.
#include <windows.h>
#include <commctrl.h>

#include <string.h>

#include "container/run_setup.h"
#include "container/run_start.h"
#include "diag/error_codes.h"
#include "diag/error_path.h"
#include "diag/messages.h"
#include "diag/run_log.h"
#include "paths/path_functions.h"
#include "resources/resource_ids.h"
#include "startup/check_image.h"
#include "startup/command_line.h"
#include "startup/password_file.h"
#include "startup/relaunch.h"
#include "startup/run_program.h"
#include "startup/ui_language.h"
#include "state/sfx_state.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

enum { MODULE_PATH_BUFFER = SFX_PATH_FIELD, TEMP_TARGET_BUFFER = SFX_PATH_FIELD };

// The helpers with buffers (noinline) keep frames of their own: merged into
// their callers, whose frames would then pass a page, unprobed.
__attribute__((noinline)) static void MakeProgramFolderCurrent() {
    char path[MODULE_PATH_BUFFER];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
    if (n == 0 || n >= sizeof path) return;
    char* separator = FindLastSeparator(path);
    if (!separator) return;
    separator[1] = 0;
    SetCurrentDirectoryA(path);
}

// The program path as the system gives it, with the long form of its file
// name when a directory search finds one that still fits the field.
__attribute__((noinline)) static void TakeProgramPath() {
    SfxState& sfx = SfxInRegister();
    DWORD n = GetModuleFileNameW(NULL, sfx.ProgramPathWide, SFX_PATH_LIMIT);
    if (n >= SFX_PATH_LIMIT) sfx.ProgramPathWide[SFX_PATH_LIMIT - 1] = 0;
    n = GetModuleFileNameA(NULL, sfx.ProgramPath, SFX_PATH_FIELD);
    if (n >= SFX_PATH_FIELD) sfx.ProgramPath[SFX_PATH_FIELD - 1] = 0;
    char longName[SFX_PATH_FIELD];
    if (PfFindFirst(sfx.ProgramPath, NULL, longName)) {
        char* name = FileNamePart(sfx.ProgramPath);
        size_t keep = name - sfx.ProgramPath;
        if (keep + strlen(longName) < SFX_PATH_FIELD) strcpy(name, longName);
    }
}

// The process's exit code, decided here alone. The relaunch's first process
// passes on the private copy's code as it is.
static int ExitCode() {
    // Interactively, the user has seen what happened; a file with a program
    // to run still tells its caller that nothing was unzipped.
    if (!Sfx.AutoMode && (!Sfx.RunProgram[0] || Sfx.RunEnded)) return SFX_EXIT_OK;
    if (!Sfx.RunEnded) return SFX_EXIT_NO_RUN;
    if (Sfx.PasswordRefused) return SFX_EXIT_WRONG_PASSWORD;
    switch (Sfx.LastRunResult) {
        case RUN_DONE: return TheRun.Progress.FilesSkipped ? SFX_EXIT_FILES_SKIPPED : SFX_EXIT_OK;
        case RUN_CANCELLED: return SFX_EXIT_RUN_CANCELLED;
        default: return SFX_EXIT_RUN_FAILED;
    }
}

// The program of the payload extension runs only after a run that unzipped
// every file.
static bool ProgramIsDue() { return Sfx.LastRunResult == RUN_DONE && !TheRun.Progress.FilesSkipped; }

// An automatic run whose words cannot be applied as given (a folder over
// the limit, a word none of the options): the message to refuse with, 0
// when there is none. A dialog that waits for a person is no answer to a
// script, and a word passed over (a misspelt -OVERWRITE) could stop a run
// that nobody attends at a question.
static uint32_t AutoRefusal(const CommandLine& line) {
    if (line.Auto == AUTO_OPTION_TOO_LONG) return MSG_AUTO_FOLDER_TOO_LONG;
    if (Sfx.AutoMode && line.Unknown) return MSG_UNKNOWN_WORD;
    return 0;
}

// The info text, and the words a script may give on the command line.
__attribute__((noinline)) static void ShowInfo() {
    char text[SFX_INFO_BUFFER + SFX_RING_BUFFER];
    const char* help = LoadMessage(MSG_COMMAND_LINE_HELP);
    if (!Sfx.InfoText[0] || FormatText(text, sizeof text, "%s\n\n%s", Sfx.InfoText, help) < 0)
        lstrcpynA(text, Sfx.InfoText[0] ? Sfx.InfoText : help, sizeof text);
    ShowBox(NULL, text, NULL, MB_OK);
}

// The run of the private copy (or of a file started in place); *programRan:
// the code is the program's that ran after the unzip.
static int Run(HINSTANCE instance, LPSTR arguments, bool* programRan) {
    InitCommonControls();
    Sfx.WaitCursor = LoadCursorA(NULL, (LPCSTR)IDC_WAIT);
    Sfx.ArrowCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    MakeProgramFolderCurrent();
    Sfx.InstanceHandle = instance;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    DWORD version = GetVersion();

    if (!PrepareRun(NULL)) return 0;
    TakeProgramPath();
    if (!GetOriginalProgramPath(Sfx.OriginalProgramPath, SFX_ORIGINAL_PATH_FIELD)) Sfx.OriginalProgramPath[0] = 0;
    // Whether the run is automatic is known before anything can fail, so that
    // a refusal at start-up ends with the automatic mode's code too. The
    // options are applied again once the payload header is read, whose
    // default folder a folder argument replaces.
    CommandLine line = ReadCommandLine(arguments);
    if (SfxRecord.StubFlags & SFX_AUTO) Sfx.AutoMode = 1;
    ApplyCommandLine(line);
    if (Sfx.Unattended) AttachCallerConsole();
    // Before anything can fail, so that every end is in it.
    if (line.LogFile && !OpenRunLog(line.LogFile)) {
        TellError(MSG_LOG_UNWRITABLE, line.LogFile);
        return SFX_EXIT_NO_RUN;
    }
    LogStart(arguments, line.UserLength);
    uint32_t refusal = AutoRefusal(line);
    if (refusal) Sfx.AutoMode = 1;

    RecoveryScope startup;
    OpenRecoveryScope(&startup);
    if (setjmp(startup.Point) != 0) return ExitCode();
    // The folder comes from the options or the dialog, the password from its
    // dialog.
    BeginRun(NULL, NULL);
    if (!CheckImage()) {
        TellError(MSG_DAMAGED, NULL);
        return ExitCode();
    }

    if (line.Info) {
        ShowInfo();
        return 0;
    }

    if (LOBYTE(LOWORD(version)) < 4) {
        ShowBox(NULL, LoadMessage(MSG_NEEDS_WIN95), NULL, MB_OK);
        return ExitCode();
    }
    if (SfxRecord.CompleteMarker == 0) {
        TellError(MSG_INCOMPLETE, NULL);
        return ExitCode();
    }

    if (refusal) {
        TellError(refusal, line.Unknown);
        return ExitCode();
    }

    uint32_t flags = SfxRecord.StubFlags;
    RegisterMeterClass(instance);

    if (Sfx.StartupPrompt) {
        const char* caption = (flags & SFX_HAS_TITLE) && Sfx.TitleText[0] ? Sfx.TitleText : LoadMessage(MSG_CAPTION);
        UINT buttons = !(flags & SFX_PROMPT_ASK) ? MB_OK : (flags & SFX_PROMPT_OKCANCEL) ? MB_OKCANCEL : MB_YESNO;
        // Unattended: answered as Yes.
        int answer = ShowBox(NULL, Sfx.StartupPrompt, caption, Sfx.Unattended ? MB_OK : buttons | MB_TASKMODAL);
        if (answer == IDNO || answer == IDCANCEL) return ExitCode();
        PfFree(Sfx.StartupPrompt);
        Sfx.StartupPrompt = NULL;
    }

    ApplyCommandLine(line);
    if (!TakePasswordFile(line.PasswordFile)) return ExitCode();
    HWND parentWindow = (HWND)(INT_PTR)line.Parent;
    ReleaseCommandLine(&line);
    // Made last, so that no refusal above leaves it behind; a folder given
    // on the command line does not count then.
    char tempTarget[TEMP_TARGET_BUFFER] = "";
    if (Sfx.ExtractToTemp && !PrepareTempTarget(tempTarget, sizeof tempTarget)) return SFX_EXIT_REFUSED;
    // Start-up ends here: a jump back into it would cross the dialog's
    // frames. The dialog's runs open scopes of their own.
    CloseRecoveryScope(&startup);
    if (Sfx.Unattended == UNATTENDED_SILENT) RunWithoutDialog();
    else DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), parentWindow, SfxMainDialog, 0);

    ReleaseState();
    int code = ExitCode();
    if (Sfx.RunProgram[0] && Sfx.RunEnded) {
        unsigned long programCode = 0;
        // Files kept at the script's word, or its password refused: the exit
        // code says it, no box waits.
        if (!ProgramIsDue()) {
            if (Sfx.ExistingFiles != EXISTING_KEEP && !Sfx.PasswordRefused) TellProgramNotStarted();
        }
        else
            code = (*programRan = RunUnzippedProgram(&programCode)) ? (int)programCode : SFX_EXIT_NOT_STARTED;
    }
    if (tempTarget[0]) RemoveTempTarget(tempTarget);
    ReleaseTextBuffers();
    return code;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR arguments, int) {
    // Before any text: the relaunch's own messages are in that language too.
    ChooseUiLanguage(arguments);
    unsigned long handedOver;
    if (!RelaunchFromPrivateFolder(&handedOver)) return (int)handedOver;
    bool programRan = false;
    int code = Run(instance, arguments, &programRan);
    LogExit(code, programRan);
    return code;
}
