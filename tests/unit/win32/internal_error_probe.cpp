// Raises an internal error (twice when asked), as an impossible condition would.
#include <windows.h>

#include <string.h>

#include "diag/fatal_report.h"
#include "state/sfx_state.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int) {
    Sfx.MessageBuffer = (char*)GlobalAlloc(GPTR, SFX_MESSAGE_BUFFER);
    if (strstr(arguments, "nested")) {
        // the first report's own formatting fails inside the report
        Sfx.InternalErrorCount = 1;
    }
    InternalError(SFX_MODULE, 1234);
}
