// The entry's data in and the output file's bytes out, 2048 bytes at a time.
#include "unzip/entry_buffers.h"

#include "container/crc32.h"
#include "container/volumes.h"
#include "diag/error_path.h"
#include "diag/messages.h"
#include "state/sfx_state.h"
#include "unzip/decrypt.h"
#include "unzip/run_hooks.h"

uint16_t ProgressPercent(const SfxProgress* progress) {
    uint32_t total = SfxRecord.TotalSize;
    // Without a total there is no percentage; the meter stays where it is.
    if (total == 0) return 0;
    uint32_t done = progress->BytesDone;
    uint32_t p = total < 100 ? done * 100 / total : done / (total / 100);
    return (uint16_t)p;
}

int32_t FillInput(SfxRun* run) {
    SfxInput* input = &run->Input;
    SfxEntry* entry = &run->Entry;
    SfxFile file = run->Archive.File;
    int32_t remaining = entry->DataLeft;
    if (remaining <= 0) {
        input->Left = 0;
        return 0;
    }
    int32_t want = remaining < SFX_IO_CHUNK ? remaining : SFX_IO_CHUNK;
    int32_t got = PfRead(file, input->Buffer, (uint32_t)want);
    if (run->Archive.Spanned && got != -1 && got != want && got >= 0) {
        // The volume ended inside the data: the rest is on the next disk.
        OpenNextVolume(run, READ_ERR_DATA);
        if (got == 0) got = PfRead(run->Archive.File, input->Buffer, (uint32_t)want);
        if (got != -1) want = got;
    }
    if (got != want || got <= 0) ReportReadError(READ_ERR_DATA);
    entry->DataLeft -= got;
    input->Next = input->Buffer;
    if (entry->Encrypted) {
        uint8_t* p = input->Buffer;
        for (int32_t i = 0; i < got; i++) {
            p[i] ^= DecryptByte(entry->Keys);
            UpdateKeys(entry->Keys, p[i]);
        }
    }
    input->Left = got;
    return got;
}

int NextInputByte(SfxRun* run, uint16_t* byte) {
    SfxInput* input = &run->Input;
    if (input->Left == 0 && FillInput(run) == 0) return 0;
    input->Left--;
    *byte = *input->Next++;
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

void CheckWrite(const SfxOutput* output, SfxProgress* progress, int32_t written) {
    if (written == -1 || written != output->Count) ReportMessage(MSG_WRITE_ERROR, output->Path);
    if (!Hooks.CheckAbort) return;
    if (!progress->QueueLookDue && PfTickCount() - progress->LastQueueLook < QUEUE_LOOK_MS) return;
    progress->QueueLookDue = 0;
    bool abort = AbortRequested(progress);
    // From the end of the look: an answered prompt may have taken a while.
    progress->LastQueueLook = PfTickCount();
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

static void PaintMeter(SfxProgress* progress, bool send, int32_t position) {
    progress->MeterPaintDue = 0;
    progress->MeterPosShown = position;
    progress->MeterEntryShown = progress->FilesUnzipped;
    ShowProgress(send, (uint16_t)position);
    progress->LastMeterPaint = PfTickCount();
}

static void UpdateMeter(SfxProgress* progress) {
    if (!progress->MeterShown) return;
    bool send = SfxRecord.TotalSize != 0;
    int32_t position = send ? ProgressPercent(progress) : progress->MeterPosShown;
    if (position == progress->MeterPosShown && progress->FilesUnzipped == progress->MeterEntryShown) return;
    if (progress->MeterPosShown != -1 && PfTickCount() - progress->LastMeterPaint < METER_PAINT_MS) {
        progress->MeterPaintDue = 1;
        return;
    }
    PaintMeter(progress, send, position);
}

void PaintHeldMeter() {
    SfxProgress* progress = &RunInRegister()->Progress;
    if (!progress->MeterPaintDue || !progress->MeterShown) return;
    bool send = SfxRecord.TotalSize != 0;
    PaintMeter(progress, send, send ? ProgressPercent(progress) : progress->MeterPosShown);
}

// One copy for its two callers: 34 bytes less stub than one in each.
__attribute__((noinline)) void CountOutput(SfxProgress* progress, int32_t count) {
    progress->BytesDone += count;
    if (progress->BytesDone >= progress->BytesAtLastUpdate + 65536u) {
        progress->BytesAtLastUpdate = progress->BytesDone;
        UpdateMeter(progress);
    }
}

// The output's Count bytes at bytes: progress, CRC, write and its check.
static void WriteOut(SfxOutput* output, SfxProgress* progress, const uint8_t* bytes) {
    CountOutput(progress, output->Count);
    UpdateCrc(&output->Crc, bytes, (uint32_t)output->Count);
    CheckWrite(output, progress, PfWrite(output->File, bytes, (uint32_t)output->Count));
    output->Next = output->Buffer;
    output->Count = 0;
}

void FlushOutput(SfxRun* run) { WriteOut(&run->Output, &run->Progress, run->Output.Buffer); }

void FlushOutputFrom(SfxRun* run, const uint8_t* bytes) {
    run->Output.Count = SFX_IO_CHUNK;
    WriteOut(&run->Output, &run->Progress, bytes);
}
