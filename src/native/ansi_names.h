// How the native build names files: bytes in the ANSI code page of the
// Windows machine it imitates, shown as UTF-8 on Linux, as Wine shows them.
// Defined in platform/posix/platform_posix.cpp beside the file calls that use
// it; the declaration waits here until posix_support.h can take it.
#pragma once
#include <stddef.h>
#include <string>

// False (and nothing changed) for a code page this system cannot convert.
bool PosixSetAnsiCodePage(unsigned codePage);
// A name in the current ANSI code page as the file system shows it.
bool PosixAnsiToUtf8(const char* ansi, size_t length, std::string* utf8);
