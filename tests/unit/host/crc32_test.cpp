// CRC-32 of the ZIP format: the core's table-driven UpdateCrc over a CRC
// register against zlib's crc32() as the independent reference, over
// published vectors, every short length at odd alignments, random buffers of
// random lengths, and a whole taken in pieces.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "container/crc32.h"
#include "state/sfx_state.h"

namespace {

uint32_t TableCrc(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    UpdateCrc(&crc, p, (uint32_t)n);
    return crc ^ 0xFFFFFFFFu;
}

uint32_t ZlibCrc(const uint8_t* p, size_t n) { return (uint32_t)crc32(0, p, (uInt)n); }

class Crc32 : public testing::Test {
protected:
    void SetUp() override { BuildCrcTable(); }
};

struct Vector {
    const char* Text;
    uint32_t Crc;
};

TEST_F(Crc32, PublishedVectors) {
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
        EXPECT_EQ(ZlibCrc(p, n), v.Crc) << v.Text;
    }
    // 32 bytes of zeros and of 0xFF (the iSCSI test patterns, here for CRC-32).
    std::vector<uint8_t> zeros(32, 0), ones(32, 0xFF);
    EXPECT_EQ(TableCrc(zeros.data(), 32), 0x190A55ADu);
    EXPECT_EQ(TableCrc(ones.data(), 32), 0xFF6CAB0Bu);
}

TEST_F(Crc32, TableIsZlibs) {
    const auto* reference = get_crc_table();
    for (uint32_t i = 0; i < 256; i++) ASSERT_EQ(Sfx.CrcTable[i], (uint32_t)reference[i]) << i;
}

TEST_F(Crc32, EveryShortLengthAtEveryAlignment) {
    std::mt19937 random(5);
    std::vector<uint8_t> bytes(300 + 16);
    for (auto& b : bytes) b = (uint8_t)random();
    for (size_t offset = 0; offset < 16; offset++)
        for (size_t n = 0; n <= 300; n++) {
            const uint8_t* p = bytes.data() + offset;
            ASSERT_EQ(TableCrc(p, n), ZlibCrc(p, n)) << "offset " << offset << " length " << n;
        }
}

TEST_F(Crc32, RandomBuffersOfRandomLengths) {
    std::mt19937 random(8);
    for (int i = 0; i < 200; i++) {
        size_t n = random() % (i < 100 ? 5000 : 300000), offset = random() % 8;
        std::vector<uint8_t> bytes(n + offset);
        // Some buffers of few distinct values, some of all.
        uint32_t mask = i % 3 == 0 ? 0x03 : 0xFF;
        for (auto& b : bytes) b = (uint8_t)(random() & mask);
        ASSERT_EQ(TableCrc(bytes.data() + offset, n), ZlibCrc(bytes.data() + offset, n)) << "buffer " << i;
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
            ASSERT_EQ(TableCrc(p, n), ZlibCrc(p, n)) << "offset " << offset << " length " << n;
        }
}

// The widest path this processor offers the code.
CrcPath ProcessorPath() {
#if defined(__i386__) || defined(__x86_64__)
    if (!__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("sse2")) return CRC_TABLE;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq")) return CRC_FOLD_WIDE;
#endif
    return CRC_FOLD;
#else
    return CRC_TABLE;
#endif
}

// Every vector by the table steps alone, as on a processor without
// carry-less multiplication, then by each wider path the processor has.
TEST_F(Crc32, TableStepsAndTheProcessorsChoiceBothGiveZlibs) {
    std::mt19937 random(9);
    std::vector<uint8_t> noise(70000 + 16), zeros(noise.size(), 0), ones(noise.size(), 0xFF);
    for (auto& b : noise) b = (uint8_t)random();
    struct Vector {
        const std::vector<uint8_t>& Bytes;
        size_t Offset, Length;
    };
    const Vector vectors[] = {
        {noise, 0, 0},  {noise, 1, 1},    {noise, 0, 15},   {noise, 3, 63},     {noise, 0, 64},
        {noise, 5, 65}, {noise, 0, 127},  {noise, 7, 128},  {noise, 2, 1000},   {noise, 9, 2048},
        {zeros, 0, 64}, {zeros, 4, 4096}, {ones, 0, 64},    {ones, 6, 4097},    {noise, 11, 65537},
        {noise, 0, 70000},
    };
    for (CrcPath widest : {CRC_TABLE, CRC_FOLD, CRC_FOLD_WIDE}) {
        ASSERT_EQ(LimitCrcPath(widest), std::min(widest, ProcessorPath()));
        for (const Vector& v : vectors) {
            const uint8_t* p = v.Bytes.data() + v.Offset;
            ASSERT_EQ(TableCrc(p, v.Length), ZlibCrc(p, v.Length))
                << "path " << widest << ", offset " << v.Offset << " length " << v.Length;
        }
    }
}

// The register carries over between calls: pieces give the CRC of the whole.
TEST_F(Crc32, PiecesMakeTheWhole) {
    std::mt19937 random(6);
    std::vector<uint8_t> bytes(100000);
    for (auto& b : bytes) b = (uint8_t)random();
    uint32_t crc = 0xFFFFFFFFu;
    uLong zlibRunning = crc32(0, nullptr, 0);
    for (size_t at = 0; at < bytes.size();) {
        size_t n = std::min<size_t>(random() % 2100, bytes.size() - at);
        UpdateCrc(&crc, bytes.data() + at, (uint32_t)n);
        zlibRunning = crc32(zlibRunning, bytes.data() + at, (uInt)n);
        ASSERT_EQ(crc ^ 0xFFFFFFFFu, (uint32_t)zlibRunning) << "after " << at + n;
        at += n;
    }
    EXPECT_EQ(crc ^ 0xFFFFFFFFu, ZlibCrc(bytes.data(), bytes.size()));
}

}  // namespace
