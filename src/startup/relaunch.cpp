// What the private copy knows of the file the user started.
#include "startup/relaunch.h"

#include <windows.h>
#include <shellapi.h>

bool GetOriginalProgramPath(SfxWideChar* buffer, int capacity) {
    // Without the marker anywhere no word can be it: the shell library, which
    // splits the words, need not be loaded at all.
    if (!wcsstr(GetCommandLineW(), L"-run=1")) return false;
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words) return false;
    bool marked = false;
    for (int i = 0; i < count; i++)
        if (wcscmp(words[i], L"-run=1") == 0) marked = true;
    bool found = false;
    if (marked) {
        for (int i = 0; i < count && !found; i++) {
            if (wcsncmp(words[i], L"-shortcut=", 10) == 0) {
                lstrcpynW(buffer, words[i] + 10, capacity);
                found = true;
            }
        }
    }
    LocalFree(words);
    return found;
}
