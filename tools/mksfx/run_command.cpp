/*
 * Splits the --run text into a program path and an argument string, then packs both into the
 * extension block for the payload header. ParseRunCommand sees the text alone and settles the form
 * of the path; BuildPayloadExtension takes its result, looks the path up among the archive's names
 * and encodes for the code page. Bad input ends in an InputError at either step, so a block is
 * returned only when the program was found and both texts fit.
 */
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
    // A quoted word may hold blanks: "my app\run.exe" /s gives the program my app\run.exe and the
    // arguments /s. The quotes themselves are dropped.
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
    // Blank text and an empty pair of quotes both end up here. The tests of p[0] and p.back()
    // below need at least one character.
    if (run.Program.empty()) throw fail("no PROGRAM");
    if (memchr(text.data(), 0, text.size())) throw fail("a zero byte");
    // Separators are unified first, so each test below looks for "/" alone. The arguments keep
    // their backslashes.
    std::string p = Slashed(run.Program);
    if (p.find(':') != std::string::npos) throw fail("PROGRAM must be a path inside the archive, without a drive");
    if (p[0] == '/') throw fail("PROGRAM must be a path inside the archive, without a leading separator");
    if (p.back() == '/') throw fail("PROGRAM names a folder");
    if (const char* why = WindowsNameProblem(p)) throw fail(std::string("PROGRAM has ") + why);
    run.Program = p;
    return run;
}

std::vector<uint8_t> BuildPayloadExtension(const RunCommand& run, bool temp, const std::vector<std::string>& names,
                                           const CodePage& page) {
    std::string key = CaseKey(run.Program);
    const std::string* found = nullptr;
    for (const std::string& n : names) {
        std::string s = Slashed(n);
        // Folder names end in "/" and are passed over. When several names differ only in case, the
        // first one wins.
        if (!s.empty() && s.back() != '/' && CaseKey(s) == key) {
            found = &n;
            break;
        }
    }
    if (!found) throw InputError("--run: \"" + Printable(run.Program) + "\" is not a file of the archive");
    std::string program, arguments;
    // The archive's spelling is encoded, not the typed one: SETUP.EXE typed for an entry Setup.exe
    // puts Setup.exe into the block.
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
    // Growing to the offset of the program text zero-fills the fixed fields, so the writes by
    // offset below land inside the block.
    block.resize(SFX_EXT_PROGRAM);
    block[SFX_EXT_VERSION] = SFX_EXT_CURRENT_VERSION;
    block[SFX_EXT_OPTIONS] = temp ? SFX_EXT_TEMP : 0;
    block.insert(block.end(), program.begin(), program.end());
    block.push_back(0);
    block.insert(block.end(), arguments.begin(), arguments.end());
    block.push_back(0);
    // Written last, because the length counts the whole block, with the signature and both closing
    // zero bytes.
    Put16(block.data() + SFX_EXT_LENGTH, uint16_t(block.size()));
    return block;
}

// UTF-8 takes at least as many bytes as any ANSI page for the same text.
size_t PayloadExtensionBound(const std::string& runText) { return SFX_EXT_PROGRAM + runText.size() + 2; }
