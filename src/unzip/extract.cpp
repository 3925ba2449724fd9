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

static void SetOutputFileTime(SfxFile file, const SfxLocalHeader* header) {
    uint16_t time = header->DosTime;
    uint16_t date = header->DosDate;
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
    PfSetFileTimeDos(file, date, time);
}

// Stored data: whole runs of the input buffer at a time, the same bytes and
// the same refills and writes as a byte-by-byte copy.
static void CopyStored(SfxRun* run, SfxInput* input, SfxOutput* output) {
    uint16_t byte;
    while (NextInputByte(run, &byte)) {
        *output->Next++ = (uint8_t)byte;
        output->Count++;
        if (output->Count == SFX_IO_CHUNK) FlushOutput(run);
        int32_t length = input->Left;
        int32_t room = SFX_IO_CHUNK - output->Count;
        if (length > room) length = room;
        if (length > 0) {
            memcpy(output->Next, input->Next, (size_t)length);
            output->Next += length;
            input->Next += length;
            input->Left -= length;
            output->Count += length;
            if (output->Count == SFX_IO_CHUNK) FlushOutput(run);
        }
    }
}

void ExtractEntryData(SfxRun* run, SfxEntry* entry, SfxOutput* output) {
    SfxProgress* progress = &run->Progress;
    const SfxLocalHeader* header = &entry->Header;
    uint32_t bytesBefore = progress->BytesDone;
    bool decoded = true;
    uint32_t unusedInStream = 0;
    run->Input.Left = 0;
    output->Count = 0;
    output->Next = output->Buffer;
    output->Crc = 0xFFFFFFFFu;
    if (entry->DataLeft != 0) {
        switch (header->Method) {
            case ZIP_METHOD_STORED:
                ShowStatusLine(progress);
                CopyStored(run, &run->Input, output);
                break;
            case ZIP_METHOD_DEFLATE:
                ShowStatusLine(progress);
                // A damaged stream leaves the file short; it is reported after
                // the CRC, which names the damage best.
                decoded = Inflate(run) == INFLATE_OK;
                unusedInStream = InflateUnusedBytes(&run->Decoder);
                break;
            default:
                ReportMessage(MSG_UNSUPPORTED_METHOD);
        }
    }
    // The last partial buffer counts as well (archives of small files are
    // mostly such buffers), while the meter still names this entry.
    CountOutput(progress, output->Count);
    progress->FilesUnzipped++;
    uint32_t written = progress->BytesDone - bytesBefore;
    // Data the stream did not use: anything after its end inside the entry's
    // stated size is neither output nor the next record.
    uint32_t unused = unusedInStream + (uint32_t)run->Input.Left + (uint32_t)entry->DataLeft;
    if (output->Count > 0) {
        UpdateCrc(&output->Crc, output->Buffer, (uint32_t)output->Count);
        CheckWrite(output, progress, PfWrite(output->File, output->Buffer, (uint32_t)output->Count));
    }
    const char* path = output->Path;
    // Writes the platform kept back fail here, still for this entry.
    if (!PfFlush(output->File)) ReportMessage(MSG_WRITE_ERROR, path);
    SetOutputFileTime(output->File, header);
    PfClose(output->File);
    output->File = SFX_NO_FILE;
    uint32_t crc = output->Crc ^ 0xFFFFFFFFu;
    if (crc != header->Crc) ReportMessage(MSG_BAD_CRC, path, crc, header->Crc);
    // The local header gives the size unless a descriptor follows with zero
    // sizes in front (a streamed entry).
    bool sizeKnown = !entry->HasDescriptor || header->UncompressedSize != 0;
    if (sizeKnown && written != header->UncompressedSize)
        ReportMessage(MSG_BAD_SIZE, path, written, header->UncompressedSize);
    if (!decoded || unused != 0) ReportMessage(MSG_BAD_DATA, path);
}
