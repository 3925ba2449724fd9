// The main dialog: proposes the target folder, runs the extraction inside its
// Unzip command and reports the outcome. During a run it is re-entered only
// through CheckAbort, for its timer and its paint messages.
#include "ui/main_dialog.h"

#include <shlobj.h>
#include <string.h>

#include "diag/error_path.h"
#include "diag/messages.h"
#include "diag/run_log.h"
#include "launch/launcher.h"
#include "paths/path_functions.h"
#include "resources/resource_ids.h"
#include "state/sfx_state.h"
#include "ui/message_pump.h"
#include "ui/meter.h"
#include "ui/password_dialog.h"
#include "ui/screen_position.h"
#include "unzip/archive_walk.h"

enum {
    PROGRESS_TIMER = 69,
    PROGRESS_INTERVAL = 500,      // ms
    METER_AT_ONCE = 0x80000,      // archive size that always gets the meter
    SHORT_NAME_MAX = 24,          // longest name the instruction text quotes
    FOLDER_MAX = SFX_PATH_LIMIT,  // characters of the folder box
    WINDOWS_FOLDER_MAX = 249,     // leaves room for "\TEMP"
    TEXT_BUFFER = 500,
    CAPTION_BUFFER = SFX_MESSAGE_BUFFER,  // a whole file name, in UTF-8
};

static const char BuildNumber[] = "16670";

// Which commands count. A posted command reaches the dialog whatever its
// buttons show (a disabled button stops clicks, not messages), and while a
// command is carried out, a run above all, it arrives from inside it: from
// the run's pump or from the loop of a box or a dialog it shows. One command
// is carried out at a time; a Close that comes meanwhile waits for its end.
enum DialogPhase {
    PHASE_IDLE,       // every command
    PHASE_BUSY,       // a command is being carried out: none
    PHASE_CLOSE_DUE,  // the same, and a Close came in: the dialog ends after it
    PHASE_DONE,       // ended, or an automatic run went through: only Close
};

// What a command leaves behind.
enum CommandEnd { END_IDLE, END_DIALOG, END_AUTO_DONE };

static int Tell(HWND dialog, const char* text, UINT type) {
    return ShowBox(dialog, text, NULL, type);
}

static void SetStatus(HWND dialog, const char* text) { SetDlgItemTextA(dialog, IDC_STATUS, text); }

static void RepaintNow(HWND dialog) {
    InvalidateRect(dialog, NULL, FALSE);
    UpdateWindow(dialog);
}

static void EnableUnzip(HWND dialog, BOOL enable) { EnableWindow(GetDlgItem(dialog, IDOK), enable); }

// TMP, then TEMP, then the Windows folder's TEMP (created when missing); may
// leave TargetFolder empty.
static void ProposeDefaultFolder() {
    char path[SFX_PATH_FIELD];
    DWORD n = GetEnvironmentVariableA("TMP", path, sizeof path);
    if (n == 0 || n >= sizeof path || PathChars(path) > FOLDER_MAX) n = GetEnvironmentVariableA("TEMP", path, sizeof path);
    if (n == 0 || n >= sizeof path || PathChars(path) > FOLDER_MAX) {
        UINT w = GetWindowsDirectoryA(path, WINDOWS_FOLDER_MAX + 1);
        if (w == 0 || w > WINDOWS_FOLDER_MAX) return;
        AddTrailingSeparator(path);
        strcat(path, LoadMessage(MSG_TEMP));
        uint32_t isFolder = 0;
        if (PathExists(path, &isFolder)) {
            if (!isFolder) return;
        } else if (!CreateFolder(path)) {
            return;
        }
    }
    StripTrailingSeparator(path);
    strcpy(Sfx.TargetFolder, path);
}

// "." is the folder that holds the program file (made current at start-up);
// in a private copy, the started file's. Every other relative folder is
// shown where the run will put it, beside the started file. One that would
// not fit the box stays as it is; the run refuses what does not fit.
static void ResolveRelativeFolder() {
    char folder[SFX_PATH_FIELD];
    if (BesideStartedFile(Sfx.TargetFolder, folder, sizeof folder)) {
        if (PathChars(folder) > FOLDER_MAX) return;
    } else if (Sfx.TargetFolder[0] == '.' && !Sfx.TargetFolder[1] && !Sfx.OriginalProgramPath[0]) {
        DWORD n = GetCurrentDirectoryA(sizeof folder, folder);
        if (n == 0 || n >= sizeof folder || PathChars(folder) > FOLDER_MAX) return;
    } else {
        return;
    }
    strcpy(Sfx.TargetFolder, folder);
}

// The buttons below it move up into its place, so that the column has no gap.
static void HideUtilityButton(HWND dialog) {
    static const int Below[] = {IDCANCEL, IDC_ABOUT, IDC_HELP_BUTTON};
    HWND utility = GetDlgItem(dialog, IDC_RUN_UTILITY);
    RECT place;
    GetWindowRect(utility, &place);
    MapWindowPoints(NULL, dialog, (POINT*)&place, 2);
    ShowWindow(utility, SW_HIDE);
    EnableWindow(utility, FALSE);
    for (int id : Below) {
        HWND button = GetDlgItem(dialog, id);
        RECT was;
        GetWindowRect(button, &was);
        MapWindowPoints(NULL, dialog, (POINT*)&was, 2);
        SetWindowPos(button, NULL, was.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        place.top = was.top;
    }
}

static void OpenDialog(HWND dialog) {
    char text[TEXT_BUFFER];
    CentreOnScreen(dialog);
    CheckDlgButton(dialog, IDC_OVERWRITE, OverwriteMode ? BST_CHECKED : BST_UNCHECKED);
    ShowWindow(GetDlgItem(dialog, IDC_METER), SW_HIDE);
    TheRun.Progress.RunInProgress = 0;

    const char* name = FileNamePart(Sfx.ProgramPath);
    const char* shown = CharCount(name) > SHORT_NAME_MAX ? LoadMessage(MSG_THIS_FILE) : name;
    FormatOrFail(text, sizeof text, LoadMessage(MSG_INSTRUCTION), shown);
    SetDlgItemTextA(dialog, IDC_INSTRUCTION, text);

    char caption[CAPTION_BUFFER];
    FormatOrFail(caption, sizeof caption, "%s - %s", LoadMessage(MSG_CAPTION), name);
    if (SfxRecord.StubFlags & SFX_SETUP_TITLE)
        SetWindowTextA(dialog, Sfx.TitleText[0] ? Sfx.TitleText : LoadMessage(MSG_SETUP));
    else
        SetWindowTextA(dialog, caption);

    SendDlgItemMessageA(dialog, IDC_FOLDER, EM_LIMITTEXT, FOLDER_MAX, 0);
    if (!Sfx.TargetFolder[0]) ProposeDefaultFolder();
    else ResolveRelativeFolder();
    SetDlgItemTextA(dialog, IDC_FOLDER, Sfx.TargetFolder);
    // A private temporary folder is the only place the files may go.
    if (Sfx.ExtractToTemp) {
        static const int FolderChoice[] = {IDC_FOLDER_LABEL, IDC_FOLDER, IDC_BROWSE};
        for (int id : FolderChoice) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
    }

    if (SfxRecord.StubFlags & SFX_NO_UTILITY_BUTTON) HideUtilityButton(dialog);

    Sfx.MainWindow = dialog;
    SetStatus(dialog, "");
    if (Sfx.AutoMode) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    SetForegroundWindow(dialog);
}

static void ShowMeter(HWND dialog) {
    ShowWindow(GetDlgItem(dialog, IDC_STATUS), SW_HIDE);
    ShowWindow(GetDlgItem(dialog, IDC_METER), SW_SHOW);
    TheRun.Progress.MeterShown = 1;
}

static CommandEnd Unzip(HWND dialog) {
    SfxState& sfx = SfxInRegister();
    // Enter after this run means Close, not another Unzip.
    SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
    SendDlgItemMessageA(dialog, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    SendDlgItemMessageA(dialog, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    EnableUnzip(dialog, FALSE);
    OverwriteMode = IsDlgButtonChecked(dialog, IDC_OVERWRITE) == BST_CHECKED ? 1 : 0;
    GetDlgItemTextA(dialog, IDC_FOLDER, sfx.TargetFolder, SFX_PATH_FIELD);
    if (!sfx.TargetFolder[0]) {
        Tell(dialog, LoadMessage(MSG_NO_FOLDER), MB_OK | MB_ICONERROR);
        if (sfx.Unattended) return END_DIALOG;
        EnableUnzip(dialog, TRUE);
        return END_IDLE;
    }
    SetStatus(dialog, "");
    if (!AskPasswordBeforeRun()) {
        // Nothing was unzipped: an automatic run ends here rather than
        // leave the dialog waiting for a person.
        if (sfx.AutoMode) return END_DIALOG;
        EnableUnzip(dialog, TRUE);
        return END_IDLE;
    }

    HWND meter = GetDlgItem(dialog, IDC_METER);
    SfxProgress* progress = &RunInRegister()->Progress;
    progress->MeterShown = 0;
    SendMessageA(meter, MeterSetPos, 0, 0);
    SendMessageA(meter, MeterSetRange, 100, 0);
    sfx.ProgressTimer = 0;
    if ((int32_t)SfxRecord.EndRecordOffset >= METER_AT_ONCE || (SfxRecord.StubFlags & SFX_SPANNED)) {
        ShowMeter(dialog);
    } else {
        sfx.ProgressTimer = (int32_t)SetTimer(dialog, PROGRESS_TIMER, PROGRESS_INTERVAL, NULL);
        if (!sfx.ProgressTimer) ShowMeter(dialog);
    }
    progress->BytesDone = 0;
    progress->BytesAtLastUpdate = 0;
    progress->FilesUnzipped = 0;
    progress->FilesSkipped = 0;

    // What the dialog shows is drawn, and the window settled, before the
    // first file: an automatic run reaches here before the dialog's first
    // paint and activation, which would otherwise wait for the run's first
    // look at the queue. The look takes no message: input stays for it.
    RedrawWindow(dialog, NULL, NULL, RDW_UPDATENOW | RDW_ALLCHILDREN);
    MSG pending;
    PeekMessageA(&pending, NULL, 0, 0, PM_NOREMOVE);
    InstallRunHooks();
    RunResult result = RunExtraction();
    sfx.RunEnded = 1;
    sfx.LastRunResult = result;

    if (sfx.ProgressTimer) KillTimer(dialog, PROGRESS_TIMER);
    sfx.ProgressTimer = 0;
    SendMessageA(meter, MeterSetPos, 100, 0);
    RepaintNow(dialog);
    // The status line stays hidden once the meter took its place.
    if (progress->MeterShown) ShowWindow(meter, SW_HIDE);
    RepaintNow(dialog);
    SetStatus(dialog, "");
    if (result != RUN_DONE) {
        SetStatus(dialog, LoadMessage(MSG_UNZIP_ABORTED));
        return END_DIALOG;
    }
    char text[TEXT_BUFFER];
    FormatOrFail(text, sizeof text, LoadMessage(MSG_FILES_UNZIPPED), progress->FilesUnzipped);
    SetStatus(dialog, text);
    // The program to run takes over from the dialog, which ends without the
    // success box; the process entry starts it, or says why it does not.
    if (sfx.RunProgram[0]) return END_DIALOG;
    if (!sfx.AutoMode) Tell(dialog, text, MB_OK);
    if (sfx.AutoMode) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    EnableUnzip(dialog, TRUE);
    return sfx.AutoMode ? END_AUTO_DONE : END_IDLE;
}

void RunWithoutDialog() {
    SfxState& sfx = SfxInRegister();
    if (!sfx.TargetFolder[0]) ProposeDefaultFolder();
    else ResolveRelativeFolder();
    if (!sfx.TargetFolder[0]) {
        TellError(MSG_NO_FOLDER, NULL);
        return;
    }
    if (!AskPasswordBeforeRun()) return;
    sfx.LastRunResult = RunExtraction();
    sfx.RunEnded = 1;
}

// The meter goes up late only for a run that is still far from done after the
// first interval. While a box of the dialog (an overwrite or abort prompt) is
// the active pop-up, the decision waits for the next tick.
static void ProgressTick(HWND dialog) {
    if (GetLastActivePopup(dialog) != dialog) return;
    if (Sfx.ProgressTimer) KillTimer(dialog, PROGRESS_TIMER);
    Sfx.ProgressTimer = 0;
    SfxProgress* progress = &TheRun.Progress;
    if (progress->RunInProgress && progress->BytesDone < SfxRecord.TotalSize / 3) {
        ShowWindow(GetDlgItem(dialog, IDC_STATUS), SW_HIDE);
        progress->MeterShown = 1;
        HWND meter = GetDlgItem(dialog, IDC_METER);
        ShowWindow(meter, SW_SHOW);
        InvalidateRect(meter, NULL, FALSE);
    }
}

// Without this the browser shows a "?" button that leads nowhere.
static int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM) {
    if (message == BFFM_INITIALIZED) {
        SetWindowLongA(window, GWL_STYLE, GetWindowLongA(window, GWL_STYLE) & ~DS_CONTEXTHELP);
        SetWindowLongA(window, GWL_EXSTYLE, GetWindowLongA(window, GWL_EXSTYLE) & ~WS_EX_CONTEXTHELP);
    }
    return 0;
}

static void Browse(HWND dialog) {
    IMalloc* allocator;
    if (FAILED(SHGetMalloc(&allocator))) return;
    char displayName[MAX_PATH];
    BROWSEINFOA info = {};
    info.hwndOwner = dialog;
    info.pszDisplayName = displayName;
    info.lpszTitle = LoadMessage(MSG_BROWSE_TITLE);
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
    info.lpfn = BrowseCallback;
    LPITEMIDLIST item = SHBrowseForFolderA(&info);
    if (item) {
        // The A call holds MAX_PATH bytes, too few for a UTF-8 path.
        WCHAR path[MAX_PATH];
        if (SHGetPathFromIDListW(item, path) && PfWideToAnsi(path, Sfx.TargetFolder, SFX_PATH_FIELD))
            SetDlgItemTextA(dialog, IDC_FOLDER, Sfx.TargetFolder);
        allocator->Free(item);
    }
    allocator->Release();
}

// A name too long for the help text is cut by whole characters and marked
// with "...": it is only help, not worth an internal error.
static void ShowHelp(HWND dialog) {
    char text[TEXT_BUFFER];
    const char* format = LoadMessage(MSG_HELP);
    const char* name = FileNamePart(Sfx.ProgramPath);
    char cut[SFX_PATH_FIELD + 4];
    const char* shown = name;
    size_t keep = strlen(name);
    while (FormatText(text, sizeof text, format, shown) < 0 && keep > 0) {
        const char* previous = name;
        for (const char* p = name; p < name + keep; p = PfCharNext(p)) previous = p;
        keep = (size_t)(previous - name);
        memcpy(cut, name, keep);
        strcpy(cut + keep, "...");
        shown = cut;
    }
    Tell(dialog, text, MB_OK);
}

static void ShowAbout(HWND dialog) {
    char text[TEXT_BUFFER];
    FormatOrFail(text, sizeof text, LoadMessage(MSG_ABOUT), BuildNumber);
    Tell(dialog, text, MB_OK);
}

// The program's own icon (the one mksfx --icon put in) in the caption and
// the taskbar, as Explorer shows it: a dialog gets none by itself.
static void ShowProgramIcon(HWND dialog) {
    static const int kinds[2][3] = {{ICON_SMALL, SM_CXSMICON, SM_CYSMICON}, {ICON_BIG, SM_CXICON, SM_CYICON}};
    for (const int* k : kinds) {
        HANDLE icon = LoadImageA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDI_SFX), IMAGE_ICON,
                                 GetSystemMetrics(k[1]), GetSystemMetrics(k[2]), LR_SHARED);
        if (icon) SendMessageA(dialog, WM_SETICON, k[0], (LPARAM)icon);
    }
}

static CommandEnd CarryOut(HWND dialog, WPARAM command) {
    switch (command) {
        case IDOK: return Unzip(dialog);
        case IDC_HELP_BUTTON: ShowHelp(dialog); break;
        case IDC_ABOUT: ShowAbout(dialog); break;
        case IDC_RUN_UTILITY:
            if (!(SfxRecord.StubFlags & SFX_NO_UTILITY_BUTTON) && RunUtility()) return END_DIALOG;
            break;
        case IDC_BROWSE: Browse(dialog); break;
        default: return END_DIALOG;  // Close
    }
    return END_IDLE;
}

static bool IsCommand(WPARAM command) {
    static const WPARAM Commands[] = {IDOK, IDCANCEL, IDC_HELP_BUTTON, IDC_ABOUT, IDC_RUN_UTILITY, IDC_BROWSE};
    for (WPARAM c : Commands)
        if (command == c) return true;
    return false;
}

static void Command(HWND dialog, WPARAM command) {
    int32_t& phase = Sfx.DialogPhase;
    if (phase != PHASE_IDLE) {
        if (command != IDCANCEL) return;
        if (phase == PHASE_DONE) EndDialog(dialog, 1);
        else phase = PHASE_CLOSE_DUE;
        return;
    }
    phase = PHASE_BUSY;
    CommandEnd end = CarryOut(dialog, command);
    if (end == END_DIALOG || phase == PHASE_CLOSE_DUE) {
        EndDialog(dialog, 1);
        phase = PHASE_DONE;
    } else {
        phase = end == END_AUTO_DONE ? PHASE_DONE : PHASE_IDLE;
    }
}

INT_PTR CALLBACK SfxMainDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            ShowProgramIcon(dialog);
            OpenDialog(dialog);
            return TRUE;
        case WM_TIMER:
            if (wParam != PROGRESS_TIMER) return FALSE;
            ProgressTick(dialog);
            return TRUE;
        case WM_COMMAND:
            // The whole word: notifications other than a plain click do not count.
            if (!IsCommand(wParam)) return FALSE;
            Command(dialog, wParam);
            return TRUE;
    }
    return FALSE;
}
