// The run's log and the caller's console, and the one way boxes are shown.
#include <windows.h>

#include <string.h>

#include "diag/messages.h"
#include "diag/run_log.h"
#include "format/pe_layout.h"
#include "paths/path_functions.h"
#include "state/sfx_state.h"

enum { LOG_LINE = SFX_MESSAGE_BUFFER + 64 };

// Words of a list of zero-ended words, by number.
static const char* NthWord(const char* list, int n) {
    while (n--) list += strlen(list) + 1;
    return list;
}

// The words of the lines, and the meanings of the exit codes (then the
// program's code, and an interactive end). Literals: arrays get aligned.
#define EVENT_WORDS "start\0folder\0written\0replaced\0kept\0message\0run\0exit"
#define EXIT_MEANINGS                                                                                            \
    "all unzipped\0refused\0error\0cancelled\0files kept\0nothing unzipped\0program not started\0" \
    "wrong password\0program's code\0interactive"
enum { MEANING_PROGRAM = 8, MEANING_INTERACTIVE = 9 };

bool OpenRunLog(const char* given) {
    char path[SFX_PATH_FIELD * 2];
    if (BesideStartedFile(given, path, sizeof path)) given = path;
    HANDLE file = CreateFileA(given, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return false;
    Sfx.LogHandle = (intptr_t)file;
    return true;
}

// A process that has a console already (Wine gives a program started from
// a console that console) fails to attach and writes to its own.
void AttachCallerConsole() {
    AttachConsole(ATTACH_PARENT_PROCESS);
    HANDLE console = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (console != INVALID_HANDLE_VALUE) Sfx.ConsoleHandle = (intptr_t)console;
}

static void WriteTo(intptr_t handle, const char* text, DWORD length) {
    DWORD written;
    if (handle) WriteFile((HANDLE)handle, text, length, &written, NULL);
}

__attribute__((noinline)) void LogEvent(LogEventKind kind, const char* text) {
    SfxState& sfx = SfxInRegister();
    bool console = sfx.ConsoleHandle && (kind == LOG_MESSAGE || kind == LOG_EXIT);
    if (!sfx.LogHandle && !console) return;
    char line[LOG_LINE];
    char* p = line;
    char* end = line + sizeof line - 2;
    for (const char* word = NthWord(EVENT_WORDS, kind); *word;) *p++ = *word++;
    *p++ = ':';
    *p++ = ' ';
    // A text of several lines stays one: its breaks become blanks.
    for (; *text && p < end; text++) *p++ = (unsigned char)*text < ' ' ? ' ' : *text;
    *p++ = '\r';
    *p++ = '\n';
    WriteTo(sfx.LogHandle, line, (DWORD)(p - line));
    if (console) WriteTo(sfx.ConsoleHandle, line, (DWORD)(p - line));
}

// The file version (its two numbers) of the program's version information,
// as Explorer shows it: found in the image's resources by the signature of
// its fixed part.
static const DWORD* FixedVersion() {
    static DWORD none[2];
    const BYTE* image = (const BYTE*)Sfx.InstanceHandle;
    const BYTE* optional = image + *(const DWORD*)(image + PE_NEW_HEADER_FIELD) + PE_OPTIONAL_HEADER;
    const DWORD* directory = (const DWORD*)(optional + PE_OPT_DIRECTORIES + 8 * PE_DIRECTORY_RESOURCES);
    const DWORD* data = (const DWORD*)(image + directory[0]);
    for (DWORD i = 0; i < directory[1] / 4; i++)
        if (data[i] == 0xFEEF04BD) return data + i + 2;
    return none;
}

__attribute__((noinline)) void LogStart(const char* arguments, size_t length) {
    char line[SFX_MESSAGE_BUFFER];
    char started[SFX_PATH_FIELD];
    const char* path = StartedProgramPath(started, sizeof started) ? started : Sfx.ProgramPath;
    const DWORD* version = FixedVersion();
    int n = FormatText(line, sizeof line, "%s %d.%d.%d.%d ", path, HIWORD(version[0]),
                       LOWORD(version[0]), HIWORD(version[1]), LOWORD(version[1]));
    if (n < 0) n = 0;
    if (length > sizeof line - 1 - n) length = sizeof line - 1 - n;
    memcpy(line + n, arguments, length);
    line[n + length] = 0;
    LogEvent(LOG_START, line);
}

void LogExit(int code, bool programEnded) {
    int meaning = programEnded ? MEANING_PROGRAM : !Sfx.AutoMode && code == 0 ? MEANING_INTERACTIVE : code;
    char line[96];
    FormatText(line, sizeof line, "%d, %s", code, NthWord(EXIT_MEANINGS, meaning));
    LogEvent(LOG_EXIT, line);
}

int ShowBox(SfxWindow owner, const char* text, const char* caption, uint32_t type) {
    LogEvent(LOG_MESSAGE, text);
    // The answer that takes the question no further: OK, Cancel, Abort, No.
    static const uint8_t kLeftAlone[8] = {IDOK, IDCANCEL, IDABORT, IDNO, IDNO, IDCANCEL, IDCANCEL, IDOK};
    if (Sfx.Unattended) return kLeftAlone[type & 7];
    return MessageBoxA(owner, text, caption ? caption : LoadMessage(MSG_CAPTION), type);
}

void TellError(uint32_t id, const char* name) {
    const char* format = LoadMessage(id);
    const char* shown = FormatText(Sfx.MessageBuffer, SFX_MESSAGE_BUFFER, format, name) < 0 ? format : Sfx.MessageBuffer;
    ShowBox(NULL, shown, NULL, MB_OK | MB_ICONERROR);
}
