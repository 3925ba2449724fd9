#include "sfx_writer.h"

#include <algorithm>
#include <string.h>

#include "bytes.h"
#include "container/crc32.h"
#include "format/pe_layout.h"
#include "format/sfx_format.h"
#include "format/zip_format.h"
#include "names.h"
#include "output_file.h"
#include "pe_checksum.h"

namespace {

const uint8_t kMagic[SFX_MAGIC_SIZE] = {SFX_MAGIC_BYTES};
const uint8_t kReserved2[10] = {SFX_RESERVED2_FINISHED};
// The signature's bytes from lowest to highest, the order in which it lies in a file, so that a
// plain byte search finds it.
const uint8_t kEndSig[4] = {ZIP_SIG_END_RECORD & 0xFF, ZIP_SIG_END_RECORD >> 8 & 0xFF, ZIP_SIG_END_RECORD >> 16 & 0xFF,
                          ZIP_SIG_END_RECORD >> 24};

// Returns the offset of each occurrence. The search resumes one byte after a hit, so overlapping
// ones count too: "aa" in "aaa" gives 0 and 1.
std::vector<size_t> FindAll(const uint8_t* data, size_t size, const uint8_t* what, size_t len) {
    std::vector<size_t> hits;
    const uint8_t* end = data + size;
    for (const uint8_t* p = data; (p = std::search(p, end, what, what + len)) != end; p++)
        hits.push_back(size_t(p - data));
    return hits;
}

// The header's texts are told apart only by their closing zero bytes, so one inside a text would
// end it early and shift all that follow. A limit of 0 means no limit of its own.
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
    if (n < PE_DOS_HEADER_SIZE || b[0] != 'M' || b[1] != 'Z') throw fail("not a PE32 program (no MZ header)");
    uint32_t pe = Get32(b + PE_NEW_HEADER_FIELD);
    if (uint64_t(pe) + SFX_PE_HEADERS_SIZE > n || memcmp(b + pe, "PE\0\0", 4) != 0)
        throw fail("not a PE32 program (no PE header)");
    if (Get16(b + pe + PE_OPTIONAL_HEADER + PE_OPT_MAGIC) != PE32_MAGIC)
        throw fail("not a PE32 program (not a 32-bit optional header)");
    StubImage stub;
    stub.EntryPoint = Get32(b + pe + PE_OPTIONAL_HEADER + PE_OPT_ENTRY_POINT);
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

void CheckPayloadTexts(const PayloadTexts& t, size_t extensionSize) {
    CheckText("--folder", t.Folder, SFX_FOLDER_MAX);
    CheckText("--creator", t.Creator, 0);
    CheckText("--prompt", t.Prompt, SFX_PROMPT_MAX);
    CheckText("--title", t.Title, SFX_TITLE_MAX);
    CheckText("--info", t.Info, SFX_INFO_MAX);
    size_t size = t.Folder.size() + t.Creator.size() + t.Prompt.size() + t.Title.size() + t.Info.size() + 5 +
                  extensionSize;
    if (size > SFX_HEADER_MAX)
        throw InputError("payload header would be " + std::to_string(size) + " bytes, over the limit of " +
                         std::to_string(SFX_HEADER_MAX));
}

std::vector<uint8_t> BuildPayloadHeader(const PayloadTexts& t, const std::vector<uint8_t>& extension) {
    CheckPayloadTexts(t, extension.size());
    std::vector<uint8_t> h;
    for (const std::string* s : {&t.Folder, &t.Creator, &t.Prompt, &t.Title, &t.Info}) {
        h.insert(h.end(), s->begin(), s->end());
        h.push_back(0);
    }
    h.insert(h.end(), extension.begin(), extension.end());
    return h;
}

SfxBuilder::SfxBuilder(OutputFile& out, StubImage stub, const std::vector<uint8_t>& header, const SfxSettings& settings)
    : out_(out), settings_(settings) {
    // Taken before the bytes are moved away. The payload header begins where the stub ends, so the
    // stub's size is its offset. Afterwards stub_ serves only for its positions and entry point.
    uint64_t headerOffset = stub.Bytes.size();
    prefix_ = std::move(stub.Bytes);
    stub_ = std::move(stub);
    prefix_.insert(prefix_.end(), header.begin(), header.end());
    // The joined bytes are searched, not the header alone, so a magic that forms across the seam
    // of stub and header is found too.
    if (FindAll(prefix_.data(), prefix_.size(), kMagic, sizeof kMagic).size() != 1)
        throw InputError("the header texts contain the stub record's magic");
    if (settings.Flags & SFX_CRC_AFTER_HEADERS && stub_.HeadersEnd > prefix_.size())
        throw InputError("stub: its PE headers run past the payload header");
    Put32(prefix_.data() + stub_.RecordPos + SFX_REC_HEADER_OFFSET, uint32_t(headerOffset));
    // A blank record until Finish: a file cut short on the way is never a
    // finished self-extractor.
    out_.Write(prefix_.data(), prefix_.size());
    pos_ = prefix_.size();
}

namespace {

// Gives the fixed part only; the caller writes the name and the extra field after it, in the
// lengths set here.
std::vector<uint8_t> LocalHeader(const EntryRecord& e) {
    std::vector<uint8_t> h(ZIP_LOCAL_SIZE);
    uint8_t* lh = h.data();
    Put32(lh, ZIP_SIG_LOCAL_HEADER);
    Put16(lh + ZIP_LOCAL_VERSION, e.VersionNeeded);
    Put16(lh + ZIP_LOCAL_FLAGS, e.Flags);
    Put16(lh + ZIP_LOCAL_METHOD, e.Method);
    Put16(lh + ZIP_LOCAL_TIME, e.DosTime);
    Put16(lh + ZIP_LOCAL_DATE, e.DosDate);
    // the stub trusts the local header alone: the real CRC and sizes
    Put32(lh + ZIP_LOCAL_CRC, e.Crc);
    Put32(lh + ZIP_LOCAL_COMPRESSED_SIZE, e.CompressedSize);
    Put32(lh + ZIP_LOCAL_UNCOMPRESSED_SIZE, e.UncompressedSize);
    Put16(lh + ZIP_LOCAL_NAME_LENGTH, uint16_t(e.Name.size()));
    Put16(lh + ZIP_LOCAL_EXTRA_LENGTH, uint16_t(e.LocalExtra.size()));
    return h;
}

// The archive's offset fields have 32 bits, so 0xFFFFFFFF is the highest position let through.
void CheckOffsets(uint64_t pos) {
    if (pos > 0xFFFFFFFFu)
        throw InputError("the self-extractor would be over 4 GiB; offsets that large need Zip64, which is not supported");
}

}  // namespace

void SfxBuilder::Add(const EntryRecord& e, const uint8_t* data) {
    Begin(e);
    Append(data, e.CompressedSize);
    End(e);
}

// The header's bytes are kept for End to compare with. The entry is not yet counted or listed, so
// Rewind has only the file and pos_ to set back.
void SfxBuilder::Begin(const EntryRecord& e) {
    entryPos_ = pos_;
    entryHeader_ = LocalHeader(e);
    out_.Write(entryHeader_.data(), entryHeader_.size());
    out_.Write(e.Name.data(), e.Name.size());
    out_.Write(e.LocalExtra.data(), e.LocalExtra.size());
    pos_ += ZIP_LOCAL_SIZE + e.Name.size() + e.LocalExtra.size();
}

// Checked after each piece, so an archive that grows too large stops here and not only in Finish.
void SfxBuilder::Append(const uint8_t* data, size_t count) {
    out_.Write(data, count);
    pos_ += count;
    CheckOffsets(pos_);
}

// Valid only between Begin and End: End adds the entry to the totals and to central_, and nothing
// here takes that back.
void SfxBuilder::Rewind() {
    out_.Truncate(entryPos_);
    pos_ = entryPos_;
}

void SfxBuilder::End(const EntryRecord& e) {
    std::vector<uint8_t> header = LocalHeader(e);
    // Only the fixed header is rewritten. The final record must therefore have a name and local
    // extra field of the same lengths and bytes as the one given to Begin, or the header would no
    // longer fit what follows it. After Add the two headers are equal and nothing is patched.
    if (header != entryHeader_) out_.WriteAt(entryPos_, header.data(), header.size());
    if (e.Descriptor) {
        // The stub passes over exactly 16 bytes: the form with signature.
        uint8_t dd[ZIP_DESCRIPTOR_SIZE];
        Put32(dd, ZIP_SIG_DATA_DESCRIPTOR);
        Put32(dd + ZIP_DESCRIPTOR_CRC, e.Crc);
        Put32(dd + ZIP_DESCRIPTOR_COMPRESSED_SIZE, e.CompressedSize);
        Put32(dd + ZIP_DESCRIPTOR_UNCOMPRESSED_SIZE, e.UncompressedSize);
        out_.Write(dd, sizeof dd);
        pos_ += sizeof dd;
    }
    CheckOffsets(pos_);
    total_ += e.UncompressedSize;
    if (!IsFolderName(e.Name)) files_++;
    // The record is copied with its offset, as the central directory can be written only once all
    // entries are in place.
    central_.emplace_back(e, entryPos_);
}

SfxSummary SfxBuilder::Finish(const std::string& comment) {
    uint64_t centralStart = pos_;
    for (const auto& [e, offset] : central_) {
        uint8_t ch[ZIP_CENTRAL_SIZE] = {};
        Put32(ch, ZIP_SIG_CENTRAL_HEADER);
        Put16(ch + ZIP_CENTRAL_VERSION_MADE, e.VersionMadeBy);
        Put16(ch + ZIP_CENTRAL_VERSION_NEEDED, e.VersionNeeded);
        Put16(ch + ZIP_CENTRAL_FLAGS, e.Flags);
        Put16(ch + ZIP_CENTRAL_METHOD, e.Method);
        Put16(ch + ZIP_CENTRAL_TIME, e.DosTime);
        Put16(ch + ZIP_CENTRAL_DATE, e.DosDate);
        Put32(ch + ZIP_CENTRAL_CRC, e.Crc);
        Put32(ch + ZIP_CENTRAL_COMPRESSED_SIZE, e.CompressedSize);
        Put32(ch + ZIP_CENTRAL_UNCOMPRESSED_SIZE, e.UncompressedSize);
        Put16(ch + ZIP_CENTRAL_NAME_LENGTH, uint16_t(e.Name.size()));
        Put16(ch + ZIP_CENTRAL_EXTRA_LENGTH, uint16_t(e.CentralExtra.size()));
        Put16(ch + ZIP_CENTRAL_COMMENT_LENGTH, uint16_t(e.Comment.size()));
        Put16(ch + ZIP_CENTRAL_INTERNAL_ATTRIBUTES, e.InternalAttributes);
        Put32(ch + ZIP_CENTRAL_EXTERNAL_ATTRIBUTES, e.ExternalAttributes);
        Put32(ch + ZIP_CENTRAL_LOCAL_OFFSET, uint32_t(offset));
        out_.Write(ch, sizeof ch);
        out_.Write(e.Name.data(), e.Name.size());
        out_.Write(e.CentralExtra.data(), e.CentralExtra.size());
        out_.Write(e.Comment.data(), e.Comment.size());
        pos_ += ZIP_CENTRAL_SIZE + e.Name.size() + e.CentralExtra.size() + e.Comment.size();
    }
    if (central_.size() > 0xFFFE) throw InputError("more than 65534 entries need Zip64, which is not supported");
    uint64_t endPos = pos_;
    uint8_t end[ZIP_END_SIZE] = {};
    Put32(end, ZIP_SIG_END_RECORD);
    Put16(end + ZIP_END_DISK_ENTRIES, uint16_t(central_.size()));
    Put16(end + ZIP_END_ENTRIES, uint16_t(central_.size()));
    Put32(end + ZIP_END_CENTRAL_SIZE, uint32_t(endPos - centralStart));
    Put32(end + ZIP_END_CENTRAL_OFFSET, uint32_t(centralStart));
    Put16(end + ZIP_END_COMMENT_LENGTH, uint16_t(comment.size()));
    out_.Write(end, sizeof end);
    out_.Write(comment.data(), comment.size());
    pos_ += sizeof end + comment.size();
    if (pos_ > 0xFFFFFFFFu)
        throw InputError("the self-extractor would be over 4 GiB; offsets that large need Zip64, which is not supported");

    SfxSummary sum{};
    sum.ZipStart = uint32_t(prefix_.size());
    sum.EndRecordOffset = settings_.NoEndCheck ? 0 : uint32_t(endPos);
    // The total only scales the progress meter; an archive whose sizes add up
    // past 32 bits still extracts, with a meter that saturates.
    sum.TotalClamped = total_ > 0xFFFFFFFFu;
    sum.TotalSize = sum.TotalClamped ? 0xFFFFFFFFu : uint32_t(total_);
    sum.FileSize = pos_;
    sum.BytesIn = total_;
    sum.Entries = uint32_t(central_.size());
    sum.Files = files_;

    uint8_t* r = prefix_.data() + stub_.RecordPos;
    Put32(r + SFX_REC_INTEGRITY_CRC, 0);
    Put32(r + SFX_REC_ZIP_START, sum.ZipStart);
    Put32(r + SFX_REC_END_RECORD_OFFSET, sum.EndRecordOffset);
    Put32(r + SFX_REC_TOTAL_SIZE, sum.TotalSize);
    Put32(r + SFX_REC_STUB_FLAGS, settings_.Flags);
    Put16(r + SFX_REC_LANGUAGE, settings_.Language);
    memset(r + SFX_REC_RESERVED1, 0, SFX_REC_COMPLETE_MARKER - SFX_REC_RESERVED1);
    Put16(r + SFX_REC_COMPLETE_MARKER, settings_.Incomplete ? 0 : SFX_COMPLETE);
    memcpy(r + SFX_REC_RESERVED2, kReserved2, sizeof kReserved2);
    Put32(r + SFX_REC_EXPECTED_ENTRY_POINT, stub_.EntryPoint);
    size_t start = settings_.NoIntegrity                         ? std::string::npos
                   : settings_.Flags & SFX_CRC_AFTER_HEADERS ? stub_.HeadersEnd
                                                             : 0;
    out_.Flush();
    // Disk 1's program file of a spanned set holds the stub and header alone.
    uint64_t programSize = settings_.Flags & SFX_SPANNED ? prefix_.size() : pos_;
    sum.IntegrityCrc = SealImage(prefix_, stub_.RecordPos + SFX_REC_INTEGRITY_CRC, start, out_.TempPath(), programSize);
    out_.WriteAt(0, prefix_.data(), prefix_.size());
    return sum;
}

void AddZipEntries(SfxBuilder& builder, const ZipInput& zip, const std::vector<std::string>& stored,
                   const std::vector<std::string>& utf8, bool utf8Stored) {
    const uint8_t* in = zip.Data;
    // Local headers in their original order; the central directory follows
    // in that order too.
    for (size_t i : zip.LocalOrder) {
        const ZipEntry& z = zip.Entries[i];
        const uint8_t* c = in + z.CentralPos;
        const uint8_t* l = in + z.LocalPos;
        EntryRecord e;
        e.Name = stored[i];
        e.VersionMadeBy = Get16(c + ZIP_CENTRAL_VERSION_MADE);
        e.VersionNeeded = Get16(c + ZIP_CENTRAL_VERSION_NEEDED);
        e.Flags = uint16_t(z.LocalFlags & ~ZIP_FLAG_DESCRIPTOR);
        if (z.KeepDescriptor) e.Flags |= ZIP_FLAG_DESCRIPTOR;
        e.Flags &= uint16_t(~ZIP_FLAG_UTF8);
        if (utf8Stored && !IsAscii(e.Name)) {
            e.Flags |= ZIP_FLAG_UTF8;
            e.VersionMadeBy = Utf8MadeBy(e.VersionMadeBy);
        }
        e.Method = z.Method;
        e.DosTime = Get16(l + ZIP_LOCAL_TIME);
        e.DosDate = Get16(l + ZIP_LOCAL_DATE);
        e.Crc = z.Crc;
        e.CompressedSize = z.CompressedSize;
        e.UncompressedSize = z.UncompressedSize;
        e.InternalAttributes = Get16(c + ZIP_CENTRAL_INTERNAL_ATTRIBUTES);
        e.ExternalAttributes = Get32(c + ZIP_CENTRAL_EXTERNAL_ATTRIBUTES);
        uint16_t nameLen = Get16(c + ZIP_CENTRAL_NAME_LENGTH), extraLen = Get16(c + ZIP_CENTRAL_EXTRA_LENGTH),
                 commentLen = Get16(c + ZIP_CENTRAL_COMMENT_LENGTH);
        uint16_t localExtraLen = Get16(l + ZIP_LOCAL_EXTRA_LENGTH);
        size_t localName = Get16(l + ZIP_LOCAL_NAME_LENGTH);
        e.LocalExtra.assign(reinterpret_cast<const char*>(l + ZIP_LOCAL_SIZE + localName), localExtraLen);
        e.CentralExtra.assign(reinterpret_cast<const char*>(c + ZIP_CENTRAL_SIZE + nameLen), extraLen);
        e.Comment.assign(reinterpret_cast<const char*>(c + ZIP_CENTRAL_SIZE + nameLen + extraLen), commentLen);
        // The input's Unicode Path fields were made for its names: the stub
        // would take one whose CRC still matches over the name. A bit-11 name
        // needs none; a legacy one carries its UTF-8 form in a new one for the
        // readers that show it.
        e.LocalExtra = WithoutExtraField(e.LocalExtra, ZIP_EXTRA_UNICODE_PATH);
        e.CentralExtra = WithoutExtraField(e.CentralExtra, ZIP_EXTRA_UNICODE_PATH);
        if (!utf8Stored && !IsAscii(e.Name)) {
            std::string x = UnicodePathExtra(e.Name, utf8[i]);
            e.LocalExtra += x;
            e.CentralExtra += x;
            if (e.LocalExtra.size() > 0xFFFF || e.CentralExtra.size() > 0xFFFF)
                throw InputError("entry \"" + Printable(utf8[i]) + "\": its extra field is too long to add the UTF-8 name");
        }
        // The input's Zip64 fields go: the 32-bit fields hold every value,
        // and the stub reads no Zip64 record. Without them no entry needs
        // more than version 2.0 (Deflate, the traditional encryption).
        e.LocalExtra = WithoutExtraField(e.LocalExtra, ZIP_EXTRA_ZIP64);
        e.CentralExtra = WithoutExtraField(e.CentralExtra, ZIP_EXTRA_ZIP64);
        if (z.Zip64) e.VersionNeeded = std::min<uint16_t>(e.VersionNeeded, 20);
        e.Descriptor = z.KeepDescriptor;
        builder.Add(e, l + z.LocalLen);
    }
}
