#include "run_command.h"

#include <string.h>

#include "bytes.h"
#include "format/sfx_format.h"
#include "names.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Slashed(std::string s) {
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

}  // namespace

RunCommand ParseRunCommand(const std::string& text) {
    auto fail = [&](const std::string& why) { return InputError("--run \"" + Printable(text) + "\": " + why); };
    size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) at++;
    RunCommand run;
    size_t end;
    if (at < text.size() && text[at] == '"') {
        end = text.find('"', at + 1);
        if (end == std::string::npos) throw fail("the quote around PROGRAM is not closed");
        run.Program = text.substr(at + 1, end - at - 1);
        end++;
        if (end < text.size() && !IsBlank(text[end])) throw fail("PROGRAM's closing quote is not followed by a blank");
    } else {
        end = at;
        while (end < text.size() && !IsBlank(text[end])) end++;
        run.Program = text.substr(at, end - at);
        if (run.Program.find('"') != std::string::npos) throw fail("a quote inside PROGRAM");
    }
    while (end < text.size() && IsBlank(text[end])) end++;
    run.Arguments = text.substr(end);
    if (run.Program.empty()) throw fail("no PROGRAM");
    if (memchr(text.data(), 0, text.size())) throw fail("a zero byte");
    run.Program = CheckedRunProgram(text, run.Program);
    return run;
}

std::string CheckedRunProgram(const std::string& text, const std::string& program) {
    auto fail = [&](const std::string& why) { return InputError("--run \"" + Printable(text) + "\": " + why); };
    std::string p = Slashed(program);
    if (p.empty()) throw fail("no PROGRAM");
    if (p.find(':') != std::string::npos) throw fail("PROGRAM must be a path inside the archive, without a drive");
    if (p[0] == '/') throw fail("PROGRAM must be a path inside the archive, without a leading separator");
    if (p.back() == '/') throw fail("PROGRAM names a folder");
    if (const char* why = WindowsNameProblem(p)) throw fail(std::string("PROGRAM has ") + why);
    return p;
}

InputError NotAFileOfTheArchive(const std::string& program) {
    return InputError("--run: \"" + Printable(program) + "\" is not a file of the archive");
}

std::string RunText(const std::string& program, const std::string& arguments) {
    std::string text = program.find_first_of(" \t") == std::string::npos ? program : "\"" + program + "\"";
    return arguments.empty() ? text : text + " " + arguments;
}

bool ReadStoredRun(const uint8_t* header, size_t size, StoredRun* run) {
    const uint8_t* end = header + size;
    const uint8_t* at = header;
    for (int text = 0; text < 5; text++) {
        const uint8_t* stop = static_cast<const uint8_t*>(memchr(at, 0, size_t(end - at)));
        if (!stop) return false;
        at = stop + 1;
    }
    const uint8_t signature[SFX_EXT_SIGNATURE_SIZE] = {SFX_EXT_SIGNATURE_BYTES};
    size_t left = size_t(end - at);
    if (left < SFX_EXT_PROGRAM || memcmp(at, signature, sizeof signature) != 0) return false;
    size_t length = Get16(at + SFX_EXT_LENGTH);
    if (length < SFX_EXT_PROGRAM || length > left || at[SFX_EXT_VERSION] != SFX_EXT_CURRENT_VERSION) return false;
    const uint8_t* blockEnd = at + length;
    const uint8_t* program = at + SFX_EXT_PROGRAM;
    const uint8_t* programEnd = static_cast<const uint8_t*>(memchr(program, 0, size_t(blockEnd - program)));
    if (!programEnd) return false;
    const uint8_t* arguments = programEnd + 1;
    const uint8_t* argumentsEnd = static_cast<const uint8_t*>(memchr(arguments, 0, size_t(blockEnd - arguments)));
    if (!argumentsEnd || argumentsEnd + 1 != blockEnd || programEnd == program) return false;
    run->Program.assign(reinterpret_cast<const char*>(program), size_t(programEnd - program));
    run->Arguments.assign(reinterpret_cast<const char*>(arguments), size_t(argumentsEnd - arguments));
    return true;
}

std::vector<uint8_t> BuildPayloadExtension(const RunCommand& run, bool temp, const std::vector<std::string>& names,
                                           const CodePage& page) {
    std::string key = CaseKey(run.Program);
    const std::string* found = nullptr;
    for (const std::string& n : names) {
        std::string s = Slashed(n);
        if (!s.empty() && s.back() != '/' && CaseKey(s) == key) {
            found = &n;
            break;
        }
    }
    if (!found) throw NotAFileOfTheArchive(run.Program);
    std::string program, arguments;
    if (!page.Encode(*found, &program) || !page.Encode(run.Arguments, &arguments))
        throw InputError("--run: \"" + Printable(run.Program + " " + run.Arguments) + "\" has characters that code page " +
                         std::to_string(page.Number()) + " cannot hold");
    if (program.size() > SFX_EXT_PROGRAM_MAX)
        throw InputError("--run: PROGRAM is " + std::to_string(program.size()) + " bytes, over the limit of " +
                         std::to_string(SFX_EXT_PROGRAM_MAX));
    if (arguments.size() > SFX_EXT_ARGUMENTS_MAX)
        throw InputError("--run: the arguments are " + std::to_string(arguments.size()) + " bytes, over the limit of " +
                         std::to_string(SFX_EXT_ARGUMENTS_MAX));
    const uint8_t signature[SFX_EXT_SIGNATURE_SIZE] = {SFX_EXT_SIGNATURE_BYTES};
    std::vector<uint8_t> block(signature, signature + sizeof signature);
    block.resize(SFX_EXT_PROGRAM);
    block[SFX_EXT_VERSION] = SFX_EXT_CURRENT_VERSION;
    block[SFX_EXT_OPTIONS] = temp ? SFX_EXT_TEMP : 0;
    block.insert(block.end(), program.begin(), program.end());
    block.push_back(0);
    block.insert(block.end(), arguments.begin(), arguments.end());
    block.push_back(0);
    Put16(block.data() + SFX_EXT_LENGTH, uint16_t(block.size()));
    return block;
}

// UTF-8 takes at least as many bytes as any ANSI page for the same text.
size_t PayloadExtensionBound(const std::string& runText) { return SFX_EXT_PROGRAM + runText.size() + 2; }
