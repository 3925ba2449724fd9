// dialog_fit: opens the two dialogs of a finished self-extractor in each
// language it holds, on the real window system at the dialogs' own font,
// and measures every text against its control: the templates' texts and
// the texts the dialog puts in at run time (the instruction with a long
// file name or its stand-in, the status line's texts).
//
//   dialog_fit FILE.exe [LANGID]    all languages, or the one given (hex)
//
// One line per text ("ok" or "FAIL"), a line per character beyond ASCII
// that no font has a glyph for, then "N texts, M do not fit" (characters
// counted as texts); the exit code is 1 when one does not fit or is not
// drawn.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "resources/resource_ids.h"

namespace {

// A file name of the longest length the instruction quotes (24 characters).
const wchar_t kLongName[] = L"hello-world-setup-21.exe";
const wchar_t kManyFiles[] = L"99999";

HMODULE File;
int Texts, Faults;

std::wstring LoadText(LANGID language, UINT id) {
    HRSRC found = FindResourceExW(File, (LPCWSTR)RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
    if (!found) return L"";
    const WCHAR* p = (const WCHAR*)LockResource(LoadResource(File, found));
    for (UINT i = id % 16; i; i--) p += *p + 1;
    return std::wstring(p + 1, *p);
}

std::wstring Replace(std::wstring text, const wchar_t* placeholder, const std::wstring& value) {
    size_t at = text.find(placeholder);
    if (at != std::wstring::npos) text.replace(at, wcslen(placeholder), value);
    return text;
}

// The text as drawn: a single "&" marks the key letter and is not shown.
std::wstring Shown(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == L'&' && i + 1 < text.size()) i++;
        out += text[i];
    }
    return out;
}

std::string Utf8(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), NULL, 0, NULL, NULL);
    std::string out(n, 0);
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &out[0], n, NULL, NULL);
    for (char& c : out)
        if (c == '\n') c = '|';
    return out;
}

void Report(LANGID language, int dialog, int control, const std::wstring& text, int need, int room, int height,
            int roomHeight) {
    Texts++;
    bool fits = need <= room && height <= roomHeight;
    if (!fits) Faults++;
    printf("%04x %d/%d %s need %dx%d room %dx%d \"%s\"\n", language, dialog, control, fits ? "ok" : "FAIL", need,
           height, room, roomHeight, Utf8(text).c_str());
}

// Text in the control's font: one line of at most the control's width, or
// for a static text the lines it wraps into, within its height.
void Measure(LANGID language, int dialog, HWND control, const std::wstring& text) {
    wchar_t cls[32];
    GetClassNameW(control, cls, 32);
    LONG style = GetWindowLongW(control, GWL_STYLE);
    RECT client;
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(control, WM_GETFONT, 0, 0));
    int id = GetDlgCtrlID(control);
    if (!_wcsicmp(cls, L"Static")) {
        RECT r = {0, 0, client.right, 0};
        UINT flags = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
        DrawTextW(dc, text.c_str(), -1, &r, flags);
        Report(language, dialog, id, text, r.right, client.right, r.bottom, client.bottom);
    } else {
        std::wstring shown = Shown(text);
        SIZE size;
        GetTextExtentPoint32W(dc, shown.c_str(), (int)shown.size(), &size);
        // A push button draws inside its frame; a check box's text starts
        // after the box.
        int frame = 2 * GetSystemMetrics(SM_CXEDGE);
        int type = style & BS_TYPEMASK;
        bool check = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX;
        int room = client.right - (check ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : frame);
        Report(language, dialog, id, text, size.cx, room, size.cy, client.bottom);
    }
    SelectObject(dc, old);
    ReleaseDC(control, dc);
}

// The character as the control's font draws it, 32 x 32 pixels.
std::vector<DWORD> Drawn(HWND control, wchar_t c) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 32;
    info.bmiHeader.biHeight = 32;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = NULL;
    HDC dc = CreateCompatibleDC(NULL);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, (HFONT)SendMessageW(control, WM_GETFONT, 0, 0));
    RECT all = {0, 0, 32, 32};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    TextOutW(dc, 2, 2, &c, 1);
    GdiFlush();
    std::vector<DWORD> pixels((DWORD*)bits, (DWORD*)bits + 32 * 32);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

// Each character of the dialog's texts beyond ASCII drawn as a glyph of its
// own, not as the box of a character its fonts lack (a private-use
// character draws as that box).
void CheckGlyphs(LANGID language, int dialog, HWND window) {
    std::wstring seen;
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t text[1024];
        GetWindowTextW(c, text, 1024);
        std::vector<DWORD> box = Drawn(c, 0xE000);
        for (const wchar_t* p = text; *p; p++) {
            if (*p < 0x80 || seen.find(*p) != std::wstring::npos) continue;
            seen += *p;
            Texts++;
            if (Drawn(c, *p) != box) continue;
            Faults++;
            printf("%04x %d glyph U+%04X FAIL: drawn as a box\n", language, dialog, *p);
        }
    }
    printf("%04x %d glyphs of %d characters ok\n", language, dialog, (int)seen.size());
}

INT_PTR CALLBACK Quiet(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The dialog from its template in the language, not shown.
HWND OpenDialog(LANGID language, int id) {
    HRSRC found = FindResourceExW(File, (LPCWSTR)RT_DIALOG, MAKEINTRESOURCEW(id), language);
    if (!found) return NULL;
    DWORD size = SizeofResource(File, found);
    std::vector<BYTE> copy((BYTE*)LockResource(LoadResource(File, found)),
                           (BYTE*)LockResource(LoadResource(File, found)) + size);
    // DLGTEMPLATEEX: the style after version, signature and help id.
    DWORD* style = (DWORD*)&copy[12];
    *style &= ~WS_VISIBLE;
    return CreateDialogIndirectParamW(GetModuleHandleW(NULL), (LPCDLGTEMPLATEW)copy.data(), NULL, Quiet, 0);
}

void MeasureTemplateTexts(LANGID language, int dialog, HWND window) {
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t text[1024];
        if (GetWindowTextW(c, text, 1024) > 0) Measure(language, dialog, c, text);
    }
}

// The caption in the caption font, beside the close button.
void MeasureCaption(LANGID language, HWND window) {
    wchar_t text[256];
    GetWindowTextW(window, text, 256);
    NONCLIENTMETRICSW metrics = {sizeof metrics};
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size;
    GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    DeleteObject(font);
    RECT r;
    GetWindowRect(window, &r);
    int room = r.right - r.left - 2 * GetSystemMetrics(SM_CXFIXEDFRAME) - GetSystemMetrics(SM_CXSIZE) - 8;
    Report(language, IDD_PASSWORD, 0, text, size.cx, room, size.cy, GetSystemMetrics(SM_CYCAPTION));
}

void MeasureLanguage(LANGID language) {
    HWND main = OpenDialog(language, IDD_MAIN);
    HWND password = OpenDialog(language, IDD_PASSWORD);
    if (!main || !password) {
        printf("%04x FAIL: a dialog does not open\n", language);
        Faults++;
        return;
    }
    MeasureTemplateTexts(language, IDD_MAIN, main);
    CheckGlyphs(language, IDD_MAIN, main);
    std::wstring instruction = LoadText(language, 1032);
    for (const std::wstring& name : {std::wstring(kLongName), LoadText(language, 1068)})
        Measure(language, IDD_MAIN, GetDlgItem(main, IDC_INSTRUCTION), Replace(instruction, L"%s", name));
    Measure(language, IDD_MAIN, GetDlgItem(main, IDC_STATUS), Replace(LoadText(language, 1031), L"%d", kManyFiles));
    Measure(language, IDD_MAIN, GetDlgItem(main, IDC_STATUS), LoadText(language, 1023));
    Measure(language, IDD_MAIN, GetDlgItem(main, IDC_STATUS), Replace(LoadText(language, 1050), L"%s", kLongName));
    MeasureTemplateTexts(language, IDD_PASSWORD, password);
    CheckGlyphs(language, IDD_PASSWORD, password);
    MeasureCaption(language, password);
    DestroyWindow(main);
    DestroyWindow(password);
}

BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR list) {
    ((std::vector<LANGID>*)list)->push_back(language);
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: dialog_fit FILE.exe [LANGID]\n");
        return 2;
    }
    File = LoadLibraryExW(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (!File) {
        fprintf(stderr, "dialog_fit: cannot load %ls\n", argv[1]);
        return 2;
    }
    // The progress meter's class: the dialog holds one.
    WNDCLASSW meter = {};
    meter.lpfnWndProc = DefWindowProcW;
    meter.hInstance = GetModuleHandleW(NULL);
    meter.lpszClassName = L"Meter";
    RegisterClassW(&meter);
    std::vector<LANGID> languages;
    if (argc > 2) languages.push_back((LANGID)wcstoul(argv[2], NULL, 16));
    else EnumResourceLanguagesW(File, (LPCWSTR)RT_DIALOG, MAKEINTRESOURCEW(IDD_MAIN), AddLanguage, (LONG_PTR)&languages);
    for (LANGID language : languages) MeasureLanguage(language);
    printf("%d texts, %d do not fit\n", Texts, Faults);
    return Faults ? 1 : 0;
}
