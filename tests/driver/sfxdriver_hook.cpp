// sfxdriver_hook.dll: the driver installs its one procedure as a global
// hook, so it runs inside every GUI program on the desktop. A message box's
// icon handle means nothing in another process (Wine's icons are private to
// the process that loaded them), so the box's own process compares it with
// the system icons and leaves the answer as a window property that the
// driver can read from outside: "SfxDriverIcon" = 1 none, 2 error,
// 3 question, 4 warning, 5 information, 6 other.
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

extern "C" __declspec(dllexport) LRESULT CALLBACK SfxDriverHook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION) {
        const CWPRETSTRUCT* c = (const CWPRETSTRUCT*)lp;
        if (c->message == WM_INITDIALOG) {
            wchar_t cls[16] = L"";
            GetClassNameW(c->hwnd, cls, 16);
            if (!lstrcmpW(cls, L"#32770") && GetDlgItem(c->hwnd, 1088))
                SetPropW(c->hwnd, L"SfxDriverIcon", (HANDLE)(INT_PTR)IconKind(c->hwnd));
        }
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}
