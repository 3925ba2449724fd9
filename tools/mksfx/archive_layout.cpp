#include "archive_layout.h"

#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "bytes.h"
#include "format/zip_format.h"
#include "output_file.h"

namespace {

[[noreturn]] void FailEntry(const ZipEntry& e, const std::string& what) {
    throw InputError("entry \"" + Printable(e.Name) + "\": " + what);
}

// A Deflate stream over exactly the entry's stated data: it must end at the
// last byte and unpack to the stated size. An encrypted entry cannot be
// looked into without its password; the stub checks it as it extracts.
void CheckDeflateStream(const ZipEntry& e, const uint8_t* data) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) throw InputError("zlib: cannot start a decoder");
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = e.CompressedSize;
    static thread_local uint8_t sink[1 << 16];
    int status;
    do {
        z.next_out = sink;
        z.avail_out = sizeof sink;
        const Bytef* before = z.next_in;
        status = inflate(&z, Z_NO_FLUSH);
        ReleaseMapped(before, size_t(z.next_in - before));  // a large archive is not held whole
    } while (status == Z_OK);
    uLong unpacked = z.total_out;
    uInt left = z.avail_in;
    inflateEnd(&z);
    if (status == Z_BUF_ERROR) FailEntry(e, "damaged archive: the Deflate data end before their stream does");
    if (status != Z_STREAM_END) FailEntry(e, "damaged archive: the Deflate data are not valid");
    if (left != 0)
        FailEntry(e, "damaged archive: the Deflate stream ends " + std::to_string(left) +
                         " bytes before the entry's stated size");
    if (unpacked != e.UncompressedSize)
        FailEntry(e, "damaged archive: the data unpack to " + std::to_string(unpacked) + " bytes, not " +
                         std::to_string(e.UncompressedSize));
}

bool HoldsLocalHeader(const uint8_t* p, size_t n) {
    for (size_t i = 0; i + 4 <= n; i++)
        if (Get32(p + i) == ZIP_SIG_LOCAL_HEADER) return true;
    return false;
}

// What may follow an entry's data before the next record: nothing, or the
// entry's data descriptor (12 bytes, or 16 with its signature; 8 more with
// the sizes of 8 bytes that follow a local header with a Zip64 field).
void CheckGap(const ZipEntry& e, const uint8_t* p, size_t gap) {
    if (gap == 0) return;
    if (e.LocalFlags & ZIP_FLAG_DESCRIPTOR) {
        size_t size = ZIP_DESCRIPTOR_SIZE + (e.Zip64Local ? 8 : 0);
        if (gap == size && Get32(p) == ZIP_SIG_DATA_DESCRIPTOR) return;
        if (gap == size - 4 && Get32(p) != ZIP_SIG_DATA_DESCRIPTOR) return;
    }
    if (HoldsLocalHeader(p, gap))
        FailEntry(e, "damaged archive: a local header that the central directory does not list follows it");
    FailEntry(e, "damaged archive: " + std::to_string(gap) + " bytes that belong to no entry follow it");
}

// One entry against what follows it, up to the next record.
void CheckEntryLayout(const ZipInput& zip, size_t k) {
    const ZipEntry& e = zip.Entries[zip.LocalOrder[k]];
    size_t start = e.LocalPos + e.LocalLen, end = start + e.CompressedSize;
    // The stub writes an entry without data as an empty file, whatever its method.
    uint32_t header = e.Encrypted ? 12 : 0;
    if (e.CompressedSize == 0) {
        if (e.UncompressedSize != 0)
            FailEntry(e, "damaged archive: no data for a stated size of " + std::to_string(e.UncompressedSize));
    } else if (e.Method == ZIP_METHOD_STORED) {
        if (e.CompressedSize != uint64_t(e.UncompressedSize) + header)
            FailEntry(e, "damaged archive: stored data of " + std::to_string(e.CompressedSize - header) +
                             " bytes for a stated size of " + std::to_string(e.UncompressedSize));
    } else if (!e.Encrypted) {
        CheckDeflateStream(e, zip.Data + start);
    }
    size_t next = k + 1 < zip.LocalOrder.size() ? zip.Entries[zip.LocalOrder[k + 1]].LocalPos : zip.CentralStart;
    CheckGap(e, zip.Data + end, next - end);
}

}  // namespace

// The Deflate streams are decoded on every core, a run of entries at a time;
// of the entries at fault the first in the file is the one reported, as a
// walk from the front would.
void CheckArchiveLayout(const ZipInput& zip) {
    const size_t count = zip.LocalOrder.size(), kRun = 16;
    uint64_t data = 0;
    for (const ZipEntry& e : zip.Entries) data += e.CompressedSize;
    unsigned threads = unsigned(std::min<uint64_t>({std::max(1u, std::thread::hardware_concurrency()),
                                                    1 + data / (1 << 20), 1 + count / kRun}));
    std::atomic<size_t> next{0};
    std::mutex m;
    size_t failedAt = count;
    std::exception_ptr failure;
    auto work = [&] {
        for (size_t from; (from = next.fetch_add(kRun)) < count;) {
            for (size_t k = from; k < std::min(count, from + kRun); k++) {
                {
                    std::lock_guard<std::mutex> lock(m);
                    if (k > failedAt) return;
                }
                try {
                    CheckEntryLayout(zip, k);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(m);
                    if (k < failedAt) {
                        failedAt = k;
                        failure = std::current_exception();
                    }
                    break;
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; t++) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}
