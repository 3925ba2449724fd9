#include "sfx_writer.h"

#include <algorithm>
#include <string.h>

#include "bytes.h"
#include "container/crc32.h"
#include "format/sfx_format.h"
#include "format/zip_format.h"
#include "output_file.h"

namespace {

const uint8_t kMagic[SFX_MAGIC_SIZE] = {SFX_MAGIC_BYTES};
const uint8_t kReserved2[10] = {SFX_RESERVED2_FINISHED};
const uint8_t kEndSig[4] = {ZIP_SIG_END_RECORD & 0xFF, ZIP_SIG_END_RECORD >> 8 & 0xFF, ZIP_SIG_END_RECORD >> 16 & 0xFF,
                          ZIP_SIG_END_RECORD >> 24};

std::vector<size_t> FindAll(const uint8_t* data, size_t size, const uint8_t* what, size_t len) {
    std::vector<size_t> hits;
    const uint8_t* end = data + size;
    for (const uint8_t* p = data; (p = std::search(p, end, what, what + len)) != end; p++)
        hits.push_back(size_t(p - data));
    return hits;
}

void CheckText(const char* option, const std::string& text, size_t limit) {
    if (memchr(text.data(), 0, text.size()))
        throw InputError(std::string(option) + " text contains a zero byte");
    if (limit && text.size() > limit)
        throw InputError(std::string(option) + " text is " + std::to_string(text.size()) +
                         " characters, over the limit of " + std::to_string(limit));
}

}  // namespace

StubImage CheckStub(std::vector<uint8_t> bytes, const std::string& label) {
    auto fail = [&](const std::string& what) -> InputError { return InputError("stub " + label + ": " + what); };
    const uint8_t* b = bytes.data();
    size_t n = bytes.size();
    if (n < 0x40 || b[0] != 'M' || b[1] != 'Z') throw fail("not a PE32 program (no MZ header)");
    uint32_t pe = Get32(b + 0x3C);
    if (uint64_t(pe) + SFX_PE_HEADERS_SIZE > n || memcmp(b + pe, "PE\0\0", 4) != 0)
        throw fail("not a PE32 program (no PE header)");
    if (Get16(b + pe + 24) != 0x10B) throw fail("not a PE32 program (not a 32-bit optional header)");
    StubImage stub;
    stub.EntryPoint = Get32(b + pe + 24 + 16);
    stub.HeadersEnd = pe + SFX_PE_HEADERS_SIZE;

    std::vector<size_t> hits = FindAll(b, n, kMagic, sizeof kMagic);
    if (hits.size() != 1)
        throw fail("the record's magic occurs " + std::to_string(hits.size()) + " times, expected once");
    stub.RecordPos = hits[0];
    if (stub.RecordPos + SFX_REC_SIZE > n) throw fail("the record runs past the end of the file");
    // A finished self-extractor given as the stub would carry its old archive
    // along in front of the new one.
    if (!FindAll(b, n, kEndSig, sizeof kEndSig).empty())
        throw fail("holds a ZIP end record (a finished self-extractor, not a stub?)");
    stub.Bytes = std::move(bytes);
    return stub;
}

std::vector<uint8_t> BuildPayloadHeader(const PayloadTexts& t) {
    CheckText("--folder", t.Folder, SFX_FOLDER_MAX);
    CheckText("--creator", t.Creator, 0);
    CheckText("--prompt", t.Prompt, SFX_PROMPT_MAX);
    CheckText("--title", t.Title, SFX_TITLE_MAX);
    CheckText("--info", t.Info, SFX_INFO_MAX);
    std::vector<uint8_t> h;
    for (const std::string* s : {&t.Folder, &t.Creator, &t.Prompt, &t.Title, &t.Info}) {
        h.insert(h.end(), s->begin(), s->end());
        h.push_back(0);
    }
    if (h.size() > SFX_HEADER_MAX)
        throw InputError("payload header would be " + std::to_string(h.size()) +
                         " bytes, over the limit of " + std::to_string(SFX_HEADER_MAX));
    return h;
}

SfxSummary WriteSfx(OutputFile& out, StubImage stub, const std::vector<uint8_t>& header,
                    const ZipInput& zip, const SfxSettings& settings) {
    const uint8_t* in = zip.Data;
    uint64_t headerOffset = stub.Bytes.size();
    uint64_t zipStart = headerOffset + header.size();

    // Lay the archive out first: every offset is known before a byte is
    // written, so the stub record can be patched and checksummed up front.
    std::vector<uint64_t> newLocal(zip.Entries.size());
    uint64_t pos = zipStart;
    uint64_t total = 0;
    for (size_t i : zip.LocalOrder) {
        const ZipEntry& e = zip.Entries[i];
        newLocal[i] = pos;
        pos += e.LocalLen + e.CompressedSize + (e.KeepDescriptor ? 16 : 0);
        total += e.UncompressedSize;
    }
    uint64_t centralStart = pos;
    pos += zip.CentralSize;
    uint64_t endPos = pos;
    pos += zip.EndLen;
    if (pos > 0xFFFFFFFFu)
        throw InputError("the self-extractor would be " + std::to_string(pos) +
                         " bytes; offsets over 4 GiB need Zip64, which is not supported");

    std::vector<uint8_t> prefix = std::move(stub.Bytes);
    prefix.insert(prefix.end(), header.begin(), header.end());
    if (FindAll(prefix.data(), prefix.size(), kMagic, sizeof kMagic).size() != 1)
        throw InputError("the header texts contain the stub record's magic");
    if (settings.Flags & SFX_CRC_AFTER_HEADERS && stub.HeadersEnd > zipStart)
        throw InputError("stub: its PE headers run past the payload header");

    SfxSummary sum{};
    sum.ZipStart = uint32_t(zipStart);
    sum.EndRecordOffset = settings.NoEndCheck ? 0 : uint32_t(endPos);
    // The total only scales the progress meter; an archive whose sizes add up
    // past 32 bits still extracts, with a meter that saturates.
    sum.TotalClamped = total > 0xFFFFFFFFu;
    sum.TotalSize = sum.TotalClamped ? 0xFFFFFFFFu : uint32_t(total);
    sum.FileSize = pos;

    uint8_t* r = prefix.data() + stub.RecordPos;
    Put32(r + SFX_REC_INTEGRITY_CRC, 0);
    Put32(r + SFX_REC_ZIP_START, sum.ZipStart);
    Put32(r + SFX_REC_HEADER_OFFSET, uint32_t(headerOffset));
    Put32(r + SFX_REC_END_RECORD_OFFSET, sum.EndRecordOffset);
    Put32(r + SFX_REC_TOTAL_SIZE, sum.TotalSize);
    Put32(r + SFX_REC_STUB_FLAGS, settings.Flags);
    memset(r + SFX_REC_RESERVED1, 0, SFX_REC_COMPLETE_MARKER - SFX_REC_RESERVED1);
    Put16(r + SFX_REC_COMPLETE_MARKER, settings.Incomplete ? 0 : SFX_COMPLETE);
    memcpy(r + SFX_REC_RESERVED2, kReserved2, sizeof kReserved2);
    Put32(r + SFX_REC_EXPECTED_ENTRY_POINT, stub.EntryPoint);
    if (!settings.NoIntegrity) {
        size_t start = settings.Flags & SFX_CRC_AFTER_HEADERS ? stub.HeadersEnd : 0;
        sum.IntegrityCrc = Crc32(0, prefix.data() + start, prefix.size() - start);
        Put32(r + SFX_REC_INTEGRITY_CRC, sum.IntegrityCrc);
    }
    out.Write(prefix.data(), prefix.size());

    // Local headers in their original order, each with the real CRC and sizes
    // from the central directory: the stub trusts the local header alone.
    for (size_t i : zip.LocalOrder) {
        const ZipEntry& e = zip.Entries[i];
        uint8_t lh[ZIP_LOCAL_SIZE];
        memcpy(lh, in + e.LocalPos, ZIP_LOCAL_SIZE);
        uint16_t flags = e.KeepDescriptor ? e.LocalFlags : uint16_t(e.LocalFlags & ~ZIP_FLAG_DESCRIPTOR);
        Put16(lh + ZIP_LOCAL_FLAGS, flags);
        Put32(lh + ZIP_LOCAL_CRC, e.Crc);
        Put32(lh + ZIP_LOCAL_COMPRESSED_SIZE, e.CompressedSize);
        Put32(lh + ZIP_LOCAL_UNCOMPRESSED_SIZE, e.UncompressedSize);
        out.Write(lh, sizeof lh);
        out.Write(in + e.LocalPos + ZIP_LOCAL_SIZE, e.LocalLen - ZIP_LOCAL_SIZE + e.CompressedSize);
        if (e.KeepDescriptor) {
            // The stub passes over exactly 16 bytes: the form with signature.
            uint8_t dd[ZIP_DESCRIPTOR_SIZE];
            Put32(dd, ZIP_SIG_DATA_DESCRIPTOR);
            Put32(dd + ZIP_DESCRIPTOR_CRC, e.Crc);
            Put32(dd + ZIP_DESCRIPTOR_COMPRESSED_SIZE, e.CompressedSize);
            Put32(dd + ZIP_DESCRIPTOR_UNCOMPRESSED_SIZE, e.UncompressedSize);
            out.Write(dd, sizeof dd);
        }
    }

    for (size_t i = 0; i < zip.Entries.size(); i++) {
        const ZipEntry& e = zip.Entries[i];
        std::vector<uint8_t> ch(in + e.CentralPos, in + e.CentralPos + e.CentralLen);
        uint16_t flags = Get16(ch.data() + ZIP_CENTRAL_FLAGS);
        flags = e.KeepDescriptor ? uint16_t(flags | ZIP_FLAG_DESCRIPTOR) : uint16_t(flags & ~ZIP_FLAG_DESCRIPTOR);
        Put16(ch.data() + ZIP_CENTRAL_FLAGS, flags);
        Put32(ch.data() + ZIP_CENTRAL_LOCAL_OFFSET, uint32_t(newLocal[i]));
        out.Write(ch.data(), ch.size());
    }

    std::vector<uint8_t> end(in + zip.EndPos, in + zip.EndPos + zip.EndLen);
    Put32(end.data() + ZIP_END_CENTRAL_OFFSET, uint32_t(centralStart));
    out.Write(end.data(), end.size());
    return sum;
}
