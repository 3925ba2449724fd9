#include "box_watcher.h"

#include <stdlib.h>

// The watcher of this thread; watchers nest.
static thread_local BoxWatcher* Current;

BoxWatcher::BoxWatcher(int answer) : answer_(answer), previous_(Current) {
    Current = this;
    hook_ = SetWindowsHookExA(WH_CBT, Hook, NULL, GetCurrentThreadId());
    if (!hook_) abort();  // without it boxes would block the test
}

BoxWatcher::~BoxWatcher() {
    UnhookWindowsHookEx(hook_);
    Current = previous_;
}

LRESULT CALLBACK BoxWatcher::Hook(int code, WPARAM wp, LPARAM lp) {
    BoxWatcher* self = Current;
    HWND box = (HWND)wp;
    char cls[16];
    // A box is activated once, after its texts are set and before its loop
    // takes the first message; the posted answer is the loop's to take.
    if (self && code == HCBT_ACTIVATE && GetClassNameA(box, cls, sizeof cls) && lstrcmpA(cls, "#32770") == 0) {
        char caption[256] = "", text[2048] = "";
        GetWindowTextA(box, caption, sizeof caption);
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        self->boxes_.push_back({caption, text});
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(self->answer_, BN_CLICKED), 0);
    }
    return CallNextHookEx(NULL, code, wp, lp);
}
