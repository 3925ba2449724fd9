// The payload extension after the header's fifth text: the program to run
// after the unzip and the switch for a private temporary folder.
#pragma once

// text is where the fifth text's zero byte left off, end the header's end.
// Without the block's signature there nothing is set; a block that is cut
// short, longer than the header or of an unknown version is message 2002.
// The program's path is checked where it is started.
void ReadPayloadExtension(const char* text, const char* end);
