// mksfx: makes a self-extractor from the stub and a ZIP archive.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "compress.h"
#include "container/crc32.h"
#include "format/sfx_format.h"
#include "format/zip_format.h"
#include "languages.h"
#include "names.h"
#include "tree_input.h"
#include "output_file.h"
#include "pe_checksum.h"
#include "run_command.h"
#include "sfx_writer.h"
#include "span_writer.h"
#include "stub_resources.h"
#include "verify.h"
#include "zip_crypt.h"
#include "zip_input.h"

extern const unsigned char EmbeddedStub[];
extern const size_t EmbeddedStubSize;

namespace {

const char kToolName[] = "mksfx";
const char kVersion[] = "1.0";

const char kUsage[] =
    "usage: mksfx -o OUT.exe [options] PATH...         files and folders in\n"
    "       mksfx -o OUT.exe [options] --zip ARCHIVE.zip  an existing archive in\n"
    "       mksfx --verify FILE.exe [--codepage N] [--password-file FILE]\n"
    "\n"
    "Writes a self-extractor for 32-bit Windows: the stub, a payload header and\n"
    "a ZIP archive whose offsets count from the start of OUT.exe, so OUT.exe is\n"
    "still a valid ZIP file. Then extracts it natively into a temporary folder\n"
    "and checks every file; on a mismatch OUT.exe is not written.\n"
    "\n"
    "examples:\n"
    "  mksfx -o hello-setup.exe --title 'Hello' --folder 'C:\\Hello' -C build/dist .\n"
    "  mksfx -o tools.exe --auto --folder 'C:\\Tools' bin docs/README.txt\n"
    "  mksfx -o setup.exe --for-signing mydir && osslsigncode sign ... -in setup.exe -out signed.exe\n"
    "  mksfx --verify signed.exe\n"
    "  mksfx -o setup.exe --temp --run 'setup.exe /quiet' -C build/installer .\n"
    "  mksfx -o setup.exe --languages de,fr,ja --language de -C build/dist .\n"
    "\n"
    "input:\n"
    "  PATH...              files and folders (recursively; empty folders kept), named\n"
    "                       relative to each PATH's parent folder\n"
    "  -C DIR               name the PATHs relative to DIR instead, as tar does\n"
    "                       (-C dir . takes the contents of dir)\n"
    "  --zip ARCHIVE        wrap an existing archive; its data are carried unchanged\n"
    "  --level N            0 stores, 1..12 Deflate (libdeflate; default 12, the\n"
    "                       smallest); a file Deflate does not shrink is stored\n"
    "  --threads N          compress on N threads (default: one per core), at most\n"
    "                       as many as bounded memory allows (15 at levels 10..12)\n"
    "names:\n"
    "                       Names are written as UTF-8 under flag bit 11 (the stub's\n"
    "                       process code page is UTF-8), ASCII names as they are.\n"
    "  --codepage N         write them in this legacy ANSI code page instead, for\n"
    "                       readers that take a name's bytes as they stand, each\n"
    "                       with its UTF-8 form in an Info-ZIP Unicode Path field\n"
    "                       (which the stub prefers); a name with no form in the\n"
    "                       page is refused. With --verify: the page of names\n"
    "                       without either (default 1252, Western European)\n"
    "  --zip-codepage N     page of --zip names without the UTF-8 flag (default 437)\n"
    "                       Names are read as: from the file system, UTF-8; in --zip,\n"
    "                       UTF-8 with flag bit 11, or an Info-ZIP Unicode Path field\n"
    "                       made for that name, or valid UTF-8 from a Unix-made\n"
    "                       archive; otherwise IBM 437, as the ZIP application note\n"
    "                       defines. Archives made on Windows that stored ANSI names\n"
    "                       there need --zip-codepage 1252 (or their page).\n"
    "                       Refused, naming the entry: a file system name that is\n"
    "                       not UTF-8; one Windows cannot create (CON, NUL, COM1...,\n"
    "                       a trailing dot or space, < > : \" | ? *); over 256 UTF-16\n"
    "                       characters (a path holds 259, C:\\ included); two names\n"
    "                       that differ only in case (simple upper case, one character\n"
    "                       to one: É and é do, ß and ss do not) or not at all.\n"
    "header texts:\n"
    "  --folder TEXT        default folder (at most 260 characters)\n"
    "  --creator TEXT       creator text (default: this tool's name and version)\n"
    "  --prompt TEXT        start-up prompt (at most 513 characters)\n"
    "  --title TEXT         title (at most 64 characters): the caption of the dialog\n"
    "                       and of the start-up prompt\n"
    "  --prompt-title TEXT  the same title for the start-up prompt's caption only\n"
    "  --info TEXT          info text (at most 511; default: the mksfx options that\n"
    "                       made the file, as a command line); -info shows it\n"
    "options:\n"
    "  --overwrite          replace existing files without asking\n"
    "  --encrypted          ask for the password before unzipping\n"
    "  --auto               unzip at once and close after success\n"
    "  --crc-after-headers  integrity check starts after the PE headers\n"
    "  --for-signing        prepare for an Authenticode signature: sets\n"
    "                       --crc-after-headers, so signing keeps the self-check good\n"
    "  --setup-title        dialog title is the title text, or \"Setup\"\n"
    "  --ask                start-up prompt asks Yes/No\n"
    "  --okcancel           with --ask: OK/Cancel instead of Yes/No\n"
    "  --no-utility-button  no \"Run Tavrel\" button in the dialog\n"
    "  --flags HEX          further raw option bits\n"
    "resources of OUT.exe:\n"
    "  --icon FILE.ico      its icon: every image of the file (16 to 256 pixels,\n"
    "                       PNG images kept as they are) in place of the stub's\n"
    "  --product-name TEXT, --product-version TEXT, --file-version A.B.C.D,\n"
    "  --company TEXT, --description TEXT, --copyright TEXT\n"
    "                       its version information (UTF-8, any script; at most\n"
    "                       4096 UTF-16 characters each). Product name and\n"
    "                       description default to --title, the rest to the\n"
    "                       stub's own; the fixed numbers come from --file-version\n"
    "                       (and from --product-version when it is four numbers)\n"
    "  --admin              its manifest asks for administrator rights\n"
    "                       (requireAdministrator; default asInvoker)\n"
    "  --languages LIST     the languages of its texts besides English, by code:\n"
    "                       de,fr,ja (default all: de fr es it pt-BR nl pl ru tr ja\n"
    "                       zh-CN zh-TW ko; en alone: English only). It shows the\n"
    "                       user's interface language when it holds it (else that\n"
    "                       language's default country, else English); -LANG=xx\n"
    "                       on its command line chooses another. With --stub: none\n"
    "                       unless given\n"
    "  --language CODE      the language it shows when its command line names none,\n"
    "                       whatever the user's: en or one of --languages\n"
    "installer:\n"
    "  --run 'PROGRAM [ARGS]'  after an unzip in which every file arrived, start\n"
    "                       PROGRAM (a file of the archive, its path relative to the\n"
    "                       target folder; in double quotes when it holds a blank)\n"
    "                       from the target folder with ARGS as written, wait for it\n"
    "                       and end with its exit code\n"
    "  --temp               with --run: unzip into a new private folder under the\n"
    "                       temporary folder (no folder choice), removed after\n"
    "                       PROGRAM ends\n"
    "  --password TEXT      encrypt every file (traditional ZIP encryption); with a\n"
    "                       --zip archive encrypted already, the password to check it\n"
    "  --password-file FILE the same, the password from FILE's first line (it does\n"
    "                       not stand in the process list)\n"
    "  --span SIZE          a spanned set on disks of SIZE bytes (K, M: 1024,\n"
    "                       1048576): folders OUT.disk1/... and their labels\n"
    "  --exe-volumes        with --span: the volumes are named .EXE, not .ZIP\n"
    "  --stub PATH          use this stub instead of the built-in one\n"
    "checking:\n"
    "  --no-verify          skip the native check after writing (encrypted entries\n"
    "                       are checked only with the password)\n"
    "  --verify FILE        check a finished (or signed) self-extractor only\n"
    "output:\n"
    "  --quiet              no progress and no summary\n"
    "  --version, --help\n"
    "for tests:\n"
    "  --no-integrity       IntegrityCrc 0 (no self-check)\n"
    "  --incomplete         CompleteMarker 0 (an unfinished file)\n"
    "  --no-end-check       EndRecordOffset 0\n"
    "\n"
    "Reproducible: the same inputs give the same bytes. Entries are sorted by name,\n"
    "nothing holds the time of the run, and with SOURCE_DATE_EPOCH set, file times\n"
    "later than it are clamped to it and all times are taken as UTC; it is also\n"
    "the PE time stamp (0 without it). The one exception: with --password each\n"
    "encrypted entry starts with 12 random bytes from the system's random source,\n"
    "new on every run.\n"
    "\n"
    "Exit codes: 0 success, 1 usage error, 2 bad input or failure.\n";

struct UsageError {
    std::string text;
};

struct FlagOption {
    const char* name;  // without the leading "--"
    uint32_t bit;
};

const FlagOption kFlagOptions[] = {
    {"overwrite", SFX_OVERWRITE},
    {"encrypted", SFX_ENCRYPTED},
    {"auto", SFX_AUTO},
    {"crc-after-headers", SFX_CRC_AFTER_HEADERS},
    {"setup-title", SFX_SETUP_TITLE},
    {"ask", SFX_PROMPT_ASK},
    {"okcancel", SFX_PROMPT_OKCANCEL},
    {"no-utility-button", SFX_NO_UTILITY_BUTTON},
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
    int level = 12;
    unsigned threads = 0;
    unsigned codePage = 1252, zipCodePage = 437;
    bool haveLevel = false, haveCodePage = false, haveZipCodePage = false, haveThreads = false;
    bool help = false, version = false;
    std::optional<std::string> password;
    uint64_t span = 0;
    bool exeVolumes = false;
    bool verifyOperand = false;  // --verify without its FILE next to it
    ResourceOptions res;
    std::optional<std::string> languages, language;
};

unsigned ParseNumber(const std::string& option, const std::string& text, unsigned lowest, unsigned highest) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos ||
        unsigned(atoi(text.c_str())) < lowest || unsigned(atoi(text.c_str())) > highest)
        throw UsageError{option + " takes a number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
                         ", not \"" + text + "\""};
    return unsigned(atoi(text.c_str()));
}

uint32_t ParseHex(const std::string& text) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
    if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw UsageError{"--flags takes a hexadecimal number of at most 8 digits, not \"" + text + "\""};
    return uint32_t(strtoul(digits.c_str(), nullptr, 16));
}

// --languages and --language, checked against each other. Without
// --languages: all of them, but none for a --stub, whose dialogs need not be
// the ones translated.
void TakeLanguages(Options& o) {
    std::string problem;
    if (o.languages) o.res.Languages = ParseLanguageList(*o.languages, &problem);
    else if (o.stub.empty()) o.res.Languages = LanguageCodes();
    if (!problem.empty()) throw UsageError{problem};
    if (!o.language) return;
    uint16_t id = LanguageIdOf(*o.language);
    if (!id) throw UsageError{"--language: \"" + Printable(*o.language) + "\" is no language (see --languages)"};
    std::string code = LanguageCodeOf(id);
    if (code != "en" && std::find(o.res.Languages.begin(), o.res.Languages.end(), code) == o.res.Languages.end())
        throw UsageError{"--language " + code + " is not among --languages"};
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); i++) {
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
            return args[++i];
        };
        auto noValue = [&]() {
            if (inlineValue) throw UsageError{arg + " takes no value"};
        };
        if (arg == "-o" || arg == "--output") {
            o.output = value();
        } else if (arg == "-C") {
            o.changeDir = value();
            if (o.changeDir.empty()) throw UsageError{"-C needs a folder"};
        } else if (arg == "--zip") {
            o.zip = value();
        } else if (arg == "--stub") {
            o.stub = value();
        } else if (arg == "--verify") {
            // FILE may also come after the options: --verify --password-file PW FILE
            if (inlineValue || (i + 1 < args.size() && args[i + 1].rfind("-", 0) != 0))
                o.verify = value();
            else
                o.verifyOperand = true;
        } else if (arg == "--folder") {
            o.folder = value();
        } else if (arg == "--creator") {
            o.creator = value();
        } else if (arg == "--prompt") {
            o.prompt = value();
        } else if (arg == "--title" || arg == "--prompt-title") {
            if (o.title && o.promptTitleOnly != (arg == "--prompt-title"))
                throw UsageError{"--title and --prompt-title exclude each other"};
            o.title = value();
            o.promptTitleOnly = arg == "--prompt-title";
        } else if (arg == "--info") {
            o.info = value();
        } else if (arg == "--icon") {
            o.res.Icon = value();
        } else if (arg == "--product-name") {
            o.res.ProductName = value();
        } else if (arg == "--product-version") {
            o.res.ProductVersion = value();
        } else if (arg == "--file-version") {
            o.res.FileVersion = value();
        } else if (arg == "--company") {
            o.res.Company = value();
        } else if (arg == "--description") {
            o.res.Description = value();
        } else if (arg == "--copyright") {
            o.res.Copyright = value();
        } else if (arg == "--admin") {
            noValue();
            o.res.Admin = true;
        } else if (arg == "--languages") {
            o.languages = value();
        } else if (arg == "--language") {
            o.language = value();
        } else if (arg == "--run") {
            o.run = value();
        } else if (arg == "--temp") {
            noValue();
            o.temp = true;
        } else if (arg == "--flags") {
            o.rawFlags |= ParseHex(value());
            o.haveRawFlags = true;
        } else if (arg == "--password") {
            o.password = value();
        } else if (arg == "--span") {
            std::string text = value();
            if (!(o.span = ParseSpanSize(text))) throw UsageError{"--span takes a size in bytes (K, M), not \"" + text + "\""};
        } else if (arg == "--exe-volumes") {
            noValue();
            o.exeVolumes = true;
        } else if (arg == "--level") {
            o.level = int(ParseNumber(arg, value(), 0, 12));
            o.haveLevel = true;
        } else if (arg == "--threads") {
            o.threads = ParseNumber(arg, value(), 1, 1024);
            o.haveThreads = true;
        } else if (arg == "--codepage") {
            o.codePage = ParseNumber(arg, value(), 1, 65535);
            o.haveCodePage = true;
        } else if (arg == "--zip-codepage") {
            o.zipCodePage = ParseNumber(arg, value(), 1, 65535);
            o.haveZipCodePage = true;
        } else if (arg == "--password-file") {
            o.passwordFile = value();
        } else if (arg == "--for-signing") {
            noValue();
            o.forSigning = true;
        } else if (arg == "--no-verify") {
            noValue();
            o.noVerify = true;
        } else if (arg == "--quiet" || arg == "-q") {
            noValue();
            o.quiet = true;
        } else if (arg == "--no-integrity") {
            noValue();
            o.noIntegrity = true;
        } else if (arg == "--incomplete") {
            noValue();
            o.incomplete = true;
        } else if (arg == "--no-end-check") {
            noValue();
            o.noEndCheck = true;
        } else if (arg == "--help" || arg == "-h") {
            noValue();
            o.help = true;
        } else if (arg == "--version") {
            noValue();
            o.version = true;
        } else if (arg == "--") {
            o.paths.insert(o.paths.end(), args.begin() + long(i) + 1, args.end());
            break;
        } else {
            bool known = false;
            for (const FlagOption& f : kFlagOptions) {
                if (arg == std::string("--") + f.name) {
                    noValue();
                    o.namedFlags |= f.bit;
                    known = true;
                }
            }
            if (!known) {
                if (!arg.empty() && arg[0] == '-') throw UsageError{"unknown option " + arg};
                o.paths.push_back(arg);
            }
        }
    }
    if (o.help || o.version) return o;
    if (o.verifyOperand && o.verify.empty()) {
        if (o.paths.empty()) throw UsageError{"--verify needs a FILE.exe"};
        o.verify = o.paths[0];
        o.paths.erase(o.paths.begin());
    }
    if (!o.verify.empty()) {
        if (!o.paths.empty()) throw UsageError{"--verify takes one FILE.exe (unexpected argument \"" + o.paths[0] + "\")"};
        if (!o.output.empty() || !o.zip.empty() || !o.stub.empty() || o.folder || o.creator || o.prompt ||
            o.title || o.info || o.namedFlags || o.haveRawFlags || o.noIntegrity || o.incomplete || o.noEndCheck ||
            !o.paths.empty() || !o.changeDir.empty() || o.haveLevel || o.haveZipCodePage || o.forSigning ||
            o.noVerify || o.haveThreads || o.password || o.span || o.exeVolumes || o.run || o.temp || o.res.Any() ||
            o.languages || o.language)
            throw UsageError{"--verify takes no other options than --codepage and --password-file"};
        return o;
    }
    if (o.output.empty()) throw UsageError{"missing -o OUT.exe"};
    if (std::string problem = ResourceOptionsProblem(o.res); !problem.empty()) throw UsageError{problem};
    TakeLanguages(o);
    if (o.zip.empty() && o.paths.empty()) throw UsageError{"nothing to put in: give files and folders, or --zip ARCHIVE.zip"};
    if (!o.zip.empty() && !o.paths.empty())
        throw UsageError{"--zip takes no files besides the archive (unexpected argument \"" + o.paths[0] + "\")"};
    if (!o.zip.empty() && (o.haveLevel || !o.changeDir.empty() || o.haveThreads))
        throw UsageError{"--level, --threads and -C are for files and folders, not --zip"};
    if (o.zip.empty() && o.haveZipCodePage) throw UsageError{"--zip-codepage is for --zip"};
    if (o.password && !o.passwordFile.empty()) throw UsageError{"--password and --password-file exclude each other"};
    if (o.exeVolumes && !o.span) throw UsageError{"--exe-volumes needs --span"};
    // The folder goes when the self-extractor ends: only a program run from
    // it could use the files.
    if (o.temp && !o.run) throw UsageError{"--temp needs --run (nothing would use the files)"};
    if (o.temp && o.folder) throw UsageError{"--temp and --folder exclude each other"};
    return o;
}

// An empty title changes no caption: the dialog would show "Setup".
uint32_t TitleFlags(const Options& o) {
    if (!o.title) return 0;
    return SFX_HAS_TITLE | (o.promptTitleOnly || o.title->empty() ? 0u : uint32_t(SFX_SETUP_TITLE));
}

// One word for a POSIX shell: as it stands when nothing in it is special,
// else in single quotes, a quote inside written as '\''.
std::string ShellQuote(const std::string& word) {
    if (!word.empty() &&
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-+=.,/:@%") ==
            std::string::npos)
        return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Appends the options while they fit in limit bytes; one that does not fit
// is left out whole, never cut, and the later ones still get their turn.
std::string JoinWithin(const std::vector<std::string>& options, size_t limit) {
    std::string text;
    for (const std::string& w : options) {
        size_t add = (text.empty() ? 0 : 1) + w.size();
        if (text.size() + add > limit) continue;
        if (!text.empty()) text += ' ';
        text += w;
    }
    return text;
}

// The mksfx command line that gives the same record, header texts and
// extension, each option with its value as one piece. Inputs, the output,
// the compression and the password are not in the file and not here, nor
// is a spanned set's disk size: the header would move with it.
std::vector<std::string> OptionWords(const Options& o) {
    std::vector<std::string> words = {kToolName};
    auto with = [&](const char* name, const std::string& value) { words.push_back(std::string(name) + " " + ShellQuote(value)); };
    if (o.folder) with("--folder", *o.folder);
    if (o.title) with(o.promptTitleOnly ? "--prompt-title" : "--title", *o.title);
    if (o.prompt) with("--prompt", *o.prompt);
    if (o.creator) with("--creator", *o.creator);
    for (const FlagOption& f : kFlagOptions)
        if (o.namedFlags & f.bit) words.push_back(std::string("--") + f.name);
    if ((o.password || !o.passwordFile.empty()) && !(o.namedFlags & SFX_ENCRYPTED)) words.push_back("--encrypted");
    if (o.haveRawFlags) {
        char hex[16];
        snprintf(hex, sizeof hex, "0x%X", unsigned(o.rawFlags));
        with("--flags", hex);
    }
    if (o.forSigning) words.push_back("--for-signing");
    if (o.noIntegrity) words.push_back("--no-integrity");
    if (o.incomplete) words.push_back("--incomplete");
    if (o.noEndCheck) words.push_back("--no-end-check");
    if (o.run) with("--run", *o.run);
    if (o.temp) words.push_back("--temp");
    if (o.language) with("--language", LanguageCodeOf(LanguageIdOf(*o.language)));
    return words;
}

PayloadTexts MakeTexts(const Options& o) {
    PayloadTexts t;
    t.Folder = o.folder.value_or("");
    t.Prompt = o.prompt.value_or("");
    t.Title = o.title.value_or("");
    t.Creator = o.creator ? *o.creator : std::string(kToolName) + " " + kVersion;
    if (o.info) {
        t.Info = *o.info;
    } else {
        // The default info text gives way to the user's texts: it takes what
        // is left of the header, within its own limit.
        size_t used = t.Folder.size() + t.Creator.size() + t.Prompt.size() + t.Title.size() + 5 +
                      (o.run ? PayloadExtensionBound(*o.run) : 0);
        size_t room = used >= SFX_HEADER_MAX ? 0 : SFX_HEADER_MAX - used;
        t.Info = JoinWithin(OptionWords(o), std::min<size_t>(room, SFX_INFO_MAX));
    }
    return t;
}

// SOURCE_DATE_EPOCH, when set: the latest time an entry may carry.
std::optional<time_t> SourceDateEpoch() {
    const char* text = getenv("SOURCE_DATE_EPOCH");
    if (!text || !*text) return std::nullopt;
    char* end;
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (*end || errno || v < 0) throw UsageError{std::string("SOURCE_DATE_EPOCH is not a number of seconds: \"") + text + "\""};
    return time_t(v);
}

// DOS date and time, clamped to the years the format holds.
void DosTimeOf(time_t t, std::optional<time_t> epoch, uint16_t* dosTime, uint16_t* dosDate) {
    if (epoch && t > *epoch) t = *epoch;
    struct tm tm;
    // A fixed epoch means the same bytes everywhere: no local zone then.
    if (!(epoch ? gmtime_r(&t, &tm) : localtime_r(&t, &tm)) || tm.tm_year < 80) {
        *dosTime = 0;
        *dosDate = 1 << 5 | 1;  // 1980-01-01
        return;
    }
    if (tm.tm_year > 207) {
        *dosTime = 23 << 11 | 59 << 5 | 29;
        *dosDate = uint16_t(127 << 9 | 12 << 5 | 31);
        return;
    }
    *dosTime = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    *dosDate = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

// The names as they will be stored, checked as one set: each with a form in
// the page, within the stub's limit, one Windows can create, and no two the
// same or the same but for case (twice(first, second) says why a name comes
// twice). Messages name them in UTF-8.
std::vector<std::string> StoredNames(const std::vector<std::string>& utf8, const CodePage& page, bool backslashSeparates,
                                     bool needRoom, const std::function<std::string(size_t, size_t)>& twice) {
    std::vector<std::string> stored(utf8.size());
    std::map<std::string, size_t> seen;
    auto withoutSlash = [](std::string n) {
        if (!n.empty() && n.back() == '/') n.pop_back();
        return n;
    };
    for (size_t i = 0; i < utf8.size(); i++) {
        auto fail = [&](const std::string& why) {
            throw InputError("name \"" + Printable(utf8[i]) + "\": " + why + "; nothing written");
        };
        std::string name = utf8[i];
        // The stub takes either separator; in a file system name "\\" is a
        // character, which Windows does not allow.
        if (backslashSeparates)
            for (char& c : name)
                if (c == '\\') c = '/';
        if (!IsUtf8(utf8[i])) fail("not valid UTF-8");
        if (!page.Encode(utf8[i], &stored[i])) fail("has characters that code page " + std::to_string(page.Number()) + " cannot hold");
        // Windows counts a path in UTF-16 units, a legacy page's stub in bytes.
        std::string in = page.IsUtf8() ? "" : " in code page " + std::to_string(page.Number());
        size_t length = page.IsUtf8() ? Utf16Length(utf8[i]) : stored[i].size();
        const char* unit = page.IsUtf8() ? " characters" : " bytes";
        // The stub refuses a path of more than 259 characters, so below the
        // shortest folder, C:\, a name keeps 256: the check could not pass.
        if (needRoom && length > 256)
            fail("is " + std::to_string(length) + unit + in +
                 ", and no Windows folder has room for a name over 256 (a path holds 259 characters, C:\\ "
                 "included); --no-verify writes it all the same");
        // The stub reads a UTF-8 name of up to SFX_NAME_MAX characters, a
        // legacy one of as many bytes.
        if ((page.IsUtf8() ? length : stored[i].size()) > SFX_NAME_MAX)
            fail("is " + std::to_string(length) + unit + in + ", longer than the " + std::to_string(SFX_NAME_MAX) +
                 " the self-extractor reads");
        if (const char* why = WindowsNameProblem(name)) fail(std::string("has ") + why);
        std::string key = CaseKey(name);
        if (!key.empty() && key.back() == '/') key.pop_back();
        std::string body = withoutSlash(name);
        auto [at, fresh] = seen.emplace(key, i);
        if (fresh) continue;
        std::string other = utf8[at->second];
        if (backslashSeparates)
            for (char& c : other)
                if (c == '\\') c = '/';
        if (withoutSlash(other) == body) fail(twice(at->second, i));
        fail("differs only in case from \"" + Printable(utf8[at->second]) + "\" (Windows takes them as one)");
    }
    return stored;
}

std::string ReadPassword(const std::string& path) {
    std::vector<uint8_t> bytes = ReadWholeFile(path, "password file");
    std::string text(bytes.begin(), bytes.end());
    size_t eol = text.find_first_of("\r\n");
    if (eol != std::string::npos) text.resize(eol);
    if (text.empty()) throw InputError("the password file " + path + " holds no password on its first line");
    return text;
}

// Files and bytes so far, on one line, only while someone watches stderr.
class Progress {
public:
    Progress(bool shown, size_t files, uint64_t bytes) : shown_(shown), files_(files), bytes_(bytes) {}
    void Step(uint64_t bytes) {
        done_++;
        doneBytes_ += bytes;
        if (!shown_) return;
        auto now = std::chrono::steady_clock::now();
        if (done_ != files_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        fprintf(stderr, "\r%s: %zu/%zu files, %.1f/%.1f MB", kToolName, done_, files_, doneBytes_ / 1e6, bytes_ / 1e6);
        fflush(stderr);
    }
    void Done() {
        if (shown_ && done_) fprintf(stderr, "\r\033[K");
    }

private:
    bool shown_;
    size_t files_, done_ = 0;
    uint64_t bytes_, doneBytes_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

// With a password every file is encrypted; folders stay plain, as zip
// writes them.
void AddTree(SfxBuilder& builder, const Options& o, const std::vector<SourceEntry>& tree, const CodePage& page,
             const std::optional<std::string>& password, bool checked) {
    std::vector<std::string> utf8;
    for (const SourceEntry& e : tree) utf8.push_back(e.Name);
    std::vector<std::string> stored = StoredNames(utf8, page, false, checked, [&](size_t a, size_t b) {
        const SourceEntry &x = tree[a], &y = tree[b];
        if (x.Device == y.Device && x.Inode == y.Inode)
            return "the same input given twice (" + Printable(x.Path) + ", " + Printable(y.Path) + ")";
        return "a duplicate name, of both " + Printable(x.Path) + " and " + Printable(y.Path);
    });
    std::optional<time_t> epoch = SourceDateEpoch();

    std::vector<std::string> paths;
    std::vector<uint64_t> sizes;
    std::vector<size_t> fileIndex;  // tree index of each file
    uint64_t bytes = 0;
    for (size_t i = 0; i < tree.size(); i++) {
        if (tree[i].Folder) continue;
        paths.push_back(tree[i].Path);
        sizes.push_back(tree[i].Size);
        fileIndex.push_back(i);
        bytes += tree[i].Size;
    }
    Progress progress(!o.quiet && isatty(2), paths.size(), bytes);

    auto record = [&](size_t i) {
        EntryRecord e{};
        e.Name = stored[i];
        e.VersionMadeBy = 20;  // MS-DOS attributes, format 2.0
        e.VersionNeeded = 20;
        DosTimeOf(tree[i].ModTime, epoch, &e.DosTime, &e.DosDate);
        e.ExternalAttributes = tree[i].Folder ? 0x10 : 0x20;  // folder, archive
        // Every peer lists a bit-11 name right; a legacy page's name carries
        // its UTF-8 form for the readers that show it.
        if (!IsAscii(e.Name) && page.IsUtf8()) {
            e.Flags |= ZIP_FLAG_UTF8;
            e.VersionMadeBy = Utf8MadeBy(e.VersionMadeBy);
        }
        if (!IsAscii(e.Name) && !page.IsUtf8()) e.LocalExtra = e.CentralExtra = UnicodePathExtra(e.Name, utf8[i]);
        return e;
    };
    // Folders go in between the files at their place in the sorted order.
    size_t nextTree = 0;
    auto foldersBefore = [&](size_t end) {
        for (; nextTree < end; nextTree++) {
            EntryRecord e = record(nextTree);
            builder.Add(e, nullptr);
        }
    };
    struct Writer : EntrySink {
        std::function<void(size_t)> begin;
        std::function<void(const EntryFacts&)> end;
        SfxBuilder& builder;
        const std::optional<std::string>& password;
        EntryRecord e{};
        std::optional<EntryEncryptor> seal;
        std::vector<uint8_t> sealed;

        Writer(SfxBuilder& b, const std::optional<std::string>& pw) : builder(b), password(pw) {}
        void Fill(const EntryFacts& f) {
            e.Method = f.Method;
            e.VersionNeeded = f.Method == ZIP_METHOD_STORED ? 10 : 20;
            e.Crc = f.Crc;
            e.CompressedSize = uint32_t(f.CompressedSize + (password ? EntryEncryptor::kHeaderSize : 0));
            e.UncompressedSize = uint32_t(f.Size);
            if (password) e.Flags |= ZIP_FLAG_ENCRYPTED;
        }
        void Begin(size_t k, const EntryFacts& f) override {
            begin(k);
            Fill(f);
            builder.Begin(e);
            if (password) {
                seal.emplace(*password, f.Crc);
                builder.Append(seal->Header(), EntryEncryptor::kHeaderSize);
            }
        }
        void Data(const uint8_t* bytes, size_t count) override {
            if (!seal) return builder.Append(bytes, count);
            sealed.resize(count);
            seal->Encrypt(bytes, count, sealed.data());
            builder.Append(sealed.data(), count);
        }
        void Restart() override { builder.Rewind(); }
        void End(const EntryFacts& f) override {
            Fill(f);
            builder.End(e);
            end(f);
        }
    } writer(builder, password);
    size_t current = 0;
    writer.begin = [&](size_t k) {
        current = fileIndex[k];
        foldersBefore(current);
        writer.e = record(current);
    };
    writer.end = [&](const EntryFacts& f) {
        nextTree = current + 1;
        progress.Step(f.Size);
    };
    CompressInOrder(paths, sizes, o.level, o.threads, password.has_value(), writer);
    foldersBefore(tree.size());
    progress.Done();
}

int Make(const Options& o) {
    CheckOutputPath(o.output);
    if (o.span) CheckSpanFolders(o.output);
    SfxSettings settings;
    settings.Texts = MakeTexts(o);
    settings.Flags = o.namedFlags | o.rawFlags | TitleFlags(o) |
                     (o.forSigning ? uint32_t(SFX_CRC_AFTER_HEADERS) : 0u);
    settings.NoIntegrity = o.noIntegrity;
    settings.Incomplete = o.incomplete;
    settings.NoEndCheck = o.noEndCheck;
    if (o.language) settings.Language = LanguageIdOf(*o.language);
    std::vector<uint8_t> header = BuildPayloadHeader(settings.Texts);
    std::optional<RunCommand> run;
    if (o.run) run = ParseRunCommand(*o.run);
    CodePage page(o.haveCodePage ? o.codePage : kUtf8CodePage), zipPage(o.zipCodePage);
    if (!page.Known()) throw InputError("code page " + std::to_string(o.codePage) + " is not known on this system");
    if (!zipPage.Known()) throw InputError("code page " + std::to_string(o.zipCodePage) + " is not known on this system");
    std::optional<std::string> password = o.password;
    if (!o.passwordFile.empty()) password = ReadPassword(o.passwordFile);
    SourceDateEpoch();  // a bad value is refused before any work
    // The check after writing runs unless told not to, or on a file that is
    // unfinished or has no self-check; encrypted entries need the password.
    const bool checks = !o.noVerify && !o.incomplete && !o.noIntegrity;

    StubImage stub = o.stub.empty()
                         ? CheckStub(std::vector<uint8_t>(EmbeddedStub, EmbeddedStub + EmbeddedStubSize), "(built-in)")
                         : CheckStub(ReadWholeFile(o.stub, "stub"), o.stub);
    if (o.res.Any() || o.title || !o.res.Languages.empty()) {
        ResourceOptions res = o.res;
        res.Title = o.title;
        std::string label = o.stub.empty() ? "(built-in)" : o.stub;
        stub = CheckStub(ApplyResourceOptions(stub.Bytes, res, label), label);
    }
    // The link time would differ from build to build: the epoch, or none.
    SetTimeStamp(stub.Bytes, uint32_t(std::min<time_t>(SourceDateEpoch().value_or(0), 0xFFFFFFFF)));
    std::optional<MappedFile> input;
    std::optional<ZipInput> zip;
    std::vector<uint8_t> encrypted;
    std::vector<std::string> zipStored, zipUtf8;
    if (!o.zip.empty()) {
        input.emplace(o.zip, "archive");
        zip = ParseZip(input->Data(), WithoutSignature(input->Data(), input->Size()));
        bool encryptedInput = false;
        for (const ZipEntry& e : zip->Entries) encryptedInput |= e.Encrypted;
        // A password encrypts an archive that has none; for one encrypted
        // already it is the password that the check after writing uses.
        if (password && !encryptedInput) {
            encrypted = EncryptZip(*zip, *password);
            zip = ParseZip(encrypted.data(), encrypted.size());
        }
        // The stub asks for a password only under this flag; without it an
        // encrypted entry can never be unzipped.
        if (password || encryptedInput) settings.Flags |= SFX_ENCRYPTED;
        for (const ZipEntry& e : zip->Entries) {
            const uint8_t* c = zip->Data + e.CentralPos;
            ZipNameSource source{e.Name, Get16(c + ZIP_CENTRAL_FLAGS), uint8_t(Get16(c + ZIP_CENTRAL_VERSION_MADE) >> 8),
                                 c + ZIP_CENTRAL_SIZE + e.Name.size(), Get16(c + ZIP_CENTRAL_EXTRA_LENGTH)};
            std::string utf8, why;
            if (!ZipNameToUtf8(source, zipPage, &utf8, &why))
                throw InputError("entry \"" + Printable(e.Name) + "\": " + why + "; nothing written");
            zipUtf8.push_back(utf8);
        }
        // bsdtar names the archive's own folder "./" and all in it "./...":
        // the prefix is no part of a name, and that folder no entry.
        std::vector<bool> drop(zipUtf8.size());
        for (size_t i = 0; i < zipUtf8.size(); i++) {
            while (zipUtf8[i].rfind("./", 0) == 0) zipUtf8[i].erase(0, 2);
            drop[i] = zipUtf8[i].empty();
        }
        DropEntries(*zip, drop);
        for (size_t i = drop.size(); i-- > 0;)
            if (drop[i]) zipUtf8.erase(zipUtf8.begin() + long(i));
        zipStored = StoredNames(zipUtf8, page, true, checks && (password || !encryptedInput), [](size_t, size_t) {
            return std::string("a duplicate name: the archive holds it twice");
        });
    } else if (password) {
        CheckPassword(*password);
        settings.Flags |= SFX_ENCRYPTED;
    }
    if (o.span) settings.Flags |= SFX_SPANNED | (o.exeVolumes ? uint32_t(SFX_EXE_VOLUMES) : 0u);

    // Read before the output's temporary file exists beside it, which may be
    // inside the tree.
    std::vector<SourceEntry> tree;
    if (!zip) tree = CollectTree(o.paths, o.changeDir, o.output);
    if (run) {
        std::vector<std::string> names = zipUtf8;
        for (const SourceEntry& e : tree) names.push_back(e.Name);
        header = BuildPayloadHeader(settings.Texts, BuildPayloadExtension(*run, o.temp, names, page));
    }
    if (!o.span) {  // a spanned set writes only into folders it makes
        std::vector<InputIdentity> inputs;
        for (const std::string* named : {&o.zip, &o.passwordFile, &o.stub})
            if (!named->empty()) inputs.push_back(IdentityOf(*named));
        if (o.res.Icon) inputs.push_back(IdentityOf(*o.res.Icon));
        for (const SourceEntry& e : tree)
            if (!e.Folder) inputs.push_back({e.Path, e.Device, e.Inode});
        RefuseOutputOverInput(o.output, inputs);
    }

    // A spanned set is written whole first and then cut into its volumes.
    OutputFile out(o.span ? WholeImagePath(o.output) : o.output);
    SfxBuilder builder(out, std::move(stub), header, settings);
    std::string comment;
    if (zip) {
        AddZipEntries(builder, *zip, zipStored, zipUtf8, page.IsUtf8());
        comment.assign(reinterpret_cast<const char*>(zip->Data + zip->EndPos + ZIP_END_SIZE), zip->EndLen - ZIP_END_SIZE);
    } else {
        AddTree(builder, o, tree, page, zip ? std::nullopt : password, checks);
    }
    SfxSummary sum = builder.Finish(comment);
    out.Flush();

    bool anyEncrypted = false;
    if (zip)
        for (const ZipEntry& e : zip->Entries) anyEncrypted |= e.Encrypted;
    const char* checked = "not verified";
    WrittenSet spanned;
    if (o.span) {
        out.Commit();
        spanned = WriteSpannedSet(o.output, WholeImagePath(o.output), o.span);
    }
    if (checks) {
        if (anyEncrypted && !password) {
            fprintf(stderr, "%s: note: encrypted entries and no --password-file: the file is not verified\n", kToolName);
        } else {
            VerifyOptions v;
            v.CodePage = o.codePage;
            v.Password = password ? password->c_str() : nullptr;
            try {
                VerifySfx(o.span ? SpannedProgramPath(o.output) : out.TempPath(), v);
            } catch (const InputError& e) {
                if (o.span) RemoveSpannedSet(spanned);
                throw InputError(std::string("verification failed, ") + o.output + " not written: " + e.what());
            }
            checked = "verified";
        }
    }
    if (!o.span) out.Commit();

    if (sum.TotalClamped)
        fprintf(stderr, "%s: note: the uncompressed sizes add up past 4 GiB; the progress total is clamped\n", kToolName);
    if (!o.quiet) {
        uint64_t payload = sum.FileSize - sum.ZipStart;
        // A spanned set has no file by the output's name: its program is on disk 1.
        std::string written = o.output;
        if (o.span) {
            size_t disks = spanned.Folders.size();  // one folder a disk
            written = SpannedProgramPath(o.output) + ", " + std::to_string(disks) + (disks == 1 ? " disk" : " disks");
        }
        printf("%s: %u files, %.1f MB in, %.1f MB out (%.1f%% of the input, archive %.1f MB), %s\n", written.c_str(),
               sum.Files, sum.BytesIn / 1e6, sum.FileSize / 1e6,
               sum.BytesIn ? 100.0 * double(payload) / double(sum.BytesIn) : 0.0, payload / 1e6, checked);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    BuildCrcTable();
    Options o;
    try {
        o = ParseOptions(argc, argv);
    } catch (const UsageError& e) {
        fprintf(stderr, "%s: %s (see --help)\n", kToolName, e.text.c_str());
        return 1;
    }
    if (o.help) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (o.version) {
        printf("%s %s\n", kToolName, kVersion);
        return 0;
    }
    try {
        if (!o.verify.empty()) {
            VerifyOptions v;
            v.CodePage = o.codePage;
            std::string password;
            if (!o.passwordFile.empty()) password = ReadPassword(o.passwordFile);
            if (!password.empty()) v.Password = password.c_str();
            int files = VerifySfx(o.verify, v);
            printf("verified %d files\n", files);
            return 0;
        }
        return Make(o);
    } catch (const UsageError& e) {
        fprintf(stderr, "%s: %s (see --help)\n", kToolName, e.text.c_str());
        return 1;
    } catch (const InputError& e) {
        fprintf(stderr, "%s: %s\n", kToolName, e.what());
        return 2;
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "%s: out of memory\n", kToolName);
        return 2;
    }
}
