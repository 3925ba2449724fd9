// Entry names for Windows. The stub's process code page is UTF-8: names are
// written as UTF-8 under flag bit 11. A legacy page (--codepage) writes the
// bytes in that page, for readers that take a name's bytes as they stand.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>

enum : unsigned { kUtf8CodePage = 65001 };

class CodePage {
public:
    explicit CodePage(unsigned number) : number_(number) {}
    unsigned Number() const { return number_; }
    bool IsUtf8() const { return number_ == kUtf8CodePage; }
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
// The characters Windows counts in a path: UTF-16 code units (valid UTF-8).
size_t Utf16Length(const std::string& utf8);

// Why Windows cannot create a file or folder of this name (UTF-8, "/"
// between components, a folder's name ending in "/"), or null.
const char* WindowsNameProblem(const std::string& name);

// The same for two names that differ only in case, as Windows compares
// them: simple upper-casing, one UTF-16 unit to one ("ß" stays, so "ß" and
// "ss" differ; characters past the basic plane have no case there).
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

// The name in an Info-ZIP Unicode Path field of extra that was written for
// this very stored name (version 1, its CRC-32 matches the stored bytes).
bool UnicodePathName(const uint8_t* extra, size_t length, const std::string& storedName, std::string* utf8);

// "Version made by" for an entry with a bit-11 name: Info-ZIP's unzip reads
// a name from an MS-DOS host (0) as OEM text even under bit 11, so that host
// becomes NTFS (11), whose attributes are read the same.
uint16_t Utf8MadeBy(uint16_t versionMadeBy);

// Extra field 0x7075 (Info-ZIP Unicode Path) carrying the UTF-8 form of a
// stored name, for readers that show names in UTF-8.
std::string UnicodePathExtra(const std::string& storedName, const std::string& utf8);
// The extra field without any of its fields of this id.
std::string WithoutExtraField(const std::string& extra, uint16_t id);
