// The payload extension after the header's fifth text: the program to run
// after the unzip and the switch for a private temporary folder.
#pragma once

// text is where the fifth text's zero byte left off, end the header's end.
// Without the block's signature there nothing is set; a block that is cut
// short, longer than the header, of an unknown version or with a program
// path that could lead outside the target folder is message 2002.
void ReadPayloadExtension(const char* text, const char* end);
// True when path is a relative path that names a place under the folder it
// is joined to: no drive, no leading separator, no empty, "." or ".."
// component, no device name, no character Windows refuses in a name.
bool IsContainedProgramPath(const char* path);
