// CRC-32 of the ZIP format (reflected, 0xEDB88320) over SfxState's register.
#pragma once
#include <stdint.h>

void BuildCrcTable();
// Applies the byte step to Sfx.RunningCrc for each of count bytes, in order.
void UpdateCrc(const uint8_t* bytes, uint32_t count);
