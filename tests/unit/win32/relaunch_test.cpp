// The private copy's own view of its argument text: the words the hand-over
// appended are cut off before the options are read.
#include <gtest/gtest.h>

#include <string>

#include "startup/relaunch.h"

TEST(CutHandOverWords, OnlyTheAppendedWordsAtTheEnd) {
    struct Case {
        const char* text;
        const char* left;
    } cases[] = {
        {"-AUTO C:\\Out -run=1 -shortcut=\"C:\\Dir\\setup.exe\"", "-AUTO C:\\Out"},
        {"-run=1 -shortcut=\"C:\\Downloads\\app-info.exe\"", ""},
        {"-AUTO \"C:\\a b\" -run=1 -shortcut=\"C:\\x -parent=1.exe\"", "-AUTO \"C:\\a b\""},
        {"-x  -run=1 -shortcut=\"C:\\x.exe\"", "-x"},
        // Not what the hand-over writes: left as it is.
        {"-run=1", "-run=1"},
        {"-AUTO x-run=1 -shortcut=\"C:\\x.exe\"", "-AUTO x-run=1 -shortcut=\"C:\\x.exe\""},
        {"-RUN=1 -shortcut=\"C:\\x.exe\"", "-RUN=1 -shortcut=\"C:\\x.exe\""},
        {"-run=1 -shortcut=\"C:\\x.exe\" -info", "-run=1 -shortcut=\"C:\\x.exe\" -info"},
        {"-run=1 -shortcut=C:\\x.exe", "-run=1 -shortcut=C:\\x.exe"},
        {"\"", "\""},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        CutHandOverWords(&text[0]);
        EXPECT_STREQ(text.c_str(), c.left) << c.text;
    }
}
