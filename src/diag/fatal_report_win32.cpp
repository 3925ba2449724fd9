// The fatal path: a box, the report file "QVSFX32.RPT", a second box, exit 1.
#include <windows.h>

#include "diag/error_path.h"
#include "diag/fatal_report.h"

#include "diag/messages.h"
#include "diag/run_log.h"
#include "state/sfx_state.h"

static const char ReportFileName[] = "QVSFX32.RPT";

// The system's version test: each part of mask compared with condition.
static bool VersionTest(DWORD mask, BYTE condition, DWORD major, DWORD minor) {
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    info.dwMajorVersion = major;
    info.dwMinorVersion = minor;
    DWORDLONG conditions = 0;
    for (DWORD part = 1; part <= mask; part <<= 1)
        if (mask & part) conditions = VerSetConditionMask(conditions, part, condition);
    return VerifyVersionInfoW(&info, mask, conditions) != 0;
}

// The first of 0..9 that the version part equals, else 10.
static int OsVersionPart(DWORD part) {
    int i = 0;
    while (i < 10 && !VersionTest(part, VER_EQUAL, i, i)) i++;
    return i;
}

static int OsMajorVersion() { return OsVersionPart(VER_MAJORVERSION); }
static int OsMinorVersion() { return OsVersionPart(VER_MINORVERSION); }

static bool IsNtFamily() {
    return VersionTest(VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL, 5, 1);
}

// Formats one line of the report and writes it as it is; a line that does not
// fit is left out rather than reported again from inside the report.
static void WriteLine(HANDLE file, uint32_t id, ...) {
    char line[400];
    va_list args;
    va_start(args, id);
    int n = PfFormatV(line, sizeof line, LoadMessage(id), args);
    va_end(args);
    DWORD written;
    if (n > 0) WriteFile(file, line, (DWORD)n, &written, NULL);
}

static void WriteDiagnostics(HANDLE file) {
    SYSTEMTIME now;
    GetSystemTime(&now);
    WriteLine(file, MSG_REPORT_DATE, now.wMonth, now.wDay, now.wYear, now.wHour, now.wMinute);
    char module[MAX_PATH + 1] = "";
    DWORD n = GetModuleFileNameA(NULL, module, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) module[0] = 0;
    WriteLine(file, MSG_REPORT_MODULE, module);
    WriteLine(file, MSG_REPORT_OS_VERSION, OsMajorVersion(), OsMinorVersion());
    WriteLine(file, IsNtFamily() ? MSG_REPORT_NT : MSG_REPORT_95);
    MEMORYSTATUS memory = {};
    memory.dwLength = sizeof memory;
    GlobalMemoryStatus(&memory);
    // The load in percent, then four sizes in KiB (the page file's left out);
    // their messages are numbered in that order.
    const DWORD figures[] = {memory.dwMemoryLoad, (DWORD)(memory.dwTotalPhys >> 10),
                             (DWORD)(memory.dwAvailPhys >> 10), (DWORD)(memory.dwTotalVirtual >> 10),
                             (DWORD)(memory.dwAvailVirtual >> 10)};
    static_assert(MSG_REPORT_AVAIL_VIRTUAL - MSG_REPORT_MEMORY_LOAD == 4, "memory lines numbered in order");
    for (int i = 0; i < 5; i++) WriteLine(file, MSG_REPORT_MEMORY_LOAD + i, figures[i]);
}

void InternalErrorAt(const char* module, int place) {
    if (Sfx.InternalErrorCount++ != 0) ExitProcess(1);
    // What the platform holds back of the output file reaches it, as the
    // writes before this point would have.
    if (TheRun.Output.File != SFX_NO_FILE) PfFlush(TheRun.Output.File);
    if (CatchUpMeter) CatchUpMeter();
    char text[401 + 2];
    if (FormatText(text, 401, LoadMessage(MSG_INTERNAL_ERROR), module, SourceLine(place)) < 0) text[0] = 0;
    ShowBox(Sfx.MainWindow, text, NULL, MB_OK | MB_ICONWARNING);
    HANDLE file = CreateFileA(ReportFileName, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_ARCHIVE, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        lstrcatA(text, "\r\n");
        DWORD written;
        WriteFile(file, text, (DWORD)lstrlenA(text), &written, NULL);
        if (const char* source = SourceFile(place)) WriteLine(file, MSG_REPORT_SOURCE, source);
        WriteDiagnostics(file);
        CloseHandle(file);
        char saved[500];
        const char* closing = LoadMessage(MSG_REPORT_SAVED);
        if (FormatText(saved, sizeof saved, closing, ReportFileName) >= 0)
            ShowBox(Sfx.MainWindow, saved, NULL, MB_OK | MB_ICONWARNING);
    }
    ExitProcess(1);
}
