#include "pe_checksum.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "bytes.h"
#include "container/crc32.h"
#include "format/pe_layout.h"

namespace {

// The DOS header's reserved bytes, free to take any value.
const size_t kFreeBytes = PE_DOS_RESERVED2;

// The checksum is the ones' complement sum of the file's 16-bit words (the
// checksum field left out), plus the file's length. Kept as the sums of the
// bytes at even and at odd offsets, which is the same modulo 65535.
struct WordSum {
    uint64_t Even = 0, Odd = 0;
    void Add(const uint8_t* p, size_t n, uint64_t offset) {
        uint64_t sums[2] = {0, 0};
        for (size_t i = 0; i < n; i++) sums[(offset + i) & 1] += p[i];
        Even += sums[0];
        Odd += sums[1];
    }
    uint32_t Folded() const {
        uint64_t s = (Even + (Odd % 65535) * 256) % 65535;
        // a sum of words that are not all zero folds to 0xFFFF, never to 0
        return s == 0 && (Even || Odd) ? 0xFFFF : uint32_t(s);
    }
};

void AddFile(WordSum& sum, const std::string& path, uint64_t from, uint64_t to) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw InputError("cannot read back " + path + ": " + strerror(errno));
    std::vector<uint8_t> buffer(1 << 20);
    for (uint64_t at = from; at < to;) {
        ssize_t r = pread(fd, buffer.data(), size_t(std::min<uint64_t>(buffer.size(), to - at)), off_t(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            close(fd);
            throw InputError("cannot read back " + path + ": " + (r ? strerror(errno) : "it is shorter than written"));
        }
        sum.Add(buffer.data(), size_t(r), at);
        at += uint64_t(r);
    }
    close(fd);
}

void AddValue(WordSum& sum, uint32_t v, size_t offset) {
    uint8_t b[4];
    Put32(b, v);
    sum.Add(b, 4, offset);
}

}  // namespace

void SetTimeStamp(std::vector<uint8_t>& image, uint32_t stamp) {
    Put32(image.data() + Get32(image.data() + PE_NEW_HEADER_FIELD) + PE_TIME_STAMP, stamp);
}

uint32_t SealImage(std::vector<uint8_t>& prefix, size_t crcField, size_t crcStart, const std::string& path,
                   uint64_t fileSize) {
    const size_t checksumAt = Get32(prefix.data() + PE_NEW_HEADER_FIELD) + PE_OPTIONAL_HEADER + PE_OPT_CHECKSUM;
    const bool crc = crcStart != std::string::npos;
    const bool tied = crc && crcStart <= kFreeBytes;
    if (tied) memset(prefix.data() + kFreeBytes, 0, 4);

    WordSum base;
    base.Add(prefix.data(), checksumAt, 0);
    base.Add(prefix.data() + checksumAt + 4, prefix.size() - checksumAt - 4, checksumAt + 4);
    AddFile(base, path, prefix.size(), fileSize);

    if (!tied) {
        uint32_t value = 0;
        if (crc) {
            value = Crc32(0, prefix.data() + crcStart, prefix.size() - crcStart);
            Put32(prefix.data() + crcField, value);
            AddValue(base, value, crcField);
        }
        Put32(prefix.data() + checksumAt, base.Folded() + uint32_t(fileSize));
        return value;
    }

    // The checksum is fixed first (any value will do; this one is the sum
    // without the two unknowns), then the search runs over the CRC
    // register after the four free bytes, X. Each X gives the free bytes
    // (the CRC step over four bytes undone) and the CRC (the step over the
    // rest, which is affine in X), and so the checksum those two make; one
    // X in about 65535 makes the one fixed first.
    const uint32_t target = base.Folded();
    Put32(prefix.data() + checksumAt, target + uint32_t(fileSize));
    uint32_t table[256], inverse[256];
    const uint8_t zero = 0;
    for (uint32_t i = 0; i < 256; i++) {
        table[i] = AdvanceCrc(i, &zero, 1);
        inverse[table[i] >> 24] = i;
    }
    const uint32_t before = AdvanceCrc(0xFFFFFFFFu, prefix.data() + crcStart, kFreeBytes - crcStart);
    const uint8_t* rest = prefix.data() + kFreeBytes + 4;
    const size_t restSize = prefix.size() - kFreeBytes - 4;
    const uint32_t offset = AdvanceCrc(0, rest, restSize);
    uint32_t column[32];
    for (int bit = 0; bit < 32; bit++) column[bit] = AdvanceCrc(1u << bit, rest, restSize) ^ offset;
    for (uint64_t x = 0; x < (1u << 28); x++) {
        uint32_t reg = uint32_t(x);
        for (int k = 0; k < 4; k++) {
            uint32_t idx = inverse[reg >> 24];
            reg = (reg ^ table[idx]) << 8 | idx;
        }
        uint32_t free = before ^ reg;
        uint32_t after = offset;
        for (int bit = 0; bit < 32; bit++)
            if (x >> bit & 1) after ^= column[bit];
        uint32_t value = after ^ 0xFFFFFFFFu;
        if (!value) continue;  // an IntegrityCrc of 0 means no check
        WordSum sum = base;
        AddValue(sum, free, kFreeBytes);
        AddValue(sum, value, crcField);
        if (sum.Folded() != target) continue;
        Put32(prefix.data() + kFreeBytes, free);
        if (Crc32(0, prefix.data() + crcStart, prefix.size() - crcStart) != value)
            throw std::logic_error("the integrity CRC does not hold after choosing the free bytes");
        Put32(prefix.data() + crcField, value);
        return value;
    }
    throw std::logic_error("no free bytes make the checksum and the integrity CRC hold together");
}
