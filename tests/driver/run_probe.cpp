// The program a self-extractor starts after its unzip, in the tests of
// --run: it writes what it was given (its command line, working folder, own
// path and the files beside it) to the file named by SFX_PROBE_REPORT, then
// ends with the code in SFX_PROBE_EXIT, or by an access violation when
// SFX_PROBE_CRASH is set.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

static void Line(FILE* f, const char* key, const char* value) { fprintf(f, "%s=%s\n", key, value); }

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char report[MAX_PATH], text[4096];
    if (!GetEnvironmentVariableA("SFX_PROBE_REPORT", report, sizeof report)) return 99;
    FILE* f = fopen(report, "wb");
    if (!f) return 98;
    Line(f, "cmdline", GetCommandLineA());
    GetCurrentDirectoryA(sizeof text, text);
    Line(f, "cwd", text);
    GetModuleFileNameA(NULL, text, sizeof text);
    Line(f, "self", text);
    char* slash = strrchr(text, '\\');
    if (slash) {
        strcpy(slash + 1, "*");
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(text, &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, "..")) Line(f, "file", found.cFileName);
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
    }
    fclose(f);
    if (GetEnvironmentVariableA("SFX_PROBE_CRASH", text, sizeof text)) *(volatile int*)0 = 1;
    if (GetEnvironmentVariableA("SFX_PROBE_EXIT", text, sizeof text)) return atoi(text);
    return 0;
}
