// Stub + payload header + the rebuilt archive, and the stub record patched
// to describe them.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

#include "zip_input.h"

class OutputFile;

struct PayloadTexts {
    std::string Folder, Creator, Prompt, Title, Info;
};

struct SfxSettings {
    PayloadTexts Texts;
    uint32_t Flags = 0;
    bool NoIntegrity = false;  // IntegrityCrc 0
    bool Incomplete = false;   // CompleteMarker 0
    bool NoEndCheck = false;   // EndRecordOffset 0
};

struct StubImage {
    std::vector<uint8_t> Bytes;
    size_t RecordPos;
    uint32_t EntryPoint;    // AddressOfEntryPoint of the PE optional header
    uint32_t HeadersEnd;    // e_lfanew + 248, start of the range with SFX_CRC_AFTER_HEADERS
};

// Checks a stub: a PE32 image holding the record's magic exactly once.
StubImage CheckStub(std::vector<uint8_t> bytes, const std::string& label);

// The five texts, each ended by a zero byte; throws when a text or the whole
// header is over its limit.
std::vector<uint8_t> BuildPayloadHeader(const PayloadTexts& texts);

struct SfxSummary {
    uint32_t ZipStart, EndRecordOffset, TotalSize, IntegrityCrc;
    uint64_t FileSize;
    bool TotalClamped;
};

SfxSummary WriteSfx(OutputFile& out, StubImage stub, const std::vector<uint8_t>& header,
                    const ZipInput& zip, const SfxSettings& settings);
