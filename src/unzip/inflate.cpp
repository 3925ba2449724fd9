// Deflate (RFC 1951) into the decoder's 32 KiB Window: flat tables built per
// block, bits taken from the entry's input buffer, the window handed to the
// output buffer each time it fills and once at the end.
//
// What reaches the archive and the output file is exactly what a decoder
// gets that takes one byte through NextInputByte whenever it holds fewer
// bits than it is about to look at, and that looks at a code a level at a
// time: the root's bits first, then, for a longer code, the bits of the
// sub-table below that root pattern, as wide as the codes under it fill
// (SubWidth). So the refills fall at the same points, and so do the
// 2048-byte writes, however a block is decoded. The fast loop only runs
// where such a decoder would not refill during the code it decodes, so it
// may take bytes from the input buffer ahead of need; it gives back the
// unused whole bytes when it stops.
//
// The 32 KiB ring of history is kept flat: the Window's first 32 KiB hold
// the ring as the entry starts (slot s at offset s), the entry writes from
// offset 32 KiB on, and every 32 KiB written are handed over as the ring's
// would be. So a distance always reads straight behind the write, one
// reaching before the entry's start reads the ring, and a copy may write a
// few bytes past its end. When the area is full, its last 32 KiB move to the
// front; the next entry first puts the last 32 KiB written back at their
// ring slots.
#include "unzip/inflate.h"

#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "diag/error_path.h"
#include "diag/messages.h"
#include "state/run_context.h"
#include "unzip/entry_buffers.h"

enum : uint32_t {
    WINDOW_SIZE = SFX_WINDOW_SIZE,
    WINDOW_MASK = SFX_WINDOW_SIZE - 1,
    HISTORY = WINDOW_SIZE,  // where an entry's bytes start
    AREA_END = 3 * WINDOW_SIZE,
};
// What DecodeExact found: a literal, the end of the block, or a length or
// distance's base (Value) and its count of extra bits (Operation).
enum { CODE_END_OF_BLOCK = 15, CODE_LITERAL = 16, CODE_INVALID = 99 };
struct DecodedCode {
    uint8_t Operation;
    uint16_t Value;
};
enum {
    MAX_CODE_BITS = 16,
    MAX_SYMBOLS = 288,
};

// The order in which a dynamic block sends the code-length code's lengths.
static const uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Length symbols 257..287. 285 is 258 with no extra bits, not 227 + 31;
// 286 and 287 exist only in the fixed code and are invalid.
static const uint16_t LengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                        35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
static const uint8_t LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                        3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, CODE_INVALID, CODE_INVALID};

// Distance symbols 0..29; 30 and 31 of the fixed code become phantom codes.
static const uint16_t DistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                          193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

static const uint16_t Mask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                                  0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// What runs once a block, an entry or a window (or a code near the end of
// the input buffer) is built for size in the stub: 2.5 KB less, and the
// codes' loops keep the speed of the file's flags.
#ifdef _WIN32
#define RARE __attribute__((optimize("Os")))
#else
#define RARE
#endif

// run->Decoder.PadBits: looking at them is fine (a lookup may reach beyond the last
// code); using one means the data ended inside a block.
//
// ---- bit input, one byte at a time as needed ----

static void NeedBits(SfxRun* run, uint32_t n) {
    while (run->Decoder.BitCount < n) {
        if (!run->Decoder.InputExhausted && NextInputByte(run, &run->Decoder.InputByte)) {
            run->Decoder.BitBuffer |= (uint32_t)run->Decoder.InputByte << run->Decoder.BitCount;
        } else {
            run->Decoder.InputExhausted = 1;
            run->Decoder.PadBits += 8;
        }
        run->Decoder.BitCount += 8;
    }
}

static inline void DumpBits(SfxRun* run, uint32_t n) {
    run->Decoder.BitBuffer >>= n;
    run->Decoder.BitCount = (uint16_t)(run->Decoder.BitCount - n);
}

static inline bool Overrun(const SfxRun* run) { return run->Decoder.BitCount < run->Decoder.PadBits; }

// n bits into *value; false when the data ended before them.
RARE static bool TakeBits(SfxRun* run, uint32_t n, uint32_t* value) {
    NeedBits(run, n);
    *value = run->Decoder.BitBuffer & Mask[n];
    DumpBits(run, n);
    return !Overrun(run);
}

// ---- output into the window ----

RARE static void FlushWindow(SfxRun* run, const uint8_t* from, uint32_t count) {
    while (count > 0) {
        if (run->Output.Count == 0 && count >= SFX_IO_CHUNK) {
            // A whole buffer goes out straight from the window.
            FlushOutputFrom(run, from);
            from += SFX_IO_CHUNK;
            count -= SFX_IO_CHUNK;
            continue;
        }
        uint32_t room = (uint32_t)(SFX_IO_CHUNK - run->Output.Count);
        uint32_t n = count < room ? count : room;
        memcpy(run->Output.Next, from, n);
        run->Output.Next += n;
        run->Output.Count += (int32_t)n;
        from += n;
        count -= n;
        if (run->Output.Count == SFX_IO_CHUNK) FlushOutput(run);
    }
}

// The write at pos has reached run->Decoder.FlushAt: the 32 KiB before it are handed
// over, before any more input is read. At the end of the area the last
// 32 KiB, and what was written past them, move to the front. The new pos.
RARE static uint32_t PassFlushPoint(SfxRun* run, uint32_t pos) {
    uint32_t at = run->Decoder.FlushAt;
    uint8_t* const window = run->Decoder.Window;
    // A jump out of the hand-over leaves the window as the ring's writing
    // stopped there.
    run->Decoder.WindowPos = at;
    FlushWindow(run, window + at - WINDOW_SIZE, WINDOW_SIZE);
    if (at == AREA_END) {
        // By a whole number of 32 KiB, so that slots stay at their offsets.
        const uint32_t shift = AREA_END - HISTORY;
        memmove(window, window + shift, pos - shift);
        pos -= shift;
        at = HISTORY + WINDOW_SIZE;
    } else {
        at += WINDOW_SIZE;
    }
    run->Decoder.FlushAt = at;
    run->Decoder.WindowPos = pos;
    return pos;
}

// The last 32 KiB that the entry before wrote go back to their ring slots.
RARE static void RestoreRing(SfxRun* run) {
    uint8_t* const window = run->Decoder.Window;
    uint32_t end = run->Decoder.WindowPos;
    if (end <= HISTORY) return;
    uint32_t start = end > HISTORY + WINDOW_SIZE ? end - WINDOW_SIZE : HISTORY;
    uint32_t split = (start | WINDOW_MASK) + 1;
    if (split > end) split = end;
    memcpy(window + (start & WINDOW_MASK), window + start, split - start);
    memcpy(window, window + split, end - split);
}

// The copies of the inner loop stay inline in a build for size too: a call
// per match costs more than the bytes.
#define FAST_INLINE inline __attribute__((always_inline))

static FAST_INLINE void Copy8(uint8_t* out, const uint8_t* from) { memcpy(out, from, 8); }

// A back-reference of length bytes at distance, one byte at a time, so that
// a source just behind the write repeats what it writes; the new position.
RARE static uint32_t CopyMatch(SfxRun* run, uint8_t* window, uint32_t pos, uint32_t distance, uint32_t length) {
    uint8_t* const out = window + pos;
    const uint8_t* const from = out - distance;
    for (uint32_t i = 0; i < length; i++) out[i] = from[i];
    pos += length;
    return pos >= run->Decoder.FlushAt ? PassFlushPoint(run, pos) : pos;
}

static inline void PutByte(SfxRun* run, uint8_t byte) {
    run->Decoder.Window[run->Decoder.WindowPos++] = byte;
    if (run->Decoder.WindowPos == run->Decoder.FlushAt) PassFlushPoint(run, run->Decoder.WindowPos);
}

// ---- Huffman tables ----

// A code's shortest and longest lengths, and the patterns left over at the
// longest.
struct CodeShape {
    int Min, Max;
    uint32_t Phantoms;
};

// How many of the n lengths are 0, 1, ... 16; false at a longer one.
RARE static bool CountLengths(const uint8_t* lengths, int n, uint32_t* count) {
    memset(count, 0, (MAX_CODE_BITS + 1) * sizeof *count);
    for (int i = 0; i < n; i++) {
        if (lengths[i] > MAX_CODE_BITS) return false;
        count[lengths[i]]++;
    }
    return true;
}

// What a code of n lengths, count of them at each length, is; *bits, the
// wanted root width, clamped into its lengths (0 for an empty code).
RARE static TableResult CheckCode(const uint32_t* count, int n, int* bits, CodeShape* shape) {
    if (count[0] == (uint32_t)n) {
        *bits = 0;
        return TABLE_COMPLETE;
    }
    int min = 1, max = MAX_CODE_BITS;
    while (count[min] == 0) min++;
    while (count[max] == 0) max--;
    int width = *bits;
    if (width > max) width = max;
    if (width < min) width = min;
    *bits = width;

    // Kraft sum from the shortest length on; patterns left at the longest
    // length become phantom codes, which decode as invalid.
    int32_t spare = 1 << min;
    for (int k = min; k < max; k++) {
        spare -= (int32_t)count[k];
        if (spare < 0) return TABLE_INVALID;
        spare <<= 1;
    }
    spare -= (int32_t)count[max];
    if (spare < 0) return TABLE_INVALID;
    shape->Min = min;
    shape->Max = max;
    shape->Phantoms = (uint32_t)spare;
    // A single code of length 1 counts as complete.
    return spare != 0 && max != 1 ? TABLE_INCOMPLETE : TABLE_COMPLETE;
}

// ---- the codes of one block ----

// As many codes as the input buffer surely holds, in local registers, with
// a bit buffer of the machine's word: one load refills it to at least
// (word bits - 8). On a 64-bit machine that covers a whole length and
// distance pair (48 bits at most); a 32-bit one refills again before the
// distance code, and after the first 8 bits of a longer one.
// NEEDS_INPUT when the buffer runs low, else InflateCodes' result.
enum { NEEDS_INPUT = -1 };
#ifdef SFX_NARROW_BIT_WORD
typedef uint32_t BitWord;  // the 32-bit target's decoder, for the native tests
#else
typedef size_t BitWord;
#endif
enum : uint32_t {
    WORD_BYTES = sizeof(BitWord),
    WORD_BITS = 8 * sizeof(BitWord),
    REFILLS = WORD_BITS >= 64 ? 1 : 3,  // per code pair
    // Each refill loads a whole word and keeps at most WORD_BYTES - 1 bytes.
    FAST_INPUT = (REFILLS - 1) * (WORD_BYTES - 1) + WORD_BYTES,
};

static FAST_INLINE BitWord LoadWord(const uint8_t* in) {
    BitWord word;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(&word, in, sizeof word);
#else
    word = 0;
    for (uint32_t i = 0; i < WORD_BYTES; i++) word |= (BitWord)in[i] << (8 * i);
#endif
    return word;
}

// The fast loop's copies write whole words (16-byte blocks with SSE2): the
// first few unconditionally, which covers most matches without a branch to
// mispredict, then up to the first that reaches the copy's end. So up to 45
// bytes past it: after the write position, where nothing is read before it
// is written again, and inside the room after the area.

// n bytes from at least 8 bytes behind.
static FAST_INLINE void CopyWords(uint8_t* out, const uint8_t* from, uint32_t n) {
    uint8_t* const end = out + n;
#pragma GCC unroll 8
    for (int i = 0; i < 5; i++) Copy8(out + 8 * i, from + 8 * i);
    out += 40;
    from += 40;
    while (out < end) {
        Copy8(out, from);
        out += 8;
        from += 8;
    }
}

#ifdef __SSE2__
// n bytes from at least 16 bytes behind.
static FAST_INLINE void CopyBlocks(uint8_t* out, const uint8_t* from, uint32_t n) {
    uint8_t* const end = out + n;
#pragma GCC unroll 8
    for (int i = 0; i < 3; i++)
        _mm_storeu_si128((__m128i*)(out + 16 * i), _mm_loadu_si128((const __m128i*)(from + 16 * i)));
    out += 48;
    from += 48;
    while (out < end) {
        _mm_storeu_si128((__m128i*)out, _mm_loadu_si128((const __m128i*)from));
        out += 16;
        from += 16;
    }
}
#endif

// n bytes of the byte just behind out: a run.
static FAST_INLINE void CopyRepeat(uint8_t* out, uint32_t n) {
    uint32_t half = 0x01010101u * out[-1];
    uint64_t run = (uint64_t)half << 32 | half;
    uint8_t* const end = out + n;
#pragma GCC unroll 8
    for (int i = 0; i < 4; i++) memcpy(out + 8 * i, &run, 8);
    out += 32;
    while (out < end) {
        memcpy(out, &run, 8);
        out += 8;
    }
}

// n bytes from 2..7 bytes behind, as libdeflate copies them: each 8-byte
// move reads bytes that are final or that the one before wrote with the
// values they take, and leaves the bytes past its last final one for the
// next.
static FAST_INLINE void CopyPattern(uint8_t* out, uint32_t distance, uint32_t n) {
    uint8_t* const end = out + n;
    Copy8(out, out - distance);
    out += distance;
    do {
        Copy8(out, out - distance);
        out += distance;
    } while (out < end);
}

// ---- the fast loop's own tables ----

// Beside the tables above, each block's literal/length and distance codes
// get a second, flat form for the fast loop: one 32-bit word an entry, wider
// roots (so fewer codes need a sub-table, and never more than one), and for
// a length or distance the code's bits and its extra bits in one count, so
// that one shift takes both. The slow path keeps the tables above: where
// the input buffer is refilled depends on their widths.
enum : uint32_t {
    // bits 0..7: bits the entry takes (code and extra bits; for a link, the
    // root's); 8..11: the code's own bits at its level (for a link, the
    // sub-table's width); 16..30: the byte, base or sub-table start.
    FAST_LITERAL = 0x80000000u,
    FAST_SPECIAL = 0x8000u,  // a link, the end of block (FAST_END) or an invalid code
    FAST_LINK = 0x4000u,
    FAST_END = 0x2000u,
    FAST_LIT_ROOT = 11,
    FAST_DIST_ROOT = 8,
    // A code that needs more entries than the record holds is left to the
    // slow path.
    FAST_LIT_ENTRIES = SFX_FAST_LIT_ENTRIES,
    FAST_DIST_ENTRIES = SFX_FAST_DIST_ENTRIES,
};

RARE static uint32_t FastEntry(uint32_t symbol, uint32_t bits, int simple, const uint16_t* bases, const uint8_t* extras) {
    uint32_t both = bits << 8 | bits;
    if ((int)symbol < simple) return symbol < 256 ? FAST_LITERAL | symbol << 16 | both : FAST_SPECIAL | FAST_END | both;
    uint32_t extra = extras[symbol - simple];
    if (extra == CODE_INVALID) return FAST_SPECIAL | both;
    return (uint32_t)bases[symbol - simple] << 16 | (both + extra);
}

// A code of a block, and the widths of the sub-tables that its lookup
// tables would have: by the root pattern that links there, and below the
// one root pattern whose sub-table links further (a distance code of more
// than 12 bits: those take less than 1/64 of the patterns, the last ones),
// by the sub-table's pattern. The decoder takes its input as those tables
// would ask for it, without building them.
struct BlockCode {
    int Bits;  // the lookup tables' root width; 0: an empty code
    const uint8_t* Lengths;
    int Count;
    int Simple;
    const uint16_t* Bases;
    const uint8_t* Extras;
    uint8_t* SubWidths;
    uint8_t* DeepWidths;  // none for a literal/length code: two levels hold it
};

// The width of the sub-table that the lookup tables of root bits open
// below levelBits of code for a code of k bits, count holding the codes
// still to come at each length: the narrowest that those codes fill.
RARE static uint32_t SubWidth(const uint32_t* count, uint32_t k, uint32_t max, uint32_t levelBits, uint32_t root) {
    const uint32_t limit = max - levelBits < root ? max - levelBits : root;
    uint32_t w = k - levelBits;
    if (w > limit) w = limit;
    uint32_t patterns = 1u << w;
    if (w < limit && patterns > count[k]) {
        patterns -= count[k];
        uint32_t length = k;
        while (++w < limit) {
            patterns <<= 1;
            if (patterns <= count[++length]) break;
            patterns -= count[length];
        }
    }
    return w;
}

// The flat table of a code that CheckCode accepted, count of its lengths
// at each length, and the widths of its lookup tables' sub-tables; its root
// width, or 0 when it does not fit.
RARE static uint32_t BuildFastTable(const BlockCode* block, const uint32_t* counts, uint32_t* table, uint32_t capacity,
                                    uint32_t wanted) {
    const uint8_t* const lengths = block->Lengths;
    const int n = block->Count, simple = block->Simple;
    const uint16_t* const bases = block->Bases;
    const uint8_t* const extras = block->Extras;
    const uint32_t slowRoot = (uint32_t)block->Bits;
    if (counts[16]) return 0;
    uint32_t count[16];
    memcpy(count, counts, sizeof count);
    uint32_t max = 15;
    while (max > 0 && count[max] == 0) max--;
    if (max == 0) return 0;
    uint32_t root = wanted < max ? wanted : max;
    int32_t spare = 1;
    for (uint32_t k = 1; k <= max; k++) spare = 2 * spare - (int32_t)count[k];
    // Symbols by length, then by number; those of length 0 too, in front
    // and skipped, which costs less than telling them apart.
    uint16_t sorted[MAX_SYMBOLS];
    uint32_t start[16];
    start[0] = 0;
    for (uint32_t k = 0; k < 15; k++) start[k + 1] = start[k] + count[k];
    for (int i = 0; i < n; i++) sorted[start[lengths[i]]++] = (uint16_t)i;
    const uint32_t size = 1u << root;
    // The root grows with the code length: the entries of the codes up to
    // k bits, doubled, are those of the codes up to k bits in a table of
    // k + 1; patterns no code takes stay invalid.
    table[0] = table[1] = FAST_SPECIAL;
    uint32_t span = 2, next = count[0], code = 0;
    uint32_t used = size, subPrefix = ~0u, subStart = 0, subBits = 0, slowPrefix = ~0u, deepPrefix = ~0u;
    for (uint32_t k = 1; k <= max; k++) {
        if (k > 1 && k <= root) {
            memcpy(table + span, table, span * sizeof *table);
            span <<= 1;
        }
        for (; count[k] > 0; count[k]--) {
            uint32_t symbol = sorted[next++];
            if (k > slowRoot && (code & Mask[slowRoot]) != slowPrefix) {
                slowPrefix = code & Mask[slowRoot];
                block->SubWidths[slowPrefix] = (uint8_t)SubWidth(count, k, max, slowRoot, slowRoot);
            }
            if (k > 2 * slowRoot && (code & Mask[2 * slowRoot]) != deepPrefix) {
                deepPrefix = code & Mask[2 * slowRoot];
                block->DeepWidths[deepPrefix >> slowRoot] = (uint8_t)SubWidth(count, k, max, 2 * slowRoot, slowRoot);
            }
            if (k <= root) {
                table[code] = FastEntry(symbol, k, simple, bases, extras);
            } else {
                uint32_t prefix = code & (size - 1);
                if (prefix != subPrefix) {
                    // As wide as the codes still to come under this prefix fill.
                    uint32_t width = k - root;
                    int32_t room = 1 << width;
                    for (uint32_t length = k;; length++, width++, room <<= 1) {
                        room -= (int32_t)count[length];
                        if (room <= 0 || length == max) break;
                    }
                    subPrefix = prefix;
                    subStart = used;
                    subBits = width;
                    used += 1u << width;
                    if (used > capacity) return 0;
                    if (spare > 0)
                        for (uint32_t j = 0; j < 1u << width; j++) table[subStart + j] = FAST_SPECIAL;
                    table[prefix] = FAST_SPECIAL | FAST_LINK | subStart << 16 | width << 8 | root;
                }
                uint32_t entry = FastEntry(symbol, k - root, simple, bases, extras);
                for (uint32_t j = code >> root; j < 1u << subBits; j += 1u << (k - root)) table[subStart + j] = entry;
            }
            // Next code of length k, counting in reversed bit order.
            uint32_t bit = 1u << (k - 1);
            while (code & bit) {
                code ^= bit;
                bit >>= 1;
            }
            code ^= bit;
        }
    }
    // A code shorter than the wanted root fills it all the same, so that the
    // fast loop's masks are constants.
    for (; root < wanted; root++) memcpy(table + (1u << root), table, sizeof *table << root);
    return root;
}

// The entry that the link e of table leads to: the root's bits are taken,
// the sub-table's looked at.
static FAST_INLINE uint32_t SubEntry(const uint32_t* table, uint32_t e, BitWord* bitBuffer, uint32_t* bitCount) {
    *bitBuffer >>= e & (WORD_BITS - 1);
    *bitCount -= e;
    return table[(e >> 16) + (uint32_t)(*bitBuffer & (((BitWord)1 << ((e >> 8) & 0xF)) - 1))];
}

static FAST_INLINE int DecodeFastBody(SfxRun* run) {
    uint8_t* const window = run->Decoder.Window;
    const uint8_t* in = run->Input.Next;
    const uint8_t* const inStart = in;
    // Past fastEnd fewer than FAST_INPUT bytes are left.
    const uint8_t* const fastEnd = in + run->Input.Left - (int32_t)FAST_INPUT;
    BitWord bitBuffer = run->Decoder.BitBuffer;
    uint32_t bitCount = run->Decoder.BitCount;
    // The write position and the flush point as pointers: the loop then
    // needs no base register for the window.
    uint8_t* out = window + run->Decoder.WindowPos;
    uint8_t* flushPoint = window + run->Decoder.FlushAt;
#ifdef __i386__
    // A 32-bit machine has no register to spare for the tables' base: the
    // loop reads them at their address in the one run the stub has.
    const uint32_t* const lit = TheRun.Decoder.FastLit;
    const uint32_t* const dist = TheRun.Decoder.FastDist;
#else
    const uint32_t* const lit = run->Decoder.FastLit;
    const uint32_t* const dist = run->Decoder.FastDist;
#endif
    const BitWord litMask = Mask[FAST_LIT_ROOT], distMask = Mask[FAST_DIST_ROOT];
    // A literal of the root table takes at most its width in bits; a run
    // leaves a root's bits for the lookup after it.
    const uint32_t litRoot = FAST_LIT_ROOT;
    const uint32_t literalsPerRun = (WORD_BITS - 8) / litRoot - 1;
    int result = NEEDS_INPUT;

    // Whole bytes up to (word bits - 8) at least. Bits above bitCount may
    // hold the next bytes already; a later load puts the same bits there.
    // The bytes taken bring the count to (word bits - 8) plus its low three
    // bits, which is an OR.
#define REFILL()                                                        \
    do {                                                                \
        bitBuffer |= LoadWord(in) << (bitCount & (WORD_BITS - 1));      \
        in += WORD_BYTES - 1 - ((bitCount >> 3) & (WORD_BYTES - 1));    \
        bitCount |= WORD_BITS - 8;                                      \
    } while (0)
    // An entry's own count is in its low byte: the whole entry is taken
    // from bitCount, whose low byte alone then counts.
#define USE_ENTRY(e)                             \
    do {                                         \
        bitBuffer >>= (e) & (WORD_BITS - 1);     \
        bitCount -= (e);                         \
    } while (0)
#define HELD() ((uint8_t)bitCount)
#define LOW_BITS(word, n) ((word) & (((BitWord)1 << (n)) - 1))
    // An entry's count of bits is below 64, and "& 63" is what an x86 shift
    // does to its count anyway: the shift then takes the entry as it is.
    // Above a length's or a distance's code bits the flags are clear, so
    // the same holds for its shift by them.

    // Each way through the loop ends with the next literal/length entry
    // looked up and then a refill, so that the two overlap: the bits of the
    // lookup were in the last word loaded. The loop's test pays for the
    // refills of one way through.
    REFILL();
    uint32_t e = lit[bitBuffer & litMask];
    while (in <= fastEnd) {
        // e is the literal/length entry of the bits at hand; a code writes
        // at most a longest match and a copy's words past FlushAt.
        if (out >= flushPoint) {
            out = window + PassFlushPoint(run, (uint32_t)(out - window));
            flushPoint = window + run->Decoder.FlushAt;
        }
        if (e & FAST_LITERAL) {
            // A run of literals, each next entry looked up with a root's
            // bits still in hand.
            for (uint32_t n = literalsPerRun;;) {
                USE_ENTRY(e);
                *out++ = (uint8_t)(e >> 16);
                e = lit[bitBuffer & litMask];
                if (--n == 0 || !(e & FAST_LITERAL)) break;
            }
            REFILL();
            continue;
        }
        if (e & FAST_SPECIAL) {
            if (e & FAST_LINK) {
                e = SubEntry(lit, e, &bitBuffer, &bitCount);
                if (e & FAST_LITERAL) {
                    USE_ENTRY(e);
                    *out++ = (uint8_t)(e >> 16);
                    e = lit[bitBuffer & litMask];
                    REFILL();
                    continue;
                }
            }
            if (e & FAST_SPECIAL) {
                if (e & FAST_END) {
                    USE_ENTRY(e);
                    result = INFLATE_OK;
                } else {
                    result = INFLATE_BAD_DATA;
                }
                break;
            }
        }
        BitWord saved = bitBuffer;
        USE_ENTRY(e);
        uint32_t length = (e >> 16) + (uint32_t)(LOW_BITS(saved, e & 63) >> ((e >> 8) & (WORD_BITS - 1)));

        e = dist[bitBuffer & distMask];
        if (REFILLS > 1) REFILL();
        if (e & FAST_SPECIAL) {
            if (e & FAST_LINK) {
                e = SubEntry(dist, e, &bitBuffer, &bitCount);
                // A 32-bit word may not hold the rest of a long code and 13
                // extra bits; a root entry's code and extra bits it holds.
                if (REFILLS > 1) REFILL();
            }
            if (e & FAST_SPECIAL) {
                result = INFLATE_BAD_DATA;
                break;
            }
        }
        saved = bitBuffer;
        USE_ENTRY(e);
        uint32_t distance = (e >> 16) + (uint32_t)(LOW_BITS(saved, e & 63) >> ((e >> 8) & (WORD_BITS - 1)));

        // Before the copy, so that the lookup overlaps its stores.
        e = lit[bitBuffer & litMask];
        REFILL();
        uint8_t* const to = out;
        out += length;
#ifdef __SSE2__
        if (distance >= 16) CopyBlocks(to, to - distance, length);
        else
#endif
        if (distance >= 8) CopyWords(to, to - distance, length);
        else if (distance == 1) CopyRepeat(to, length);
        else CopyPattern(to, distance, length);
    }
    bitCount = HELD();
#undef HELD
#undef USE_ENTRY
#undef LOW_BITS
#undef REFILL
    uint32_t pos = (uint32_t)(out - window);
    if (out >= flushPoint) pos = PassFlushPoint(run, pos);
    // Unused whole bytes go back to the input buffer (only those taken
    // here: the buffer may have been refilled since the others).
    uint32_t back = bitCount >> 3;
    if (back > (uint32_t)(in - inStart)) back = (uint32_t)(in - inStart);
    in -= back;
    bitCount -= back << 3;
    run->Input.Next = (uint8_t*)in;
    run->Input.Left -= (int32_t)(in - inStart);
    run->Decoder.BitBuffer = (uint32_t)(bitBuffer & (((BitWord)1 << bitCount) - 1));
    run->Decoder.BitCount = (uint16_t)bitCount;
    run->Decoder.WindowPos = pos;
    return result;
}

// On a 64-bit x86 with BMI2 (asked of the processor once) the same loop with
// its shifts and masks in one instruction each, as libdeflate does; the
// stub keeps the one plain loop.
static int DecodeFastPlain(SfxRun* run) { return DecodeFastBody(run); }
#if defined(__x86_64__) && !defined(SFX_NARROW_BIT_WORD)
__attribute__((target("bmi2"))) static int DecodeFastBmi2(SfxRun* run) { return DecodeFastBody(run); }
static int DecodeFast(SfxRun* run) {
    static int (*chosen)(SfxRun*);
    if (!chosen) chosen = __builtin_cpu_supports("bmi2") ? DecodeFastBmi2 : DecodeFastPlain;
    return chosen(run);
}
#else
#define DecodeFast DecodeFastPlain
#endif

// The block's flat tables; false when one does not fit, which a code that
// CheckCode accepted never does (the record holds the largest).
RARE static bool PrepareFast(SfxRun* run, const BlockCode* lit, const uint32_t* litCounts, const BlockCode* dist,
                             const uint32_t* distCounts) {
    run->Decoder.FastLitRoot = BuildFastTable(lit, litCounts, run->Decoder.FastLit, FAST_LIT_ENTRIES, FAST_LIT_ROOT);
    run->Decoder.FastDistRoot = dist->Bits ? BuildFastTable(dist, distCounts, run->Decoder.FastDist, FAST_DIST_ENTRIES, FAST_DIST_ROOT) : 0;
    // Without distance codes a length is an error, which an invalid entry
    // at every pattern says in the fast loop.
    if (!dist->Bits)
        for (uint32_t i = 0; i < 1u << FAST_DIST_ROOT; i++) run->Decoder.FastDist[i] = FAST_SPECIAL;
    return run->Decoder.FastLitRoot && (run->Decoder.FastDistRoot || !dist->Bits);
}

// The flat entry of the code that the bits at hand start, and its length.
// Bits past those at hand may be anything: a code no longer than the bits
// at hand is found whatever they are, and for a longer one so is a code
// longer than them.
static uint32_t FlatLookup(const SfxRun* run, const uint32_t* flat, uint32_t flatRoot, uint32_t* length) {
    uint32_t e = flat[run->Decoder.BitBuffer & Mask[flatRoot]], skip = 0;
    if (e & FAST_LINK) {
        skip = e & 63;
        e = flat[(e >> 16) + ((run->Decoder.BitBuffer >> skip) & Mask[(e >> 8) & 0xF])];
    }
    *length = skip + ((e >> 8) & 0xF);
    return e;
}

// One code, with the refills that its lookup tables would make, found in
// the flat table: with 15 bits at hand no lookup can ask for a byte past
// the input buffer, and where the bytes come from does not change; with
// fewer the root's bits are looked at, and for a longer code its
// sub-table's too, a level at a time. False at an invalid code or one cut
// off by the end of the data.
static bool DecodeExact(SfxRun* run, const uint32_t* flat, uint32_t flatRoot, const BlockCode* code, DecodedCode* found) {
    const uint32_t root = (uint32_t)code->Bits;
    uint32_t need = root;
    if (run->Decoder.BitCount + 8 * (uint32_t)run->Input.Left >= MAX_CODE_BITS - 1) need = MAX_CODE_BITS - 1;
    NeedBits(run, need);
    uint32_t length;
    uint32_t e = FlatLookup(run, flat, flatRoot, &length);
    for (const uint8_t* widths = code->SubWidths; length > need; widths = code->DeepWidths) {
        need += widths[(run->Decoder.BitBuffer >> (need - root)) & Mask[root]];
        NeedBits(run, need);
        e = FlatLookup(run, flat, flatRoot, &length);
    }
    // Patterns that no code takes are those of a code at the root's width:
    // the fixed distance code and a single code of one bit.
    if ((e & (FAST_SPECIAL | FAST_END)) == FAST_SPECIAL) return false;
    DumpBits(run, length);
    if (Overrun(run)) return false;
    found->Operation = e & FAST_LITERAL ? (uint8_t)CODE_LITERAL
                                       : e & FAST_END ? (uint8_t)CODE_END_OF_BLOCK
                                                      : (uint8_t)((e & 0xFF) - ((e >> 8) & 0xF));
    found->Value = (uint16_t)(e & FAST_LITERAL ? (e >> 16) & 0xFF : e >> 16);
    return true;
}

static int InflateCodes(SfxRun* run, const BlockCode* lit, const BlockCode* dist) {
    for (;;) {
        if (run->Input.Left >= (int32_t)FAST_INPUT) {
            int result = DecodeFast(run);
            if (result != NEEDS_INPUT) return result;
        }
        // Near the end of the input buffer: one code at a time, refilling
        // exactly where a byte is needed.
        DecodedCode t;
        if (!DecodeExact(run, run->Decoder.FastLit, run->Decoder.FastLitRoot, lit, &t)) return INFLATE_BAD_DATA;
        if (t.Operation == CODE_LITERAL) {
            PutByte(run, (uint8_t)t.Value);
            continue;
        }
        if (t.Operation == CODE_END_OF_BLOCK) return INFLATE_OK;
        if (!dist->Bits) return INFLATE_BAD_DATA;  // a length in a block without distance codes
        uint32_t extra;
        if (!TakeBits(run, t.Operation, &extra)) return INFLATE_BAD_DATA;
        uint32_t length = t.Value + extra;
        if (!DecodeExact(run, run->Decoder.FastDist, run->Decoder.FastDistRoot, dist, &t) ||
            !TakeBits(run, t.Operation, &extra))
            return INFLATE_BAD_DATA;
        run->Decoder.WindowPos = CopyMatch(run, run->Decoder.Window, run->Decoder.WindowPos, t.Value + extra, length);
    }
}

// ---- blocks ----

RARE static int InflateStored(SfxRun* run) {
    DumpBits(run, run->Decoder.BitCount & 7);
    uint32_t length, complement;
    if (!TakeBits(run, 16, &length) || !TakeBits(run, 16, &complement)) return INFLATE_BAD_DATA;
    if (length != (~complement & 0xFFFF)) return INFLATE_BAD_DATA;
    while (length > 0) {
        if (run->Decoder.BitCount == 0 && run->Input.Left > 0) {
            // Straight from the input buffer, as many as it and the window hold.
            uint32_t n = length;
            if (n > (uint32_t)run->Input.Left) n = (uint32_t)run->Input.Left;
            if (n > run->Decoder.FlushAt - run->Decoder.WindowPos) n = run->Decoder.FlushAt - run->Decoder.WindowPos;
            memcpy(run->Decoder.Window + run->Decoder.WindowPos, run->Input.Next, n);
            run->Input.Next += n;
            run->Input.Left -= (int32_t)n;
            run->Decoder.WindowPos += n;
            length -= n;
            if (run->Decoder.WindowPos == run->Decoder.FlushAt) PassFlushPoint(run, run->Decoder.WindowPos);
            continue;
        }
        uint32_t byte;
        if (!TakeBits(run, 8, &byte)) return INFLATE_BAD_DATA;
        PutByte(run, (uint8_t)byte);
        length--;
    }
    return INFLATE_OK;
}

// The fixed codes are complete but for the distance code's 30 of its 32
// patterns, which is accepted.
RARE static int InflateFixed(SfxRun* run) {
    uint8_t lengths[MAX_SYMBOLS];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    uint8_t distLengths[30];
    memset(distLengths, 5, 30);
    uint32_t litCounts[MAX_CODE_BITS + 1], distCounts[MAX_CODE_BITS + 1];
    CountLengths(lengths, MAX_SYMBOLS, litCounts);
    CountLengths(distLengths, 30, distCounts);
    BlockCode lit = {7, lengths, MAX_SYMBOLS, 257, LengthBase, LengthExtra, run->Decoder.LitSubWidths, NULL};
    BlockCode dist = {5, distLengths, 30, 0, DistanceBase, DistanceExtra, run->Decoder.DistSubWidths, run->Decoder.DistDeepWidths};
    if (!PrepareFast(run, &lit, litCounts, &dist, distCounts)) return INFLATE_BAD_DATA;
    return InflateCodes(run, &lit, &dist) == INFLATE_OK ? INFLATE_OK : INFLATE_BAD_DATA;
}

// The code lengths of a dynamic block, from lengths[*at] on, while the
// input buffer surely holds a whole word: a symbol of at most 7 bits and its
// extra bits, one refill each, as the fast loop takes its codes; the unused
// whole bytes go back. False at a repeat past the end of the list.
RARE static bool ReadLengthsFast(SfxRun* run, const uint32_t* table, uint8_t* lengths, uint32_t total, uint32_t* at,
                                 uint8_t* previous, uint32_t* counts) {
    if (run->Input.Left < (int32_t)WORD_BYTES) return true;
    const uint8_t* in = run->Input.Next;
    const uint8_t* const inStart = in;
    const uint8_t* const fastEnd = in + run->Input.Left - (int32_t)WORD_BYTES;
    BitWord bitBuffer = run->Decoder.BitBuffer;
    uint32_t bitCount = run->Decoder.BitCount;
    uint32_t i = *at;
    uint8_t last = *previous;
    bool ok = true;
    while (i < total && in <= fastEnd) {
        bitBuffer |= LoadWord(in) << bitCount;
        in += (WORD_BITS - 1 - bitCount) >> 3;
        bitCount |= WORD_BITS - 8;
        // Codes of at most 7 bits in a root of 7: no links.
        const uint32_t e = table[bitBuffer & 0x7F];
        if (e & FAST_SPECIAL) break;
        bitBuffer >>= e & 63;
        bitCount -= e & 63;
        uint32_t symbol = (e >> 16) & 0xFF;
        if (symbol < 16) {
            lengths[i++] = last = (uint8_t)symbol;
            counts[symbol]++;
            continue;
        }
        uint32_t extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
        uint32_t repeat = (symbol == 18 ? 11 : 3) + (uint32_t)(bitBuffer & Mask[extra]);
        bitBuffer >>= extra;
        bitCount -= extra;
        if (symbol != 16) last = 0;
        if (repeat > total - i) {
            ok = false;
            break;
        }
        memset(lengths + i, last, repeat);
        counts[last] += repeat;
        i += repeat;
    }
    uint32_t back = bitCount >> 3;
    if (back > (uint32_t)(in - inStart)) back = (uint32_t)(in - inStart);
    in -= back;
    bitCount -= back << 3;
    run->Input.Left -= (int32_t)(in - inStart);
    run->Input.Next = (uint8_t*)in;
    run->Decoder.BitBuffer = (uint32_t)(bitBuffer & (((BitWord)1 << bitCount) - 1));
    run->Decoder.BitCount = (uint16_t)bitCount;
    *at = i;
    *previous = last;
    return ok;
}

RARE static int InflateDynamic(SfxRun* run) {
    uint32_t value;
    if (!TakeBits(run, 5, &value)) return INFLATE_BAD_DATA;
    uint32_t litCount = value + 257;
    if (!TakeBits(run, 5, &value)) return INFLATE_BAD_DATA;
    uint32_t distCount = value + 1;
    if (!TakeBits(run, 4, &value)) return INFLATE_BAD_DATA;
    uint32_t lengthCount = value + 4;
    if (litCount > 286 || distCount > 30) return INFLATE_BAD_DATA;

    uint8_t lengths[286 + 30] = {0};
    for (uint32_t i = 0; i < lengthCount; i++) {
        if (!TakeBits(run, 3, &value)) return INFLATE_BAD_DATA;
        lengths[CodeLengthOrder[i]] = (uint8_t)value;
    }
    // The code-length code's flat table, where the literal/length one goes
    // next: codes of at most 7 bits, in a root of 7.
    uint32_t counts[MAX_CODE_BITS + 1];
    CountLengths(lengths, 19, counts);
    CodeShape shape;
    int bits = 7;
    int result = CheckCode(counts, 19, &bits, &shape);
    if (result != TABLE_COMPLETE) return result;
    if (!bits) return INFLATE_BAD_DATA;
    const BlockCode lengthCode = {bits, lengths, 19, 19, NULL, NULL, NULL, NULL};
    BuildFastTable(&lengthCode, counts, run->Decoder.FastLit, FAST_LIT_ENTRIES, 7);

    uint32_t total = litCount + distCount, i = 0;
    uint8_t previous = 0;  // so a repeat at the start repeats zeros
    // Of the lengths of both codes, counted as they come.
    memset(counts, 0, sizeof counts);
    // With a 32-bit word (the stub) one at a time only: the stub keeps its size.
    if (WORD_BITS >= 64 && !ReadLengthsFast(run, run->Decoder.FastLit, lengths, total, &i, &previous, counts)) return INFLATE_BAD_DATA;
    while (i < total) {
        DecodedCode t;
        if (!DecodeExact(run, run->Decoder.FastLit, 7, &lengthCode, &t)) return INFLATE_BAD_DATA;
        uint32_t symbol = t.Value, repeat;
        if (symbol < 16) {
            lengths[i++] = previous = (uint8_t)symbol;
            counts[symbol]++;
            continue;
        }
        bool ok;
        if (symbol == 16) {
            ok = TakeBits(run, 2, &value);
            repeat = 3 + value;
        } else {
            ok = TakeBits(run, symbol == 17 ? 3 : 7, &value);
            repeat = (symbol == 17 ? 3 : 11) + value;
            previous = 0;
        }
        if (!ok || repeat > total - i) return INFLATE_BAD_DATA;
        memset(lengths + i, previous, repeat);
        counts[previous] += repeat;
        i += repeat;
    }

    uint32_t litCounts[MAX_CODE_BITS + 1], distCounts[MAX_CODE_BITS + 1];
    CountLengths(lengths + litCount, (int)distCount, distCounts);
    for (int k = 0; k <= MAX_CODE_BITS; k++) litCounts[k] = counts[k] - distCounts[k];
    int litBits = 9, distBits = 6;
    result = CheckCode(litCounts, (int)litCount, &litBits, &shape);
    if (result != TABLE_COMPLETE) return result;
    if (!litBits) return INFLATE_BAD_DATA;
    result = CheckCode(distCounts, (int)distCount, &distBits, &shape);
    if (result != TABLE_COMPLETE) return result;
    const BlockCode lit = {litBits, lengths, (int)litCount, 257, LengthBase, LengthExtra, run->Decoder.LitSubWidths, NULL};
    const BlockCode dist = {distBits,     lengths + litCount, (int)distCount, 0, DistanceBase, DistanceExtra,
                            run->Decoder.DistSubWidths, run->Decoder.DistDeepWidths};
    if (!PrepareFast(run, &lit, litCounts, &dist, distCounts)) return INFLATE_BAD_DATA;
    return InflateCodes(run, &lit, &dist) == INFLATE_OK ? INFLATE_OK : INFLATE_BAD_DATA;
}

RARE static int InflateBlock(SfxRun* run, int* last) {
    uint32_t value;
    *last = 0;
    if (!TakeBits(run, 1, &value)) return INFLATE_BAD_DATA;
    *last = (int)value;
    if (!TakeBits(run, 2, &value)) return INFLATE_BAD_DATA;
    switch (value) {
        case 0: return InflateStored(run);
        case 1: return InflateFixed(run);
        case 2: return InflateDynamic(run);
        default: return INFLATE_BAD_BLOCK;
    }
}

RARE InflateResult Inflate(SfxRun* run) {
    RestoreRing(run);
    run->Decoder.WindowPos = HISTORY;
    run->Decoder.FlushAt = HISTORY + WINDOW_SIZE;
    run->Decoder.BitBuffer = 0;
    run->Decoder.BitCount = 0;
    run->Decoder.InputExhausted = 0;
    run->Decoder.PadBits = 0;
    int last;
    do {
        int result = InflateBlock(run, &last);
        if (result != INFLATE_OK) return (InflateResult)result;
    } while (!last);
    const uint32_t from = run->Decoder.FlushAt - WINDOW_SIZE;
    FlushWindow(run, run->Decoder.Window + from, run->Decoder.WindowPos - from);
    return INFLATE_OK;
}

RARE uint32_t InflateUnusedBytes(const SfxDecoder* decoder) {
    return decoder->BitCount > decoder->PadBits ? (decoder->BitCount - decoder->PadBits) / 8 : 0;
}
