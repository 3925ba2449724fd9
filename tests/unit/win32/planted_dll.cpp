// A planted library: built as shlwapi.dll, it leaves a marker file where
// SFX_PLANT_MARKER says when any process loads it.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        char marker[MAX_PATH];
        DWORD n = GetEnvironmentVariableA("SFX_PLANT_MARKER", marker, sizeof marker);
        if (n > 0 && n < sizeof marker) {
            HANDLE f = CreateFileA(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
            if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        }
    }
    return TRUE;
}
