// File formats shared by the stub and the creating tool: the stub record,
// its option bits and the payload header limits. Both sides include this one
// header so the layouts cannot drift apart.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/pe_layout.h"

// The record's magic, "TRV" 01 "sfx" 02. Kept as a byte list rather than an
// object so that the stub holds it exactly once: in the record's initialiser.
#define SFX_MAGIC_BYTES 0x54, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02
enum { SFX_MAGIC_SIZE = 8 };

#pragma pack(push, 1)
struct SfxStubRecord {
    uint8_t Magic[8];
    uint32_t IntegrityCrc;
    uint32_t ZipStart;
    uint32_t HeaderOffset;
    uint32_t EndRecordOffset;
    uint32_t TotalSize;
    uint32_t StubFlags;
    // The language of the texts when the command line names none: the id
    // its resources carry (format/ui_languages.h); 0, as in files made
    // before it was kept here: the user's.
    uint16_t Language;
    uint8_t Reserved1[8];
    uint16_t CompleteMarker;
    uint8_t Reserved2[10];
    uint32_t ExpectedEntryPoint;
};
#pragma pack(pop)

static_assert(sizeof(SfxStubRecord) == 58, "the record is a file format");

// Field offsets inside the record, for the creating tool's patching.
enum {
    SFX_REC_INTEGRITY_CRC = 8,
    SFX_REC_ZIP_START = 12,
    SFX_REC_HEADER_OFFSET = 16,
    SFX_REC_END_RECORD_OFFSET = 20,
    SFX_REC_TOTAL_SIZE = 24,
    SFX_REC_STUB_FLAGS = 28,
    SFX_REC_LANGUAGE = 32,
    SFX_REC_RESERVED1 = 34,
    SFX_REC_COMPLETE_MARKER = 42,
    SFX_REC_RESERVED2 = 44,
    SFX_REC_EXPECTED_ENTRY_POINT = 54,
    SFX_REC_SIZE = 58,
};
#define SFX_REC_AT(field, offset) static_assert(offsetof(SfxStubRecord, field) == offset, #field " is at " #offset)
SFX_REC_AT(IntegrityCrc, SFX_REC_INTEGRITY_CRC);
SFX_REC_AT(ZipStart, SFX_REC_ZIP_START);
SFX_REC_AT(HeaderOffset, SFX_REC_HEADER_OFFSET);
SFX_REC_AT(EndRecordOffset, SFX_REC_END_RECORD_OFFSET);
SFX_REC_AT(TotalSize, SFX_REC_TOTAL_SIZE);
SFX_REC_AT(StubFlags, SFX_REC_STUB_FLAGS);
SFX_REC_AT(Reserved1, SFX_REC_RESERVED1);
SFX_REC_AT(CompleteMarker, SFX_REC_COMPLETE_MARKER);
SFX_REC_AT(Reserved2, SFX_REC_RESERVED2);
SFX_REC_AT(ExpectedEntryPoint, SFX_REC_EXPECTED_ENTRY_POINT);
#undef SFX_REC_AT
static_assert(sizeof(SfxStubRecord) == SFX_REC_SIZE, "the record's size");

// Reserved bytes of a finished file of the current format.
#define SFX_RESERVED2_FINISHED 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0
enum : uint16_t { SFX_COMPLETE = 0xFFFF };

// StubFlags bits.
enum : uint32_t {
    SFX_OVERWRITE = 0x00000002,
    SFX_HAS_TITLE = 0x00000010,
    SFX_ENCRYPTED = 0x00000100,
    SFX_AUTO = 0x00000200,
    SFX_CRC_AFTER_HEADERS = 0x00000800,
    SFX_SPANNED = 0x00001000,
    SFX_EXE_VOLUMES = 0x00008000,
    SFX_SETUP_TITLE = 0x00040000,
    SFX_PROMPT_ASK = 0x00080000,
    SFX_PROMPT_OKCANCEL = 0x00100000,
    // A bit that files of the earlier format never carry: they keep the button.
    SFX_NO_UTILITY_BUTTON = 0x00200000,
};

// A path as Windows counts it: 259 UTF-16 characters and the terminator.
// In the 8-bit texts of the process (UTF-8) one such character takes at most
// three bytes (a pair of them, four), so buffers of paths hold SFX_PATH_BYTES.
enum { SFX_PATH_LIMIT = 260, SFX_PATH_BYTES = 3 * SFX_PATH_LIMIT + 4 };

// Payload header: five zero-ended texts between HeaderOffset and ZipStart.
enum {
    SFX_HEADER_MAX = 1256,
    // The folder text in bytes: a path's length, fixed by the files already
    // made (a format limit, though it follows the path limit).
    SFX_FOLDER_MAX = SFX_PATH_LIMIT,
    SFX_PROMPT_MAX = 513,
    SFX_TITLE_MAX = 64,
    SFX_INFO_MAX = 511,
    SFX_NAME_MAX = SFX_PATH_LIMIT,  // longest entry name the stub accepts, in UTF-16 characters
};

// The integrity range starts after the PE signature, file header and 32-bit
// optional header when SFX_CRC_AFTER_HEADERS is set.
enum { SFX_PE_HEADERS_SIZE = PE_HEADERS_SIZE };

// The payload extension: an optional block right after the fifth text's zero
// byte, for what a later version added to the header. A header without it
// (the bytes there are not its signature, or there are none) is read as
// before. All of it lies before ZipStart, inside the integrity range.
//   offset 0  4 bytes  signature 54 52 56 03 ("TRV" 03)
//   offset 4  2 bytes  length of the whole block, little-endian
//   offset 6  1 byte   version, 1
//   offset 7  1 byte   option bits (SFX_EXT_TEMP); the others are 0
//   offset 8  text     the program to run after the unzip: the stored name of
//                      one of the archive's files, byte for byte, zero-ended;
//                      empty: none
//   then      text     its arguments as the maker wrote them, zero-ended
// The block ends exactly with the second text's zero byte.
#define SFX_EXT_SIGNATURE_BYTES 0x54, 0x52, 0x56, 0x03
enum {
    SFX_EXT_SIGNATURE_SIZE = 4,
    SFX_EXT_LENGTH = 4,
    SFX_EXT_VERSION = 6,
    SFX_EXT_OPTIONS = 7,
    SFX_EXT_PROGRAM = 8,
    SFX_EXT_CURRENT_VERSION = 1,
    SFX_EXT_PROGRAM_MAX = 259,    // a name that still fits a Windows path
    SFX_EXT_ARGUMENTS_MAX = 511,
};
// Option bits of the block.
enum : uint8_t {
    SFX_EXT_TEMP = 0x01,  // unzip into a new private folder under the temporary folder
};
