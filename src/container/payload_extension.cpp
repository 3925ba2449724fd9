// The payload extension: read once at start-up, after the five texts.
#include "container/payload_extension.h"

#include <string.h>

#include "diag/error_path.h"
#include "diag/messages.h"
#include "state/sfx_state.h"

static const uint8_t ExtensionSignature[SFX_EXT_SIGNATURE_SIZE] = {SFX_EXT_SIGNATURE_BYTES};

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
    uint8_t options = (uint8_t)text[SFX_EXT_OPTIONS];
    if (length < SFX_EXT_PROGRAM || length > left || (uint8_t)text[SFX_EXT_VERSION] != SFX_EXT_CURRENT_VERSION ||
        (options & ~SFX_EXT_TEMP))
        ReportMessage(MSG_HEADER_CORRUPT);
    const char* blockEnd = text + length;
    const char* next = TakeBlockText(text + SFX_EXT_PROGRAM, blockEnd, Sfx.RunProgram, SFX_EXT_PROGRAM_MAX);
    next = TakeBlockText(next, blockEnd, Sfx.RunArguments, SFX_EXT_ARGUMENTS_MAX);
    if (next != blockEnd) ReportMessage(MSG_HEADER_CORRUPT);
    if (!Sfx.RunProgram[0] && Sfx.RunArguments[0]) ReportMessage(MSG_HEADER_CORRUPT);
    Sfx.ExtractToTemp = (options & SFX_EXT_TEMP) ? 1 : 0;
}
