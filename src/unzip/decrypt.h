// Traditional ZIP decryption.
#pragma once
#include <stdint.h>

#include "state/run_context.h"

// Reads the entry's 12-byte encryption header from the archive and checks
// it against the password, leaving the entry's keys after it; false without
// a password or when the check byte differs.
bool CheckEncryptionHeader(SfxArchive* archive, SfxEntry* entry);
// The three keys after one more plain byte, and the next byte of the key
// stream.
void UpdateKeys(uint32_t* keys, uint8_t plain);
uint8_t DecryptByte(const uint32_t* keys);
