// Entry extraction through the 2048-byte input and output buffers.
#pragma once
#include <stdint.h>

void ExtractEntryData();
// 8 when a byte was delivered into *byte, 0 at the end of the entry's data.
int NextInputByte(uint16_t* byte);
int32_t FillInput();
int FlushOutput();
void CheckWrite(int32_t written);
void SetOutputFileTime();
// BytesDone as a percentage of the record's TotalSize, cut to 16 bits.
uint16_t ProgressPercent();
