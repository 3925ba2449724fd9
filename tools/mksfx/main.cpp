// mksfx: makes a self-extractor from the stub and a ZIP archive.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "container/crc32.h"
#include "format/sfx_format.h"
#include "output_file.h"
#include "sfx_writer.h"
#include "span_writer.h"
#include "verify.h"
#include "zip_crypt.h"
#include "zip_input.h"

extern const unsigned char EmbeddedStub[];
extern const size_t EmbeddedStubSize;

namespace {

const char kToolName[] = "mksfx";
const char kVersion[] = "1.0";

const char kUsage[] =
    "usage: mksfx -o OUT.exe --zip ARCHIVE.zip [options]\n"
    "       mksfx --verify FILE.exe\n"
    "\n"
    "Writes the self-extractor stub, a payload header and the archive, with the\n"
    "archive's offsets made absolute so that OUT.exe is still a valid ZIP file.\n"
    "\n"
    "header texts:\n"
    "  --folder TEXT        default folder (at most 260 characters)\n"
    "  --creator TEXT       creator text (default: this tool's name and version)\n"
    "  --prompt TEXT        start-up prompt (at most 513 characters)\n"
    "  --title TEXT         title (at most 64 characters; sets SFX_HAS_TITLE)\n"
    "  --info TEXT          info text (at most 511; default: the options used)\n"
    "options:\n"
    "  --overwrite          replace existing files without asking\n"
    "  --encrypted          ask for the password before unzipping\n"
    "  --auto               unzip at once and close after success\n"
    "  --crc-after-headers  integrity check starts after the PE headers\n"
    "  --setup-title        dialog title is the title text, or \"Setup\"\n"
    "  --ask                start-up prompt asks Yes/No\n"
    "  --okcancel           with --ask: OK/Cancel instead of Yes/No\n"
    "  --flags HEX          further raw option bits\n"
    "  --password TEXT      encrypt every entry (traditional ZIP encryption)\n"
    "  --password-file FILE the same, the password from FILE's first line\n"
    "  --span SIZE          a spanned set on disks of SIZE bytes (K, M: 1024,\n"
    "                       1048576): folders OUT.disk1/... and their labels\n"
    "  --exe-volumes        with --span: the volumes are named .EXE, not .ZIP\n"
    "  --stub PATH          use this stub instead of the built-in one\n"
    "for tests:\n"
    "  --no-integrity       IntegrityCrc 0 (no self-check)\n"
    "  --incomplete         CompleteMarker 0 (an unfinished file)\n"
    "  --no-end-check       EndRecordOffset 0\n"
    "\n"
    "--verify runs the extraction engine natively over FILE.exe into a temporary\n"
    "folder and compares every file with the archive's CRC and size.\n"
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
};

struct Options {
    std::string output, zip, stub, verify;
    std::optional<std::string> folder, creator, prompt, title, info;
    uint32_t namedFlags = 0;
    uint32_t rawFlags = 0;
    bool haveRawFlags = false;
    bool noIntegrity = false, incomplete = false, noEndCheck = false;
    bool help = false;
    std::optional<std::string> password, passwordFile;
    uint64_t span = 0;
    bool exeVolumes = false;
};

uint32_t ParseHex(const std::string& text) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
    if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw UsageError{"--flags takes a hexadecimal number of at most 8 digits, not \"" + text + "\""};
    return uint32_t(strtoul(digits.c_str(), nullptr, 16));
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
        } else if (arg == "--zip") {
            o.zip = value();
        } else if (arg == "--stub") {
            o.stub = value();
        } else if (arg == "--verify") {
            o.verify = value();
        } else if (arg == "--folder") {
            o.folder = value();
        } else if (arg == "--creator") {
            o.creator = value();
        } else if (arg == "--prompt") {
            o.prompt = value();
        } else if (arg == "--title") {
            o.title = value();
        } else if (arg == "--info") {
            o.info = value();
        } else if (arg == "--flags") {
            o.rawFlags |= ParseHex(value());
            o.haveRawFlags = true;
        } else if (arg == "--password") {
            o.password = value();
        } else if (arg == "--password-file") {
            o.passwordFile = value();
        } else if (arg == "--span") {
            std::string text = value();
            if (!(o.span = ParseSpanSize(text))) throw UsageError{"--span takes a size in bytes (K, M), not \"" + text + "\""};
        } else if (arg == "--exe-volumes") {
            noValue();
            o.exeVolumes = true;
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
                throw UsageError{"unexpected argument \"" + arg + "\""};
            }
        }
    }
    if (o.help) return o;
    if (!o.verify.empty()) {
        if (!o.output.empty() || !o.zip.empty() || !o.stub.empty() || o.folder || o.creator || o.prompt ||
            o.title || o.info || o.namedFlags || o.haveRawFlags || o.noIntegrity || o.incomplete || o.noEndCheck ||
            o.password || o.passwordFile || o.span || o.exeVolumes)
            throw UsageError{"--verify takes no other options"};
        return o;
    }
    if (o.output.empty()) throw UsageError{"missing -o OUT.exe"};
    if (o.zip.empty()) throw UsageError{"missing --zip ARCHIVE.zip"};
    if (o.password && o.passwordFile) throw UsageError{"--password and --password-file exclude each other"};
    if (o.exeVolumes && !o.span) throw UsageError{"--exe-volumes needs --span"};
    return o;
}

// Appends words while they fit in limit bytes; a word that does not fit ends
// the text, so what stays is a clean prefix of the option line.
std::string JoinWithin(const std::vector<std::string>& words, size_t limit) {
    std::string text;
    for (const std::string& w : words) {
        size_t add = (text.empty() ? 0 : 1) + w.size();
        if (text.size() + add > limit) break;
        if (!text.empty()) text += ' ';
        text += w;
    }
    return text;
}

std::vector<std::string> OptionWords(const Options& o) {
    std::vector<std::string> words = {"-win32"};
    for (const FlagOption& f : kFlagOptions)
        if (o.namedFlags & f.bit) words.push_back(std::string("-") + f.name);
    if (o.haveRawFlags) {
        char hex[16];
        snprintf(hex, sizeof hex, "%X", unsigned(o.rawFlags));
        words.push_back(std::string("-flags=") + hex);
    }
    if (o.noIntegrity) words.push_back("-no-integrity");
    if (o.incomplete) words.push_back("-incomplete");
    if (o.noEndCheck) words.push_back("-no-end-check");
    if (o.title) words.push_back("-title");
    if (o.prompt) words.push_back("-prompt");
    if (o.folder) {
        bool quote = o.folder->find(' ') != std::string::npos;
        words.push_back("-d" + std::string(quote ? "\"" : "") + *o.folder + (quote ? "\"" : ""));
    }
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
        size_t used = t.Folder.size() + t.Creator.size() + t.Prompt.size() + t.Title.size() + 5;
        size_t room = used >= SFX_HEADER_MAX ? 0 : SFX_HEADER_MAX - used;
        t.Info = JoinWithin(OptionWords(o), std::min<size_t>(room, SFX_INFO_MAX));
    }
    return t;
}

int Make(const Options& o) {
    SfxSettings settings;
    settings.Texts = MakeTexts(o);
    settings.Flags = o.namedFlags | o.rawFlags | (o.title ? uint32_t(SFX_HAS_TITLE) : 0u);
    settings.NoIntegrity = o.noIntegrity;
    settings.Incomplete = o.incomplete;
    settings.NoEndCheck = o.noEndCheck;
    std::vector<uint8_t> header = BuildPayloadHeader(settings.Texts);

    StubImage stub = o.stub.empty()
                         ? CheckStub(std::vector<uint8_t>(EmbeddedStub, EmbeddedStub + EmbeddedStubSize), "(built-in)")
                         : CheckStub(ReadWholeFile(o.stub, "stub"), o.stub);
    MappedFile input(o.zip, "archive");
    ZipInput zip = ParseZip(input.Data(), input.Size());
    std::vector<uint8_t> encrypted;
    if (o.password || o.passwordFile) {
        encrypted = EncryptZip(zip, o.password ? *o.password : ReadPasswordFile(*o.passwordFile));
        zip = ParseZip(encrypted.data(), encrypted.size());
        settings.Flags |= SFX_ENCRYPTED;
    }
    if (o.span) settings.Flags |= SFX_SPANNED | (o.exeVolumes ? uint32_t(SFX_EXE_VOLUMES) : 0u);

    OutputFile out(o.span ? WholeImagePath(o.output) : o.output);
    SfxSummary sum = WriteSfx(out, std::move(stub), header, zip, settings);
    out.Commit();
    if (o.span) WriteSpannedSet(o.output, WholeImagePath(o.output), o.span);

    bool anyEncrypted = false;
    for (const ZipEntry& e : zip.Entries) anyEncrypted |= e.Encrypted;
    if (anyEncrypted && !(settings.Flags & SFX_ENCRYPTED))
        fprintf(stderr, "%s: note: the archive holds encrypted entries; --encrypted makes the stub ask for the password first\n",
                kToolName);
    if (sum.TotalClamped)
        fprintf(stderr, "%s: note: the uncompressed sizes add up past 4 GiB; the progress total is clamped\n", kToolName);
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
    try {
        if (!o.verify.empty()) {
            int files = VerifySfx(o.verify);
            printf("verified %d files\n", files);
            return 0;
        }
        return Make(o);
    } catch (const InputError& e) {
        fprintf(stderr, "%s: %s\n", kToolName, e.what());
        return 2;
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "%s: out of memory\n", kToolName);
        return 2;
    }
}
