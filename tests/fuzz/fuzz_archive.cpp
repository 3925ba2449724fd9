// Whole files through the native engine: the input is taken as a finished
// self-extractor or a plain archive and extracted into a fresh folder, every
// question answered so that the run gives up. Any crash, sanitizer report or
// exit (the engine's internal-error path) is a finding.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "native/run_native.h"

static const std::string& Base();

// The folder goes when the fuzzer ends normally; scripts/fuzz runs it
// under a temp folder of its own for the other endings.
static void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Base(), ignored);
}

static const std::string& Base() {
    // Never destroyed: RemoveFolder still needs it at exit.
    static const std::string* base = [] {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_archive.XXXXXX";
        if (!mkdtemp(&pattern[0])) abort();
        atexit(RemoveFolder);
        return new std::string(pattern);
    }();
    return *base;
}

// With TZ unset, glibc copies the zone name anew at every mktime (each
// file time): libFuzzer sees a block left per input and scans the heap for
// leaks every time. A fixed zone keeps the runs fast.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TZ", "UTC", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string archive = Base() + "/input.zip", folder = Base() + "/out";
    FILE* f = fopen(archive.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    mkdir(folder.c_str(), 0755);
    RunNative(archive.c_str(), folder.c_str(), "");
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
