// The payload extension: read once at start-up, after the five texts.
#include "container/payload_extension.h"

#include <string.h>

#include "diag/error_path.h"
#include "diag/messages.h"
#include "paths/path_functions.h"
#include "state/sfx_state.h"

static const uint8_t ExtensionSignature[SFX_EXT_SIGNATURE_SIZE] = {SFX_EXT_SIGNATURE_BYTES};

static char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

// CON, PRN, AUX, NUL, COM1..9, LPT1..9, with or without an extension: the
// system opens the device, wherever the name stands in the path.
static bool IsDeviceName(const char* part, size_t length) {
    size_t base = 0;
    while (base < length && part[base] != '.') base++;
    char name[5] = {0};
    if (base < 3 || base > 4) return false;
    for (size_t i = 0; i < base; i++) name[i] = UpperAscii(part[i]);
    if (base == 3)
        return !strcmp(name, "CON") || !strcmp(name, "PRN") || !strcmp(name, "AUX") || !strcmp(name, "NUL");
    return (!strncmp(name, "COM", 3) || !strncmp(name, "LPT", 3)) && name[3] >= '1' && name[3] <= '9';
}

static bool IsContainedPart(const char* part, size_t length) {
    if (length == 0) return false;  // a separator run, or one at either end
    if (part[0] == '.' && (length == 1 || (length == 2 && part[1] == '.'))) return false;
    // The system drops a trailing dot or blank, so "a." would be "a".
    if (part[length - 1] == '.' || part[length - 1] == ' ') return false;
    return !IsDeviceName(part, length);
}

bool IsContainedProgramPath(const char* path) {
    if (!path[0]) return false;
    const char* part = path;
    for (const char* p = path;; p = PfCharNext(p)) {
        bool doubleByte = *p && IsDoubleByteChar(p);
        if (!doubleByte && *p && strchr(":*?\"<>|", *p)) return false;
        if (!doubleByte && *p > 0 && *p < ' ') return false;
        if (!*p || (!doubleByte && IsPathSeparator(*p))) {
            if (!IsContainedPart(part, (size_t)(p - part))) return false;
            if (!*p) return true;
            part = p + 1;
        }
    }
}

static uint16_t ReadLittle16(const char* p) { return (uint16_t)((uint8_t)p[0] | (uint8_t)p[1] << 8); }

// One zero-ended text of the block into field (limit characters); the start
// of what follows. A text that runs past the block is damage.
static const char* TakeBlockText(const char* text, const char* end, char* field, size_t limit) {
    const char* stop = (const char*)memchr(text, 0, (size_t)(end - text));
    if (!stop || (size_t)(stop - text) > limit) ReportMessage(MSG_HEADER_CORRUPT);
    memcpy(field, text, (size_t)(stop - text) + 1);
    return stop + 1;
}

void ReadPayloadExtension(const char* text, const char* end) {
    size_t left = (size_t)(end - text);
    if (left < SFX_EXT_SIGNATURE_SIZE || memcmp(text, ExtensionSignature, SFX_EXT_SIGNATURE_SIZE) != 0) return;
    if (left < SFX_EXT_PROGRAM) ReportMessage(MSG_HEADER_CORRUPT);
    size_t length = ReadLittle16(text + SFX_EXT_LENGTH);
    if (length < SFX_EXT_PROGRAM || length > left) ReportMessage(MSG_HEADER_CORRUPT);
    if ((uint8_t)text[SFX_EXT_VERSION] != SFX_EXT_CURRENT_VERSION) ReportMessage(MSG_HEADER_CORRUPT);
    uint8_t options = (uint8_t)text[SFX_EXT_OPTIONS];
    if (options & ~SFX_EXT_TEMP) ReportMessage(MSG_HEADER_CORRUPT);
    const char* blockEnd = text + length;
    const char* next = TakeBlockText(text + SFX_EXT_PROGRAM, blockEnd, Sfx.RunProgram, SFX_EXT_PROGRAM_MAX);
    next = TakeBlockText(next, blockEnd, Sfx.RunArguments, SFX_EXT_ARGUMENTS_MAX);
    if (next != blockEnd) ReportMessage(MSG_HEADER_CORRUPT);
    // No maker writes such a path: the block was made by hand or damaged.
    if (Sfx.RunProgram[0] && !IsContainedProgramPath(Sfx.RunProgram)) ReportMessage(MSG_HEADER_CORRUPT);
    if (!Sfx.RunProgram[0] && Sfx.RunArguments[0]) ReportMessage(MSG_HEADER_CORRUPT);
    Sfx.ExtractToTemp = (options & SFX_EXT_TEMP) ? 1 : 0;
}
