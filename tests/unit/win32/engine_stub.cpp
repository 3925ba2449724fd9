// engine_stub.exe FOLDER [--password=TEXT] [--keep-overwrite]: a stub
// without the dialog. Made into a self-extractor by mksfx --stub like the real
// one, it checks and reads its own payload and runs one extraction into
// FOLDER; message boxes are real and answered by the test driver. Prints the
// run's outcome and exits with the run's value (0, 1 or 2; 9 when start-up
// ended it).
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "container/run_setup.h"
#include "container/run_start.h"
#include "state/sfx_state.h"
#include "unzip/archive_walk.h"

int main(int argc, char** argv) {
    char program[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(NULL, program, sizeof program);
    if (n == 0 || n >= sizeof program || !PrepareRun(program)) return 9;
    if (setjmp(Sfx.RecoveryPoint) != 0) {
        printf("result=startup\n");
        return 9;
    }
    char* password = NULL;
    for (int i = 2; i < argc; i++)
        if (strncmp(argv[i], "--password=", 11) == 0) password = argv[i] + 11;
    BeginRun(argc > 1 ? argv[1] : NULL, password);
    int result = RunExtraction();
    printf("result=%d files=%d bytes=%u\n", result, (int)Sfx.FilesUnzipped, (unsigned)Sfx.BytesDone);
    fflush(stdout);
    ReleaseState();
    ReleaseTextBuffers();
    return result;
}
