// fixture_app: a small GUI program for proving sfxdriver. It performs the
// words of its command line in order:
//   msg:BUTTONS:ICON[:2]  an ownerless message box (BUTTONS ok okcancel yesno
//                         yesnocancel abortretryignore retrycancel; ICON none
//                         error question warning information; 2 makes the
//                         second button the default) with a text that needs
//                         escaping; the answer is recorded
//   dialog                dialog 100 (controls 101 102 106 109 113 201, Go 1,
//                         Close 2); Go asks "Start work?" in a box owned by
//                         the dialog, then works for WORK ms in a message
//                         loop in which a click or key on the dialog asks
//                         "Abort work?"; the outcome goes to control 109
//   work:MS               the length of that work (default 2000; 0: until
//                         aborted, for tests that must catch it running)
//   password              dialog 400 (401 402 OK Cancel), ownerless; OK with
//                         an empty field keeps it open
//   child                 run the remaining words in a second process, wait
//                         for it and take its exit code
//   hang                  sleep for good
//   report                an ownerless box "answers=..." with the answers
//   cwd                   an ownerless box with the current folder
//   env:NAME              an ownerless box with the variable's value
//                         (or "(unset)")
// In the dialog, button 113 (a command, it is disabled) writes "shift=1" or
// "shift=0" to control 109: the Shift key state that came with it.
//   exit:N                the exit code (default: the id of the last answer)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fixture_ids.h"

namespace {

const char kCaption[] = "Fixture";
const char kTrickyText[] = "Line one\nTab\there \"quoted\" back\\slash";

std::string g_answers;
int g_lastAnswer;
DWORD g_work = 2000;

void Record(const std::string& a) {
    if (!g_answers.empty()) g_answers += ",";
    g_answers += a;
}

const char* AnswerName(int id) {
    switch (id) {
    case IDOK: return "ok";
    case IDCANCEL: return "cancel";
    case IDABORT: return "abort";
    case IDRETRY: return "retry";
    case IDIGNORE: return "ignore";
    case IDYES: return "yes";
    case IDNO: return "no";
    default: return "?";
    }
}

int Ask(HWND owner, const char* text, UINT type) {
    int r = MessageBoxA(owner, text, kCaption, type);
    g_lastAnswer = r;
    Record(AnswerName(r));
    return r;
}

UINT TypeOf(const char* boxType) {
    char buttons[32] = "", icon[32] = "";
    int def = 0;
    sscanf(boxType, "%31[^:]:%31[^:]:%d", buttons, icon, &def);
    UINT t = MB_OK;
    if (!strcmp(buttons, "okcancel")) t = MB_OKCANCEL;
    else if (!strcmp(buttons, "yesno")) t = MB_YESNO;
    else if (!strcmp(buttons, "yesnocancel")) t = MB_YESNOCANCEL;
    else if (!strcmp(buttons, "abortretryignore")) t = MB_ABORTRETRYIGNORE;
    else if (!strcmp(buttons, "retrycancel")) t = MB_RETRYCANCEL;
    if (!strcmp(icon, "error")) t |= MB_ICONERROR;
    else if (!strcmp(icon, "question")) t |= MB_ICONQUESTION;
    else if (!strcmp(icon, "warning")) t |= MB_ICONWARNING;
    else if (!strcmp(icon, "information")) t |= MB_ICONINFORMATION;
    if (def == 2) t |= MB_DEFBUTTON2;
    return t;
}

void SetStatus(HWND dlg, const std::string& s) { SetDlgItemTextA(dlg, IDC_FX_STATUS, s.c_str()); }

// The same shape as the stub's pump: input on the dialog becomes a prompt.
bool AbortRequested(HWND dlg) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        bool attention = m.message == WM_KEYDOWN || m.message == WM_LBUTTONDOWN ||
                         m.message == WM_LBUTTONDBLCLK || m.message == WM_NCLBUTTONDOWN;
        if (attention) {
            if (m.hwnd == dlg || GetParent(m.hwnd) == dlg)
                return Ask(dlg, "Abort work?", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
            continue;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return false;
}

void Work(HWND dlg) {
    if (Ask(dlg, "Start work?", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
        SetStatus(dlg, "not started");
        return;
    }
    EnableWindow(GetDlgItem(dlg, IDOK), FALSE);
    SetStatus(dlg, "working");
    DWORD start = GetTickCount();
    bool aborted = false;
    while (g_work == 0 || GetTickCount() - start < g_work) {
        if (AbortRequested(dlg)) { aborted = true; break; }
        Sleep(10);
    }
    char folder[300] = "";
    GetDlgItemTextA(dlg, IDC_FX_FOLDER, folder, sizeof folder);
    std::string s = aborted ? "aborted" : "done";
    s += " folder=";
    s += folder;
    s += IsDlgButtonChecked(dlg, IDC_FX_CHECK) ? " check=1" : " check=0";
    SetStatus(dlg, s);
    EnableWindow(GetDlgItem(dlg, IDOK), TRUE);
}

INT_PTR CALLBACK MainProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowTextA(dlg, "Fixture - dialog");
        SetDlgItemTextA(dlg, IDC_FX_TEXT, ("answers=" + g_answers).c_str());
        ShowWindow(GetDlgItem(dlg, IDC_FX_HIDDEN), SW_HIDE);
        return TRUE;
    case WM_COMMAND:
        if (wp == IDOK) Work(dlg);
        else if (wp == IDCANCEL) EndDialog(dlg, 1);
        else if (wp == 113) SetStatus(dlg, GetKeyState(VK_SHIFT) < 0 ? "shift=1" : "shift=0");
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK PasswordProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg != WM_COMMAND) return FALSE;
    if (wp == IDOK) {
        char pw[256] = "";
        GetDlgItemTextA(dlg, IDC_FX_PASSWORD, pw, sizeof pw);
        if (!pw[0]) return TRUE;
        Record(std::string("pw=") + pw);
        EndDialog(dlg, 1);
    } else if (wp == IDCANCEL) {
        Record("pw-cancel");
        EndDialog(dlg, 0);
    }
    return TRUE;
}

// The rest of the command line after word number `from` (0-based).
const char* RestOf(const char* cmd, int from) {
    const char* p = cmd;
    for (int w = 0; w <= from; w++) {
        while (*p == ' ') p++;
        bool q = false;
        while (*p && (q || *p != ' ')) {
            if (*p == '"') q = !q;
            p++;
        }
    }
    while (*p == ' ') p++;
    return p;
}

int RunChild(int word) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string cmd = std::string("\"") + self + "\" " + RestOf(GetCommandLineA(), word);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(self, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 99;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return (int)code;
}

}  // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int) {
    int exitCode = -1;
    for (int i = 1; i < __argc; i++) {
        const char* w = __argv[i];
        if (!strncmp(w, "msg:", 4)) Ask(nullptr, kTrickyText, TypeOf(w + 4));
        else if (!strcmp(w, "dialog")) DialogBoxParamA(inst, MAKEINTRESOURCEA(IDD_FX_MAIN), nullptr, MainProc, 0);
        else if (!strncmp(w, "work:", 5)) g_work = (DWORD)atoi(w + 5);
        else if (!strcmp(w, "password")) DialogBoxParamA(inst, MAKEINTRESOURCEA(IDD_FX_PASSWORD), nullptr, PasswordProc, 0);
        else if (!strcmp(w, "child")) return RunChild(i);
        else if (!strcmp(w, "hang")) Sleep(INFINITE);
        // a window that is never shown and goes at once
        else if (!strcmp(w, "flash")) DestroyWindow(CreateWindowExA(0, "STATIC", "flash", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, inst, nullptr));
        else if (!strcmp(w, "report")) MessageBoxA(nullptr, ("answers=" + g_answers).c_str(), kCaption, MB_OK);
        else if (!strcmp(w, "cwd")) {
            char dir[MAX_PATH] = "";
            GetCurrentDirectoryA(MAX_PATH, dir);
            MessageBoxA(nullptr, dir, kCaption, MB_OK);
        } else if (!strncmp(w, "env:", 4)) {
            char value[MAX_PATH] = "";
            DWORD n = GetEnvironmentVariableA(w + 4, value, MAX_PATH);
            MessageBoxA(nullptr, n == 0 || n >= MAX_PATH ? "(unset)" : value, kCaption, MB_OK);
        } else if (!strncmp(w, "exit:", 5)) exitCode = atoi(w + 5);
    }
    return exitCode >= 0 ? exitCode : g_lastAnswer;
}
