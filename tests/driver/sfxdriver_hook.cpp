// sfxdriver_hook.dll: the driver installs SfxDriverHook as a global hook,
// so it runs inside every GUI program on the desktop (and SfxDriverSync on
// one thread for the length of a sync step, see below). A message box's
// icon handle means nothing in another process (Wine's icons are private to
// the process that loaded them), so the box's own process compares it with
// the system icons and leaves the answer as a window property that the
// driver can read from outside: "SfxDriverIcon" = 1 none, 2 error,
// 3 question, 4 warning, 5 information, 6 other.
// Every top-level window that a process of a driver's run makes (the run's
// processes carry SFX_DRIVER_WINDOWS in their environment, the file to note
// them in) is noted when it is made, before it can be shown: a window that
// came and went between two looks of the driver is still seen.
// A CBT hook, not a window-procedure one: Wine asks its server about the
// hook chain at every hooked event, and a hook on every sent message made
// each new window half a second slower.
#include <windows.h>

namespace {

int IconKind(HWND box) {
    HWND s = GetDlgItem(box, 1088);
    if (!s || !(GetWindowLongW(s, GWL_STYLE) & WS_VISIBLE)) return 1;
    HICON ic = (HICON)SendMessageW(s, STM_GETICON, 0, 0);
    if (!ic) return 1;
    const LPCSTR ids[] = {IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK};
    for (int i = 0; i < 4; i++)
        if (LoadIconA(nullptr, ids[i]) == ic) return 2 + i;
    return 6;
}

}  // namespace

void Tag(HWND box, bool onlyIcons) {
    wchar_t cls[16] = L"";
    GetClassNameW(box, cls, 16);
    if (lstrcmpW(cls, L"#32770") || !GetDlgItem(box, 1088)) return;
    int kind = IconKind(box);
    // Focus moves inside a box's initialisation, after its icon is set but
    // perhaps before the icon static is shown: only a found icon counts then.
    if (onlyIcons && kind == 1) return;
    SetPropW(box, L"SfxDriverIcon", (HANDLE)(INT_PTR)kind);
}

// "pid handle class" appended to the run's file, one line a window (Wine
// may call the hook twice for one window).
void NoteWindow(HWND window, const CREATESTRUCTW* create) {
    if ((create->style & WS_CHILD) || create->hwndParent == HWND_MESSAGE) return;
    wchar_t file[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"SFX_DRIVER_WINDOWS", file, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    char line[128];
    wchar_t cls[64] = L"";
    GetClassNameW(window, cls, 64);
    int length = wsprintfA(line, "%lu %lu %ls\n", GetCurrentProcessId(), (unsigned long)(ULONG_PTR)window, cls);
    HANDLE out = CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return;
    DWORD written;
    WriteFile(out, line, (DWORD)length, &written, nullptr);
    CloseHandle(out);
}

extern "C" __declspec(dllexport) LRESULT CALLBACK SfxDriverHook(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_CREATEWND) NoteWindow((HWND)wp, ((CBT_CREATEWNDW*)lp)->lpcs);
    else if (code == HCBT_ACTIVATE) Tag((HWND)wp, false);
    else if (code == HCBT_SETFOCUS && wp) Tag(GetAncestor((HWND)wp, GA_ROOT), true);
    return CallNextHookEx(nullptr, code, wp, lp);
}

// The sync step's marker: hooked on one thread for the length of the step.
// When that thread takes the marker from its queue, everything posted
// before it has been taken; the token left on the window tells the driver.
extern "C" __declspec(dllexport) LRESULT CALLBACK SfxDriverSync(int code, WPARAM wp, LPARAM lp) {
    const MSG* m = (const MSG*)lp;
    if (code == HC_ACTION && wp == PM_REMOVE && m->message == RegisterWindowMessageW(L"SfxDriverSync"))
        SetPropW(m->hwnd, L"SfxDriverSync", (HANDLE)m->wParam);
    return CallNextHookEx(nullptr, code, wp, lp);
}
