// The engine run natively over a finished self-extractor, then every
// extracted file compared with the archive's own CRC and size.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>

struct VerifyOptions {
    unsigned CodePage = 1252;  // the ANSI code page the names are in
    const char* Password = nullptr;
};

// Returns the number of files verified; throws InputError on any mismatch or
// when the run reports an error.
int VerifySfx(const std::string& path, const VerifyOptions& options);

// The size of the file without an Authenticode signature at its end: what a
// signing tool appended after the archive (the PE certificate table).
size_t WithoutSignature(const uint8_t* data, size_t size);
