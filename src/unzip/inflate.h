// Deflate decoder (RFC 1951) into the 32 KiB SlideWindow.
#pragma once
#include <stdint.h>

#include "diag/error_codes.h"

// Decodes the entry's data through NextInputByte into the output buffer.
InflateResult Inflate();
// After Inflate: whole bytes the decoder took from the input and did not use
// (the stream ended before them).
uint32_t InflateUnusedBytes();

