// Delay-loaded system libraries come from the system folder only, never from
// the program's folder or the current one.
#include "platform/win32/delay_load.h"

#include <windows.h>
#include <delayimp.h>

static FARPROC WINAPI LoadFromSystemFolder(unsigned note, PDelayLoadInfo info) {
    if (note != dliNotePreLoadLibrary) return NULL;
    HMODULE module = LoadLibraryExA(info->szDll, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
        // Systems without the search flag: the same library by its full path.
        char path[MAX_PATH + 16];
        UINT n = GetSystemDirectoryA(path, MAX_PATH);
        if (n == 0 || n >= MAX_PATH || n + 2 + lstrlenA(info->szDll) > (int)sizeof path) return NULL;
        lstrcatA(path, "\\");
        lstrcatA(path, info->szDll);
        module = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    return (FARPROC)module;
}

extern "C" {
PfnDliHook __pfnDliNotifyHook2 = LoadFromSystemFolder;
}

// The system libraries bound later load libraries of their own; without this
// those are searched in the program's folder first, where a planted file of
// the same name would win. Systems without the call keep the classic order.
void RestrictLibrarySearchToSystemFolder() {
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    SetDefaultDllDirectoriesFn restrict = (SetDefaultDllDirectoriesFn)(void*)GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
    if (restrict) restrict(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryA("");
}
