// CRC-32 of the ZIP format. CrcTable is the one the format defines (the
// decryption keys use it too); the eight tables here, the first a copy of it,
// let the CRC take eight bytes a step with the same result. They are kept
// apart from the state record so that a reset of the record leaves Crc32
// working for the creating tool.
//
// On an x86 processor with carry-less multiplication (PCLMULQDQ, asked of the
// processor at run time, so the stub still runs without it) long runs are
// folded 64 bytes a step instead: four 128-bit lanes, each multiplied by
// x^(512+-32) mod P and added to the data 64 bytes on, then the lanes folded
// into one. What is left is a 16-byte message with the same remainder, which
// the table steps finish from a zero register.
#include "container/crc32.h"

#include <string.h>

#include "state/sfx_state.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#define SFX_CRC_FOLDING 1
static bool CanFold;
#endif
#if defined(__x86_64__)
#include <immintrin.h>
// With VPCLMULQDQ and AVX2 (and the operating system keeping the 256-bit
// registers) four 256-bit lanes fold 128 bytes a step; the native build
// only, the stub keeps its size.
#define SFX_CRC_WIDE 1
static bool CanFoldWide;
#endif

static uint32_t SliceTables[8][256];

void BuildCrcTable() {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        Sfx.CrcTable[i] = c;
    }
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = Sfx.CrcTable[i];
        SliceTables[0][i] = c;
        for (int t = 1; t < 8; t++) {
            c = Sfx.CrcTable[c & 0xFF] ^ (c >> 8);
            SliceTables[t][i] = c;
        }
    }
    LimitCrcPath(CRC_FOLD_WIDE);
}

CrcPath LimitCrcPath(CrcPath widest) {
    CrcPath path = CRC_TABLE;
#ifdef SFX_CRC_FOLDING
    unsigned a, b, c, d;
    // PCLMULQDQ (ecx bit 1) and SSE2 (edx bit 26).
    CanFold = widest >= CRC_FOLD && __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 1)) && (d & (1u << 26));
    if (CanFold) path = CRC_FOLD;
#endif
#ifdef SFX_CRC_WIDE
    // OSXSAVE (leaf 1 ecx bit 27), then XMM and YMM state enabled (XCR0
    // bits 1 and 2), AVX2 (leaf 7 ebx bit 5) and VPCLMULQDQ (ecx bit 10).
    CanFoldWide = false;
    if (CanFold && widest >= CRC_FOLD_WIDE && (c & (1u << 27))) {
        uint32_t xcr0, high;
        __asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
        CanFoldWide = (xcr0 & 6) == 6 && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 5)) &&
                      (c & (1u << 10));
    }
    if (CanFoldWide) path = CRC_FOLD_WIDE;
#endif
    (void)widest;
    return path;
}

static uint32_t AdvanceTable(uint32_t crc, const uint8_t* bytes, size_t count) {
    const uint32_t* table = SliceTables[0];
    while (count >= 8) {
        uint32_t low, high;
        memcpy(&low, bytes, 4);
        memcpy(&high, bytes + 4, 4);
        low ^= crc;
        crc = SliceTables[7][low & 0xFF] ^ SliceTables[6][(low >> 8) & 0xFF] ^
              SliceTables[5][(low >> 16) & 0xFF] ^ SliceTables[4][low >> 24] ^
              SliceTables[3][high & 0xFF] ^ SliceTables[2][(high >> 8) & 0xFF] ^
              SliceTables[1][(high >> 16) & 0xFF] ^ table[high >> 24];
        bytes += 8;
        count -= 8;
    }
    while (count--) crc = table[(crc ^ *bytes++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#ifdef SFX_CRC_FOLDING
// Multiplies each half of lane by its constant (bit-reflected, as the CRC
// is) and adds the two products to next.
__attribute__((target("pclmul,sse2"))) static inline __m128i Fold(__m128i lane, __m128i constants, __m128i next) {
    __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// count >= 64; the register after the first count & ~15 bytes. The 32-bit
// target may enter with a stack aligned to 4 only.
__attribute__((target("pclmul,sse2"), force_align_arg_pointer)) static uint32_t AdvanceFolded(
    uint32_t crc, const uint8_t* bytes, size_t count) {
    // x^(4*128+32) and x^(4*128-32) mod P for four lanes apart, x^(128+32)
    // and x^(128-32) for one, reflected and shifted left by one.
    const __m128i byFour = _mm_set_epi32(0x00000001, 0xC6E41596, 0x00000001, 0x54442BD4);
    const __m128i byOne = _mm_set_epi32(0x00000000, 0xCCAA009E, 0x00000001, 0x751997D0);
    const __m128i* in = (const __m128i*)bytes;
    __m128i x0 = _mm_xor_si128(_mm_loadu_si128(in), _mm_cvtsi32_si128((int)crc));
    __m128i x1 = _mm_loadu_si128(in + 1), x2 = _mm_loadu_si128(in + 2), x3 = _mm_loadu_si128(in + 3);
    in += 4;
    for (count -= 64; count >= 64; count -= 64, in += 4) {
        x0 = Fold(x0, byFour, _mm_loadu_si128(in));
        x1 = Fold(x1, byFour, _mm_loadu_si128(in + 1));
        x2 = Fold(x2, byFour, _mm_loadu_si128(in + 2));
        x3 = Fold(x3, byFour, _mm_loadu_si128(in + 3));
    }
    x0 = Fold(Fold(Fold(x0, byOne, x1), byOne, x2), byOne, x3);
    for (; count >= 16; count -= 16) x0 = Fold(x0, byOne, _mm_loadu_si128(in++));
    uint8_t rest[16];
    _mm_storeu_si128((__m128i*)rest, x0);
    return AdvanceTable(0, rest, sizeof rest);
}
#endif

#ifdef SFX_CRC_WIDE
__attribute__((target("avx2,pclmul,vpclmulqdq"))) static inline __m256i FoldWide(__m256i lane, __m256i constants,
                                                                          __m256i next) {
    __m256i low = _mm256_clmulepi64_epi128(lane, constants, 0x00);
    __m256i high = _mm256_clmulepi64_epi128(lane, constants, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(low, high), next);
}

// count >= 128; the register after the first count & ~15 bytes, as
// AdvanceFolded: the same folds, two 128-bit lanes side by side in each
// register.
__attribute__((target("avx2,pclmul,vpclmulqdq"))) static uint32_t AdvanceFoldedWide(uint32_t crc, const uint8_t* bytes,
                                                                             size_t count) {
    // x^(8*128+-32) mod P for eight lanes apart, x^(2*128+-32) for two,
    // x^(128+-32) for one; reflected and shifted left by one.
    const __m256i byEight = _mm256_set_epi32(0x00000001, 0x4A7FE880, 0x00000001, 0xE88EF372, 0x00000001,
                                             0x4A7FE880, 0x00000001, 0xE88EF372);
    const __m256i byTwo = _mm256_set_epi32(0x00000001, 0x5A546366, 0x00000000, 0xF1DA05AA, 0x00000001,
                                           0x5A546366, 0x00000000, 0xF1DA05AA);
    const __m128i byOne = _mm_set_epi32(0x00000000, 0xCCAA009E, 0x00000001, 0x751997D0);
    const __m256i* in = (const __m256i*)bytes;
    __m256i y0 = _mm256_xor_si256(_mm256_loadu_si256(in), _mm256_zextsi128_si256(_mm_cvtsi32_si128((int)crc)));
    __m256i y1 = _mm256_loadu_si256(in + 1), y2 = _mm256_loadu_si256(in + 2), y3 = _mm256_loadu_si256(in + 3);
    in += 4;
    for (count -= 128; count >= 128; count -= 128, in += 4) {
        y0 = FoldWide(y0, byEight, _mm256_loadu_si256(in));
        y1 = FoldWide(y1, byEight, _mm256_loadu_si256(in + 1));
        y2 = FoldWide(y2, byEight, _mm256_loadu_si256(in + 2));
        y3 = FoldWide(y3, byEight, _mm256_loadu_si256(in + 3));
    }
    y0 = FoldWide(FoldWide(FoldWide(y0, byTwo, y1), byTwo, y2), byTwo, y3);
    for (; count >= 32; count -= 32) y0 = FoldWide(y0, byTwo, _mm256_loadu_si256(in++));
    __m128i x0 = Fold(_mm256_castsi256_si128(y0), byOne, _mm256_extracti128_si256(y0, 1));
    const __m128i* rest16 = (const __m128i*)in;
    for (; count >= 16; count -= 16) x0 = Fold(x0, byOne, _mm_loadu_si128(rest16++));
    uint8_t rest[16];
    _mm_storeu_si128((__m128i*)rest, x0);
    return AdvanceTable(0, rest, sizeof rest);
}
#endif

uint32_t AdvanceCrc(uint32_t crc, const uint8_t* bytes, size_t count) {
#ifdef SFX_CRC_WIDE
    if (CanFoldWide && count >= 128) {
        size_t folded = count & ~(size_t)15;
        crc = AdvanceFoldedWide(crc, bytes, folded);
        bytes += folded;
        count -= folded;
    }
#endif
#ifdef SFX_CRC_FOLDING
    if (CanFold && count >= 64) {
        size_t folded = count & ~(size_t)15;
        crc = AdvanceFolded(crc, bytes, folded);
        bytes += folded;
        count -= folded;
    }
#endif
    return AdvanceTable(crc, bytes, count);
}

void UpdateCrc(uint32_t* crc, const uint8_t* bytes, uint32_t count) { *crc = AdvanceCrc(*crc, bytes, count); }

uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t count) { return ~AdvanceCrc(~crc, bytes, count); }
