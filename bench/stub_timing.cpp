// Linked into the bench builds of the stub and of engine_stub with
// --wrap=RunExtraction: the extraction phase timed inside the program, so
// that Wine's start-up, the relaunch and the dialog's creation, which move
// by tenths of a second from run to run, stay out of the figure. Appends
// "extract SECONDS" to the file named by SFX_BENCH_LOG. Not in the stub
// that mksfx carries.
#include <stdio.h>
#include <stdlib.h>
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
        if (FILE* f = fopen(log, "a")) {
            fprintf(f, "extract %.6f\n", (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart);
            fclose(f);
        }
    }
    return result;
}
