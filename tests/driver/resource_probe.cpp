// Reads a program's resources through the system's own calls, as Explorer
// and the taskbar do: prints its version strings and fixed numbers
// (GetFileVersionInfo, VerQueryValue), what its manifest asks for, and the
// pixels of its first icon at the sizes asked for (ExtractIconEx for the
// shell's 32 and 16 pixels, LoadImage for any size), for the tests of
// mksfx's resources.
// usage: resource_probe FILE [SIZE...]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static void PrintUtf8(const wchar_t* text) {
    char utf8[32768];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    fputs(n > 0 ? utf8 : "?", stdout);
}

static void PrintVersion(const wchar_t* path) {
    DWORD ignored, size = GetFileVersionInfoSizeW(path, &ignored);
    if (!size) {
        printf("version none\n");
        return;
    }
    BYTE* data = (BYTE*)malloc(size);
    GetFileVersionInfoW(path, 0, size, data);
    VS_FIXEDFILEINFO* fixed;
    UINT len;
    if (VerQueryValueW(data, L"\\", (void**)&fixed, &len))
        printf("fixed %u.%u.%u.%u %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
               HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS),
               LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
    static const wchar_t* const keys[] = {L"CompanyName",    L"FileDescription", L"FileVersion",   L"ProductName",
                                          L"ProductVersion", L"LegalCopyright",  L"InternalName", L"OriginalFilename"};
    WORD* translation;
    if (!VerQueryValueW(data, L"\\VarFileInfo\\Translation", (void**)&translation, &len) || len < 4) {
        printf("translation none\n");
        return;
    }
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; i++) {
        wchar_t query[128];
        wchar_t* value;
        swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1], keys[i]);
        if (!VerQueryValueW(data, query, (void**)&value, &len)) continue;
        printf("string ");
        PrintUtf8(keys[i]);
        printf("=");
        PrintUtf8(value);
        printf("\n");
    }
    free(data);
}

// The icon's colour bitmap as 32-bit RGBA rows, top row first.
static void PrintIcon(const char* how, int asked, HICON icon) {
    ICONINFO info;
    BITMAP bm;
    if (!icon || !GetIconInfo(icon, &info) || !info.hbmColor || !GetObject(info.hbmColor, sizeof bm, &bm)) {
        printf("icon %s %d none\n", how, asked);
        return;
    }
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bm.bmWidth;
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    BYTE* px = (BYTE*)malloc((size_t)bm.bmWidth * bm.bmHeight * 4);
    HDC dc = GetDC(NULL);
    GetDIBits(dc, info.hbmColor, 0, bm.bmHeight, px, &bi, DIB_RGB_COLORS);
    ReleaseDC(NULL, dc);
    printf("icon %s %d %dx%d ", how, asked, (int)bm.bmWidth, (int)bm.bmHeight);
    for (int i = 0; i < bm.bmWidth * bm.bmHeight; i++)
        printf("%02x%02x%02x%02x", px[4 * i + 2], px[4 * i + 1], px[4 * i], px[4 * i + 3]);
    printf("\n");
    free(px);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

// The manifest as the loader finds it (RT_MANIFEST 1): the level it asks
// for and how many systems it names as supported.
static void PrintManifest(HMODULE module) {
    HRSRC found = module ? FindResourceW(module, MAKEINTRESOURCEW(1), (LPCWSTR)RT_MANIFEST) : NULL;
    HGLOBAL loaded = found ? LoadResource(module, found) : NULL;
    if (!loaded) {
        printf("manifest none\n");
        return;
    }
    DWORD size = SizeofResource(module, found);
    char* text = (char*)calloc(size + 1, 1);
    memcpy(text, LockResource(loaded), size);
    const char* level = strstr(text, "level=\"");
    int supported = 0;
    for (const char* p = text; (p = strstr(p, "<supportedOS ")) != NULL; p++) supported++;
    printf("manifest level=%.*s supportedOS=%d\n", level ? (int)strcspn(level + 7, "\"") : 4,
           level ? level + 7 : "none", supported);
    free(text);
}

static BOOL CALLBACK FirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
    *(LPWSTR*)found = name;
    return FALSE;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    PrintVersion(argv[1]);
    HICON large = NULL, small = NULL;
    if (ExtractIconExW(argv[1], 0, &large, &small, 1) > 0) {
        PrintIcon("extract", 32, large);
        PrintIcon("extract", 16, small);
    }
    HMODULE module = LoadLibraryExW(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
    PrintManifest(module);
    for (int i = 2; i < argc; i++) {
        int size = _wtoi(argv[i]);
        // the first icon group, whatever its number
        HICON icon = NULL;
        if (module) {
            LPWSTR group = NULL;
            EnumResourceNamesW(module, (LPCWSTR)RT_GROUP_ICON, FirstName, (LONG_PTR)&group);
            icon = (HICON)LoadImageW(module, (LPCWSTR)group, IMAGE_ICON, size, size, 0);
        }
        PrintIcon("load", size, icon);
    }
    fflush(stdout);
    return 0;
}
