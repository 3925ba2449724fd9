// Delay-loaded system libraries come from the system folder only, never from
// the program's folder or the current one.
#include "platform/win32/delay_load.h"

#include <windows.h>
#include <delayimp.h>

HMODULE LoadSystemLibrary(const char* name) {
    char path[MAX_PATH + 16];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || n + 2 + lstrlenA(name) > (int)sizeof path) return NULL;
    lstrcatA(path, "\\");
    lstrcatA(path, name);
    return LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

static HMODULE LoadFromSystemFolder(const char* dll) {
    HMODULE module = LoadLibraryExA(dll, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Systems without the search flag: the same library by its full path.
    return module ? module : LoadSystemLibrary(dll);
}

extern "C" IMAGE_DOS_HEADER __ImageBase;
// From cmake/make-delay-lib.sh: the DLLs' names, one after the other, and
// their handles, zero until the first call of one of their functions.
extern "C" const char SfxDelayLibraryNames[];
extern "C" HMODULE SfxDelayLibraryHandles[];

// A thunk's record, after its call: where its function's address is kept
// (eight-byte aligned) plus its DLL's number, the function's name.
struct DelayRecord {
    DWORD SlotAndLibrary;
    char Name[1];
};
enum { LIBRARY_BITS = 7 };

// The first call of a function: the library from the system folder, the
// function by its name, its address into the slot. In place of the tool
// chain's helper, which carries unloading, a notification hook and unwind
// tables the stub has no use for. A library or function that cannot be had
// is the same exception as there: the process ends.
extern "C" FARPROC WINAPI SfxBindDelayed(const DelayRecord* record) {
    int library = record->SlotAndLibrary & LIBRARY_BITS;
    HMODULE* handle = &SfxDelayLibraryHandles[library];
    DWORD code = VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND);
    if (!*handle) {
        const char* dll = SfxDelayLibraryNames;
        for (int i = library; i; i--) dll += lstrlenA(dll) + 1;
        *handle = LoadFromSystemFolder(dll);
    }
    FARPROC function = NULL;
    if (*handle) {
        code = VcppException(ERROR_SEVERITY_ERROR, ERROR_PROC_NOT_FOUND);
        function = GetProcAddress(*handle, record->Name);
    }
    if (!function) RaiseException(code, 0, 0, NULL);
    *(FARPROC*)((BYTE*)&__ImageBase + (record->SlotAndLibrary & ~LIBRARY_BITS)) = function;
    return function;
}

// Every thunk calls here, its record's address on the stack above the
// caller's return address and arguments, which stay as they are: a bound
// function is jumped to, an unbound one bound first.
asm(".section .text$sfx_delay_entry,\"xr\"\n"
    ".globl ___SfxDelayEntry\n"
    "___SfxDelayEntry:\n"
    "    popl %eax\n"
    "    movl (%eax), %ecx\n"
    "    andl $-8, %ecx\n"
    "    movl ___ImageBase(%ecx), %edx\n"
    "    testl %edx, %edx\n"
    "    jz 1f\n"
    "    jmp *%edx\n"
    "1:  pushl %eax\n"
    "    call _SfxBindDelayed@4\n"
    "    jmp *%eax\n");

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
