// One entry's data into its output file, through the 2048-byte input and
// output buffers.
#include "unzip/extract.h"

#include <string.h>

#include "container/crc32.h"
#include "container/volumes.h"
#include "diag/messages.h"
#include "ui/ui_bridge.h"
#include "unzip/decrypt.h"
#include "unzip/inflate.h"
#include "unzip/output_paths.h"

enum { METHOD_STORED = 0, METHOD_DEFLATE = 8 };

uint16_t ProgressPercent() {
    uint32_t total = SfxRecord.TotalSize;
    // Without a total there is no percentage; the meter stays where it is.
    if (total == 0) return 0;
    uint32_t p = total < 100 ? Sfx.BytesDone * 100 / total : Sfx.BytesDone / (total / 100);
    return (uint16_t)p;
}

int32_t FillInput() {
    int32_t remaining = Sfx.EntryHeader.CompressedSize;
    if (remaining <= 0) {
        Sfx.InputLeft = 0;
        return 0;
    }
    int32_t want = remaining < SFX_IO_CHUNK ? remaining : SFX_IO_CHUNK;
    int32_t got = PfRead(Sfx.ArchiveFile, Sfx.InputBuffer, (uint32_t)want);
    if (Sfx.SpannedArchive && got != -1 && got != want && got >= 0) {
        // The volume ended inside the data: the rest is on the next disk.
        OpenVolume((uint16_t)(CurrentDisk + 1), Sfx.ExeNamedVolumes != 0);
        if (got == 0) got = PfRead(Sfx.ArchiveFile, Sfx.InputBuffer, (uint32_t)want);
        if (got != -1) want = got;
    }
    if (got != want || got <= 0) ReportReadError(READ_ERR_DATA);
    Sfx.EntryHeader.CompressedSize -= got;
    Sfx.InputNext = Sfx.InputBuffer;
    if (Sfx.EntryEncrypted) {
        uint8_t* p = Sfx.InputBuffer;
        for (int32_t i = 0; i < got; i++) {
            p[i] ^= DecryptByte();
            UpdateKeys(p[i]);
        }
    }
    Sfx.InputLeft = got - 1;
    return got;
}

int NextInputByte(uint16_t* byte) {
    if (Sfx.InputLeft == 0) {
        if (FillInput() == 0) return 0;
    } else {
        Sfx.InputLeft--;
    }
    *byte = *Sfx.InputNext++;
    return 8;
}

void CheckWrite(int32_t written) {
    if (written == -1 || written != Sfx.OutputCount) ReportMessage(__LINE__, MSG_WRITE_ERROR, Sfx.CurrentFileName);
    if (CheckAbort()) longjmp(Sfx.RecoveryPoint, 2);
}

int FlushOutput() {
    Sfx.BytesDone += Sfx.OutputCount;
    if (Sfx.BytesDone >= Sfx.BytesAtLastUpdate + 65536u) {
        Sfx.BytesAtLastUpdate = Sfx.BytesDone;
        RefreshMeter(Sfx.MeterShown != 0 && SfxRecord.TotalSize != 0, ProgressPercent());
    }
    UpdateCrc(Sfx.OutputBuffer, (uint32_t)Sfx.OutputCount);
    CheckWrite(PfWrite(Sfx.OutputFile, Sfx.OutputBuffer, (uint32_t)Sfx.OutputCount));
    Sfx.OutputNext = Sfx.OutputBuffer;
    Sfx.OutputCount = 0;
    return 0;
}

void SetOutputFileTime() {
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
    Sfx.InputLeft = 0;
    Sfx.OutputCount = 0;
    Sfx.OutputNext = Sfx.OutputBuffer;
    Sfx.RunningCrc = 0xFFFFFFFFu;
    CreateOutputFile();
    if (Sfx.EntryHeader.CompressedSize != 0) {
        switch (Sfx.EntryHeader.Method) {
            case METHOD_STORED:
                UpdateStatusLine();
                CopyStored();
                break;
            case METHOD_DEFLATE:
                UpdateStatusLine();
                // A damaged stream leaves the file short; the CRC tells.
                Inflate();
                break;
            default:
                ReportError(LoadMessage(MSG_UNSUPPORTED_METHOD));
        }
    }
    Sfx.FilesUnzipped++;
    if (Sfx.OutputCount > 0) {
        UpdateCrc(Sfx.OutputBuffer, (uint32_t)Sfx.OutputCount);
        CheckWrite(PfWrite(Sfx.OutputFile, Sfx.OutputBuffer, (uint32_t)Sfx.OutputCount));
    }
    SetOutputFileTime();
    PfClose(Sfx.OutputFile);
    Sfx.OutputFile = SFX_NO_FILE;
    Sfx.RunningCrc ^= 0xFFFFFFFFu;
    if (Sfx.RunningCrc != Sfx.EntryHeader.Crc)
        ReportMessage(__LINE__, MSG_BAD_CRC, Sfx.CurrentFileName, Sfx.RunningCrc, Sfx.EntryHeader.Crc);
}
