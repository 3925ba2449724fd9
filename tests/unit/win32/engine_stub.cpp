// engine_stub.exe FOLDER [--password=TEXT] [--report-after]:
// a stub without the dialog. Made into a self-extractor by mksfx --stub like
// the real one, it checks and reads its own payload and runs one extraction
// into FOLDER; message boxes are real and answered by the test driver. Prints
// the run's outcome and exits with the run's value (0, 1 or 2; 9 when
// start-up ended it). With --report-after an error is reported once the run
// has returned: it lands where start-up's would.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "container/run_setup.h"
#include "container/run_start.h"
#include "diag/error_path.h"
#include "state/sfx_state.h"
#include "unzip/archive_walk.h"

int main(int argc, char** argv) {
    char program[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(NULL, program, sizeof program);
    if (n == 0 || n >= sizeof program || !PrepareRun(program)) return 9;
    RecoveryScope startup;
    OpenRecoveryScope(&startup);
    if (setjmp(startup.Point) != 0) {
        printf("result=startup\n");
        return 9;
    }
    char* password = NULL;
    bool reportAfter = false;
    for (int i = 2; i < argc; i++) {
        if (strncmp(argv[i], "--password=", 11) == 0) password = argv[i] + 11;
        if (strcmp(argv[i], "--report-after") == 0) reportAfter = true;
    }
    BeginRun(argc > 1 ? argv[1] : NULL, password);
    int result = RunExtraction();
    printf("result=%d files=%d bytes=%u\n", result, (int)TheRun.Progress.FilesUnzipped,
           (unsigned)TheRun.Progress.BytesDone);
    fflush(stdout);
    if (reportAfter) ReportError("reported after the run");
    ReleaseState();
    ReleaseTextBuffers();
    return result;
}
