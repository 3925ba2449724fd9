// The stub's CRC-32 by its table steps alone, as on a processor without
// carry-less multiplication, and by the processor's own choice, against a
// bit-by-bit reference; built by the stub's compiler and run under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "container/crc32.h"
#include "state/sfx_state.h"

namespace {

uint32_t BitwiseCrc(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    while (n--) {
        c ^= *p++;
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

uint32_t StubCrc(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    UpdateCrc(&crc, p, (uint32_t)n);
    return crc ^ 0xFFFFFFFFu;
}

TEST(Crc32, TableStepsAndTheProcessorsChoiceBothGiveTheReference) {
    BuildCrcTable();
    // The stub folds 128 bits at a time at most.
    CrcPath processor = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2") ? CRC_FOLD : CRC_TABLE;
    std::mt19937 random(9);
    std::vector<uint8_t> noise(70000 + 16), zeros(noise.size(), 0);
    for (auto& b : noise) b = (uint8_t)random();
    struct Vector {
        const std::vector<uint8_t>& Bytes;
        size_t Offset, Length;
    } vectors[] = {
        {noise, 0, 0},  {noise, 3, 63},  {noise, 0, 64},   {noise, 5, 65},     {noise, 7, 128},
        {noise, 9, 2048}, {zeros, 4, 4096}, {noise, 11, 65537}, {noise, 0, 70000},
    };
    const uint8_t check[] = "123456789";
    for (CrcPath widest : {CRC_TABLE, CRC_FOLD, CRC_FOLD_WIDE}) {
        ASSERT_EQ(LimitCrcPath(widest), std::min(widest, processor));
        EXPECT_EQ(StubCrc(check, 9), 0xCBF43926u);
        for (const Vector& v : vectors) {
            const uint8_t* p = v.Bytes.data() + v.Offset;
            ASSERT_EQ(StubCrc(p, v.Length), BitwiseCrc(p, v.Length))
                << "path " << widest << ", offset " << v.Offset << " length " << v.Length;
        }
    }
}

}  // namespace
