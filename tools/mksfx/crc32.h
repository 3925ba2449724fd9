// CRC-32 of the ZIP format (reflected, 0xEDB88320).
#pragma once
#include <stddef.h>
#include <stdint.h>

// crc is the CRC of the bytes so far (0 for none); returns the CRC with
// count more bytes.
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t count);
