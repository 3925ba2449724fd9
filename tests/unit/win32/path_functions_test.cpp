// The path helpers on the window system's own character stepping.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "paths/path_functions.h"
#include "platform/platform.h"

TEST(PathFunctions, FileNamePartTakesTheTextAfterEitherSeparator) {
    // The last separator of either kind decides, so "x/y\z" gives "z". A path that ends in a
    // separator gives an empty string, not null.
    struct Case { const char* path; const char* name; } cases[] = {
        {"C:\\Dir\\setup.exe", "setup.exe"}, {"a/b/c.txt", "c.txt"}, {"plain", "plain"},
        {"dir\\", ""}, {"", ""}, {"x/y\\z", "z"},
    };
    for (const Case& c : cases) EXPECT_STREQ(FileNamePart(c.path), c.name) << c.path;
}

TEST(PathFunctions, AddTrailingSeparatorOnlyWhenMissing) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"", "\\"}, {"C:\\Out", "C:\\Out\\"}, {"C:\\Out\\", "C:\\Out\\"}, {"a/", "a/"},
    };
    for (const Case& c : cases) {
        // The helper edits the text in place and is given no size, so the array must have room for
        // one more character: "C:\Out" grows from 6 to 7, plus the terminator.
        char buffer[32];
        strcpy(buffer, c.in);
        AddTrailingSeparator(buffer);
        EXPECT_STREQ(buffer, c.out) << c.in;
    }
}

TEST(PathFunctions, StripTrailingSeparatorLeavesRootsAlone) {
    // False covers two cases that both leave the text alone: a root such as "C:\" or "\\", and a
    // path with no separator at its end.
    struct Case { const char* in; const char* out; bool result; } cases[] = {
        {"C:\\Out\\", "C:\\Out", true}, {"C:\\", "C:\\", false}, {"\\", "\\", false}, {"\\\\", "\\\\", false},
        {"", "", false}, {"dir/", "dir", true}, {"\\\\server\\share\\", "\\\\server\\share", true}, {"C:\\Out", "C:\\Out", false},
    };
    for (const Case& c : cases) {
        char buffer[32];
        strcpy(buffer, c.in);
        EXPECT_EQ(StripTrailingSeparator(buffer), c.result) << c.in;
        EXPECT_STREQ(buffer, c.out) << c.in;
    }
}

TEST(PathFunctions, LastCharAndFindLastSeparator) {
    EXPECT_EQ(LastChar(""), nullptr);
    // The separators stand at offsets 2 and 5 and the last character at 6, so the search must pick
    // the later one, whichever kind it is.
    const char* text = "ab\\cd/e";
    EXPECT_EQ(LastChar(text), text + 6);
    EXPECT_EQ(FindLastSeparator(text), text + 5);
    EXPECT_EQ(FindLastSeparator("none"), nullptr);
}

TEST(PathFunctions, PathExistsReportsFoldersByAttribute) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    // GetTempPathA ends its result with a backslash, so the name is appended directly.
    std::string dir = std::string(folder) + "sfx_path_test";
    CreateDirectoryA(dir.c_str(), NULL);
    std::string file = dir + "\\f.txt";
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    // The file was opened with no sharing, so DeleteFileA below would fail while this handle
    // stayed open.
    CloseHandle(h);

    uint32_t isFolder = 0;
    EXPECT_TRUE(PathExists(dir.c_str(), &isFolder));
    // The value is that of FILE_ATTRIBUTE_DIRECTORY, not 1, so callers should test for nonzero.
    EXPECT_EQ(isFolder, 16u);
    // Neither 0 nor 16, so a write of either for a file would show.
    isFolder = 7;
    EXPECT_TRUE(PathExists(file.c_str(), &isFolder));
    EXPECT_EQ(isFolder, 7u) << "a file leaves the caller's value";
    EXPECT_FALSE(PathExists((dir + "\\missing").c_str(), &isFolder));

    // The file goes first, since RemoveDirectoryA removes only an empty folder.
    DeleteFileA(file.c_str());
    RemoveDirectoryA(dir.c_str());
}

TEST(PathFunctions, DriveIsValidAsksTheDriveType) {
    // Needs a machine with a C: drive and nothing mapped to Q:.
    EXPECT_TRUE(DriveIsValid("C:\\Out"));
    EXPECT_FALSE(DriveIsValid("Q:\\Out"));
}

TEST(PathFunctions, CreateFolderReturnsZeroOnSuccess) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    std::string dir = std::string(folder) + "sfx_create_test";
    // Clears a folder left by an earlier run, which would make the first CreateFolder return false
    // as the second does.
    RemoveDirectoryA(dir.c_str());
    EXPECT_TRUE(CreateFolder(dir.c_str()));
    EXPECT_FALSE(CreateFolder(dir.c_str()));
    RemoveDirectoryA(dir.c_str());
}

TEST(PathFunctions, IsRelativeFolderWithoutDriveOrLeadingSeparator) {
    // A colon marks a drive only as the second character: "c:out" is not relative even without a
    // separator, while "ab:c" is.
    struct Case {
        const char* folder;
        bool relative;
    } cases[] = {
        {"out", true},      {".", true},        {".\\Data", true}, {"./", true},
        {"..\\up", true},   {"ab:c", true},     {"C:\\Out", false}, {"c:out", false},
        {"\\Out", false},   {"/Out", false},    {"\\\\server\\share", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsRelativeFolder(c.folder), c.relative) << c.folder;
}

// The engine makes files and folders without looking first: the failed
// create alone must tell "something is there" from any other refusal.
TEST(PathFunctions, AFailedCreateTellsWhetherSomethingIsThere) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string dir = std::string(temp) + "sfx_create_test";
    CreateDirectoryA(dir.c_str(), NULL);
    std::string file = dir + "\\file", folder = dir + "\\folder";
    CloseHandle(CreateFileA(file.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));
    CreateDirectoryA(folder.c_str(), NULL);

    struct Case { std::string path; bool made, there; } cases[] = {
        {file, false, true}, {folder, false, true}, {dir + "\\missing\\x", false, false}, {dir + "\\file\\x", false, false},
        {dir + "\\new", true, false},
    };
    for (const Case& c : cases) {
        SfxFile made = PfCreateNewFile(c.path.c_str());
        EXPECT_EQ(made != SFX_FILE_ERROR, c.made) << "file " << c.path;
        if (made != SFX_FILE_ERROR) {
            PfClose(made);
            DeleteFileA(c.path.c_str());
        } else {
            EXPECT_EQ(PfCreateFoundExisting(), c.there) << "file " << c.path;
        }
        bool madeFolder = PfCreateDirectory(c.path.c_str());
        EXPECT_EQ(madeFolder, c.made) << "folder " << c.path;
        if (madeFolder) RemoveDirectoryA(c.path.c_str());
        else EXPECT_EQ(PfCreateFoundExisting(), c.there) << "folder " << c.path;
    }

    RemoveDirectoryA(folder.c_str());
    DeleteFileA(file.c_str());
    RemoveDirectoryA(dir.c_str());
}
