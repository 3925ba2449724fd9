// Pieces compressed by libdeflate on their own, joined by MakeJoinable into
// one stream, and inflated by zlib as the independent reader: every level,
// data that give dynamic, fixed and stored blocks, pieces of no byte up to
// several blocks, ending anywhere in their last byte (the stored block's
// header in its unused bits or in a byte of its own).
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "deflate_join.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Deflate(libdeflate_compressor* c, const Bytes& in) {
    Bytes out(libdeflate_deflate_compress_bound(c, in.size()));
    out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
    return out;
}

// The joined stream inflated by zlib; it must end exactly at its last byte.
Bytes Inflate(const Bytes& stream, size_t expected) {
    Bytes out(expected + 1);
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int status = inflate(&z, Z_FINISH);
    EXPECT_EQ(status, Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

Bytes Text(size_t n, std::mt19937& rnd) {
    static const char* words[] = {"the ", "archive ", "self ", "extractor ", "stub ", "piece ", "\n"};
    Bytes b;
    while (b.size() < n)
        for (const char* p = words[rnd() % 7]; *p && b.size() < n; p++) b.push_back(uint8_t(*p));
    return b;
}

Bytes Noise(size_t n, std::mt19937& rnd) {
    Bytes b(n);
    for (uint8_t& x : b) x = uint8_t(rnd());
    return b;
}

struct Kind {
    const char* Name;
    Bytes (*Make)(size_t, std::mt19937&);
};

const Kind kKinds[] = {
    {"text", Text},                                                        // dynamic blocks
    {"noise", Noise},                                                      // stored blocks
    {"zeros", [](size_t n, std::mt19937&) { return Bytes(n, 0); }},        // long matches
    {"short", [](size_t n, std::mt19937& r) { return Text(n % 40, r); }},  // fixed blocks
};

TEST(DeflateJoin, PiecesInflateToTheirWhole) {
    std::mt19937 rnd(3);
    const size_t sizes[] = {1, 7, 100, 5000, 70000, 400000};
    std::set<size_t> added;  // 4 bytes, or 5 where the stored block's header takes a byte
    for (int level = 1; level <= 12; level++) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        ASSERT_NE(c, nullptr);
        for (const Kind& kind : kKinds) {
            Bytes whole, joined;
            for (size_t size : sizes) {
                Bytes piece = kind.Make(size, rnd);
                Bytes stream = Deflate(c, piece);
                ASSERT_FALSE(stream.empty());
                size_t before = stream.size();
                ASSERT_TRUE(MakeJoinable(stream)) << kind.Name << " level " << level << " size " << size;
                // what follows the empty stored block: LEN 0, NLEN 0xFFFF
                ASSERT_EQ(Bytes(stream.end() - 4, stream.end()), (Bytes{0, 0, 0xFF, 0xFF}));
                added.insert(stream.size() - before);
                joined.insert(joined.end(), stream.begin(), stream.end());
                whole.insert(whole.end(), piece.begin(), piece.end());
            }
            Bytes last = kind.Make(3000, rnd);
            Bytes tail = Deflate(c, last);
            joined.insert(joined.end(), tail.begin(), tail.end());
            whole.insert(whole.end(), last.begin(), last.end());
            EXPECT_EQ(Inflate(joined, whole.size()), whole) << kind.Name << " level " << level;
        }
        libdeflate_free_compressor(c);
    }
    EXPECT_EQ(added, (std::set<size_t>{4, 5}));
}

TEST(DeflateJoin, RefusesWhatIsNotOneWholeStream) {
    std::mt19937 rnd(4);
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    Bytes good = Deflate(c, Text(20000, rnd));
    libdeflate_free_compressor(c);
    Bytes cut(good.begin(), good.end() - 3), longer = good, reserved = {0x07, 0x00};
    longer.push_back(0);  // a byte after the final block
    for (const Bytes& bad : {cut, longer, reserved}) {
        Bytes copy = bad;
        EXPECT_FALSE(MakeJoinable(copy));
        EXPECT_EQ(copy, bad);
    }
}

}  // namespace
