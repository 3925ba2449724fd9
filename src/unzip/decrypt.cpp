// The traditional ZIP encryption: three keys, a 12-byte header, a check byte.
#include "unzip/decrypt.h"

#include "container/volumes.h"
#include "state/sfx_state.h"

void UpdateKeys(uint8_t plain) {
    uint32_t* k = Sfx.Keys;
    k[0] = Sfx.CrcTable[(k[0] ^ plain) & 0xFF] ^ (k[0] >> 8);
    k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
    k[2] = Sfx.CrcTable[(k[2] ^ (k[1] >> 24)) & 0xFF] ^ (k[2] >> 8);
}

uint8_t DecryptByte() {
    uint32_t t = (Sfx.Keys[2] & 0xFFFF) | 2;
    return (uint8_t)((t * (t ^ 1)) >> 8);
}

static void InitKeys(const char* password) {
    Sfx.Keys[0] = 0x12345678u;
    Sfx.Keys[1] = 0x23456789u;
    Sfx.Keys[2] = 0x34567890u;
    for (const char* p = password; *p; p++) UpdateKeys((uint8_t)*p);
}

bool CheckEncryptionHeader() {
    if (!Sfx.Password) return false;
    uint8_t header[12];
    ReadOrFail(header, sizeof header, READ_ERR_ENCRYPTION_HEADER);
    Sfx.EntryHeader.CompressedSize -= 12;
    InitKeys(Sfx.Password);
    uint8_t plain = 0;
    for (uint8_t byte : header) {
        plain = byte ^ DecryptByte();
        UpdateKeys(plain);
    }
    uint8_t check = Sfx.EntryHasDescriptor ? (uint8_t)(Sfx.EntryHeader.DosTime >> 8)
                                           : (uint8_t)(Sfx.EntryHeader.Crc >> 24);
    return plain == check;
}
