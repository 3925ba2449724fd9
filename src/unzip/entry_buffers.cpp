// The entry's data in and the output file's bytes out, 2048 bytes at a time.
#include "unzip/entry_buffers.h"

#include "container/crc32.h"
#include "container/volumes.h"
#include "diag/error_path.h"
#include "diag/messages.h"
#include "state/sfx_state.h"
#include "unzip/decrypt.h"
#include "unzip/run_hooks.h"

uint16_t ProgressPercent() {
    uint32_t total = SfxRecord.TotalSize;
    // Without a total there is no percentage; the meter stays where it is.
    if (total == 0) return 0;
    uint32_t p = total < 100 ? Sfx.BytesDone * 100 / total : Sfx.BytesDone / (total / 100);
    return (uint16_t)p;
}

int32_t FillInput() {
    SfxState& sfx = SfxInRegister();
    int32_t remaining = sfx.EntryHeader.CompressedSize;
    if (remaining <= 0) {
        sfx.InputLeft = 0;
        return 0;
    }
    int32_t want = remaining < SFX_IO_CHUNK ? remaining : SFX_IO_CHUNK;
    int32_t got = PfRead(sfx.ArchiveFile, sfx.InputBuffer, (uint32_t)want);
    if (sfx.SpannedArchive && got != -1 && got != want && got >= 0) {
        // The volume ended inside the data: the rest is on the next disk.
        OpenNextVolume(READ_ERR_DATA);
        if (got == 0) got = PfRead(sfx.ArchiveFile, sfx.InputBuffer, (uint32_t)want);
        if (got != -1) want = got;
    }
    if (got != want || got <= 0) ReportReadError(READ_ERR_DATA);
    sfx.EntryHeader.CompressedSize -= got;
    sfx.InputNext = sfx.InputBuffer;
    if (sfx.EntryEncrypted) {
        uint8_t* p = sfx.InputBuffer;
        for (int32_t i = 0; i < got; i++) {
            p[i] ^= DecryptByte();
            UpdateKeys(p[i]);
        }
    }
    sfx.InputLeft = got - 1;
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

// The message queue is looked at after a write only when some milliseconds
// have passed since the last look, not after every write: each look is a
// round trip to the window system, dear under Wine. Paint and timer messages
// still flow several times a tenth of a second, and a click or key brings
// the abort prompt some milliseconds later at most; Yes stops the run at the
// write it was asked at. Right after a box of the run was answered the next
// write looks at once: what the user did behind the answer is seen there.
// Windows' tick count moves in steps of about 16 ms, so there the looks
// come at that pace whatever the interval below it; Wine counts single
// milliseconds.
enum { QUEUE_LOOK_MS = 16 };

void CheckWrite(int32_t written) {
    if (written == -1 || written != Sfx.OutputCount) ReportMessage(MSG_WRITE_ERROR, Sfx.CurrentFileName);
    if (!Hooks.CheckAbort) return;
    if (!Sfx.QueueLookDue && PfTickCount() - Sfx.LastQueueLook < QUEUE_LOOK_MS) return;
    Sfx.QueueLookDue = 0;
    bool abort = AbortRequested();
    // From the end of the look: an answered prompt may have taken a while.
    Sfx.LastQueueLook = PfTickCount();
    if (abort) AbortRun();
}

// Every 64 KiB: the meter is repainted only when what it shows has changed,
// its position or the file it names, and at most every METER_PAINT_MS: a
// paint is a dozen round trips to the window system under Wine, and an
// archive of small files changes the name thousands of times a second. A
// repaint held back is made at the next chance after the limit, before any
// box and at the end of the run. The status line (meter hidden) is
// repainted by the queue's own paint messages.
enum { METER_PAINT_MS = 50 };

static void PaintMeter(bool send, int32_t position) {
    Sfx.MeterPaintDue = 0;
    Sfx.MeterPosShown = position;
    Sfx.MeterEntryShown = Sfx.FilesUnzipped;
    ShowProgress(send, (uint16_t)position);
    Sfx.LastMeterPaint = PfTickCount();
}

static void UpdateMeter() {
    SfxState& sfx = SfxInRegister();
    if (!sfx.MeterShown) return;
    bool send = SfxRecord.TotalSize != 0;
    int32_t position = send ? ProgressPercent() : sfx.MeterPosShown;
    if (position == sfx.MeterPosShown && sfx.FilesUnzipped == sfx.MeterEntryShown) return;
    if (sfx.MeterPosShown != -1 && PfTickCount() - sfx.LastMeterPaint < METER_PAINT_MS) {
        sfx.MeterPaintDue = 1;
        return;
    }
    PaintMeter(send, position);
}

void PaintHeldMeter() {
    if (!Sfx.MeterPaintDue || !Sfx.MeterShown) return;
    bool send = SfxRecord.TotalSize != 0;
    PaintMeter(send, send ? ProgressPercent() : Sfx.MeterPosShown);
}

void CountOutput() {
    SfxState& sfx = SfxInRegister();
    sfx.BytesDone += sfx.OutputCount;
    if (sfx.BytesDone >= sfx.BytesAtLastUpdate + 65536u) {
        sfx.BytesAtLastUpdate = sfx.BytesDone;
        UpdateMeter();
    }
}

// OutputCount bytes at bytes: progress, CRC, write and its check.
static void WriteOut(const uint8_t* bytes) {
    SfxState& sfx = SfxInRegister();
    CountOutput();
    UpdateCrc(bytes, (uint32_t)sfx.OutputCount);
    CheckWrite(PfWrite(sfx.OutputFile, bytes, (uint32_t)sfx.OutputCount));
    sfx.OutputNext = sfx.OutputBuffer;
    sfx.OutputCount = 0;
}

void FlushOutput() { WriteOut(Sfx.OutputBuffer); }

void FlushOutputFrom(const uint8_t* bytes) {
    Sfx.OutputCount = SFX_IO_CHUNK;
    WriteOut(bytes);
}
