#include "box_watcher.h"

BoxWatcher::BoxWatcher(int answer) : answer_(answer) {
    InitializeCriticalSection(&lock_);
    thread_ = CreateThread(NULL, 0, Run, this, 0, NULL);
}

BoxWatcher::~BoxWatcher() {
    stop_ = true;
    WaitForSingleObject(thread_, 5000);
    CloseHandle(thread_);
    DeleteCriticalSection(&lock_);
}

std::vector<SeenBox> BoxWatcher::Boxes() {
    EnterCriticalSection(&lock_);
    std::vector<SeenBox> copy = boxes_;
    LeaveCriticalSection(&lock_);
    return copy;
}

struct Search {
    DWORD process;
    HWND found;
};

static BOOL CALLBACK FindOwnBox(HWND window, LPARAM data) {
    Search* search = (Search*)data;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char cls[16];
    if (pid == search->process && IsWindowVisible(window) && GetClassNameA(window, cls, sizeof cls) &&
        lstrcmpA(cls, "#32770") == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI BoxWatcher::Run(void* p) {
    BoxWatcher* self = (BoxWatcher*)p;
    while (!self->stop_) {
        Search search = {GetCurrentProcessId(), NULL};
        EnumWindows(FindOwnBox, (LPARAM)&search);
        if (search.found) {
            char caption[256] = "", text[2048] = "";
            GetWindowTextA(search.found, caption, sizeof caption);
            GetDlgItemTextA(search.found, 0xFFFF, text, sizeof text);
            EnterCriticalSection(&self->lock_);
            self->boxes_.push_back({caption, text});
            LeaveCriticalSection(&self->lock_);
            PostMessageA(search.found, WM_COMMAND, MAKEWPARAM(self->answer_, BN_CLICKED), 0);
            // wait until it is gone so it is not counted twice
            for (int i = 0; i < 250 && IsWindow(search.found) && IsWindowVisible(search.found); i++) Sleep(20);
        }
        Sleep(20);
    }
    return 0;
}
