// "-AUTO [folder]" and "-NOAUTO", and the word splitter.
#include "startup/command_line.h"

#include <string.h>

#include "diag/messages.h"
#include "platform/platform.h"
#include "paths/path_functions.h"
#include "state/sfx_state.h"
#ifdef _WIN32
#include <windows.h>
#endif

char* FindBlank(char* text) {
    char* p = text;
    while (*p && *p != ' ') p = (char*)PfCharNext(p);
    return p;
}

// One rule for the 8-bit and the UTF-16 command line: the relaunch decides
// with the one and the copy finds its started file with the other, and a
// backslash before a quote must mean the same to both.
template <class C>
static C** SplitWords(const C* text, int* count) {
    size_t length = 0;
    while (text[length]) length++;
    size_t entries = (length + 2) / 2 + 1;
    C** words = (C**)PfAllocZero((uint32_t)(entries * sizeof(C*) + (length + 2) * sizeof(C)));
    *count = 0;
    if (!words) return NULL;
    C* out = (C*)(words + entries);
    bool inQuotes = false, inWord = false;
    int n = 0;
    for (const C* p = text; *p; p++) {
        C c = *p;
        if (inQuotes) {
            if (c == '"') inQuotes = false;
            else *out++ = c;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) *out++ = 0;
            inWord = false;
        } else {
            if (!inWord) {
                words[n++] = out;
                inWord = true;
            }
            if (c == '"') inQuotes = true;
            else *out++ = c;
        }
    }
    if (inWord) *out = 0;
    words[n] = NULL;
    *count = n;
    return words;
}

char** SplitArguments(const char* text, int* count) { return SplitWords(text, count); }

SfxWideChar** SplitArgumentsWide(const SfxWideChar* text, int* count) { return SplitWords(text, count); }

void ReleaseArguments(void* block) { PfFree(block); }

static void UpperCase(char* from, char* to) {
#ifdef _WIN32
    CharUpperBuffA(from, (DWORD)(to - from));
#else
    for (char* p = from; p < to; p++)
        if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
#endif
}

static void LoadKeyword(char* out, size_t size, uint32_t number) {
    strncpy(out, LoadMessage(number), size - 1);
    out[size - 1] = 0;
}

// Letters in any case, as the option word itself; the keywords are ASCII.
static bool StartsWithKeyword(const char* word, const char* keyword) {
    for (; *keyword; word++, keyword++) {
        char c = *word >= 'a' && *word <= 'z' ? (char)(*word - 'a' + 'A') : *word;
        if (c != *keyword) return false;
    }
    return true;
}

// A word after "-AUTO" that begins with "-" (without it): what to do with
// files that are there, or where the password is. Any other such word is
// passed over, as before. The text's length rule bounds the file's path.
static void TakeAutoWord(const char* word) {
    char keyword[16];
    LoadKeyword(keyword, sizeof keyword, MSG_KEYWORD_PASSWORD_FILE);
    if (StartsWithKeyword(word, keyword)) {
        strcpy(Sfx.PasswordFile, word + strlen(keyword));
        Sfx.PasswordFromFile = 1;
        return;
    }
    LoadKeyword(keyword, sizeof keyword, MSG_KEYWORD_OVERWRITE);
    if (StartsWithKeyword(word, keyword) && !word[strlen(keyword)]) Sfx.ExistingFiles = EXISTING_REPLACE;
    LoadKeyword(keyword, sizeof keyword, MSG_KEYWORD_KEEP);
    if (StartsWithKeyword(word, keyword) && !word[strlen(keyword)]) Sfx.ExistingFiles = EXISTING_KEEP;
}

// Characters as Windows counts them: the bytes of a UTF-8 text are more.
static bool FitsPathLimit(const char* text) { return PathChars(text) <= SFX_PATH_LIMIT && strlen(text) < SFX_PATH_FIELD; }

AutoOption ParseCommandLine(char* text) {
    char autoWord[16], noAutoWord[16];
    LoadKeyword(autoWord, sizeof autoWord, MSG_KEYWORD_AUTO);
    LoadKeyword(noAutoWord, sizeof noAutoWord, MSG_KEYWORD_NOAUTO);
    size_t autoLength = strlen(autoWord), noAutoLength = strlen(noAutoWord);

    char* p = text;
    while (*p && *p != '-' && *p != '/') p = (char*)PfCharNext(p);
    if (!*p) return AUTO_OPTION_NONE;
    p++;
    size_t shorter = autoLength < noAutoLength ? autoLength : noAutoLength;
    if (strlen(p) < shorter) return AUTO_OPTION_NONE;
    UpperCase(p, FindBlank(p));
    if (strncmp(p, noAutoWord, noAutoLength) == 0) {
        Sfx.AutoMode = 0;
        return AUTO_OPTION_OFF;
    }
    if (strncmp(p, autoWord, autoLength) != 0) return AUTO_OPTION_NONE;
    Sfx.AutoMode = 1;
    p += autoLength;
    if (!*p) return AUTO_OPTION_ON;
    while (*p == ' ') p++;
    if (!*p) return AUTO_OPTION_ON;
    // A text over the limit is refused whole; its message names the folder
    // unless the folder alone would fit.
    bool tooLong = !FitsPathLimit(p);
    AutoOption option = AUTO_OPTION_ON;
    if (tooLong) {
        Sfx.AutoMode = 0;
        option = AUTO_OPTION_TOO_LONG;
    }
    int count;
    char** words = SplitArguments(p, &count);
    if (!words) return option;
    // An empty word ("") names no folder: the header's folder stays, rather
    // than the temporary folder that an empty one would bring.
    const char* folder = NULL;
    for (int i = 0; i < count; i++) {
        if (words[i][0] == '-') {
            if (!tooLong) TakeAutoWord(words[i] + 1);
        } else if (words[i][0] && !folder) {
            folder = words[i];
        }
    }
    if (!tooLong && folder) strcpy(Sfx.TargetFolder, folder);
    if (tooLong && (!folder || FitsPathLimit(folder))) option = AUTO_OPTION_LINE_TOO_LONG;
    ReleaseArguments(words);
    return option;
}

bool AsksForAutoMode(const char* text) {
    char autoWord[16];
    LoadKeyword(autoWord, sizeof autoWord, MSG_KEYWORD_AUTO);
    size_t autoLength = strlen(autoWord);
    int count;
    char** words = SplitArguments(text, &count);
    if (!words) return false;
    bool asked = false;
    for (int i = 0; i < count && !asked; i++) {
        char* word = words[i];
        if (word[0] != '-' && word[0] != '/') continue;
        char* end = word + strlen(word);
        UpperCase(word + 1, end);
        asked = (size_t)(end - word - 1) >= autoLength && strncmp(word + 1, autoWord, autoLength) == 0;
    }
    ReleaseArguments(words);
    return asked;
}
