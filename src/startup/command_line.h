// The command line, read once into a value: the user's words and options,
// and the words the hand-over to a private copy appends to them.
#pragma once

#include <stddef.h>

#include "platform/platform.h"

// The hand-over appends " -run=1 -shortcut="path"" to the user's words.
#define SFX_RUN_WORD "-run=1"
#define SFX_SHORTCUT_WORD "-shortcut="
inline constexpr char kRunWord[] = SFX_RUN_WORD;
inline constexpr char kShortcutWord[] = SFX_SHORTCUT_WORD;
// What stands before the path, from the blank after the user's words on.
inline constexpr char kHandOverHead[] = " " SFX_RUN_WORD " " SFX_SHORTCUT_WORD "\"";
enum {
    RUN_WORD_LENGTH = sizeof kRunWord - 1,
    SHORTCUT_WORD_LENGTH = sizeof kShortcutWord - 1,
    HAND_OVER_HEAD_LENGTH = sizeof kHandOverHead - 1,
};

// What the user's words said of automatic mode.
enum AutoOption {
    AUTO_OPTION_NONE,      // neither keyword: AutoMode as it was
    AUTO_OPTION_ON,        // "-AUTO", with or without a folder
    AUTO_OPTION_OFF,       // "-NOAUTO", wherever it stands
    AUTO_OPTION_TOO_LONG,  // "-AUTO" with a folder of more than 260 characters: refused
};

// The words of a command line, 8-bit or UTF-16, and the hand-over's in it.
template <class C>
struct CommandWords {
    // The user's words: those before the hand-over's, in one block ended by
    // a null entry; null when the block cannot be had.
    C** Words;
    int Count;
    size_t UserLength;     // how much of the text is the user's
    bool HandedOver;       // the hand-over's words end the text
    bool RunWord;          // a word of the user's is "-run=1", letters in any case
    // The started file's path: in the hand-over's words, else in a word
    // "-shortcut=..." beside a word exactly "-run=1" (started by hand).
    // Not ended where it stands; null: none.
    const C* StartedPath;
    size_t StartedLength;
};

// The 8-bit argument text with its options: each a word of its own, in any
// order, letters in any case ("-info" and "-parent=" as written). Its texts
// point into the block of Words.
struct CommandLine : CommandWords<char> {
    AutoOption Auto;
    const char* Folder;        // -AUTO's folder; null: the header's stays
    int ExistingFiles;         // EXISTING_ASK: neither -OVERWRITE nor -KEEP
    const char* PasswordFile;  // the name after -PASSWORDFILE=; null: none
    int Unattended;            // UNATTENDED_NONE, or -PROGRESS, or -SILENT (which wins)
    const char* LogFile;       // the name after -LOG=; null: none
    const char* Unknown;       // the first word that is none of the above; null: none
    bool Info;                 // "-info"
    int Parent;                // the number after "-parent="; 0: none
};

// The words and the hand-over's alone, before the string table can be
// read; Words is released with ReleaseArguments.
CommandWords<char> ReadCommandWords(const char* text);
CommandWords<SfxWideChar> ReadCommandWords(const SfxWideChar* text);
// Whether the words ask for a run that no person attends, read without the
// string table, its keywords as they are spelled.
bool AsksUnattended(const CommandWords<char>& line);
// All of the argument text, the options' keywords from the string table.
// What a block that cannot be had leaves out: the words and the options.
CommandLine ReadCommandLine(const char* text);
void ReleaseCommandLine(CommandLine* line);
// AutoMode from "-AUTO"/"-NOAUTO" (and on for a run that no person
// attends), -AUTO's folder over TargetFolder, and what to do with files
// that are there.
void ApplyCommandLine(const CommandLine& line);

// One block: the word starts, ended by a null entry, then the words' texts.
// *count receives the number of words; null when the block cannot be had.
char** SplitArguments(const char* text, int* count);
// The same words of a UTF-16 text.
SfxWideChar** SplitArgumentsWide(const SfxWideChar* text, int* count);
void ReleaseArguments(void* block);
