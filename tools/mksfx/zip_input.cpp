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

bool HasZip64Extra(const uint8_t* extra, size_t len) {
    // A malformed tail shorter than one field header is left to the readers;
    // only a well-formed Zip64 field is looked for.
    size_t p = 0;
    while (p + 4 <= len) {
        uint16_t id = Get16(extra + p);
        uint16_t n = Get16(extra + p + 2);
        if (id == ZIP_EXTRA_ZIP64) return true;
        p += 4 + size_t(n);
    }
    return false;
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

size_t FindEndRecord(const uint8_t* d, size_t size) {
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
    Fail("not a ZIP archive (no end of central directory record at its end)");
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

ZipInput ParseZip(const uint8_t* d, size_t size) {
    if (size > 0xFFFFFFFFu) Fail("the archive is larger than 4 GiB (Zip64 is not supported)");
    ZipInput z{};
    z.Data = d;
    z.Size = size;
    size_t end = FindEndRecord(d, size);
    z.EndPos = end;
    z.EndLen = ZIP_END_SIZE + Get16(d + end + ZIP_END_COMMENT_LENGTH);

    uint16_t disk = Get16(d + end + ZIP_END_DISK), cdDisk = Get16(d + end + ZIP_END_CENTRAL_DISK);
    uint16_t diskEntries = Get16(d + end + ZIP_END_DISK_ENTRIES), entries = Get16(d + end + ZIP_END_ENTRIES);
    uint32_t cdSize = Get32(d + end + ZIP_END_CENTRAL_SIZE), cdOffset = Get32(d + end + ZIP_END_CENTRAL_OFFSET);
    if (end >= ZIP64_LOCATOR_SIZE && Get32(d + end - ZIP64_LOCATOR_SIZE) == ZIP_SIG_ZIP64_LOCATOR)
        Fail("Zip64 archive (end of central directory locator) is not supported");
    if (disk == 0xFFFF || cdDisk == 0xFFFF || diskEntries == 0xFFFF || entries == 0xFFFF ||
        cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu)
        Fail("Zip64 archive (end record fields 0xFFFF/0xFFFFFFFF) is not supported");
    if (disk != 0 || cdDisk != 0 || diskEntries != entries)
        Fail("multi-disk archive is not supported");
    if (cdSize > end) Fail("damaged archive: central directory size exceeds the file");

    // Where the central directory really is, from the end record backwards.
    // An archive with bytes in front of it (an old self-extractor, a prefix)
    // has all its offsets short by the same amount.
    z.CentralStart = end - cdSize;
    z.CentralSize = cdSize;
    if (z.CentralStart < cdOffset) Fail("damaged archive: central directory offset beyond its position");
    size_t shift = z.CentralStart - cdOffset;

    size_t p = z.CentralStart;
    for (unsigned i = 0; i < entries; i++) {
        if (p + ZIP_CENTRAL_SIZE > end || Get32(d + p) != ZIP_SIG_CENTRAL_HEADER)
            Fail("damaged archive: central directory entry " + std::to_string(i + 1) + " is missing");
        const uint8_t* c = d + p;
        ZipEntry e{};
        uint16_t flags = Get16(c + ZIP_CENTRAL_FLAGS);
        e.Method = Get16(c + ZIP_CENTRAL_METHOD);
        e.Crc = Get32(c + ZIP_CENTRAL_CRC);
        e.CompressedSize = Get32(c + ZIP_CENTRAL_COMPRESSED_SIZE);
        e.UncompressedSize = Get32(c + ZIP_CENTRAL_UNCOMPRESSED_SIZE);
        uint16_t nameLen = Get16(c + ZIP_CENTRAL_NAME_LENGTH), extraLen = Get16(c + ZIP_CENTRAL_EXTRA_LENGTH),
                 commentLen = Get16(c + ZIP_CENTRAL_COMMENT_LENGTH);
        uint16_t startDisk = Get16(c + ZIP_CENTRAL_DISK_START);
        uint32_t localOffset = Get32(c + ZIP_CENTRAL_LOCAL_OFFSET);
        e.CentralPos = p;
        e.CentralLen = ZIP_CENTRAL_SIZE + size_t(nameLen) + extraLen + commentLen;
        if (p + e.CentralLen > end)
            Fail("damaged archive: central directory entry " + std::to_string(i + 1) + " runs past its end");
        e.Name.assign(reinterpret_cast<const char*>(c + ZIP_CENTRAL_SIZE), nameLen);
        const std::string& name = e.Name;

        if (e.CompressedSize == 0xFFFFFFFFu || e.UncompressedSize == 0xFFFFFFFFu ||
            localOffset == 0xFFFFFFFFu || startDisk == 0xFFFF || HasZip64Extra(c + ZIP_CENTRAL_SIZE + nameLen, extraLen))
            FailEntry(name, "Zip64 records are not supported");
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
        uint32_t lcrc = Get32(l + ZIP_LOCAL_CRC), lcs = Get32(l + ZIP_LOCAL_COMPRESSED_SIZE),
                 lus = Get32(l + ZIP_LOCAL_UNCOMPRESSED_SIZE);
        if (lcs == 0xFFFFFFFFu || lus == 0xFFFFFFFFu || HasZip64Extra(l + ZIP_LOCAL_SIZE + nameLen, localExtraLen))
            FailEntry(name, "Zip64 records are not supported");
        // With a descriptor the local values may be zero (streamed writers);
        // anything else must match the central directory.
        bool descriptor = e.LocalFlags & ZIP_FLAG_DESCRIPTOR;
        auto agrees = [&](uint32_t local, uint32_t central) {
            return local == central || (descriptor && local == 0);
        };
        if (!agrees(lcrc, e.Crc) || !agrees(lcs, e.CompressedSize) || !agrees(lus, e.UncompressedSize))
            FailEntry(name, "damaged archive: local header and central directory disagree on CRC or sizes");
        e.Encrypted = e.LocalFlags & ZIP_FLAG_ENCRYPTED;
        e.KeepDescriptor = descriptor && e.Encrypted;
        z.Entries.push_back(std::move(e));
        p += z.Entries.back().CentralLen;
    }
    if (p != end) Fail("damaged archive: central directory size does not match its entries");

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
