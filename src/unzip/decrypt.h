// Traditional ZIP decryption.
#pragma once
#include <stdint.h>

// Reads the entry's 12-byte encryption header and checks it against the
// password; false without a password or when the check byte differs.
bool CheckEncryptionHeader();
// The keys after one more plain byte, and the next byte of the key stream.
void UpdateKeys(uint8_t plain);
uint8_t DecryptByte();
