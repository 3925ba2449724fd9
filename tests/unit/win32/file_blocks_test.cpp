// The Win32 layer reads the archive ahead and holds output back, a block at
// a time: every read, seek and write through it must give what the file and
// a plain position give, and every error must reach the caller at the call
// that meets it. Models: the file's bytes and a position for the reads; the
// bytes written so far for the writes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

std::string TempName(const char* name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name + std::to_string(GetCurrentProcessId());
}

std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t n) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = (uint8_t)random();
    return bytes;
}

void WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    CloseHandle(h);
    ASSERT_EQ(written, bytes.size());
}

std::vector<uint8_t> ReadWhole(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0,
                           NULL);
    std::vector<uint8_t> bytes(GetFileSize(h, NULL));
    DWORD got = 0;
    if (!bytes.empty()) ReadFile(h, bytes.data(), (DWORD)bytes.size(), &got, NULL);
    CloseHandle(h);
    bytes.resize(got);
    return bytes;
}

// A random walk of reads and seeks against the model, from position. When
// the file may fail (its handle no longer reads), a read either fails whole,
// with the position where it was, or gives the file's bytes: never a part,
// never other bytes. Returns the reads that failed.
int RandomWalk(std::mt19937& random, SfxFile file, const std::vector<uint8_t>& bytes, int steps, int64_t* at,
               bool mayFail) {
    const int64_t size = (int64_t)bytes.size();
    int64_t& position = *at;
    int failures = 0;
    std::vector<uint8_t> got(200 * 1000);
    for (int step = 0; step < steps; step++) {
        SCOPED_TRACE("step " + std::to_string(step) + " at " + std::to_string(position));
        if (random() % 2) {
            // Mostly refill-sized reads, now and then one of the block's size or more.
            uint32_t count = random() % 10 == 0 ? 60000 + random() % 140000 : random() % 3000;
            int32_t n = PfRead(file, got.data(), count);
            int64_t expected = position >= size ? 0 : std::min<int64_t>(count, size - position);
            if (mayFail && n == -1) {
                failures++;
                EXPECT_EQ(PfSeek(file, 0, SFX_SEEK_CUR), position);
                continue;
            }
            EXPECT_EQ(n, expected);
            if (n != expected) return failures;
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, bytes.begin() + (n ? position : 0)));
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
            int32_t now = PfSeek(file, (int32_t)(target - base), origin);
            if (target < 0) {
                EXPECT_EQ(now, -1);
            } else {
                EXPECT_EQ(now, target);
                position = target;
            }
        }
    }
    return failures;
}

TEST(FileBlocks, ReadsAndSeeksAgreeWithTheFile) {
    std::mt19937 random(12345);
    std::vector<uint8_t> bytes = RandomBytes(random, 300 * 1000);
    std::string path = TempName("sfxread");
    WriteWhole(path, bytes);
    SfxFile file = PfOpenRead(path.c_str(), SFX_SHARE_DENY_WRITE);
    ASSERT_NE(file, SFX_FILE_ERROR);
    int64_t position = 0;
    RandomWalk(random, file, bytes, 20000, &position, false);
    PfClose(file);
    DeleteFileA(path.c_str());
}

// The file stops reading at every point of a walk: its handle is closed
// under the layer and the same handle value opened again for writing only
// (the system gives the freed value out again), so that every read the
// system is asked for from there on fails, seeks still work.
TEST(FileBlocks, AReadThatMeetsAnErrorFailsWhole) {
    std::mt19937 random(777);
    std::vector<uint8_t> bytes = RandomBytes(random, 300 * 1000);
    std::string path = TempName("sfxfail");
    WriteWhole(path, bytes);
    int failures = 0;
    for (int point = 0; point < 400; point += 1 + (int)(random() % 8)) {
        SCOPED_TRACE("fails after step " + std::to_string(point));
        SfxFile file = PfOpenRead(path.c_str(), SFX_SHARE_DENY_NONE);
        ASSERT_NE(file, SFX_FILE_ERROR);
        int64_t position = 0;
        RandomWalk(random, file, bytes, point, &position, false);
        CloseHandle((HANDLE)(INT_PTR)file);
        HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                    OPEN_EXISTING, 0, NULL);
        ASSERT_EQ(writer, (HANDLE)(INT_PTR)file) << "the freed handle value was not given out again";
        failures += RandomWalk(random, file, bytes, 200, &position, true);
        PfClose(file);
    }
    EXPECT_GT(failures, 0);
    DeleteFileA(path.c_str());
}

// Writes of refill sizes, now and then a large one, with flushes between,
// to two files in turn: each file holds exactly what was written to it.
TEST(FileBlocks, WritesReachTheFileWhole) {
    std::mt19937 random(4242);
    std::string paths[2] = {TempName("sfxwa"), TempName("sfxwb")};
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<uint8_t> expected[2];
        SfxFile files[2] = {PfCreateFile(paths[0].c_str()), SFX_NO_FILE};
        ASSERT_NE(files[0], SFX_FILE_ERROR);
        // Some rounds write a second file while the first is open.
        bool both = round % 3 == 0;
        if (both) {
            files[1] = PfCreateFile(paths[1].c_str());
            ASSERT_NE(files[1], SFX_FILE_ERROR);
        }
        int writes = (int)(random() % 300);
        for (int i = 0; i < writes; i++) {
            int which = both ? (int)(random() % 2) : 0;
            uint32_t count = random() % 20 == 0 ? 60000 + random() % 100000 : random() % 2049;
            std::vector<uint8_t> chunk = RandomBytes(random, count);
            ASSERT_EQ(PfWrite(files[which], chunk.data(), count), (int32_t)count);
            expected[which].insert(expected[which].end(), chunk.begin(), chunk.end());
            if (random() % 50 == 0) ASSERT_TRUE(PfFlush(files[which]));
        }
        for (int which = 0; which < (both ? 2 : 1); which++) {
            ASSERT_TRUE(PfFlush(files[which]));
            // After the flush the file holds it all, before it is closed.
            EXPECT_TRUE(ReadWhole(paths[which]) == expected[which]) << "file " << which;
            PfClose(files[which]);
            EXPECT_TRUE(ReadWhole(paths[which]) == expected[which]) << "file " << which;
        }
    }
    for (const std::string& p : paths) DeleteFileA(p.c_str());
}

// Output is held back until a whole block of 256 KiB has gathered: the
// file is empty on disk until then, and the block goes out whole.
TEST(FileBlocks, WritesGoOutInBlocksOf256KiB) {
    std::string path = TempName("sfxheld");
    SfxFile file = PfCreateFile(path.c_str());
    ASSERT_NE(file, SFX_FILE_ERROR);
    auto onDisk = [&] {
        WIN32_FILE_ATTRIBUTE_DATA data;
        return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ? data.nFileSizeLow : ~0u;
    };
    std::vector<uint8_t> chunk(2048, 0x33);
    for (int i = 0; i < 128; i++) ASSERT_EQ(PfWrite(file, chunk.data(), 2048), 2048);
    EXPECT_EQ(onDisk(), 0u);
    ASSERT_EQ(PfWrite(file, chunk.data(), 2048), 2048);
    EXPECT_EQ(onDisk(), 256u * 1024);
    EXPECT_TRUE(PfFlush(file));
    EXPECT_EQ(onDisk(), 258u * 1024);
    PfClose(file);
    DeleteFileA(path.c_str());
}

// A file the system refuses to write (opened for reading only): the error
// comes at the first call that sends written bytes on, a PfWrite or the
// PfFlush after the last write, at the latest once a block has gathered;
// and none is lost: the flush fails when a write was accepted after it.
TEST(FileBlocks, AWriteErrorReachesTheCallThatSendsTheBytes) {
    std::mt19937 random(99);
    std::string path = TempName("sfxro");
    WriteWhole(path, {});
    enum : uint32_t { BLOCK = 256 * 1024 };
    std::vector<uint8_t> chunk(300 * 1000, 0x5A);
    for (int round = 0; round < 200; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        SfxFile file = PfOpenRead(path.c_str(), SFX_SHARE_DENY_NONE);
        ASSERT_NE(file, SFX_FILE_ERROR);
        uint32_t accepted = 0;
        bool failed = false;
        int writes = (int)(random() % 80);
        for (int i = 0; i < writes && !failed; i++) {
            uint32_t count = random() % 15 == 0 ? BLOCK - 100 + random() % 200 : 1 + random() % 2048;
            int32_t n = PfWrite(file, chunk.data(), count);
            if (n == -1) {
                failed = true;
                break;
            }
            ASSERT_EQ(n, (int32_t)count);
            accepted += count;
            // No more than a block is ever held back unreported.
            ASSERT_LE(accepted, (uint32_t)BLOCK);
        }
        if (!failed) EXPECT_EQ(PfFlush(file), accepted == 0);
        PfClose(file);
    }
    DeleteFileA(path.c_str());
}

// A new file is made empty, an existing one is cut to nothing (the first
// call that makes the file fails when it is there, the second truncates),
// and a file that cannot be made is an error.
TEST(FileBlocks, CreateMakesAFileOrEmptiesTheOneThere) {
    std::string path = TempName("sfxnew");
    DeleteFileA(path.c_str());
    for (const char* round : {"absent", "there and longer"}) {
        SCOPED_TRACE(round);
        SfxFile file = PfCreateFile(path.c_str());
        ASSERT_NE(file, SFX_FILE_ERROR);
        EXPECT_EQ(PfWrite(file, "abc", 3), 3);
        EXPECT_TRUE(PfFlush(file));
        PfClose(file);
        EXPECT_TRUE(ReadWhole(path) == std::vector<uint8_t>({'a', 'b', 'c'}));
        WriteWhole(path, std::vector<uint8_t>(5000, 'x'));
    }
    DeleteFileA(path.c_str());
    EXPECT_EQ(PfCreateFile((TempName("sfxnofolder") + "\\inside").c_str()), SFX_FILE_ERROR);
}

}  // namespace
