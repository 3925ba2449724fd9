// The string loader.
#include "diag/messages.h"

#include <stdarg.h>
#include <string.h>

#include "platform/platform.h"
#include "state/sfx_state.h"

// Loads texts from the string table into a ring of shared buffers and formats texts within a
// bound. A pointer from LoadMessage holds its text only until the ring comes round to that buffer
// again, so a text needed longer must be copied.
enum { LOAD_BUFFER = 1404, MAX_MESSAGE = 1400 };

// Both formats fit their buffer whatever the number.
static void ShowLoaderProblem(const char* format, uint32_t id) {
    char text[80];
    if (FormatText(text, sizeof text, format, id) < 0) text[0] = 0;
    // Not through ShowBox, whose caption is loaded from the table; a run
    // that nobody attends shows nothing.
    if (!Sfx.Unattended) PfMessageBox(NULL, text, NULL, MB_OK | MB_ICONERROR);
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
        // The "!" counts in n: after 999 collected characters a piece of 402 makes 1401 and is
        // refused, and the 999 are returned.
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

int FormatText(char* out, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = PfFormatV(out, size, format, args);
    va_end(args);
    return n;
}
