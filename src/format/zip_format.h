// The ZIP records as the stub walks them and the creating tool writes them:
// signatures, field offsets, flags and methods, in one place for both sides.
// Offsets count from the record's first byte (its signature).
#pragma once
#include <stdint.h>

// The records' numbers are little-endian, at any alignment.
inline uint16_t Little16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t Little32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Signatures as little-endian numbers. The stub never uses these: its image
// must not hold a signature whole, so it assembles them at run time.
enum : uint32_t {
    ZIP_SIG_LOCAL_HEADER = 0x04034B50,
    ZIP_SIG_CENTRAL_HEADER = 0x02014B50,
    ZIP_SIG_END_RECORD = 0x06054B50,
    ZIP_SIG_DIGITAL_SIGNATURE = 0x05054B50,
    ZIP_SIG_SPANNING_TEMP = 0x30304B50,  // "PK00"
    ZIP_SIG_DATA_DESCRIPTOR = 0x08074B50,
    ZIP_SIG_ZIP64_END_RECORD = 0x06064B50,
    ZIP_SIG_ZIP64_LOCATOR = 0x07064B50,
};

// Signature indexes into the stub's run-time table (SfxState::ZipSignatures).
enum {
    SIG_LOCAL_HEADER,       // 50 4B 03 04
    SIG_CENTRAL_HEADER,     // 50 4B 01 02
    SIG_END_RECORD,         // 50 4B 05 06
    SIG_DIGITAL_SIGNATURE,  // 50 4B 05 05
    SIG_SPANNING_TEMP,      // 50 4B 30 30 "PK00"
    SIG_DATA_DESCRIPTOR,    // 50 4B 07 08
    SIG_COUNT
};

// General-purpose flag bits.
enum : uint16_t {
    ZIP_FLAG_ENCRYPTED = 0x0001,
    ZIP_FLAG_DESCRIPTOR = 0x0008,  // CRC and sizes follow the data
    ZIP_FLAG_STRONG_ENCRYPTION = 0x0040,
    ZIP_FLAG_UTF8 = 0x0800,
    ZIP_FLAG_MASKED_HEADERS = 0x2000,  // central directory encrypted
};

enum : uint16_t { ZIP_METHOD_STORED = 0, ZIP_METHOD_DEFLATE = 8 };
enum : uint16_t {
    ZIP_EXTRA_ZIP64 = 0x0001,
    // Info-ZIP Unicode Path: version 1, the CRC-32 of the stored name, the
    // name in UTF-8
    ZIP_EXTRA_UNICODE_PATH = 0x7075,
};

// Local header.
enum {
    ZIP_LOCAL_VERSION = 4,
    ZIP_LOCAL_FLAGS = 6,
    ZIP_LOCAL_METHOD = 8,
    ZIP_LOCAL_TIME = 10,
    ZIP_LOCAL_DATE = 12,
    ZIP_LOCAL_CRC = 14,
    ZIP_LOCAL_COMPRESSED_SIZE = 18,
    ZIP_LOCAL_UNCOMPRESSED_SIZE = 22,
    ZIP_LOCAL_NAME_LENGTH = 26,
    ZIP_LOCAL_EXTRA_LENGTH = 28,
    ZIP_LOCAL_SIZE = 30,  // the name and the extra field follow
};

// The 26 bytes of a local header after its signature, as the walk reads them.
#pragma pack(push, 1)
struct SfxLocalHeader {
    uint16_t VersionNeeded;
    uint16_t Flags;
    uint16_t Method;
    uint16_t DosTime;
    uint16_t DosDate;
    uint32_t Crc;
    int32_t CompressedSize;
    uint32_t UncompressedSize;
    uint16_t NameLength;
    uint16_t ExtraLength;
};
#pragma pack(pop)
static_assert(sizeof(SfxLocalHeader) == ZIP_LOCAL_SIZE - 4, "local header layout");

// Central directory header.
enum {
    ZIP_CENTRAL_VERSION_MADE = 4,
    ZIP_CENTRAL_VERSION_NEEDED = 6,
    ZIP_CENTRAL_FLAGS = 8,
    ZIP_CENTRAL_METHOD = 10,
    ZIP_CENTRAL_TIME = 12,
    ZIP_CENTRAL_DATE = 14,
    ZIP_CENTRAL_CRC = 16,
    ZIP_CENTRAL_COMPRESSED_SIZE = 20,
    ZIP_CENTRAL_UNCOMPRESSED_SIZE = 24,
    ZIP_CENTRAL_NAME_LENGTH = 28,
    ZIP_CENTRAL_EXTRA_LENGTH = 30,
    ZIP_CENTRAL_COMMENT_LENGTH = 32,
    ZIP_CENTRAL_DISK_START = 34,
    ZIP_CENTRAL_INTERNAL_ATTRIBUTES = 36,
    ZIP_CENTRAL_EXTERNAL_ATTRIBUTES = 38,
    ZIP_CENTRAL_LOCAL_OFFSET = 42,
    ZIP_CENTRAL_SIZE = 46,  // name, extra field and comment follow
};

// End of central directory record.
enum {
    ZIP_END_DISK = 4,
    ZIP_END_CENTRAL_DISK = 6,
    ZIP_END_DISK_ENTRIES = 8,
    ZIP_END_ENTRIES = 10,
    ZIP_END_CENTRAL_SIZE = 12,
    ZIP_END_CENTRAL_OFFSET = 16,
    ZIP_END_COMMENT_LENGTH = 20,
    ZIP_END_SIZE = 22,  // the comment follows
};

// Data descriptor, with its signature.
enum {
    ZIP_DESCRIPTOR_CRC = 4,
    ZIP_DESCRIPTOR_COMPRESSED_SIZE = 8,
    ZIP_DESCRIPTOR_UNCOMPRESSED_SIZE = 12,
    ZIP_DESCRIPTOR_SIZE = 16,
};

// Zip64 end of central directory record and its locator, in that order just
// before the end record. The stub reads neither; mksfx reads them in the
// archives of other writers.
enum {
    ZIP64_END_LENGTH = 4,  // 8 bytes: the record's size after this field
    ZIP64_END_DISK = 16,
    ZIP64_END_CENTRAL_DISK = 20,
    ZIP64_END_DISK_ENTRIES = 24,
    ZIP64_END_ENTRIES = 32,
    ZIP64_END_CENTRAL_SIZE = 40,
    ZIP64_END_CENTRAL_OFFSET = 48,
    ZIP64_END_SIZE = 56,  // without the extensible data that may follow
};
enum {
    ZIP64_LOCATOR_DISK = 4,  // the disk with the Zip64 end record
    ZIP64_LOCATOR_OFFSET = 8,
    ZIP64_LOCATOR_DISKS = 16,
    ZIP64_LOCATOR_SIZE = 20,
};
