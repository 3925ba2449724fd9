// The hand-over's pieces on the real Win32 API: the words the copy tells
// from the user's, the temporary folder, the private folder and its removal.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "startup/command_line.h"
#include "startup/relaunch.h"

// The user's text is what stands before them.
TEST(HandOverWords, OnlyTheAppendedWordsAtTheEnd) {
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
        CommandWords<char> line = ReadCommandWords(c.text);
        EXPECT_EQ(line.HandedOver, strcmp(c.left, c.text) != 0) << c.text;
        EXPECT_EQ(std::string(c.text, line.UserLength), c.left) << c.text;
        ReleaseArguments(line.Words);
    }
}

TEST(FindOriginalProgramPath, FromTheAppendedWordsWhateverTheUserTyped) {
    struct Case {
        const wchar_t* commandLine;
        const wchar_t* path;  // null: none found
    } cases[] = {
        {L" -AUTO C:\\Out -run=1 -shortcut=\"C:\\Dir\\setup.exe\"", L"C:\\Dir\\setup.exe"},
        // A backslash before a quote is no escape, and an open quote does not
        // swallow the appended words.
        {L" -AUTO \"out13\\\" -run=1 -shortcut=\"C:\\Dir\\setup.exe\"", L"C:\\Dir\\setup.exe"},
        {L" \"some arg\\\" -run=1 -shortcut=\"C:\\Dir\\setup.exe\"", L"C:\\Dir\\setup.exe"},
        {L" \" -run=1 -shortcut=\"C:\\Dir\\setup.exe\"", L"C:\\Dir\\setup.exe"},
        {L" -AUTO \"Z:\\x -run=1 -shortcut=\"C:\\Dir\\setup.exe\"", L"C:\\Dir\\setup.exe"},
        // The appended words win over a "-shortcut=" the user typed.
        {L" -shortcut=C:\\mine.exe -run=1 -shortcut=\"C:\\Dir\\setup.exe\"", L"C:\\Dir\\setup.exe"},
        // Started by hand: the words, split by the same rule.
        {L"x.exe -run=1 -shortcut=C:\\a\\b.exe -y", L"C:\\a\\b.exe"},
        {L"x.exe -shortcut=\"C:\\a b\\c.exe\" -x -run=1", L"C:\\a b\\c.exe"},
        {L"x.exe -RUN=1 -shortcut=\"C:\\x.exe\"", nullptr},
        {L"x.exe -shortcut=C:\\x.exe", nullptr},
        {L"x.exe -run=1", nullptr},
        {L"x.exe -run=1 -shortcut=\"\"", nullptr},
        {L"", nullptr},
    };
    for (const Case& c : cases) {
        wchar_t buffer[64] = L"unchanged";
        bool found = FindOriginalProgramPath(c.commandLine, buffer, 64);
        EXPECT_EQ(found, c.path != nullptr) << c.commandLine;
        EXPECT_STREQ(buffer, c.path ? c.path : L"unchanged") << c.commandLine;
    }
    wchar_t small[8];
    ASSERT_TRUE(FindOriginalProgramPath(L" -run=1 -shortcut=\"C:\\Dir\\setup.exe\"", small, 8));
    EXPECT_STREQ(small, L"C:\\Dir\\");
}

namespace {

std::string TestFolder(const char* name) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + name + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void MakeFile(const std::string& path) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << path;
    CloseHandle(f);
}

// TMP as the test sets it; put back afterwards.
struct TmpVariable {
    char saved[1024];
    DWORD had;
    explicit TmpVariable(const char* value) {
        had = GetEnvironmentVariableA("TMP", saved, sizeof saved);
        SetEnvironmentVariableA("TMP", value);
    }
    ~TmpVariable() { SetEnvironmentVariableA("TMP", had && had < sizeof saved ? saved : nullptr); }
};

}  // namespace

TEST(GetTempFolder, TrailingSeparatorAndTheLengthLimit) {
    std::string base = TestFolder("relaunch_temp_");
    char out[520];
    {
        std::string bare = base.substr(0, base.size() - 1);
        TmpVariable tmp(bare.c_str());
        ASSERT_TRUE(GetTempFolder(out, sizeof out));
        EXPECT_STREQ(out, base.c_str());
    }
    {
        std::string tooLong = "C:\\" + std::string(120, 'a') + "\\" + std::string(140, 'b');
        TmpVariable tmp(tooLong.c_str());
        EXPECT_FALSE(GetTempFolder(out, sizeof out));
    }
    RemoveDirectoryA(base.c_str());
}

TEST(MakePrivateFolder, ANewFolderWhoseNameWasFree) {
    std::string base = TestFolder("relaunch_make_");
    // The names of the next ticks are taken, by files and folders: the
    // private folder is a fresh one past them.
    DWORD now = GetTickCount();
    std::vector<std::string> taken;
    for (DWORD k = 0; k < 400; k++) {
        char name[16];
        wsprintfA(name, "%lx", (unsigned long)(now + k));
        taken.push_back(base + name);
        if (k % 2) CreateDirectoryA(taken.back().c_str(), nullptr);
        else MakeFile(taken.back());
    }
    char folder[600];
    lstrcpyA(folder, base.c_str());
    ASSERT_TRUE(MakePrivateFolder(folder, sizeof folder));
    std::string made = folder;
    ASSERT_EQ(made.compare(0, base.size(), base), 0) << made;
    std::string name = made.substr(base.size(), made.size() - base.size() - 1);
    EXPECT_EQ(made.back(), '\\');
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    EXPECT_NE(name[0], '0');
    for (const std::string& t : taken) EXPECT_NE(t, base + name);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((made + "*").c_str(), &found);
    int entries = 0;
    if (search != INVALID_HANDLE_VALUE) {
        do entries++; while (FindNextFileA(search, &found));
        FindClose(search);
    }
    EXPECT_EQ(entries, 2);  // "." and ".."

    // A temporary folder that does not exist: no private folder, text kept.
    char missing[600];
    lstrcpyA(missing, (base + "missing\\").c_str());
    EXPECT_FALSE(MakePrivateFolder(missing, sizeof missing));
    EXPECT_EQ(std::string(missing), base + "missing\\");

    EXPECT_TRUE(DeleteFolderTree(base.c_str()));
}

TEST(MakePrivateFolder, NamesCannotBeForeseen) {
    // Names counted up from the tick count stand next to each other; names
    // from a random source are spread over the whole range. Eight random
    // names all within a sixteenth of it: about once in thirty million runs.
    std::string base = TestFolder("relaunch_random_");
    std::vector<unsigned long> names;
    for (int i = 0; i < 8; i++) {
        char folder[600];
        lstrcpyA(folder, base.c_str());
        ASSERT_TRUE(MakePrivateFolder(folder, sizeof folder));
        std::string made = folder;
        names.push_back(strtoul(made.substr(base.size(), made.size() - base.size() - 1).c_str(), nullptr, 16));
    }
    unsigned long low = *std::min_element(names.begin(), names.end());
    unsigned long high = *std::max_element(names.begin(), names.end());
    EXPECT_GT(high - low, 0x10000000ul) << std::hex << low << " " << high;
    EXPECT_TRUE(DeleteFolderTree(base.c_str()));
}

TEST(DeleteFolderTree, EverythingBelowAndTheFolderItself) {
    std::string base = TestFolder("relaunch_delete_");
    for (const char* folder : {"a", "a\\b", "a\\b\\c", "d"}) CreateDirectoryA((base + folder).c_str(), nullptr);
    for (const char* file : {"x.exe", "a\\1.txt", "a\\b\\2.txt", "a\\b\\c\\3.txt", "d\\.hidden"}) MakeFile(base + file);
    std::string without = base.substr(0, base.size() - 1);  // with or without the separator
    EXPECT_TRUE(DeleteFolderTree(without.c_str()));
    EXPECT_FALSE(Exists(base));
    EXPECT_FALSE(DeleteFolderTree(without.c_str()));
}
