// The program a self-extractor starts after its unzip, in the tests of
// --run: it writes what it was given (its command line, working folder, own
// path and the files beside it) to the file named by SFX_PROBE_REPORT, then
// ends with the code in SFX_PROBE_EXIT, or by an access violation when
// SFX_PROBE_CRASH is set.
//
// A test holds it with two files: it creates SFX_PROBE_UP once it is held
// and goes on when SFX_PROBE_GO exists. With SFX_PROBE_SPAWN it holds
// nothing itself: it starts a child (itself, "--child=HANDLE") and ends at
// once, as an installer that starts itself again does. The child waits for
// its parent to end, is held as above, then writes "data=" and what
// data.txt beside it holds ("missing" when it is gone) to the report's path
// with ".child" appended.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { HOLD_LIMIT_MS = 120000 };  // a test that never opens the gate has failed anyway

static void Line(FILE* f, const char* key, const char* value) { fprintf(f, "%s=%s\n", key, value); }

static bool Env(const char* name, char* value, DWORD size) {
    DWORD n = GetEnvironmentVariableA(name, value, size);
    return n > 0 && n < size;
}

static void Hold() {
    char path[MAX_PATH];
    if (Env("SFX_PROBE_UP", path, sizeof path)) {
        HANDLE up = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        if (up != INVALID_HANDLE_VALUE) CloseHandle(up);
    }
    if (!Env("SFX_PROBE_GO", path, sizeof path)) return;
    DWORD start = GetTickCount();
    while (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < HOLD_LIMIT_MS) Sleep(10);
}

static int Child(HANDLE parent, const char* report) {
    WaitForSingleObject(parent, INFINITE);
    Hold();
    char path[MAX_PATH + 16], data[256] = "missing";
    GetModuleFileNameA(NULL, path, MAX_PATH);
    strcpy(strrchr(path, '\\') + 1, "data.txt");
    if (FILE* in = fopen(path, "rb")) {
        data[fread(data, 1, sizeof data - 1, in)] = 0;
        fclose(in);
    }
    strcpy(path, report);
    strcat(path, ".child");
    FILE* f = fopen(path, "wb");
    if (!f) return 98;
    Line(f, "data", data);
    fclose(f);
    return 9;
}

// A copy of this program with an inheritable handle of this process.
static void StartChild(const char* self) {
    HANDLE me;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &me, SYNCHRONIZE, TRUE, 0))
        return;
    char commandLine[MAX_PATH + 64];
    snprintf(commandLine, sizeof commandLine, "\"%s\" --child=%lu", self, (unsigned long)(ULONG_PTR)me);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    if (CreateProcessA(self, commandLine, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &child)) {
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char report[MAX_PATH], text[4096], self[MAX_PATH];
    if (!Env("SFX_PROBE_REPORT", report, sizeof report)) return 99;
    if (const char* child = strstr(GetCommandLineA(), " --child="))
        return Child((HANDLE)(ULONG_PTR)strtoul(child + 9, NULL, 10), report);
    FILE* f = fopen(report, "wb");
    if (!f) return 98;
    Line(f, "cmdline", GetCommandLineA());
    GetCurrentDirectoryA(sizeof text, text);
    Line(f, "cwd", text);
    GetModuleFileNameA(NULL, self, sizeof self);
    Line(f, "self", self);
    strcpy(text, self);
    char* slash = strrchr(text, '\\');
    if (slash) {
        strcpy(slash + 1, "*");
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(text, &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, "..")) Line(f, "file", found.cFileName);
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
    }
    fclose(f);
    if (GetEnvironmentVariableA("SFX_PROBE_SPAWN", text, sizeof text))
        StartChild(self);
    else
        Hold();
    if (GetEnvironmentVariableA("SFX_PROBE_CRASH", text, sizeof text)) *(volatile int*)0 = 1;
    if (GetEnvironmentVariableA("SFX_PROBE_EXIT", text, sizeof text)) return atoi(text);
    return 0;
}
