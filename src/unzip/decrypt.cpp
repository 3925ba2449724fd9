// The traditional ZIP encryption: three keys, a 12-byte header, a check byte.
#include "unzip/decrypt.h"

#include <string.h>

#include "container/volumes.h"
#include "platform/platform.h"
#include "state/sfx_state.h"

void UpdateKeys(uint32_t* k, uint8_t plain) {
    k[0] = Sfx.CrcTable[(k[0] ^ plain) & 0xFF] ^ (k[0] >> 8);
    k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
    k[2] = Sfx.CrcTable[(k[2] ^ (k[1] >> 24)) & 0xFF] ^ (k[2] >> 8);
}

uint8_t DecryptByte(const uint32_t* keys) {
    uint32_t t = (keys[2] & 0xFFFF) | 2;
    return (uint8_t)((t * (t ^ 1)) >> 8);
}

static void InitKeys(uint32_t* keys, const char* password) {
    keys[0] = 0x12345678u;
    keys[1] = 0x23456789u;
    keys[2] = 0x34567890u;
    for (const char* p = password; *p; p++) UpdateKeys(keys, (uint8_t)*p);
}

// The keys of password after the encryption header; true when its last
// byte is the check byte.
static bool HeaderFits(SfxEntry* entry, const char* password, const uint8_t* header) {
    uint32_t* keys = entry->Keys;
    InitKeys(keys, password);
    uint8_t plain = 0;
    for (int i = 0; i < 12; i++) {
        plain = header[i] ^ DecryptByte(keys);
        UpdateKeys(keys, plain);
    }
    uint8_t check = entry->HasDescriptor ? (uint8_t)(entry->Header.DosTime >> 8) : (uint8_t)(entry->Header.Crc >> 24);
    return plain == check;
}

// The password as older tools took it: in the system's legacy ANSI page
// where the process's texts are UTF-8, else in UTF-8. False when it has no
// other form, or the same.
static bool OtherFormOfPassword(char* out, int size) {
    uint32_t process = PfProcessCodePage();
    uint32_t other = process == SFX_CP_UTF8 ? PfLegacyCodePage() : SFX_CP_UTF8;
    int n = PfConvertText(process, other, Sfx.Password, (int)strlen(Sfx.Password), out, size);
    return n > 0 && strcmp(out, Sfx.Password) != 0;
}

bool CheckEncryptionHeader(SfxArchive* archive, SfxEntry* entry) {
    if (!Sfx.Password) return false;
    uint8_t header[12];
    ReadOrFail(archive, header, sizeof header, READ_ERR_ENCRYPTION_HEADER);
    entry->DataLeft -= 12;
    if (HeaderFits(entry, Sfx.Password, header)) return true;
    char other[4 * 256];
    return OtherFormOfPassword(other, sizeof other) && HeaderFits(entry, other, header);
}
