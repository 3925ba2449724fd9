#include "output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bytes.h"

namespace {

// The one temporary file that an interrupt must remove; a fixed buffer
// because the signal handler may use nothing else.
char pendingTemp[4096];  // SIGBUS: the input file shrank under its mapping

void RemovePendingTemp(int sig) {
    if (pendingTemp[0]) unlink(pendingTemp);
    signal(sig, SIG_DFL);
    raise(sig);
}

void WatchSignals(const std::string& temp) {
    if (temp.size() >= sizeof pendingTemp) return;
    memcpy(pendingTemp, temp.c_str(), temp.size() + 1);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGBUS}) signal(sig, RemovePendingTemp);
}

void UnwatchSignals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGBUS}) signal(sig, SIG_DFL);
    pendingTemp[0] = 0;
}

[[noreturn]] void FailErrno(const std::string& what, const std::string& path) {
    throw InputError(what + " " + path + ": " + strerror(errno));
}

const size_t kBufferSize = 1 << 20;

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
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
        ssize_t w = write(fd_, p, count);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) FailErrno("cannot write", path_);
        p += w;
        count -= size_t(w);
    }
}

void OutputFile::WriteAt(uint64_t offset, const void* bytes, size_t count) {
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
    if (ftruncate(fd_, off_t(offset)) != 0 || lseek(fd_, off_t(offset), SEEK_SET) < 0) FailErrno("cannot write", path_);
}

void OutputFile::Commit() {
    Flush();
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd_, 0777 & ~mask) != 0) FailErrno("cannot set the mode of", path_);
    int fd = fd_;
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

bool ReadSmallFile(const std::string& path, size_t limit, std::vector<uint8_t>* bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) FailErrno("cannot open file", path);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw InputError("cannot read file " + path + ": not a regular file");
    }
    if (uint64_t(st.st_size) >= limit) {
        close(fd);
        return false;
    }
    bytes->resize(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
        ssize_t r = read(fd, bytes->data() + done, bytes->size() - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            close(fd);
            FailErrno("cannot read file", path);
        }
        if (r == 0) break;  // shrank meanwhile: what is there is what it holds
        done += size_t(r);
    }
    bytes->resize(done);
    close(fd);
    return true;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path, const char* what) {
    MappedFile file(path, what);
    return std::vector<uint8_t>(file.Data(), file.Data() + file.Size());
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
    if (size_ > 0) {
        void* m = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (m == MAP_FAILED) {
            close(fd);
            FailErrno(std::string("cannot read ") + what, path);
        }
        data_ = static_cast<const uint8_t*>(m);
        madvise(m, size_, MADV_SEQUENTIAL);
    }
    close(fd);
}

MappedFile::~MappedFile() {
    if (data_) munmap(const_cast<uint8_t*>(data_), size_);
}
