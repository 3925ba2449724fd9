// Entry names for Windows: the stub uses a name's bytes as they stand, in the
// ANSI code page of the machine it runs on, so names are written in that page.
#pragma once
#include <stdint.h>
#include <string>

class CodePage {
public:
    explicit CodePage(unsigned number) : number_(number) {}
    unsigned Number() const { return number_; }
    // False when this system has no table for the page.
    bool Known() const;
    // False when a character of the UTF-8 name has no form in the page.
    bool Encode(const std::string& utf8, std::string* bytes) const;
    // False when the bytes are not text of the page.
    bool Decode(const std::string& bytes, std::string* utf8) const;

private:
    unsigned number_;
};

bool IsUtf8(const std::string& text);
bool IsAscii(const std::string& text);

// Why Windows cannot create a file or folder of this name (UTF-8, "/"
// between components, a folder's name ending in "/"), or null.
const char* WindowsNameProblem(const std::string& name);

// The same for two names that differ only in case, as Windows compares
// them (simple upper-casing per character).
std::string CaseKey(const std::string& utf8);

// The name as a ZIP reader takes it to be meant, in UTF-8 (the rule is in
// --help under "names"). fromZipPage is the page of names without bit 11.
struct ZipNameSource {
    std::string Raw;
    uint16_t Flags;
    uint8_t MadeBy;               // host system, the high byte of "version made by"
    const uint8_t* CentralExtra;  // for an Info-ZIP Unicode Path field
    size_t CentralExtraLength;
};
// False when the name is not text in the page the rule picks; *why says so.
bool ZipNameToUtf8(const ZipNameSource& source, const CodePage& fromZipPage, std::string* utf8, std::string* why);

// Extra field 0x7075 (Info-ZIP Unicode Path) carrying the UTF-8 form of a
// stored name, for readers that show names in UTF-8.
std::string UnicodePathExtra(const std::string& storedName, const std::string& utf8);
// The extra field without any Unicode Path fields.
std::string WithoutUnicodePath(const uint8_t* extra, size_t length);
