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
#include "options.h"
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

// The stub linked into this program. Make copies it into a vector when --stub is absent, because
// resources and the time stamp are written into the stub before use.
extern const unsigned char EmbeddedStub[];
extern const size_t EmbeddedStubSize;

namespace {

// An empty title changes no caption: the dialog would show "Setup".
uint32_t TitleFlags(const Options& o) {
    // --title Hello sets both bits and --prompt-title Hello only SFX_HAS_TITLE. The text itself
    // goes into the header through MakeTexts either way.
    if (!o.title) return 0;
    return SFX_HAS_TITLE | (o.promptTitleOnly || o.title->empty() ? 0u : uint32_t(SFX_SETUP_TITLE));
}

// Appends the options while they fit in limit bytes; one that does not fit
// is left out whole, never cut, and the later ones still get their turn.
std::string JoinWithin(const std::vector<std::string>& options, size_t limit) {
    std::string text;
    for (const std::string& w : options) {
        // The blank counts as well, except before the first piece. With a limit of 11, "mksfx"
        // takes 5; "--title Hi" would need 11 more and is passed over; "--ask" needs 6 and fits
        // exactly, which leaves "mksfx --ask".
        size_t add = (text.empty() ? 0 : 1) + w.size();
        if (text.size() + add > limit) continue;
        if (!text.empty()) text += ' ';
        text += w;
    }
    return text;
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
        t.Info = JoinWithin(InfoWords(o), std::min<size_t>(room, SFX_INFO_MAX));
    }
    return t;
}

// SOURCE_DATE_EPOCH, when set: the latest time an entry may carry.
std::optional<time_t> SourceDateEpoch() {
    // An unset and an empty variable mean the same: no limit. Make calls this early for the check
    // alone and later for the value, and AddTree reads it again for the file times.
    const char* text = getenv("SOURCE_DATE_EPOCH");
    if (!text || !*text) return std::nullopt;
    char* end;
    // strtoll reports overflow through errno but does not clear it on success, so an old value
    // would look like a failure. The test of *end refuses text after the digits, as in "123x".
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (*end || errno || v < 0) throw UsageError{std::string("SOURCE_DATE_EPOCH is not a number of seconds: \"") + text + "\""};
    return time_t(v);
}

// DOS date and time, clamped to the years the format holds.
void DosTimeOf(time_t t, std::optional<time_t> epoch, uint16_t* dosTime, uint16_t* dosDate) {
    // Only later times move; an earlier one keeps its own. The date packs year since 1980, month
    // and day, the time hours, minutes and half seconds: 2024-03-05 14:30:10 gives 44 << 9 | 3 <<
    // 5 | 5 = 0x5865 and 14 << 11 | 30 << 5 | 5 = 0x73C5.
    if (epoch && t > *epoch) t = *epoch;
    struct tm tm;
    // A fixed epoch means the same bytes everywhere: no local zone then.
    if (!(epoch ? gmtime_r(&t, &tm) : localtime_r(&t, &tm)) || tm.tm_year < 80) {
        *dosTime = 0;
        *dosDate = 1 << 5 | 1;  // 1980-01-01
        return;
    }
    // tm_year counts from 1900, so 207 is 2107, which is 1980 plus the 127 that seven bits hold.
    // Later times become the last one the format has, 2107-12-31 23:59:58; the 29 is a count of
    // two-second steps.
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
    // The result has the order and length of utf8. Callers pair the lists by index, so a name is
    // never left out: one that cannot be stored ends the run.
    std::vector<std::string> stored(utf8.size());
    // From a name's case key to the index of the first name that had it.
    std::map<std::string, size_t> seen;
    // A file "docs" and a folder "docs/" cannot stand side by side in Windows, so the closing
    // slash is left out when names are compared.
    auto withoutSlash = [](std::string n) {
        if (!n.empty() && n.back() == '/') n.pop_back();
        return n;
    };
    for (size_t i = 0; i < utf8.size(); i++) {
        // Throws, so each check below can count on the ones before it having passed.
        auto fail = [&](const std::string& why) {
            throw InputError("name \"" + Printable(utf8[i]) + "\": " + why + "; nothing written");
        };
        // A working copy for the checks. The stored bytes are encoded from utf8[i] itself, so
        // backslashes in an archive's names stay in them.
        std::string name = utf8[i];
        // The stub takes either separator; in a file system name "\\" is a
        // character, which Windows does not allow.
        if (backslashSeparates)
            for (char& c : name)
                if (c == '\\') c = '/';
        // Comes before the encoding, the UTF-16 count and the case key, so that these work on
        // valid text.
        if (!IsUtf8(utf8[i])) fail("not valid UTF-8");
        if (!page.Encode(utf8[i], &stored[i])) fail("has characters that code page " + std::to_string(page.Number()) + " cannot hold");
        // Windows counts a path in UTF-16 units, a legacy page's stub in bytes.
        std::string in = page.IsUtf8() ? "" : " in code page " + std::to_string(page.Number());
        // The same name can have two lengths: "é" is one UTF-16 unit here although it has two
        // bytes in UTF-8, and a character beyond U+FFFF counts as two.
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
        // A null pointer means Windows can create the name; otherwise it is the reason, worded to
        // follow "has".
        if (const char* why = WindowsNameProblem(name)) fail(std::string("has ") + why);
        std::string key = CaseKey(name);
        if (!key.empty() && key.back() == '/') key.pop_back();
        std::string body = withoutSlash(name);
        // emplace leaves an existing entry alone, so when the key is taken, at->second is the
        // index of the earlier name and both can be put into the message.
        auto [at, fresh] = seen.emplace(key, i);
        if (fresh) continue;
        // The earlier name gets the same change of separators as this one. In an archive "a\b" and
        // "a/b" then count as the same name twice, while "A/b" and "a/b" are reported as differing
        // in case.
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
    // Notepad writes a UTF-8 byte-order mark first; the stub passes it over too.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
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
        // The counts go on even when nothing is shown.
        done_++;
        doneBytes_ += bytes;
        if (!shown_) return;
        auto now = std::chrono::steady_clock::now();
        // At most about ten updates a second, but the last file is let through so that the line
        // ends on the full count.
        if (done_ != files_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        fprintf(stderr, "\r%s: %zu/%zu files, %.1f/%.1f MB", kToolName, done_, files_, doneBytes_ / 1e6, bytes_ / 1e6);
        fflush(stderr);
    }
    void Done() {
        // Goes back to the start of the line and erases it, so that the summary does not follow on
        // the progress text.
        if (shown_ && done_) fprintf(stderr, "\r\033[K");
    }

private:
    bool shown_;
    size_t files_, done_ = 0;
    uint64_t bytes_, doneBytes_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

// What one run makes, decided step by step before anything is written; each
// step fills in its part.
struct Plan {
    explicit Plan(const Options& options) : o(options) {}
    const Options& o;
    // From the options.
    SfxSettings settings;
    std::optional<RunCommand> run;
    CodePage page{kUtf8CodePage}, zipPage{437};
    std::optional<std::string> password;
    std::optional<time_t> epoch;  // SOURCE_DATE_EPOCH
    bool checks = false;          // the check after writing runs
    StubImage stub;
    // The input: an archive, or files and folders.
    std::optional<MappedFile> input;
    std::optional<ZipInput> zip;
    std::vector<uint8_t> encrypted;  // the archive as encrypted here
    std::vector<SourceEntry> tree;
    bool inputEncrypted = false;  // the archive holds encrypted entries
    bool encrypts = false;        // the password encrypts the entries here
    // Each entry's name in UTF-8 and as stored, then the payload header.
    std::vector<std::string> utf8, stored;
    std::vector<uint8_t> header;

    // Without the password the check cannot read encrypted data.
    bool DataCheckable() const { return password || !inputEncrypted; }
};

// With a password every file is encrypted; folders stay plain, as zip
// writes them.
void AddTree(SfxBuilder& builder, const Plan& p) {
    const Options& o = p.o;
    const std::vector<SourceEntry>& tree = p.tree;
    const std::vector<std::string>& stored = p.stored;
    const std::vector<std::string>& utf8 = p.utf8;
    const CodePage& page = p.page;
    const std::optional<std::string> password = p.encrypts ? p.password : std::nullopt;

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
        DosTimeOf(tree[i].ModTime, p.epoch, &e.DosTime, &e.DosDate);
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

// The options' part of the plan: the record, the header texts and all that
// the options alone can refuse, before any input is read.
void PlanFromOptions(Plan& p) {
    const Options& o = p.o;
    CheckOutputPath(o.output);
    if (o.span) CheckSpanFolders(o.output);
    p.settings.Texts = MakeTexts(o);
    p.settings.Flags = o.namedFlags | o.rawFlags | TitleFlags(o) |
                       (o.forSigning ? uint32_t(SFX_CRC_AFTER_HEADERS) : 0u) |
                       (o.utilityButton ? 0u : uint32_t(SFX_NO_UTILITY_BUTTON));
    if (o.span) p.settings.Flags |= SFX_SPANNED | (o.exeVolumes ? uint32_t(SFX_EXE_VOLUMES) : 0u);
    p.settings.NoIntegrity = o.noIntegrity;
    p.settings.Incomplete = o.incomplete;
    p.settings.NoEndCheck = o.noEndCheck;
    if (o.language) p.settings.Language = LanguageIdOf(*o.language);
    CheckPayloadTexts(p.settings.Texts);
    if (o.run) p.run = ParseRunCommand(*o.run);
    p.page = CodePage(o.haveCodePage ? o.codePage : kUtf8CodePage);
    p.zipPage = CodePage(o.zipCodePage);
    if (!p.page.Known()) throw InputError("code page " + std::to_string(o.codePage) + " is not known on this system");
    if (!p.zipPage.Known()) throw InputError("code page " + std::to_string(o.zipCodePage) + " is not known on this system");
    p.password = o.password;
    if (!o.passwordFile.empty()) p.password = ReadPassword(o.passwordFile);
    p.epoch = SourceDateEpoch();  // a bad value is refused before any work
    // The check after writing runs unless told not to, or on a file that is
    // unfinished or has no self-check; encrypted entries need the password.
    p.checks = !o.noVerify && !o.incomplete && !o.noIntegrity;
}

// The stub, its resources rebuilt when any are asked for.
void PrepareStub(Plan& p) {
    const Options& o = p.o;
    std::string label = o.stub.empty() ? "(built-in)" : o.stub;
    p.stub = o.stub.empty() ? CheckStub(std::vector<uint8_t>(EmbeddedStub, EmbeddedStub + EmbeddedStubSize), label)
                            : CheckStub(ReadWholeFile(o.stub, "stub"), label);
    if (o.res.Any() || o.title || !o.res.Languages.empty()) {
        ResourceOptions res = o.res;
        res.Title = o.title;
        p.stub = CheckStub(ApplyResourceOptions(p.stub.Bytes, res, label), label);
    }
    // The link time would differ from build to build: the epoch, or none.
    SetTimeStamp(p.stub.Bytes, uint32_t(std::min<time_t>(p.epoch.value_or(0), 0xFFFFFFFF)));
}

// A password encrypts an input that has none; for an archive encrypted
// already it is the password that the check after writing uses. The stub
// asks for a password only under SFX_ENCRYPTED: without it an encrypted
// entry could never be unzipped.
void DecideEncryption(Plan& p) {
    p.encrypts = p.password && !p.inputEncrypted;
    if (p.password || p.inputEncrypted) p.settings.Flags |= SFX_ENCRYPTED;
    if (!p.encrypts) return;
    if (p.zip) {
        p.encrypted = EncryptZip(*p.zip, *p.password);
        p.zip = ParseZip(p.encrypted.data(), p.encrypted.size(), ZipReading::FromWriter);
    } else {
        CheckPassword(*p.password);
    }
}

// Read before the output's temporary file exists beside it, which may be
// inside the tree.
void ReadInputs(Plan& p) {
    const Options& o = p.o;
    if (!o.zip.empty()) {
        p.input.emplace(o.zip, "archive");
        p.zip = ParseZip(p.input->Data(), WithoutSignature(p.input->Data(), p.input->Size()), ZipReading::FromWriter);
        if (p.zip->Trailer)
            fprintf(stderr, "%s: note: %zu bytes after the archive's end record (a trailer or signature) left out\n",
                    kToolName, p.zip->Trailer);
        for (const ZipEntry& e : p.zip->Entries) p.inputEncrypted |= e.Encrypted;
    }
    DecideEncryption(p);
    if (!p.zip) p.tree = CollectTree(o.paths, o.changeDir, o.output);
}

// The archive's names in UTF-8. bsdtar names the archive's own folder "./"
// and all in it "./...": the prefix is no part of a name, and that folder
// no entry.
std::vector<std::string> ZipNamesInUtf8(ZipInput& zip, const CodePage& zipPage) {
    std::vector<std::string> names;
    for (const ZipEntry& e : zip.Entries) {
        const uint8_t* c = zip.Data + e.CentralPos;
        ZipNameSource source{e.Name, Get16(c + ZIP_CENTRAL_FLAGS), uint8_t(Get16(c + ZIP_CENTRAL_VERSION_MADE) >> 8),
                             c + ZIP_CENTRAL_SIZE + e.Name.size(), Get16(c + ZIP_CENTRAL_EXTRA_LENGTH)};
        std::string utf8, why;
        if (!ZipNameToUtf8(source, zipPage, &utf8, &why))
            throw InputError("entry \"" + Printable(e.Name) + "\": " + why + "; nothing written");
        names.push_back(utf8);
    }
    std::vector<bool> drop(names.size());
    for (size_t i = 0; i < names.size(); i++) {
        while (names[i].rfind("./", 0) == 0) names[i].erase(0, 2);
        drop[i] = names[i].empty();
    }
    DropEntries(zip, drop);
    for (size_t i = drop.size(); i-- > 0;)
        if (drop[i]) names.erase(names.begin() + long(i));
    return names;
}

void NameEntries(Plan& p) {
    const bool needRoom = p.checks && p.DataCheckable();
    if (p.zip) {
        p.utf8 = ZipNamesInUtf8(*p.zip, p.zipPage);
        p.stored = StoredNames(p.utf8, p.page, true, needRoom, [](size_t, size_t) {
            return std::string("a duplicate name: the archive holds it twice");
        });
        return;
    }
    for (const SourceEntry& e : p.tree) p.utf8.push_back(e.Name);
    p.stored = StoredNames(p.utf8, p.page, false, needRoom, [&](size_t a, size_t b) {
        const SourceEntry &x = p.tree[a], &y = p.tree[b];
        if (x.Device == y.Device && x.Inode == y.Inode)
            return "the same input given twice (" + Printable(x.Path) + ", " + Printable(y.Path) + ")";
        return "a duplicate name, of both " + Printable(x.Path) + " and " + Printable(y.Path);
    });
}

// The five texts, then with --run the block that names its program by the
// entry's stored name.
void BuildHeader(Plan& p) {
    std::vector<uint8_t> extension;
    if (p.run) extension = BuildPayloadExtension(*p.run, p.o.temp, p.utf8, p.page);
    p.header = BuildPayloadHeader(p.settings.Texts, extension);
}

void RefuseOutputOverInputs(const Plan& p) {
    const Options& o = p.o;
    if (o.span) return;  // a spanned set writes only into folders it makes
    std::vector<InputIdentity> inputs;
    for (const std::string* named : {&o.zip, &o.passwordFile, &o.stub})
        if (!named->empty()) inputs.push_back(IdentityOf(*named));
    if (o.res.Icon) inputs.push_back(IdentityOf(*o.res.Icon));
    for (const SourceEntry& e : p.tree)
        if (!e.Folder) inputs.push_back({e.Path, e.Device, e.Inode});
    RefuseOutputOverInput(o.output, inputs);
}

// The entries compressed (or carried over) in order; Finish then writes the
// record, its integrity CRC and the PE checksum.
SfxSummary WriteEntries(Plan& p, OutputFile& out) {
    SfxBuilder builder(out, std::move(p.stub), p.header, p.settings);
    std::string comment;
    if (p.zip) {
        AddZipEntries(builder, *p.zip, p.stored, p.utf8, p.page.IsUtf8());
        comment.assign(reinterpret_cast<const char*>(p.zip->Data + p.zip->EndPos + ZIP_END_SIZE),
                       p.zip->EndLen - ZIP_END_SIZE);
    } else {
        AddTree(builder, p);
    }
    SfxSummary sum = builder.Finish(comment);
    out.Flush();
    return sum;
}

struct Kept {
    const char* checked;
    WrittenSet spanned;
};

// Cuts a spanned set into its disks, checks the file and keeps it only when
// the check passed.
Kept CheckAndKeep(const Plan& p, OutputFile& out) {
    const Options& o = p.o;
    Kept kept{"not verified", {}};
    if (o.span) {
        out.Commit();
        kept.spanned = WriteSpannedSet(o.output, WholeImagePath(o.output), o.span);
    }
    if (p.checks) {
        if (!p.DataCheckable()) {
            fprintf(stderr, "%s: note: encrypted entries and no --password-file: the file is not verified\n", kToolName);
        } else {
            VerifyOptions v;
            v.CodePage = o.codePage;
            v.Password = p.password ? p.password->c_str() : nullptr;
            try {
                VerifySfx(o.span ? SpannedProgramPath(o.output) : out.TempPath(), v);
            } catch (const InputError& e) {
                if (o.span) RemoveSpannedSet(kept.spanned);
                throw InputError(std::string("verification failed, ") + o.output + " not written: " + e.what());
            }
            kept.checked = "verified";
        }
    }
    if (!o.span) out.Commit();
    return kept;
}

void Report(const Options& o, const SfxSummary& sum, const Kept& kept) {
    if (sum.TotalClamped)
        fprintf(stderr, "%s: note: the uncompressed sizes add up past 4 GiB; the progress total is clamped\n", kToolName);
    if (o.quiet) return;
    uint64_t payload = sum.FileSize - sum.ZipStart;
    // A spanned set has no file by the output's name: its program is on disk 1.
    std::string written = o.output;
    if (o.span) {
        size_t disks = kept.spanned.Folders.size();  // one folder a disk
        written = SpannedProgramPath(o.output) + ", " + std::to_string(disks) + (disks == 1 ? " disk" : " disks");
    }
    printf("%s: %u files, %.1f MB in, %.1f MB out (%.1f%% of the input, archive %.1f MB), %s\n", written.c_str(),
           sum.Files, sum.BytesIn / 1e6, sum.FileSize / 1e6,
           sum.BytesIn ? 100.0 * double(payload) / double(sum.BytesIn) : 0.0, payload / 1e6, kept.checked);
}

// The words a package manager passes, as a winget manifest names them, and
// the exit codes, for the file made: a file with --temp has no folder to
// choose, one with --run ends with its program's code once it ran.
void PrintSwitches(const Options& o) {
    printf("InstallerSwitches:\n"
           "  Silent: -SILENT\n"
           "  SilentWithProgress: -PROGRESS\n");
    if (!o.temp) printf("  InstallLocation: -AUTO \"<INSTALLPATH>\"\n");
    printf("  Log: -LOG=\"<LOGPATH>\"\n");
    if (!(o.namedFlags & SFX_OVERWRITE)) printf("  Upgrade: -OVERWRITE\n");
    if (o.password || !o.passwordFile.empty() || (o.namedFlags & SFX_ENCRYPTED))
        printf("# encrypted: add -PASSWORDFILE=file (its first line is the password), or the run ends with 5\n");
    printf("# exit codes: 0 success; 1 refused or internal error, 2 error, 3 cancelled, 4 files kept,\n"
           "# 5 nothing unzipped, 6 program not started, 7 wrong password\n");
    if (o.run) printf("# once the program ran, the exit code is the program's own\n");
}

int Make(const Options& o) {
    Plan plan(o);
    PlanFromOptions(plan);
    PrepareStub(plan);
    ReadInputs(plan);
    NameEntries(plan);
    BuildHeader(plan);
    RefuseOutputOverInputs(plan);
    // A spanned set is written whole first and then cut into its volumes.
    OutputFile out(o.span ? WholeImagePath(o.output) : o.output);
    SfxSummary sum = WriteEntries(plan, out);
    Kept kept = CheckAndKeep(plan, out);
    Report(o, sum, kept);
    if (o.printSwitches) PrintSwitches(o);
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
        fputs(UsageText().c_str(), stdout);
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
