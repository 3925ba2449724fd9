// Files compressed on all cores and handed back in the order given, so the
// output bytes do not depend on which thread finished first.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MappedFile;

struct CompressedFile {
    uint16_t Method;         // ZIP_METHOD_STORED where Deflate does not pay
    uint32_t Crc;
    uint64_t Size;           // uncompressed
    const uint8_t* Data;     // the bytes to store, CompressedSize of them
    size_t CompressedSize;
    // what keeps Data alive until the sink returns
    std::vector<uint8_t> Deflated;
    std::unique_ptr<MappedFile> Mapping;
};

// level 0 stores everything, 1..12 are libdeflate's levels. threads 0: one
// per core. The sink is called on the calling thread, for index 0, 1, ...
void CompressInOrder(const std::vector<std::string>& paths, int level, unsigned threads,
                     const std::function<void(size_t index, const CompressedFile& file)>& sink);
