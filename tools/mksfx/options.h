// The command line of mksfx. One table of its options drives the parsing,
// --help, the default info text and what --verify takes.
#pragma once
#include <stdint.h>
#include <optional>
#include <string>
#include <vector>

#include "stub_resources.h"

inline constexpr char kToolName[] = "mksfx";
inline constexpr char kVersion[] = "1.0";

// A command line that does not say what to do: exit 1 and a pointer to --help.
struct UsageError {
    std::string text;
};

struct Options {
    std::string output, zip, stub, verify, changeDir, passwordFile;
    std::vector<std::string> paths;
    std::optional<std::string> folder, creator, prompt, title, info, run;
    bool promptTitleOnly = false;  // the title came by --prompt-title
    bool temp = false;
    uint32_t namedFlags = 0;
    uint32_t rawFlags = 0;
    bool haveRawFlags = false;
    bool noIntegrity = false, incomplete = false, noEndCheck = false;
    bool forSigning = false, noVerify = false, quiet = false;
    bool utilityButton = false;   // the dialog's "Run Tavrel" button, left out by default
    bool printSwitches = false;   // the switches for deployment tools, after making
    int level = 12;
    unsigned threads = 0;
    unsigned codePage = 1252, zipCodePage = 437;
    bool haveLevel = false, haveCodePage = false, haveZipCodePage = false, haveThreads = false;
    bool help = false, version = false;
    std::optional<std::string> password;
    uint64_t span = 0;
    bool exeVolumes = false;
    bool verifyOperand = false;    // --verify without its FILE next to it
    bool makingOptionGiven = false;  // an option that --verify does not take
    ResourceOptions res;
    std::optional<std::string> languages, language;
};

// Throws UsageError for a command line that makes no sense as a whole.
Options ParseOptions(int argc, char** argv);

// What --help prints.
std::string UsageText();

// The mksfx command line that gives the same record, header texts and
// extension, each option with its value as one word, "mksfx" first. Inputs,
// the output, the compression and the password are not in the file and not
// here, nor is a spanned set's disk size: the header would move with it.
std::vector<std::string> InfoWords(const Options& o);
