// sfxdriver: starts a Win32 GUI program, scripts its dialogs and message
// boxes from the command line and prints what it sees, one line each.
//
//   sfxdriver [--cwd DIR] [--args TEXT] [--timeout MS] [--shot-on-fail FILE]
//             [--times] [--env NAME=VALUE]... [--unquoted] PROGRAM STEP...
//
// PROGRAM, DIR and FILE may be Windows paths or absolute Unix paths (taken
// as Z:\...). TEXT is the program's argument text, passed verbatim after its
// quoted path (--unquoted: the path without quotes). --env sets a variable
// of the program's environment (an empty VALUE removes it). Every wait ends after the current timeout (20000 ms unless
// changed). Windows count when they are visible top-level "#32770" windows
// of the started process or of any process it started (a job holds them).
// A window with control 106 is the main dialog, one with control 402 the
// password dialog, any other a message box (the folder browser too).
// sfxdriver_hook.dll, beside the driver, tells the boxes' icons apart.
//
// Steps, one argument each:
//   box:BUTTON      wait for a message box, print it, press BUTTON (ok cancel
//                   yes no abort retry ignore tryagain continue) and wait
//                   until it has closed
//   peekbox         wait for a message box and print it, leaving it open
//   answer:BUTTON   like box, but return as soon as the press is posted (the
//                   box is not printed again if peekbox printed it last).
//                   A modal box's loop ends right after the message that ends
//                   it, so what the next steps post to the dialog stays
//                   queued for the program's own loop after the box: the
//                   way to put input into a run that a box holds. Later
//                   waits for a box skip this one while it closes
//   dialog          wait for the main dialog, print it, make it the target
//   pwdialog        the same for the password dialog
//   password:TEXT   pwdialog, type TEXT into 402, press OK, wait until closed
//   snap            print the target again
//   handle:FILE     write the target's window handle (decimal) into FILE
//   set:ID=TEXT     WM_SETTEXT on control ID of the target
//   check:ID=0|1    set check box ID
//   click:ID        post a BN_CLICKED command for button ID (it must be
//                   visible and enabled; a sent BM_CLICK would block while
//                   the click's modal box is open)
//   command:ID      post WM_COMMAND ID unconditionally
//   lclick[:ID]     post a left click to the target (or to its control ID)
//   key:VK[@ID]     post key down/up (return, escape, space or a number) to
//                   the target (or to its control ID)
//   text:ID=VALUE   wait until control ID reads exactly VALUE
//   text:ID~VALUE   wait until control ID contains VALUE
//   enabled:ID=0|1  wait until control ID is disabled / enabled
//   visible:ID=0|1  wait until control ID is hidden / visible
//   gone            wait until the target has closed
//   sync            wait until the target's thread has taken every message
//                   posted to it before this step: a marker posted behind
//                   them is seen by the hook DLL as that thread takes it
//                   (from whichever loop runs, a box's or the program's own)
//   freeze          suspend the thread of the window found last (box or
//                   dialog) and check that it no longer answers; it takes no
//                   message until thaw, so posts pile up in its queue in order
//   thaw            resume what freeze suspended
//   waitfile:FILE   wait until FILE exists (a gate the test opens)
//   nobox:MS        fail if a message box appears within MS ms
//   sleep:MS        let MS ms pass. Only for time itself (a timer's period
//                   that a test needs to fall due); a window, a text or a
//                   state is waited for by the steps above
//   timeout:MS      the deadline of every later wait
//   shot:FILE       write the screen as a 24-bit BMP once the program's
//                   windows have had a moment to paint
//   exit[:CODE]     wait for the program to end, print EXIT, check CODE
//   nowindow        wait until the program and everything it started have
//                   ended, print each top-level window any of them made
//                   (WINDOW), and fail if there was one: the hook notes each
//                   as it is made, however short its life
//   disk:L=FOLDER   put the Unix folder FOLDER as a disk into the simulated
//                   removable drive L: (drive_tool.exe beside the driver);
//                   disk:L= takes the disk out. Prints DISK. Used while a
//                   box of the program waits for the disk to be changed
//   cmdline         wait for a window of the program (main dialog, password
//                   dialog or box) and print the command line of the process
//                   that shows it
//   kill:CODE       end the process of the target with exit code CODE and
//                   wait until it has ended (a second process, say)
//   shift:1|0       hold down / release Shift in the key state of the
//                   target's thread, as if the user held the key
//   touch:FILE      create FILE (empty): tells a test where the run is
//   browse:PATH     wait for the folder browser (a box with a tree) and
//                   select PATH in its tree as a user would: open the drive
//                   (a root, or up to two levels below one), then each
//                   folder of PATH in turn, and select the last. Prints
//                   BROWSE; box:ok then takes the choice
// When the steps are done the driver waits for the program to end.
//
// Output lines (texts in double quotes with \n \r \t \" \\ and \xHH escapes,
// UTF-8 otherwise; --times adds " @MS", the time since the driver started):
//   START pid=N screen=WxH
//   BOX caption="" text="" icon=none|error|question|warning|information|
//       other|unknown buttons=yes,no default=no|none
//       owner=none|dialog|password|box|other process=started|other
//       press=no|none                        (buttons left to right)
//   DIALOG kind=main|password caption="" defid=N|none rect=X,Y,W,H
//       owner=none|dialog|other ownerhandle=N process=started|other
//   CTL id=N class=NAME visible=0|1 enabled=0|1 [checked=0|1|2] [default=0|1]
//       rect=X,Y,W,H text=""                 (one per child, in tab order;
//                                             rect in the dialog's client area)
//   END                                      (closes a DIALOG block)
//   TEXT id=N text=""
//   SHOT file=""
//   EXIT N
//   CMDLINE process=started|other text=""
//   KILL process=started|other
//   FAIL step N (STEP): reason
//   KILLED                                   (what still ran was ended)
//   NOTE text
//   DISK drive=L: folder=""                  (folder "" for an empty drive)
//   BROWSE text=""                           (the selected item's text)
//   WINDOW pid=N class=""                    (nowindow: a window the run made)
//   NOWINDOW                                 (nowindow: none)
// Exit code: 0 all steps passed, 1 a step failed, 2 bad usage, 3 no start.
#include <windows.h>
#include <tlhelp32.h>
#include <shellapi.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace {

const UINT kSendTimeout = 2000;  // per cross-process message
const DWORD kPoll = 20;

HANDLE g_job;
bool g_jobWorks;
DWORD g_desktopPid;
PROCESS_INFORMATION g_pi;
DWORD g_timeout = 20000;
HWND g_target;
HWND g_lastFound;             // the window the last wait found, for freeze
HWND g_peeked;                // the box peekbox printed last
std::vector<HWND> g_answered; // boxes pressed by answer, maybe still closing
std::vector<HANDLE> g_frozen; // threads that freeze suspended
bool g_exited;
DWORD g_exitCode;
std::wstring g_shotOnFail;
std::wstring g_windowsFile;  // where the hook notes the run's windows
bool g_times;  // --times: each line ends with " @MS" since the start
DWORD g_startTick = GetTickCount();

// ---- output ---------------------------------------------------------------

void WriteOut(const std::string& s) {
    DWORD n;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), s.data(), (DWORD)s.size(), &n, nullptr);
}

void Line(const char* fmt, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    std::string s;
    if ((size_t)n < sizeof buf) {
        s.assign(buf, n);
    } else {
        s.resize(n + 1);
        va_start(ap, fmt);
        vsnprintf(&s[0], n + 1, fmt, ap);
        va_end(ap);
        s.resize(n);
    }
    if (g_times) {
        char t[24];
        snprintf(t, sizeof t, " @%lu", GetTickCount() - g_startTick);
        s += t;
    }
    s += "\n";
    WriteOut(s);
}

std::string Utf8(const std::wstring& w) {
    if (w.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), &s[0], n, nullptr, nullptr);
    return s;
}

// Quoted, C-escaped, so that a parser needs no knowledge of the texts.
std::string Q(const std::wstring& w) {
    std::string u = Utf8(w), r = "\"";
    for (unsigned char c : u) {
        switch (c) {
        case '\n': r += "\\n"; break;
        case '\r': r += "\\r"; break;
        case '\t': r += "\\t"; break;
        case '"': r += "\\\""; break;
        case '\\': r += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char h[8];
                snprintf(h, sizeof h, "\\x%02x", c);
                r += h;
            } else {
                r += (char)c;
            }
        }
    }
    return r + "\"";
}

// ---- processes ------------------------------------------------------------

bool ProgramEnded() {
    if (g_exited) return true;
    if (WaitForSingleObject(g_pi.hProcess, 0) == WAIT_OBJECT_0) {
        GetExitCodeProcess(g_pi.hProcess, &g_exitCode);
        g_exited = true;
    }
    return g_exited;
}

// Descendants of the started process, for when jobs are not available.
bool InTree(DWORD pid) {
    if (pid == g_pi.dwProcessId) return true;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return false;
    std::map<DWORD, DWORD> parent;
    PROCESSENTRY32W pe;
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe))
        parent[pe.th32ProcessID] = pe.th32ParentProcessID;
    CloseHandle(snap);
    for (int depth = 0; depth < 16 && pid; depth++) {
        auto it = parent.find(pid);
        if (it == parent.end()) return false;
        pid = it->second;
        if (pid == g_pi.dwProcessId) return true;
    }
    return false;
}

// Wine answers IsProcessInJob with failure, but lists a job's processes.
std::vector<DWORD> JobPids() {
    std::vector<DWORD> r;
    if (!g_jobWorks) return r;
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[255];
    } b = {};
    if (!QueryInformationJobObject(g_job, JobObjectBasicProcessIdList, &b, sizeof b, nullptr)) return r;
    for (DWORD i = 0; i < b.list.NumberOfProcessIdsInList && i < 256; i++) {
        DWORD pid = (DWORD)(i ? b.more[i - 1] : b.list.ProcessIdList[0]);
        if (pid != g_desktopPid) r.push_back(pid);
    }
    return r;
}

std::vector<DWORD> g_pids;  // refreshed before each search

bool OursPid(DWORD pid) {
    if (pid == GetCurrentProcessId() || pid == g_desktopPid) return false;
    if (pid == g_pi.dwProcessId) return true;
    if (g_jobWorks) {
        for (DWORD p : g_pids)
            if (p == pid) return true;
        return false;
    }
    return InTree(pid);
}

// Whether anything of the program is still running.
bool AnyAlive() {
    if (!ProgramEnded()) return true;
    for (DWORD pid : JobPids()) {
        HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (!h) continue;
        bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
        CloseHandle(h);
        if (alive) return true;
    }
    return false;
}

void Thaw();

void KillAll() {
    Thaw();
    bool running = AnyAlive();
    // Not TerminateJobObject: the desktop process may have been started
    // from inside the job, and other tests need it.
    std::vector<DWORD> pids = JobPids();
    if (!g_jobWorks) {
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snap != INVALID_HANDLE_VALUE) {
            PROCESSENTRY32W pe;
            pe.dwSize = sizeof pe;
            for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe))
                if (pe.th32ProcessID != g_pi.dwProcessId && InTree(pe.th32ProcessID)) pids.push_back(pe.th32ProcessID);
            CloseHandle(snap);
        }
    }
    for (DWORD pid : pids) {
        HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (!h) continue;
        TerminateProcess(h, 1);
        WaitForSingleObject(h, 5000);
        CloseHandle(h);
    }
    TerminateProcess(g_pi.hProcess, 1);
    WaitForSingleObject(g_pi.hProcess, 5000);
    if (running) Line("KILLED");
}

// ---- windows --------------------------------------------------------------

enum Kind { K_NONE, K_MAIN, K_PASSWORD, K_BOX };

std::wstring ClassOf(HWND h) {
    wchar_t c[64] = L"";
    GetClassNameW(h, c, 64);
    return c;
}

Kind KindOf(HWND h) {
    if (!IsWindow(h) || ClassOf(h) != L"#32770") return K_NONE;
    if (GetDlgItem(h, 106)) return K_MAIN;
    if (GetDlgItem(h, 402)) return K_PASSWORD;
    return K_BOX;
}

struct Search { Kind kind; HWND found; };

BOOL CALLBACK SearchProc(HWND h, LPARAM lp) {
    Search* s = (Search*)lp;
    if (!IsWindowVisible(h) || KindOf(h) != s->kind) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (!OursPid(pid)) return TRUE;
    for (HWND a : g_answered)
        if (a == h) return TRUE;  // pressed already, on its way out
    s->found = h;  // EnumWindows goes top of the Z order first
    return FALSE;
}

bool Gone(HWND h);

HWND Find(Kind k) {
    g_pids = JobPids();
    for (size_t i = 0; i < g_answered.size();)
        if (Gone(g_answered[i])) g_answered.erase(g_answered.begin() + i);
        else i++;
    Search s = {k, nullptr};
    EnumWindows(SearchProc, (LPARAM)&s);
    return s.found;
}

bool Gone(HWND h) { return !IsWindow(h) || !IsWindowVisible(h); }

std::wstring TextOf(HWND h) {
    DWORD_PTR len = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeout, &len))
        return std::wstring();
    std::vector<wchar_t> buf(len + 64);
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXT, buf.size(), (LPARAM)buf.data(), SMTO_ABORTIFHUNG,
                             kSendTimeout, &got))
        return std::wstring();
    if (got >= buf.size()) got = buf.size() - 1;
    return std::wstring(buf.data(), got);
}

LRESULT SendT(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutW(h, msg, wp, lp, SMTO_ABORTIFHUNG, kSendTimeout, &r)) return 0;
    return (LRESULT)r;
}

const char* ProcessOf(HWND h) {
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    return pid == g_pi.dwProcessId ? "started" : "other";
}

const char* OwnerOf(HWND h) {
    HWND o = GetWindow(h, GW_OWNER);
    if (!o) return "none";
    switch (KindOf(o)) {
    case K_MAIN: return "dialog";
    case K_PASSWORD: return "password";
    case K_BOX: return "box";
    default: return "other";
    }
}

struct ButtonName { int id; const char* name; };
const ButtonName kButtons[] = {
    {IDOK, "ok"}, {IDCANCEL, "cancel"}, {IDABORT, "abort"}, {IDRETRY, "retry"},
    {IDIGNORE, "ignore"}, {IDYES, "yes"}, {IDNO, "no"}, {10, "tryagain"},
    {11, "continue"}, {IDHELP, "help"},
};

const char* NameOfButton(int id) {
    for (const ButtonName& b : kButtons)
        if (b.id == id) return b.name;
    return nullptr;
}

int IdOfButton(const std::wstring& name) {
    std::string n = Utf8(name);
    for (const ButtonName& b : kButtons)
        if (n == b.name) return b.id;
    return 0;
}

bool IsPushButton(HWND c) {
    if (ClassOf(c) != L"Button") return false;
    LONG t = GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK;
    return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON;
}

bool IsCheckButton(HWND c) {
    if (ClassOf(c) != L"Button") return false;
    LONG t = GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK;
    return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE ||
           t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON;
}

struct Children { HWND parent; std::vector<HWND> list; };

BOOL CALLBACK ChildProc(HWND h, LPARAM lp) {
    Children* c = (Children*)lp;
    if (GetParent(h) == c->parent) c->list.push_back(h);
    return TRUE;
}

std::vector<HWND> ChildrenOf(HWND h) {
    Children c = {h, {}};
    EnumChildWindows(h, ChildProc, (LPARAM)&c);
    return c.list;
}

// The hook DLL tags each box with its icon kind from inside its process,
// at the latest when the box is activated, just after it is shown.
const char* IconOf(HWND box) {
    static const char* const kinds[] = {"unknown", "none", "error", "question", "warning", "information", "other"};
    HWND s = GetDlgItem(box, 1088);
    if (!s || !IsWindowVisible(s)) return "none";
    INT_PTR k = 0;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 500 && !Gone(box); Sleep(kPoll))
        if ((k = (INT_PTR)GetPropW(box, L"SfxDriverIcon")) != 0) break;
    return kinds[k < 0 || k > 6 ? 6 : k];
}

bool InstallIconHook() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (!n || n >= MAX_PATH) return false;
    std::wstring p(path, n);
    p = p.substr(0, p.find_last_of(L"\\/") + 1) + L"sfxdriver_hook.dll";
    HMODULE m = LoadLibraryW(p.c_str());
    if (!m) return false;
    HOOKPROC proc = (HOOKPROC)(void*)GetProcAddress(m, "SfxDriverHook@12");
    if (!proc) proc = (HOOKPROC)(void*)GetProcAddress(m, "SfxDriverHook");
    return proc && SetWindowsHookExW(WH_CBT, proc, m, 0);
}

int DefaultIdOf(HWND dlg) {
    LRESULT r = SendT(dlg, DM_GETDEFID, 0, 0);
    if (HIWORD(r) == DC_HASDEFID) return LOWORD(r);
    return 0;
}

// Visible buttons from left to right, as the user reads them.
std::vector<HWND> BoxButtons(HWND box) {
    std::vector<HWND> b;
    for (HWND c : ChildrenOf(box))
        if (IsWindowVisible(c) && IsPushButton(c)) b.push_back(c);
    for (size_t i = 1; i < b.size(); i++)
        for (size_t j = i; j > 0; j--) {
            RECT r1, r2;
            GetWindowRect(b[j - 1], &r1);
            GetWindowRect(b[j], &r2);
            if (r2.left < r1.left || (r2.left == r1.left && r2.top < r1.top)) std::swap(b[j - 1], b[j]);
        }
    return b;
}

std::string IdName(int id) {
    const char* n = NameOfButton(id);
    if (n) return n;
    char buf[16];
    snprintf(buf, sizeof buf, "%d", id);
    return buf;
}

void PrintBox(HWND box, const std::wstring& press) {
    std::string buttons;
    std::string def = "none";
    std::vector<HWND> b = BoxButtons(box);
    for (HWND c : b) {
        if (!buttons.empty()) buttons += ",";
        buttons += IdName(GetDlgCtrlID(c));
    }
    // A box marks its default by style; DM_GETDEFID answers IDOK regardless.
    int defId = 0;
    for (HWND c : b)
        if ((GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) defId = GetDlgCtrlID(c);
    if (defId) def = IdName(defId);
    HWND text = GetDlgItem(box, 0xffff);
    Line("BOX caption=%s text=%s icon=%s buttons=%s default=%s owner=%s process=%s press=%s",
         Q(TextOf(box)).c_str(), Q(text ? TextOf(text) : L"").c_str(), IconOf(box),
         buttons.empty() ? "none" : buttons.c_str(), def.c_str(), OwnerOf(box), ProcessOf(box),
         Utf8(press).c_str());
}

void PrintDialog(HWND dlg) {
    RECT r;
    GetWindowRect(dlg, &r);
    int def = DefaultIdOf(dlg);
    char defs[16] = "none";
    if (def) snprintf(defs, sizeof defs, "%d", def);
    Line("DIALOG kind=%s caption=%s defid=%s rect=%ld,%ld,%ld,%ld owner=%s ownerhandle=%lu process=%s",
         KindOf(dlg) == K_PASSWORD ? "password" : "main", Q(TextOf(dlg)).c_str(), defs, r.left,
         r.top, r.right - r.left, r.bottom - r.top, OwnerOf(dlg),
         (unsigned long)(ULONG_PTR)GetWindow(dlg, GW_OWNER), ProcessOf(dlg));
    for (HWND c : ChildrenOf(dlg)) {
        std::string extra;
        if (IsCheckButton(c)) {
            char b[24];
            snprintf(b, sizeof b, " checked=%d", (int)SendT(c, BM_GETCHECK, 0, 0));
            extra = b;
        } else if (IsPushButton(c)) {
            extra = (GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? " default=1"
                                                                                      : " default=0";
        }
        RECT place;
        GetWindowRect(c, &place);
        MapWindowPoints(NULL, dlg, (POINT*)&place, 2);
        Line("CTL id=%d class=%s visible=%d enabled=%d%s rect=%ld,%ld,%ld,%ld text=%s", GetDlgCtrlID(c),
             Utf8(ClassOf(c)).c_str(), IsWindowVisible(c) ? 1 : 0, IsWindowEnabled(c) ? 1 : 0,
             extra.c_str(), place.left, place.top, place.right - place.left, place.bottom - place.top,
             Q(TextOf(c)).c_str());
    }
    Line("END");
}

// ---- screenshot -----------------------------------------------------------

BOOL CALLBACK SettleProc(HWND h, LPARAM) {
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (IsWindowVisible(h) && OursPid(pid))
        SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, nullptr);
    return TRUE;
}

// A window that has just been shown paints after its thread next finds its
// queue empty: let each of ours answer once, then give them that moment.
void Settle() {
    g_pids = JobPids();
    EnumWindows(SettleProc, 0);
    Sleep(150);
}

bool Screenshot(const std::wstring& file) {
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bmp) {
        HGDIOBJ old = SelectObject(mem, bmp);
        BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
        GdiFlush();
        DWORD stride = ((DWORD)w * 3 + 3) & ~3u, size = stride * h;
        BITMAPFILEHEADER fh = {};
        fh.bfType = 0x4d42;
        fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
        fh.bfSize = fh.bfOffBits + size;
        HANDLE f = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD n1 = 0, n2 = 0, n3 = 0;
            ok = WriteFile(f, &fh, sizeof fh, &n1, nullptr) &&
                 WriteFile(f, &bi.bmiHeader, sizeof bi.bmiHeader, &n2, nullptr) &&
                 WriteFile(f, bits, size, &n3, nullptr) && n3 == size;
            CloseHandle(f);
        }
        SelectObject(mem, old);
        DeleteObject(bmp);
    }
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
}

// ---- steps ----------------------------------------------------------------

std::wstring WinPath(const std::wstring& p) {
    if (p.empty() || p[0] != L'/') return p;
    std::wstring r = L"Z:" + p;
    for (wchar_t& c : r)
        if (c == L'/') c = L'\\';
    return r;
}

struct Step {
    int index;
    std::wstring raw;
    std::wstring verb, arg;
};

std::string g_failReason;

bool Fail(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_failReason = buf;
    return false;
}

bool ParseInt(const std::wstring& s, long* out) {
    if (s.empty()) return false;
    wchar_t* end = nullptr;
    long v = wcstol(s.c_str(), &end, 10);
    if (*end) return false;
    *out = v;
    return true;
}

// "ID=VALUE" or "ID~VALUE"; sep receives the separator found.
bool SplitIdValue(const std::wstring& a, long* id, std::wstring* value, wchar_t* sep) {
    size_t p = a.find_first_of(L"=~");
    if (p == std::wstring::npos || !ParseInt(a.substr(0, p), id)) return false;
    *sep = a[p];
    *value = a.substr(p + 1);
    return true;
}

bool NeedTarget() {
    if (g_target && !Gone(g_target)) return true;
    return Fail(g_target ? "the target window has closed" : "no target window (use dialog or pwdialog first)");
}

bool Control(long id, HWND* c) {
    if (!NeedTarget()) return false;
    *c = GetDlgItem(g_target, (int)id);
    if (!*c) return Fail("the target has no control %ld", id);
    return true;
}

// Waits for a window of the kind; fails early once every process has ended.
bool WaitFor(Kind k, HWND* out, const char* what) {
    DWORD start = GetTickCount();
    for (;;) {
        HWND h = Find(k);
        if (h) { *out = g_lastFound = h; return true; }
        if (!AnyAlive() && !Find(k))
            return Fail("the program ended (exit %lu) while waiting for %s", g_exitCode, what);
        if (GetTickCount() - start >= g_timeout)
            return Fail("timeout after %lu ms waiting for %s", g_timeout, what);
        Sleep(kPoll);
    }
}

bool WaitGone(HWND h, const char* what) {
    DWORD start = GetTickCount();
    while (!Gone(h)) {
        if (GetTickCount() - start >= g_timeout)
            return Fail("timeout after %lu ms waiting for %s to close", g_timeout, what);
        Sleep(kPoll);
    }
    return true;
}

bool PostClick(HWND dlg, int id) {
    HWND c = GetDlgItem(dlg, id);
    return PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)c) != 0;
}

bool StepBox(const Step& s) {
    int id = IdOfButton(s.arg);
    if (!id) return Fail("unknown button \"%s\"", Utf8(s.arg).c_str());
    HWND box;
    if (!WaitFor(K_BOX, &box, "a message box")) return false;
    PrintBox(box, s.arg);
    HWND b = GetDlgItem(box, id);
    if (!b || !IsWindowVisible(b)) return Fail("the box has no %s button", Utf8(s.arg).c_str());
    if (!IsWindowEnabled(b)) return Fail("the %s button is disabled", Utf8(s.arg).c_str());
    PostClick(box, id);
    return WaitGone(box, "the message box");
}

bool StepPeekBox() {
    HWND box;
    if (!WaitFor(K_BOX, &box, "a message box")) return false;
    PrintBox(box, L"none");
    g_peeked = box;
    return true;
}

// Reading a box's texts needs its thread; after peekbox (perhaps followed by
// freeze) the box has been printed already.
bool StepAnswer(const Step& s) {
    int id = IdOfButton(s.arg);
    if (!id) return Fail("unknown button \"%s\"", Utf8(s.arg).c_str());
    HWND box;
    if (!WaitFor(K_BOX, &box, "a message box")) return false;
    if (box != g_peeked) PrintBox(box, s.arg);
    HWND b = GetDlgItem(box, id);
    if (!b || !IsWindowVisible(b)) return Fail("the box has no %s button", Utf8(s.arg).c_str());
    if (!IsWindowEnabled(b)) return Fail("the %s button is disabled", Utf8(s.arg).c_str());
    if (!PostClick(box, id)) return Fail("PostMessage failed");
    g_answered.push_back(box);
    return true;
}

bool StepFreeze() {
    HWND w = g_lastFound;
    if (!w || !IsWindow(w)) return Fail("no window found yet, or it has closed");
    DWORD tid = GetWindowThreadProcessId(w, nullptr);
    HANDLE t = OpenThread(THREAD_SUSPEND_RESUME, FALSE, tid);
    if (!t) return Fail("cannot open thread %lu (error %lu)", tid, GetLastError());
    if (SuspendThread(t) == (DWORD)-1) {
        CloseHandle(t);
        return Fail("cannot suspend thread %lu (error %lu)", tid, GetLastError());
    }
    g_frozen.push_back(t);
    // A suspended thread takes no sent message either: an answer means it runs.
    DWORD_PTR r;
    if (SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_BLOCK, 300, &r))
        return Fail("thread %lu still answers after SuspendThread", tid);
    return true;
}

void Thaw() {
    for (HANDLE t : g_frozen) {
        ResumeThread(t);
        CloseHandle(t);
    }
    g_frozen.clear();
}

bool StepSync() {
    if (!NeedTarget()) return false;
    static LONG counter;
    UINT marker = RegisterWindowMessageW(L"SfxDriverSync");
    HANDLE token = (HANDLE)(INT_PTR)((GetCurrentProcessId() << 12) + (DWORD)++counter);
    // Hooked only for the step: a hook on every message taken would slow
    // the program's loops down for the whole run.
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    HMODULE m = LoadLibraryW((p.substr(0, p.find_last_of(L"\\/") + 1) + L"sfxdriver_hook.dll").c_str());
    HOOKPROC proc = m ? (HOOKPROC)(void*)GetProcAddress(m, "SfxDriverSync") : nullptr;
    DWORD tid = GetWindowThreadProcessId(g_target, nullptr);
    HHOOK hook = proc ? SetWindowsHookExW(WH_GETMESSAGE, proc, m, tid) : nullptr;
    if (!hook) return Fail("cannot hook the target's thread (error %lu)", GetLastError());
    bool ok = PostMessageW(g_target, marker, (WPARAM)token, 0) != 0;
    DWORD start = GetTickCount();
    while (ok && GetPropW(g_target, L"SfxDriverSync") != token) {
        if (Gone(g_target)) { ok = false; Fail("the target closed before it took the marker"); break; }
        if (GetTickCount() - start >= g_timeout) {
            ok = false;
            Fail("timeout after %lu ms: the target's thread did not take the marker", g_timeout);
            break;
        }
        Sleep(kPoll);
    }
    UnhookWindowsHookEx(hook);
    return ok;
}

// enabled:ID=0|1 and visible:ID=0|1.
bool StepState(const Step& s, bool visible) {
    long id, want;
    std::wstring v;
    wchar_t sep;
    if (!SplitIdValue(s.arg, &id, &v, &sep) || sep != L'=' || !ParseInt(v, &want) || (want != 0 && want != 1))
        return Fail("expected %s:ID=0|1", visible ? "visible" : "enabled");
    HWND c;
    if (!Control(id, &c)) return false;
    DWORD start = GetTickCount();
    for (;;) {
        bool now = visible ? IsWindowVisible(c) != 0 : IsWindowEnabled(c) != 0;
        if (now == (want != 0)) return true;
        if (Gone(g_target)) return Fail("the target closed; control %ld is still %s", id,
                                        visible ? (now ? "visible" : "hidden") : (now ? "enabled" : "disabled"));
        if (GetTickCount() - start >= g_timeout)
            return Fail("timeout after %lu ms; control %ld is still %s", g_timeout, id,
                        visible ? (now ? "visible" : "hidden") : (now ? "enabled" : "disabled"));
        Sleep(kPoll);
    }
}

bool StepWaitFile(const Step& s) {
    std::wstring f = WinPath(s.arg);
    DWORD start = GetTickCount();
    while (GetFileAttributesW(f.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start >= g_timeout)
            return Fail("timeout after %lu ms waiting for %s", g_timeout, Utf8(f).c_str());
        Sleep(kPoll);
    }
    return true;
}

bool StepDialog(Kind k) {
    HWND d;
    if (!WaitFor(k, &d, k == K_MAIN ? "the main dialog" : "the password dialog")) return false;
    g_target = d;
    PrintDialog(d);
    return true;
}

bool StepPassword(const Step& s) {
    if (!StepDialog(K_PASSWORD)) return false;
    HWND e = GetDlgItem(g_target, 402);
    SendMessageTimeoutW(e, WM_SETTEXT, 0, (LPARAM)s.arg.c_str(), SMTO_ABORTIFHUNG, kSendTimeout, nullptr);
    PostClick(g_target, IDOK);
    return WaitGone(g_target, "the password dialog");
}

bool StepSet(const Step& s) {
    long id;
    std::wstring v;
    wchar_t sep;
    if (!SplitIdValue(s.arg, &id, &v, &sep) || sep != L'=') return Fail("expected set:ID=TEXT");
    HWND c;
    if (!Control(id, &c)) return false;
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutW(c, WM_SETTEXT, 0, (LPARAM)v.c_str(), SMTO_ABORTIFHUNG, kSendTimeout, &r) || !r)
        return Fail("WM_SETTEXT on control %ld failed", id);
    return true;
}

bool StepCheck(const Step& s) {
    long id;
    std::wstring v;
    wchar_t sep;
    long state;
    if (!SplitIdValue(s.arg, &id, &v, &sep) || sep != L'=' || !ParseInt(v, &state))
        return Fail("expected check:ID=0|1");
    HWND c;
    if (!Control(id, &c)) return false;
    if (!IsCheckButton(c)) return Fail("control %ld is not a check box", id);
    SendT(c, BM_SETCHECK, (WPARAM)state, 0);
    if (SendT(c, BM_GETCHECK, 0, 0) != state) return Fail("check box %ld did not take state %ld", id, state);
    return true;
}

bool StepClick(const Step& s, bool checked) {
    long id;
    if (!ParseInt(s.arg, &id)) return Fail("expected a control id");
    if (!NeedTarget()) return false;
    if (checked) {
        HWND c;
        if (!Control(id, &c)) return false;
        if (!IsWindowVisible(c)) return Fail("control %ld is hidden", id);
        if (!IsWindowEnabled(c)) return Fail("control %ld is disabled", id);
    }
    if (!PostClick(g_target, (int)id)) return Fail("PostMessage failed");
    return true;
}

// The receiver for lclick and key: the target or one of its controls.
bool Receiver(const std::wstring& idText, HWND* out) {
    if (!NeedTarget()) return false;
    *out = g_target;
    if (idText.empty()) return true;
    long id;
    if (!ParseInt(idText, &id)) return Fail("expected a control id");
    return Control(id, out);
}

bool StepLClick(const Step& s) {
    HWND w;
    if (!Receiver(s.arg, &w)) return false;
    LPARAM at = MAKELPARAM(4, 4);
    PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(w, WM_LBUTTONUP, 0, at);
    return true;
}

bool StepKey(const Step& s) {
    size_t at = s.arg.find(L'@');
    std::wstring key = s.arg.substr(0, at), idText = at == std::wstring::npos ? L"" : s.arg.substr(at + 1);
    long vk;
    if (key == L"return") vk = VK_RETURN;
    else if (key == L"escape") vk = VK_ESCAPE;
    else if (key == L"space") vk = VK_SPACE;
    else if (!ParseInt(key, &vk)) return Fail("unknown key \"%s\"", Utf8(key).c_str());
    HWND w;
    if (!Receiver(idText, &w)) return false;
    UINT scan = MapVirtualKeyW((UINT)vk, 0);
    PostMessageW(w, WM_KEYDOWN, (WPARAM)vk, 1 | (scan << 16));
    PostMessageW(w, WM_KEYUP, (WPARAM)vk, 1 | (scan << 16) | 0xC0000000u);
    return true;
}

bool StepText(const Step& s) {
    long id;
    std::wstring v;
    wchar_t sep;
    if (!SplitIdValue(s.arg, &id, &v, &sep)) return Fail("expected text:ID=VALUE or text:ID~VALUE");
    HWND c;
    if (!Control(id, &c)) return false;
    DWORD start = GetTickCount();
    for (;;) {
        std::wstring t = TextOf(c);
        if (sep == L'=' ? t == v : t.find(v) != std::wstring::npos) {
            Line("TEXT id=%ld text=%s", id, Q(t).c_str());
            return true;
        }
        if (Gone(g_target)) return Fail("the target closed; control %ld last read %s", id, Q(t).c_str());
        if (GetTickCount() - start >= g_timeout)
            return Fail("timeout after %lu ms; control %ld reads %s", g_timeout, id, Q(t).c_str());
        Sleep(kPoll);
    }
}

bool StepNoBox(const Step& s) {
    long ms;
    if (!ParseInt(s.arg, &ms) || ms < 0) return Fail("expected nobox:MS");
    DWORD start = GetTickCount();
    do {
        HWND b = Find(K_BOX);
        if (b) {
            PrintBox(b, L"none");
            return Fail("a message box appeared");
        }
        Sleep(kPoll);
    } while (GetTickCount() - start < (DWORD)ms);
    return true;
}

bool StepNoWindow() {
    DWORD start = GetTickCount();
    while (AnyAlive()) {
        if (GetTickCount() - start >= g_timeout)
            return Fail("timeout after %lu ms waiting for the program and its children to end", g_timeout);
        Sleep(kPoll);
    }
    int count = 0;
    FILE* in = _wfopen(g_windowsFile.c_str(), L"r");
    char line[256];
    std::vector<unsigned long> seen;
    while (in && fgets(line, sizeof line, in)) {
        unsigned long pid = 0, handle = 0;
        char cls[128] = "";
        if (sscanf(line, "%lu %lu %127[^\n]", &pid, &handle, cls) < 2 || pid == GetCurrentProcessId()) continue;
        bool again = false;
        for (unsigned long h : seen) again |= h == handle;
        if (again) continue;
        seen.push_back(handle);
        Line("WINDOW pid=%lu class=\"%s\"", pid, cls);
        count++;
    }
    if (in) fclose(in);
    if (count) return Fail("%d window(s) appeared", count);
    Line("NOWINDOW");
    return true;
}

bool StepExit(const Step& s) {
    long want = 0;
    bool check = !s.arg.empty();
    if (check && !ParseInt(s.arg, &want)) return Fail("expected exit or exit:CODE");
    if (WaitForSingleObject(g_pi.hProcess, g_timeout) != WAIT_OBJECT_0)
        return Fail("timeout after %lu ms waiting for the program to end", g_timeout);
    ProgramEnded();
    Line("EXIT %lu", g_exitCode);
    if (check && g_exitCode != (DWORD)want) return Fail("exit code %lu, expected %ld", g_exitCode, want);
    return true;
}

// Runs drive_tool beside the driver and waits for it: the change is done
// when the step ends, so a box answered next sees the new disk.
bool StepDisk(const Step& s) {
    size_t eq = s.arg.find(L'=');
    if (eq != 1 || !iswalpha(s.arg[0])) return Fail("expected disk:L=FOLDER or disk:L=");
    std::wstring drive = s.arg.substr(0, 1) + L":";
    std::wstring folder = s.arg.substr(2);
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return Fail("cannot find the driver's own folder");
    std::wstring tool(self, n);
    tool = tool.substr(0, tool.find_last_of(L"\\/") + 1) + L"drive_tool.exe";
    std::wstring cmd = L"\"" + tool + L"\" " + (folder.empty() ? L"eject " + drive : L"set " + drive + L" \"" + folder + L"\"");
    std::vector<wchar_t> cmdBuf(cmd.begin(), cmd.end());
    cmdBuf.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(tool.c_str(), cmdBuf.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return Fail("cannot start %s (error %lu)", Utf8(tool).c_str(), GetLastError());
    DWORD wait = WaitForSingleObject(pi.hProcess, g_timeout), code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    if (wait != WAIT_OBJECT_0) return Fail("timeout after %lu ms waiting for drive_tool", g_timeout);
    if (code != 0) return Fail("drive_tool failed (exit %lu)", code);
    Line("DISK drive=%s folder=%s", Utf8(drive).c_str(), Q(folder).c_str());
    return true;
}

// The command line of another process, from its process parameters.
bool CommandLineOf(DWORD pid, std::wstring* out) {
    typedef LONG(WINAPI * QueryFn)(HANDLE, int, PVOID, ULONG, PULONG);
    QueryFn query = (QueryFn)(void*)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess");
    if (!query) return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!h) return false;
    struct { PVOID reserved1; PVOID peb; PVOID reserved2[2]; ULONG_PTR pid; PVOID reserved3; } basic = {};
    bool ok = false;
    PVOID params = nullptr;
    struct { USHORT length, maximum; PWSTR buffer; } line = {};
    // 32-bit layouts: PEB.ProcessParameters at 0x10, its CommandLine at 0x40.
    if (query(h, 0, &basic, sizeof basic, nullptr) == 0 &&
        ReadProcessMemory(h, (char*)basic.peb + 0x10, &params, sizeof params, nullptr) &&
        ReadProcessMemory(h, (char*)params + 0x40, &line, sizeof line, nullptr)) {
        std::vector<wchar_t> text(line.length / 2 + 1);
        if (ReadProcessMemory(h, line.buffer, text.data(), line.length, nullptr)) {
            *out = std::wstring(text.data(), line.length / 2);
            ok = true;
        }
    }
    CloseHandle(h);
    return ok;
}

bool StepCmdline() {
    HWND w = nullptr;
    DWORD start = GetTickCount();
    for (;;) {
        if ((w = Find(K_MAIN)) || (w = Find(K_PASSWORD)) || (w = Find(K_BOX))) break;
        if (!AnyAlive()) return Fail("the program ended (exit %lu) while waiting for a window", g_exitCode);
        if (GetTickCount() - start >= g_timeout) return Fail("timeout after %lu ms waiting for a window", g_timeout);
        Sleep(kPoll);
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    std::wstring line;
    if (!CommandLineOf(pid, &line)) return Fail("cannot read the command line of process %lu", pid);
    Line("CMDLINE process=%s text=%s", ProcessOf(w), Q(line).c_str());
    return true;
}

bool StepKill(const Step& s) {
    long code;
    if (!ParseInt(s.arg, &code)) return Fail("expected kill:CODE");
    if (!NeedTarget()) return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(g_target, &pid);
    const char* which = ProcessOf(g_target);
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!h) return Fail("cannot open process %lu", pid);
    bool ended = TerminateProcess(h, (UINT)code) && WaitForSingleObject(h, g_timeout) == WAIT_OBJECT_0;
    CloseHandle(h);
    if (!ended) return Fail("process %lu did not end", pid);
    Line("KILL process=%s", which);
    return true;
}

// The key state is per input queue: attached to the target's thread, the
// driver's SetKeyboardState is what the target's GetKeyState reads. The
// queues stay attached until the key is released.
DWORD g_attachedThread;

bool StepShift(const Step& s) {
    long down;
    if (!ParseInt(s.arg, &down) || (down != 0 && down != 1)) return Fail("expected shift:1 or shift:0");
    if (!NeedTarget()) return false;
    DWORD thread = GetWindowThreadProcessId(g_target, nullptr);
    if (g_attachedThread != thread) {
        if (g_attachedThread) AttachThreadInput(GetCurrentThreadId(), g_attachedThread, FALSE);
        g_attachedThread = 0;
        if (!AttachThreadInput(GetCurrentThreadId(), thread, TRUE)) return Fail("cannot attach to the target's input");
        g_attachedThread = thread;
    }
    BYTE keys[256];
    if (!GetKeyboardState(keys)) return Fail("cannot read the key state");
    BYTE state = down ? 0x80 : 0;
    keys[VK_SHIFT] = keys[VK_LSHIFT] = state;
    if (!SetKeyboardState(keys)) return Fail("cannot set the key state");
    if (!down) {
        AttachThreadInput(GetCurrentThreadId(), g_attachedThread, FALSE);
        g_attachedThread = 0;
    }
    return true;
}

// ---- the folder browser ---------------------------------------------------

// Item texts live in the browser's process: TVM_GETITEMW writes them into
// memory the driver allocates there.
struct RemoteItem {
    HANDLE process = nullptr;
    char* block = nullptr;
    ~RemoteItem() {
        if (block) VirtualFreeEx(process, block, 0, MEM_RELEASE);
        if (process) CloseHandle(process);
    }
    bool Open(HWND tree) {
        DWORD pid = 0;
        GetWindowThreadProcessId(tree, &pid);
        process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (!process) return false;
        block = (char*)VirtualAllocEx(process, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        return block != nullptr;
    }
    bool Text(HWND tree, HTREEITEM item, std::wstring* out) {
        const int chars = (4096 - (int)sizeof(TVITEMW)) / (int)sizeof(wchar_t);
        TVITEMW it = {};
        it.mask = TVIF_TEXT | TVIF_HANDLE;
        it.hItem = item;
        it.pszText = (LPWSTR)(block + sizeof it);
        it.cchTextMax = chars;
        static const wchar_t empty = 0;
        if (!WriteProcessMemory(process, block, &it, sizeof it, nullptr) ||
            !WriteProcessMemory(process, block + sizeof it, &empty, sizeof empty, nullptr) ||
            !SendT(tree, TVM_GETITEMW, 0, (LPARAM)block))
            return false;
        // The tree may point pszText at its own copy of the text.
        if (!ReadProcessMemory(process, block, &it, sizeof it, nullptr)) return false;
        std::vector<wchar_t> text(chars + 1, 0);
        if (!ReadProcessMemory(process, it.pszText, text.data(), chars * sizeof(wchar_t), nullptr)) return false;
        *out = text.data();
        return true;
    }
};

HWND TreeOf(HWND box) { return FindWindowExW(box, nullptr, L"SysTreeView32", nullptr); }

std::vector<HTREEITEM> ChildItems(HWND tree, HTREEITEM parent) {
    std::vector<HTREEITEM> r;
    HTREEITEM i = (HTREEITEM)SendT(tree, TVM_GETNEXTITEM, parent ? TVGN_CHILD : TVGN_ROOT, (LPARAM)parent);
    for (; i; i = (HTREEITEM)SendT(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)i)) r.push_back(i);
    return r;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

// A drive shows as "Label (C:)" or as "C:\".
bool IsDriveText(const std::wstring& text, const std::wstring& drive) {
    std::wstring paren = L"(" + drive + L")";
    return SameName(text, drive) || SameName(text, drive + L"\\") ||
           (text.size() >= paren.size() && SameName(text.substr(text.size() - paren.size()), paren));
}

// Opens parent and waits until one of its children is what match accepts
// (the browser fills a branch when it is first opened, perhaps later).
template <class Match>
bool FindChild(HWND tree, RemoteItem& remote, HTREEITEM parent, Match match, HTREEITEM* found,
               std::wstring* seen) {
    SendT(tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)parent);
    DWORD start = GetTickCount();
    for (;;) {
        seen->clear();
        for (HTREEITEM c : ChildItems(tree, parent)) {
            std::wstring t;
            if (!remote.Text(tree, c, &t)) continue;
            if (match(t)) { *found = c; return true; }
            *seen += (seen->empty() ? L"" : L", ") + t;
        }
        if (GetTickCount() - start >= g_timeout) return false;
        Sleep(kPoll);
    }
}

// The drive sits at most two levels below the tree's roots (Desktop >
// My Computer > C:): breadth first, opening each branch on the way, looked
// at again until it shows up or the deadline passes.
bool FindDrive(HWND tree, RemoteItem& remote, const std::wstring& drive, HTREEITEM* found, std::wstring* seen) {
    DWORD start = GetTickCount();
    for (;;) {
        std::vector<HTREEITEM> level = ChildItems(tree, nullptr);
        seen->clear();
        for (int depth = 0; depth < 3 && !level.empty(); depth++) {
            for (HTREEITEM i : level) {
                std::wstring t;
                if (!remote.Text(tree, i, &t)) continue;
                if (IsDriveText(t, drive)) { *found = i; return true; }
                *seen += (seen->empty() ? L"" : L", ") + t;
            }
            std::vector<HTREEITEM> next;
            for (HTREEITEM i : level) {
                if (depth == 2) break;
                SendT(tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)i);
                for (HTREEITEM c : ChildItems(tree, i)) next.push_back(c);
            }
            level = next;
        }
        if (GetTickCount() - start >= g_timeout) return false;
        Sleep(kPoll);
    }
}

// browse:PATH selects PATH in the browser's tree as a user would: open the
// drive, then each folder of the path in turn, and select the last.
bool StepBrowse(const Step& s) {
    std::wstring path = WinPath(s.arg);
    if (path.size() < 2 || path[1] != L':') return Fail("expected browse:L:\\FOLDER...");
    HWND box = nullptr, tree = nullptr;
    DWORD start = GetTickCount();
    for (;;) {
        if (!WaitFor(K_BOX, &box, "the folder browser")) return false;
        if ((tree = TreeOf(box))) break;
        if (GetTickCount() - start >= g_timeout) return Fail("timeout after %lu ms: the box has no tree", g_timeout);
        Sleep(kPoll);
    }
    RemoteItem remote;
    if (!remote.Open(tree)) return Fail("cannot reach the browser's memory (error %lu)", GetLastError());
    std::wstring drive = path.substr(0, 2), seen;
    HTREEITEM item = nullptr;
    if (!FindDrive(tree, remote, drive, &item, &seen))
        return Fail("timeout after %lu ms: no drive %s in the tree (there: %s)", g_timeout, Utf8(drive).c_str(),
                    Q(seen).c_str());
    size_t at = 2;
    while (at < path.size()) {
        while (at < path.size() && path[at] == L'\\') at++;
        size_t end = path.find(L'\\', at);
        if (end == std::wstring::npos) end = path.size();
        if (end == at) break;
        std::wstring name = path.substr(at, end - at);
        auto isName = [&](const std::wstring& t) { return SameName(t, name); };
        HTREEITEM next;
        if (!FindChild(tree, remote, item, isName, &next, &seen))
            return Fail("timeout after %lu ms: no folder %s in the tree (there: %s)", g_timeout,
                        Q(name).c_str(), Q(seen).c_str());
        item = next;
        at = end;
    }
    SendT(tree, TVM_ENSUREVISIBLE, 0, (LPARAM)item);
    SendT(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)item);
    if ((HTREEITEM)SendT(tree, TVM_GETNEXTITEM, TVGN_CARET, 0) != item) return Fail("the tree did not take the selection");
    std::wstring text;
    remote.Text(tree, item, &text);
    Line("BROWSE text=%s", Q(text).c_str());
    return true;
}

bool RunStep(const Step& s) {
    const std::wstring& v = s.verb;
    long n;
    if (v == L"box") return StepBox(s);
    if (v == L"peekbox") return StepPeekBox();
    if (v == L"answer") return StepAnswer(s);
    if (v == L"freeze") return StepFreeze();
    if (v == L"thaw") { Thaw(); return true; }
    if (v == L"sync") return StepSync();
    if (v == L"enabled") return StepState(s, false);
    if (v == L"visible") return StepState(s, true);
    if (v == L"waitfile") return StepWaitFile(s);
    if (v == L"dialog") return StepDialog(K_MAIN);
    if (v == L"pwdialog") return StepDialog(K_PASSWORD);
    if (v == L"password") return StepPassword(s);
    if (v == L"handle") {
        // The target's window handle in decimal, for a second program's -parent=.
        if (!NeedTarget()) return false;
        std::wstring f = WinPath(s.arg);
        FILE* out = _wfopen(f.c_str(), L"w");
        if (!out) return Fail("cannot write %s", Utf8(f).c_str());
        fprintf(out, "%lu\n", (unsigned long)(ULONG_PTR)g_target);
        fclose(out);
        return true;
    }
    if (v == L"snap") {
        if (!NeedTarget()) return false;
        PrintDialog(g_target);
        return true;
    }
    if (v == L"set") return StepSet(s);
    if (v == L"check") return StepCheck(s);
    if (v == L"click") return StepClick(s, true);
    if (v == L"command") return StepClick(s, false);
    if (v == L"lclick") return StepLClick(s);
    if (v == L"key") return StepKey(s);
    if (v == L"text") return StepText(s);
    // A target that closed already (say with the box that ended it) is gone.
    if (v == L"gone") return g_target ? WaitGone(g_target, "the target") : NeedTarget();
    if (v == L"nobox") return StepNoBox(s);
    if (v == L"sleep") {
        if (!ParseInt(s.arg, &n) || n < 0) return Fail("expected sleep:MS");
        Sleep((DWORD)n);
        return true;
    }
    if (v == L"timeout") {
        if (!ParseInt(s.arg, &n) || n <= 0) return Fail("expected timeout:MS");
        g_timeout = (DWORD)n;
        return true;
    }
    if (v == L"shot") {
        std::wstring f = WinPath(s.arg);
        Settle();
        if (!Screenshot(f)) return Fail("cannot write %s", Utf8(f).c_str());
        Line("SHOT file=%s", Q(s.arg).c_str());
        return true;
    }
    if (v == L"exit") return StepExit(s);
    if (v == L"nowindow") return StepNoWindow();
    if (v == L"disk") return StepDisk(s);
    if (v == L"cmdline") return StepCmdline();
    if (v == L"kill") return StepKill(s);
    if (v == L"shift") return StepShift(s);
    if (v == L"browse") return StepBrowse(s);
    if (v == L"touch") {
        std::wstring f = WinPath(s.arg);
        HANDLE h = CreateFileW(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return Fail("cannot create %s", Utf8(f).c_str());
        CloseHandle(h);
        return true;
    }
    return Fail("unknown step");
}

int Usage() {
    fprintf(stderr,
            "usage: sfxdriver [--cwd DIR] [--args TEXT] [--timeout MS] [--shot-on-fail FILE] [--times]\n"
            "                 [--env NAME=VALUE]... [--unquoted] PROGRAM STEP...\n"
            "(the steps are listed at the top of sfxdriver.cpp)\n");
    return 2;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return Usage();
    std::wstring cwd, args, program;
    bool unquoted = false;
    int i = 1;
    for (; i < argc; i++) {
        std::wstring a = argv[i];
        if (a.size() < 2 || a.compare(0, 2, L"--") != 0) break;
        if (a == L"--times") { g_times = true; continue; }
        if (a == L"--unquoted") { unquoted = true; continue; }
        if (i + 1 >= argc) return Usage();
        if (a == L"--cwd") cwd = WinPath(argv[++i]);
        else if (a == L"--args") args = argv[++i];
        else if (a == L"--shot-on-fail") g_shotOnFail = WinPath(argv[++i]);
        else if (a == L"--env") {
            std::wstring e = argv[++i];
            size_t eq = e.find(L'=');
            if (eq == std::wstring::npos || eq == 0) return Usage();
            std::wstring value = e.substr(eq + 1);
            SetEnvironmentVariableW(e.substr(0, eq).c_str(), value.empty() ? nullptr : value.c_str());
        }
        else if (a == L"--timeout") {
            long t;
            if (!ParseInt(argv[++i], &t) || t <= 0) return Usage();
            g_timeout = (DWORD)t;
        } else return Usage();
    }
    if (i >= argc) return Usage();
    program = WinPath(argv[i++]);
    std::vector<Step> steps;
    for (int k = 1; i < argc; i++, k++) {
        Step s;
        s.index = k;
        s.raw = argv[i];
        size_t c = s.raw.find(L':');
        s.verb = s.raw.substr(0, c);
        if (c != std::wstring::npos) s.arg = s.raw.substr(c + 1);
        steps.push_back(s);
    }

    // Start the desktop process now if it is not running, so that it is not
    // started from inside the job and killed with it.
    GetWindowThreadProcessId(GetDesktopWindow(), &g_desktopPid);

    // A job holds the program and whatever it starts, so that a failed step
    // can end them all, and so that windows of other tests' programs on the
    // same display are not mistaken for ours.
    g_job = CreateJobObjectW(nullptr, nullptr);
    if (g_job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION li = {};
        li.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(g_job, JobObjectExtendedLimitInformation, &li, sizeof li);
    }
    if (!InstallIconHook()) Line("NOTE icon hook not installed: icons read as unknown");
    // For nowindow: the run's processes inherit the file's name (the
    // desktop, started above, does not). Beside the driver, not in the
    // temporary folder, which tests look into.
    bool noWindowStep = false;
    for (const Step& s : steps) noWindowStep |= s.verb == L"nowindow";
    wchar_t self[MAX_PATH];
    DWORD sn = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (noWindowStep && sn && sn < MAX_PATH) {
        std::wstring dir(self, sn);
        dir = dir.substr(0, dir.find_last_of(L"\\/") + 1);
        wchar_t name[40];
        swprintf(name, 40, L"sfxdriver-windows-%lu.txt", GetCurrentProcessId());
        g_windowsFile = dir + name;
        DeleteFileW(g_windowsFile.c_str());
        SetEnvironmentVariableW(L"SFX_DRIVER_WINDOWS", g_windowsFile.c_str());
    }
    std::wstring cmd = unquoted ? program : L"\"" + program + L"\"";
    if (!args.empty()) cmd += L" " + args;
    std::vector<wchar_t> cmdBuf(cmd.begin(), cmd.end());
    cmdBuf.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    if (!CreateProcessW(program.c_str(), cmdBuf.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                        nullptr, cwd.empty() ? nullptr : cwd.c_str(), &si, &g_pi)) {
        Line("FAIL start: cannot start %s (error %lu)", Q(program).c_str(), GetLastError());
        return 3;
    }
    g_jobWorks = g_job && AssignProcessToJobObject(g_job, g_pi.hProcess);
    ResumeThread(g_pi.hThread);
    Line("START pid=%lu screen=%dx%d", g_pi.dwProcessId, GetSystemMetrics(SM_CXSCREEN),
         GetSystemMetrics(SM_CYSCREEN));

    bool exited = false;
    for (const Step& s : steps) {
        if (!RunStep(s)) {
            Line("FAIL step %d (%s): %s", s.index, Utf8(s.raw).c_str(), g_failReason.c_str());
            if (!g_shotOnFail.empty() && Screenshot(g_shotOnFail)) Line("SHOT file=%s", Q(g_shotOnFail).c_str());
            KillAll();
            if (!g_windowsFile.empty()) DeleteFileW(g_windowsFile.c_str());
            return 1;
        }
        if (s.verb == L"exit") exited = true;
    }
    Thaw();  // a program left frozen could not end
    if (!exited) {
        Step last = {(int)steps.size() + 1, L"exit", L"exit", L""};
        if (!StepExit(last)) {
            Line("FAIL step %d (end): %s", last.index, g_failReason.c_str());
            if (!g_shotOnFail.empty() && Screenshot(g_shotOnFail)) Line("SHOT file=%s", Q(g_shotOnFail).c_str());
            KillAll();
            return 1;
        }
    }
    // Nothing of the program may outlive the driver.
    KillAll();
    if (!g_windowsFile.empty()) DeleteFileW(g_windowsFile.c_str());
    return 0;
}
