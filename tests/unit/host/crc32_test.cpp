// CRC-32 of the ZIP format: the table-driven UpdateCrc against a bitwise
// reference (and zlib), over known vectors, every short length and odd
// alignments.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "container/crc32.h"
#include "state/sfx_state.h"

namespace {

uint32_t BitwiseCrc(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    while (n--) {
        crc ^= *p++;
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFFu;
}

uint32_t TableCrc(const uint8_t* p, size_t n) {
    Sfx.RunningCrc = 0xFFFFFFFFu;
    UpdateCrc(p, (uint32_t)n);
    return Sfx.RunningCrc ^ 0xFFFFFFFFu;
}

class Crc32 : public testing::Test {
protected:
    void SetUp() override { BuildCrcTable(); }
};

struct Vector {
    const char* Text;
    uint32_t Crc;
};

TEST_F(Crc32, KnownVectors) {
    const Vector vectors[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"abc", 0x352441C2u},
        {"message digest", 0x20159D7Fu},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 0x2DC86EF1u},
    };
    for (const Vector& v : vectors) {
        const uint8_t* p = (const uint8_t*)v.Text;
        size_t n = strlen(v.Text);
        EXPECT_EQ(TableCrc(p, n), v.Crc) << v.Text;
        EXPECT_EQ(BitwiseCrc(p, n), v.Crc) << v.Text;
    }
}

TEST_F(Crc32, TableIsTheBytewiseStep) {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        ASSERT_EQ(Sfx.CrcTable[i], c) << i;
    }
}

TEST_F(Crc32, EveryShortLengthAtEveryAlignment) {
    std::mt19937 random(5);
    std::vector<uint8_t> bytes(64 + 16);
    for (auto& b : bytes) b = (uint8_t)random();
    for (size_t offset = 0; offset < 8; offset++)
        for (size_t n = 0; n <= 64; n++) {
            const uint8_t* p = bytes.data() + offset;
            uint32_t expected = BitwiseCrc(p, n);
            ASSERT_EQ(TableCrc(p, n), expected) << "offset " << offset << " length " << n;
            ASSERT_EQ(crc32(0, p, (uInt)n), expected);
        }
}

// Runs long enough for the 64-byte folding step (where the processor has it):
// every length up to a few folds, and whole buffers, at every 16-byte alignment.
TEST_F(Crc32, LongRunsAtEveryAlignment) {
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(4096 + 16);
    for (auto& b : bytes) b = (uint8_t)random();
    std::vector<size_t> lengths;
    for (size_t n = 48; n <= 400; n++) lengths.push_back(n);
    for (size_t n : {1023, 1024, 2047, 2048, 2049, 4000, 4096}) lengths.push_back(n);
    for (size_t offset = 0; offset < 16; offset++)
        for (size_t n : lengths) {
            const uint8_t* p = bytes.data() + offset;
            uint32_t expected = BitwiseCrc(p, n);
            ASSERT_EQ(TableCrc(p, n), expected) << "offset " << offset << " length " << n;
            ASSERT_EQ(crc32(0, p, (uInt)n), expected);
        }
}

// The register carries over between calls: pieces give the CRC of the whole.
TEST_F(Crc32, PiecesMakeTheWhole) {
    std::mt19937 random(6);
    std::vector<uint8_t> bytes(10000);
    for (auto& b : bytes) b = (uint8_t)random();
    Sfx.RunningCrc = 0xFFFFFFFFu;
    for (size_t at = 0; at < bytes.size();) {
        size_t n = std::min<size_t>(random() % (at % 3 ? 41 : 700), bytes.size() - at);
        UpdateCrc(bytes.data() + at, (uint32_t)n);
        at += n;
    }
    EXPECT_EQ(Sfx.RunningCrc ^ 0xFFFFFFFFu, BitwiseCrc(bytes.data(), bytes.size()));
}

}  // namespace
