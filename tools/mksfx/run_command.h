// --run 'PROGRAM [ARGUMENTS]' and --temp: the payload extension that makes
// the stub start a program of the archive after the unzip.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#include "bytes.h"

class CodePage;

struct RunCommand {
    std::string Program;    // UTF-8, "/" between components
    std::string Arguments;  // the rest of the text, as given
};

// PROGRAM is the first word, in double quotes when it holds a blank; the
// arguments are what follows the blanks after it, unchanged. Throws
// InputError when PROGRAM is missing or not a path inside the target folder
// (a drive, a leading separator, a separator run, "." or "..", a device
// name, a character Windows refuses).
RunCommand ParseRunCommand(const std::string& text);

// PROGRAM with "/" between components, either separator taken as one.
// Throws the InputError of --run TEXT when it is not a path inside the
// target folder; --verify checks a finished file's PROGRAM by the same rules.
std::string CheckedRunProgram(const std::string& text, const std::string& program);
InputError NotAFileOfTheArchive(const std::string& program);
// The --run text that gives PROGRAM and ARGUMENTS.
std::string RunText(const std::string& program, const std::string& arguments);

// The block of a finished file, read from its payload header (the bytes from
// HeaderOffset to ZipStart) as stored: the program as the entry's stored
// name, the arguments in the page. False when the header has no block with
// a program, or one that does not read whole (the engine reports that).
struct StoredRun {
    std::string Program, Arguments;
};
bool ReadStoredRun(const uint8_t* header, size_t size, StoredRun* run);

// The block for the header: PROGRAM as the stored name of the archive's own
// entry of that name (case aside), byte for byte, the arguments in the page. names are the
// archive's names in UTF-8, "/" between components, folders ending in "/".
// Throws InputError when no file of the archive is PROGRAM, or a text has no
// form in the page or is over its limit.
std::vector<uint8_t> BuildPayloadExtension(const RunCommand& run, bool temp, const std::vector<std::string>& names,
                                           const CodePage& page);

// Room a block for this --run text can take at most, for the header's budget.
size_t PayloadExtensionBound(const std::string& runText);
