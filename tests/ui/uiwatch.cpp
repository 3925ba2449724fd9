// uiwatch: runs a program (normally the e2e driver) with uiwatch_hook.dll
// installed as a global hook and UIWATCH_LOG set, and exits with its code.
//
//   uiwatch [--hook DLL] [--set NAME=VALUE | --unset NAME]... LOGFILE PROGRAM [ARGS...]
//
// --hook names the copy of uiwatch_hook.dll to install (default: the one
// beside this program); watchers that may run at the same time each take a
// copy of their own. --set and --unset change the environment that the
// program (and what it starts) inherits. The rest of the command line after
// LOGFILE is passed on unchanged.
#include <windows.h>

#include <stdio.h>

static const wchar_t* SkipWord(const wchar_t* p) {
    while (*p == L' ' || *p == L'\t') p++;
    bool quoted = false;
    for (; *p; p++) {
        if (*p == L'"') quoted = !quoted;
        else if (!quoted && (*p == L' ' || *p == L'\t')) break;
    }
    while (*p == L' ' || *p == L'\t') p++;
    return p;
}

int wmain(int argc, wchar_t** argv) {
    wchar_t dll[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, dll, MAX_PATH);
    while (n > 0 && dll[n - 1] != L'\\' && dll[n - 1] != L'/') n--;
    lstrcpyW(dll + n, L"uiwatch_hook.dll");
    int at = 1;
    for (; at + 1 < argc; at += 2) {
        if (!wcscmp(argv[at], L"--hook")) {
            GetFullPathNameW(argv[at + 1], MAX_PATH, dll, nullptr);
        } else if (!wcscmp(argv[at], L"--unset")) {
            SetEnvironmentVariableW(argv[at + 1], nullptr);
        } else if (!wcscmp(argv[at], L"--set")) {
            wchar_t* eq = wcschr(argv[at + 1], L'=');
            if (!eq) break;
            *eq = 0;
            SetEnvironmentVariableW(argv[at + 1], eq + 1);
        } else {
            break;
        }
    }
    if (argc - at < 2) {
        fprintf(stderr, "usage: uiwatch [--hook DLL] [--set NAME=VALUE | --unset NAME]... LOGFILE PROGRAM [ARGS...]\n");
        return 2;
    }
    HMODULE module = LoadLibraryW(dll);
    if (!module) {
        fprintf(stderr, "uiwatch: cannot load %ls\n", dll);
        return 2;
    }
    HOOKPROC sent = (HOOKPROC)GetProcAddress(module, "UiWatchSent@12");
    if (!sent) sent = (HOOKPROC)GetProcAddress(module, "UiWatchSent");
    HOOKPROC posted = (HOOKPROC)GetProcAddress(module, "UiWatchPosted@12");
    if (!posted) posted = (HOOKPROC)GetProcAddress(module, "UiWatchPosted");
    HHOOK h1 = sent ? SetWindowsHookExW(WH_CALLWNDPROCRET, sent, module, 0) : nullptr;
    HHOOK h2 = posted ? SetWindowsHookExW(WH_GETMESSAGE, posted, module, 0) : nullptr;
    if (!h1 || !h2) {
        fprintf(stderr, "uiwatch: cannot install the hooks\n");
        return 2;
    }
    SetEnvironmentVariableW(L"UIWATCH_LOG", argv[at]);
    // The hook compares this with its own path as the system gives it.
    wchar_t loaded[MAX_PATH];
    if (GetModuleFileNameW(module, loaded, MAX_PATH)) SetEnvironmentVariableW(L"UIWATCH_HOOK", loaded);

    const wchar_t* rest = GetCommandLineW();
    for (int i = 0; i <= at; i++) rest = SkipWord(rest);
    wchar_t* command = _wcsdup(rest);
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        fprintf(stderr, "uiwatch: cannot start %ls\n", rest);
        return 3;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    UnhookWindowsHookEx(h1);
    UnhookWindowsHookEx(h2);
    return (int)code;
}
