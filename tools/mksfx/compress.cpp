#include "compress.h"

#include <errno.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <malloc.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "bytes.h"
#include "container/crc32.h"
#include "deflate_join.h"
#include "format/zip_format.h"

namespace {

// A file larger than this is compressed in pieces of this size. Each piece
// starts without the 32 KiB of history before it, which costs some ratio:
// on the text corpus of bench/run (one file of 100 MB) 0.47 % with pieces
// of 2 MiB, 0.2 % with 4 MiB (bench/large_files); larger pieces take more
// memory per thread.
const size_t kPiece = 4 << 20;

// Memory for the threads' work: each holds its compressor and one piece in
// and out; the threads are as many as fit (15 at level 12, more below).
// Finished pieces wait for their turn within the window, the one the
// writer needs next always taken. With the rest of the process this stays
// under 300 MB.
const uint64_t kWorkMemory = 240ull << 20;
const uint64_t kWindowBytes = 16ull << 20;

uint64_t CompressorBytes(int level) {
    // libdeflate's near-optimal levels keep large match tables (7.4 MB
    // resident at level 12)
    return level == 0 ? 0 : level >= 10 ? 15ull << 19 : 1ull << 20;
}

[[noreturn]] void Changed(const std::string& path, const std::string& how) {
    throw InputError(Printable(path) + ": changed while it was read (" + how + "); nothing written");
}

[[noreturn]] void FailErrno(const std::string& what, const std::string& path) {
    throw InputError(what + " " + Printable(path) + ": " + strerror(errno));
}

// Reads exactly count bytes at offset; a file that ends sooner shrank.
void ReadAt(int fd, const std::string& path, uint64_t offset, uint8_t* out, size_t count, uint64_t size) {
    size_t done = 0;
    while (done < count) {
        ssize_t r = pread(fd, out + done, count - done, off_t(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) FailErrno("cannot read file", path);
        if (r == 0)
            Changed(path, "it ended after " + std::to_string(offset + done) + " of its " + std::to_string(size) + " bytes");
        done += size_t(r);
    }
}

// An input held open while it is read: its size as listed, and what fstat
// said at the start, to be the same at the end.
struct OpenInput {
    int Fd = -1;
    std::string Path;
    uint64_t Size = 0;
    struct stat Start {};

    void Open(const std::string& path, uint64_t listed) {
        Path = path;
        Size = listed;
        Fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (Fd < 0) FailErrno("cannot open file", path);
        if (fstat(Fd, &Start) != 0 || !S_ISREG(Start.st_mode))
            throw InputError("cannot read file " + Printable(path) + ": not a regular file");
        if (uint64_t(Start.st_size) != listed)
            Changed(path, std::to_string(listed) + " bytes when listed, " + std::to_string(Start.st_size) + " now");
    }
    // Nothing past the end, and neither size nor time moved meanwhile.
    void CheckUnchanged() const {
        uint8_t probe;
        ssize_t r;
        while ((r = pread(Fd, &probe, 1, off_t(Size))) < 0 && errno == EINTR) {
        }
        if (r > 0) Changed(Path, "it holds more than its " + std::to_string(Size) + " bytes");
        struct stat now;
        if (fstat(Fd, &now) != 0) FailErrno("cannot read file", Path);
        if (now.st_size != Start.st_size || now.st_mtim.tv_sec != Start.st_mtim.tv_sec ||
            now.st_mtim.tv_nsec != Start.st_mtim.tv_nsec)
            Changed(Path, "its size or time moved");
    }
    void Close() {
        if (Fd >= 0) close(Fd);
        Fd = -1;
    }
};

// One unit of work: a whole file, or one piece of a large one.
struct Job {
    size_t File;
    uint64_t Offset;
    size_t Length;
    bool Whole, Last;
};

struct Result {
    uint16_t Method;
    uint32_t Crc;  // of the raw bytes of this job
    std::vector<uint8_t> Data;
};

// Compresses a whole file, stored where Deflate does not pay, or a piece,
// deflated whatever it gives (whether the file pays is decided on the whole
// of it), joinable when more pieces follow.
void Compress(libdeflate_compressor* c, std::vector<uint8_t>& raw, bool piece, bool joinable, Result& r) {
    r.Method = ZIP_METHOD_STORED;
    if (c && !raw.empty()) {
        std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, raw.size()));
        size_t n = libdeflate_deflate_compress(c, raw.data(), raw.size(), out.data(), out.size());
        out.resize(n);
        if (joinable && (n == 0 || !MakeJoinable(out)))
            throw InputError("internal: a piece of Deflate data could not be joined");
        if (n != 0 && (piece || out.size() < raw.size())) {
            out.shrink_to_fit();
            r.Method = ZIP_METHOD_DEFLATE;
            r.Data = std::move(out);
            raw = {};
            return;
        }
    }
    r.Data = std::move(raw);
}

Result RunJob(const Job& job, const std::string& path, uint64_t size, OpenInput* input, libdeflate_compressor* c) {
    Result r;
    std::vector<uint8_t> raw(job.Length);
    if (job.Whole) {
        OpenInput own;
        try {
            own.Open(path, size);
            ReadAt(own.Fd, path, 0, raw.data(), raw.size(), size);
            own.CheckUnchanged();
        } catch (...) {
            own.Close();
            throw;
        }
        own.Close();
    } else {
        ReadAt(input->Fd, path, job.Offset, raw.data(), raw.size(), size);
    }
    r.Crc = Crc32(0, raw.data(), raw.size());
    Compress(c, raw, !job.Whole, !job.Whole && !job.Last, r);
    return r;
}

}  // namespace

void CompressInOrder(const std::vector<std::string>& paths, const std::vector<uint64_t>& sizes, int level,
                     unsigned threads, bool crcFirst, EntrySink& sink) {
    std::vector<Job> jobs;
    for (size_t i = 0; i < paths.size(); i++) {
        if (sizes[i] >= 0xFFFFFFFFu) throw InputError(Printable(paths[i]) + ": 4 GiB - 1 bytes or more (Zip64 is not supported)");
        if (sizes[i] <= kPiece) {
            jobs.push_back({i, 0, size_t(sizes[i]), true, true});
            continue;
        }
        for (uint64_t at = 0; at < sizes[i]; at += kPiece) {
            size_t n = size_t(std::min<uint64_t>(kPiece, sizes[i] - at));
            jobs.push_back({i, at, n, false, at + n == sizes[i]});
        }
    }
    // Pieces in and out are taken from the system and given back whole:
    // glibc would otherwise raise its threshold after the first and keep
    // freed pieces in each thread's arena, tens of MB beyond the budget.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    uint64_t perThread = CompressorBytes(level) + 2 * kPiece + (1 << 16);
    threads = unsigned(std::min<uint64_t>({threads, std::max<size_t>(1, jobs.size()), std::max<uint64_t>(1, kWorkMemory / perThread)}));

    std::mutex m;
    std::condition_variable room;   // workers wait for the window
    std::condition_variable ready;  // the writer waits for its next job
    std::map<size_t, Result> done;
    std::map<size_t, OpenInput> inputs;  // files read in pieces, from their first piece to the writer's end of them
    size_t next = 0;       // the next job a worker takes
    size_t written = 0;    // the next job the sink gets
    uint64_t waiting = 0;  // bytes held in done
    std::exception_ptr failure;

    auto work = [&]() {
        libdeflate_compressor* c = level > 0 ? libdeflate_alloc_compressor(level) : nullptr;
        std::unique_lock<std::mutex> lock(m);
        if (level > 0 && !c && !failure) failure = std::make_exception_ptr(std::bad_alloc());
        while (true) {
            room.wait(lock, [&] { return failure || next >= jobs.size() || next == written || waiting < kWindowBytes; });
            if (failure || next >= jobs.size()) break;
            size_t j = next++;
            const Job& job = jobs[j];
            OpenInput* input = nullptr;
            if (!job.Whole) {
                // opened once, so every piece comes from the same file
                try {
                    if (job.Offset == 0) inputs[job.File].Open(paths[job.File], sizes[job.File]);
                    input = &inputs[job.File];
                } catch (...) {
                    if (!failure) failure = std::current_exception();
                    ready.notify_one();
                    room.notify_all();
                    continue;
                }
            }
            lock.unlock();
            Result r;
            std::exception_ptr error;
            try {
                r = RunJob(job, paths[job.File], sizes[job.File], input, c);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error) {
                if (!failure) failure = error;
            } else {
                waiting += r.Data.size();
                done[j] = std::move(r);
            }
            if (error || j == written) ready.notify_one();
            if (error) room.notify_all();
        }
        lock.unlock();
        if (c) libdeflate_free_compressor(c);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++) pool.emplace_back(work);

    // The writer's side of a file read in pieces.
    uint32_t crc = 0, firstCrc = 0;
    uint64_t compressed = 0;
    uint16_t method = 0;
    bool storing = false;
    std::vector<uint8_t> buffer;
    auto readAll = [&](OpenInput& in, bool deliver) {
        buffer.resize(kPiece);
        uint32_t c = 0;
        for (uint64_t at = 0; at < in.Size; at += kPiece) {
            size_t n = size_t(std::min<uint64_t>(kPiece, in.Size - at));
            ReadAt(in.Fd, in.Path, at, buffer.data(), n, in.Size);
            c = Crc32(c, buffer.data(), n);
            if (deliver) sink.Data(buffer.data(), n);
        }
        buffer = {};
        return c;
    };
    auto deliver = [&](const Job& job, const Result& r) {
        if (job.Whole) {
            EntryFacts f{r.Method, r.Crc, r.Data.size(), job.Length};
            sink.Begin(job.File, f);
            sink.Data(r.Data.data(), r.Data.size());
            sink.End(f);
            return;
        }
        OpenInput* in;
        {
            std::lock_guard<std::mutex> lock(m);
            in = &inputs[job.File];
        }
        if (job.Offset == 0) {
            method = r.Method;
            crc = 0;
            compressed = 0;
            storing = false;
            if (crcFirst) firstCrc = readAll(*in, false);
            sink.Begin(job.File, {method, crcFirst ? firstCrc : 0u, 0, in->Size});
        }
        // Once the pieces reach the file's size, Deflate cannot pay: the rest
        // are not written (nor can they carry the entry past 4 GiB), and the
        // file is written again, stored.
        if (method == ZIP_METHOD_DEFLATE && !storing && compressed + r.Data.size() >= in->Size) storing = true;
        if (!storing) {
            sink.Data(r.Data.data(), r.Data.size());
            compressed += r.Data.size();
        }
        crc = uint32_t(crc32_combine64(crc, r.Crc, z_off64_t(job.Length)));
        if (!job.Last) return;
        if (crcFirst && firstCrc != crc) Changed(in->Path, "its bytes differ between two reads");
        if (storing) {
            sink.Restart();
            sink.Begin(job.File, {ZIP_METHOD_STORED, crc, in->Size, in->Size});
            if (readAll(*in, true) != crc) Changed(in->Path, "its bytes differ between two reads");
            method = ZIP_METHOD_STORED;
            compressed = in->Size;
        }
        in->CheckUnchanged();
        sink.End({method, crc, compressed, in->Size});
        std::lock_guard<std::mutex> lock(m);
        in->Close();
        inputs.erase(job.File);
    };

    {
        std::unique_lock<std::mutex> lock(m);
        while (written < jobs.size()) {
            ready.wait(lock, [&] { return failure || done.count(written); });
            if (failure) break;
            Result r = std::move(done[written]);
            done.erase(written);
            lock.unlock();
            std::exception_ptr sinkFailure;
            try {
                deliver(jobs[written], r);
            } catch (...) {
                sinkFailure = std::current_exception();
            }
            lock.lock();
            waiting -= r.Data.size();
            written++;
            if (sinkFailure && !failure) failure = sinkFailure;
            room.notify_all();
            if (failure) break;
        }
        room.notify_all();
    }
    for (std::thread& t : pool) t.join();
    for (auto& [file, in] : inputs) in.Close();
    if (failure) std::rethrow_exception(failure);
}
