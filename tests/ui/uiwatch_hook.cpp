// uiwatch_hook.dll: a global hook that runs inside every GUI program on the
// desktop. In a process whose environment names a log file (UIWATCH_LOG, set
// by uiwatch.exe and inherited by everything it starts) and this very copy
// of the DLL (UIWATCH_HOOK: another watcher's copy may be hooked in too, and
// would log the same events again), it appends one line
// for each change the main dialog makes to its status line (109), its meter
// (201) and its caption, so that tests can see states too short-lived to
// poll, such as the last status text before the dialog closes.
//
// Lines: MS EVENT [VALUE], MS = GetTickCount()
//   text 109 "..."    status line text set
//   show 109|201      became visible; hide 109|201 became hidden
//   pos N / range N   meter position or range set (value as sent)
//   caption "..."     dialog caption set
//   timer 69          the dialog's progress timer message dispatched
//   box open|closed   a dialog-class window owned by the main dialog (a
//                     message box) was created or destroyed
#include <windows.h>

#include <stdio.h>

namespace {

char OwnPath[MAX_PATH];

bool IsMainDialog(HWND h) {
    wchar_t cls[16] = L"";
    return h && GetClassNameW(h, cls, 16) && !lstrcmpW(cls, L"#32770") && GetDlgItem(h, 106);
}

void Log(const char* format, ...) {
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("UIWATCH_HOOK", path, sizeof path);
    if (n == 0 || n >= sizeof path || lstrcmpiA(path, OwnPath)) return;
    n = GetEnvironmentVariableA("UIWATCH_LOG", path, sizeof path);
    if (n == 0 || n >= sizeof path) return;
    char line[1200];
    int at = snprintf(line, sizeof line, "%lu ", GetTickCount());
    va_list ap;
    va_start(ap, format);
    at += vsnprintf(line + at, sizeof line - at - 2, format, ap);
    va_end(ap);
    if (at > (int)sizeof line - 2) at = sizeof line - 2;
    line[at++] = '\n';
    HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written;
    WriteFile(f, line, at, &written, nullptr);
    CloseHandle(f);
}

// Quotes a text with \" \\ \n escapes, like the driver's output.
void Quote(const char* s, char* out, size_t size) {
    size_t o = 0;
    for (; *s && o + 3 < size; s++) {
        if (*s == '"' || *s == '\\') out[o++] = '\\', out[o++] = *s;
        else if (*s == '\n') out[o++] = '\\', out[o++] = 'n';
        else out[o++] = *s;
    }
    out[o] = 0;
}

void LogText(const char* what, HWND h) {
    char text[512], quoted[1100];
    GetWindowTextA(h, text, sizeof text);
    Quote(text, quoted, sizeof quoted);
    Log("%s \"%s\"", what, quoted);
}

void Watch(HWND h, UINT message, WPARAM wp, LPARAM lp) {
    int id = GetDlgCtrlID(h);
    HWND parent = GetParent(h);
    bool control = (id == 109 || id == 201) && (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) && IsMainDialog(parent);
    if (control) {
        if (message == WM_SETTEXT && id == 109) LogText("text 109", h);
        if (message == WM_WINDOWPOSCHANGED) {
            const WINDOWPOS* p = (const WINDOWPOS*)lp;
            if (p->flags & SWP_SHOWWINDOW) Log("show %d", id);
            if (p->flags & SWP_HIDEWINDOW) Log("hide %d", id);
        }
        if (id == 201 && message == WM_USER) Log("range %lu", (unsigned long)wp);
        if (id == 201 && message == WM_USER + 2) Log("pos %lu", (unsigned long)wp);
    } else if (message == WM_SETTEXT && IsMainDialog(h)) {
        LogText("caption", h);
    } else if ((message == WM_INITDIALOG || message == WM_DESTROY) && IsMainDialog(GetWindow(h, GW_OWNER)) &&
               !IsMainDialog(h)) {
        wchar_t cls[16] = L"";
        if (GetClassNameW(h, cls, 16) && !lstrcmpW(cls, L"#32770"))
            Log(message == WM_INITDIALOG ? "box open" : "box closed");
    }
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) GetModuleFileNameA(self, OwnPath, sizeof OwnPath);
    return TRUE;
}

extern "C" __declspec(dllexport) LRESULT CALLBACK UiWatchSent(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION) {
        const CWPRETSTRUCT* c = (const CWPRETSTRUCT*)lp;
        Watch(c->hwnd, c->message, c->wParam, c->lParam);
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

extern "C" __declspec(dllexport) LRESULT CALLBACK UiWatchPosted(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && wp == PM_REMOVE) {
        const MSG* m = (const MSG*)lp;
        if (m->message == WM_TIMER && m->wParam == 69 && IsMainDialog(m->hwnd)) Log("timer 69");
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}
