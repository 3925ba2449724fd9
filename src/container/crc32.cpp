// CRC-32 of the ZIP format. CrcTable is the one the format defines (the
// decryption keys use it too); the eight tables here, the first a copy of it,
// let the CRC take eight bytes a step with the same result. They are kept
// apart from the state record so that a reset of the record leaves Crc32
// working for the creating tool.
#include "container/crc32.h"

#include <string.h>

#include "state/sfx_state.h"

static uint32_t SliceTables[8][256];

void BuildCrcTable() {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        Sfx.CrcTable[i] = c;
    }
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = Sfx.CrcTable[i];
        SliceTables[0][i] = c;
        for (int t = 1; t < 8; t++) {
            c = Sfx.CrcTable[c & 0xFF] ^ (c >> 8);
            SliceTables[t][i] = c;
        }
    }
}

uint32_t AdvanceCrc(uint32_t crc, const uint8_t* bytes, size_t count) {
    const uint32_t* table = SliceTables[0];
    while (count >= 8) {
        uint32_t low, high;
        memcpy(&low, bytes, 4);
        memcpy(&high, bytes + 4, 4);
        low ^= crc;
        crc = SliceTables[7][low & 0xFF] ^ SliceTables[6][(low >> 8) & 0xFF] ^
              SliceTables[5][(low >> 16) & 0xFF] ^ SliceTables[4][low >> 24] ^
              SliceTables[3][high & 0xFF] ^ SliceTables[2][(high >> 8) & 0xFF] ^
              SliceTables[1][(high >> 16) & 0xFF] ^ table[high >> 24];
        bytes += 8;
        count -= 8;
    }
    while (count--) crc = table[(crc ^ *bytes++) & 0xFF] ^ (crc >> 8);
    return crc;
}

void UpdateCrc(const uint8_t* bytes, uint32_t count) { Sfx.RunningCrc = AdvanceCrc(Sfx.RunningCrc, bytes, count); }

uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t count) { return ~AdvanceCrc(~crc, bytes, count); }
