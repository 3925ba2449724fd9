// The native build keeps no log: its boxes are answered by the platform.
#include "diag/run_log.h"

#include "diag/messages.h"

bool OpenRunLog(const char*) { return false; }
void AttachCallerConsole() {}
void LogEvent(LogEventKind, const char*) {}
void LogStart(const char*, size_t) {}
void LogExit(int, bool) {}

int ShowBox(SfxWindow owner, const char* text, const char* caption, uint32_t type) {
    return PfMessageBox(owner, text, caption ? caption : LoadMessage(MSG_CAPTION), type);
}

void TellError(uint32_t, const char*) {}
