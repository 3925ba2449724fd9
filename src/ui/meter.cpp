// The Meter control: a bar whose filled part follows its position, with the
// status text centred across it in inverted colours over the filled part.
// Range and position live in the window's extra bytes; nothing else is kept.
#include "ui/meter.h"

#include <string.h>

#include "diag/error_path.h"
#include "diag/messages.h"
#include "paths/path_functions.h"
#include "state/sfx_state.h"

enum { RANGE_WORD = 0, POSITION_WORD = 2, FONT_POINTS = 8 };

void FormatStatusText(char* buffer, int size, const SfxProgress* progress) {
    const char* name = progress->EntryName ? FileNamePart(progress->EntryName) : "";
    FormatOrFail(buffer, size, LoadMessage(MSG_UNZIPPING), name);
}

// 8 points at the display's resolution, read on the screen's own device
// context, given back at once: a new display context per paint costs under
// Wine several times the rest of the paint.
static HFONT CreateMeterFont() {
    HDC display = GetDC(NULL);
    int height = -FONT_POINTS * GetDeviceCaps(display, LOGPIXELSY) / 72;
    ReleaseDC(NULL, display);
    return CreateFontA(height, 0, 0, 0, 0, 0, 0, 0, ANSI_CHARSET, 0, 0, DEFAULT_QUALITY, 0, "MS Shell Dlg");
}

// Two opaque text outputs paint every pixel: no background brush, no frame.
static LRESULT PaintMeter(HWND window) {
    int range = (uint16_t)SendMessageA(window, MeterGetRange, 0, 0);
    int position = (uint16_t)SendMessageA(window, MeterGetPos, 0, 0);
    char text[SFX_STATUS_TEXT];
    FormatStatusText(text, sizeof text, &TheRun.Progress);
    // Drawn in UTF-16: the A calls read the text in the font's character set
    // (1252 for this font), not in the process code page.
    WCHAR wide[SFX_STATUS_TEXT];
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, SFX_STATUS_TEXT);
    length = length > 0 ? length - 1 : 0;

    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    HFONT font = CreateMeterFont();
    HGDIOBJ previous = font ? SelectObject(dc, font) : NULL;
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    COLORREF highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    SetBkColor(dc, highlight);
    SetTextColor(dc, highlightText);

    RECT client;
    GetClientRect(window, &client);
    int width = client.right, height = client.bottom;
    int filled = range ? position * width / range : 0;
    int x = width / 2, y = 0;
    SIZE letter;
    bool measured = GetTextExtentPoint32A(dc, "X", 1, &letter) != 0;
    if (measured) {
        y = (height - letter.cy) / 4;
        RECT done = {0, 0, filled, height};
        ExtTextOutW(dc, x, y, ETO_CLIPPED | ETO_OPAQUE, &done, wide, length, NULL);
    }
    SetBkColor(dc, highlightText);
    SetTextColor(dc, highlight);
    RECT rest = {filled, 0, width, height};
    ExtTextOutW(dc, x, y, ETO_CLIPPED | ETO_OPAQUE, &rest, wide, length, NULL);

    if (font) {
        SelectObject(dc, previous);
        DeleteObject(font);
    }
    EndPaint(window, &paint);
    return 0;
}

static void StoreWord(HWND window, int index, WPARAM value) {
    SetWindowWord(window, index, (WORD)value);
    InvalidateRect(window, NULL, FALSE);
    UpdateWindow(window);
}

LRESULT CALLBACK MeterWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            SendMessageA(window, MeterSetRange, 100, 0);
            SendMessageA(window, MeterSetPos, 50, 0);
            return 0;
        case MeterSetRange: StoreWord(window, RANGE_WORD, wParam); return 0;
        case MeterGetRange: return (WORD)GetWindowWord(window, RANGE_WORD);
        case MeterSetPos: StoreWord(window, POSITION_WORD, wParam); return 0;
        case MeterGetPos: return (WORD)GetWindowWord(window, POSITION_WORD);
        case WM_GETDLGCODE: return DLGC_STATIC;
        case WM_PAINT: return PaintMeter(window);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

ATOM RegisterMeterClass(HINSTANCE instance) {
    WNDCLASSA meter = {};
    meter.style = CS_HREDRAW | CS_VREDRAW;
    meter.lpfnWndProc = MeterWindowProc;
    meter.cbWndExtra = 4;
    meter.hInstance = instance;
    meter.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    meter.lpszClassName = "Meter";
    return RegisterClassA(&meter);
}
