// The one error path: every jump to the recovery point starts here.
#include "diag/error_path.h"

#include <stdarg.h>

#include "diag/fatal_report.h"
#include "diag/messages.h"
#include "diag/run_log.h"
#include "paths/path_functions.h"
#include "platform/platform.h"
#include "state/sfx_state.h"

// Ends a run by a jump to Sfx.RecoveryPoint, after SettleRun has flushed the output file and let
// the meter catch up. The message functions build their text in Sfx.MessageBuffer and pass it to
// ReportError, which shows it and jumps; AbortRun and CancelRun jump without a box. The recovery
// point must be set before any of them is called.
void (*CatchUpMeter)();

void SettleRun() {
    const SfxOutput* output = &TheRun.Output;
    if (output->File != SFX_NO_FILE && !PfFlush(output->File)) ReportMessage(MSG_WRITE_ERROR, output->Path);
    if (CatchUpMeter) CatchUpMeter();
}

// Every report ends here. The scope is checked before anything is shown:
// with none open there is no run to end and no frame to go back to, only
// whatever now lies where one was.
[[noreturn]] static void LeaveToRecoveryPoint(RunResult value, const char* text) {
    if (!Sfx.RecoveryPoint) InternalError(SFX_MODULE, __LINE__);
    SettleRun();
    if (text) ShowBox(Sfx.MainWindow, text, NULL, MB_OK | MB_ICONERROR);
    longjmp(*Sfx.RecoveryPoint, value);
}

void ReportError(const char* text) { LeaveToRecoveryPoint(RUN_FAILED, text); }

void ReportMessageAt(int place, uint32_t id, ...) {
    va_list args;
    va_start(args, id);
    int n = PfFormatV(Sfx.MessageBuffer, SFX_MESSAGE_BUFFER, LoadMessage(id), args);
    va_end(args);
    if (n < 0) InternalErrorAt(SFX_MODULE, place);
    ReportError(Sfx.MessageBuffer);
}

void ReportReadError(ReadErrorCode code) {
    // In a private copy the user knows the file he started, not the copy in
    // the temporary folder.
    char started[SFX_PATH_FIELD];
    const char* path = StartedProgramPath(started, sizeof started) ? started : Sfx.ProgramPath;
    char* text = Sfx.MessageBuffer;
    int n = FormatOrFail(text, SFX_MESSAGE_BUFFER, LoadMessage(MSG_READ_ERROR), path);
    // Continues at the terminator of the first part: with n = 40 the code starts at text + 40 and
    // the room shrinks by 40.
    FormatOrFail(text + n, SFX_MESSAGE_BUFFER - n, " <%d>", (int)code);
    ReportError(text);
}

void AbortRun() { LeaveToRecoveryPoint(RUN_FAILED, nullptr); }

void CancelRun() { LeaveToRecoveryPoint(RUN_CANCELLED, nullptr); }

int FormatOrFailAt(int place, char* out, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = PfFormatV(out, size, format, args);
    va_end(args);
    if (n < 0) InternalErrorAt(SFX_MODULE, place);
    return n;
}
