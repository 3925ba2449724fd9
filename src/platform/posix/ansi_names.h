// How the native build names files: bytes in the ANSI code page of the
// Windows machine it imitates, shown as UTF-8 on Linux, as Wine shows them.
#pragma once
#include <stddef.h>

#include <string>

// False (and nothing changed) for a code page this system cannot convert.
bool PosixSetAnsiCodePage(unsigned codePage);
unsigned PosixAnsiCodePage();
// Text between two pages (65001 is UTF-8) with no best-fit forms; false
// when it is not valid in from or has no form in to.
bool PosixConvert(unsigned from, unsigned to, const char* text, size_t length, std::string* out);
// A name in the current ANSI code page as the file system shows it.
bool PosixAnsiToUtf8(const char* ansi, size_t length, std::string* utf8);
// True for the first byte of a double-byte character of the current page.
bool PosixIsLeadByte(unsigned char c);
// Appends the UTF-8 form of c.
void AppendUtf8(std::string& out, char32_t c);
