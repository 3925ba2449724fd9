#include "state/sfx_state.h"

SfxState Sfx;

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

// Beside the record in the initialised data, with their image values.
uint16_t CurrentDisk = 1;
int32_t OverwriteMode = 1;
