// One entry's data into its output file.
#include "unzip/extract.h"

#include <string.h>

#include "container/crc32.h"
#include "diag/error_path.h"
#include "diag/messages.h"
#include "state/sfx_state.h"
#include "unzip/entry_buffers.h"
#include "unzip/inflate.h"
#include "unzip/output_paths.h"
#include "unzip/run_hooks.h"

static void SetOutputFileTime() {
    uint16_t time = Sfx.EntryHeader.DosTime;
    uint16_t date = Sfx.EntryHeader.DosDate;
    uint16_t seconds = time & 0x1F, minutes = (time >> 5) & 0x3F, hours = time >> 11;
    if (seconds > 29) seconds = 29;
    if (minutes > 59) minutes = 59;
    if (hours > 23) hours = 23;
    uint16_t day = date & 0x1F, month = (date >> 5) & 0x0F, year = date >> 9;
    if (day < 1) day = 1;
    if (month == 0) month = 1;
    if (month > 12) month = 12;
    time = (uint16_t)((hours << 11) | (minutes << 5) | seconds);
    date = (uint16_t)((year << 9) | (month << 5) | day);
    PfSetFileTimeDos(Sfx.OutputFile, date, time);
}

// Stored data: whole runs of the input buffer at a time, the same bytes and
// the same refills and writes as a byte-by-byte copy.
static void CopyStored() {
    uint16_t byte;
    while (NextInputByte(&byte)) {
        *Sfx.OutputNext++ = (uint8_t)byte;
        Sfx.OutputCount++;
        if (Sfx.OutputCount == SFX_IO_CHUNK) FlushOutput();
        int32_t run = Sfx.InputLeft;
        int32_t room = SFX_IO_CHUNK - Sfx.OutputCount;
        if (run > room) run = room;
        if (run > 0) {
            memcpy(Sfx.OutputNext, Sfx.InputNext, (size_t)run);
            Sfx.OutputNext += run;
            Sfx.InputNext += run;
            Sfx.InputLeft -= run;
            Sfx.OutputCount += run;
            if (Sfx.OutputCount == SFX_IO_CHUNK) FlushOutput();
        }
    }
}

void ExtractEntryData() {
    SfxState& sfx = SfxInRegister();
    uint32_t bytesBefore = sfx.BytesDone;
    bool decoded = true;
    uint32_t unusedInStream = 0;
    sfx.InputLeft = 0;
    sfx.OutputCount = 0;
    sfx.OutputNext = sfx.OutputBuffer;
    sfx.RunningCrc = 0xFFFFFFFFu;
    CreateOutputFile();
    if (sfx.EntryHeader.CompressedSize != 0) {
        switch (sfx.EntryHeader.Method) {
            case ZIP_METHOD_STORED:
                ShowStatusLine();
                CopyStored();
                break;
            case ZIP_METHOD_DEFLATE:
                ShowStatusLine();
                // A damaged stream leaves the file short; it is reported after
                // the CRC, which names the damage best.
                decoded = Inflate() == INFLATE_OK;
                unusedInStream = InflateUnusedBytes();
                break;
            default:
                ReportMessage(MSG_UNSUPPORTED_METHOD);
        }
    }
    // The last partial buffer counts as well (archives of small files are
    // mostly such buffers), while the meter still names this entry.
    CountOutput();
    sfx.FilesUnzipped++;
    uint32_t written = sfx.BytesDone - bytesBefore;
    // Data the stream did not use: anything after its end inside the entry's
    // stated size is neither output nor the next record.
    uint32_t unused = unusedInStream + (uint32_t)sfx.InputLeft + (uint32_t)sfx.EntryHeader.CompressedSize;
    if (sfx.OutputCount > 0) {
        UpdateCrc(sfx.OutputBuffer, (uint32_t)sfx.OutputCount);
        CheckWrite(PfWrite(sfx.OutputFile, sfx.OutputBuffer, (uint32_t)sfx.OutputCount));
    }
    // Writes the platform kept back fail here, still for this entry.
    if (!PfFlush(sfx.OutputFile)) ReportMessage(MSG_WRITE_ERROR, sfx.CurrentFileName);
    SetOutputFileTime();
    PfClose(sfx.OutputFile);
    sfx.OutputFile = SFX_NO_FILE;
    sfx.RunningCrc ^= 0xFFFFFFFFu;
    if (sfx.RunningCrc != sfx.EntryHeader.Crc)
        ReportMessage(MSG_BAD_CRC, sfx.CurrentFileName, sfx.RunningCrc, sfx.EntryHeader.Crc);
    // The local header gives the size unless a descriptor follows with zero
    // sizes in front (a streamed entry).
    bool sizeKnown = !sfx.EntryHasDescriptor || sfx.EntryHeader.UncompressedSize != 0;
    if (sizeKnown && written != sfx.EntryHeader.UncompressedSize)
        ReportMessage(MSG_BAD_SIZE, sfx.CurrentFileName, written, sfx.EntryHeader.UncompressedSize);
    if (!decoded || unused != 0) ReportMessage(MSG_BAD_DATA, sfx.CurrentFileName);
    CommitOutputFile();
}
