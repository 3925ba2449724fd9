// Stub + payload header + the rebuilt archive, and the stub record patched
// to describe them.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <utility>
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
    uint16_t Language = 0;     // the texts' default language, 0: the user's
};

struct StubImage {
    std::vector<uint8_t> Bytes;
    size_t RecordPos;
    uint32_t EntryPoint;    // AddressOfEntryPoint of the PE optional header
    uint32_t HeadersEnd;    // e_lfanew + 248, start of the range with SFX_CRC_AFTER_HEADERS
};

// Checks a stub: a PE32 image holding the record's magic exactly once.
StubImage CheckStub(std::vector<uint8_t> bytes, const std::string& label);

// The five texts, each ended by a zero byte, then the extension block when
// there is one; throws when a text or the whole header is over its limit.
std::vector<uint8_t> BuildPayloadHeader(const PayloadTexts& texts, const std::vector<uint8_t>& extension = {});
// Throws as BuildPayloadHeader would, for an extension of extensionSize bytes.
void CheckPayloadTexts(const PayloadTexts& texts, size_t extensionSize = 0);

struct SfxSummary {
    uint32_t ZipStart, EndRecordOffset, TotalSize, IntegrityCrc;
    uint64_t FileSize;
    uint64_t BytesIn;  // uncompressed sizes of the entries
    uint32_t Entries, Files;
    bool TotalClamped;
};

// One entry as it is written: the name already in its stored form.
struct EntryRecord {
    std::string Name;
    uint16_t VersionMadeBy, VersionNeeded, Flags, Method, DosTime, DosDate;
    uint32_t Crc, CompressedSize, UncompressedSize;
    uint16_t InternalAttributes;
    uint32_t ExternalAttributes;
    std::string LocalExtra, CentralExtra, Comment;
    // An encrypted entry whose check byte is in its time keeps bit 3 and
    // gets the 16-byte descriptor the stub passes over.
    bool Descriptor;
};

// Writes the stub and header first with the record still blank, the
// entries as they come, then the central directory, and finally the record
// and its integrity CRC over the front of the file.
class SfxBuilder {
public:
    SfxBuilder(OutputFile& out, StubImage stub, const std::vector<uint8_t>& header, const SfxSettings& settings);
    void Add(const EntryRecord& entry, const uint8_t* data);
    // An entry whose data come in pieces: its local header first, as far as
    // the entry is known, then the data, then End with the final record,
    // whose fields are patched into the local header. Rewind drops the
    // entry begun, to write it again from Begin.
    void Begin(const EntryRecord& entry);
    void Append(const uint8_t* data, size_t count);
    void End(const EntryRecord& entry);
    void Rewind();
    SfxSummary Finish(const std::string& archiveComment);

private:
    OutputFile& out_;
    std::vector<uint8_t> prefix_;
    StubImage stub_;
    SfxSettings settings_;
    uint64_t pos_;
    uint64_t entryPos_ = 0;  // the local header of the entry begun
    std::vector<uint8_t> entryHeader_;
    std::vector<std::pair<EntryRecord, uint64_t>> central_;
    uint64_t total_ = 0;
    uint32_t files_ = 0;
};

// The archive of a ZIP input, its names in their stored form: UTF-8 under
// flag bit 11 when utf8Stored, else bytes of a legacy page with their UTF-8
// form in a Unicode Path field.
void AddZipEntries(SfxBuilder& builder, const ZipInput& zip, const std::vector<std::string>& storedNames,
                   const std::vector<std::string>& utf8Names, bool utf8Stored);
