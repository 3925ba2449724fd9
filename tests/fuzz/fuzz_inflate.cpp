// Raw Deflate streams through the decoder as the entry extractor runs it,
// with zlib as the control. What zlib decodes to the end must come out the
// same with result 0; a stream that zlib finds valid but cut short must
// stop with 1 after handing over the whole windows before the cut. Streams
// that zlib refuses may go either way here (this decoder accepts a repeat
// of zeros at the start, distances before the start of the entry, a
// literal/length code without end of block), but must stay inside their
// buffers and end.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "inflate_harness.h"
#include "zlib_control.h"

static const std::string& Folder();

// The folder goes when the fuzzer ends normally; scripts/fuzz runs it
// under a temp folder of its own for the other endings.
static void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
}

static const std::string& Folder() {
    // Never destroyed: RemoveFolder still needs it at exit.
    static const std::string* folder = [] {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_inflate.XXXXXX";
        if (!mkdtemp(&pattern[0])) abort();
        atexit(RemoveFolder);
        return new std::string(pattern);
    }();
    return *folder;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> stream(data, data + size);
    InflateRun run = RunInflate(stream, Folder());
    if (run.Result < 0 || run.Result > 2) __builtin_trap();

    ZlibInflated control = ZlibInflate(stream);
    if (control.Complete) {
        if (run.Result != 0 || run.Output != control.Output) __builtin_trap();
    } else if (!control.Error) {
        size_t whole = control.Output.size() / SFX_WINDOW_SIZE * SFX_WINDOW_SIZE;
        if (run.Result != 1 || run.Output.size() != whole ||
            !std::equal(run.Output.begin(), run.Output.end(), control.Output.begin()))
            __builtin_trap();
    }
    return 0;
}
