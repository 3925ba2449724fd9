// The output is written to a temporary file beside its final name and renamed
// at the end, so a failure (or an interrupt) never leaves a partial file.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();  // removes the temporary file unless Commit succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const void* bytes, size_t count);
    // Replaces bytes written before (the stub record, patched last).
    void WriteAt(uint64_t offset, const void* bytes, size_t count);
    // Drops everything from offset on; writing goes on there.
    void Truncate(uint64_t offset);
    // The temporary file, complete after Flush: for checking it before Commit.
    const std::string& TempPath() const { return temp_; }
    void Flush();
    void Commit();

private:
    std::string path_, temp_;
    int fd_ = -1;
    std::vector<uint8_t> buffer_;
};

// Refuses an output that exists and is not a regular file (a folder, a
// device, a FIFO): the rename at the end would put a file in its place.
void CheckOutputPath(const std::string& path);

// A file the run reads, by device and inode, however it was named.
struct InputIdentity {
    std::string Path;
    uint64_t Device, Inode;
};
// The identity of a file named on the command line (it must exist).
InputIdentity IdentityOf(const std::string& path);
// Refuses an output that is one of the inputs, reached by its own name, a
// hard link or a symbolic link: the rename at the end would replace it.
void RefuseOutputOverInput(const std::string& output, const std::vector<InputIdentity>& inputs);

// Reads a whole file (the stub, a password file); throws InputError naming
// it, or naming it as changed when it does not end at the size it had, or
// one of more than limit bytes before reading it.
std::vector<uint8_t> ReadWholeFile(const std::string& path, const char* what, size_t limit = SIZE_MAX);

// Pages of a mapping that its reader is done with leave the process's
// resident memory (they stay in the page cache, and come back if read
// again), so reading a large mapped file front to back holds little of it.
// Does nothing for memory that is not a mapping.
void ReleaseMapped(const void* from, size_t count);

// A read-only mapping of an input file. A file that shrinks under it ends
// the run at the first access past its new end (SIGBUS) with a message
// naming it and exit 2, the temporary output removed.
class MappedFile {
public:
    MappedFile(const std::string& path, const char* what);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};
