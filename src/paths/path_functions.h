// Path helpers over the process's 8-bit text (UTF-8 under the manifest's
// setting, else the ANSI page), walked by whole characters so that no byte
// inside a character (the second of a double-byte one) is taken for a
// separator.
#pragma once
#include <stddef.h>
#include <stdint.h>

bool IsPathSeparator(char ch);
bool IsAsciiLetter(char ch);
// True when the folder names no place of its own: it begins with neither a
// drive letter and colon nor a separator (nor the two of a share).
bool IsRelativeFolder(const char* folder);
bool IsDoubleByteChar(const char* p);
// The length of s as Windows counts paths: in UTF-16 characters.
size_t PathChars(const char* s);
// The number of characters of s, each a whole one of the process code page.
size_t CharCount(const char* s);
char* LastChar(char* s);
const char* LastChar(const char* s);
char* FindLastSeparator(char* s);
const char* FindLastSeparator(const char* s);
const char* FileNamePart(const char* s);
char* FileNamePart(char* s);
void AddTrailingSeparator(char* s);
// True when a separator was removed; one right after the root stays.
bool StripTrailingSeparator(char* s);
bool PathExists(const char* path, uint32_t* isFolder);
bool DriveIsValid(const char* path);
// True when the folder was made.
bool CreateFolder(const char* path);
// In a private copy, the file the user started, in the process code page;
// false outside a copy or when the path has no form there that fits.
bool StartedProgramPath(char* out, int size);
// The folder of that file; a root folder keeps its separator ("C:\").
bool StartedProgramFolder(char* out, int size);
// Where a folder lands in a private copy, whose current folder is the
// private one, deleted when the copy ends: "." is the folder of the file the
// user started, another relative folder is joined to it. Into out (room
// bytes with the terminator); false outside a copy, for a folder that is not
// relative, or when the whole does not fit.
bool BesideStartedFile(const char* folder, char* out, size_t room);
