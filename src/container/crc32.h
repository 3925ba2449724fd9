// CRC-32 of the ZIP format (reflected, 0xEDB88320).
#pragma once
#include <stddef.h>
#include <stdint.h>

// Fills Sfx.CrcTable (and the tables of the eight-byte step); before any use.
void BuildCrcTable();
// The ways long runs are taken, narrowest first: the table steps, 128-bit
// carry-less folds, 256-bit folds (x86-64 with VPCLMULQDQ and AVX2).
enum CrcPath { CRC_TABLE, CRC_FOLD, CRC_FOLD_WIDE };
// Takes the widest path the processor has, up to widest (BuildCrcTable
// allows all); CRC_TABLE is the processor without carry-less
// multiplication. Returns the path now taken.
CrcPath LimitCrcPath(CrcPath widest);
// The register after count bytes, without the pre- and post-inversion.
uint32_t AdvanceCrc(uint32_t reg, const uint8_t* bytes, size_t count);
// Applies the byte step to the register *crc for each of count bytes, in
// order.
void UpdateCrc(uint32_t* crc, const uint8_t* bytes, uint32_t count);
// crc is the CRC of the bytes so far (0 for none); returns the CRC with the
// count bytes added, as zlib's crc32 does.
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t count);
