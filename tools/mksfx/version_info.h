// The version resource (VS_VERSIONINFO): its fixed numbers and the strings
// of its first string table.
#pragma once
#include <stdint.h>
#include <string>
#include <utility>
#include <vector>

struct VersionInfo {
    std::vector<uint8_t> Fixed;  // VS_FIXEDFILEINFO, 52 bytes
    std::u16string TableKey;     // language and code page, "040904B0"
    std::vector<std::pair<std::u16string, std::u16string>> Strings;
    std::vector<uint8_t> Translation;  // the VarFileInfo's value

    void Set(const std::u16string& key, const std::u16string& value);
    const std::u16string* Get(const std::u16string& key) const;
    void SetFileVersion(uint64_t version);     // four 16-bit numbers, highest first
    void SetProductVersion(uint64_t version);
};

// Version 0.0.0.0 of an application for 32-bit Windows, no strings, US
// English in UTF-16.
VersionInfo BlankVersionInfo();
// Throws InputError naming label when the resource is damaged.
VersionInfo ReadVersionInfo(const std::vector<uint8_t>& data, const std::string& label);
// Throws InputError when a string or the whole resource is over the 16-bit
// lengths of the format.
std::vector<uint8_t> WriteVersionInfo(const VersionInfo& info);

// "A.B.C.D", each a number below 65536; false for anything else.
bool ParseVersionNumber(const std::string& text, uint64_t* version);
