// Reads of the archive and the volumes of a spanned set.
#pragma once
#include <stdint.h>

enum : uint16_t { SFX_NO_DISK = 0xFFFF };

// Read-error codes shown in angle brackets after message 1052.
enum {
    READ_ERR_NAME = 1,
    READ_ERR_DATA = 2,
    READ_ERR_LOCAL_HEADER_SPANNED = 3,
    READ_ERR_LOCAL_HEADER = 4,
    READ_ERR_CENTRAL_HEADER = 6,
    READ_ERR_END_RECORD = 7,
    READ_ERR_SIGNATURE_SPANNED = 8,
    READ_ERR_SIGNATURE = 9,
    READ_ERR_ENCRYPTION_HEADER = 14,
};

int OpenVolume(uint16_t disk, bool exeNamed);
uint16_t ReadDiskNumber(const char* drive);
// Reads count bytes from ArchiveFile into buffer (room for count + 1) and
// terminates them; a short read does not return (read error 1).
uint32_t ReadExact(uint32_t count, void* buffer);
[[noreturn]] void ReportReadError(int code);
