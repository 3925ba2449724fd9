// Files compressed on all cores and handed back in the order given, so the
// output bytes do not depend on which thread finished first. A large file
// is compressed in pieces (one Deflate stream all the same) and handed back
// piece by piece, so memory stays bounded whatever the file's size.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

struct EntryFacts {
    uint16_t Method;  // ZIP_METHOD_STORED where Deflate does not pay
    uint32_t Crc;
    uint64_t CompressedSize, Size;
};

// For each file: Begin, its data in any number of Data calls, End with the
// final facts. Begin's facts are final for a file compressed whole; for one
// in pieces the compressed size is 0 and the CRC known only when asked for
// first. Restart, between Begin and End, voids what was written since
// Begin: the file then begins again, stored.
class EntrySink {
public:
    virtual void Begin(size_t index, const EntryFacts& facts) = 0;
    virtual void Data(const uint8_t* bytes, size_t count) = 0;
    virtual void Restart() = 0;
    virtual void End(const EntryFacts& facts) = 0;

protected:
    ~EntrySink() = default;
};

// paths with the sizes they were listed with: a file that is not that size
// when it is read, or changes while it is read, is refused (InputError
// naming it). level 0 stores everything, 1..12 are libdeflate's levels.
// threads 0: one per core, fewer where memory would not stay bounded.
// crcFirst: the CRC at Begin for every file (encryption needs it). The sink
// is called on the calling thread, for index 0, 1, ...
void CompressInOrder(const std::vector<std::string>& paths, const std::vector<uint64_t>& sizes, int level,
                     unsigned threads, bool crcFirst, EntrySink& sink);
