// The command line, read once: the word splitter, the hand-over's words and
// the user's options.
#include "startup/command_line.h"

#include <string.h>

#include "diag/messages.h"
#include "paths/path_functions.h"
#include "state/sfx_state.h"
#ifdef _WIN32
#include <windows.h>
#endif

static const char kInfoWord[] = "-info";
static const char kParentWord[] = "-parent=";

template <class C>
static size_t TextLength(const C* text) {
    size_t n = 0;
    while (text[n]) n++;
    return n;
}

// One rule for the 8-bit and the UTF-16 command line: the relaunch decides
// with the one and the copy finds its started file with the other, and a
// backslash before a quote must mean the same to both.
template <class C>
static C** SplitWords(const C* text, size_t length, int* count) {
    size_t entries = (length + 2) / 2 + 1;
    C** words = (C**)PfAllocZero((uint32_t)(entries * sizeof(C*) + (length + 2) * sizeof(C)));
    *count = 0;
    if (!words) return NULL;
    C* out = (C*)(words + entries);
    bool inQuotes = false, inWord = false;
    int n = 0;
    for (const C* p = text; p < text + length; p++) {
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

char** SplitArguments(const char* text, int* count) { return SplitWords(text, strlen(text), count); }

SfxWideChar** SplitArgumentsWide(const SfxWideChar* text, int* count) {
    return SplitWords(text, TextLength(text), count);
}

void ReleaseArguments(void* block) { PfFree(block); }

template <class C>
static bool SameText(const C* text, const char* ascii, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (text[i] != (C)ascii[i]) return false;
    return true;
}

// The words the hand-over appends stand at the very end of the text, after
// whatever the user typed: found from there, they are found even behind an
// open quote or a backslash before a quote. The user's text ends at the
// blanks before them.
template <class C>
static void FindHandOverWords(const C* text, CommandWords<C>* line) {
    size_t n = line->UserLength;
    if (n < 2 || text[n - 1] != '"') return;
    // A path holds no double quote, and no trail byte of a double-byte
    // character is one, so the opening quote is the one before the last.
    const C* open = text + n - 2;
    while (open > text && *open != '"') open--;
    // From "-run=1" on: at the start of the text, the words need no blank.
    size_t head = HAND_OVER_HEAD_LENGTH - 1;
    if (*open != '"' || (size_t)(open + 1 - text) < head) return;
    const C* start = open + 1 - head;
    if (!SameText(start, kHandOverHead + 1, head) || (start > text && start[-1] != ' ')) return;
    line->HandedOver = true;
    // An empty path names no file.
    const C* path = open + 1;
    if (text + n - 1 > path) {
        line->StartedPath = path;
        line->StartedLength = (size_t)(text + n - 1 - path);
    }
    while (start > text && start[-1] == ' ') start--;
    line->UserLength = (size_t)(start - text);
}

// 2 when word is "-run=1" as it is written, 1 when it is with some letter
// in upper case, 0 otherwise.
template <class C>
static int RunWordMatch(const C* word) {
    int match = 2;
    for (size_t i = 0; i <= RUN_WORD_LENGTH; i++) {
        C c = word[i];
        if (c == (C)kRunWord[i]) continue;
        if (c < 'A' || c > 'Z' || (C)(c - 'A' + 'a') != (C)kRunWord[i]) return 0;
        match = 1;
    }
    return match;
}

// Fills line, which starts zero.
template <class C>
static void ReadWords(const C* text, CommandWords<C>* line) {
    line->UserLength = TextLength(text);
    FindHandOverWords(text, line);
    line->Words = SplitWords(text, line->UserLength, &line->Count);
    bool exactRunWord = false;
    const C* shortcut = NULL;
    for (int i = 0; i < line->Count; i++) {
        const C* word = line->Words[i];
        int run = RunWordMatch(word);
        if (run) line->RunWord = true;
        if (run == 2) exactRunWord = true;
        if (!shortcut && SameText(word, kShortcutWord, SHORTCUT_WORD_LENGTH)) shortcut = word + SHORTCUT_WORD_LENGTH;
    }
    if (!line->HandedOver && exactRunWord && shortcut) {
        line->StartedPath = shortcut;
        line->StartedLength = TextLength(shortcut);
    }
}

CommandWords<char> ReadCommandWords(const char* text) {
    CommandWords<char> line = {};
    ReadWords(text, &line);
    return line;
}

CommandWords<SfxWideChar> ReadCommandWords(const SfxWideChar* text) {
    CommandWords<SfxWideChar> line = {};
    ReadWords(text, &line);
    return line;
}

// The first single-byte blank of text, or its end, by whole characters.
static char* FindBlank(char* text) {
    char* p = text;
    while (*p && *p != ' ') p = (char*)PfCharNext(p);
    return p;
}

static void UpperCase(char* from, char* to) {
#ifdef _WIN32
    CharUpperBuffA(from, (DWORD)(to - from));
#else
    for (char* p = from; p < to; p++)
        if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
#endif
}

// What follows keyword where place begins with it; null when it does not.
// An upper-case letter of the keyword (the string table's keywords) matches
// either case, a lower-case one itself alone. With wholeWord, a keyword that
// does not end in "=" (which takes a text) must end the word.
static const char* AfterKeyword(const char* place, const char* keyword, bool wholeWord) {
    const char* k = keyword;
    for (; *k; place++, k++) {
        char c = *place >= 'a' && *place <= 'z' && *k >= 'A' && *k <= 'Z' ? (char)(*place - 'a' + 'A') : *place;
        if (c != *k) return NULL;
    }
    if (wholeWord && *place && k > keyword && k[-1] != '=') return NULL;
    return place;
}

static int ParseDecimal(const char* p) {
    while (*p == ' ' || *p == '\t') p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    int value = 0;
    for (; *p >= '0' && *p <= '9'; p++) value = value * 10 + (*p - '0');
    return negative ? -value : value;
}

// "-info" and "-parent=N" where place begins.
static void TakeStartOption(const char* place, bool wholeWord, CommandLine* line) {
    if (AfterKeyword(place, kInfoWord, wholeWord)) line->Info = true;
    const char* number = AfterKeyword(place, kParentWord, wholeWord);
    if (number) line->Parent = ParseDecimal(number);
}

// The words a script may give after "-AUTO folder" (without their "-"), by
// their string-table keyword, and what each sets.
enum OptionSets { SETS_PASSWORD_FILE, SETS_REPLACE, SETS_KEEP };
static const struct {
    uint16_t Keyword;
    uint8_t Sets;
} kAutoWords[] = {
    {MSG_KEYWORD_PASSWORD_FILE, SETS_PASSWORD_FILE},
    {MSG_KEYWORD_OVERWRITE, SETS_REPLACE},
    {MSG_KEYWORD_KEEP, SETS_KEEP},
};

// Any other such word is passed over, as before.
static void TakeAutoWord(const char* word, CommandLine* line) {
    for (const auto& option : kAutoWords) {
        const char* rest = AfterKeyword(word, LoadMessage(option.Keyword), true);
        if (!rest) continue;
        switch (option.Sets) {
            case SETS_PASSWORD_FILE: line->PasswordFile = rest; break;
            case SETS_REPLACE: line->ExistingFiles = EXISTING_REPLACE; break;
            case SETS_KEEP: line->ExistingFiles = EXISTING_KEEP; break;
        }
        return;
    }
}

// Characters as Windows counts them: the bytes of a UTF-8 text are more.
static bool FitsPathLimit(const char* text) { return PathChars(text) <= SFX_PATH_LIMIT && strlen(text) < SFX_PATH_FIELD; }

// "-AUTO [folder]" or "-NOAUTO" as the first option of the user's text (a
// copy: its option word is upper-cased in place). Only the first "-" or "/"
// counts, inside a word too, and the keyword is a prefix of the option word.
static void ReadAutoOption(char* p, CommandLine* line) {
    const char* autoWord = LoadMessage(MSG_KEYWORD_AUTO);
    const char* noAutoWord = LoadMessage(MSG_KEYWORD_NOAUTO);
    size_t autoLength = strlen(autoWord), noAutoLength = strlen(noAutoWord);
    while (*p && *p != '-' && *p != '/') p = (char*)PfCharNext(p);
    if (!*p) return;
    p++;
    size_t shorter = autoLength < noAutoLength ? autoLength : noAutoLength;
    if (strlen(p) < shorter) return;
    UpperCase(p, FindBlank(p));
    if (strncmp(p, noAutoWord, noAutoLength) == 0) {
        line->Auto = AUTO_OPTION_OFF;
        return;
    }
    if (strncmp(p, autoWord, autoLength) != 0) return;
    line->Auto = AUTO_OPTION_ON;
    p += autoLength;
    while (*p == ' ') p++;
    if (!*p) return;
    // A text over the limit is refused whole; its message names the folder
    // unless the folder alone would fit.
    bool tooLong = !FitsPathLimit(p);
    if (tooLong) line->Auto = AUTO_OPTION_TOO_LONG;
    int count;
    char** words = SplitArguments(p, &count);
    line->AutoWords = words;
    // An empty word ("") names no folder: the header's folder stays, rather
    // than the temporary folder that an empty one would bring.
    const char* folder = NULL;
    for (int i = 0; i < count; i++) {
        if (words[i][0] == '-') {
            if (!tooLong) TakeAutoWord(words[i] + 1, line);
        } else if (words[i][0] && !folder) {
            folder = words[i];
        }
    }
    if (!tooLong) line->Folder = folder;
    else if (!folder || FitsPathLimit(folder)) line->Auto = AUTO_OPTION_LINE_TOO_LONG;
}

CommandLine ReadCommandLine(const char* text) {
    CommandLine line = {};
    ReadWords(text, &line);
    char* copy = (char*)PfAllocZero((uint32_t)line.UserLength + 1);
    if (!copy) return line;
    memcpy(copy, text, line.UserLength);
    // "-info" and "-parent=" count wherever their bytes stand in the user's
    // text, inside a word or a quoted folder too: every byte is a place
    // where they may begin.
    for (const char* p = copy; *p; p++) TakeStartOption(p, false, &line);
    const char* autoWord = LoadMessage(MSG_KEYWORD_AUTO);
    for (int i = 0; i < line.Count; i++) {
        const char* word = line.Words[i];
        if ((word[0] == '-' || word[0] == '/') && AfterKeyword(word + 1, autoWord, false)) line.AutoAnywhere = true;
    }
    ReadAutoOption(copy, &line);
    PfFree(copy);
    return line;
}

void ReleaseCommandLine(CommandLine* line) {
    ReleaseArguments(line->Words);
    ReleaseArguments(line->AutoWords);
    line->Words = line->AutoWords = NULL;
}

void ApplyCommandLine(const CommandLine& line) {
    if (line.Auto != AUTO_OPTION_NONE) Sfx.AutoMode = line.Auto == AUTO_OPTION_ON;
    if (line.Folder) strcpy(Sfx.TargetFolder, line.Folder);
    Sfx.ExistingFiles = line.ExistingFiles;
}
