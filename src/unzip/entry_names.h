// An entry's name in the process code page, from what the archive says of
// its encoding.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum EntryNameResult {
    NAME_OK,
    NAME_INVALID,   // not valid text in its encoding
    NAME_NO_FORM,   // a character the process code page cannot hold
    NAME_TOO_LONG,  // over SFX_NAME_MAX UTF-16 characters, or over size bytes
};

// The name of stored (length bytes) in out (size bytes, terminated): UTF-8
// under flag bit 11; else the UTF-8 of an Info-ZIP Unicode Path field
// (version 1) of extra whose CRC-32 is that of the stored bytes; else the
// bytes in the system's legacy ANSI page. Converted to the process code page.
EntryNameResult DecideEntryName(const char* stored, uint16_t length, uint16_t flags, const uint8_t* extra,
                                uint16_t extraLength, char* out, size_t size);
// The name's UTF-8 (from flag bit 11 or the Unicode Path field) in out;
// false when the archive gives the name in a legacy page.
bool EntryNameUtf8(const char* stored, uint16_t length, uint16_t flags, const uint8_t* extra, uint16_t extraLength,
                   char* out, size_t size);
// True when text (length bytes) is well-formed UTF-8: no overlong form, no
// surrogate, nothing above U+10FFFF, no zero byte.
bool IsValidUtf8(const char* text, size_t length);
// The UTF-16 length of valid UTF-8 text.
size_t Utf16Length(const char* text, size_t length);
// The end of the first part of path, past its first from bytes, that
// Windows would make as something else than it names: one that holds ":" (a
// drive, or a stream of a file) or ends in a dot or a space (trimmed; "."
// alone is no part). Null when there is none.
const char* FindAlteredPart(const char* path, size_t from);
