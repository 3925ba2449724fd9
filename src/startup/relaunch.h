// The hand-over to a private copy: the first process copies itself into a
// fresh folder under the temporary folder, runs the copy there and removes
// the folder; the copy does the work.
#pragma once
#include "platform/platform.h"

// True when this process is to go on (it is the private copy). False when it
// is not: a copy has run, or none could be made; *exitCode is then the code
// to end with (the copy's own, or 1 when no copy ran).
bool RelaunchFromPrivateFolder(unsigned long* exitCode);
// In a private copy: the path of the file the user started (UTF-16).
bool GetOriginalProgramPath(SfxWideChar* buffer, int capacity);
// The same, from the command line given: the path in the words the
// hand-over appended at its end, else in a "-shortcut=" word beside a word
// "-run=1" (started by hand).
bool FindOriginalProgramPath(const SfxWideChar* commandLine, SfxWideChar* buffer, int capacity);

// The temporary folder with a trailing separator, long form when there is one.
bool GetTempFolder(char* out, int size);
// Creates a new private folder under folder, named by random digits, and
// puts its path (with a trailing separator) into folder; false when none
// could be created. A target folder's name (--temp) begins with "~sfx": it
// is ours whatever it holds, and a later start removes it when no run uses
// it.
bool MakePrivateFolder(char* folder, int size, bool target = false);
// Deletes the folder and everything in it, never following a link out of
// it; true when the folder itself is gone. A folder still in use is tried
// passes times, a moment apart (the copy's image may be released a moment
// after it ended).
bool DeleteFolderTree(const char* folder, int passes = 20);
// Starts program with the command line (which CreateProcessA may change)
// in folder and waits for it, with family for every process it starts too;
// true with its exit code when it started.
bool StartAndWait(const char* program, char* commandLine, const char* folder, unsigned long* exitCode,
                  bool family = false);
// True when path (folder, a separator and name) is where the system finds
// it, every link followed: nothing on the way leads out of folder. folder
// has no trailing separator. Always true on a system without links.
bool ResolvesUnder(const char* folder, const char* path, const char* name);
// Message 1070 naming the temporary folder, or 1073 when temp (as
// MakePrivateFolder left it, or empty) is a folder that gave no free name.
void TellNoPrivateFolder(const char* temp);
