// Deflate decoder (RFC 1951) into the decoder's 32 KiB window.
#pragma once
#include <stdint.h>

#include "diag/error_codes.h"
#include "state/run_context.h"

// Decodes the entry's data through NextInputByte into the output buffer.
InflateResult Inflate(SfxRun* run);
// After Inflate: whole bytes the decoder took from the input and did not use
// (the stream ended before them).
uint32_t InflateUnusedBytes(const SfxDecoder* decoder);
