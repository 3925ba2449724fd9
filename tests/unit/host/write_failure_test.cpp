// The native platform keeps output writes back and writes them in large
// blocks; a block that the disk refuses must still end the run with message
// 1051 for the entry being written. /dev/full refuses every write, so an
// entry named "full" unzipped into /dev (the overwrite prompt answered Yes)
// meets the failure either at a write that sends a block out or at the
// flush after the entry's last write.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "native/run_native.h"
#include "platform/posix/posix_support.h"

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// data as zlib's raw Deflate at level 6.
std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& data) {
    z_stream s = {};
    deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&s, (uLong)data.size()));
    s.next_in = (Bytef*)data.data();
    s.avail_in = (uInt)data.size();
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// One entry, stored (method 0) or Deflate (8), byte by byte.
std::vector<uint8_t> StoredZip(const std::string& name, const std::vector<uint8_t>& data, uint16_t method = 0) {
    uint32_t crc = (uint32_t)crc32(0, data.data(), (uInt)data.size());
    const std::vector<uint8_t> packed = method == 8 ? RawDeflate(data) : data;
    std::vector<uint8_t> z;
    Put32(z, 0x04034b50);            // local header
    Put16(z, 10);                    // version needed
    Put16(z, 0);                     // flags
    Put16(z, method);                // method
    Put16(z, 0);                     // time
    Put16(z, 0x21);                  // date: 1980-01-01
    Put32(z, crc);
    Put32(z, (uint32_t)packed.size());  // compressed
    Put32(z, (uint32_t)data.size());    // uncompressed
    Put16(z, (uint32_t)name.size());
    Put16(z, 0);                     // extra length
    z.insert(z.end(), name.begin(), name.end());
    z.insert(z.end(), packed.begin(), packed.end());
    uint32_t central = (uint32_t)z.size();
    Put32(z, 0x02014b50);            // central header
    Put16(z, 20);                    // made by
    Put16(z, 10);                    // version needed
    Put16(z, 0);                     // flags
    Put16(z, method);
    Put16(z, 0);
    Put16(z, 0x21);
    Put32(z, crc);
    Put32(z, (uint32_t)packed.size());
    Put32(z, (uint32_t)data.size());
    Put16(z, (uint32_t)name.size());
    Put16(z, 0);                     // extra
    Put16(z, 0);                     // comment
    Put16(z, 0);                     // disk
    Put16(z, 0);                     // internal attributes
    Put32(z, 0);                     // external attributes
    Put32(z, 0);                     // local header offset
    z.insert(z.end(), name.begin(), name.end());
    uint32_t centralSize = (uint32_t)z.size() - central;
    Put32(z, 0x06054b50);            // end record
    Put16(z, 0);
    Put16(z, 0);
    Put16(z, 1);
    Put16(z, 1);
    Put32(z, centralSize);
    Put32(z, central);
    Put16(z, 0);                     // comment length
    return z;
}

TEST(WriteFailure, RefusedBlockEndsTheRunWithTheEntrysMessage) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    struct Case {
        const char* Label;
        size_t Size;
    };
    const Case cases[] = {
        {"kept back whole, refused at the entry's flush", 5000},
        {"a whole buffer of 2048, refused at the flush", 4096},
        {"larger than the kept-back block, refused at a write", 600 * 1024},
    };
    char pattern[] = "/tmp/write_failure_test.XXXXXX";
    std::string folder = mkdtemp(pattern);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        std::vector<uint8_t> data(c.Size);
        for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7);
        std::string zip = folder + "/full.zip";
        std::vector<uint8_t> bytes = StoredZip("full", data);
        FILE* f = fopen(zip.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        NativeRunResult r = RunNative(zip.c_str(), "/dev", "yes");
        EXPECT_NE(r.Result, 0);
        EXPECT_STREQ(r.LastMessage, "Error writing to \\dev\\full.  Possible cause: disk full.");
        unlink(zip.c_str());
    }
    rmdir(folder.c_str());
}

// A refused write inside a Deflate block jumps out of the decoder; the
// run's end, which starts the record again from zero, gives back every
// block of the heap all the same. A run that ends normally is the control.
TEST(WriteFailure, ARunEndedInsideABlockLeavesNoBlockBehind) {
    char pattern[] = "/tmp/write_failure_test.XXXXXX";
    std::string folder = mkdtemp(pattern);
    std::vector<uint8_t> data;
    uint32_t seed = 1;
    while (data.size() < 400 * 1024) {
        seed = seed * 1103515245u + 12345u;
        static const char* const Words[] = {"alpha ", "beta ", "gamma\n", "delta ", "epsilon ", "zeta, "};
        const char* w = Words[(seed >> 16) % 6];
        data.insert(data.end(), w, w + strlen(w));
    }
    std::string zip = folder + "/words.zip";
    std::vector<uint8_t> bytes = StoredZip("words.txt", data, 8);
    FILE* f = fopen(zip.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    for (int64_t limit : {(int64_t)-1, (int64_t)100 * 1024}) {
        SCOPED_TRACE(limit < 0 ? "written whole" : "refused after 100 KiB");
        std::string out = folder + "/out" + std::to_string(limit);
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        int64_t before = PosixLiveBlocks();
        PosixSetWriteLimit(limit);
        NativeRunResult r = RunNative(zip.c_str(), out.c_str(), "");
        PosixSetWriteLimit(-1);
        EXPECT_EQ(r.Result == 0, limit < 0) << r.LastMessage;
        EXPECT_EQ(PosixLiveBlocks(), before);
        unlink((out + "/words.txt").c_str());
        rmdir(out.c_str());
    }
    unlink(zip.c_str());
    rmdir(folder.c_str());
}

// Memory that runs out while the archive is opened says so, whichever
// allocation it is, and is never taken for a damaged file.
TEST(AllocationFailure, OutOfMemorySaysSo) {
    char pattern[] = "/tmp/write_failure_test.XXXXXX";
    std::string folder = mkdtemp(pattern);
    std::string zip = folder + "/a.zip";
    std::vector<uint8_t> bytes = StoredZip("a.txt", std::vector<uint8_t>(100, 'a'));
    FILE* f = fopen(zip.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    int saidSo = 0;
    for (int granted = 0; granted < 12; granted++) {
        SCOPED_TRACE(testing::Message() << granted << " allocations granted");
        PosixFailAllocationsAfter(granted);
        NativeRunResult r = RunNative(zip.c_str(), folder.c_str(), "");
        PosixFailAllocationsAfter(-1);
        if (r.Result == 0) break;
        if (r.LastMessage[0]) {
            EXPECT_STREQ(r.LastMessage, "not enough memory");
            saidSo++;
        }
    }
    EXPECT_GT(saidSo, 0);
    unlink((folder + "/a.txt").c_str());
    unlink(zip.c_str());
    rmdir(folder.c_str());
}

}  // namespace
