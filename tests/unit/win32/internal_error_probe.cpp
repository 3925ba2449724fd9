// Raises an internal error (twice when asked), as an impossible condition
// would; or, given "message N", reports message 1051 around a name of N
// characters as a failed write does, which is an internal error only when
// the text would not fit the message buffer; or, given "unscoped report",
// "unscoped abort" or "unscoped cancel", makes that report where no
// recovery point is live.
#include <windows.h>

#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include "diag/error_path.h"
#include "diag/fatal_report.h"
#include "diag/messages.h"
#include "state/sfx_state.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int) {
    Sfx.MessageBuffer = (char*)GlobalAlloc(GPTR, SFX_MESSAGE_BUFFER);
    int nameLength = 0;
    if (sscanf(arguments, "message %d", &nameLength) == 1 && nameLength > 0 && nameLength < SFX_MESSAGE_BUFFER) {
        static char name[SFX_MESSAGE_BUFFER];
        memset(name, 'n', nameLength);
        RecoveryScope scope;
        OpenRecoveryScope(&scope);
        if (setjmp(scope.Point) == 0) ReportMessage(MSG_WRITE_ERROR, name);
        return RUN_FAILED;
    }
    if (strncmp(arguments, "unscoped ", 9) == 0) {
        const char* how = arguments + 9;
        if (strcmp(how, "abort") == 0) AbortRun();
        if (strcmp(how, "cancel") == 0) CancelRun();
        ReportError("reported outside any run");
    }
    if (strstr(arguments, "nested")) {
        // the first report's own formatting fails inside the report
        Sfx.InternalErrorCount = 1;
    }
    InternalError(SFX_MODULE, 1234);
}
