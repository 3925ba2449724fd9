// Start-up step of the container: the program file opened as the archive,
// its integrity checked, the extraction blocks allocated, the header read.
#pragma once
#include <stdint.h>

void ReadPayloadHeader();
void OpenArchiveFile();
void AssembleSignatures();
void CheckIntegrity(uint32_t length, uint32_t expected, const volatile uint8_t* magic);
