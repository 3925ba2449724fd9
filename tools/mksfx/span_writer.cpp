#include "span_writer.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "bytes.h"
#include "format/sfx_format.h"
#include "format/zip_format.h"
#include "output_file.h"
#include "platform/posix/posix_support.h"
#include "zip_input.h"

namespace {

const uint8_t kMagic[SFX_MAGIC_SIZE] = {SFX_MAGIC_BYTES};

struct Record {
    uint32_t ZipStart, Flags;
};

bool FindRecord(const uint8_t* data, size_t size, Record* r) {
    const uint8_t* at = std::search(data, data + size, kMagic, kMagic + sizeof kMagic);
    if (at == data + size || size_t(at - data) + SFX_REC_SIZE > size) return false;
    r->ZipStart = Get32(at + SFX_REC_ZIP_START);
    r->Flags = Get32(at + SFX_REC_STUB_FLAGS);
    return true;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string FileOf(const std::string& path) { return path.substr(FolderOf(path).size()); }

// The stub names a volume like its program file, everything from the last
// "." replaced (or, without one, appended).
std::string VolumeName(const std::string& file, bool exe) {
    size_t dot = file.rfind('.');
    return (dot == std::string::npos ? file : file.substr(0, dot)) + (exe ? ".EXE" : ".ZIP");
}

std::string SetBase(const std::string& program) {
    std::string file = FileOf(program);
    size_t dot = file.rfind('.');
    return FolderOf(program) + (dot == std::string::npos || dot == 0 ? file : file.substr(0, dot));
}

std::string DiskFolder(const std::string& base, int disk) { return base + ".disk" + std::to_string(disk); }

std::string Label(int disk) {
    char text[24];
    snprintf(text, sizeof text, "PKBACK# %03d", disk);
    return text;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void MakeFolder(const std::string& path, WrittenSet& written) {
    if (mkdir(path.c_str(), 0777) != 0) throw InputError("cannot create the folder " + path + ": " + strerror(errno));
    written.Folders.push_back(path);
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size, WrittenSet& written) {
    OutputFile out(path);
    out.Write(data, size);
    out.Commit();
    written.Files.push_back(path);
}

// The stub reads its payload header from disk 1's file named with ".EXE":
// that must be the program file itself.
void CheckProgramName(const std::string& file) {
    if (strcasecmp(VolumeName(file, true).c_str(), file.c_str()) != 0)
        throw InputError("--span needs an output named *.exe, not " + file);
}

void RefuseInTheWay(const std::string& base, int disk) {
    std::string folder = DiskFolder(base, disk);
    for (const std::string& path : {folder, folder + ".label"})
        if (Exists(path))
            throw InputError(path + " is there already: a spanned set is written only into new disk folders; "
                             "move it away or name another output");
}

// Byte ranges of the archive that must lie whole on one volume: the stub
// reads them without looking for the next disk, or re-reads them whole from
// the start of the next one. Entry data may straddle volumes.
std::vector<std::pair<size_t, size_t>> WholeRanges(const ZipInput& zip, size_t zipStart) {
    std::vector<std::pair<size_t, size_t>> r;
    r.push_back({0, zipStart});  // stub and payload header
    for (size_t i : zip.LocalOrder) {
        const ZipEntry& e = zip.Entries[i];
        // Local header, name and extra field; the encryption header is read
        // in one piece right after them.
        size_t headEnd = e.LocalPos + e.LocalLen + (e.Encrypted && e.CompressedSize >= 12 ? 12 : 0);
        size_t dataEnd = e.LocalPos + e.LocalLen + e.CompressedSize;
        r.push_back({e.LocalPos, headEnd});
        // The descriptor is passed over by a plain seek after the data: it
        // stays with the data's last byte (or with the header, when there is
        // no data after it).
        if (e.KeepDescriptor) r.push_back({dataEnd > headEnd ? dataEnd - 1 : e.LocalPos, dataEnd + ZIP_DESCRIPTOR_SIZE});
    }
    for (const ZipEntry& e : zip.Entries) r.push_back({e.CentralPos, e.CentralPos + e.CentralLen});
    r.push_back({zip.EndPos, zip.EndPos + zip.EndLen});
    std::sort(r.begin(), r.end());
    std::vector<std::pair<size_t, size_t>> merged;
    for (const auto& x : r) {
        if (!merged.empty() && x.first < merged.back().second)
            merged.back().second = std::max(merged.back().second, x.second);
        else
            merged.push_back(x);
    }
    return merged;
}

}  // namespace

uint64_t ParseSpanSize(const std::string& text) {
    if (text.empty() || text.size() > 12) return 0;
    size_t digits = text.find_first_not_of("0123456789");
    if (digits == 0) return 0;
    uint64_t n = std::stoull(text.substr(0, digits));
    std::string suffix = digits == std::string::npos ? "" : text.substr(digits);
    if (suffix == "K" || suffix == "k") n *= 1024;
    else if (suffix == "M" || suffix == "m") n *= 1024 * 1024;
    else if (!suffix.empty()) return 0;
    return n;
}

std::string WholeImagePath(const std::string& output) {
    return FolderOf(output) + "." + FileOf(output) + ".whole";
}

void CheckSpanFolders(const std::string& output) {
    CheckProgramName(FileOf(output));
    RefuseInTheWay(SetBase(output), 1);
}

static void WriteSet(const std::string& output, const uint8_t* image, size_t size, uint64_t volumeSize,
                     WrittenSet& written) {
    Record rec;
    if (!FindRecord(image, size, &rec) || !(rec.Flags & SFX_SPANNED)) throw InputError("internal: not a spanned image");
    bool exe = rec.Flags & SFX_EXE_VOLUMES;
    size_t zipStart = rec.ZipStart;
    std::string base = SetBase(output), file = FileOf(output);
    CheckProgramName(file);
    // With ".ZIP" volumes disk 1 carries the program file and the first
    // volume beside it; with ".EXE" volumes the program file is the first.
    if (volumeSize <= zipStart)
        throw InputError("--span " + std::to_string(volumeSize) + " is too small: the stub and the payload header alone take " +
                         std::to_string(zipStart) + " bytes of disk 1");
    ZipInput zip = ParseZip(image, size);
    std::vector<std::pair<size_t, size_t>> whole = WholeRanges(zip, zipStart);

    // Cut points, each as late as the disk allows and never inside a range
    // that must stay whole.
    std::vector<size_t> cuts;  // start of each volume in the image
    size_t start = exe ? 0 : zipStart;
    uint64_t room = exe ? volumeSize : volumeSize - zipStart;
    while (true) {
        cuts.push_back(start);
        if (size - start <= room) break;
        size_t cut = size_t(start + room);
        for (const auto& w : whole)
            if (w.first < cut && cut < w.second) cut = w.first;
        if (cut <= start) {
            size_t need = 0;
            for (const auto& w : whole)
                if (w.first <= start && start < w.second) need = w.second - w.first;
            throw InputError("--span " + std::to_string(volumeSize) + " is too small: a record of " + std::to_string(need) +
                             " bytes must lie whole on one disk");
        }
        start = cut;
        room = volumeSize;
    }

    // The central directory counts its offsets in the joined volumes: from
    // the program file's start with ".EXE" volumes, from the first ".ZIP"
    // volume's start otherwise.
    // Only the directory and the end record change: the bytes before them
    // are written from the image as they are.
    size_t tailStart = zip.CentralStart;
    std::vector<uint8_t> tail(image + tailStart, image + size);
    if (!exe) {
        for (const ZipEntry& e : zip.Entries) {
            uint8_t* c = tail.data() + (e.CentralPos - tailStart);
            Put32(c + ZIP_CENTRAL_LOCAL_OFFSET, uint32_t(Get32(c + ZIP_CENTRAL_LOCAL_OFFSET) - zipStart));
        }
        uint8_t* end = tail.data() + (zip.EndPos - tailStart);
        Put32(end + ZIP_END_CENTRAL_OFFSET, uint32_t(Get32(end + ZIP_END_CENTRAL_OFFSET) - zipStart));
    }
    auto write = [&](const std::string& path, size_t from, size_t to) {
        OutputFile out(path);
        if (from < tailStart) out.Write(image + from, std::min(to, tailStart) - from);
        if (to > tailStart) out.Write(tail.data() + (std::max(from, tailStart) - tailStart), to - std::max(from, tailStart));
        out.Commit();
        written.Files.push_back(path);
    };

    int disks = int(cuts.size());
    for (int k = 1; k <= disks; k++) RefuseInTheWay(base, k);
    // A later disk of an earlier set beside this one would be taken as part
    // of it; it is not removed here, the user decides.
    if (Exists(DiskFolder(base, disks + 1)))
        throw InputError("the folder " + DiskFolder(base, disks + 1) + " of an earlier set is in the way of this " +
                         std::to_string(disks) + "-disk set");
    for (int k = 0; k < disks; k++) {
        std::string folder = DiskFolder(base, k + 1);
        MakeFolder(folder, written);
        size_t from = cuts[k], to = k + 1 < disks ? cuts[k + 1] : size;
        if (k == 0) {
            if (exe) {
                write(folder + "/" + file, 0, to);
            } else {
                write(folder + "/" + file, 0, zipStart);
                write(folder + "/" + VolumeName(file, false), from, to);
            }
        } else {
            write(folder + "/" + VolumeName(file, exe), from, to);
        }
        std::string label = Label(k + 1);
        WriteFile(folder + ".label", reinterpret_cast<const uint8_t*>(label.data()), label.size(), written);
    }
}

WrittenSet WriteSpannedSet(const std::string& output, const std::string& wholeImage, uint64_t volumeSize) {
    WrittenSet written;
    try {
        MappedFile whole(wholeImage, "self-extractor");
        WriteSet(output, whole.Data(), whole.Size(), volumeSize, written);
        unlink(wholeImage.c_str());
        return written;
    } catch (...) {
        unlink(wholeImage.c_str());
        RemoveSpannedSet(written);
        throw;
    }
}

SpannedSet ReadSpannedSet(const std::string& program) {
    SpannedSet set;
    MappedFile first(program, "self-extractor");
    Record rec;
    if (!FindRecord(first.Data(), first.Size(), &rec) || !(rec.Flags & SFX_SPANNED)) return set;
    set.Spanned = true;
    bool exe = rec.Flags & SFX_EXE_VOLUMES;
    std::string folder = FolderOf(program);
    if (folder.size() < 2) throw InputError("a spanned set's program file lies in a folder OUT.disk1/");
    std::string disk1 = folder.substr(0, folder.size() - 1);
    const std::string suffix = ".disk1";
    if (disk1.size() <= suffix.size() || disk1.compare(disk1.size() - suffix.size(), suffix.size(), suffix) != 0)
        throw InputError("a spanned set's program file lies in a folder OUT.disk1/, not in " + disk1);
    std::string base = disk1.substr(0, disk1.size() - suffix.size());
    std::string file = FileOf(program);
    for (int k = 1;; k++) {
        std::string f = DiskFolder(base, k);
        struct stat st;
        if (stat(f.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) break;
        std::string volume = f + "/" + (k == 1 && exe ? file : VolumeName(file, exe));
        MappedFile v(volume, "volume");
        set.Joined.insert(set.Joined.end(), v.Data(), v.Data() + v.Size());
        std::vector<uint8_t> label = ReadWholeFile(f + ".label", "disk label");
        set.Folders.push_back(f);
        set.Labels.emplace_back(label.begin(), label.end());
    }
    if (set.Folders.empty()) throw InputError("no disk folders beside " + program);
    return set;
}

void SimulateDrive(const SpannedSet& set, const std::string& program) {
    if (!set.Spanned) {
        PosixSetDisks(nullptr, nullptr, nullptr, 0);
        return;
    }
    std::vector<const char*> folders, labels;
    for (size_t k = 0; k < set.Folders.size(); k++) {
        folders.push_back(set.Folders[k].c_str());
        labels.push_back(set.Labels[k].c_str());
    }
    PosixSetDisks(FolderOf(program).c_str(), folders.data(), labels.data(), int(folders.size()));
}

std::string SpannedProgramPath(const std::string& output) {
    return DiskFolder(SetBase(output), 1) + "/" + FileOf(output);
}

void RemoveSpannedSet(const WrittenSet& set) {
    for (const std::string& f : set.Files) unlink(f.c_str());
    for (auto f = set.Folders.rbegin(); f != set.Folders.rend(); ++f) rmdir(f->c_str());
}
