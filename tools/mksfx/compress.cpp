#include "compress.h"

#include <libdeflate.h>

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "bytes.h"
#include "container/crc32.h"
#include "format/zip_format.h"
#include "output_file.h"

namespace {

// Results wait in memory until their turn; the window keeps a slow early
// file from letting the rest of the tree pile up behind it.
const uint64_t kWindowBytes = 1ull << 30;

// Small files are read rather than mapped: a mapping per file makes the
// threads queue on the process's address space lock.
const size_t kMapFrom = 16 << 20;

std::unique_ptr<CompressedFile> CompressOne(const std::string& path, libdeflate_compressor* c) {
    auto f = std::make_unique<CompressedFile>();
    std::vector<uint8_t> read;
    if (!ReadSmallFile(path, kMapFrom, &read)) f->Mapping = std::make_unique<MappedFile>(path, "file");
    const uint8_t* in = f->Mapping ? f->Mapping->Data() : read.data();
    size_t n = f->Mapping ? f->Mapping->Size() : read.size();
    if (n > 0xFFFFFFFFu) throw InputError(Printable(path) + ": larger than 4 GiB (Zip64 is not supported)");
    f->Size = n;
    f->Crc = Crc32(0, in, n);
    f->Method = ZIP_METHOD_STORED;
    f->Data = in;
    f->CompressedSize = n;
    if (c && n > 0) {
        f->Deflated.resize(libdeflate_deflate_compress_bound(c, n));
        size_t out = libdeflate_deflate_compress(c, in, n, f->Deflated.data(), f->Deflated.size());
        // Stored where Deflate does not pay: the reader copies instead.
        if (out != 0 && out < n) {
            f->Deflated.resize(out);
            f->Deflated.shrink_to_fit();
            f->Method = ZIP_METHOD_DEFLATE;
            f->Data = f->Deflated.data();
            f->CompressedSize = out;
            f->Mapping.reset();
        } else {
            f->Deflated = {};
        }
    }
    if (f->Method == ZIP_METHOD_STORED && !f->Mapping) {
        f->Deflated = std::move(read);
        f->Data = f->Deflated.data();
    }
    return f;
}

}  // namespace

void CompressInOrder(const std::vector<std::string>& paths, int level, unsigned threads,
                     const std::function<void(size_t, const CompressedFile&)>& sink) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = std::min<unsigned>(threads, std::max<size_t>(1, paths.size()));
    std::mutex m;
    std::condition_variable room;   // workers wait for the window
    std::condition_variable ready;  // the writer waits for its next file
    std::map<size_t, std::unique_ptr<CompressedFile>> done;
    size_t next = 0;       // the next index a worker takes
    size_t written = 0;    // the next index the sink gets
    uint64_t waiting = 0;  // bytes held in done
    std::exception_ptr failure;

    auto work = [&]() {
        libdeflate_compressor* c = level > 0 ? libdeflate_alloc_compressor(level) : nullptr;
        std::unique_lock<std::mutex> lock(m);
        if (level > 0 && !c && !failure) failure = std::make_exception_ptr(std::bad_alloc());
        while (true) {
            room.wait(lock, [&] { return failure || next >= paths.size() || next == written || waiting < kWindowBytes; });
            if (failure || next >= paths.size()) break;
            size_t i = next++;
            lock.unlock();
            std::unique_ptr<CompressedFile> f;
            std::exception_ptr error;
            try {
                f = CompressOne(paths[i], c);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error) {
                if (!failure) failure = error;
            } else {
                waiting += f->CompressedSize;
                done[i] = std::move(f);
            }
            if (error || i == written) ready.notify_one();
            if (error) room.notify_all();
        }
        lock.unlock();
        if (c) libdeflate_free_compressor(c);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++) pool.emplace_back(work);

    std::exception_ptr sinkFailure;
    {
        std::unique_lock<std::mutex> lock(m);
        while (written < paths.size()) {
            ready.wait(lock, [&] { return failure || done.count(written); });
            if (failure) break;
            std::unique_ptr<CompressedFile> f = std::move(done[written]);
            done.erase(written);
            lock.unlock();
            try {
                sink(written, *f);
            } catch (...) {
                sinkFailure = std::current_exception();
            }
            lock.lock();
            waiting -= f->CompressedSize;
            written++;
            if (sinkFailure && !failure) failure = sinkFailure;
            room.notify_all();
            if (failure) break;
        }
        room.notify_all();
    }
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}
