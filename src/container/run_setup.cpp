// What every run needs before it starts and gives back after it.
#include "container/run_setup.h"

#include "platform/platform.h"
#include "state/sfx_state.h"

// Obtains and gives back a run's memory, turns the record's flags into global settings and closes
// the run's files. The text buffers belong to Sfx and the three blocks to the run, so ReleaseState
// leaves the text buffers to ReleaseTextBuffers.
bool AllocateTextBuffers() {
    Sfx.MessageBuffer = (char*)PfGlobalAllocZero(SFX_MESSAGE_BUFFER);
    Sfx.TitleText = (char*)PfGlobalAllocZero(SFX_TITLE_BUFFER);
    Sfx.InfoText = (char*)PfGlobalAllocZero(SFX_INFO_BUFFER);
    if (Sfx.MessageBuffer && Sfx.TitleText && Sfx.InfoText) return true;
    ReleaseTextBuffers();
    return false;
}

void ReleaseTextBuffers() {
    PfGlobalFree(Sfx.MessageBuffer);
    PfGlobalFree(Sfx.TitleText);
    PfGlobalFree(Sfx.InfoText);
    Sfx.MessageBuffer = Sfx.TitleText = Sfx.InfoText = NULL;
}

bool AllocateRunBuffers(SfxRun* run) {
    run->Decoder.Window = (uint8_t*)PfAllocZero(SFX_WINDOW_BLOCK);
    run->Input.Buffer = (uint8_t*)PfAllocZero(SFX_IO_BLOCK);
    run->Output.Buffer = (uint8_t*)PfAllocZero(SFX_IO_BLOCK);
    // On false, the blocks that were obtained stay in run until ReleaseState frees them.
    return run->Decoder.Window && run->Input.Buffer && run->Output.Buffer;
}

void ApplyRecordOptions() {
    uint32_t flags = SfxRecord.StubFlags;
    // Written as 0 or 1 either way, so an earlier setting does not survive.
    OverwriteMode = (flags & SFX_OVERWRITE) ? 1 : 0;
    Sfx.ArchiveEncrypted = (flags & SFX_ENCRYPTED) ? 1 : 0;
}

void ReleaseState() {
    SfxRun* run = RunInRegister();
    PfFree(run->Decoder.Window);
    // Nothing here writes out what the buffer still holds.
    PfFree(run->Output.Buffer);
    PfFree(run->Input.Buffer);
    run->Decoder.Window = run->Output.Buffer = run->Input.Buffer = NULL;
    // A new window holds no entry's bytes for the decoder to put back.
    run->Decoder.WindowPos = 0;
    if (run->Archive.File != SFX_NO_FILE) PfClose(run->Archive.File);
    if (run->Output.File != SFX_NO_FILE) PfClose(run->Output.File);
    // Marked as none, so a second call closes neither file again.
    run->Archive.File = run->Output.File = SFX_NO_FILE;
}
