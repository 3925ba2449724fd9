// Command-line options and the word splitter shared with the relaunch.
#pragma once

#include "platform/platform.h"

// What the first option of the argument text was.
enum AutoOption {
    AUTO_OPTION_NONE,      // neither keyword: AutoMode as it was
    AUTO_OPTION_ON,        // "-AUTO", with or without a folder
    AUTO_OPTION_OFF,       // "-NOAUTO"
    AUTO_OPTION_TOO_LONG,       // "-AUTO" with more than 260 characters after it, its folder
                                // among them: refused
    AUTO_OPTION_LINE_TOO_LONG,  // the same, but the folder alone would fit
};

// Applies "-AUTO [folder]" / "-NOAUTO" of the argument text (changed in place).
AutoOption ParseCommandLine(char* text);
// True when any word of the text is an "-AUTO" or "/AUTO" option, first or
// not (the text's words are upper-cased in a copy).
bool AsksForAutoMode(const char* text);
// One block: the word starts, ended by a null entry, then the words' texts.
// *count receives the number of words; null when the block cannot be had.
char** SplitArguments(const char* text, int* count);
// The same words of a UTF-16 text.
SfxWideChar** SplitArgumentsWide(const SfxWideChar* text, int* count);
void ReleaseArguments(void* block);
// The first single-byte blank of text, or its end, by whole characters.
char* FindBlank(char* text);
