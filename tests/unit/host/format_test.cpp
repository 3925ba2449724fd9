// The native bounded formatter at the edge of its buffer (the table the
// Win32 tests run too), and what its callers do with a text that would not
// fit: a message of 500 characters or more is not shown cut, it ends the
// process as an internal error at the caller's line.
#include <gtest/gtest.h>
#include <setjmp.h>
#include <string.h>

#include <string>

#include "../bounded_format_cases.h"
#include "container/run_setup.h"
#include "diag/error_path.h"
#include "diag/messages.h"
#include "platform/posix/posix_support.h"
#include "state/sfx_state.h"

namespace {

TEST(BoundedFormat, ExactFitOneLessAndOneMore) { bounded_format::CheckCases(); }

// Message 1051 around a name: its text without the name.
const size_t WriteErrorFixed = strlen("Error writing to .  Possible cause: disk full.");

std::string InternalErrorAt(int line) { return "internal error in file sfxhead line " + std::to_string(line) + "\n"; }

class BoundedFormatCallers : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(AllocateTextBuffers()); }
    void TearDown() override { ReleaseTextBuffers(); }
};

TEST_F(BoundedFormatCallers, MessageThatFillsItsBufferIsReportedAndOneMoreIsAnInternalError) {
    const size_t longest = SFX_MESSAGE_BUFFER - 1;
    std::string name(longest - WriteErrorFixed, 'n');
    PosixSetAnswers("ok");
    RecoveryScope scope;
    OpenRecoveryScope(&scope);
    volatile int jumped = setjmp(scope.Point);
    if (jumped == 0) ReportMessage(MSG_WRITE_ERROR, name.c_str());
    CloseRecoveryScope(&scope);
    EXPECT_EQ(jumped, RUN_FAILED);
    EXPECT_EQ(PosixMessageCount(), 1);
    EXPECT_EQ(strlen(PosixLastMessage()), longest);
    EXPECT_EQ(std::string(PosixLastMessage()), "Error writing to " + name + ".  Possible cause: disk full.");

    name += 'n';
    int line = __LINE__ + 1;
    EXPECT_EXIT(ReportMessage(MSG_WRITE_ERROR, name.c_str()), testing::ExitedWithCode(1), InternalErrorAt(line));
}

TEST_F(BoundedFormatCallers, FormatOrFailReturnsAnExactFitAndEndsOnOneMore) {
    char out[64];
    std::string text(63, 't');
    EXPECT_EQ(FormatOrFail(out, sizeof out, "%s", text.c_str()), 63);
    EXPECT_EQ(std::string(out), text);
    text += 't';
    int line = __LINE__ + 1;
    EXPECT_EXIT(FormatOrFail(out, sizeof out, "%s", text.c_str()), testing::ExitedWithCode(1), InternalErrorAt(line));
}

// An internal error of the core names its source file on a line of its own
// after the one the tests above read.
TEST(InternalErrorPlace, CoreFaultNamesItsFileBelowSrc) {
    ASSERT_EQ(Sfx.RecoveryPoint, nullptr);
    EXPECT_EXIT(ReportError("no scope is open"), testing::ExitedWithCode(1),
                "^internal error in file sfxhead line [0-9]+\nSource file = diag/error_path\\.cpp\n$");
}

}  // namespace
