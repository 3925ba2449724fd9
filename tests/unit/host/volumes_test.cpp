// The disk number in a volume label, and the disk prompts of OpenVolume, over
// the native build's simulated removable drive.
#include <gtest/gtest.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "container/run_setup.h"
#include "container/volumes.h"
#include "diag/error_path.h"
#include "platform/posix/posix_support.h"
#include "state/sfx_state.h"

namespace {

// One disk in the drive A:, its folder holding a volume file.
class Drive : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/volumes-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        FILE* f = fopen((folder_ + "/setup.ZIP").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("volume", f);
        fclose(f);
        ASSERT_TRUE(AllocateTextBuffers());
        strcpy(Sfx.ProgramPath, "A:\\setup.exe");
    }
    void TearDown() override {
        if (TheRun.Archive.File != SFX_NO_FILE) PfClose(TheRun.Archive.File);
        TheRun.Archive.File = SFX_NO_FILE;
        ReleaseTextBuffers();
        PosixSetDisks(nullptr, nullptr, nullptr, 0);
        unlink((folder_ + "/setup.ZIP").c_str());
        rmdir(folder_.c_str());
    }
    void Insert(const char* label) {
        const char* folders[] = {folder_.c_str()};
        const char* labels[] = {label};
        PosixSetDisks("A:\\", folders, labels, 1);
    }
    // OpenVolume's outcome: 0 when it returned, else the jump's value.
    int Open(uint16_t disk, const char* answers) {
        PosixSetAnswers(answers);
        RecoveryScope scope;
        OpenRecoveryScope(&scope);
        int jumped = setjmp(scope.Point);
        if (jumped == 0) OpenVolume(&TheRun, disk, false);
        CloseRecoveryScope(&scope);
        return jumped;
    }
    std::string folder_;
};

TEST_F(Drive, DiskNumberOfLabel) {
    const struct {
        const char* label;
        uint16_t disk;
    } cases[] = {
        {"PKBACK# 001", 1},
        {"PKBACK# 002", 2},
        {"PKBACK#.012", 12},         // a "." separates as well
        {"PKBACK# 002x", 2},         // digits followed by other characters count
        {"PKBACK# 3 of 5", 3},       // the first run of digits
        {"PKBACK# disk 7", 7},       // non-digits after the separator are passed over
        {"PKBACK# 65537", 1},        // truncated to 16 bits
        {"PKBACK# 65535", 65535},
        {"pkback# 002", SFX_NO_DISK},  // the prefix is exact in case
        {"PKBACK 002", SFX_NO_DISK},
        {"PKBACK#002", SFX_NO_DISK},   // no space or "." after the prefix
        {"PKBACK# ", SFX_NO_DISK},     // no digit at all
        {"XPKBACK# 002", SFX_NO_DISK},
        {"", SFX_NO_DISK},
    };
    for (const auto& c : cases) {
        Insert(c.label);
        EXPECT_EQ(ReadDiskNumber("A:"), c.disk) << "label \"" << c.label << "\"";
    }
    PosixSetDisks(nullptr, nullptr, nullptr, 0);
}

TEST_F(Drive, LastDiskRequestAsksForTheLastDisk) {
    Insert("PKBACK# 001");
    EXPECT_EQ(Open(0, "cancel"), RUN_FAILED);
    EXPECT_STREQ(PosixLastMessage(), "Please insert last disk of set in drive A:.");
    EXPECT_EQ(PosixMessageCount(), 1);
    EXPECT_EQ(TheRun.Archive.CurrentDisk, 1);  // set from the label even though it is the wrong disk
}

TEST_F(Drive, WrongDiskNamesTheWantedDiskAndDrive) {
    Insert("PKBACK# 003");
    EXPECT_EQ(Open(2, "cancel"), RUN_FAILED);
    EXPECT_STREQ(PosixLastMessage(), "Please insert disk 2 in drive A:.");
    EXPECT_EQ(TheRun.Archive.CurrentDisk, 3);
}

TEST_F(Drive, ForeignLabelIgnoredOpensTheVolumeThere) {
    Insert("pkback# 002");
    EXPECT_EQ(Open(2, "ignore"), 0);
    EXPECT_STREQ(PosixLastMessage(),
                 "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number 2.");
    EXPECT_EQ(TheRun.Archive.CurrentDisk, 2);
    char text[8] = {};
    EXPECT_EQ(PfRead(TheRun.Archive.File, text, 6), 6);
    EXPECT_STREQ(text, "volume");
}

TEST_F(Drive, AbortAtTheMissingDiskPrompt) {
    Insert("no label of the set");
    EXPECT_EQ(Open(2, "abort"), RUN_FAILED);
    EXPECT_EQ(PosixMessageCount(), 1);
    EXPECT_EQ(TheRun.Archive.File, SFX_NO_FILE);
}

}  // namespace
