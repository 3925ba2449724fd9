// Command-line options and the word splitter shared with the relaunch.
#pragma once

#include "platform/platform.h"

// Applies "-AUTO [folder]" / "-NOAUTO" of the argument text (changed in place).
void ParseCommandLine(char* text);
// One block: the word starts, ended by a null entry, then the words' texts.
// *count receives the number of words; null when the block cannot be had.
char** SplitArguments(const char* text, int* count);
// The same words of a UTF-16 text.
SfxWideChar** SplitArgumentsWide(const SfxWideChar* text, int* count);
void ReleaseArguments(void* block);
// The first single-byte blank of text, or its end, by whole characters.
char* FindBlank(char* text);
