// utility_probe: stands in for the archive utility and its packaged
// launcher in the launcher tests. It writes what it was started with to the
// file named like itself with ".log" added, one line each:
//   CMDLINE <its command line>
//   CWD <its current folder>
// and ends. UTF-8. The file appears whole (written aside, then renamed), so
// a test that waits for it never reads half of it.
#include <windows.h>

#include <string>

namespace {

std::string Utf8(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
    return s;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    wchar_t self[MAX_PATH + 8], aside[MAX_PATH + 16], folder[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 2;
    lstrcatW(self, L".log");
    lstrcpyW(aside, self);
    lstrcatW(aside, L".part");
    if (!GetCurrentDirectoryW(MAX_PATH, folder)) folder[0] = 0;
    std::string text = "CMDLINE " + Utf8(GetCommandLineW()) + "\r\nCWD " + Utf8(folder) + "\r\n";
    HANDLE f = CreateFileW(aside, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 3;
    DWORD written;
    BOOL ok = WriteFile(f, text.data(), (DWORD)text.size(), &written, nullptr) && written == text.size();
    CloseHandle(f);
    return ok && MoveFileExW(aside, self, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
