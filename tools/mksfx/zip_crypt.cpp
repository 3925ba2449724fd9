/*
 * Encrypts ZIP entries with the format's traditional password cipher, singly or for a whole
 * archive. An EntryEncryptor mixes in the password, prepares the encrypted header that precedes
 * the data, and keeps the key state between Encrypt calls, so the data must be passed in order.
 * EncryptEntry does this for one block in memory. EncryptZip copies an archive into a new buffer,
 * local entries first, then the central directory and the end record, and corrects flags, sizes
 * and offsets, since each encrypted entry grows by 12 bytes. The compressed data is not compressed
 * again.
 */
#include "zip_crypt.h"

#include <errno.h>
#include <string.h>
#include <sys/random.h>

#include "bytes.h"
#include "container/crc32.h"
#include "format/zip_format.h"
#include "names.h"
#include "output_file.h"

namespace {

// The stub keeps at most this many bytes of what the user types, in its
// UTF-8 process code page.
const size_t kPasswordMax = 254;

// The cipher of the ZIP application note; its key 0 and key 2 steps are one
// byte of the CRC register.
struct Keys {
    uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
    // The order matters: k1 uses the k0 just updated, and k2 the top byte of the new k1. The
    // multiplication is meant to wrap at 32 bits.
    void Update(uint8_t plain) {
        k0 = AdvanceCrc(k0, &plain, 1);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        uint8_t high = uint8_t(k1 >> 24);
        k2 = AdvanceCrc(k2, &high, 1);
    }
    uint8_t Stream() const {
        // With t at most FFFF the product fits 32 unsigned bits. From the starting k2, t is 7892,
        // and 7892 * 7893 (hex) yields the stream byte AB.
        uint32_t t = (k2 & 0xFFFF) | 2;
        return uint8_t((t * (t ^ 1)) >> 8);
    }
    uint8_t Encrypt(uint8_t plain) {
        // The stream byte is taken before Update, and Update gets the plain byte; a decryptor
        // repeats the same order to stay in step.
        uint8_t c = plain ^ Stream();
        Update(plain);
        return c;
    }
};

void RandomBytes(uint8_t* out, size_t count) {
    size_t done = 0;
    while (done < count) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on until the buffer is full. A return of 0 counts as failure, which rules out an
        // endless loop.
        ssize_t n = getrandom(out + done, count - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw InputError(std::string("cannot read the system's random source: ") + strerror(errno));
        done += size_t(n);
    }
}

void Append(std::vector<uint8_t>& out, const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }

}  // namespace

void CheckPassword(const std::string& password) {
    if (password.empty()) throw InputError("the password is empty");
    // The limit counts bytes, not characters: 127 letters of two bytes each just fit.
    if (password.size() > kPasswordMax)
        throw InputError("the password is " + std::to_string(password.size()) +
                         " bytes in UTF-8; the self-extractor takes at most 254");
    if (memchr(password.data(), 0, password.size())) throw InputError("the password contains a zero byte");
    // The stub takes the typed password as UTF-8: other bytes could be
    // typed only where the legacy page happens to hold them.
    if (!IsUtf8(password)) throw InputError("the password is not valid UTF-8");
}

// The password must be mixed in before the header is encrypted, and the header before any data.
// The last header byte is the CRC's top byte, CA for CAFEBABE, by which a reader can reject most
// wrong passwords.
EntryEncryptor::EntryEncryptor(const std::string& password, uint32_t crc) {
    Keys keys;
    for (char c : password) keys.Update(uint8_t(c));
    RandomBytes(header_, kHeaderSize - 1);
    header_[kHeaderSize - 1] = uint8_t(crc >> 24);
    for (uint8_t& b : header_) b = keys.Encrypt(b);
    // The state after the header is saved, so the first Encrypt call continues from there.
    keys_[0] = keys.k0, keys_[1] = keys.k1, keys_[2] = keys.k2;
}

// Continues where the previous call stopped, so data may come in pieces of any size. Each byte is
// read before its result is stored, so in and out may be the same buffer.
void EntryEncryptor::Encrypt(const uint8_t* in, size_t count, uint8_t* out) {
    Keys keys;
    keys.k0 = keys_[0], keys.k1 = keys_[1], keys.k2 = keys_[2];
    for (size_t k = 0; k < count; k++) out[k] = keys.Encrypt(in[k]);
    keys_[0] = keys.k0, keys_[1] = keys.k1, keys_[2] = keys.k2;
}

std::vector<uint8_t> EncryptEntry(const std::string& password, uint32_t crc, const uint8_t* data, size_t size) {
    EntryEncryptor seal(password, crc);
    std::vector<uint8_t> out(seal.Header(), seal.Header() + EntryEncryptor::kHeaderSize);
    out.resize(EntryEncryptor::kHeaderSize + size);
    seal.Encrypt(data, size, out.data() + EntryEncryptor::kHeaderSize);
    return out;
}

std::vector<uint8_t> EncryptZip(const ZipInput& zip, const std::string& password) {
    CheckPassword(password);
    const uint8_t* in = zip.Data;
    std::vector<uint8_t> out;
    // Both lists are indexed by position in Entries, because they are filled in local order and
    // read back in central order.
    std::vector<uint32_t> newLocal(zip.Entries.size());
    std::vector<bool> encrypt(zip.Entries.size());
    for (size_t i : zip.LocalOrder) {
        const ZipEntry& e = zip.Entries[i];
        if (e.Encrypted)
            throw InputError("entry \"" + Printable(e.Name) + "\" is encrypted already; --password takes an archive without a password");
        // A folder without data stays plain and gains no header. An empty file is still encrypted,
        // and its compressed size goes from 0 to 12.
        encrypt[i] = !(IsFolderName(e.Name) && e.CompressedSize == 0);
        // Keeps the offset stored next within 32 bits; what the last entries and the directory add
        // is checked at the end.
        if (out.size() > 0xFFFFFFFFu - 0x10000) throw InputError("the encrypted archive would pass 4 GiB");
        newLocal[i] = uint32_t(out.size());
        // An index rather than a pointer, since appending may move the buffer.
        size_t lh = out.size();
        Append(out, in + e.LocalPos, e.LocalLen);
        // Real CRC and sizes in the local header, no descriptor: the stub
        // trusts the local header, and the check byte is then the CRC's.
        uint16_t flags = uint16_t(e.LocalFlags & ~ZIP_FLAG_DESCRIPTOR);
        if (encrypt[i]) flags |= ZIP_FLAG_ENCRYPTED;
        Put16(&out[lh + ZIP_LOCAL_FLAGS], flags);
        Put32(&out[lh + ZIP_LOCAL_CRC], e.Crc);
        Put32(&out[lh + ZIP_LOCAL_COMPRESSED_SIZE], e.CompressedSize + (encrypt[i] ? 12 : 0));
        Put32(&out[lh + ZIP_LOCAL_UNCOMPRESSED_SIZE], e.UncompressedSize);
        const uint8_t* data = in + e.LocalPos + e.LocalLen;
        if (!encrypt[i]) {
            Append(out, data, e.CompressedSize);
            continue;
        }
        std::vector<uint8_t> sealed = EncryptEntry(password, e.Crc, data, e.CompressedSize);
        Append(out, sealed.data(), sealed.size());
    }
    size_t centralStart = out.size();
    for (size_t i = 0; i < zip.Entries.size(); i++) {
        const ZipEntry& e = zip.Entries[i];
        size_t ch = out.size();
        Append(out, in + e.CentralPos, e.CentralLen);
        // Starts from the central record's own flags, not LocalFlags, and changes the same two
        // bits as in the local header.
        uint16_t flags = uint16_t(Get16(&out[ch + ZIP_CENTRAL_FLAGS]) & ~ZIP_FLAG_DESCRIPTOR);
        if (encrypt[i]) flags |= ZIP_FLAG_ENCRYPTED;
        Put16(&out[ch + ZIP_CENTRAL_FLAGS], flags);
        Put32(&out[ch + ZIP_CENTRAL_CRC], e.Crc);
        Put32(&out[ch + ZIP_CENTRAL_COMPRESSED_SIZE], e.CompressedSize + (encrypt[i] ? 12 : 0));
        Put32(&out[ch + ZIP_CENTRAL_UNCOMPRESSED_SIZE], e.UncompressedSize);
        Put32(&out[ch + ZIP_CENTRAL_LOCAL_OFFSET], newLocal[i]);
        Put16(&out[ch + ZIP_CENTRAL_DISK_START], 0);  // its Zip64 placeholder too
    }
    // The end record alone, with its own values where it may have held the
    // placeholders of a Zip64 end record (left out).
    size_t end = out.size();
    Append(out, in + zip.EndPos, zip.EndLen);
    Put16(&out[end + ZIP_END_DISK], 0);
    Put16(&out[end + ZIP_END_CENTRAL_DISK], 0);
    Put16(&out[end + ZIP_END_DISK_ENTRIES], uint16_t(zip.Entries.size()));
    Put16(&out[end + ZIP_END_ENTRIES], uint16_t(zip.Entries.size()));
    // If the directory begins at 1000 and ends at 1300, the size is 300 and the offset 1000.
    Put32(&out[end + ZIP_END_CENTRAL_SIZE], uint32_t(end - centralStart));
    Put32(&out[end + ZIP_END_CENTRAL_OFFSET], uint32_t(centralStart));
    // The fields above are cast to 32 bits before this test; when they would not fit, the throw
    // discards the buffer.
    if (out.size() > 0xFFFFFFFFu) throw InputError("the encrypted archive would pass 4 GiB");
    return out;
}
