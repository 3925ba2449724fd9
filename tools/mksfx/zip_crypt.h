// The traditional ZIP encryption, applied by the creating tool to every entry
// of an archive that has none.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#include "zip_input.h"

// The archive rebuilt with each file entry encrypted under password (folder
// entries stay plain, as zip writes them): a random 12-byte encryption header
// whose last byte is the CRC's high byte, the data encrypted after it. Throws
// InputError for an entry that is encrypted already or a password the stub
// cannot take (empty, over 254 characters).
std::vector<uint8_t> EncryptZip(const ZipInput& zip, const std::string& password);
// Throws InputError for a password the stub cannot take.
void CheckPassword(const std::string& password);
// One entry's stored data encrypted: the random 12-byte header (its last
// byte the CRC's high byte), then the data.
std::vector<uint8_t> EncryptEntry(const std::string& password, uint32_t crc, const uint8_t* data, size_t size);

// The same, for data that come in pieces: Header() first, then each piece
// through Encrypt.
class EntryEncryptor {
public:
    EntryEncryptor(const std::string& password, uint32_t crc);
    const uint8_t* Header() const { return header_; }
    static const size_t kHeaderSize = 12;
    void Encrypt(const uint8_t* in, size_t count, uint8_t* out);

private:
    uint32_t keys_[3];
    uint8_t header_[kHeaderSize];
};
