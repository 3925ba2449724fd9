// The stub's own entry point: the C runtime's start-up code brings nothing
// this program uses (no constructors, no floating point, no thread-local
// data) and costs a sixth of the file.
#include <windows.h>

#include "platform/win32/delay_load.h"

// The argument text: the command line after the program's name (quoted or
// not) and the blanks that follow it.
static LPSTR ArgumentText() {
    LPSTR p = GetCommandLineA();
    if (*p == '"') {
        for (p++; *p && *p != '"'; p++) {}
        if (*p == '"') p++;
    } else {
        while (*p && *p != ' ' && *p != '\t') p++;
    }
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

extern "C" void SfxEntry() {
    RestrictLibrarySearchToSystemFolder();
    ExitProcess((UINT)WinMain(GetModuleHandleA(NULL), NULL, ArgumentText(), SW_SHOWDEFAULT));
}
