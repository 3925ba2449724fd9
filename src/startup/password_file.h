// The password of an automatic run, from the file that "-PASSWORDFILE="
// names: a script gives it without a window and without putting it on a
// command line that every user can read.
#pragma once

// Reads the file that the command line named (null: none) into
// Sfx.Password. True when there was none to read or it was read; false
// after the message that says why it could not be (a missing, unreadable
// or empty file, or a first line over 254 bytes).
bool TakePasswordFile(const char* file);
