// Linked into the bench builds of the stub and of engine_stub with
// --wrap=RunExtraction: the extraction phase timed inside the program, so
// that Wine's start-up, the relaunch and the dialog's creation, which move
// by tenths of a second from run to run, stay out of the figure. Appends
// "extract MICROSECONDS" to the file named by SFX_BENCH_LOG. Not in the stub
// that mksfx carries. Win32 calls only: the stub has no C runtime set up.
#include <windows.h>

#include "unzip/archive_walk.h"

extern "C" RunResult __real__Z13RunExtractionv();

extern "C" RunResult __wrap__Z13RunExtractionv() {
    LARGE_INTEGER start, end, frequency;
    QueryPerformanceCounter(&start);
    RunResult result = __real__Z13RunExtractionv();
    QueryPerformanceCounter(&end);
    QueryPerformanceFrequency(&frequency);
    char log[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("SFX_BENCH_LOG", log, sizeof log);
    if (n > 0 && n < sizeof log) {
        HANDLE file = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, 0, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            char line[64];
            DWORD micro = (DWORD)((end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart);
            int length = wsprintfA(line, "extract %lu\n", micro);
            DWORD written;
            WriteFile(file, line, (DWORD)length, &written, NULL);
            CloseHandle(file);
        }
    }
    return result;
}
