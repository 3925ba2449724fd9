// What every run needs before it starts and gives back after it.
#include "container/run_setup.h"

#include "platform/platform.h"
#include "state/sfx_state.h"

// Allocates and frees the buffers that a run reaches through the shared state record, and turns
// two stub flags into run settings. Text buffers and extraction blocks are released separately, so
// either group can go without the other. Releasing also resets the pointers and file handles,
// which leaves no stale one behind.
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

// On failure the blocks already obtained stay in Sfx until ReleaseState frees them.
bool AllocateRunBuffers() {
    Sfx.SlideWindow = (uint8_t*)PfAllocZero(SFX_WINDOW_BLOCK);
    Sfx.InputBuffer = (uint8_t*)PfAllocZero(SFX_IO_BLOCK);
    Sfx.OutputBuffer = (uint8_t*)PfAllocZero(SFX_IO_BLOCK);
    return Sfx.SlideWindow && Sfx.InputBuffer && Sfx.OutputBuffer;
}

void ApplyRecordOptions() {
    uint32_t flags = SfxRecord.StubFlags;
    OverwriteMode = (flags & SFX_OVERWRITE) ? 1 : 0;
    Sfx.ArchiveEncrypted = (flags & SFX_ENCRYPTED) ? 1 : 0;
}

void ReleaseState() {
    PfFree(Sfx.SlideWindow);
    PfFree(Sfx.OutputBuffer);
    PfFree(Sfx.InputBuffer);
    Sfx.SlideWindow = Sfx.OutputBuffer = Sfx.InputBuffer = NULL;
    // A new window holds no entry's bytes for the decoder to put back.
    Sfx.WindowPos = 0;
    // Only SFX_NO_FILE counts as not open, so a failed open must not leave SFX_FILE_ERROR here.
    if (Sfx.ArchiveFile != SFX_NO_FILE) PfClose(Sfx.ArchiveFile);
    if (Sfx.OutputFile != SFX_NO_FILE) PfClose(Sfx.OutputFile);
    Sfx.ArchiveFile = Sfx.OutputFile = SFX_NO_FILE;
}
