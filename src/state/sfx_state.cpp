#include "state/sfx_state.h"

SfxState Sfx;
SfxRun TheRun;

// The configuration record, patched into the program file by the creating
// tool. Its own section keeps the optimiser from folding its initial values
// into the code; the stub only ever reads it. The native build loads it from
// the file it works on.
#ifdef _WIN32
extern const volatile SfxStubRecord SfxRecord __attribute__((section(".rdata$sfxcfg"), used)) = {
    {SFX_MAGIC_BYTES}, 0, 0, 0, 0, 0, 0, {0}, 0, {0}, 0,
};
#else
volatile SfxStubRecord SfxRecord;
#endif

// Zero-filled, so that the stub has no initialised data section (512 bytes of
// file): BeginRun gives it its value from the record before anything reads it.
int32_t OverwriteMode;
