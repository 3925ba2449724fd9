// Paths in a double-byte code page (932): a second byte of 0x5C is part of
// its character, never a separator. ctest runs this program with a Japanese
// locale, which Wine turns into ANSI code page 932.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "box_watcher.h"
#include "diag/error_path.h"
#include "state/sfx_state.h"
#include "paths/path_functions.h"
#include "unzip/output_paths.h"

// 0x95 0x5C is one character in code page 932; its second byte is "\".
static const char Table[] = "\x95\x5c";

TEST(DoubleByte, RunsUnderCodePage932) { ASSERT_EQ(GetACP(), 932u); }

TEST(DoubleByte, SecondByteIsNotASeparator) {
    std::string path = std::string("dir\\") + Table + "x" + Table;
    EXPECT_EQ(FindLastSeparator(path.c_str()), path.c_str() + 3);
    EXPECT_EQ(std::string(FileNamePart(path.c_str())), std::string(Table) + "x" + Table);
    EXPECT_TRUE(IsDoubleByteChar(Table));
    char buffer[16];
    strcpy(buffer, Table);
    AddTrailingSeparator(buffer);
    EXPECT_EQ(std::string(buffer), std::string(Table) + "\\") << "the character's 5C does not end the text";
    EXPECT_TRUE(StripTrailingSeparator(buffer));
    EXPECT_FALSE(StripTrailingSeparator(buffer));
    EXPECT_STREQ(buffer, Table);
}

TEST(DoubleByte, FolderChainSplitsOnlyAtRealSeparators) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string base = std::string(temp) + "sfx_dbcs";
    std::string folder = base + "\\" + Table;
    std::string path = folder + "\\file.txt";
    static char message[SFX_MESSAGE_BUFFER];
    Sfx.MessageBuffer = message;
    // the run's target, as a run settles it before its first entry
    strcpy(Sfx.TargetFolder, base.c_str());
    SettleTargetFolder(&TheRun.Target);
    BoxWatcher watcher;
    volatile bool returned = false;
    RecoveryScope scope;
    OpenRecoveryScope(&scope);
    if (setjmp(scope.Point) == 0) {
        CreateFolderChain(&TheRun.Target, path.c_str());
        returned = true;
    }
    CloseRecoveryScope(&scope);
    EXPECT_TRUE(returned);
    for (const SeenBox& box : watcher.Boxes()) ADD_FAILURE() << box.Text;
    DWORD attributes = GetFileAttributesA(folder.c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    // Had the 5C been taken for a separator, a folder of the lead byte alone
    // would stand beside it: the base holds exactly the one character.
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((base + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, "..")) names.push_back(found.cFileName);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    EXPECT_EQ(names, std::vector<std::string>{Table});
    RemoveDirectoryA(folder.c_str());
    RemoveDirectoryA(base.c_str());
}
