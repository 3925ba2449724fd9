// A planted library: built under the names of system libraries, it appends
// a line "NAME PROGRAM" (its own file name, the loading program's path) to
// the marker file SFX_PLANT_MARKER names, whenever a process loads it.
#include <windows.h>

#include <string.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char marker[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("SFX_PLANT_MARKER", marker, sizeof marker);
    if (n == 0 || n >= sizeof marker) return TRUE;
    char line[2 * MAX_PATH + 4] = "", program[MAX_PATH] = "";
    GetModuleFileNameA(self, line, MAX_PATH);
    const char* name = strrchr(line, '\\');
    memmove(line, name ? name + 1 : line, strlen(name ? name + 1 : line) + 1);
    GetModuleFileNameA(NULL, program, MAX_PATH);
    strcat(line, " ");
    strcat(line, program);
    strcat(line, "\r\n");
    HANDLE f = CreateFileA(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
    if (f != INVALID_HANDLE_VALUE) {
        DWORD written;
        WriteFile(f, line, (DWORD)strlen(line), &written, NULL);
        CloseHandle(f);
    }
    return TRUE;
}
