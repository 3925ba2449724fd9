// Traditional ZIP decryption.
#pragma once
#include <stdint.h>

bool CheckEncryptionHeader();
void InitKeys(const char* password);
void UpdateKeys(uint8_t plain);
uint8_t DecryptByte();
bool AskPasswordBeforeRun();
