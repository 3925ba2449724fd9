// bench/crc_speed: UpdateCrc against zlib's crc32 on 1 MiB buffers, in the
// same run, in GB/s (10^9 bytes a second), best of several rounds. Also
// checks that both give the same CRC. Not a test.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "container/crc32.h"
#include "state/sfx_state.h"

// Fills one buffer from a fixed seed, so each run measures the same bytes, and times both CRCs
// over it. BuildCrcTable has to come first, since UpdateCrc works from its tables. UpdateCrc
// returns nothing: its result passes through Sfx.RunningCrc, set to all ones before each pass and
// read after the last for the comparison with zlib.
static double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

template <class F>
static double BestRate(F run, size_t bytesPerRun) {
    double best = 0;
    for (int round = 0; round < 7; round++) {
        double start = Now();
        run();
        // 200 passes over 1048576 bytes are 209715200 bytes; in 0.02 s that is about 10.49 GB/s.
        double rate = bytesPerRun / (Now() - start) / 1e9;
        if (rate > best) best = rate;
    }
    return best;
}

int main() {
    enum { SIZE = 1 << 20, PASSES = 200 };
    BuildCrcTable();
    std::vector<uint8_t> buffer(SIZE);
    std::mt19937 random(1);
    for (auto& b : buffer) b = (uint8_t)random();
    volatile uint32_t sink = 0;
    uint32_t crc = 0;
    double ours = BestRate([&] {
        for (int i = 0; i < PASSES; i++) {
            crc = 0xFFFFFFFFu;
            UpdateCrc(&crc, buffer.data(), SIZE);
            sink = crc;
        }
    }, (size_t)SIZE * PASSES);
    uint32_t mine = crc ^ 0xFFFFFFFFu;
    double zlib = BestRate([&] {
        for (int i = 0; i < PASSES; i++) sink = (uint32_t)crc32(0, buffer.data(), SIZE);
    }, (size_t)SIZE * PASSES);
    if (mine != (uint32_t)crc32(0, buffer.data(), SIZE)) {
        fprintf(stderr, "crc_speed: UpdateCrc and zlib disagree\n");
        return 1;
    }
    printf("UpdateCrc %.1f GB/s   zlib crc32 %.1f GB/s   ratio %.2f   (1 MiB buffers)\n", ours, zlib, ours / zlib);
    printf("UpdateCrc at least 8 GB/s: %s\n", ours >= 8 ? "yes" : "NO");
    (void)sink;
    return 0;
}
