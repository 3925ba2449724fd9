// CRC-32 of the ZIP format. CrcTable is the one the format defines; the seven
// further tables let UpdateCrc take eight bytes a step with the same result.
#include "container/crc32.h"

#include <string.h>

#include "startup/sfx_state.h"

static uint32_t SliceTables[7][256];

void BuildCrcTable() {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        Sfx.CrcTable[i] = c;
    }
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = Sfx.CrcTable[i];
        for (int t = 0; t < 7; t++) {
            c = Sfx.CrcTable[c & 0xFF] ^ (c >> 8);
            SliceTables[t][i] = c;
        }
    }
}

void UpdateCrc(const uint8_t* bytes, uint32_t count) {
    const uint32_t* table = Sfx.CrcTable;
    uint32_t crc = Sfx.RunningCrc;
    while (count >= 8) {
        uint32_t low, high;
        memcpy(&low, bytes, 4);
        memcpy(&high, bytes + 4, 4);
        low ^= crc;
        crc = SliceTables[6][low & 0xFF] ^ SliceTables[5][(low >> 8) & 0xFF] ^
              SliceTables[4][(low >> 16) & 0xFF] ^ SliceTables[3][low >> 24] ^
              SliceTables[2][high & 0xFF] ^ SliceTables[1][(high >> 8) & 0xFF] ^
              SliceTables[0][(high >> 16) & 0xFF] ^ table[high >> 24];
        bytes += 8;
        count -= 8;
    }
    while (count--) crc = table[(crc ^ *bytes++) & 0xFF] ^ (crc >> 8);
    Sfx.RunningCrc = crc;
}
