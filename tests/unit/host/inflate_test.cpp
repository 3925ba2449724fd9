// The Deflate decoder through the entry's real byte source and output
// buffer, with zlib as the control.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <random>

#include "diag/messages.h"
#include "state/sfx_state.h"
#include "inflate_harness.h"
#include "reference_tables.h"
#include "zlib_control.h"

namespace {

// Never destroyed: the cleanup below still needs it at exit.
const std::string& Folder() {
    static const std::string* folder = [] {
        char pattern[] = "/tmp/inflate_test.XXXXXX";
        return new std::string(mkdtemp(pattern));
    }();
    return *folder;
}

struct FolderCleanup {
    ~FolderCleanup() {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    }
} cleanup;

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = (uint8_t)random();
    return bytes;
}

// The project's own sources: real text, the same for every run of one tree.
std::vector<uint8_t> SourceText(size_t n) {
    std::vector<std::filesystem::path> files;
    for (auto& e : std::filesystem::recursive_directory_iterator(SFX_SOURCE_ROOT "/src"))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<uint8_t> text;
    while (text.size() < n && !files.empty())
        for (auto& p : files) {
            auto bytes = ReadWholeFile(p.string());
            text.insert(text.end(), bytes.begin(), bytes.end());
            if (text.size() >= n) break;
        }
    text.resize(n);
    return text;
}

// This test program: real binary data.
std::vector<uint8_t> ProgramBytes(size_t n) {
    auto bytes = ReadWholeFile("/proc/self/exe");
    if (bytes.size() > n) bytes.resize(n);
    return bytes;
}

// ---- streams that zlib writes ----

struct ZlibCase {
    const char* Name;
    std::function<std::vector<uint8_t>()> Data;
    int Level;
    int Strategy;
    size_t SplitEvery;
    std::vector<DeflateStep> Steps;
};

class InflateMatchesZlib : public testing::TestWithParam<ZlibCase> {};

TEST_P(InflateMatchesZlib, SameBytesAndWholeBuffers) {
    const ZlibCase& c = GetParam();
    std::vector<uint8_t> data = c.Data();
    std::vector<uint8_t> stream = ZlibDeflate(data, c.Level, c.Strategy, c.SplitEvery, c.Steps);
    ZlibInflated control = ZlibInflate(stream);
    ASSERT_TRUE(control.Complete);
    ASSERT_EQ(control.Output, data);

    InflateRun run = RunInflate(stream, Folder());
    EXPECT_EQ(run.Result, 0);
    EXPECT_EQ(run.Output, control.Output);
    // Whole 2048-byte buffers were written, the rest waits for the extractor.
    EXPECT_EQ(run.BytesDone, data.size() / SFX_IO_CHUNK * SFX_IO_CHUNK);
    EXPECT_EQ(run.OutputCount, (int32_t)(data.size() % SFX_IO_CHUNK));
    EXPECT_EQ(run.Unread, 0);
}

const std::vector<DeflateStep> EveryBlockType = {
    {0, Z_DEFAULT_STRATEGY}, {6, Z_FIXED}, {9, Z_DEFAULT_STRATEGY}, {1, Z_HUFFMAN_ONLY}, {6, Z_RLE}};

INSTANTIATE_TEST_SUITE_P(
    Streams, InflateMatchesZlib,
    testing::Values(
        ZlibCase{"random_level0_stored", [] { return RandomBytes(200000, 1); }, 0, Z_DEFAULT_STRATEGY, 0, {}},
        ZlibCase{"random_level1", [] { return RandomBytes(100000, 2); }, 1, Z_DEFAULT_STRATEGY, 0, {}},
        ZlibCase{"random_level9", [] { return RandomBytes(100000, 3); }, 9, Z_DEFAULT_STRATEGY, 0, {}},
        ZlibCase{"text_level0_stored", [] { return SourceText(150000); }, 0, Z_DEFAULT_STRATEGY, 0, {}},
        ZlibCase{"text_level1", [] { return SourceText(300000); }, 1, Z_DEFAULT_STRATEGY, 0, {}},
        ZlibCase{"text_level6", [] { return SourceText(300000); }, 6, Z_DEFAULT_STRATEGY, 0, {}},
        ZlibCase{"text_level9", [] { return SourceText(300000); }, 9, Z_DEFAULT_STRATEGY, 0, {}},
        ZlibCase{"text_fixed", [] { return SourceText(200000); }, 6, Z_FIXED, 0, {}},
        ZlibCase{"text_huffman_only", [] { return SourceText(100000); }, 6, Z_HUFFMAN_ONLY, 0, {}},
        ZlibCase{"binary_level6", [] { return ProgramBytes(400000); }, 6, Z_DEFAULT_STRATEGY, 0, {}},
        ZlibCase{"binary_rle", [] { return ProgramBytes(200000); }, 6, Z_RLE, 0, {}},
        // Distance 1, length 258 over and over.
        ZlibCase{"one_byte_run", [] { return std::vector<uint8_t>(100000, 'x'); }, 6, Z_DEFAULT_STRATEGY, 0, {}},
        ZlibCase{"one_byte_run_fixed", [] { return std::vector<uint8_t>(70000, 0); }, 9, Z_FIXED, 0, {}},
        ZlibCase{"short_pattern_runs",
                 [] {
                     std::vector<uint8_t> d;
                     for (int p = 2; p < 20; p++)
                         for (int i = 0; i < 3000; i++) d.push_back((uint8_t)('a' + i % p));
                     return d;
                 },
                 9, Z_DEFAULT_STRATEGY, 0, {}},
        // The window is handed over when it fills; the last hand-over is empty.
        ZlibCase{"window_exact_32768", [] { return SourceText(32768); }, 6, Z_DEFAULT_STRATEGY, 0, {}},
        ZlibCase{"window_exact_65536", [] { return SourceText(65536); }, 6, Z_DEFAULT_STRATEGY, 0, {}},
        ZlibCase{"window_exact_32768_stored", [] { return RandomBytes(32768, 4); }, 0, Z_DEFAULT_STRATEGY, 0, {}},
        ZlibCase{"window_exact_65536_stored", [] { return RandomBytes(65536, 5); }, 0, Z_DEFAULT_STRATEGY, 0, {}},
        ZlibCase{"empty", [] { return std::vector<uint8_t>(); }, 6, Z_DEFAULT_STRATEGY, 0, {}},
        ZlibCase{"empty_stored", [] { return std::vector<uint8_t>(); }, 0, Z_DEFAULT_STRATEGY, 0, {}},
        // Stored, fixed and dynamic blocks and empty stored blocks in one stream.
        ZlibCase{"every_block_type", [] { return SourceText(400000); }, 6, Z_DEFAULT_STRATEGY, 7001, EveryBlockType},
        ZlibCase{"many_small_flushes", [] { return ProgramBytes(60000); }, 6, Z_DEFAULT_STRATEGY, 97, EveryBlockType}),
    [](const testing::TestParamInfo<ZlibCase>& info) { return std::string(info.param.Name); });

// ---- streams built bit by bit ----

// Deflate's bit order: the first bit in the low bit of each byte.
struct BitWriter {
    std::vector<uint8_t> Bytes;
    uint32_t Count = 0;

    void Bits(uint32_t value, int n) {
        for (int i = 0; i < n; i++, Count++) {
            if (Count % 8 == 0) Bytes.push_back(0);
            if ((value >> i) & 1) Bytes.back() |= (uint8_t)(1 << (Count % 8));
        }
    }
    // Huffman codes go out from their most significant bit.
    void Code(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; i--) Bits((code >> i) & 1, 1);
    }
    void Align() { Count = (uint32_t)Bytes.size() * 8; }
};

// The canonical codes of a set of lengths.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
    uint32_t count[17] = {0}, next[17] = {0};
    for (uint8_t l : lengths) count[l]++;
    count[0] = 0;
    for (int bits = 1, code = 0; bits <= 16; bits++) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); s++)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

void PutSymbol(BitWriter& w, const std::vector<uint8_t>& lengths, int symbol) {
    w.Code(CanonicalCodes(lengths)[symbol], lengths[symbol]);
}

// The fixed code.
void FixedSymbol(BitWriter& w, int symbol) {
    if (symbol < 144) w.Code(0x30 + symbol, 8);
    else if (symbol < 256) w.Code(0x190 + symbol - 144, 9);
    else if (symbol < 280) w.Code(symbol - 256, 7);
    else w.Code(0xC0 + symbol - 280, 8);
}

const int ClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct ClSymbol {
    int Symbol;  // 0..15 a length, 16 repeat previous, 17/18 zeros
    int Extra;   // the repeat's extra bits
};

// A dynamic block header: the counts, hclen code-length code lengths (cl,
// by symbol), then the code lengths as code-length symbols.
void DynamicHeader(BitWriter& w, bool final, int hlit, int hdist, int hclen, const std::vector<uint8_t>& cl,
                   const std::vector<ClSymbol>& sent) {
    w.Bits(final, 1);       // BFINAL
    w.Bits(2, 2);           // BTYPE dynamic
    w.Bits(hlit - 257, 5);  // HLIT
    w.Bits(hdist - 1, 5);   // HDIST
    w.Bits(hclen - 4, 4);   // HCLEN
    for (int i = 0; i < hclen; i++) w.Bits(cl[ClOrder[i]], 3);
    for (const ClSymbol& s : sent) {
        PutSymbol(w, cl, s.Symbol);
        if (s.Symbol == 16) w.Bits(s.Extra, 2);
        if (s.Symbol == 17) w.Bits(s.Extra, 3);
        if (s.Symbol == 18) w.Bits(s.Extra, 7);
    }
}

// Every length sent as itself, through a code-length code of 16 four-bit codes.
const std::vector<uint8_t> PlainCl = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0};

void PlainHeader(BitWriter& w, bool final, const std::vector<uint8_t>& lit, const std::vector<uint8_t>& dist) {
    std::vector<ClSymbol> sent;
    for (uint8_t l : lit) sent.push_back({l, 0});
    for (uint8_t l : dist) sent.push_back({l, 0});
    DynamicHeader(w, final, (int)lit.size(), (int)dist.size(), 19, PlainCl, sent);
}

// Literal/length lengths over 258 symbols (up to length symbol 257) from a few pairs.
std::vector<uint8_t> LitLengths(std::initializer_list<std::pair<int, int>> set, size_t n = 258) {
    std::vector<uint8_t> l(n, 0);
    for (auto& p : set) l[p.first] = (uint8_t)p.second;
    return l;
}

// 'a' 1 bit, end of block 2, length symbol 257 (length 3) 2: complete.
const std::vector<uint8_t> SmallLit = LitLengths({{'a', 1}, {256, 2}, {257, 2}});

struct BuiltCase {
    const char* Name;
    std::function<std::vector<uint8_t>()> Stream;
    int Result;                   // what the decoder returns
    std::vector<uint8_t> Output;  // what reaches the file
    bool ZlibAgrees;              // zlib gives the same verdict (and, when it accepts, the same output)
};

class InflateBuiltStream : public testing::TestWithParam<BuiltCase> {};

TEST_P(InflateBuiltStream, ResultAndOutput) {
    const BuiltCase& c = GetParam();
    std::vector<uint8_t> stream = c.Stream();
    InflateRun run = RunInflate(stream, Folder());
    EXPECT_EQ(run.Result, c.Result);
    EXPECT_EQ(run.Output, c.Output);
    if (c.ZlibAgrees) {
        ZlibInflated control = ZlibInflate(stream);
        EXPECT_EQ(control.Complete, c.Result == 0);
        if (control.Complete) EXPECT_EQ(control.Output, run.Output);
    }
}

std::vector<uint8_t> Repeat(uint8_t byte, size_t n) { return std::vector<uint8_t>(n, byte); }

const std::vector<uint8_t> Stored32k = RandomBytes(32768, 9);

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, InflateBuiltStream,
    testing::Values(
        BuiltCase{"empty_final_stored_block",
                  [] {
                      BitWriter w;
                      w.Bits(1, 1);       // BFINAL
                      w.Bits(0, 2);       // BTYPE stored
                      w.Align();
                      w.Bits(0, 16);      // LEN
                      w.Bits(0xFFFF, 16); // NLEN
                      return w.Bytes;
                  },
                  0, {}, true},
        BuiltCase{"stored_complement_wrong",
                  [] {
                      BitWriter w;
                      w.Bits(1, 1);       // BFINAL
                      w.Bits(0, 2);       // BTYPE stored
                      w.Align();
                      w.Bits(3, 16);      // LEN
                      w.Bits(0xFFFF, 16); // NLEN, not ~3
                      w.Bits(0x616161, 24);
                      return w.Bytes;
                  },
                  1, {}, true},
        BuiltCase{"block_type_3",
                  [] {
                      BitWriter w;
                      w.Bits(1, 1);  // BFINAL
                      w.Bits(3, 2);  // BTYPE reserved
                      w.Bits(0, 29);
                      return w.Bytes;
                  },
                  2, {}, true},
        BuiltCase{"distance_1_length_258",
                  [] {
                      BitWriter w;
                      w.Bits(1, 1);        // BFINAL
                      w.Bits(1, 2);        // BTYPE fixed
                      FixedSymbol(w, 'x');  // literal
                      FixedSymbol(w, 285);  // length 258, no extra bits
                      w.Code(0, 5);         // distance symbol 0: distance 1
                      FixedSymbol(w, 256);  // end of block
                      return w.Bytes;
                  },
                  0, Repeat('x', 259), true},
        BuiltCase{"distance_32768_source_is_destination",
                  [] {
                      BitWriter w;
                      w.Bits(0, 1);           // BFINAL no
                      w.Bits(0, 2);           // BTYPE stored
                      w.Align();
                      w.Bits(32768, 16);      // LEN
                      w.Bits(0x7FFF, 16);     // NLEN
                      for (uint8_t b : Stored32k) w.Bits(b, 8);
                      w.Bits(1, 1);           // BFINAL
                      w.Bits(1, 2);           // BTYPE fixed
                      FixedSymbol(w, 285);    // length 258
                      w.Code(29, 5);          // distance symbol 29: 24577 + 13 bits
                      w.Bits(8191, 13);       // distance 32768
                      FixedSymbol(w, 256);    // end of block
                      return w.Bytes;
                  },
                  0, Concat(Stored32k, std::vector<uint8_t>(Stored32k.begin(), Stored32k.begin() + 258)), true},
        BuiltCase{"distance_32767_source_ahead_of_destination",
                  [] {
                      BitWriter w;
                      w.Bits(0, 1);           // BFINAL no
                      w.Bits(0, 2);           // BTYPE stored
                      w.Align();
                      w.Bits(32768, 16);      // LEN
                      w.Bits(0x7FFF, 16);     // NLEN
                      for (uint8_t b : Stored32k) w.Bits(b, 8);
                      w.Bits(1, 1);           // BFINAL
                      w.Bits(1, 2);           // BTYPE fixed
                      FixedSymbol(w, 285);    // length 258
                      w.Code(29, 5);          // distance symbol 29: 24577 + 13 bits
                      w.Bits(8190, 13);       // distance 32767: one byte ahead in the window
                      FixedSymbol(w, 256);    // end of block
                      return w.Bytes;
                  },
                  0, Concat(Stored32k, std::vector<uint8_t>(Stored32k.begin() + 1, Stored32k.begin() + 259)), true},
        BuiltCase{"fixed_length_symbol_286",
                  [] {
                      BitWriter w;
                      w.Bits(1, 1);        // BFINAL
                      w.Bits(1, 2);        // BTYPE fixed
                      FixedSymbol(w, 'a');
                      FixedSymbol(w, 286);  // no such length
                      w.Bits(0, 16);
                      return w.Bytes;
                  },
                  1, {}, true},
        BuiltCase{"fixed_length_symbol_287",
                  [] {
                      BitWriter w;
                      w.Bits(1, 1);        // BFINAL
                      w.Bits(1, 2);        // BTYPE fixed
                      FixedSymbol(w, 287);  // no such length
                      w.Bits(0, 16);
                      return w.Bytes;
                  },
                  1, {}, true},
        BuiltCase{"fixed_distance_symbol_30",
                  [] {
                      BitWriter w;
                      w.Bits(1, 1);        // BFINAL
                      w.Bits(1, 2);        // BTYPE fixed
                      FixedSymbol(w, 'a');
                      FixedSymbol(w, 257);  // length 3
                      w.Code(30, 5);        // no such distance
                      w.Bits(0, 16);
                      return w.Bytes;
                  },
                  1, {}, true},
        BuiltCase{"fixed_distance_symbol_31",
                  [] {
                      BitWriter w;
                      w.Bits(1, 1);        // BFINAL
                      w.Bits(1, 2);        // BTYPE fixed
                      FixedSymbol(w, 'a');
                      FixedSymbol(w, 257);  // length 3
                      w.Code(31, 5);        // no such distance
                      w.Bits(0, 16);
                      return w.Bytes;
                  },
                  1, {}, true},
        BuiltCase{"dynamic_287_length_codes",
                  [] {
                      BitWriter w;
                      w.Bits(1, 1);   // BFINAL
                      w.Bits(2, 2);   // BTYPE dynamic
                      w.Bits(30, 5);  // HLIT: 287 codes
                      w.Bits(0, 5);   // HDIST: 1
                      w.Bits(15, 4);  // HCLEN: 19
                      for (int i = 0; i < 19; i++) w.Bits(PlainCl[ClOrder[i]], 3);
                      for (int i = 0; i < 288; i++) PutSymbol(w, PlainCl, 8);
                      return w.Bytes;
                  },
                  1, {}, true},
        BuiltCase{"dynamic_31_distance_codes",
                  [] {
                      BitWriter w;
                      w.Bits(1, 1);   // BFINAL
                      w.Bits(2, 2);   // BTYPE dynamic
                      w.Bits(0, 5);   // HLIT: 257
                      w.Bits(30, 5);  // HDIST: 31 codes
                      w.Bits(15, 4);  // HCLEN: 19
                      for (int i = 0; i < 19; i++) w.Bits(PlainCl[ClOrder[i]], 3);
                      for (int i = 0; i < 288; i++) PutSymbol(w, PlainCl, 5);
                      return w.Bytes;
                  },
                  1, {}, true},
        BuiltCase{"code_length_code_oversubscribed",
                  [] {
                      BitWriter w;
                      // three codes of one bit
                      DynamicHeader(w, true, 257, 1, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}, {});
                      w.Bits(0, 32);
                      return w.Bytes;
                  },
                  2, {}, true},
        BuiltCase{"code_length_code_incomplete",
                  [] {
                      BitWriter w;
                      // one code of 1 bit and one of 2: a quarter of the patterns unused
                      DynamicHeader(w, true, 257, 1, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0}, {});
                      w.Bits(0, 32);
                      return w.Bytes;
                  },
                  1, {}, true},
        BuiltCase{"code_length_code_empty",
                  [] {
                      BitWriter w;
                      DynamicHeader(w, true, 257, 1, 4, std::vector<uint8_t>(19, 0), {});  // all lengths 0
                      w.Bits(0, 32);
                      return w.Bytes;
                  },
                  1, {}, true},
        BuiltCase{"literal_code_oversubscribed",
                  [] {
                      BitWriter w;
                      PlainHeader(w, true, LitLengths({{'a', 1}, {'b', 1}, {256, 1}}), {1});  // three 1-bit codes
                      w.Bits(0, 32);
                      return w.Bytes;
                  },
                  2, {}, true},
        BuiltCase{"literal_code_incomplete",
                  [] {
                      BitWriter w;
                      PlainHeader(w, true, LitLengths({{'a', 1}, {256, 2}}), {1});  // a quarter unused
                      PutSymbol(w, LitLengths({{'a', 1}, {256, 2}}), 'a');
                      PutSymbol(w, LitLengths({{'a', 1}, {256, 2}}), 256);
                      return w.Bytes;
                  },
                  1, {}, true},
        BuiltCase{"literal_code_empty",
                  [] {
                      BitWriter w;
                      PlainHeader(w, true, LitLengths({}), {1});  // every length 0
                      w.Bits(0, 32);
                      return w.Bytes;
                  },
                  1, {}, true},
        BuiltCase{"distance_code_oversubscribed",
                  [] {
                      BitWriter w;
                      PlainHeader(w, true, SmallLit, {1, 1, 1});
                      w.Bits(0, 32);
                      return w.Bytes;
                  },
                  2, {}, true},
        BuiltCase{"distance_code_incomplete",
                  [] {
                      BitWriter w;
                      PlainHeader(w, true, SmallLit, {1, 2});
                      PutSymbol(w, SmallLit, 256);
                      return w.Bytes;
                  },
                  1, {}, true},
        BuiltCase{"single_distance_code_of_two_bits",
                  [] {
                      BitWriter w;
                      PlainHeader(w, true, SmallLit, {2});
                      PutSymbol(w, SmallLit, 256);
                      return w.Bytes;
                  },
                  1, {}, true},
        BuiltCase{"single_distance_code_of_one_bit",
                  [] {
                      BitWriter w;
                      PlainHeader(w, true, SmallLit, {1});
                      PutSymbol(w, SmallLit, 'a');
                      PutSymbol(w, SmallLit, 257);  // length 3
                      w.Code(0, 1);                 // distance symbol 0: distance 1
                      PutSymbol(w, SmallLit, 256);
                      return w.Bytes;
                  },
                  0, Repeat('a', 4), true},
        BuiltCase{"no_distance_codes_literals_only",
                  [] {
                      BitWriter w;
                      PlainHeader(w, true, SmallLit, {0});
                      PutSymbol(w, SmallLit, 'a');
                      PutSymbol(w, SmallLit, 'a');
                      PutSymbol(w, SmallLit, 256);
                      return w.Bytes;
                  },
                  0, Repeat('a', 2), true},
        BuiltCase{"no_distance_codes_length_symbol",
                  [] {
                      BitWriter w;
                      PlainHeader(w, true, SmallLit, {0});
                      PutSymbol(w, SmallLit, 'a');
                      PutSymbol(w, SmallLit, 257);  // a length with nothing to say how far
                      w.Bits(0, 16);
                      return w.Bytes;
                  },
                  1, {}, true},
        // Long enough for the fast loop, after a block whose distance code
        // would decode the length's next bit.
        BuiltCase{"no_distance_codes_length_symbol_after_a_block_with_them",
                  [] {
                      BitWriter w;
                      PlainHeader(w, false, SmallLit, {1, 1});
                      PutSymbol(w, SmallLit, 'a');
                      PutSymbol(w, SmallLit, 256);
                      PlainHeader(w, true, SmallLit, {0});
                      for (int i = 0; i < 100; i++) PutSymbol(w, SmallLit, 'a');
                      PutSymbol(w, SmallLit, 257);
                      w.Bits(0, 1);
                      PutSymbol(w, SmallLit, 256);
                      for (int i = 0; i < 16; i++) w.Bits(0, 8);
                      return w.Bytes;
                  },
                  1, {}, true},
        BuiltCase{"repeat_16_past_the_end",
                  [] {
                      BitWriter w;
                      // code-length code: 18 1 bit, 0 2 bits, 1 3 bits, 16 and 17 4 bits
                      std::vector<uint8_t> cl = {2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 1};
                      // 257 + 1 = 258 lengths: 138 + 118 zeros, a 1, then 3 more for the 1 left
                      DynamicHeader(w, true, 257, 1, 19, cl, {{18, 127}, {18, 107}, {1, 0}, {16, 0}});
                      w.Bits(0, 16);
                      return w.Bytes;
                  },
                  1, {}, true},
        BuiltCase{"repeat_17_past_the_end",
                  [] {
                      BitWriter w;
                      std::vector<uint8_t> cl = {2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 1};
                      // 138 + 118 = 256 zeros, then 3 zeros for the 2 left
                      DynamicHeader(w, true, 257, 1, 19, cl, {{18, 127}, {18, 107}, {17, 0}});
                      w.Bits(0, 16);
                      return w.Bytes;
                  },
                  1, {}, true},
        BuiltCase{"repeat_18_past_the_end",
                  [] {
                      BitWriter w;
                      std::vector<uint8_t> cl = {2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 1};
                      // 138 + 138 zeros for 258 lengths
                      DynamicHeader(w, true, 257, 1, 19, cl, {{18, 127}, {18, 127}});
                      w.Bits(0, 16);
                      return w.Bytes;
                  },
                  1, {}, true},
        // A 16 before any length repeats zeros here; zlib refuses it.
        BuiltCase{"repeat_16_at_the_start",
                  [] {
                      BitWriter w;
                      std::vector<uint8_t> cl = {2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 1};
                      // lengths: 3 zeros by 16, 94 zeros, 'a' = 1, 158 zeros, EOB = 1, 1 distance length 1
                      DynamicHeader(w, true, 257, 1, 19, cl,
                                    {{16, 0}, {18, 83}, {1, 0}, {18, 127}, {18, 9}, {1, 0}, {1, 0}});
                      std::vector<uint8_t> lit = LitLengths({{'a', 1}, {256, 1}}, 257);
                      PutSymbol(w, lit, 'a');
                      PutSymbol(w, lit, 256);
                      return w.Bytes;
                  },
                  0, Repeat('a', 1), false},
        BuiltCase{"data_ends_after_a_block_that_is_not_final",
                  [] {
                      BitWriter w;
                      w.Bits(0, 1);         // BFINAL no
                      w.Bits(1, 2);         // BTYPE fixed
                      FixedSymbol(w, 'a');  // stays in the window
                      FixedSymbol(w, 256);
                      return w.Bytes;
                  },
                  1, {}, true},
        // Past the end, the missing bits read as zeros, and zeros are 'a' here.
        BuiltCase{"data_ends_where_zero_bits_are_a_literal",
                  [] {
                      BitWriter w;
                      PlainHeader(w, true, SmallLit, {1});
                      PutSymbol(w, SmallLit, 'a');  // code 0
                      PutSymbol(w, SmallLit, 'a');  // no end of block follows
                      return w.Bytes;
                  },
                  1, {}, true},
        BuiltCase{"data_ends_inside_stored_data",
                  [] {
                      BitWriter w;
                      w.Bits(1, 1);       // BFINAL
                      w.Bits(0, 2);       // BTYPE stored
                      w.Align();
                      w.Bits(40000, 16);  // LEN
                      w.Bits(~40000u & 0xFFFF, 16);
                      for (int i = 0; i < 35000; i++) w.Bits(Stored32k[i % 32768], 8);
                      return w.Bytes;
                  },
                  1, Stored32k, true}),
    [](const testing::TestParamInfo<BuiltCase>& info) { return std::string(info.param.Name); });

// A distance beyond what the entry wrote copies what the window holds from
// before (zlib refuses it).
TEST(Inflate, DistanceBeforeTheStartCopiesTheWindow) {
    std::vector<uint8_t> window = RandomBytes(SFX_WINDOW_SIZE, 11);
    BitWriter w;
    w.Bits(1, 1);         // BFINAL
    w.Bits(1, 2);         // BTYPE fixed
    FixedSymbol(w, 259);  // length 5
    w.Code(6, 5);         // distance symbol 6: 9 + 2 bits
    w.Bits(1, 2);         // distance 10
    FixedSymbol(w, 256);
    InflateRun run = RunInflate(w.Bytes, Folder(), &window);
    EXPECT_EQ(run.Result, 0);
    EXPECT_EQ(run.Output, std::vector<uint8_t>(window.end() - 10, window.end() - 5));
}

// Entries in a row share the window: one that reaches before its start
// reads the bytes of the entries before it where a 32 KiB ring of them
// holds them, whatever their sizes (some fill the window's area and move
// it, more than once).
struct SeriesCase {
    const char* Name;
    size_t Size;  // of the first entry
    int Level;    // 0: stored blocks
};

class InflateSeries : public testing::TestWithParam<SeriesCase> {};

void FixedMatch(BitWriter& w, uint32_t length, uint32_t distance);

TEST_P(InflateSeries, LaterEntriesReadTheRing) {
    const SeriesCase& c = GetParam();
    const std::vector<uint8_t> window = RandomBytes(SFX_WINDOW_SIZE, 12);
    const std::vector<uint8_t> first = c.Level ? SourceText(c.Size) : RandomBytes(c.Size, 13);
    const std::pair<uint32_t, uint32_t> matches[] = {{258, 32768}, {100, 20000}, {5, 368}, {3, 1}};
    BitWriter w;
    w.Bits(1, 1);  // BFINAL
    w.Bits(1, 2);  // BTYPE fixed
    for (auto m : matches) FixedMatch(w, m.first, m.second);
    FixedSymbol(w, 256);

    // The ring as a decoder that writes every byte at its slot leaves it.
    std::vector<uint8_t> ring = window;
    for (size_t p = 0; p < first.size(); p++) ring[p % SFX_WINDOW_SIZE] = first[p];
    std::vector<std::vector<uint8_t>> expected = {first};
    for (int entry = 0; entry < 2; entry++) {
        std::vector<uint8_t> out;
        uint32_t pos = 0;
        for (auto m : matches)
            for (uint32_t i = 0; i < m.first; i++, pos++) {
                uint8_t b = ring[(pos - m.second) % SFX_WINDOW_SIZE];
                ring[pos % SFX_WINDOW_SIZE] = b;
                out.push_back(b);
            }
        expected.push_back(out);
    }

    std::vector<InflateRun> runs =
        RunInflateSeries({ZlibDeflate(first, c.Level), w.Bytes, w.Bytes}, Folder(), &window);
    for (size_t i = 0; i < runs.size(); i++) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        EXPECT_EQ(runs[i].Result, 0);
        EXPECT_TRUE(runs[i].Output == expected[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, InflateSeries,
    testing::Values(SeriesCase{"empty", 0, 6}, SeriesCase{"short", 100, 6}, SeriesCase{"just_under_32k", 32767, 6},
                    SeriesCase{"exact_32k", 32768, 6}, SeriesCase{"between", 40000, 6},
                    SeriesCase{"exact_64k", 65536, 6}, SeriesCase{"past_one_move", 70000, 6},
                    SeriesCase{"past_two_moves", 131072 + 777, 6}, SeriesCase{"stored_past_a_move", 100000, 0},
                    SeriesCase{"stored_exact_96k", 98304, 0}),
    [](const testing::TestParamInfo<SeriesCase>& info) { return std::string(info.param.Name); });

// Cut short anywhere, a stream returns 1; what was handed over are the
// whole windows that zlib also decodes from the same bytes.
TEST(Inflate, DataEndingEarlyStopsWithOne) {
    for (int level : {0, 6}) {
        std::vector<uint8_t> data = SourceText(200000);
        std::vector<uint8_t> stream = ZlibDeflate(data, level);
        for (size_t cut : {(size_t)1, (size_t)3, stream.size() / 3, stream.size() / 2, stream.size() - 1}) {
            SCOPED_TRACE(testing::Message() << "level " << level << " cut at " << cut);
            std::vector<uint8_t> part(stream.begin(), stream.begin() + cut);
            ZlibInflated control = ZlibInflate(part);
            ASSERT_FALSE(control.Complete);
            ASSERT_FALSE(control.Error);
            InflateRun run = RunInflate(part, Folder());
            EXPECT_EQ(run.Result, 1);
            size_t whole = control.Output.size() / SFX_WINDOW_SIZE * SFX_WINDOW_SIZE;
            EXPECT_EQ(run.Output, std::vector<uint8_t>(data.begin(), data.begin() + whole));
            EXPECT_EQ(run.Unread, 0);
        }
    }
}

// The archive is read where a decoder that takes a byte whenever it holds
// fewer bits than it is about to look at would read it: a lookup of a
// 9-bit table at the last code of a stream asks for the next refill when
// the code ends on the last bit of one.
// The stream, followed by more of the entry's data, decodes to expected
// after refills 2048-byte reads.
void ExpectRefills(std::vector<uint8_t> entry, const std::vector<uint8_t>& expected, int refills) {
    entry.resize(3 * SFX_IO_CHUNK + 500, 0xA5);
    InflateRun run = RunInflate(entry, Folder());
    EXPECT_EQ(run.Result, 0);
    EXPECT_EQ(run.Output, expected);
    EXPECT_EQ(run.Unread, (int32_t)entry.size() - refills * SFX_IO_CHUNK);
}

// Streams that end at a given bit, each with the bytes it decodes to.
typedef void (*ReadStream)(BitWriter& w, std::vector<uint8_t>& expected, uint32_t endBit);

// A block of the literal code lit with no distance codes: 'A's up to the
// end of block, which ends at endBit.
void AsThenTheEnd(BitWriter& w, std::vector<uint8_t>& expected, const std::vector<uint8_t>& lit, uint32_t endBit) {
    PlainHeader(w, true, lit, {1});
    while (w.Count < endBit - lit[256]) {
        PutSymbol(w, lit, 'A');
        expected.push_back('A');
    }
    PutSymbol(w, lit, 256);
}

// 'A' 1 bit, end of block 2 bits, longer codes up to 9 bits: the table is 9 bits wide.
void DynamicLiterals(BitWriter& w, std::vector<uint8_t>& expected, uint32_t endBit) {
    std::vector<uint8_t> lit = LitLengths(
        {{'A', 1}, {256, 2}, {'B', 3}, {'C', 4}, {'D', 5}, {'E', 6}, {'F', 7}, {'G', 8}, {'H', 9}, {'I', 9}}, 257);
    AsThenTheEnd(w, expected, lit, endBit);
}

// 8-bit literals, then 9-bit ones to land on the bit; 7-bit end of block.
void FixedLiterals(BitWriter& w, std::vector<uint8_t>& expected, uint32_t endBit) {
    w.Bits(1, 1);  // BFINAL
    w.Bits(1, 2);  // BTYPE fixed
    uint32_t body = endBit - 3 - 7, nine = 0;
    while ((body - 9 * nine) % 8) nine++;
    for (uint32_t i = 0; i < (body - 9 * nine) / 8; i++) FixedSymbol(w, 'A'), expected.push_back('A');
    for (uint32_t i = 0; i < nine; i++) FixedSymbol(w, 200), expected.push_back(200);
    FixedSymbol(w, 256);
}

// Below the root, a lookup table's sub-table is as wide as the codes under
// it need, and a code shorter than that is looked up with all its bits
// too: its refill comes as the sub-table's bits reach past the buffer.
// One case: the end of block, 10 bits, in a sub-table of 3 bits below the
// 9-bit root. The other: a distance code of 13 bits three levels down
// (6-bit root, 6-bit sub-table, then one of 3 bits), after codes of one bit
// and then the one-bit end of block, so that no other code looks as far.
// 'A'..'I' 1..9 bits, then below the last 9-bit pattern the end of block
// 10, 'J' 11, 'K' and 'L' 12: complete.
void EndInASubTable(BitWriter& w, std::vector<uint8_t>& expected, uint32_t endBit) {
    std::vector<uint8_t> lit = LitLengths({{'A', 1}, {'B', 2}, {'C', 3}, {'D', 4}, {'E', 5}, {'F', 6}, {'G', 7},
                                           {'H', 8}, {'I', 9}, {256, 10}, {'J', 11}, {'K', 12}, {'L', 12}});
    AsThenTheEnd(w, expected, lit, endBit);
}

// The end of block 1 bit, length symbol 257 (length 3) 1 bit: no literals.
// Distance symbols 4..15 take 1..12 bits; 0 (distance 1) 13, 1 14, 2 and 3
// 15: complete.
void DistanceOnTheThirdLevel(BitWriter& w, std::vector<uint8_t>& expected, uint32_t endBit) {
    std::vector<uint8_t> lit = LitLengths({{256, 1}, {257, 1}});
    std::vector<uint8_t> dist = {13, 14, 15, 15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    PlainHeader(w, true, lit, dist);
    // Matches from the zeros before the entry: 257 with symbol 4 and its
    // extra bit (3 bits), or with symbol 5 and its one (4 bits), up to the
    // match of 257 and symbol 0, 14 bits, then the end of block.
    const uint32_t fill = endBit - 15 - w.Count;
    for (uint32_t fours = fill % 3, i = 0; i < (fill - 4 * fours) / 3 + fours; i++) {
        PutSymbol(w, lit, 257);
        PutSymbol(w, dist, i < fours ? 5 : 4);
        w.Bits(0, 1);  // extra bit
        expected.insert(expected.end(), 3, 0);
    }
    PutSymbol(w, lit, 257);
    PutSymbol(w, dist, 0);
    expected.insert(expected.end(), 3, 0);
    PutSymbol(w, lit, 256);
}

struct ReadCase {
    const char* Name;
    ReadStream Stream;
    uint32_t EndBit;  // where the stream ends
    int Refills;      // 2048-byte reads of the entry's data
};

class InflateReads : public testing::TestWithParam<ReadCase> {};

TEST_P(InflateReads, RefillsWhereBitsAreLookedAt) {
    const ReadCase& c = GetParam();
    BitWriter w;
    std::vector<uint8_t> expected;
    c.Stream(w, expected, c.EndBit);
    ASSERT_EQ(w.Count, c.EndBit);
    ExpectRefills(w.Bytes, expected, c.Refills);
}

const uint32_t ChunkBits = 8 * SFX_IO_CHUNK;

INSTANTIATE_TEST_SUITE_P(
    Streams, InflateReads,
    testing::Values(ReadCase{"dynamic_lookahead_crosses_refill", DynamicLiterals, ChunkBits, 2},
                    ReadCase{"dynamic_lookahead_fits", DynamicLiterals, ChunkBits - 7, 1},
                    // 14 bits left as the end of block starts: less than a
                    // longest code, more than the table looks at
                    ReadCase{"dynamic_end_with_14_bits_left", DynamicLiterals, ChunkBits - 12, 1},
                    ReadCase{"dynamic_short_stream", DynamicLiterals, 3000, 1},
                    ReadCase{"fixed_ends_on_refill", FixedLiterals, ChunkBits, 1},
                    ReadCase{"fixed_ends_past_refill", FixedLiterals, ChunkBits + 1, 2},
                    ReadCase{"sub_table_crosses_refill", EndInASubTable, ChunkBits - 1, 2},
                    ReadCase{"sub_table_fits", EndInASubTable, ChunkBits - 2, 1},
                    ReadCase{"third_level_crosses_refill", DistanceOnTheThirdLevel, ChunkBits, 2},
                    ReadCase{"third_level_fits", DistanceOnTheThirdLevel, ChunkBits - 1, 1}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.Name); });

// The decoder's tables are in the state record: with no heap left, blocks
// of every kind decode.
TEST(Inflate, BlocksNeedNoHeap) {
    std::vector<uint8_t> data = SourceText(5000);
    for (int type : {0, 1, 2}) {
        std::vector<uint8_t> stream = ZlibDeflate(data, type ? 6 : 0, type == 1 ? Z_FIXED : Z_DEFAULT_STRATEGY);
        ASSERT_EQ(stream[0] >> 1 & 3, type);  // the first block's type
        InflateRun run = RunInflate(stream, Folder(), nullptr, true);
        EXPECT_EQ(run.Result, 0);
        EXPECT_EQ(run.Output, data);
    }
}

// A stored block of n bytes that is not the last.
void StoredBlock(BitWriter& w, const uint8_t* bytes, uint32_t n) {
    w.Bits(0, 1);  // BFINAL: not yet
    w.Bits(0, 2);  // BTYPE stored
    w.Align();
    w.Bits(n, 16);            // LEN
    w.Bits(~n & 0xFFFF, 16);  // NLEN
    w.Bytes.insert(w.Bytes.end(), bytes, bytes + n);
    w.Align();
}

// The stream decodes completely, to the bytes zlib makes of it.
void ExpectZlibOutput(const std::vector<uint8_t>& stream) {
    ZlibInflated control = ZlibInflate(stream);
    ASSERT_TRUE(control.Complete);
    ASSERT_FALSE(control.Error);
    InflateRun run = RunInflate(stream, Folder());
    EXPECT_EQ(run.Result, 0);
    ASSERT_EQ(run.Output.size(), control.Output.size());
    EXPECT_TRUE(run.Output == control.Output);
}

// Every length symbol (257..285) and every distance symbol (0..29), each
// with its extra bits all zero and all one, in a fixed block after 32 KiB of
// stored random history, so that the farthest distance reaches the first
// byte. The extra-bit counts follow the format's rule (none for the first
// eight length codes and for 285, then one more every four; none for the
// first four distance codes, then one more every two); the lengths and
// distances they stand for are zlib's to say: its output of the same stream
// is the check. The history is kept free of runs where it is looked up, so
// that a distance off by one gives other bytes: the length matches reach
// back farther than they are long, and the distance matches go from the
// farthest to the nearest, each after eight fresh literals.
TEST(Inflate, AllLengthAndDistanceSymbols) {
    auto lengthExtra = [](int s) { return s < 265 || s == 285 ? 0 : (s - 261) / 4; };
    auto distanceExtra = [](int d) { return d < 4 ? 0 : d / 2 - 1; };
    auto ones = [](bool all, int n) { return all ? (1u << n) - 1 : 0u; };
    BitWriter w;
    StoredBlock(w, Stored32k.data(), 32768);
    w.Bits(1, 1);  // BFINAL
    w.Bits(1, 2);  // BTYPE fixed
    for (int s = 257; s <= 285; s++)
        for (bool all : {false, true}) {
            FixedSymbol(w, s);
            w.Bits(ones(all, lengthExtra(s)), lengthExtra(s));
            w.Code(20, 5);  // distance 1025..1536: fixed distance codes are 5 bits
            w.Bits(ones(!all, distanceExtra(20)), distanceExtra(20));
        }
    int literal = 0;
    for (int d = 29; d >= 0; d--)
        for (bool all : {false, true}) {
            for (int i = 0; i < 8; i++) FixedSymbol(w, (literal++ * 37 + 11) & 0xFF);
            FixedSymbol(w, 257);  // length 3
            w.Code(d, 5);
            w.Bits(ones(all, distanceExtra(d)), distanceExtra(d));
        }
    FixedSymbol(w, 256);
    ExpectZlibOutput(w.Bytes);
}

// Distance codes of up to 15 bits with up to 13 extra bits (28 bits in one
// pair, more than a 32-bit word holds after its refill), after 0..15
// literals of 9 bits each, so that they start at every bit of a refill.
TEST(Inflate, LongDistanceCodesAtEveryBitPosition) {
    std::vector<uint8_t> lit(259, 9);
    lit[256] = 2;
    lit[257] = lit[258] = 3;
    std::vector<uint8_t> dist(30, 0);
    for (int s = 14; s <= 28; s++) dist[s] = (uint8_t)(s - 13);
    dist[29] = 15;
    BitWriter w;
    StoredBlock(w, Stored32k.data(), 32768);
    PlainHeader(w, true, lit, dist);
    uint32_t extra = 0x1234567;
    for (int round = 0; round < 4; round++)
        for (int literals = 0; literals < 16; literals++)
            for (int s = 14; s <= 29; s++) {
                for (int i = 0; i < literals; i++) PutSymbol(w, lit, (s * 31 + i * 7 + round) & 0xFF);
                PutSymbol(w, lit, 257 + (s & 1));
                PutSymbol(w, dist, s);
                int bits = s / 2 - 1;
                extra = extra * 1103515245u + 12345u;
                w.Bits((extra >> 8) & ((1u << bits) - 1), bits);
            }
    PutSymbol(w, lit, 256);
    ExpectZlibOutput(w.Bytes);
}

// A match in the fixed code: the length symbol and the distance code with
// their extra bits, from the format's tables.
void FixedMatch(BitWriter& w, uint32_t length, uint32_t distance) {
    static const uint16_t LengthStart[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint16_t DistanceStart[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,   25,
                                               33,   49,   65,   97,   129,  193,   257,   385,   513,  769,
                                               1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
    int l = 28;
    while (LengthStart[l] > length) l--;
    int lengthExtra = l < 8 || l == 28 ? 0 : (l - 4) / 4;
    FixedSymbol(w, 257 + l);
    w.Bits(length - LengthStart[l], lengthExtra);
    int d = 29;
    while (DistanceStart[d] > distance) d--;
    int distanceExtra = d < 4 ? 0 : d / 2 - 1;
    w.Code(d, 5);
    w.Bits(distance - DistanceStart[d], distanceExtra);
}

// A repeat past the end of the code lengths is an error wherever it is met,
// also with the rest of the entry's data still in the input buffer, where
// the lengths are read in bulk. Each repeat below runs one length past the
// end (the 18 more); the data after the header would decode as literals.
TEST(Inflate, RepeatPastTheLengthsWithDataAfter) {
    // code-length code: 18 1 bit, 0 2 bits, 1 3 bits, 16 and 17 4 bits
    const std::vector<uint8_t> cl = {2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 1};
    // 257 + 1 = 258 lengths: 97 zeros, 'a' = 1, 157 zeros, 255 = 1, then the repeat for the 2 left
    const std::vector<ClSymbol> front = {{18, 86}, {1, 0}, {18, 127}, {18, 8}, {1, 0}};
    for (ClSymbol repeat : {ClSymbol{16, 0}, ClSymbol{17, 0}, ClSymbol{18, 0}}) {
        SCOPED_TRACE(testing::Message() << "repeat symbol " << repeat.Symbol);
        std::vector<ClSymbol> sent = front;
        sent.push_back(repeat);
        BitWriter w;
        DynamicHeader(w, true, 257, 1, 19, cl, sent);
        for (int i = 0; i < 2500; i++) w.Bits(0xA5A5, 16);
        InflateRun run = RunInflate(w.Bytes, Folder());
        EXPECT_EQ(run.Result, 1);
        EXPECT_TRUE(run.Output.empty());
    }
}

// Matches around the end of the window: a destination or a source that
// meets its end, a source just ahead of the destination from before the
// last wrap, runs and short patterns across the hand-over of the full
// window. The history is stored random bytes; zlib's output of the same
// stream is the check. Literals after the matches keep them clear of the
// end of the input, where one code at a time is decoded, unless the case
// wants them there.
struct WindowEndCase {
    const char* Name;
    uint32_t Before;  // bytes in the window before the matches
    uint32_t Length, Distance;
    int Matches;
    bool AtInputEnd;  // no literals after the matches
};

class InflateWindowEnd : public testing::TestWithParam<WindowEndCase> {};

TEST_P(InflateWindowEnd, SameBytesAsZlib) {
    const WindowEndCase& c = GetParam();
    std::vector<uint8_t> history = RandomBytes(c.Before, 21);
    BitWriter w;
    for (uint32_t done = 0; done < c.Before;) {
        uint32_t n = std::min<uint32_t>(c.Before - done, 65535);
        StoredBlock(w, history.data() + done, n);
        done += n;
    }
    w.Bits(1, 1);  // BFINAL
    w.Bits(1, 2);  // BTYPE fixed
    for (int i = 0; i < c.Matches; i++) {
        FixedSymbol(w, 'a' + i % 26);
        FixedMatch(w, c.Length, c.Distance);
    }
    for (int i = 0; i < (c.AtInputEnd ? 0 : 64); i++) FixedSymbol(w, 'A' + i % 26);
    FixedSymbol(w, 256);
    ExpectZlibOutput(w.Bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, InflateWindowEnd,
    testing::Values(WindowEndCase{"destination_meets_end", 32768 - 12, 20, 100, 1, false},
                    WindowEndCase{"long_destination_meets_end", 32768 - 100, 258, 1000, 1, false},
                    WindowEndCase{"matches_up_to_and_over_end", 32768 - 700, 200, 3000, 5, false},
                    WindowEndCase{"run_over_hand_over", 32768 - 100, 258, 1, 1, false},
                    WindowEndCase{"runs_up_to_and_over_hand_over", 32768 - 600, 258, 1, 4, false},
                    WindowEndCase{"run_over_hand_over_at_input_end", 32768 - 100, 258, 1, 1, true},
                    WindowEndCase{"pattern_of_3_over_hand_over", 32768 - 20, 40, 3, 1, false},
                    WindowEndCase{"pattern_of_12_over_hand_over", 32768 - 20, 60, 12, 1, false},
                    WindowEndCase{"source_meets_end", 32768 + 2, 20, 12, 1, false},
                    WindowEndCase{"long_source_meets_end", 32768 + 40, 258, 300, 1, false},
                    WindowEndCase{"source_3_ahead", 32768 + 50, 10, 32768 - 3, 1, false},
                    WindowEndCase{"source_7_ahead", 32768 + 50, 16, 32768 - 7, 1, false},
                    WindowEndCase{"source_8_ahead", 32768 + 50, 16, 32768 - 8, 1, false},
                    WindowEndCase{"source_8_ahead_long", 32768 + 50, 200, 32768 - 8, 1, false},
                    WindowEndCase{"whole_window_back", 32768 + 50, 30, 32768, 2, false},
                    WindowEndCase{"whole_window_back_at_input_end", 32768 + 50, 30, 32768, 1, true}),
    [](const testing::TestParamInfo<WindowEndCase>& info) { return std::string(info.param.Name); });

// The input buffer is refilled every 2048 bytes; codes are decoded in bulk
// while a whole code pair surely lies in it and one at a time after that.
// A stored block of 0..23 bytes in front moves every code of the same
// stream across every byte position of those refills and of the end of the
// data. Binary data: long literal codes and far distances, so that a code
// pair that reaches past the bytes in the buffer is met there.
TEST(Inflate, CodesAtEveryPositionOfTheRefills) {
    std::vector<uint8_t> data = ProgramBytes(60000);
    std::vector<uint8_t> stream = ZlibDeflate(data, 6);
    for (uint32_t shift = 0; shift < 24; shift++) {
        SCOPED_TRACE(testing::Message() << "stored bytes in front: " << shift);
        BitWriter w;
        w.Bits(0, 1);  // BFINAL: not yet
        w.Bits(0, 2);  // BTYPE stored
        w.Align();
        w.Bits(shift, 16);
        w.Bits(~shift & 0xFFFF, 16);
        std::vector<uint8_t> front(data.begin(), data.begin() + shift);
        std::vector<uint8_t> entry = Concat(Concat(w.Bytes, front), stream);
        InflateRun run = RunInflate(entry, Folder());
        EXPECT_EQ(run.Result, 0);
        EXPECT_TRUE(run.Output == Concat(front, data));
        EXPECT_EQ(run.Unread, 0);
    }
}

// ---- the reference lookup tables, and the decoder against them ----

// Follows a code (most significant bit first) through the tables; the entry
// it ends at and the bits taken on the way.
const HuffEntry* Walk(const HuffEntry* table, int bits, uint32_t code, int length, int* used) {
    uint32_t stream = 0;
    for (int i = 0; i < length; i++) stream |= ((code >> (length - 1 - i)) & 1) << i;
    const HuffEntry* t = table + (stream & ((1u << bits) - 1));
    int taken = 0;
    while (t->Operation > HUFF_LITERAL && t->Operation != HUFF_INVALID) {
        taken += t->Bits;
        t = t->Link + ((stream >> taken) & ((1u << (t->Operation - 16)) - 1));
    }
    *used = taken + t->Bits;
    return t;
}

// Every entry of every table is filled: a link or a code of at least one bit.
void CheckFilled(const HuffEntry* table, int width) {
    for (uint32_t i = 0; i < (1u << width); i++) {
        const HuffEntry& e = table[i];
        ASSERT_GE(e.Bits, 1) << "entry " << i;
        if (e.Operation > HUFF_LITERAL && e.Operation != HUFF_INVALID) {
            ASSERT_LE(e.Operation - 16, 16);
            CheckFilled(e.Link, e.Operation - 16);
        }
    }
}

// A complete prefix code of n codes at most 15 bits long, by splitting leaves.
std::vector<int> CompleteCodeLengths(int n, std::mt19937& random) {
    std::vector<int> leaves = {0};
    while ((int)leaves.size() < n) {
        size_t at = random() % leaves.size();
        if (leaves[at] == 15) continue;
        int depth = ++leaves[at];
        leaves.push_back(depth);
    }
    return leaves;
}

// The builder carries whatever bases and extra-bit counts it is given into
// the entries: arbitrary ones here (extra counts 0..13, 99 for the two
// codes that must not occur). Whether the decoder's own tables are right is
// the business of AllLengthAndDistanceSymbols above, against zlib.
const std::array<uint16_t, 31> TestBases = [] {
    std::array<uint16_t, 31> b{};
    for (int i = 0; i < 31; i++) b[i] = (uint16_t)(1000 + 37 * i);
    return b;
}();
const std::array<uint8_t, 31> TestExtras = [] {
    std::array<uint8_t, 31> e{};
    for (int i = 0; i < 31; i++) e[i] = (uint8_t)(i < 29 ? (i * 5) % 14 : HUFF_INVALID);
    return e;
}();

TEST(BuildHuffmanTable, EveryCodeDecodesToItsSymbol) {
    std::mt19937 random(7);
    for (int n : {2, 3, 19, 30, 100, 288}) {
        for (int width : {1, 3, 6, 7, 9}) {
            std::vector<int> leaves = CompleteCodeLengths(n, random);
            std::vector<uint8_t> lengths(288, 0);
            std::vector<int> symbols(288);
            for (int i = 0; i < 288; i++) symbols[i] = i;
            std::shuffle(symbols.begin(), symbols.end(), random);
            for (int i = 0; i < n; i++) lengths[symbols[i]] = (uint8_t)leaves[i];
            SCOPED_TRACE(testing::Message() << n << " codes, width " << width);

            HuffEntry* table;
            int bits = width;
            ASSERT_EQ(BuildHuffmanTable(lengths.data(), 288, 257, TestBases.data(), TestExtras.data(), &table, &bits), 0);
            int shortest = *std::min_element(leaves.begin(), leaves.end());
            int longest = *std::max_element(leaves.begin(), leaves.end());
            EXPECT_EQ(bits, std::min(std::max(width, shortest), longest));
            CheckFilled(table, bits);
            std::vector<uint32_t> codes = CanonicalCodes(lengths);
            for (int s = 0; s < 288; s++) {
                if (!lengths[s]) continue;
                int used;
                const HuffEntry* e = Walk(table, bits, codes[s], lengths[s], &used);
                ASSERT_EQ(used, lengths[s]) << "symbol " << s;
                if (s < 256) EXPECT_EQ(e->Operation, HUFF_LITERAL);
                else if (s == 256) EXPECT_EQ(e->Operation, HUFF_END_OF_BLOCK);
                else EXPECT_EQ(e->Operation, TestExtras[s - 257]);
                EXPECT_EQ(e->Value, s <= 256 ? s : TestBases[s - 257]) << "symbol " << s;
            }
            FreeHuffmanTable(table);
        }
    }
}

TEST(BuildHuffmanTable, IncompleteOversubscribedAndEmptyCodes) {
    std::mt19937 random(8);
    for (int n : {3, 30, 286}) {
        std::vector<int> leaves = CompleteCodeLengths(n, random);
        std::vector<uint8_t> lengths(leaves.begin(), leaves.end());
        int longest = *std::max_element(leaves.begin(), leaves.end());

        // One code left out: the patterns left over at the end decode as invalid.
        std::vector<uint8_t> fewer = lengths;
        fewer[n / 2] = 0;
        int fewerLongest = *std::max_element(fewer.begin(), fewer.end());
        HuffEntry* table;
        int bits = 6;
        EXPECT_EQ(BuildHuffmanTable(fewer.data(), n, 257, TestBases.data(), TestExtras.data(), &table, &bits), 1);
        ASSERT_NE(table, nullptr);
        CheckFilled(table, bits);
        int used;
        const HuffEntry* last = Walk(table, bits, (1u << fewerLongest) - 1, fewerLongest, &used);
        EXPECT_EQ(last->Operation, HUFF_INVALID);
        EXPECT_EQ(used, fewerLongest);
        FreeHuffmanTable(table);

        // One code too many.
        std::vector<uint8_t> more = lengths;
        more.push_back((uint8_t)longest);
        bits = 6;
        EXPECT_EQ(BuildHuffmanTable(more.data(), n + 1, 257, TestBases.data(), TestExtras.data(), &table, &bits), 2);
        EXPECT_EQ(table, nullptr);
    }

    // A single code of one bit counts as complete; the other pattern is invalid.
    uint8_t single[30] = {0};
    single[4] = 1;
    HuffEntry* table;
    int bits = 6;
    EXPECT_EQ(BuildHuffmanTable(single, 30, 0, TestBases.data(), TestExtras.data(), &table, &bits), 0);
    EXPECT_EQ(bits, 1);
    EXPECT_EQ(table[0].Operation, TestExtras[4]);
    EXPECT_EQ(table[1].Operation, HUFF_INVALID);
    FreeHuffmanTable(table);
    // ... but a single code of two bits does not.
    single[4] = 2;
    bits = 6;
    EXPECT_EQ(BuildHuffmanTable(single, 30, 0, TestBases.data(), TestExtras.data(), &table, &bits), 1);
    FreeHuffmanTable(table);

    // No codes at all: no table.
    uint8_t none[19] = {0};
    bits = 7;
    EXPECT_EQ(BuildHuffmanTable(none, 19, 19, nullptr, nullptr, &table, &bits), 0);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(bits, 0);
    FreeHuffmanTable(nullptr);
}

// Random complete codes in a dynamic block: below every root pattern that
// the reference tables link from, the decoder's record of the sub-table's
// width (what it refills by near the end of the input) is that link's width.
TEST(BuildHuffmanTable, DecoderSubTablesAreTheReferenceOnes) {
    std::mt19937 random(11);
    for (int round = 0; round < 2000; round++) {
        std::vector<uint8_t> lit(286, 0), dist(30, 0);
        int litCodes = 257 + (int)(random() % 30), distCodes = 2 + (int)(random() % 29);
        std::vector<int> litLeaves = CompleteCodeLengths(litCodes, random);
        std::vector<int> distLeaves = CompleteCodeLengths(distCodes, random);
        std::vector<int> symbols(286);
        for (int i = 0; i < 286; i++) symbols[i] = i;
        std::shuffle(symbols.begin(), symbols.end(), random);
        std::swap(*std::find(symbols.begin(), symbols.end(), 256), symbols[0]);  // the end of block has a code
        for (int i = 0; i < litCodes; i++) lit[symbols[i]] = (uint8_t)litLeaves[i];
        for (int i = 0; i < distCodes; i++) dist[i] = (uint8_t)distLeaves[i];
        SCOPED_TRACE(testing::Message() << "round " << round);

        BitWriter w;
        PlainHeader(w, true, lit, dist);
        PutSymbol(w, lit, 256);
        ASSERT_EQ(RunInflate(w.Bytes, Folder()).Result, 0);

        struct {
            const std::vector<uint8_t>& Lengths;
            int Simple, Root;
            const uint8_t* Widths;
        } codes[] = {{lit, 257, 9, TheRun.Decoder.LitSubWidths}, {dist, 0, 6, TheRun.Decoder.DistSubWidths}};
        for (auto& c : codes) {
            HuffEntry* table;
            int bits = c.Root;
            ASSERT_EQ(BuildHuffmanTable(c.Lengths.data(), (int)c.Lengths.size(), c.Simple, TestBases.data(),
                                        TestExtras.data(), &table, &bits), 0);
            for (uint32_t p = 0; p < (1u << bits); p++) {
                const HuffEntry& e = table[p];
                if (e.Operation > HUFF_LITERAL && e.Operation != HUFF_INVALID)
                    EXPECT_EQ(c.Widths[p], e.Operation - HUFF_LINK_BASE) << "root pattern " << p;
            }
            FreeHuffmanTable(table);
        }
    }
}

}  // namespace
