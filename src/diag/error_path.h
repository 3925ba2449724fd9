// The one error path of a run and of start-up: a message box, then a jump to
// Sfx.RecoveryPoint with a RunResult. Only these functions jump.
#pragma once
#include <setjmp.h>
#include <stdint.h>

#include "diag/error_codes.h"
#include "diag/source_place.h"
#include "state/sfx_state.h"

// A recovery scope: the reporters' jump target while the frame that opened
// it is live. It is opened in that frame itself (a helper that set the point
// and returned would leave a dead frame to jump to) and closed before the
// frame returns, which makes the scope that was open before it live again:
//     RecoveryScope scope;
//     OpenRecoveryScope(&scope);
//     if (setjmp(scope.Point) != 0) ...;  // a report ended what ran here
//     ...
//     CloseRecoveryScope(&scope);
// A report made while no scope is open is an internal error.
struct RecoveryScope {
    jmp_buf Point;
    jmp_buf* Outer;
};
inline void OpenRecoveryScope(RecoveryScope* scope) {
    scope->Outer = Sfx.RecoveryPoint;
    Sfx.RecoveryPoint = &scope->Point;
}
inline void CloseRecoveryScope(RecoveryScope* scope) { Sfx.RecoveryPoint = scope->Outer; }

// Error box with text, then a jump with RUN_FAILED.
[[noreturn]] void ReportError(const char* text);
// Message id formatted with its arguments into MessageBuffer, then reported;
// a text of 500 characters or more is an internal error at the caller's
// place (SFX_HERE: its line and file).
#define ReportMessage(...) ReportMessageAt(SFX_HERE, __VA_ARGS__)
[[noreturn]] void ReportMessageAt(int place, uint32_t id, ...);
// Message 1052 naming the program, with the code in angle brackets.
[[noreturn]] void ReportReadError(ReadErrorCode code);
// Jumps without a message: RUN_FAILED (the user aborted) and RUN_CANCELLED.
[[noreturn]] void AbortRun();
[[noreturn]] void CancelRun();

// Before a box of a run and before a run ends by a jump: what the platform
// holds back of the output file is written (a failure is message 1051, as
// at the write that would have failed) and the meter catches up.
void SettleRun();
// The meter's catch-up, set by the engine while it runs.
extern void (*CatchUpMeter)();

// Bounded formatting into a fixed buffer; a text that does not fit with its
// terminator is an internal error at the caller's place. Returns the length.
#define FormatOrFail(...) FormatOrFailAt(SFX_HERE, __VA_ARGS__)
int FormatOrFailAt(int place, char* out, int size, const char* format, ...);
