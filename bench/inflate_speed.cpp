// bench/inflate_speed ZIP...: for each archive, its Deflate entries decoded in
// memory on one thread, with their CRC-32, by our decoder (Inflate through the
// 2048-byte input and output buffers, UpdateCrc at every flush; the archive
// read from the page cache, the output written nowhere) and by libdeflate
// (libdeflate_deflate_decompress into one buffer, then libdeflate_crc32), in
// the same run, alternating. Prints the median MiB/s of each over several
// repetitions and ours as a ratio of libdeflate's. Both CRCs are checked
// against the central directory. --only ours (libdeflate): that side alone,
// for a profiler or a count of cycles. Not a test. Its Win32 build
// (inflate_speed32.exe, under Wine) has our side only: the stub's decoder.
#ifndef _WIN32
#include <libdeflate.h>
#endif
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "container/crc32.h"
#include "container/run_setup.h"
#include "diag/error_path.h"
#include "platform/platform.h"
#ifdef _WIN32
#include <windows.h>
#else
#include "platform/posix/posix_support.h"
#endif
#include "state/sfx_state.h"
#include "unzip/inflate.h"

namespace {

struct Entry {
    uint32_t dataOffset, compressed, size, crc;
};

double Now() {
#ifdef _WIN32
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return (double)count.QuadPart / (double)frequency.QuadPart;
#else
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
#endif
}

uint32_t Le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// The Deflate entries of a ZIP file without Zip64 (bench/run's archives).
bool ReadEntries(const std::vector<uint8_t>& zip, std::vector<Entry>* entries) {
    if (zip.size() < 22) return false;
    size_t end = zip.size() - 22;
    while (Le32(&zip[end]) != 0x06054b50u)
        if (end-- == 0) return false;
    size_t at = Le32(&zip[end + 16]);
    for (uint32_t n = Le16(&zip[end + 10]); n > 0; n--) {
        if (at + 46 > zip.size() || Le32(&zip[at]) != 0x02014b50u) return false;
        const uint8_t* c = &zip[at];
        uint32_t local = Le32(c + 42);
        if (local + 30 > zip.size()) return false;
        Entry e;
        e.dataOffset = local + 30 + Le16(&zip[local + 26]) + Le16(&zip[local + 28]);
        e.compressed = Le32(c + 20);
        e.size = Le32(c + 24);
        e.crc = Le32(c + 16);
        if (Le16(c + 10) == 8 && e.compressed > 0) entries->push_back(e);
        at += 46 + Le16(c + 28) + Le16(c + 30) + Le16(c + 32);
    }
    return true;
}

bool DecodeOurs(const std::vector<Entry>& entries) {
    bool ok = true;
    for (const Entry& e : entries) {
        SfxRun* run = &TheRun;
        PfSeek(run->Archive.File, (int32_t)e.dataOffset, SFX_SEEK_SET);
        run->Entry.DataLeft = (int32_t)e.compressed;
        run->Input.Left = 0;
        run->Output.Next = run->Output.Buffer;
        run->Output.Count = 0;
        run->Output.Crc = 0xFFFFFFFFu;
        volatile int result = -1;
        RecoveryScope scope;
        OpenRecoveryScope(&scope);
        if (setjmp(scope.Point) == 0) result = Inflate(run);
        CloseRecoveryScope(&scope);
        if (run->Output.Count > 0) UpdateCrc(&run->Output.Crc, run->Output.Buffer, (uint32_t)run->Output.Count);
        ok &= result == 0 && (run->Output.Crc ^ 0xFFFFFFFFu) == e.crc;
    }
    return ok;
}

#ifndef _WIN32
bool DecodeLibdeflate(libdeflate_decompressor* d, const std::vector<uint8_t>& zip,
                      const std::vector<Entry>& entries, std::vector<uint8_t>* out) {
    bool ok = true;
    for (const Entry& e : entries) {
        size_t got = 0;
        ok &= libdeflate_deflate_decompress(d, &zip[e.dataOffset], e.compressed, out->data(), e.size, &got) ==
                  LIBDEFLATE_SUCCESS &&
              got == e.size && libdeflate_crc32(0, out->data(), e.size) == e.crc;
    }
    return ok;
}
#endif

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 7;
    int first = 1;
    const char* only = NULL;  // one side alone, for a profiler or a cycle count
    for (;;) {
        if (first + 1 < argc && strcmp(argv[first], "--reps") == 0) {
            reps = atoi(argv[first + 1]);
            first += 2;
        } else if (first + 1 < argc && strcmp(argv[first], "--only") == 0) {
            only = argv[first + 1];
            first += 2;
        } else {
            break;
        }
    }
    if (first >= argc || reps < 1 || (only && strcmp(only, "ours") != 0 && strcmp(only, "libdeflate") != 0)) {
        fprintf(stderr, "usage: inflate_speed [--reps N] [--only ours|libdeflate] ZIP...\n");
        return 2;
    }
    BuildCrcTable();
    if (!AllocateRunBuffers(&TheRun) || !AllocateTextBuffers()) return 1;
#ifdef _WIN32
    only = "ours";
    TheRun.Output.File = PfCreateFile("NUL");
#else
    PosixSetDiscardWrites(true);
    TheRun.Output.File = PfCreateFile("/dev/null");
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
#endif
    int status = 0;
    printf("decoder and CRC in memory, one thread: median MiB/s of %d\n", reps);
    printf("%-24s %10s %12s %12s %8s\n", "archive", "MiB", "ours", "libdeflate", "ratio");
    for (int a = first; a < argc; a++) {
        std::vector<uint8_t> zip;
        FILE* f = fopen(argv[a], "rb");
        if (!f) return 1;
        uint8_t chunk[1 << 16];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) zip.insert(zip.end(), chunk, chunk + n);
        fclose(f);
        std::vector<Entry> entries;
        if (!ReadEntries(zip, &entries)) {
            fprintf(stderr, "%s: not a ZIP file this bench reads\n", argv[a]);
            return 1;
        }
        double bytes = 0;
        uint32_t largest = 0;
        for (const Entry& e : entries) {
            bytes += e.size;
            largest = std::max(largest, e.size);
        }
        std::vector<uint8_t> out(largest + 1);
        TheRun.Archive.File = PfOpenRead(argv[a], SFX_SHARE_DENY_WRITE);
        std::vector<double> ours, theirs;
        bool ok = true;
        for (int r = 0; r < reps; r++) {
            // Each repetition starts with the other one.
            for (int k = 0; k < 2; k++) {
                bool mine = (k + r) % 2 == 0;
                if (only && mine != (strcmp(only, "ours") == 0)) continue;
                double start = Now();
#ifdef _WIN32
                ok &= DecodeOurs(entries);
#else
                ok &= mine ? DecodeOurs(entries) : DecodeLibdeflate(d, zip, entries, &out);
#endif
                double rate = bytes / (1 << 20) / (Now() - start);
                (mine ? ours : theirs).push_back(rate);
            }
        }
        PfClose(TheRun.Archive.File);
        TheRun.Archive.File = SFX_NO_FILE;
        std::string name = argv[a];
        name = name.substr(name.find_last_of("/\\") + 1);
        double o = ours.empty() ? 0 : Median(ours), t = theirs.empty() ? 0 : Median(theirs);
        printf("%-24s %10.1f %12.1f %12.1f %8.2f%s\n", name.c_str(), bytes / (1 << 20), o, t, o / t,
               ok ? "" : "   WRONG OUTPUT");
        if (!ok) status = 1;
    }
#ifndef _WIN32
    libdeflate_free_decompressor(d);
#endif
    return status;
}
