// The string loader's ring and fragments, the error path's jump and boxes,
// and the bounded formatter's limit, on the real window system.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "../bounded_format_cases.h"
#include "box_watcher.h"
#include "diag/error_path.h"
#include "diag/messages.h"
#include "state/sfx_state.h"

// Needed before anything that formats a message or shows an error box. The buffer is static
// because the state keeps the pointer after this function returns; with no main window the boxes
// have no owner.
static void PrepareState() {
    static char message[SFX_MESSAGE_BUFFER];
    Sfx.MessageBuffer = message;
    Sfx.MainWindow = NULL;
}

// The loader hands out five buffers in turn, so a text lasts through the next four calls and the
// fifth overwrites it. Here first reads "AUTO" at the end, while the four between still hold their
// own text.
TEST(LoadMessage, SixthCallReusesTheFirstBuffer) {
    const char* first = LoadMessage(MSG_CAPTION);
    const char* kept[4];
    for (int i = 0; i < 4; i++) kept[i] = LoadMessage(MSG_SETUP);
    const char* sixth = LoadMessage(MSG_KEYWORD_AUTO);
    EXPECT_EQ(first, sixth);
    EXPECT_STREQ(sixth, "AUTO");
    for (const char* text : kept) EXPECT_STREQ(text, "Setup");
}

TEST(LoadMessage, FragmentsJoinWithTheNextNumber) {
    std::string text = LoadMessage(MSG_UTILITY_NOT_FOUND);
    // rfind from position 0 can match only at the start, so this tests the prefix; the greater
    // length below shows that a further piece was joined on.
    EXPECT_EQ(text.rfind("Tavrel not found on your system.\n\n", 0), 0u) << text;
    EXPECT_GT(text.size(), strlen("Tavrel not found on your system.\n\n"));
    EXPECT_EQ(text.find('!'), std::string::npos);
}

// Numbers 3000 and 3001 supply the text and 3002 is absent: the box names the missing number, not
// the one asked for, and the caller still gets the collected part.
TEST(LoadMessage, ChainEndingInAMissingNumberKeepsWhatWasCollected) {
    BoxWatcher watcher;
    std::string text = LoadMessage(3000);
    EXPECT_EQ(text, "first second ");
    auto boxes = watcher.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Internal error: string resource not found: 3002");
}

// The piece at 3011 is left out whole, not cut to fit, so exactly the 700 characters of 3010
// remain.
TEST(LoadMessage, ChainThatWouldPass1400StopsBeforeThePiece) {
    BoxWatcher watcher;
    std::string text = LoadMessage(3010);
    EXPECT_EQ(text, std::string(700, 'a'));
    auto boxes = watcher.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Internal error: string resource too long: 3011");
}

// The caller gets an empty string, not a null pointer, besides the one box.
TEST(LoadMessage, MissingNumberGivesEmptyText) {
    BoxWatcher watcher;
    EXPECT_STREQ(LoadMessage(1099), "");
    ASSERT_EQ(watcher.Boxes().size(), 1u);
}

TEST(ReportError, ShowsTheTextWithTheCaptionAndJumpsWithTwo) {
    PrepareState();
    BoxWatcher watcher;
    RecoveryScope scope;
    OpenRecoveryScope(&scope);
    int value = setjmp(scope.Point);
    if (value == 0) ReportError("something broke");
    CloseRecoveryScope(&scope);
    EXPECT_EQ(value, 2);
    auto boxes = watcher.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, "Tavrel Self-Extractor");
    EXPECT_EQ(boxes[0].Text, "something broke");
}

TEST(ReportError, FormattedMessageGoesThroughMessageBuffer) {
    PrepareState();
    BoxWatcher watcher;
    RecoveryScope scope;
    OpenRecoveryScope(&scope);
    if (setjmp(scope.Point) == 0) ReportMessage(MSG_INVALID_DRIVE, "Q");
    CloseRecoveryScope(&scope);
    auto boxes = watcher.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Drive Q is not a valid drive, unzip operation cancelled.");
}

TEST(AbortRun, JumpsWithoutABox) {
    PrepareState();
    BoxWatcher watcher;
    RecoveryScope scope;
    OpenRecoveryScope(&scope);
    int value = setjmp(scope.Point);
    if (value == 0) AbortRun();
    CloseRecoveryScope(&scope);
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(watcher.Boxes().empty());
}

// PfFormatV takes a va_list, so this wrapper collects the arguments. It passes on the result: the
// length without the terminating zero, or -1 when the text does not fit.
static int Format(char* out, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = PfFormatV(out, size, format, args);
    va_end(args);
    return n;
}

TEST(BoundedFormat, TextOneShorterThanItsBufferFitsAndOneMoreDoesNot) {
    char out[500];
    // 499 characters and the terminating zero fill the 500 bytes; 500 characters would need 501.
    std::string fits(499, 'x'), overflows(500, 'x');
    EXPECT_EQ(Format(out, sizeof out, "%s", fits.c_str()), 499);
    EXPECT_EQ(strlen(out), 499u);
    EXPECT_EQ(Format(out, sizeof out, "%s", overflows.c_str()), -1);
}

TEST(BoundedFormat, ExactFitOneLessAndOneMore) { bounded_format::CheckCases(); }

TEST(BoundedFormat, FollowsTheWindowSystemsRules) {
    char out[64];
    // The last case gives two dashes, one from the format and one as the sign of -5. The cases
    // with "l" may take a plain int because long is 32 bits wide on Windows too.
    struct Case { const char* format; const char* expected; } cases[] = {
        {"%08lx", "00abc123"}, {"%02d/%04d", "07/2026"}, {"%ld%%", "42%"}, {"%s-%d", "a--5"},
    };
    EXPECT_EQ(Format(out, sizeof out, cases[0].format, 0xabc123), 8); EXPECT_STREQ(out, cases[0].expected);
    Format(out, sizeof out, cases[1].format, 7, 2026); EXPECT_STREQ(out, cases[1].expected);
    Format(out, sizeof out, cases[2].format, 42); EXPECT_STREQ(out, cases[2].expected);
    Format(out, sizeof out, cases[3].format, "a", -5); EXPECT_STREQ(out, cases[3].expected);
}
