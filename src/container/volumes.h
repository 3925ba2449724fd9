// Reads of the archive and the volumes of a spanned set.
#pragma once
#include <stdint.h>

#include "diag/error_codes.h"

enum : uint16_t { SFX_NO_DISK = 0xFFFF };

// Closes ArchiveFile and opens volume disk of the set, prompting for the
// disk until the drive's label names it (or the user ignores the label).
void OpenVolume(uint16_t disk, bool exeNamed);
// The next disk's volume, after ArchiveFile ended short in a spanned set;
// when ArchiveFile is the set's last disk, read error code instead.
void OpenNextVolume(ReadErrorCode code);
// The disk number in the label of drive ("A:"), SFX_NO_DISK when it is not
// a label of a set.
uint16_t ReadDiskNumber(const char* drive);
// Reads exactly size bytes of ArchiveFile into buffer; anything less is read
// error code.
void ReadOrFail(void* buffer, uint32_t size, ReadErrorCode code);
