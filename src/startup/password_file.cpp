// The password file: its first line, as bytes, without its CR/LF. mksfx's
// --password-file reads the same file the same way, so the one file that
// made the archive opens it, in any script (UTF-8 as it stands).
#include "startup/password_file.h"

#include <windows.h>

#include <string.h>

#include "diag/messages.h"
#include "diag/run_log.h"
#include "paths/path_functions.h"
#include "state/sfx_state.h"

enum {
    FILE_PASSWORD_MAX = 254,              // what the password dialog keeps
    UTF8_MARK = 3,                        // EF BB BF, which Notepad writes first
    READ_SIZE = UTF8_MARK + FILE_PASSWORD_MAX + 2,  // enough to tell a longer line
    FILE_NOTICE_BUFFER = 600,
};

static bool Refuse(uint32_t id, const char* path) {
    TellError(id, path);
    return false;
}

bool TakePasswordFile(const char* given) {
    if (!given) return true;
    // A relative path counts from the started file's folder, as a relative
    // target folder does: the copy runs elsewhere.
    char path[SFX_PATH_FIELD * 2];
    if (!given[0]) return Refuse(MSG_PASSWORD_FILE_MISSING, given);
    if (BesideStartedFile(given, path, sizeof path))
        given = path;
    HANDLE file = CreateFileA(given, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return Refuse(missing ? MSG_PASSWORD_FILE_MISSING : MSG_PASSWORD_FILE_UNREADABLE, given);
    }
    char line[READ_SIZE + 1];
    DWORD got = 0, more = 0;
    // A pipe or a device is no file: a read could wait for a writer for ever.
    bool read = GetFileType(file) == FILE_TYPE_DISK;
    // A read may stop short of the size asked: go on until the file ends.
    while (read && got < READ_SIZE) {
        read = ReadFile(file, line + got, READ_SIZE - got, &more, NULL) != 0;
        if (read && more == 0) break;
        got += more;
    }
    CloseHandle(file);
    if (!read) return Refuse(MSG_PASSWORD_FILE_UNREADABLE, given);
    // The byte-order mark is no part of the password, as mksfx reads it.
    char* text = line;
    if (got >= UTF8_MARK && memcmp(line, "\xEF\xBB\xBF", UTF8_MARK) == 0) {
        text += UTF8_MARK;
        got -= UTF8_MARK;
    }
    DWORD length = 0;
    while (length < got && text[length] != '\r' && text[length] != '\n') length++;
    if (length == 0) return Refuse(MSG_PASSWORD_FILE_EMPTY, given);
    if (length > FILE_PASSWORD_MAX) return Refuse(MSG_PASSWORD_FILE_TOO_LONG, given);
    // A zero byte would end the password early: no text file holds one.
    if (memchr(text, 0, length)) return Refuse(MSG_PASSWORD_FILE_UNREADABLE, given);
    char* password = (char*)GlobalAlloc(GPTR, length + 1);
    if (!password) return Refuse(MSG_PASSWORD_FILE_UNREADABLE, given);
    memcpy(password, text, length);
    SecureZeroMemory(line, sizeof line);
    if (Sfx.Password) GlobalFree(Sfx.Password);
    Sfx.Password = password;
    Sfx.PasswordFromFile = 1;
    return true;
}
