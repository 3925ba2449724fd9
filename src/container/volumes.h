// Reads of the archive and the volumes of a spanned set.
#pragma once
#include <stdint.h>

#include "diag/error_codes.h"
#include "state/run_context.h"

enum : uint16_t { SFX_NO_DISK = 0xFFFF };

// Closes the run's archive file and opens volume disk of the set, prompting
// for the disk until the drive's label names it (or the user ignores the
// label); the disk it names is the archive's CurrentDisk.
void OpenVolume(SfxRun* run, uint16_t disk, bool exeNamed);
// The next disk's volume, after the archive file ended short in a spanned
// set; when it is the set's last disk, read error code instead.
void OpenNextVolume(SfxRun* run, ReadErrorCode code);
// The disk number in the label of drive ("A:"), SFX_NO_DISK when it is not
// a label of a set.
uint16_t ReadDiskNumber(const char* drive);
// Reads exactly size bytes of the archive file into buffer; anything less is
// read error code.
void ReadOrFail(SfxArchive* archive, void* buffer, uint32_t size, ReadErrorCode code);
