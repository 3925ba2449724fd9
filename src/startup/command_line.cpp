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

// The words a script may give (without their "-"), by their string-table
// keyword, and what each sets.
enum OptionSets { SETS_PASSWORD_FILE, SETS_REPLACE, SETS_KEEP, SETS_SILENT, SETS_PROGRESS, SETS_LOG, SETS_LANGUAGE };
static const struct {
    uint16_t Keyword;
    uint8_t Sets;
} kAutoWords[] = {
    {MSG_KEYWORD_PASSWORD_FILE, SETS_PASSWORD_FILE},
    {MSG_KEYWORD_OVERWRITE, SETS_REPLACE},
    {MSG_KEYWORD_KEEP, SETS_KEEP},
    {MSG_KEYWORD_SILENT, SETS_SILENT},
    {MSG_KEYWORD_PROGRESS, SETS_PROGRESS},
    {MSG_KEYWORD_LOG, SETS_LOG},
    {MSG_KEYWORD_LANGUAGE, SETS_LANGUAGE},
};

// False when word is none of them.
static bool TakeAutoWord(const char* word, CommandLine* line) {
    for (const auto& option : kAutoWords) {
        const char* rest = AfterKeyword(word, LoadMessage(option.Keyword), true);
        if (!rest) continue;
        switch (option.Sets) {
            case SETS_PASSWORD_FILE: line->PasswordFile = rest; break;
            case SETS_REPLACE: line->ExistingFiles = EXISTING_REPLACE; break;
            case SETS_KEEP: line->ExistingFiles = EXISTING_KEEP; break;
            // Of the two, no window at all wins.
            case SETS_SILENT: line->Unattended = UNATTENDED_SILENT; break;
            case SETS_PROGRESS:
                if (!line->Unattended) line->Unattended = UNATTENDED_PROGRESS;
                break;
            case SETS_LOG: line->LogFile = rest; break;
        }
        return true;
    }
    return false;
}

bool AsksUnattended(const CommandWords<char>& line) {
    static const char kWords[] = "SILENT\0PROGRESS";
    for (int i = 0; i < line.Count; i++) {
        const char* word = line.Words[i];
        if (word[0] == '-' && (AfterKeyword(word + 1, kWords, true) || AfterKeyword(word + 1, kWords + 7, true)))
            return true;
    }
    return false;
}

// Characters as Windows counts them: the bytes of a UTF-8 text are more.
static bool FitsPathLimit(const char* text) { return PathChars(text) <= SFX_PATH_LIMIT && strlen(text) < SFX_PATH_FIELD; }

// Each word on its own, in any order. "-AUTO" and "-NOAUTO" (or with "/")
// begin their word, the rest of an "-AUTO" word being its folder in upper
// case; otherwise the first word after "-AUTO" that does not begin with "-"
// is the folder. Any other word is unknown; the first one is kept.
static void ReadOptions(CommandLine* line) {
    bool autoSeen = false;
    for (int i = 0; i < line->Count; i++) {
        char* word = line->Words[i];
        // Loaded for each word: the keywords of the others take the ring.
        const char* autoWord = LoadMessage(MSG_KEYWORD_AUTO);
        const char* noAutoWord = LoadMessage(MSG_KEYWORD_NOAUTO);
        // An empty word ("") names no folder: the header's folder stays,
        // rather than the temporary folder that an empty one would bring.
        if (!word[0]) continue;
        char* rest;
        if (word[0] == '-' || word[0] == '/') {
            if (AfterKeyword(word + 1, noAutoWord, false)) {
                line->Auto = AUTO_OPTION_OFF;
                continue;
            }
            if ((rest = (char*)AfterKeyword(word + 1, autoWord, false)) != NULL) {
                // "-NOAUTO" wins, wherever it stands.
                if (line->Auto != AUTO_OPTION_OFF) line->Auto = AUTO_OPTION_ON;
                autoSeen = true;
                UpperCase(rest, rest + strlen(rest));
                if (*rest && !line->Folder) line->Folder = rest;
                continue;
            }
        }
        if (word[0] == '-') {
            if (TakeAutoWord(word + 1, line)) continue;
            if (!strcmp(word, kInfoWord)) {
                line->Info = true;
                continue;
            }
            if ((rest = (char*)AfterKeyword(word, kParentWord, false)) != NULL) {
                line->Parent = ParseDecimal(rest);
                continue;
            }
            // A private copy started by hand (its words as the hand-over writes them).
            if (AfterKeyword(word, kRunWord, true) || AfterKeyword(word, kShortcutWord, false)) continue;
        } else if (autoSeen && !line->Folder) {
            line->Folder = word;
            continue;
        }
        if (!line->Unknown) line->Unknown = word;
    }
    // A folder over the limit is refused whole.
    if (line->Folder && !FitsPathLimit(line->Folder)) {
        line->Auto = AUTO_OPTION_TOO_LONG;
        line->Folder = NULL;
    }
}

CommandLine ReadCommandLine(const char* text) {
    CommandLine line = {};
    ReadWords(text, &line);
    if (line.Words) ReadOptions(&line);
    return line;
}

void ReleaseCommandLine(CommandLine* line) {
    ReleaseArguments(line->Words);
    line->Words = NULL;
}

void ApplyCommandLine(const CommandLine& line) {
    if (line.Auto != AUTO_OPTION_NONE) Sfx.AutoMode = line.Auto == AUTO_OPTION_ON;
    // A run that no person attends is automatic, whatever else was said.
    Sfx.Unattended = line.Unattended;
    if (line.Unattended) Sfx.AutoMode = 1;
    if (line.Folder && line.Auto == AUTO_OPTION_ON) strcpy(Sfx.TargetFolder, line.Folder);
    Sfx.ExistingFiles = line.ExistingFiles;
}
