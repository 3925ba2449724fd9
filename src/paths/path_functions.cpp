// Path helpers over the process's 8-bit text.
#include "paths/path_functions.h"

#include <string.h>

#include "platform/platform.h"
#include "state/sfx_state.h"

// Tests, cuts and joins paths, in place or in buffers the caller supplies. The scans step with
// PfCharNext, and the folder helpers build on them: BesideStartedFile takes its base from
// StartedProgramFolder, which cuts the text that StartedProgramPath converts from
// Sfx.OriginalProgramPath. While that field is empty, all three return false.
bool IsPathSeparator(char ch) { return ch == '\\' || ch == '/'; }

bool IsAsciiLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

// An empty folder counts as relative; "C:sub" does not, though it has no separator after the
// colon.
bool IsRelativeFolder(const char* folder) {
    return !(IsAsciiLetter(folder[0]) && folder[1] == ':') && !IsPathSeparator(folder[0]);
}

bool IsDoubleByteChar(const char* p) { return PfCharNext(p) > p + 1; }

size_t PathChars(const char* s) {
    size_t n = 0;
    // A four-byte UTF-8 character takes a surrogate pair in UTF-16, so it counts 2 here and 1 in
    // CharCount.
    for (const char* p = s; *p; p = PfCharNext(p)) n += (unsigned char)*p >= 0xF0 && PfCharNext(p) == p + 4 ? 2 : 1;
    return n;
}

size_t CharCount(const char* s) {
    size_t n = 0;
    for (const char* p = s; *p; p = PfCharNext(p)) n++;
    return n;
}

const char* LastChar(const char* s) {
    if (!*s) return NULL;
    const char* last = s;
    for (const char* p = s; *p; p = PfCharNext(p)) last = p;
    return last;
}

char* LastChar(char* s) { return (char*)LastChar((const char*)s); }

const char* FindLastSeparator(const char* s) {
    const char* found = NULL;
    for (const char* p = s; *p; p = PfCharNext(p))
        if (IsPathSeparator(*p) && !IsDoubleByteChar(p)) found = p;
    return found;
}

char* FindLastSeparator(char* s) { return (char*)FindLastSeparator((const char*)s); }

const char* FileNamePart(const char* s) {
    const char* separator = FindLastSeparator(s);
    return separator ? separator + 1 : s;
}

char* FileNamePart(char* s) { return (char*)FileNamePart((const char*)s); }

// The caller's buffer needs one spare byte. Empty text becomes "\".
void AddTrailingSeparator(char* s) {
    const char* last = LastChar(s);
    if (!last || !IsPathSeparator(*last) || IsDoubleByteChar(last)) strcat(s, "\\");
}

bool StripTrailingSeparator(char* s) {
    // A separator right after the root stays: "C:\", "\\" and "\" are left alone.
    const char* root = s;
    if ((IsPathSeparator(s[0]) && IsPathSeparator(s[1])) || (IsAsciiLetter(s[0]) && s[1] == ':')) root = s + 2;
    char* last = LastChar(s);
    // In "C:\" the last character is at root itself, not past it, so it stays; "C:\a\" becomes
    // "C:\a".
    if (last && last > root && IsPathSeparator(*last) && !IsDoubleByteChar(last)) {
        *last = 0;
        return true;
    }
    return false;
}

bool PathExists(const char* path, uint32_t* isFolder) {
    uint32_t attributes = 0;
    if (!PfFindFirst(path, &attributes, NULL)) return false;
    // isFolder is left untouched for a plain file, so the caller sets it to 0 first.
    if ((attributes & SFX_ATTR_FOLDER) && isFolder) *isFolder = SFX_ATTR_FOLDER;
    return true;
}

bool DriveIsValid(const char* path) {
    char root[4] = {path[0], ':', '\\', 0};
    uint32_t type = PfDriveType(root);
    return type != 0 && type != 1;
}

bool CreateFolder(const char* path) { return PfCreateDirectory(path); }

bool StartedProgramPath(char* out, int size) {
    return Sfx.OriginalProgramPath[0] && PfWideToAnsi(Sfx.OriginalProgramPath, out, size);
}

bool StartedProgramFolder(char* out, int size) {
    char* separator;
    if (!StartedProgramPath(out, size) || !(separator = FindLastSeparator(out))) return false;
    // "C:\a.exe" is cut after the separator, giving "C:\"; "C:\d\a.exe" is cut at it, giving
    // "C:\d". The first test keeps separator[-1] inside out.
    separator[separator > out && separator[-1] == ':' ? 1 : 0] = 0;
    return true;
}

bool BesideStartedFile(const char* folder, char* out, size_t room) {
    // One UTF-16 unit takes at most three bytes in UTF-8.
    char directory[SFX_ORIGINAL_PATH_FIELD * 3];
    if (!IsRelativeFolder(folder) || !StartedProgramFolder(directory, sizeof directory)) return false;
    size_t a = strlen(directory);
    if (folder[0] == '.' && !folder[1]) {
        if (a + 1 > room) return false;
        memcpy(out, directory, a + 1);
        return true;
    }
    const char* last = LastChar(directory);
    size_t gap = last && IsPathSeparator(*last) && !IsDoubleByteChar(last) ? 0 : 1;
    size_t b = strlen(folder);
    // "C:\d" and "sub" need 4 + 1 + 3 + 1 = 9 bytes; out is not written when room is smaller.
    if (a + gap + b + 1 > room) return false;
    memcpy(out, directory, a);
    if (gap) out[a] = '\\';
    memcpy(out + a + gap, folder, b + 1);
    return true;
}
