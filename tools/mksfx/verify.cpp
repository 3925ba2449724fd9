#include "verify.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "bytes.h"
#include "format/pe_layout.h"
#include "format/sfx_format.h"
#include "format/zip_format.h"
#include "container/crc32.h"
#include "platform/posix/ansi_names.h"
#include "platform/posix/memory_output.h"
#include "names.h"
#include "native/run_native.h"
#include "output_file.h"
#include "run_command.h"
#include "span_writer.h"
#include "zip_input.h"

namespace {

// The start-up checks of the process entry, which a native run of the
// engine does not make: a file the stub would refuse is not verified.
struct RecordFields {
    uint32_t Flags, IntegrityCrc, HeaderOffset, ZipStart;
};

RecordFields CheckStartupFields(const uint8_t* b, size_t n) {
    static const uint8_t magic[SFX_MAGIC_SIZE] = {SFX_MAGIC_BYTES};
    const uint8_t* r = std::search(b, b + n, magic, magic + sizeof magic);
    if (r == b + n || size_t(r - b) + SFX_REC_SIZE > n) throw InputError("no stub record in the file");
    if (Get16(r + SFX_REC_COMPLETE_MARKER) == 0) throw InputError("the file is marked unfinished (CompleteMarker 0)");
    uint32_t pe = n >= PE_DOS_HEADER_SIZE ? Get32(b + PE_NEW_HEADER_FIELD) : 0;
    if (n < PE_DOS_HEADER_SIZE || uint64_t(pe) + SFX_PE_HEADERS_SIZE > n || memcmp(b + pe, "PE\0\0", 4) != 0)
        throw InputError("not a PE32 program");
    if (Get32(b + pe + PE_OPTIONAL_HEADER + PE_OPT_ENTRY_POINT) != Get32(r + SFX_REC_EXPECTED_ENTRY_POINT))
        throw InputError("the PE entry point differs from the record's ExpectedEntryPoint");
    return {Get32(r + SFX_REC_STUB_FLAGS), Get32(r + SFX_REC_INTEGRITY_CRC), Get32(r + SFX_REC_HEADER_OFFSET),
            Get32(r + SFX_REC_ZIP_START)};
}

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

class TempFolder {
public:
    TempFolder() {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mksfx-verify-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (!mkdtemp(name.data())) throw InputError("cannot create a temporary folder in " + pattern);
        path_ = name.data();
    }
    ~TempFolder() { nftw(path_.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The name as the stub takes it in its UTF-8 process code page, decided
// here from the fields themselves: UTF-8 under flag bit 11, else the UTF-8
// of a Unicode Path field made for this name, else the bytes in the legacy
// ANSI page. The stub reads the local header's.
std::string StubName(const ZipInput& zip, const ZipEntry& e) {
    if (e.LocalFlags & ZIP_FLAG_UTF8) return e.Name;
    const uint8_t* l = zip.Data + e.LocalPos;
    std::string utf8;
    if (UnicodePathName(l + ZIP_LOCAL_SIZE + Get16(l + ZIP_LOCAL_NAME_LENGTH), Get16(l + ZIP_LOCAL_EXTRA_LENGTH), e.Name,
                        &utf8))
        return utf8;
    return PosixAnsiToUtf8(e.Name.data(), e.Name.size(), &utf8) ? utf8 : e.Name;
}

// The program of a --run block, by the rules --run is made by. The stub
// finds it by the stored name's bytes, so here no case or separator aside.
void CheckStoredRun(const uint8_t* file, size_t size, const RecordFields& record, const ZipInput& zip) {
    if (record.HeaderOffset == 0 || record.ZipStart < record.HeaderOffset || record.ZipStart > size ||
        record.ZipStart - record.HeaderOffset > SFX_HEADER_MAX)
        return;  // the run reports the header
    StoredRun run;
    if (!ReadStoredRun(file + record.HeaderOffset, record.ZipStart - record.HeaderOffset, &run)) return;
    const ZipEntry* entry = nullptr;
    for (const ZipEntry& e : zip.Entries)
        if (!IsFolderName(e.Name) && e.Name == run.Program) entry = &e;
    std::string utf8 = run.Program;
    if (entry)
        utf8 = StubName(zip, *entry);
    else if (!IsUtf8(run.Program) && !PosixAnsiToUtf8(run.Program.data(), run.Program.size(), &utf8))
        utf8 = run.Program;
    std::string program = CheckedRunProgram(RunText(utf8, run.Arguments), utf8);
    if (!entry) throw NotAFileOfTheArchive(program);
}

// Where the native build writes a name: "\" taken as a separator too.
std::string HostPath(const std::string& name) {
    std::string p = "/" + name;
    for (char& c : p)
        if (c == '\\') c = '/';
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Runs in the folder itself: a relative target leaves the stored names the
// room a Windows path gives them below a short folder.
class InFolder {
public:
    explicit InFolder(const std::string& folder) {
        previous_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (previous_ < 0 || chdir(folder.c_str()) != 0) throw InputError("cannot enter the temporary folder " + folder);
    }
    ~InFolder() {
        if (fchdir(previous_) != 0) perror("mksfx: cannot return to the working folder");
        close(previous_);
    }

private:
    int previous_ = -1;
};

// The run's output in memory for as long as the check looks at it.
class OutputInMemory {
public:
    explicit OutputInMemory(const std::string& folder) {
        if (!MemoryOutputBegin(folder.c_str(), Crc32)) throw InputError("cannot enter the temporary folder " + folder);
    }
    ~OutputInMemory() { MemoryOutputEnd(); }
};

// What the run must leave, from the central directory of the file itself
// rather than from anything the engine reports.
struct Expected {
    // A name stored twice is written twice; the later copy is what stays.
    std::map<std::string, ZipEntry> entries;  // by where the native build writes them
    int fileEntries = 0;
    bool anyEncrypted = false;
    std::optional<InputError> runProblem;
};

Expected ReadExpected(const MappedFile& file, const RecordFields& record, const SpannedSet& set) {
    // A spanned set's archive is read from its volumes joined; a single
    // file may carry a signature after its archive.
    ZipInput zip = set.Spanned ? ParseZip(set.Joined.data(), set.Joined.size())
                               : ParseZip(file.Data(), WithoutSignature(file.Data(), file.Size()));
    Expected expected;
    // Told after the run: its self-check and its reading of the block
    // say first that a file is damaged.
    try {
        CheckStoredRun(file.Data(), file.Size(), record, zip);
    } catch (const InputError& e) {
        expected.runProblem = e;
    }
    for (size_t i : zip.LocalOrder) {
        const ZipEntry& e = zip.Entries[i];
        if (!IsFolderName(e.Name)) expected.fileEntries++;
        expected.anyEncrypted |= e.Encrypted && !IsFolderName(e.Name);
        expected.entries[HostPath(StubName(zip, e))] = e;
    }
    return expected;
}

}  // namespace

size_t WithoutSignature(const uint8_t* b, size_t n) {
    if (n < PE_DOS_HEADER_SIZE || b[0] != 'M' || b[1] != 'Z') return n;
    uint32_t pe = Get32(b + PE_NEW_HEADER_FIELD);
    if (uint64_t(pe) + SFX_PE_HEADERS_SIZE > n || memcmp(b + pe, "PE\0\0", 4) != 0) return n;
    // the certificate table: where a signature lies in the file
    const size_t kCertificateEntry = PE_OPTIONAL_HEADER + PE_OPT_DIRECTORIES + 8 * PE_DIRECTORY_CERTIFICATES;
    uint32_t at = Get32(b + pe + kCertificateEntry), size = Get32(b + pe + kCertificateEntry + 4);
    if (at == 0 || size == 0 || uint64_t(at) + size != n) return n;
    return at;
}

int VerifySfx(const std::string& path, const VerifyOptions& options) {
    if (!PosixSetAnsiCodePage(options.CodePage))
        throw InputError("code page " + std::to_string(options.CodePage) + " is not known on this system");
    // A spanned set's run works inside the temporary folder and finds its
    // volumes beside the program by name: the path must be whole.
    std::string wholePath = path;
    if (char* whole = realpath(path.c_str(), nullptr)) {
        wholePath = whole;
        free(whole);
    }
    MappedFile file(path, "self-extractor");
    RecordFields record = CheckStartupFields(file.Data(), file.Size());
    uint32_t flags = record.Flags;
    // Signing rewrites the PE checksum and certificate entry, which a
    // self-check from the file's first byte covers.
    if (WithoutSignature(file.Data(), file.Size()) != file.Size() && record.IntegrityCrc != 0 &&
        !(flags & SFX_CRC_AFTER_HEADERS))
        throw InputError("the file is signed, but was made without --for-signing: the signature changed the PE "
                         "headers its self-check covers, so it refuses to run (\"header corrupt\"); make it with "
                         "--for-signing, then sign it");
    SpannedSet set = ReadSpannedSet(wholePath);
    SimulateDrive(set, wholePath);
    // The central directory is read while the engine runs, which takes
    // nothing from it; what goes wrong is told in the order of the steps:
    // the archive, its encryption, the run, its --run block, each entry.
    Expected expected;
    std::exception_ptr unreadable;
    std::thread reader([&] {
        try {
            expected = ReadExpected(file, record, set);
        } catch (...) {
            unreadable = std::current_exception();
        }
    });
    // The stub asks for the password only under SFX_ENCRYPTED; the check
    // gives one only where the user would be asked.
    const char* password = flags & SFX_ENCRYPTED ? options.Password : nullptr;
    std::optional<TempFolder> folder;
    std::optional<OutputInMemory> output;
    NativeRunResult run;
    std::exception_ptr unrun;
    try {
        folder.emplace();
        // The program by a name that is short and free of the code page: the
        // descriptor of the open file. A spanned set's volumes are found beside
        // the program by its name, on the simulated drive: there the path itself.
        int program = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (program < 0) throw InputError("cannot open " + path);
        std::string programPath = set.Spanned ? wholePath : "/proc/self/fd/" + std::to_string(program);
        // The engine makes every folder and file as on disk, in a folder that
        // stays empty: only what was made, and each file's size and CRC, are kept.
        output.emplace(folder->Path());
        {
            InFolder inside(folder->Path());
            run = RunNativeWithPassword(programPath.c_str(), ".", "", password);
        }
        close(program);
    } catch (...) {
        unrun = std::current_exception();
    }
    reader.join();
    if (unreadable) std::rethrow_exception(unreadable);
    if (expected.anyEncrypted && !(flags & SFX_ENCRYPTED))
        throw InputError("the archive holds encrypted entries, but the file never asks for a password (the encrypted bit "
                         "of its stub flags is clear), so they cannot be unzipped; make it again with this mksfx");
    if (expected.anyEncrypted && !password)
        throw InputError("the archive holds encrypted entries: give their password with --password-file FILE");
    if (unrun) std::rethrow_exception(unrun);
    if (run.Result != 0) {
        std::string text = run.LastMessage[0] ? Printable(std::string(run.LastMessage)) : "no message";
        for (char& c : text)
            if (c == '\n' || c == '\r') c = ' ';
        throw InputError("the run failed with result " + std::to_string(run.Result) + ": " + text);
    }
    if (expected.runProblem) throw *expected.runProblem;
    int files = 0;
    for (const auto& [relative, e] : expected.entries) {
        MemoryNode made;
        bool found = MemoryFind(relative, &made);
        if (IsFolderName(e.Name)) {
            if (!found || !made.Folder) throw InputError("entry \"" + Printable(e.Name) + "\": folder was not created");
            continue;
        }
        if (!found || made.Folder) throw InputError("entry \"" + Printable(e.Name) + "\": file was not extracted");
        if (made.Size != e.UncompressedSize)
            throw InputError("entry \"" + Printable(e.Name) + "\": size " + std::to_string(made.Size) + ", expected " +
                             std::to_string(e.UncompressedSize));
        if (made.Crc != e.Crc) throw InputError("entry \"" + Printable(e.Name) + "\": CRC differs from the archive's");
        files++;
    }
    // A file written under a wrong name shows up as a surplus even though
    // every expected one is there.
    long found = 0;
    for (const auto& [key, node] : MemoryNodes()) found += node.Folder ? 0 : 1;
    if (found != files)
        throw InputError("the run left " + std::to_string(found) + " files, the archive holds " + std::to_string(files));
    if (run.FilesUnzipped != expected.fileEntries)
        throw InputError("the run reports " + std::to_string(run.FilesUnzipped) + " files unzipped, the archive holds " +
                         std::to_string(expected.fileEntries));
    return files;
}
