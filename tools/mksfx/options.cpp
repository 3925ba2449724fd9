/*
 * Reads the command line by way of one table, kOptions, whose rows hold an option's spelling,
 * value rule, target in Options, help text and place in the info text. ParseOptions splits the
 * words and finds each row, and Apply carries it out. The checks across options come after the
 * last word, the one for --verify first, because it may turn a plain argument into the file to
 * check. UsageText and InfoWords walk the same table, so parsing, help and info text stay in step.
 * Wrong usage leaves as a thrown UsageError.
 */
#include "options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>

#include "bytes.h"
#include "format/sfx_format.h"
#include "languages.h"
#include "span_writer.h"

namespace {

// What an option given on the command line brings to its setter: the name as
// typed (for messages) and its value, if it takes one.
struct Given {
    // Both members refer to locals of ParseOptions and hold only during the call to Apply, so a
    // setter copies what it wants to keep.
    const std::string& name;
    const std::optional<std::string>& value;
    // Needs a value to be present. The parser ensures that for Takes::Value rows; a setter under
    // ValueUnlessOption has to test value first.
    const std::string& Value() const { return *value; }
};

// Decides in ParseOptions whether the following word is consumed. Nothing also refuses the form
// --name=value.
enum class Takes {
    Nothing,
    Value,
    ValueUnlessOption,  // when the next word is not an option (--verify FILE)
};

// The groups of --help, in the order printed.
enum class Section { Hidden, Input, Names, Texts, Flags, Resources, Installer, Checking, Output, Tests };

// One row of the table, built by chaining: each method below returns a changed copy and leaves the
// original alone, so the calls can come in any order. Targets left null are skipped by Apply.
struct OptionRow {
    const char* name;
    const char* alias = nullptr;
    Takes takes = Takes::Nothing;
    const char* valueName = nullptr;  // in --help
    // What it sets: one of these.
    bool Options::*toggle = nullptr;
    std::optional<std::string> Options::*text = nullptr;
    std::string Options::*path = nullptr;
    // Collected in Options::namedFlags, apart from the bits of --flags, so that InfoWords can tell
    // which were asked for by name.
    uint32_t bit = 0;  // a record flag
    void (*set)(Options&, const Given&) = nullptr;
    // --help: its lines (after the first, indented to the text column).
    Section section = Section::Hidden;
    const char* help = nullptr;
    // UsageText gathers such rows only while they follow each other directly, so a row of this
    // kind must stand right behind the one with the text or behind another of its kind.
    bool helpWithPrevious = false;  // its label joins the one before, which holds the text
    // The default info text: the place of its word there, 0 for none. By
    // default the word is the name and, for a text, the text; word() says
    // otherwise, "" for no word.
    int infoPlace = 0;
    // When set, it alone decides the word, and the row's text, toggle and bit are not consulted.
    std::string (*word)(const Options&) = nullptr;
    // Marks what may accompany --verify. Using a row without it sets makingOptionGiven, which
    // CheckVerifyCommand refuses, so a new option is refused there by default.
    bool withVerify = false;

    OptionRow Alias(const char* a) const { return With(&OptionRow::alias, a); }
    OptionRow Value(const char* shown) const {
        return With(&OptionRow::takes, Takes::Value).With(&OptionRow::valueName, shown);
    }
    OptionRow ValueUnlessOption(const char* shown) const {
        return With(&OptionRow::takes, Takes::ValueUnlessOption).With(&OptionRow::valueName, shown);
    }
    // The overload follows from the type of the argument: a bool member becomes a toggle, an
    // optional or plain string takes the value, and a lambda without captures converts to the
    // function pointer.
    OptionRow Sets(bool Options::*m) const { return With(&OptionRow::toggle, m); }
    OptionRow Sets(std::optional<std::string> Options::*m) const { return With(&OptionRow::text, m); }
    OptionRow Sets(std::string Options::*m) const { return With(&OptionRow::path, m); }
    OptionRow Sets(void (*f)(Options&, const Given&)) const { return With(&OptionRow::set, f); }
    OptionRow SetsBit(uint32_t b) const { return With(&OptionRow::bit, b); }
    OptionRow Help(Section s, const char* lines) const {
        return With(&OptionRow::section, s).With(&OptionRow::help, lines);
    }
    OptionRow HelpWithPrevious(Section s) const {
        return With(&OptionRow::section, s).With(&OptionRow::helpWithPrevious, true);
    }
    // Without f the default word applies. Two rows may share a place when at most one of them
    // yields a word for given options, as --title and --prompt-title do.
    OptionRow Info(int place, std::string (*f)(const Options&) = nullptr) const {
        return With(&OptionRow::infoPlace, place).With(&OptionRow::word, f);
    }
    OptionRow WithVerify() const { return With(&OptionRow::withVerify, true); }

    // T and V are deduced separately, so a value that merely converts to the field's type is
    // accepted, such as nullptr for word.
    template <typename T, typename V>
    OptionRow With(T OptionRow::*field, V value) const {
        OptionRow r = *this;
        r.*field = value;
        return r;
    }
};

OptionRow Option(const char* name) { return OptionRow{name}; }

unsigned ParseNumber(const std::string& option, const std::string& text, unsigned lowest, unsigned highest) {
    // Digits only, so signs and blanks are refused, and at most six of them, so atoi sees no more
    // than 999999 and cannot overflow. Leading zeros pass: "007" is 7.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos ||
        unsigned(atoi(text.c_str())) < lowest || unsigned(atoi(text.c_str())) > highest)
        throw UsageError{option + " takes a number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
                         ", not \"" + text + "\""};
    return unsigned(atoi(text.c_str()));
}

uint32_t ParseHex(const std::string& text) {
    std::string digits = text;
    // Strips the prefix only when something follows it: "0x1F" becomes "1F", while a bare "0x"
    // keeps its x and fails the digit test below.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
    if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw UsageError{"--flags takes a hexadecimal number of at most 8 digits, not \"" + text + "\""};
    // Eight digits are exactly 32 bits, so the largest input, FFFFFFFF, still fits.
    return uint32_t(strtoul(digits.c_str(), nullptr, 16));
}

// One word for a POSIX shell: as it stands when nothing in it is special,
// else in single quotes, a quote inside written as '\''.
std::string ShellQuote(const std::string& word) {
    // An empty word must be quoted, as '' is the only way it stays an argument of its own.
    if (!word.empty() &&
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-+=.,/:@%") ==
            std::string::npos)
        return word;
    std::string quoted = "'";
    // A quote cannot be escaped inside single quotes, so the string is closed, \' added and the
    // string reopened: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string WithValue(const char* name, const std::string& value) {
    return std::string(name) + " " + ShellQuote(value);
}

// Serves both title options and tells them apart by the name typed. Both write o.title, and
// promptTitleOnly has a meaning only once that is set.
void SetTitle(Options& o, const Given& g) {
    bool promptOnly = g.name == "--prompt-title";
    // The same option given twice passes and the later text wins; only a change from one option to
    // the other is refused.
    if (o.title && o.promptTitleOnly != promptOnly) throw UsageError{"--title and --prompt-title exclude each other"};
    o.title = g.Value();
    o.promptTitleOnly = promptOnly;
}

// The password itself stays out of the info text: its flag goes in.
std::string EncryptedWord(bool password, const Options& o) {
    // When --encrypted was given as well, its own row already supplies the word, and a second one
    // would repeat it.
    return password && !(o.namedFlags & SFX_ENCRYPTED) ? "--encrypted" : "";
}

// The order of rows is the order within each group of --help, and it keeps HelpWithPrevious rows
// next to their text. The order in the info text comes from the Info places instead.
const OptionRow kOptions[] = {
    Option("--output").Alias("-o").Value("OUT.exe").Sets(&Options::output),  // in the usage lines
    Option("-C").Value("DIR")
        .Sets([](Options& o, const Given& g) {
            o.changeDir = g.Value();
            // An empty changeDir stands for "not given" in CheckMakeCommand, so an empty value
            // cannot be let through.
            if (o.changeDir.empty()) throw UsageError{"-C needs a folder"};
        })
        .Help(Section::Input,
              "name the PATHs relative to DIR instead, as tar does\n"
              "(-C dir . takes the contents of dir)"),
    Option("--zip").Value("ARCHIVE").Sets(&Options::zip)
        .Help(Section::Input, "wrap an existing archive; its data are carried unchanged"),
    Option("--level").Value("N")
        .Sets([](Options& o, const Given& g) {
            o.level = int(ParseNumber(g.name, g.Value(), 0, 12));
            // Level 0 is a valid choice, so a separate flag records that the option was given;
            // CheckMakeCommand needs it to refuse --level with --zip.
            o.haveLevel = true;
        })
        .Help(Section::Input,
              "0 stores, 1..12 Deflate (libdeflate; default 12, the\n"
              "smallest); a file Deflate does not shrink is stored"),
    Option("--threads").Value("N")
        .Sets([](Options& o, const Given& g) {
            o.threads = ParseNumber(g.name, g.Value(), 1, 1024);
            o.haveThreads = true;
        })
        .Help(Section::Input,
              "compress on N threads (default: one per core), at most\n"
              "as many as bounded memory allows (15 at levels 10..12)"),

    Option("--codepage").Value("N")
        .Sets([](Options& o, const Given& g) {
            o.codePage = ParseNumber(g.name, g.Value(), 1, 65535);
            o.haveCodePage = true;
        })
        .Help(Section::Names,
              "write them in this legacy ANSI code page instead, for\n"
              "readers that take a name's bytes as they stand, each\n"
              "with its UTF-8 form in an Info-ZIP Unicode Path field\n"
              "(which the stub prefers); a name with no form in the\n"
              "page is refused. With --verify: the page of names\n"
              "without either (default 1252, Western European)")
        .WithVerify(),
    Option("--zip-codepage").Value("N")
        .Sets([](Options& o, const Given& g) {
            o.zipCodePage = ParseNumber(g.name, g.Value(), 1, 65535);
            // Lets CheckMakeCommand refuse the option without --zip even when the number equals
            // the default.
            o.haveZipCodePage = true;
        })
        .Help(Section::Names, "page of --zip names without the UTF-8 flag (default 437)"),

    Option("--folder").Value("TEXT").Sets(&Options::folder)
        .Help(Section::Texts, "default folder (at most 260 characters)")
        .Info(1),
    Option("--creator").Value("TEXT").Sets(&Options::creator)
        .Help(Section::Texts, "creator text (default: this tool's name and version)")
        .Info(4),
    Option("--prompt").Value("TEXT").Sets(&Options::prompt)
        .Help(Section::Texts, "start-up prompt (at most 513 characters)")
        .Info(3),
    Option("--title").Value("TEXT").Sets(SetTitle)
        .Help(Section::Texts,
              "title (at most 64 characters): the caption of the dialog\n"
              "and of the start-up prompt")
        .Info(2, [](const Options& o) {
            // This row and the next share place 2, and promptTitleOnly lets just one of them
            // answer, so the info text repeats the option that was really used.
            return o.title && !o.promptTitleOnly ? WithValue("--title", *o.title) : "";
        }),
    Option("--prompt-title").Value("TEXT").Sets(SetTitle)
        .Help(Section::Texts, "the same title for the start-up prompt's caption only")
        .Info(2, [](const Options& o) {
            return o.title && o.promptTitleOnly ? WithValue("--prompt-title", *o.title) : "";
        }),
    Option("--info").Value("TEXT").Sets(&Options::info)
        .Help(Section::Texts,
              "info text (at most 511; default: the mksfx options that\n"
              "made the file, as a command line); -info shows it"),

    Option("--overwrite").SetsBit(SFX_OVERWRITE)
        .Help(Section::Flags, "replace existing files without asking")
        .Info(5),
    Option("--encrypted").SetsBit(SFX_ENCRYPTED)
        .Help(Section::Flags, "ask for the password before unzipping")
        .Info(6),
    Option("--auto").SetsBit(SFX_AUTO)
        .Help(Section::Flags, "unzip at once and close after success")
        .Info(7),
    Option("--crc-after-headers").SetsBit(SFX_CRC_AFTER_HEADERS)
        .Help(Section::Flags, "integrity check starts after the PE headers")
        .Info(8),
    Option("--for-signing").Sets(&Options::forSigning)
        .Help(Section::Flags,
              "prepare for an Authenticode signature: sets\n"
              "--crc-after-headers, so signing keeps the self-check good")
        .Info(15),
    Option("--setup-title").SetsBit(SFX_SETUP_TITLE)
        .Help(Section::Flags, "dialog title is the title text, or \"Setup\"")
        .Info(9),
    Option("--ask").SetsBit(SFX_PROMPT_ASK)
        .Help(Section::Flags, "start-up prompt asks Yes/No")
        .Info(10),
    Option("--okcancel").SetsBit(SFX_PROMPT_OKCANCEL)
        .Help(Section::Flags, "with --ask: OK/Cancel instead of Yes/No")
        .Info(11),
    Option("--utility-button").Sets(&Options::utilityButton)
        .Help(Section::Flags,
              "a \"Run Tavrel\" button in the dialog, which hands the\n"
              "archive to the archive utility (by default there is none)")
        .Info(12),
    Option("--no-utility-button").SetsBit(SFX_NO_UTILITY_BUTTON)
        .Help(Section::Flags, "no such button (the default; kept for scripts)"),
    Option("--flags").Value("HEX")
        .Sets([](Options& o, const Given& g) {
            // Repeated options add up: --flags 1 --flags 4 gives 5.
            o.rawFlags |= ParseHex(g.Value());
            // Tells --flags 0 from no --flags at all, so the info text can show 0x0.
            o.haveRawFlags = true;
        })
        .Help(Section::Flags, "further raw option bits")
        .Info(14,
              [](const Options& o) {
                  if (!o.haveRawFlags) return std::string();
                  char hex[16];
                  // The number is written anew from the combined bits, so "0a" appears as 0xA.
                  // Eight digits, the prefix and the terminator take 11 of the 16 characters.
                  snprintf(hex, sizeof hex, "0x%X", unsigned(o.rawFlags));
                  return WithValue("--flags", hex);
              }),

    Option("--icon").Value("FILE.ico").Sets([](Options& o, const Given& g) { o.res.Icon = g.Value(); })
        .Help(Section::Resources,
              "its icon: every image of the file (16 to 256 pixels,\n"
              "PNG images kept as they are) in place of the stub's"),
    Option("--product-name").Value("TEXT").Sets([](Options& o, const Given& g) { o.res.ProductName = g.Value(); })
        .Help(Section::Resources,
              "its version information (UTF-8, any script; at most\n"
              "4096 UTF-16 characters each). Product name and\n"
              "description default to --title, the rest to the\n"
              "stub's own; the fixed numbers come from --file-version\n"
              "(and from --product-version when it is four numbers)"),
    Option("--product-version").Value("TEXT")
        .Sets([](Options& o, const Given& g) { o.res.ProductVersion = g.Value(); })
        .HelpWithPrevious(Section::Resources),
    Option("--file-version").Value("A.B.C.D")
        .Sets([](Options& o, const Given& g) { o.res.FileVersion = g.Value(); })
        .HelpWithPrevious(Section::Resources),
    Option("--company").Value("TEXT").Sets([](Options& o, const Given& g) { o.res.Company = g.Value(); })
        .HelpWithPrevious(Section::Resources),
    Option("--description").Value("TEXT").Sets([](Options& o, const Given& g) { o.res.Description = g.Value(); })
        .HelpWithPrevious(Section::Resources),
    Option("--copyright").Value("TEXT").Sets([](Options& o, const Given& g) { o.res.Copyright = g.Value(); })
        .HelpWithPrevious(Section::Resources),
    Option("--admin").Sets([](Options& o, const Given&) { o.res.Admin = true; })
        .Help(Section::Resources,
              "its manifest asks for administrator rights\n"
              "(requireAdministrator; default asInvoker)"),
    Option("--languages").Value("LIST").Sets(&Options::languages)
        .Help(Section::Resources,
              "the languages of its texts besides English, by code:\n"
              "de,fr,ja (default all: de fr es it pt-BR nl pl ru tr ja\n"
              "zh-CN zh-TW ko; en alone: English only). It shows the\n"
              "user's interface language when it holds it (else that\n"
              "language's default country, else English); -LANG=xx\n"
              "on its command line chooses another. With --stub: none\n"
              "unless given"),
    Option("--language").Value("CODE").Sets(&Options::language)
        .Help(Section::Resources,
              "the language it shows when its command line names none,\n"
              "whatever the user's: en or one of --languages")
        .Info(21,
              [](const Options& o) {
                  // Going through the id and back puts the tool's own spelling of the code into
                  // the info text, whatever was typed. TakeLanguages has refused unknown codes
                  // before this runs on parsed options.
                  return o.language ? WithValue("--language", LanguageCodeOf(LanguageIdOf(*o.language))) : std::string();
              }),

    Option("--run").Value("'PROGRAM [ARGS]'").Sets(&Options::run)
        .Help(Section::Installer,
              "after an unzip in which every file arrived, start\n"
              "PROGRAM (a file of the archive, its path relative to the\n"
              "target folder; in double quotes when it holds a blank)\n"
              "from the target folder with ARGS as written, wait for it\n"
              "and end with its exit code")
        .Info(19),
    Option("--temp").Sets(&Options::temp)
        .Help(Section::Installer,
              "with --run: unzip into a new private folder under the\n"
              "temporary folder (no folder choice), removed after\n"
              "PROGRAM ends")
        .Info(20),
    Option("--password").Value("TEXT").Sets(&Options::password)
        .Help(Section::Installer,
              "encrypt every file (traditional ZIP encryption); with a\n"
              "--zip archive encrypted already, the password to check it")
        .Info(13, [](const Options& o) { return EncryptedWord(o.password.has_value(), o); }),
    Option("--password-file").Value("FILE").Sets(&Options::passwordFile)
        .Help(Section::Installer,
              "the same, the password from FILE's first line (it does\n"
              "not stand in the process list)")
        .Info(13, [](const Options& o) { return EncryptedWord(!o.passwordFile.empty(), o); })
        .WithVerify(),
    Option("--span").Value("SIZE")
        .Sets([](Options& o, const Given& g) {
            // The assignment inside the test is meant: 0 from ParseSpanSize is a refused size,
            // which leaves 0 free to mean "no spanning" in CheckMakeCommand.
            if (!(o.span = ParseSpanSize(g.Value())))
                throw UsageError{"--span takes a size in bytes (K, M), not \"" + g.Value() + "\""};
        })
        .Help(Section::Installer,
              "a spanned set on disks of SIZE bytes (K, M: 1024,\n"
              "1048576): folders OUT.disk1/... and their labels"),
    Option("--exe-volumes").Sets(&Options::exeVolumes)
        .Help(Section::Installer, "with --span: the volumes are named .EXE, not .ZIP"),
    Option("--stub").Value("PATH").Sets(&Options::stub)
        .Help(Section::Installer, "use this stub instead of the built-in one"),

    Option("--print-switches").Sets(&Options::printSwitches)
        .Help(Section::Checking,
              "after making, print the switches that deployment tools\n"
              "pass (a winget manifest's InstallerSwitches) and the\n"
              "exit codes, for the file made"),
    Option("--no-verify").Sets(&Options::noVerify)
        .Help(Section::Checking,
              "skip the native check after writing (encrypted entries\n"
              "are checked only with the password)"),
    // FILE may also come after the options: --verify --password-file PW FILE
    Option("--verify").ValueUnlessOption("FILE")
        .Sets([](Options& o, const Given& g) {
            // Without a value the file is still to come among the plain arguments; verifyOperand
            // leaves a note for CheckVerifyCommand to fetch it.
            if (g.value)
                o.verify = g.Value();
            else
                o.verifyOperand = true;
        })
        .Help(Section::Checking, "check a finished (or signed) self-extractor only")
        .WithVerify(),

    Option("--quiet").Alias("-q").Sets(&Options::quiet)
        .Help(Section::Output, "no progress and no summary")
        .WithVerify(),
    Option("--version").Sets(&Options::version).Help(Section::Output, ""),
    Option("--help").Alias("-h").Sets(&Options::help).HelpWithPrevious(Section::Output),

    Option("--no-integrity").Sets(&Options::noIntegrity)
        .Help(Section::Tests, "IntegrityCrc 0 (no self-check)")
        .Info(16),
    Option("--incomplete").Sets(&Options::incomplete)
        .Help(Section::Tests, "CompleteMarker 0 (an unfinished file)")
        .Info(17),
    Option("--no-end-check").Sets(&Options::noEndCheck)
        .Help(Section::Tests, "EndRecordOffset 0")
        .Info(18),
};

// Names must match in full, including the dashes; a shortened option is not found. Null tells
// ParseOptions that the word is a path or an unknown option.
const OptionRow* FindOption(const std::string& name) {
    for (const OptionRow& row : kOptions)
        if (name == row.name || (row.alias && name == row.alias)) return &row;
    return nullptr;
}

void Apply(const OptionRow& row, const Given& given, Options& o) {
    if (row.toggle) o.*row.toggle = true;
    // This and the next line need a value, so a row that sets a text or path must also be declared
    // with Value(). A repeated option overwrites the earlier text.
    if (row.text) o.*row.text = given.Value();
    if (row.path) o.*row.path = given.Value();
    // Rows without a flag have bit 0 here, which changes nothing.
    o.namedFlags |= row.bit;
    if (row.set) row.set(o, given);
    // Noted at once but judged after the last word, since --verify may stand behind the option it
    // conflicts with.
    if (!row.withVerify) o.makingOptionGiven = true;
}

void CheckVerifyCommand(Options& o) {
    if (o.verifyOperand && o.verify.empty()) {
        if (o.paths.empty()) throw UsageError{"--verify needs a FILE.exe"};
        // In "--verify --password-file PW signed.exe" the next word is an option, so verify stays
        // empty; PW goes to --password-file and signed.exe is the first path. It is erased so that
        // the test for extra arguments below sees only real extras.
        o.verify = o.paths[0];
        o.paths.erase(o.paths.begin());
    }
    // An ordinary making command ends here; the rules below hold for checking only.
    if (o.verify.empty()) return;
    if (!o.paths.empty()) throw UsageError{"--verify takes one FILE.exe (unexpected argument \"" + o.paths[0] + "\")"};
    if (o.makingOptionGiven) throw UsageError{"--verify takes no other options than --codepage and --password-file"};
}

// --languages and --language, checked against each other. Without
// --languages: all of them, but none for a --stub, whose dialogs need not be
// the ones translated.
void TakeLanguages(Options& o) {
    std::string problem;
    // A bad list is reported through problem and thrown two lines down. With --stub and no
    // --languages neither branch runs, and the list stays as it was.
    if (o.languages) o.res.Languages = ParseLanguageList(*o.languages, &problem);
    else if (o.stub.empty()) o.res.Languages = LanguageCodes();
    if (!problem.empty()) throw UsageError{problem};
    if (!o.language) return;
    // Zero is no language.
    uint16_t id = LanguageIdOf(*o.language);
    if (!id) throw UsageError{"--language: \"" + Printable(*o.language) + "\" is no language (see --languages)"};
    // The code made from the id is compared with the list, not the typed word.
    std::string code = LanguageCodeOf(id);
    // English passes without being listed, because --languages names only what comes besides it.
    // With --stub and no --languages, then, --language accepts only en.
    if (code != "en" && std::find(o.res.Languages.begin(), o.res.Languages.end(), code) == o.res.Languages.end())
        throw UsageError{"--language " + code + " is not among --languages"};
}

// The first broken rule decides the message, so a command with several mistakes reports them one
// run at a time. Nothing in the options is changed here.
void CheckMakeCommand(const Options& o) {
    if (o.output.empty()) throw UsageError{"missing -o OUT.exe"};
    // Runs before TakeLanguages, so the problem function sees the resource options without the
    // chosen languages.
    if (std::string problem = ResourceOptionsProblem(o.res); !problem.empty()) throw UsageError{problem};
    if (o.zip.empty() && o.paths.empty()) throw UsageError{"nothing to put in: give files and folders, or --zip ARCHIVE.zip"};
    // Together with the test above, this leaves exactly one source: an archive, or at least one
    // path.
    if (!o.zip.empty() && !o.paths.empty())
        throw UsageError{"--zip takes no files besides the archive (unexpected argument \"" + o.paths[0] + "\")"};
    // These options steer how files are gathered and compressed, which does not happen for an
    // archive carried unchanged.
    if (!o.zip.empty() && (o.haveLevel || !o.changeDir.empty() || o.haveThreads))
        throw UsageError{"--level, --threads and -C are for files and folders, not --zip"};
    if (o.zip.empty() && o.haveZipCodePage) throw UsageError{"--zip-codepage is for --zip"};
    if (o.password && !o.passwordFile.empty()) throw UsageError{"--password and --password-file exclude each other"};
    if (o.exeVolumes && !o.span) throw UsageError{"--exe-volumes needs --span"};
    // The folder goes when the self-extractor ends: only a program run from
    // it could use the files.
    if (o.temp && !o.run) throw UsageError{"--temp needs --run (nothing would use the files)"};
    if (o.temp && o.folder) throw UsageError{"--temp and --folder exclude each other"};
}

const char kUsageHead[] =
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
    "\n";

const char kUsageTail[] =
    "\n"
    "Reproducible: the same inputs give the same bytes. Entries are sorted by name,\n"
    "nothing holds the time of the run, and with SOURCE_DATE_EPOCH set, file times\n"
    "later than it are clamped to it and all times are taken as UTC; it is also\n"
    "the PE time stamp (0 without it). The one exception: with --password each\n"
    "encrypted entry starts with 12 random bytes from the system's random source,\n"
    "new on every run.\n"
    "\n"
    "Exit codes: 0 success, 1 usage error, 2 bad input or failure.\n";

// Each group of --help: its heading, then an entry before its options (a
// label and its text, or text alone), the options, and text after them.
struct HelpSection {
    // UsageText prints the table rows whose section equals this one. Section::Hidden has no entry
    // in kSections, which keeps rows such as --output out of the groups.
    Section section;
    const char* heading;
    // Read only when before is set, so both may be null together. An empty label leaves the column
    // blank and gives text alone.
    const char* beforeLabel;
    const char* before;
    const char* after;
};

const HelpSection kSections[] = {
    {Section::Input, "input:", "PATH...",
     "files and folders (recursively; empty folders kept), named\n"
     "relative to each PATH's parent folder",
     nullptr},
    {Section::Names, "names:", "",
     "Names are written as UTF-8 under flag bit 11 (the stub's\n"
     "process code page is UTF-8), ASCII names as they are.",
     "Names are read as: from the file system, UTF-8; in --zip,\n"
     "UTF-8 with flag bit 11, or an Info-ZIP Unicode Path field\n"
     "made for that name, or valid UTF-8 from a Unix-made\n"
     "archive; otherwise IBM 437, as the ZIP application note\n"
     "defines. Archives made on Windows that stored ANSI names\n"
     "there need --zip-codepage 1252 (or their page).\n"
     "Refused, naming the entry: a file system name that is\n"
     "not UTF-8; one Windows cannot create (CON, NUL, COM1...,\n"
     "a trailing dot or space, < > : \" | ? *); over 256 UTF-16\n"
     "characters (a path holds 259, C:\\ included); two names\n"
     "that differ only in case (simple upper case, one character\n"
     "to one: É and é do, ß and ss do not) or not at all."},
    {Section::Texts, "header texts:", nullptr, nullptr, nullptr},
    {Section::Flags, "options:", nullptr, nullptr, nullptr},
    {Section::Resources, "resources of OUT.exe:", nullptr, nullptr, nullptr},
    {Section::Installer, "installer:", nullptr, nullptr, nullptr},
    {Section::Checking, "checking:", nullptr, nullptr, nullptr},
    {Section::Output, "output:", nullptr, nullptr, nullptr},
    {Section::Tests, "for tests:", nullptr, nullptr, nullptr},
};

const size_t kHelpColumn = 23, kHelpWidth = 80;

// A label and its text in two columns, the text's lines from column 23 (a
// label too wide for its column takes two blanks before the text). Options
// listed together share one label, on lines of their own above the text.
std::string HelpEntry(const std::vector<std::string>& labels, const char* text) {
    std::string out, line = "  " + labels[0];
    for (size_t i = 1; i < labels.size(); i++) {
        bool more = i + 1 < labels.size();
        // more adds one for the comma that follows when another label comes. For --product-name
        // the first three labels fill 69 columns, and "--company TEXT" would make it 69 + 2 + 14 +
        // 1 = 86, so it starts a new line.
        if (line.size() + 2 + labels[i].size() + more > kHelpWidth) {
            out += line + ",\n";
            line = "  " + labels[i];
        } else {
            line += ", " + labels[i];
        }
    }
    // Empty text prints the labels alone, as for --version and --help.
    if (!*text) return out + line + "\n";
    // A shared label gets its lines to itself; with line cleared, the first line of text is padded
    // from column 0 like the later ones.
    if (labels.size() > 1) {
        out += line + "\n";
        line.clear();
    }
    for (const char* at = text; *at;) {
        size_t length = strcspn(at, "\n");
        // "  --level N" is 11 characters and is padded to 23; a label of 25 grows to 27 and pushes
        // only its own line to the right.
        line.resize(line.size() < kHelpColumn ? kHelpColumn : line.size() + 2, ' ');
        out += line.append(at, length) + "\n";
        line.clear();
        // Steps over the newline, or stays on the terminator when the text ends without one, which
        // ends the loop.
        at += length + (at[length] ? 1 : 0);
    }
    return out;
}

// The alias is not shown, so -q and -h do not appear in these labels.
std::string Label(const OptionRow& row) {
    return row.valueName ? std::string(row.name) + " " + row.valueName : std::string(row.name);
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
    Options o;
    // Skips the program name, so argc must be at least 1.
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); i++) {
        std::string arg = args[i];
        std::optional<std::string> value;
        if (arg.rfind("--", 0) == 0) {
            // Only the first "=" divides: --title=a=b has the value "a=b". An empty value after it
            // still counts as given. Words with a single dash are not split, so -o=x is an unknown
            // option.
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        if (arg == "--") {
            // Everything behind "--" is a path, even when it begins with a dash.
            o.paths.insert(o.paths.end(), args.begin() + long(i) + 1, args.end());
            break;
        }
        const OptionRow* row = FindOption(arg);
        if (!row) {
            // A lone "-" is refused as well; there is no reading from standard input. Other words,
            // the empty one included, are taken as paths.
            if (!arg.empty() && arg[0] == '-') throw UsageError{"unknown option " + arg};
            o.paths.push_back(arg);
            continue;
        }
        bool next = i + 1 < args.size();
        switch (row->takes) {
        case Takes::Nothing:
            if (value) throw UsageError{arg + " takes no value"};
            break;
        case Takes::Value:
            if (!value && !next) throw UsageError{arg + " needs a value"};
            // The next word is taken whatever it looks like, so --title -x sets the title "-x".
            // Advancing i keeps the loop from reading it again as an option or path.
            if (!value) value = args[++i];
            break;
        case Takes::ValueUnlessOption:
            // A word with a leading dash is left for the next turn; a file named that way has to
            // be given as --verify=-name.
            if (!value && next && args[i + 1].rfind("-", 0) != 0) value = args[++i];
            break;
        }
        Apply(*row, Given{arg, value}, o);
    }
    // Help and version need no output or input, so the checks across options are skipped. Errors
    // in single words have been thrown by then.
    if (o.help || o.version) return o;
    CheckVerifyCommand(o);
    // CheckVerifyCommand may just have filled verify from the paths, so this test has to come
    // after it.
    if (o.verify.empty()) {
        CheckMakeCommand(o);
        TakeLanguages(o);
    }
    return o;
}

std::string UsageText() {
    std::string text = kUsageHead;
    for (const HelpSection& s : kSections) {
        text += std::string(s.heading) + "\n";
        if (s.before) text += HelpEntry({s.beforeLabel}, s.before);
        for (size_t i = 0; i < std::size(kOptions); i++) {
            const OptionRow& row = kOptions[i];
            // A row marked helpWithPrevious was already printed with the row that holds its text.
            if (row.section != s.section || row.helpWithPrevious) continue;
            std::vector<std::string> labels = {Label(row)};
            // Runs on to the next row with a text of its own: --product-name gathers the five rows
            // after it, making six labels over one text.
            for (size_t k = i + 1; k < std::size(kOptions) && kOptions[k].helpWithPrevious; k++)
                labels.push_back(Label(kOptions[k]));
            text += HelpEntry(labels, row.help);
        }
        if (s.after) text += HelpEntry({""}, s.after);
    }
    return text + kUsageTail;
}

// Words for the default info text: the tool's name, then the options in effect by their places.
// Rows with place 0, such as --output or --info, do not appear, and neither do the paths. Values
// come quoted for a shell.
std::vector<std::string> InfoWords(const Options& o) {
    std::vector<const OptionRow*> placed;
    for (const OptionRow& row : kOptions)
        if (row.infoPlace) placed.push_back(&row);
    // Stable, so rows sharing a place keep their table order, as --password and --password-file do
    // at 13.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const OptionRow* a, const OptionRow* b) { return a->infoPlace < b->infoPlace; });
    std::vector<std::string> words = {kToolName};
    for (const OptionRow* row : placed) {
        // Stays empty for an option that was not used and is then dropped. A flag counts only by
        // its bit in namedFlags: the same bit set through --flags shows up in that option's
        // hexadecimal word.
        std::string word;
        if (row->word)
            word = row->word(o);
        else if (row->text && o.*row->text)
            word = WithValue(row->name, *(o.*row->text));
        else if ((row->toggle && o.*row->toggle) || (row->bit && (o.namedFlags & row->bit)))
            word = row->name;
        if (!word.empty()) words.push_back(word);
    }
    return words;
}
