// Runs Inflate as the entry extractor does: the raw stream is the entry's
// data in an archive file read through NextInputByte, the output goes
// through the 2048-byte output buffer into a file. Shared by the unit tests
// and the fuzzer.
#pragma once
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "container/crc32.h"
#include "container/run_setup.h"
#include "diag/error_path.h"
#include "platform/platform.h"
#include "platform/posix/posix_support.h"
#include "state/sfx_state.h"
#include "unzip/inflate.h"

struct InflateRun {
    int Result = -1;              // Inflate's value; -1 when it jumped to the recovery point
    std::vector<uint8_t> Output;  // the output file, the last partial buffer written as the extractor does
    int32_t Unread = 0;           // compressed bytes never read from the archive
    int32_t OutputCount = 0;      // bytes left in the output buffer when Inflate returned
    uint32_t BytesDone = 0;       // bytes flushed in whole 2048-byte buffers
    std::string Message;          // the last message box, empty when none
};

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    return bytes;
}

// Entries one after another with the same buffers, as a run decodes them.
// window: what the decoder's Window holds before the first entry (zeros when null).
// failAllocations: the local heap has nothing left while Inflate runs.
inline std::vector<InflateRun> RunInflateSeries(const std::vector<std::vector<uint8_t>>& entries,
                                                const std::string& folder,
                                                const std::vector<uint8_t>* window = nullptr,
                                                bool failAllocations = false) {
    std::vector<InflateRun> runs(entries.size());
    const std::string inPath = folder + "/entry.bin", outPath = folder + "/inflated.bin";
    SfxRun* r = &TheRun;
    BuildCrcTable();
    if (!AllocateRunBuffers(r) || !AllocateTextBuffers()) return runs;
    if (window) memcpy(r->Decoder.Window, window->data(), window->size() < SFX_WINDOW_SIZE ? window->size() : SFX_WINDOW_SIZE);
    for (size_t i = 0; i < entries.size(); i++) {
        const std::vector<uint8_t>& entryData = entries[i];
        InflateRun& run = runs[i];
        FILE* f = fopen(inPath.c_str(), "wb");
        if (!f) break;
        if (!entryData.empty()) fwrite(entryData.data(), 1, entryData.size(), f);
        fclose(f);

        r->Archive.File = PfOpenRead(inPath.c_str(), SFX_SHARE_DENY_WRITE);
        r->Output.File = PfCreateFile(outPath.c_str());
        r->Entry.DataLeft = (int32_t)entryData.size();
        r->Entry.Encrypted = 0;
        r->Archive.Spanned = 0;
        r->Input.Left = 0;
        r->Output.Next = r->Output.Buffer;
        r->Output.Count = 0;
        r->Output.Crc = 0xFFFFFFFFu;
        r->Progress.BytesDone = 0;
        r->Progress.BytesAtLastUpdate = 0;
        r->Progress.MeterShown = 0;
        PosixSetAnswers("");

        volatile int result = -1;
        // A decoder that ran on past its data would write without end: stop it.
        PosixSetWriteLimit(64 << 20);
        if (failAllocations) PosixSetAllocFailure(true);
        RecoveryScope scope;
        OpenRecoveryScope(&scope);
        if (setjmp(scope.Point) == 0) result = Inflate(r);
        CloseRecoveryScope(&scope);
        PosixSetAllocFailure(false);
        PosixSetWriteLimit(-1);
        run.Result = result;
        run.OutputCount = r->Output.Count;
        run.BytesDone = r->Progress.BytesDone;
        run.Unread = r->Entry.DataLeft;
        run.Message = PosixLastMessage();
        if (result != -1 && r->Output.Count > 0) PfWrite(r->Output.File, r->Output.Buffer, (uint32_t)r->Output.Count);
        PfClose(r->Archive.File);
        PfClose(r->Output.File);
        r->Archive.File = r->Output.File = SFX_NO_FILE;
        run.Output = ReadWholeFile(outPath);
        remove(inPath.c_str());
        remove(outPath.c_str());
    }
    ReleaseState();
    ReleaseTextBuffers();
    return runs;
}

inline InflateRun RunInflate(const std::vector<uint8_t>& entryData, const std::string& folder,
                             const std::vector<uint8_t>* window = nullptr, bool failAllocations = false) {
    return RunInflateSeries({entryData}, folder, window, failAllocations)[0];
}
