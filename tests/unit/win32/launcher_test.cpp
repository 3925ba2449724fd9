// RunUtility on the real registry and shell: what the utility is handed for
// the spanned-set flags and for the longest paths (never a cut one). The
// utility is the driver's probe program, which records its command line.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "launch/launcher.h"
#include "state/sfx_state.h"

namespace {

// Stands between the fields of the command line that the packaged case expects: the verb, the
// executable's name and the quoted archive path.
const wchar_t kDelimiter[] = L"{20083F0D-D8B0-49E2-B454-D6DA05DFFB81}";

// The record is patched data in a read-only section: for these cases it is
// made writable, and the flags are put back afterwards.
void SetStubFlags(uint32_t flags) {
    // The cast drops the const of the record, and volatile makes the store below really happen,
    // since the compiler may otherwise treat the value of a const object as fixed. The ASSERT
    // leaves only this function when it fails, so a caller carries on with the old flags.
    volatile SfxStubRecord* record = const_cast<volatile SfxStubRecord*>(&SfxRecord);
    DWORD old;
    ASSERT_TRUE(VirtualProtect((void*)record, sizeof *record, PAGE_READWRITE, &old));
    record->StubFlags = flags;
}

// Cuts the path before its last backslash, so "C:\a\b.exe" gives "C:\a"; a path without a
// backslash comes back whole.
std::wstring Folder(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\")); }

// Each case gets a probe registered as the utility in its own folder and the flags as they were
// before. A case sets flags and archive path, calls RunUtility, then reads with Handed what the
// started probe recorded.
class Launcher : public ::testing::Test {
protected:
    std::wstring dir, probe, log;
    uint32_t savedFlags = 0;

    void SetUp() override {
        savedFlags = SfxRecord.StubFlags;
        wchar_t temp[MAX_PATH], self[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        dir = std::wstring(temp) + L"launcher_test_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(dir.c_str(), nullptr);
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring source = Folder(Folder(self)) + L"\\driver\\utility_probe.exe";
        probe = dir + L"\\tavrel.exe";
        ASSERT_TRUE(CopyFileW(source.c_str(), probe.c_str(), FALSE)) << "no probe at the driver's folder";
        // The probe writes its record beside itself under its own file name plus ".log", so a copy
        // under another name has another log.
        log = probe + L".log";
        // Clears what an interrupted run may have left, so that the command written below is the
        // only one under this key.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, L"tavrel");
        // The shell puts the archive path in place of %1; the quotes around it are the ones the
        // cases expect in the handed text.
        std::wstring command = L"\"" + probe + L"\" \"%1\"";
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"tavrel\\shell\\open\\command", 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr), ERROR_SUCCESS);
        // The registry counts bytes, not characters: two for each wchar_t, with the terminating
        // zero included.
        RegSetValueExW(key, nullptr, 0, REG_SZ, (const BYTE*)command.c_str(), (DWORD)(command.size() + 1) * 2);
        RegCloseKey(key);
        Sfx.OriginalProgramPath[0] = 0;
    }

    // Runs after a failed assertion as well, so it removes the keys of the packaged case whichever
    // case ran; deleting something absent merely fails and is ignored. The files go before the
    // folder, because RemoveDirectoryW takes only an empty one.
    void TearDown() override {
        SetStubFlags(savedFlags);
        RegDeleteTreeW(HKEY_CLASSES_ROOT, L"tavrel");
        RegDeleteTreeW(HKEY_CLASSES_ROOT, L".qvcloud");
        RegDeleteTreeW(HKEY_CLASSES_ROOT, L"AppXlauncher_test");
        DeleteFileW(log.c_str());
        DeleteFileW(probe.c_str());
        RemoveDirectoryW(dir.c_str());
        Sfx.OriginalProgramPath[0] = 0;
    }

    // The probe's command line after its own quoted path; waits for its
    // record with a deadline (it runs on its own once started).
    std::wstring Handed() {
        // The unsigned difference stays right when the tick count wraps to zero. The continue
        // below still passes through Sleep, so waiting does not spin.
        for (DWORD start = GetTickCount(); GetTickCount() - start < 20000; Sleep(20)) {
            // Sharing for reading only makes this open fail while the probe still holds its log
            // open for writing, so a half-written record is not picked up.
            HANDLE f = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (f == INVALID_HANDLE_VALUE) continue;
            char buffer[4096];
            DWORD n = 0;
            ReadFile(f, buffer, sizeof buffer - 1, &n, nullptr);
            CloseHandle(f);
            // Removed once read, so that the next call in the same case waits for a new record
            // instead of returning this one.
            DeleteFileW(log.c_str());
            std::string text(buffer, n);
            // With "CMDLINE abc" the line end is found at 11, and 11 - 8 leaves the 3 characters
            // wanted.
            std::string line = text.substr(8, text.find("\r\n") - 8);  // after "CMDLINE "
            // The length -1 makes the count include the terminating zero, hence the string of w -
            // 1 characters.
            int w = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0);
            std::wstring wide(w - 1, L'\0');
            MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, &wide[0], w);
            // The search starts at 1 to pass the opening quote; close + 2 then skips the closing
            // quote and one space. For "C:\t.exe" in quotes the closing quote is at 9 and the
            // arguments start at 11.
            size_t close = wide.find(L'"', 1);
            return wide.substr(close + 2);
        }
        ADD_FAILURE() << "the probe was not started";
        return L"";
    }

    // The strict comparison keeps room for the terminating zero, as lstrcpyW checks no bounds.
    void SetArchive(const std::wstring& path) {
        ASSERT_LT(path.size(), (size_t)SFX_ORIGINAL_PATH_FIELD);
        lstrcpyW(Sfx.OriginalProgramPath, path.c_str());
    }
};

// Only SFX_SPANNED without SFX_EXE_VOLUMES changes the extension to .zip. No span file is ever
// created here: the case is about the name handed over, not about a file behind it.
TEST_F(Launcher, SpannedSetsWithZipVolumesHandTheZipName) {
    struct Case {
        uint32_t flags;
        const wchar_t* handed;
    } cases[] = {
        {0, L"span.exe"},
        {SFX_SPANNED, L"span.zip"},
        {SFX_SPANNED | SFX_EXE_VOLUMES, L"span.exe"},
        {SFX_EXE_VOLUMES, L"span.exe"},
    };
    for (const Case& c : cases) {
        SetStubFlags(c.flags);
        SetArchive(dir + L"\\span.exe");
        ASSERT_TRUE(RunUtility()) << c.flags;
        EXPECT_EQ(Handed(), L"\"" + dir + L"\\" + c.handed + L"\"") << c.flags;
    }
}

TEST_F(Launcher, TheLongestPathIsHandedWholeAndALongerOneNotAtAll) {
    SetStubFlags(0);
    // The 5 is the backslash and ".exe": a folder of 40 characters gets 215 times "n", and 40 + 1
    // + 215 + 4 is 260.
    std::wstring longest = dir + L"\\" + std::wstring(260 - dir.size() - 5, L'n') + L".exe";
    ASSERT_EQ(longest.size(), 260u);
    SetArchive(longest);
    ASSERT_TRUE(RunUtility());
    EXPECT_EQ(Handed(), L"\"" + longest + L"\"");

    // One more: refused rather than cut, and nothing is started.
    SetArchive(longest + L"x");
    EXPECT_FALSE(RunUtility());
    EXPECT_EQ(GetFileAttributesW(log.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Launcher, PackagedParametersHoldTheLongestExecutableAndPath) {
    SetStubFlags(0);
    // Without the ordinary open command the utility can only be found through the packaged
    // registration built below.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"tavrel");
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L".qvcloud\\OpenWithProgids", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr), ERROR_SUCCESS);
    // The identifier is the value's name and its data is empty: 2 bytes hold just the terminating
    // zero.
    RegSetValueExW(key, L"AppXlauncher_test", 0, REG_SZ, (const BYTE*)L"", 2);
    RegCloseKey(key);
    // 255 + 4 makes 259 characters, which with the terminating zero exactly fill the 260 given to
    // FindPackagedUtility.
    std::wstring id = L"TavrelComputing.Test!App", executable = std::wstring(255, L'e') + L".exe";
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"AppXlauncher_test\\Application", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, L"AppUserModelID", 0, REG_SZ, (const BYTE*)id.c_str(), (DWORD)(id.size() + 1) * 2);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"AppXlauncher_test\\Shell\\open", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, L"PackageRelativeExecutable", 0, REG_SZ, (const BYTE*)executable.c_str(),
                   (DWORD)(executable.size() + 1) * 2);
    RegCloseKey(key);

    wchar_t found[260];
    ASSERT_TRUE(FindPackagedUtility(found, 260));
    EXPECT_EQ(std::wstring(found), executable);
    // The launcher is found by the shell's search: here the probe's folder
    // under the launcher's name, at the front of the search path.
    std::wstring helper = dir + L"\\TavrelUWPHelper.exe";
    ASSERT_TRUE(CopyFileW(probe.c_str(), helper.c_str(), FALSE));
    wchar_t path[32767];
    DWORD n = GetEnvironmentVariableW(L"PATH", path, 32767);
    std::wstring saved(path, n);
    SetEnvironmentVariableW(L"PATH", (dir + L";" + saved).c_str());
    std::wstring longest = dir + L"\\" + std::wstring(260 - dir.size() - 5, L'p') + L".exe";
    SetArchive(longest);
    std::wstring helperLog = helper + L".log";
    // Handed polls the member log, and the copy started here writes under the helper's name. The
    // second swap restores the member for TearDown.
    log.swap(helperLog);
    // The result is kept and asserted only after the search path is restored and the helper
    // deleted, since a failing ASSERT would leave at once and skip both. Handed is not called
    // without a start, which would wait out its whole deadline.
    bool started = RunUtility();
    std::wstring handed = started ? Handed() : L"";
    log.swap(helperLog);
    SetEnvironmentVariableW(L"PATH", saved.c_str());
    DeleteFileW(helper.c_str());
    ASSERT_TRUE(started);
    EXPECT_EQ(handed, L"RunExe" + std::wstring(kDelimiter) + executable + kDelimiter + L"\"" + longest + L"\"");
}

}  // namespace
