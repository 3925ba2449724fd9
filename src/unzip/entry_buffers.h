// The entry's data in and the output file's bytes out, through the
// 2048-byte input and output buffers. Below both the decoder and the entry
// extractor.
#pragma once
#include <stdint.h>

// 8 when a byte was delivered into *byte, 0 at the end of the entry's data.
int NextInputByte(uint16_t* byte);
// The next run of the entry's data into InputBuffer (decrypted); its length,
// 0 at the end of the data.
int32_t FillInput();
// Adds OutputCount to BytesDone and moves the meter every 64 KiB.
void CountOutput();
// Writes OutputBuffer's OutputCount bytes, with the CRC and the progress.
void FlushOutput();
// With OutputBuffer empty: flushes 2048 bytes that lie elsewhere as if they
// had been copied into it, the same CRC, progress and write.
void FlushOutputFrom(const uint8_t* bytes);
// A write that did not take all OutputCount bytes is message 1051; then the
// user's chance to abort.
void CheckWrite(int32_t written);
// The repaint of the meter that its time limit held back, if any.
void PaintHeldMeter();
// BytesDone as a percentage of the record's TotalSize, cut to 16 bits.
uint16_t ProgressPercent();
