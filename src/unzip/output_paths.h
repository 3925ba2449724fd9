// Output paths, folders and the overwrite policy, and the path functions.
#pragma once
#include <stdint.h>

int BuildOutputPath();
int CreateFolderChain();
int ConfirmOverwrite();
int CreateOutputFile();

bool IsPathSeparator(char ch);
bool IsAsciiLetter(char ch);
bool IsDoubleByteChar(const char* p);
char* LastChar(char* s);
const char* LastChar(const char* s);
char* FindLastSeparator(char* s);
const char* FindLastSeparator(const char* s);
const char* FileNamePart(const char* s);
char* FileNamePart(char* s);
void AddTrailingSeparator(char* s);
int StripTrailingSeparator(char* s);
bool PathExists(const char* path, uint32_t* isFolder);
bool DriveIsValid(const char* path);
int CreateFolder(const char* path);
