// An entry's name in the process code page. The stub's texts are UTF-8
// where the system honours the manifest's setting; an archive names its
// entries in UTF-8 (flag bit 11, or Info-ZIP's Unicode Path field) or in the
// ANSI page of the machine that made it, taken to be this machine's own.
#include "unzip/entry_names.h"

#include <string.h>

#include "container/crc32.h"
#include "format/zip_format.h"
#include "paths/path_functions.h"
#include "platform/platform.h"
#include "state/sfx_state.h"


bool IsValidUtf8(const char* text, size_t length) {
    const uint8_t* p = (const uint8_t*)text;
    const uint8_t* end = p + length;
    while (p < end) {
        uint8_t c = *p;
        if (c == 0) return false;
        if (c < 0x80) {
            p++;
            continue;
        }
        int extra;
        uint32_t code, least;
        if (c >= 0xC2 && c <= 0xDF) extra = 1, code = c & 0x1F, least = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) extra = 2, code = c & 0x0F, least = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) extra = 3, code = c & 0x07, least = 0x10000;
        else return false;
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; i++) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = code << 6 | (p[i] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        p += extra + 1;
    }
    return true;
}

size_t Utf16Length(const char* text, size_t length) {
    size_t n = 0;
    for (size_t i = 0; i < length; i++) {
        uint8_t c = (uint8_t)text[i];
        if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

// UTF-16 characters of text in page: a legacy page's characters are in the
// basic plane.
static size_t PathCharsOf(const char* text, size_t length, uint32_t page) {
    if (page == SFX_CP_UTF8) return Utf16Length(text, length);
    size_t n = 0;
    for (const char* p = text; p < text + length; p = PfCharNext(p)) n++;
    return n;
}

// The UTF-8 name of a Unicode Path field made for exactly these stored
// bytes; null when there is none (or it is not of version 1).
static const char* UnicodePathField(const char* stored, uint16_t length, const uint8_t* extra, uint16_t extraLength,
                                    uint16_t* nameLength) {
    enum { FIELD_HEADER = 4, VERSION_AND_CRC = 5 };
    for (uint32_t at = 0; at + FIELD_HEADER <= extraLength;) {
        uint16_t id = Little16(extra + at), size = Little16(extra + at + 2);
        const uint8_t* data = extra + at + FIELD_HEADER;
        at += FIELD_HEADER;
        if (size > extraLength - at) return NULL;
        if (id == ZIP_EXTRA_UNICODE_PATH && size >= VERSION_AND_CRC && data[0] == 1 &&
            Little32(data + 1) == Crc32(0, (const uint8_t*)stored, length)) {
            *nameLength = (uint16_t)(size - VERSION_AND_CRC);
            return (const char*)data + VERSION_AND_CRC;
        }
        at += size;
    }
    return NULL;
}

// The name's UTF-8 form, by flag bit 11 or a Unicode Path field; null when
// it has none.
static const char* Utf8Form(const char* stored, uint16_t length, uint16_t flags, const uint8_t* extra,
                            uint16_t extraLength, uint16_t* utf8Length) {
    *utf8Length = length;
    return flags & ZIP_FLAG_UTF8 ? stored : UnicodePathField(stored, length, extra, extraLength, utf8Length);
}

bool EntryNameUtf8(const char* stored, uint16_t length, uint16_t flags, const uint8_t* extra, uint16_t extraLength,
                   char* out, size_t size) {
    uint16_t n;
    const char* utf8 = Utf8Form(stored, length, flags, extra, extraLength, &n);
    if (!utf8 || (size_t)n + 1 > size) return false;
    memcpy(out, utf8, n);
    out[n] = 0;
    return true;
}

EntryNameResult DecideEntryName(const char* stored, uint16_t length, uint16_t flags, const uint8_t* extra,
                                uint16_t extraLength, char* out, size_t size) {
    uint16_t utf8Length;
    const char* utf8 = Utf8Form(stored, length, flags, extra, extraLength, &utf8Length);
    uint32_t process = PfProcessCodePage();
    if (!utf8) {
        // A name of the machine's own page: as it stands where that is the
        // process's page, as the stub always took it.
        uint32_t legacy = PfLegacyCodePage();
        if (legacy == process) {
            if ((size_t)length + 1 > size) return NAME_TOO_LONG;
            memcpy(out, stored, length);
            out[length] = 0;
            if (strlen(out) != length) return NAME_INVALID;
            return length > SFX_NAME_MAX ? NAME_TOO_LONG : NAME_OK;
        }
        // A character of a legacy page takes one or two bytes, and at most
        // three once it is UTF-8.
        if (length > 2 * SFX_NAME_MAX) return NAME_TOO_LONG;
        char converted[6 * SFX_NAME_MAX + 1];
        int n = PfConvertText(legacy, process, stored, length, converted, (int)sizeof converted);
        if (n < 0 || strlen(converted) != (size_t)n) return NAME_INVALID;
        if (PathCharsOf(converted, (size_t)n, process) > SFX_NAME_MAX || (size_t)n + 1 > size) return NAME_TOO_LONG;
        memcpy(out, converted, (size_t)n + 1);
        return NAME_OK;
    }
    // A field can name an entry that has a stored name "".
    if (utf8Length == 0 || !IsValidUtf8(utf8, utf8Length)) return NAME_INVALID;
    if (Utf16Length(utf8, utf8Length) > SFX_NAME_MAX) return NAME_TOO_LONG;
    if (process == SFX_CP_UTF8) {
        if ((size_t)utf8Length + 1 > size) return NAME_TOO_LONG;
        memcpy(out, utf8, utf8Length);
        out[utf8Length] = 0;
        return NAME_OK;
    }
    // A system without the UTF-8 setting: the name only as it is, never a
    // best-fit form of it (which could turn it into ".." or a separator).
    return PfConvertText(SFX_CP_UTF8, process, utf8, utf8Length, out, (int)size) < 0 ? NAME_NO_FORM : NAME_OK;
}

const char* FindAlteredPart(const char* path, size_t from) {
    const char* start = path + from;
    const char* last = NULL;  // the part's last character
    bool colon = false;
    for (const char* p = start;; p = PfCharNext(p)) {
        if (*p && !(IsPathSeparator(*p) && !IsDoubleByteChar(p))) {
            colon |= *p == ':';
            last = p;
            continue;
        }
        bool loneDot = p - start == 1 && *start == '.';
        if (last && (colon || ((*last == '.' || *last == ' ') && !loneDot))) return p;
        if (!*p) return NULL;
        start = p + 1;
        last = NULL;
        colon = false;
    }
}
