// An input archive as mksfx holds it: its entries as the central directory
// and the local headers give them.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

struct ZipEntry {
    std::string Name;
    size_t CentralPos;   // central header in the input
    size_t CentralLen;   // 46 + name + extra + comment
    size_t LocalPos;     // local header in the input, after any prefix correction
    size_t LocalLen;     // 30 + name + local extra
    uint16_t LocalFlags;
    uint16_t Method;
    uint32_t Crc;
    uint32_t CompressedSize;
    uint32_t UncompressedSize;
    // An encrypted entry written with a data descriptor has its password check
    // byte in the DOS time, and readers take it from there only while bit 3 is
    // set; such an entry keeps bit 3 and gets a 16-byte descriptor.
    bool KeepDescriptor;
    bool Encrypted;
    // Its local header has a Zip64 field, so a data descriptor after it
    // holds 8-byte sizes.
    bool Zip64Local;
    // Zip64 fields in either header, which the rewritten entry leaves out:
    // its values are in the 32-bit fields above.
    bool Zip64;
};

struct ZipInput {
    const uint8_t* Data;
    size_t Size;
    std::vector<ZipEntry> Entries;     // central directory order
    std::vector<size_t> LocalOrder;    // indices into Entries by local header position
    size_t CentralStart;
    size_t CentralSize;
    size_t EndPos;                     // end-of-central-directory record
    size_t EndLen;                     // 22 + comment
    // Bytes after the end record other than zero padding (a trailer, an
    // appended signature): not part of the archive, and left out of it.
    size_t Trailer;
};
