// utility_probe: stands in for the archive utility and its packaged
// launcher in the launcher tests. It appends what it was started with to
// the file named like itself with ".log" added, one line each:
//   CMDLINE <its command line>
//   CWD <its current folder>
// and ends. UTF-8.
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
    wchar_t self[MAX_PATH + 8], folder[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 2;
    lstrcatW(self, L".log");
    if (!GetCurrentDirectoryW(MAX_PATH, folder)) folder[0] = 0;
    std::string text = "CMDLINE " + Utf8(GetCommandLineW()) + "\r\nCWD " + Utf8(folder) + "\r\n";
    HANDLE f = CreateFileW(self, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 3;
    DWORD written;
    WriteFile(f, text.data(), (DWORD)text.size(), &written, nullptr);
    CloseHandle(f);
    return 0;
}
