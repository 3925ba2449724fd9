// The entry's data in and the output file's bytes out, through the
// 2048-byte input and output buffers. Below both the decoder and the entry
// extractor.
#pragma once
#include <stdint.h>

#include "state/run_context.h"

// 8 when a byte of the entry's data was delivered into *byte, 0 at their end.
int NextInputByte(SfxRun* run, uint16_t* byte);
// The next run of the entry's data into the input buffer (decrypted), from
// the archive's current position; its length, 0 at the end of the data.
int32_t FillInput(SfxRun* run);
// Adds count bytes written to BytesDone and moves the meter every 64 KiB.
void CountOutput(SfxProgress* progress, int32_t count);
// Writes the output buffer's Count bytes, with the CRC and the progress.
void FlushOutput(SfxRun* run);
// With the output buffer empty: flushes 2048 bytes that lie elsewhere as if
// they had been copied into it, the same CRC, progress and write.
void FlushOutputFrom(SfxRun* run, const uint8_t* bytes);
// A write that did not take all the output's Count bytes is message 1051;
// then the user's chance to abort.
void CheckWrite(const SfxOutput* output, SfxProgress* progress, int32_t written);
// The repaint of the run's meter that its time limit held back, if any.
void PaintHeldMeter();
// BytesDone as a percentage of the record's TotalSize, cut to 16 bits.
uint16_t ProgressPercent(const SfxProgress* progress);
