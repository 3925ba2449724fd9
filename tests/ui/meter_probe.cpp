// meter_probe: the Meter control in a window of its own, on the real window
// system.
//
//   meter_probe messages
//       checks the class, the range and position messages and their
//       synchronous repaint; one line per check, exit code 0 when all pass
//   meter_probe show NAME DIR
//       shows a row of meters with the positions and ranges of Shown below
//       and CurrentFileName = NAME, writes DIR\meters.txt with the colours
//       and where each one's client area is on the screen, and stays until
//       DIR\done exists (at most 30 s)
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "state/sfx_state.h"
#include "ui/meter.h"

namespace {

int Failures;

void Check(bool ok, const char* what, long got, long want) {
    printf("%s %s: got %ld, want %ld\n", ok ? "ok" : "FAIL", what, got, want);
    if (!ok) Failures++;
}

void Expect(const char* what, long got, long want) { Check(got == want, what, got, want); }

int Paints, Erases;
WNDPROC MeterProc;

LRESULT CALLBACK Counting(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT) Paints++;
    if (m == WM_ERASEBKGND) Erases++;
    return CallWindowProcA(MeterProc, w, m, wp, lp);
}

HWND MakeHost(int width, int height) {
    WNDCLASSA host = {};
    host.lpfnWndProc = DefWindowProcA;
    host.hInstance = GetModuleHandleA(nullptr);
    host.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    host.lpszClassName = "MeterProbeHost";
    RegisterClassA(&host);
    return CreateWindowExA(WS_EX_TOPMOST, "MeterProbeHost", "", WS_POPUP | WS_VISIBLE, 40, 40, width, height,
                           nullptr, nullptr, host.hInstance, nullptr);
}

HWND MakeMeter(HWND host, int x, int y, int w, int h) {
    return CreateWindowExA(0, "Meter", "", WS_CHILD | WS_VISIBLE | WS_BORDER, x, y, w, h, host, (HMENU)201,
                           GetModuleHandleA(nullptr), nullptr);
}

void Pump() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
}

long Send(HWND w, UINT m, WPARAM wp) { return (long)SendMessageA(w, m, wp, 0); }

int Messages() {
    WNDCLASSA info = {};
    Expect("class registered", GetClassInfoA(GetModuleHandleA(nullptr), "Meter", &info) != 0, 1);
    Expect("class style", info.style, CS_HREDRAW | CS_VREDRAW);
    Expect("extra window bytes", info.cbWndExtra, 4);
    Expect("no background brush", (long)(INT_PTR)info.hbrBackground, 0);
    Expect("arrow cursor", info.hCursor == LoadCursorA(nullptr, (LPCSTR)IDC_ARROW), 1);

    HWND host = MakeHost(320, 60);
    HWND meter = MakeMeter(host, 10, 10, 300, 20);
    Expect("range after creation", Send(meter, MeterGetRange, 0), 100);
    Expect("position after creation", Send(meter, MeterGetPos, 0), 50);
    Expect("dialog code", Send(meter, WM_GETDLGCODE, 0), DLGC_STATIC);

    // Values are 16-bit: the high bits of what is sent are dropped, and what
    // comes back is never negative.
    static const struct { UINT set, get; WPARAM value; long stored; const char* what; } Cases[] = {
        {MeterSetRange, MeterGetRange, 65536 + 40, 40, "range 65536 + 40"},
        {MeterSetPos, MeterGetPos, 65536 + 40, 40, "position 65536 + 40"},
        {MeterSetRange, MeterGetRange, 0xFFFF, 65535, "range 65535"},
        {MeterSetPos, MeterGetPos, 0x7FFF0000 | 0x8001, 0x8001, "position with high bits"},
        {MeterSetRange, MeterGetRange, 0, 0, "range 0"},
        {MeterSetPos, MeterGetPos, 1, 1, "position 1"},
    };
    for (const auto& c : Cases) {
        Expect(c.what, Send(meter, c.set, c.value), 0);
        Expect(c.what, Send(meter, c.get, 0), c.stored);
    }
    // Range and position are separate words.
    Send(meter, MeterSetRange, 300);
    Send(meter, MeterSetPos, 7);
    Expect("range beside position", Send(meter, MeterGetRange, 0), 300);
    Expect("position beside range", Send(meter, MeterGetPos, 0), 7);

    // A set repaints before it returns, and does not erase first.
    Pump();
    MeterProc = (WNDPROC)SetWindowLongPtrA(meter, GWLP_WNDPROC, (LONG_PTR)Counting);
    static const UINT Sets[] = {MeterSetPos, MeterSetRange};
    for (UINT set : Sets) {
        Paints = Erases = 0;
        Send(meter, set, 60);
        RECT pending;
        Expect(set == MeterSetPos ? "paints inside MeterSetPos" : "paints inside MeterSetRange", Paints, 1);
        Expect("without erasing", Erases, 0);
        Expect("nothing left to paint", GetUpdateRect(meter, &pending, FALSE), 0);
    }
    // The getters change nothing on the screen.
    Paints = 0;
    Send(meter, MeterGetPos, 0);
    Send(meter, MeterGetRange, 0);
    Expect("getters do not paint", Paints, 0);
    DestroyWindow(host);
    printf("%s\n", Failures ? "FAILED" : "PASSED");
    return Failures ? 1 : 0;
}

// Position, range: half, nothing (range 0), full, over the range, a third.
const struct { int pos, range; } Shown[] = {{50, 100}, {30, 0}, {100, 100}, {250, 100}, {1, 3}};

int Show(const char* name, const char* dir) {
    TheRun.Progress.EntryName = name;
    const int count = sizeof Shown / sizeof Shown[0], w = 330, h = 22, gap = 10;
    HWND host = MakeHost(w + 2 * gap, count * (h + gap) + gap);
    HWND meters[count];
    for (int i = 0; i < count; i++) {
        meters[i] = MakeMeter(host, gap, gap + i * (h + gap), w, h);
        SendMessageA(meters[i], MeterSetRange, Shown[i].range, 0);
        SendMessageA(meters[i], MeterSetPos, Shown[i].pos, 0);
    }
    SetForegroundWindow(host);
    UpdateWindow(host);
    Pump();

    // The meter's own font, to tell the test the height of "X".
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    int height = -8 * GetDeviceCaps(display, LOGPIXELSY) / 72;
    HDC dc = GetDC(meters[0]);
    HFONT font = CreateFontA(height, 0, 0, 0, 0, 0, 0, 0, ANSI_CHARSET, 0, 0, DEFAULT_QUALITY, 0, "MS Shell Dlg");
    HGDIOBJ old = SelectObject(dc, font);
    SIZE x, line;
    GetTextExtentPoint32A(dc, "X", 1, &x);
    char text[SFX_STATUS_TEXT];
    FormatStatusText(text, sizeof text, &TheRun.Progress);
    GetTextExtentPoint32A(dc, text, (int)strlen(text), &line);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(meters[0], dc);
    DeleteDC(display);

    char path[MAX_PATH], ready[MAX_PATH], doneFile[MAX_PATH];
    snprintf(path, sizeof path, "%s\\meters.tmp", dir);
    snprintf(ready, sizeof ready, "%s\\meters.txt", dir);
    snprintf(doneFile, sizeof doneFile, "%s\\done", dir);
    FILE* out = fopen(path, "w");
    if (!out) return 1;
    COLORREF hi = GetSysColor(COLOR_HIGHLIGHT), fore = GetSysColor(COLOR_HIGHLIGHTTEXT);
    fprintf(out, "COLORS highlight=%02x%02x%02x highlighttext=%02x%02x%02x xheight=%ld textwidth=%ld\n",
            GetRValue(hi), GetGValue(hi), GetBValue(hi), GetRValue(fore), GetGValue(fore), GetBValue(fore), x.cy,
            line.cx);
    for (int i = 0; i < count; i++) {
        RECT r;
        GetClientRect(meters[i], &r);
        POINT p = {0, 0};
        ClientToScreen(meters[i], &p);
        fprintf(out, "METER x=%ld y=%ld w=%ld h=%ld pos=%d range=%d\n", p.x, p.y, r.right, r.bottom, Shown[i].pos,
               Shown[i].range);
    }
    fclose(out);
    MoveFileA(path, ready);  // whole or not at all for the reader
    for (int t = 0; t < 600 && GetFileAttributesA(doneFile) == INVALID_FILE_ATTRIBUTES; t++) {
        Pump();
        Sleep(50);
    }
    DestroyWindow(host);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (!RegisterMeterClass(GetModuleHandleA(nullptr))) {
        printf("FAIL RegisterMeterClass\n");
        return 1;
    }
    if (argc == 2 && !strcmp(argv[1], "messages")) return Messages();
    if (argc == 4 && !strcmp(argv[1], "show")) return Show(argv[2], argv[3]);
    fprintf(stderr, "usage: meter_probe messages | show NAME DIR\n");
    return 2;
}
