#include "zip_input.h"

#include <algorithm>
#include <stdint.h>
#include <string.h>

#include "archive_layout.h"
#include "bytes.h"
#include "names.h"
#include "format/sfx_format.h"
#include "format/zip_format.h"

namespace {


[[noreturn]] void Fail(const std::string& what) { throw InputError(what); }
[[noreturn]] void FailEntry(const std::string& name, const std::string& what) {
    throw InputError("entry \"" + Printable(name) + "\": " + what);
}

// The data of the first extra field with this id (cut at the end of the
// extra area), or null. A malformed tail shorter than one field header is
// left to the readers.
const uint8_t* FindExtra(const uint8_t* extra, size_t len, uint16_t id, size_t* size) {
    size_t p = 0;
    while (p + 4 <= len) {
        uint16_t n = Get16(extra + p + 2);
        if (Get16(extra + p) == id) {
            *size = std::min(size_t(n), len - p - 4);
            return extra + p + 4;
        }
        p += 4 + size_t(n);
    }
    return nullptr;
}

bool HasZip64Extra(const uint8_t* extra, size_t len) {
    size_t size;
    return FindExtra(extra, len, ZIP_EXTRA_ZIP64, &size) != nullptr;
}

// A Zip64 extra field holds, in this order, the uncompressed size, the
// compressed size, the local header's offset (8 bytes each) and the
// starting disk (4), each one only where the header's own field holds its
// placeholder (all ones).
class Zip64Values {
public:
    Zip64Values(const std::string& name, const uint8_t* extra, size_t len) : name_(name) {
        data_ = FindExtra(extra, len, ZIP_EXTRA_ZIP64, &size_);
        if (!data_) FailEntry(name, "damaged archive: fields of all ones (Zip64) but no Zip64 extra field");
    }
    size_t Size() const { return size_; }
    // The next value, where the header's field holds its placeholder:
    // 0xFFFFFFFF for a value of 8 bytes, 0xFFFF for the 4-byte disk.
    void Take(uint64_t& field, size_t width) {
        if (field != (width == 8 ? 0xFFFFFFFFu : 0xFFFFu)) return;
        if (at_ + width > size_) FailEntry(name_, "damaged archive: its Zip64 extra field is too short");
        field = width == 8 ? Get64(data_ + at_) : Get32(data_ + at_);
        at_ += width;
    }

private:
    const std::string& name_;
    const uint8_t* data_;
    size_t size_ = 0, at_ = 0;
};

// The rewritten entry has 32-bit fields only, where all ones would mean
// Zip64 again.
uint32_t Fit32(const std::string& name, const char* what, uint64_t value) {
    if (value >= 0xFFFFFFFFu)
        FailEntry(name, std::string(what) + " of " + std::to_string(value) + " needs Zip64, which is not supported");
    return uint32_t(value);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The stub joins the stored name to the target folder as it is, so a name
// that could leave that folder is refused here.
const char* NameProblem(const std::string& n) {
    if (n.empty()) return "the name is empty";
    // the stub's buffer for the stored bytes, its terminator included
    static const std::string tooLong = "the name is longer than " + std::to_string(SFX_PATH_BYTES - 1) + " bytes";
    if (n.size() >= SFX_PATH_BYTES) return tooLong.c_str();
    if (memchr(n.data(), 0, n.size())) return "the name contains a zero byte";
    if (IsSeparator(n[0])) return "absolute name (leading separator)";
    if (n.size() >= 2 && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z')) && n[1] == ':')
        return "absolute name (drive letter)";
    size_t start = 0;
    for (size_t i = 0; i <= n.size(); i++) {
        if (i == n.size() || IsSeparator(n[i])) {
            if (i - start == 2 && n[start] == '.' && n[start + 1] == '.')
                return "the name has a \"..\" component";
            start = i + 1;
        }
    }
    return nullptr;
}

// A record that does not end the file is taken for the end record only
// where its central directory (or a Zip64 locator) ends right before it.
bool EndsCentralDirectory(const uint8_t* d, size_t p) {
    if (p >= ZIP64_LOCATOR_SIZE && Get32(d + p - ZIP64_LOCATOR_SIZE) == ZIP_SIG_ZIP64_LOCATOR) return true;
    uint32_t cdSize = Get32(d + p + ZIP_END_CENTRAL_SIZE);
    if (cdSize == 0) return Get16(d + p + ZIP_END_ENTRIES) == 0;
    return cdSize <= p && Get32(d + p - cdSize) == ZIP_SIG_CENTRAL_HEADER;
}

size_t FindEndRecord(const uint8_t* d, size_t size, bool anyTrailer) {
    if (size < ZIP_END_SIZE) Fail("not a ZIP archive (too short for an end record)");
    // Writers that block their output (bsdtar to a pipe) pad the archive with
    // zero bytes; those are allowed after the comment, nothing else is.
    size_t zeros = 0;
    while (zeros < size && d[size - 1 - zeros] == 0) zeros++;
    size_t span = ZIP_END_SIZE + 0xFFFF + zeros;
    size_t lowest = size > span ? size - span : 0;
    size_t padded = SIZE_MAX;
    for (size_t p = size - ZIP_END_SIZE + 1; p-- > lowest;) {
        if (Get32(d + p) != ZIP_SIG_END_RECORD) continue;
        // A signature inside the comment does not end where its own comment
        // length says, so it does not pass this test.
        size_t recordEnd = p + ZIP_END_SIZE + Get16(d + p + ZIP_END_COMMENT_LENGTH);
        if (recordEnd == size) return p;
        if (padded == SIZE_MAX && recordEnd < size && size - recordEnd <= zeros) padded = p;
    }
    if (padded != SIZE_MAX) return padded;
    // Bytes appended after the archive (a signature, a trailer), as long
    // as they are: the last record that ends a central directory.
    if (anyTrailer)
        for (size_t p = size - ZIP_END_SIZE + 1; p-- > 0;)
            if (Get32(d + p) == ZIP_SIG_END_RECORD &&
                p + ZIP_END_SIZE + Get16(d + p + ZIP_END_COMMENT_LENGTH) <= size && EndsCentralDirectory(d, p))
                return p;
    Fail("not a ZIP archive (no end of central directory record at its end)");
}

// The Zip64 end record of the locator at loc. The locator's offset is
// short by any bytes in front of the archive; the record is the one that
// ends at the locator.
size_t FindZip64EndRecord(const uint8_t* d, size_t loc) {
    const uint8_t* l = d + loc;
    if (Get32(l + ZIP64_LOCATOR_DISK) != 0 || Get32(l + ZIP64_LOCATOR_DISKS) > 1)
        Fail("multi-disk archive is not supported");
    auto endsAtLocator = [&](uint64_t at) {
        const size_t fixed = ZIP64_END_LENGTH + 8;  // the bytes that its length does not count
        return at + ZIP64_END_SIZE <= loc && Get32(d + at) == ZIP_SIG_ZIP64_END_RECORD &&
               Get64(d + at + ZIP64_END_LENGTH) == loc - at - fixed;
    };
    uint64_t named = Get64(l + ZIP64_LOCATOR_OFFSET);
    if (named < loc && endsAtLocator(named)) return size_t(named);
    if (loc >= ZIP64_END_SIZE && endsAtLocator(loc - ZIP64_END_SIZE)) return loc - ZIP64_END_SIZE;
    Fail("damaged archive: no Zip64 end of central directory record where its locator points");
}

}  // namespace

bool IsFolderName(const std::string& name) { return !name.empty() && IsSeparator(name.back()); }

std::string Printable(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        // a byte that starts no valid UTF-8 character is shown by its value,
        // so that a name in another encoding can be found on disk
        size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (c >= 0x80 && i + n <= text.size() && IsUtf8(text.substr(i, n))) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        if (c < 0x20 || c >= 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
        i++;
    }
    return out;
}

ZipInput ParseZip(const uint8_t* d, size_t size, ZipReading reading) {
    if (size > 0xFFFFFFFFu) Fail("the archive is larger than 4 GiB (Zip64 is not supported)");
    const bool fromWriter = reading == ZipReading::FromWriter;
    ZipInput z{};
    z.Data = d;
    z.Size = size;
    size_t end = FindEndRecord(d, size, fromWriter);
    z.EndPos = end;
    z.EndLen = ZIP_END_SIZE + Get16(d + end + ZIP_END_COMMENT_LENGTH);
    for (size_t i = end + z.EndLen; i < size && !z.Trailer; i++)
        if (d[i] != 0) z.Trailer = size - (end + z.EndLen);

    uint64_t disk = Get16(d + end + ZIP_END_DISK), cdDisk = Get16(d + end + ZIP_END_CENTRAL_DISK);
    uint64_t diskEntries = Get16(d + end + ZIP_END_DISK_ENTRIES), entries = Get16(d + end + ZIP_END_ENTRIES);
    uint64_t cdSize = Get32(d + end + ZIP_END_CENTRAL_SIZE), cdOffset = Get32(d + end + ZIP_END_CENTRAL_OFFSET);
    bool locator = end >= ZIP64_LOCATOR_SIZE && Get32(d + end - ZIP64_LOCATOR_SIZE) == ZIP_SIG_ZIP64_LOCATOR;
    bool placeholders = disk == 0xFFFF || cdDisk == 0xFFFF || diskEntries == 0xFFFF || entries == 0xFFFF ||
                        cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu;
    size_t directoryEnd = end;  // where the central directory ends
    if (locator && !fromWriter) Fail("Zip64 archive (end of central directory locator) is not supported");
    if (locator) {
        // Readers take the Zip64 record's values whenever it is there.
        size_t record = FindZip64EndRecord(d, end - ZIP64_LOCATOR_SIZE);
        const uint8_t* r = d + record;
        disk = Get32(r + ZIP64_END_DISK);
        cdDisk = Get32(r + ZIP64_END_CENTRAL_DISK);
        diskEntries = Get64(r + ZIP64_END_DISK_ENTRIES);
        entries = Get64(r + ZIP64_END_ENTRIES);
        cdSize = Get64(r + ZIP64_END_CENTRAL_SIZE);
        cdOffset = Get64(r + ZIP64_END_CENTRAL_OFFSET);
        directoryEnd = record;
    } else if (placeholders) {
        Fail(fromWriter ? "damaged archive: end record fields 0xFFFF/0xFFFFFFFF (Zip64), but no Zip64 end record"
                        : "Zip64 archive (end record fields 0xFFFF/0xFFFFFFFF) is not supported");
    }
    if (disk != 0 || cdDisk != 0 || diskEntries != entries)
        Fail("multi-disk archive is not supported");
    if (entries > 0xFFFE)
        Fail(std::to_string(entries) + " entries: more than 65534 need Zip64, which is not supported");
    if (cdSize > directoryEnd) Fail("damaged archive: central directory size exceeds the file");

    // Where the central directory really is, from the end record backwards.
    // An archive with bytes in front of it (an old self-extractor, a prefix)
    // has all its offsets short by the same amount.
    z.CentralStart = directoryEnd - size_t(cdSize);
    z.CentralSize = size_t(cdSize);
    if (z.CentralStart < cdOffset) Fail("damaged archive: central directory offset beyond its position");
    size_t shift = z.CentralStart - size_t(cdOffset);

    size_t p = z.CentralStart;
    for (unsigned i = 0; i < entries; i++) {
        if (p + ZIP_CENTRAL_SIZE > directoryEnd || Get32(d + p) != ZIP_SIG_CENTRAL_HEADER)
            Fail("damaged archive: central directory entry " + std::to_string(i + 1) + " is missing");
        const uint8_t* c = d + p;
        ZipEntry e{};
        uint16_t flags = Get16(c + ZIP_CENTRAL_FLAGS);
        e.Method = Get16(c + ZIP_CENTRAL_METHOD);
        e.Crc = Get32(c + ZIP_CENTRAL_CRC);
        uint64_t compressedSize = Get32(c + ZIP_CENTRAL_COMPRESSED_SIZE);
        uint64_t uncompressedSize = Get32(c + ZIP_CENTRAL_UNCOMPRESSED_SIZE);
        uint16_t nameLen = Get16(c + ZIP_CENTRAL_NAME_LENGTH), extraLen = Get16(c + ZIP_CENTRAL_EXTRA_LENGTH),
                 commentLen = Get16(c + ZIP_CENTRAL_COMMENT_LENGTH);
        uint64_t startDisk = Get16(c + ZIP_CENTRAL_DISK_START);
        uint64_t localOffset = Get32(c + ZIP_CENTRAL_LOCAL_OFFSET);
        e.CentralPos = p;
        e.CentralLen = ZIP_CENTRAL_SIZE + size_t(nameLen) + extraLen + commentLen;
        if (p + e.CentralLen > directoryEnd)
            Fail("damaged archive: central directory entry " + std::to_string(i + 1) + " runs past its end");
        e.Name.assign(reinterpret_cast<const char*>(c + ZIP_CENTRAL_SIZE), nameLen);
        const std::string& name = e.Name;

        const uint8_t* extra = c + ZIP_CENTRAL_SIZE + nameLen;
        bool wide = compressedSize == 0xFFFFFFFFu || uncompressedSize == 0xFFFFFFFFu || localOffset == 0xFFFFFFFFu ||
                    startDisk == 0xFFFF;
        if (!fromWriter && (wide || HasZip64Extra(extra, extraLen))) FailEntry(name, "Zip64 records are not supported");
        if (wide) {
            Zip64Values x(name, extra, extraLen);
            x.Take(uncompressedSize, 8);
            x.Take(compressedSize, 8);
            x.Take(localOffset, 8);
            x.Take(startDisk, 4);
        }
        e.UncompressedSize = Fit32(name, "an uncompressed size", uncompressedSize);
        e.CompressedSize = Fit32(name, "a compressed size", compressedSize);
        Fit32(name, "a local header offset", localOffset);
        if (startDisk != 0) FailEntry(name, "multi-disk archive is not supported");
        if (const char* problem = NameProblem(name)) FailEntry(name, problem);
        if (e.Method != ZIP_METHOD_STORED && e.Method != ZIP_METHOD_DEFLATE)
            FailEntry(name, "compression method " + std::to_string(e.Method) +
                                " is not supported (only 0 stored and 8 deflate)");
        // The walk passes over a folder entry's data only when it unpacks to
        // nothing; anything else would be read as the next record.
        if (IsFolderName(name) && e.UncompressedSize != 0) FailEntry(name, "a folder entry holds data");
        if (flags & (ZIP_FLAG_STRONG_ENCRYPTION | ZIP_FLAG_MASKED_HEADERS))
            FailEntry(name, "strong encryption is not supported");

        // The local header, which the stub reads instead of the central one.
        size_t lp = size_t(localOffset) + shift;
        if (lp + ZIP_LOCAL_SIZE > z.CentralStart || Get32(d + lp) != ZIP_SIG_LOCAL_HEADER)
            FailEntry(name, "damaged archive: no local header at its offset");
        const uint8_t* l = d + lp;
        e.LocalPos = lp;
        e.LocalFlags = Get16(l + ZIP_LOCAL_FLAGS);
        uint16_t localNameLen = Get16(l + ZIP_LOCAL_NAME_LENGTH), localExtraLen = Get16(l + ZIP_LOCAL_EXTRA_LENGTH);
        e.LocalLen = ZIP_LOCAL_SIZE + size_t(localNameLen) + localExtraLen;
        if (lp + e.LocalLen + e.CompressedSize > z.CentralStart)
            FailEntry(name, "damaged archive: the entry's data run into the central directory");
        if (localNameLen != nameLen || memcmp(l + ZIP_LOCAL_SIZE, c + ZIP_CENTRAL_SIZE, nameLen) != 0)
            FailEntry(name, "damaged archive: the local header holds another name");
        if (Get16(l + ZIP_LOCAL_METHOD) != e.Method || ((e.LocalFlags ^ flags) & ZIP_FLAG_ENCRYPTED))
            FailEntry(name, "damaged archive: local header and central directory disagree");
        uint64_t lcrc = Get32(l + ZIP_LOCAL_CRC), lcs = Get32(l + ZIP_LOCAL_COMPRESSED_SIZE),
                 lus = Get32(l + ZIP_LOCAL_UNCOMPRESSED_SIZE);
        const uint8_t* localExtra = l + ZIP_LOCAL_SIZE + nameLen;
        e.Zip64Local = HasZip64Extra(localExtra, localExtraLen);
        bool localWide = lcs == 0xFFFFFFFFu || lus == 0xFFFFFFFFu;
        if (!fromWriter && (localWide || e.Zip64Local)) FailEntry(name, "Zip64 records are not supported");
        if (localWide) {
            // A local header's field holds both sizes, whichever of them the
            // placeholder stands for; one of 8 bytes, only that one.
            Zip64Values x(name, localExtra, localExtraLen);
            bool both = x.Size() >= 16;
            uint64_t u = both ? 0xFFFFFFFFu : lus, c64 = both ? 0xFFFFFFFFu : lcs;
            x.Take(u, 8);
            x.Take(c64, 8);
            if (lus == 0xFFFFFFFFu) lus = u;
            if (lcs == 0xFFFFFFFFu) lcs = c64;
        }
        // With a descriptor the local values may be zero (streamed writers);
        // anything else must match the central directory.
        bool descriptor = e.LocalFlags & ZIP_FLAG_DESCRIPTOR;
        auto agrees = [&](uint64_t local, uint32_t central) {
            return local == central || (descriptor && local == 0);
        };
        if (!agrees(lcrc, e.Crc) || !agrees(lcs, e.CompressedSize) || !agrees(lus, e.UncompressedSize))
            FailEntry(name, "damaged archive: local header and central directory disagree on CRC or sizes");
        e.Zip64 = wide || localWide || e.Zip64Local || HasZip64Extra(extra, extraLen);
        e.Encrypted = e.LocalFlags & ZIP_FLAG_ENCRYPTED;
        e.KeepDescriptor = descriptor && e.Encrypted;
        z.Entries.push_back(std::move(e));
        p += z.Entries.back().CentralLen;
    }
    if (p != directoryEnd) Fail("damaged archive: central directory size does not match its entries");

    z.LocalOrder.resize(z.Entries.size());
    for (size_t i = 0; i < z.LocalOrder.size(); i++) z.LocalOrder[i] = i;
    std::sort(z.LocalOrder.begin(), z.LocalOrder.end(),
              [&](size_t a, size_t b) { return z.Entries[a].LocalPos < z.Entries[b].LocalPos; });
    // Overlapping entries (one data range serving several names) are not an
    // archive the walk can read front to back.
    for (size_t k = 1; k < z.LocalOrder.size(); k++) {
        const ZipEntry& prev = z.Entries[z.LocalOrder[k - 1]];
        const ZipEntry& next = z.Entries[z.LocalOrder[k]];
        if (prev.LocalPos + prev.LocalLen + prev.CompressedSize > next.LocalPos)
            FailEntry(next.Name, "damaged archive: overlaps entry \"" + Printable(prev.Name) + "\"");
    }
    CheckArchiveLayout(z);
    return z;
}

void DropEntries(ZipInput& z, const std::vector<bool>& drop) {
    std::vector<size_t> newIndex(z.Entries.size(), SIZE_MAX);
    std::vector<ZipEntry> kept;
    for (size_t i = 0; i < z.Entries.size(); i++) {
        if (drop[i]) continue;
        newIndex[i] = kept.size();
        kept.push_back(std::move(z.Entries[i]));
    }
    std::vector<size_t> order;
    for (size_t i : z.LocalOrder)
        if (newIndex[i] != SIZE_MAX) order.push_back(newIndex[i]);
    z.Entries = std::move(kept);
    z.LocalOrder = std::move(order);
}
