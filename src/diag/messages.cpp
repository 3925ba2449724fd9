// The string loader and the one error path.
#include "diag/messages.h"

#include <string.h>

#include "platform/platform.h"

enum { LOAD_BUFFER = 1404, MAX_MESSAGE = 1400 };

static void ShowLoaderProblem(const char* format, uint32_t id) {
    char text[80];
    FormatOrFail(__LINE__, text, sizeof text, format, id);
    PfMessageBox(NULL, text, NULL, MB_OK | MB_ICONERROR);
}

const char* LoadMessage(uint32_t id) {
    char* result = Sfx.MessageRing[Sfx.MessageRingIndex];
    Sfx.MessageRingIndex = (Sfx.MessageRingIndex + 1) % SFX_RING_BUFFERS;
    result[0] = 0;
    size_t collected = 0;
    char piece[LOAD_BUFFER];
    for (;;) {
        int n = PfLoadString(id, piece, sizeof piece);
        if (n <= 0) {
            ShowLoaderProblem("Internal error: string resource not found: %d", id);
            return result;
        }
        if (collected + n > MAX_MESSAGE) {
            ShowLoaderProblem("Internal error: string resource too long: %d", id);
            return result;
        }
        // A text that begins with "!" goes on with the next number.
        if (piece[0] == '!') {
            memcpy(result + collected, piece + 1, n - 1);
            collected += n - 1;
            result[collected] = 0;
            id++;
            continue;
        }
        memcpy(result + collected, piece, n + 1);
        return result;
    }
}

void ReportError(const char* text) {
    PfMessageBox(Sfx.MainWindow, text, LoadMessage(MSG_CAPTION), MB_OK | MB_ICONERROR);
    longjmp(Sfx.RecoveryPoint, 2);
}

void ReportHeaderCorrupt() { ReportError(LoadMessage(MSG_HEADER_CORRUPT)); }

void AbortRun() { longjmp(Sfx.RecoveryPoint, 2); }

void ReportMessage(int line, uint32_t id, ...) {
    va_list args;
    va_start(args, id);
    int n = PfFormatV(Sfx.MessageBuffer, SFX_MESSAGE_BUFFER, LoadMessage(id), args);
    va_end(args);
    if (n < 0) InternalError(SFX_MODULE, line);
    ReportError(Sfx.MessageBuffer);
}

int FormatOrFail(int line, char* out, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = PfFormatV(out, size, format, args);
    va_end(args);
    if (n < 0) InternalError(SFX_MODULE, line);
    return n;
}

int FormatText(char* out, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = PfFormatV(out, size, format, args);
    va_end(args);
    return n;
}
