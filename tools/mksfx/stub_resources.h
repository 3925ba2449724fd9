// The options that change the stub's resources: its icon, its version
// information, the execution level its manifest asks for and the languages
// of its texts besides English.
#pragma once
#include <optional>
#include <string>
#include <vector>

struct ResourceOptions {
    std::optional<std::string> Icon;  // path of an .ico file
    std::optional<std::string> ProductName, ProductVersion, FileVersion, Company, Description, Copyright;
    std::optional<std::string> Title;  // --title, the default product name and description
    bool Admin = false;
    // Any of them given: the resource section is written anew.
    bool Any() const;
    // Codes of the languages to add (languages.h); none: English alone.
    std::vector<std::string> Languages;
};

// The longest text a version string may hold, in UTF-16 units: six of them
// at the limit still fit the resource's 16-bit length.
const size_t kVersionStringMax = 4096;

// What is wrong with the texts or the version numbers as given, naming the
// option; empty when nothing is.
std::string ResourceOptionsProblem(const ResourceOptions& o);

// The stub image with its resources rebuilt from its own and the options.
std::vector<uint8_t> ApplyResourceOptions(const std::vector<uint8_t>& stub, const ResourceOptions& o,
                                          const std::string& label);
