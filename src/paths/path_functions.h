// Path helpers over 8-bit ANSI text, walked by whole characters so that the
// second byte of a double-byte character is never taken for a separator.
#pragma once
#include <stdint.h>

bool IsPathSeparator(char ch);
bool IsAsciiLetter(char ch);
// True when the folder names no place of its own: it begins with neither a
// drive letter and colon nor a separator (nor the two of a share).
bool IsRelativeFolder(const char* folder);
bool IsDoubleByteChar(const char* p);
char* LastChar(char* s);
const char* LastChar(const char* s);
char* FindLastSeparator(char* s);
const char* FindLastSeparator(const char* s);
const char* FileNamePart(const char* s);
char* FileNamePart(char* s);
void AddTrailingSeparator(char* s);
// 1 when a separator was removed; one right after the root stays.
int StripTrailingSeparator(char* s);
bool PathExists(const char* path, uint32_t* isFolder);
bool DriveIsValid(const char* path);
// 0 when the folder was made.
int CreateFolder(const char* path);
