#include "output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "bytes.h"

namespace {

// The one temporary file that an interrupt must remove; a fixed buffer
// because the signal handler may use nothing else.
char pendingTemp[4096];

// The live mappings, for naming the file that shrank under one (SIGBUS).
struct Mapping {
    const uint8_t* Data;
    size_t Size;
    char Path[1024];
};
Mapping mappings[8];

// Restores the default action and raises the signal again, so the process still ends by that
// signal and its parent can tell.
void RemovePendingTemp(int sig) {
    if (pendingTemp[0]) unlink(pendingTemp);
    signal(sig, SIG_DFL);
    raise(sig);
}

void Say(const char* text) {
    ssize_t ignored = write(2, text, strlen(text));
    (void)ignored;
}

// Runs on the faulting access itself and leaves through _exit, so no destructor runs and the
// temporary file must be unlinked here. An address outside the recorded mappings is some other bus
// error and ends the process by the signal.
void InputShrank(int sig, siginfo_t* info, void*) {
    const uint8_t* at = static_cast<const uint8_t*>(info->si_addr);
    for (const Mapping& m : mappings) {
        if (m.Data && at >= m.Data && at < m.Data + m.Size) {
            if (pendingTemp[0]) unlink(pendingTemp);
            Say("mksfx: ");
            Say(m.Path);
            Say(": changed while it was read (it shrank); nothing written\n");
            _exit(2);
        }
    }
    RemovePendingTemp(sig);
}

void WatchSignals(const std::string& temp) {
    if (temp.size() >= sizeof pendingTemp) return;
    // The path is in place before the first handler is set, so a handler sees it whole.
    memcpy(pendingTemp, temp.c_str(), temp.size() + 1);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, RemovePendingTemp);
}

void UnwatchSignals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
    pendingTemp[0] = 0;
}

void WatchMapping(const uint8_t* data, size_t size, const std::string& path) {
    static bool installed = false;
    if (!installed) {
        struct sigaction sa {};
        sa.sa_sigaction = InputShrank;
        sa.sa_flags = SA_SIGINFO;
        sigaction(SIGBUS, &sa, nullptr);
        installed = true;
    }
    for (Mapping& m : mappings) {
        if (m.Data) continue;
        // The printable name is made now because the handler must not allocate. Data is set last,
        // since it marks the slot as taken; with all 8 slots in use the mapping goes unrecorded.
        snprintf(m.Path, sizeof m.Path, "%s", Printable(path).c_str());
        m.Size = size;
        m.Data = data;
        return;
    }
}

// Writing from a mapping whose file shrank fails with EFAULT: the input is
// at fault, not the output.
[[noreturn]] void FailWrite(const std::string& path, const void* from) {
    if (errno == EFAULT)
        for (const Mapping& m : mappings)
            if (m.Data && from >= m.Data && from < m.Data + m.Size)
                throw InputError(std::string(m.Path) + ": changed while it was read (it shrank); nothing written");
    throw InputError("cannot write " + path + ": " + strerror(errno));
}

void UnwatchMapping(const uint8_t* data) {
    for (Mapping& m : mappings)
        if (m.Data == data) m.Data = nullptr;
}

[[noreturn]] void FailErrno(const std::string& what, const std::string& path) {
    throw InputError(what + " " + path + ": " + strerror(errno));
}

const size_t kBufferSize = 1 << 20;

}  // namespace

void ReleaseMapped(const void* from, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(from);
    for (const Mapping& m : mappings) {
        // The whole range must lie in one recorded mapping: MADV_DONTNEED on ordinary heap memory
        // would discard its contents.
        if (!m.Data || p < m.Data || p + count > m.Data + m.Size) continue;
        uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        // Both ends round down: the last page may still be read further. With 4096-byte pages,
        // 0x2200 bytes from offset 0x1F00 release 0x1000 to 0x4000 and keep the page that holds
        // 0x4100.
        uintptr_t start = uintptr_t(p) & ~(page - 1), end = (uintptr_t(p) + count) & ~(page - 1);
        if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
        return;
    }
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The temporary file sits in the same folder because rename cannot cross file systems:
    // out/a.exe gives out/.a.exe.XXXXXX, whose X's mkstemp replaces in the name buffer.
    std::string pattern = dir + "." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    fd_ = mkstemp(name.data());
    if (fd_ < 0) FailErrno("cannot create a temporary file beside", path);
    temp_ = name.data();
    WatchSignals(temp_);
    buffer_.reserve(kBufferSize);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!temp_.empty()) unlink(temp_.c_str());
    UnwatchSignals();
}

void OutputFile::Flush() {
    const uint8_t* p = buffer_.data();
    size_t n = buffer_.size();
    while (n > 0) {
        ssize_t w = write(fd_, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) FailErrno("cannot write", path_);
        p += w;
        n -= size_t(w);
    }
    buffer_.clear();
}

void OutputFile::Write(const void* bytes, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // The buffer stays within its reserved size. With 1000000 bytes held, 100000 more would pass
    // 1048576, so the held bytes are flushed first; that also keeps the order when large data
    // bypass the buffer.
    if (buffer_.size() + count <= kBufferSize) {
        buffer_.insert(buffer_.end(), p, p + count);
        return;
    }
    Flush();
    if (count < kBufferSize) {
        buffer_.insert(buffer_.end(), p, p + count);
        return;
    }
    // Large entry data go straight from the input mapping to the file.
    while (count > 0) {
        // Pieces of at most 1 MiB let ReleaseMapped drop the pages behind the write, so a large
        // mapping does not stay resident.
        size_t n = std::min<size_t>(count, kBufferSize);
        ssize_t w = write(fd_, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) FailWrite(path_, p);
        ReleaseMapped(p, size_t(w));
        p += w;
        count -= size_t(w);
    }
}

void OutputFile::WriteAt(uint64_t offset, const void* bytes, size_t count) {
    // The bytes to replace may still be in the buffer and must reach the file first. pwrite leaves
    // the file position alone, so later writes still go on at the end.
    Flush();
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        ssize_t w = pwrite(fd_, p, count, off_t(offset));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) FailErrno("cannot write", path_);
        p += w;
        offset += uint64_t(w);
        count -= size_t(w);
    }
}

void OutputFile::Truncate(uint64_t offset) {
    Flush();
    // ftruncate does not move the file position; without the lseek the next write would leave a
    // hole of zeros after offset.
    if (ftruncate(fd_, off_t(offset)) != 0 || lseek(fd_, off_t(offset), SEEK_SET) < 0) FailErrno("cannot write", path_);
}

void OutputFile::Commit() {
    Flush();
    // umask can be read only by setting it, hence two calls. mkstemp creates the file with mode
    // 0600; a mask of 022 makes it 0755 here.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd_, 0777 & ~mask) != 0) FailErrno("cannot set the mode of", path_);
    int fd = fd_;
    // Given up before close, so the destructor does not close it a second time if close fails.
    // temp_ stays set until the rename succeeds, so a failure here still removes the file.
    fd_ = -1;
    if (close(fd) != 0) FailErrno("cannot write", path_);
    if (rename(temp_.c_str(), path_.c_str()) != 0) FailErrno("cannot rename the temporary file to", path_);
    temp_.clear();
    UnwatchSignals();
}

void CheckOutputPath(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;  // made new (or a dangling link, replaced)
    if (S_ISDIR(st.st_mode)) throw InputError("the output " + path + " is a folder; name a file in it");
    if (!S_ISREG(st.st_mode))
        throw InputError("the output " + path + " is not a regular file (a device or a FIFO); it is left as it is");
}

InputIdentity IdentityOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) FailErrno("cannot open", path);
    return {path, uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

void RefuseOutputOverInput(const std::string& output, const std::vector<InputIdentity>& inputs) {
    struct stat st;
    if (stat(output.c_str(), &st) != 0) return;
    for (const InputIdentity& in : inputs)
        if (in.Device == uint64_t(st.st_dev) && in.Inode == uint64_t(st.st_ino))
            throw InputError("the output " + output + " is the input " + Printable(in.Path) +
                             "; writing it would destroy that file");
}

std::vector<uint8_t> ReadWholeFile(const std::string& path, const char* what, size_t limit) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) FailErrno(std::string("cannot open ") + what, path);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw InputError(std::string("cannot read ") + what + " " + path + ": not a regular file");
    }
    if (uint64_t(st.st_size) > limit) {
        close(fd);
        throw InputError(std::string("the ") + what + " " + Printable(path) + " is " + std::to_string(st.st_size) +
                         " bytes, over the limit of " + std::to_string(limit));
    }
    // one byte more than the size, to see that the file ends there
    std::vector<uint8_t> bytes(size_t(st.st_size) + 1);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t r = read(fd, bytes.data() + done, bytes.size() - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            close(fd);
            FailErrno(std::string("cannot read ") + what, path);
        }
        if (r == 0) break;
        done += size_t(r);
    }
    close(fd);
    if (done != size_t(st.st_size))
        throw InputError(std::string("the ") + what + " " + Printable(path) + " changed while it was read (" +
                         std::to_string(st.st_size) + " bytes listed, " + std::to_string(done) + " read)");
    bytes.pop_back();
    return bytes;
}

MappedFile::MappedFile(const std::string& path, const char* what) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) FailErrno(std::string("cannot open ") + what, path);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw InputError(std::string("cannot read ") + what + " " + path + ": not a regular file");
    }
    size_ = size_t(st.st_size);
    // mmap refuses a length of 0, so an empty file keeps a null data_ and the destructor has
    // nothing to undo.
    if (size_ > 0) {
        void* m = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (m == MAP_FAILED) {
            close(fd);
            FailErrno(std::string("cannot read ") + what, path);
        }
        data_ = static_cast<const uint8_t*>(m);
        madvise(m, size_, MADV_SEQUENTIAL);
        WatchMapping(data_, size_, path);
    }
    close(fd);
}

MappedFile::~MappedFile() {
    if (!data_) return;
    // Unrecorded before it is unmapped, since another mapping may reuse the address range.
    UnwatchMapping(data_);
    munmap(const_cast<uint8_t*>(data_), size_);
}
