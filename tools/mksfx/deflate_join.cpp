#include "deflate_join.h"

#include <string.h>

namespace {

// Bits from the least significant end of each byte, as Deflate packs them.
// Reads past the end give zeros; Overrun tells.
class Bits {
public:
    Bits(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t Peek(int n) {
        while (count_ < n) {
            uint64_t byte = next_ < size_ ? data_[next_] : 0;
            next_++;
            buffer_ |= byte << count_;
            count_ += 8;
        }
        return uint32_t(buffer_ & ((uint64_t(1) << n) - 1));
    }
    void Drop(int n) {
        buffer_ >>= n;
        count_ -= n;
    }
    uint32_t Take(int n) {
        uint32_t v = n ? Peek(n) : 0;
        Drop(n);
        return v;
    }
    void ToByte() { Drop(count_ % 8); }
    uint64_t Position() const { return uint64_t(next_) * 8 - uint64_t(count_); }
    void SkipBytes(size_t n) {  // at a byte boundary
        next_ = size_t(Position() / 8) + n;
        buffer_ = 0;
        count_ = 0;
    }
    bool Overrun() const { return Position() > uint64_t(size_) * 8; }

private:
    const uint8_t* data_;
    size_t size_, next_ = 0;
    uint64_t buffer_ = 0;
    int count_ = 0;
};

const int kMaxBits = 15;

// A table over the next 15 bits: each entry the symbol << 4 | its code
// length, 0 where no code starts (an incomplete code, unused bits).
class Code {
public:
    bool Build(const uint8_t* lengths, int symbols) {
        int count[kMaxBits + 1] = {};
        for (int s = 0; s < symbols; s++) count[lengths[s]]++;
        count[0] = 0;
        int next[kMaxBits + 2] = {};
        for (int len = 1, code = 0; len <= kMaxBits; len++) {
            code = (code + count[len - 1]) << 1;
            next[len] = code;
            if (next[len] + count[len] > (1 << len)) return false;  // over-subscribed
        }
        memset(table_, 0, sizeof table_);
        for (int s = 0; s < symbols; s++) {
            int len = lengths[s];
            if (!len) continue;
            int code = next[len]++;
            int reversed = 0;
            for (int b = 0; b < len; b++) reversed |= (code >> b & 1) << (len - 1 - b);
            for (int fill = reversed; fill < (1 << kMaxBits); fill += 1 << len) table_[fill] = uint16_t(s << 4 | len);
        }
        return true;
    }
    // -1 where no code starts
    int Decode(Bits& in) const {
        uint16_t e = table_[in.Peek(kMaxBits)];
        if (!e) return -1;
        in.Drop(e & 15);
        return e >> 4;
    }

private:
    uint16_t table_[1 << kMaxBits];
};

// Extra bits after length symbols 257..285 and distance symbols 0..29.
int LengthExtra(int symbol) {
    if (symbol < 265 || symbol == 285) return 0;
    return (symbol - 261) / 4;
}
int DistanceExtra(int symbol) { return symbol < 4 ? 0 : symbol / 2 - 1; }

bool Symbols(Bits& in, const Code& lit, const Code& dist) {
    while (true) {
        int s = lit.Decode(in);
        if (s < 0 || s > 285 || in.Overrun()) return false;
        if (s < 256) continue;
        if (s == 256) return true;
        in.Take(LengthExtra(s));
        int d = dist.Decode(in);
        if (d < 0 || d > 29) return false;
        in.Take(DistanceExtra(d));
    }
}

bool Dynamic(Bits& in, Code& lit, Code& dist) {
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int nlen = int(in.Take(5)) + 257, ndist = int(in.Take(5)) + 1, ncode = int(in.Take(4)) + 4;
    uint8_t lengths[320] = {};
    for (int i = 0; i < ncode; i++) lengths[order[i]] = uint8_t(in.Take(3));
    if (!lit.Build(lengths, 19)) return false;
    uint8_t all[320] = {};
    for (int i = 0; i < nlen + ndist;) {
        int s = lit.Decode(in);
        if (s < 0) return false;
        if (s < 16) {
            all[i++] = uint8_t(s);
            continue;
        }
        int repeat, value = 0;
        if (s == 16) {
            if (i == 0) return false;
            value = all[i - 1];
            repeat = 3 + int(in.Take(2));
        } else if (s == 17) {
            repeat = 3 + int(in.Take(3));
        } else {
            repeat = 11 + int(in.Take(7));
        }
        if (i + repeat > nlen + ndist) return false;
        while (repeat--) all[i++] = uint8_t(value);
    }
    return lit.Build(all, nlen) && dist.Build(all + nlen, ndist);
}

void Fixed(Code& lit, Code& dist) {
    uint8_t lengths[288];
    for (int s = 0; s < 288; s++) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    lit.Build(lengths, 288);
    uint8_t d[30];
    memset(d, 5, sizeof d);
    dist.Build(d, 30);
}

}  // namespace

bool MakeJoinable(std::vector<uint8_t>& stream) {
    Bits in(stream.data(), stream.size());
    // two tables of 64 KiB: on the heap, this runs on worker threads
    std::vector<Code> codes(2);
    Code &lit = codes[0], &dist = codes[1];
    uint64_t finalHeader;
    while (true) {
        uint64_t header = in.Position();
        bool final = in.Take(1);
        int type = int(in.Take(2));
        if (type == 0) {
            in.ToByte();
            uint32_t len = in.Take(16), nlen = in.Take(16);
            if ((len ^ nlen) != 0xFFFF) return false;
            in.SkipBytes(len);
        } else if (type == 1) {
            Fixed(lit, dist);
            if (!Symbols(in, lit, dist)) return false;
        } else if (type == 2) {
            if (!Dynamic(in, lit, dist) || !Symbols(in, lit, dist)) return false;
        } else {
            return false;
        }
        if (in.Overrun()) return false;
        if (final) {
            finalHeader = header;
            break;
        }
    }
    uint64_t end = in.Position();
    if ((end + 7) / 8 != stream.size()) return false;  // bytes after the final block
    stream[finalHeader / 8] &= uint8_t(~(1u << (finalHeader % 8)));
    if (end % 8) stream.back() &= uint8_t((1u << (end % 8)) - 1);  // the padding, which the next block takes
    // The stored block's three header bits (not final, type 0), all zero,
    // fit in the last byte's unused bits or take a byte of their own; then
    // the boundary, and LEN 0 with its complement.
    int unused = end % 8 ? 8 - int(end % 8) : 0;
    if (unused < 3) stream.push_back(0);
    for (uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) stream.push_back(b);
    return true;
}
