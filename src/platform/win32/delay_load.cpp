// Delay-loaded system libraries come from the system folder only, never from
// the program's folder or the current one.
#include "platform/win32/delay_load.h"

#include <windows.h>
#include <delayimp.h>

static HMODULE LoadFromSystemFolder(const char* dll) {
    HMODULE module = LoadLibraryExA(dll, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
        // Systems without the search flag: the same library by its full path.
        char path[MAX_PATH + 16];
        UINT n = GetSystemDirectoryA(path, MAX_PATH);
        if (n == 0 || n >= MAX_PATH || n + 2 + lstrlenA(dll) > (int)sizeof path) return NULL;
        lstrcatA(path, "\\");
        lstrcatA(path, dll);
        module = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    return module;
}

extern "C" IMAGE_DOS_HEADER __ImageBase;

static void* AtRva(DWORD rva) { return (BYTE*)&__ImageBase + rva; }

// The delay-load helper that the import thunks call on a function's first
// use: the library from the system folder, the function by its name,
// its address into the slot. In place of the tool chain's, which carries
// unloading, a notification hook and unwind tables the stub has no use for
// (about 2 KB). A library or function that cannot be had is the same
// exception as there: the process ends.
extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC* slot) {
    HMODULE* handle = (HMODULE*)AtRva(descriptor->rvaHmod);
    DWORD code = VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND);
    if (!*handle) *handle = LoadFromSystemFolder((const char*)AtRva(descriptor->rvaDLLName));
    FARPROC function = NULL;
    if (*handle) {
        code = VcppException(ERROR_SEVERITY_ERROR, ERROR_PROC_NOT_FOUND);
        size_t index = (PImgThunkData)slot - (PImgThunkData)AtRva(descriptor->rvaIAT);
        // By name: the delay libraries are made from the names alone
        // (cmake/make-delay-lib.sh).
        PCImgThunkData name = (PCImgThunkData)AtRva(descriptor->rvaINT) + index;
        function = GetProcAddress(*handle, (LPCSTR)((PIMAGE_IMPORT_BY_NAME)AtRva((DWORD)name->u1.AddressOfData))->Name);
    }
    if (!function) RaiseException(code, 0, 0, NULL);
    *slot = function;
    return function;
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
