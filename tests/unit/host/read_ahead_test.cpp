// The native read-ahead keeps a block of the file across seeks: every read
// and seek through it must give what the file and a plain position give.
// A model (the file's bytes and a position) checks a long random walk of
// small, large and past-the-end reads and of seeks from every origin,
// landing inside the block, beside it, past the end and before the start.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

TEST(ReadAhead, ReadsAndSeeksAgreeWithTheFile) {
    char path[] = "/tmp/read_ahead_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::mt19937 random(12345);
    std::vector<uint8_t> bytes(300 * 1000);
    for (uint8_t& b : bytes) b = (uint8_t)random();
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    close(fd);

    SfxFile file = PfOpenRead(path, SFX_SHARE_DENY_WRITE);
    ASSERT_NE(file, SFX_FILE_ERROR);
    const int64_t size = (int64_t)bytes.size();
    int64_t position = 0;
    std::vector<uint8_t> got(200 * 1000);
    for (int step = 0; step < 20000; step++) {
        SCOPED_TRACE("step " + std::to_string(step) + " at " + std::to_string(position));
        if (random() % 2) {
            // Mostly header-sized reads, now and then one of the block's size or more.
            uint32_t count = random() % 10 == 0 ? 60000 + random() % 140000 : random() % 3000;
            int32_t n = PfRead(file, got.data(), count);
            int64_t expected = position >= size ? 0 : std::min<int64_t>(count, size - position);
            ASSERT_EQ(n, expected);
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, bytes.begin() + (n ? position : 0)));
            position += n;
        } else {
            int origin = (int)(random() % 3);
            int64_t base = origin == SFX_SEEK_SET ? 0 : origin == SFX_SEEK_CUR ? position : size;
            // Near the position (inside or beside the block), anywhere, or out of the file.
            int64_t target;
            switch (random() % 4) {
                case 0: target = position + (int64_t)(random() % 4000) - 2000; break;
                case 1: target = (int64_t)(random() % (uint32_t)size); break;
                case 2: target = size + (int64_t)(random() % 100); break;
                default: target = -1 - (int64_t)(random() % 100); break;
            }
            int32_t at = PfSeek(file, (int32_t)(target - base), origin);
            if (target < 0) {
                ASSERT_EQ(at, -1);
            } else {
                ASSERT_EQ(at, target);
                position = target;
            }
        }
    }
    PfClose(file);
    unlink(path);
}

}  // namespace
