// The program file's own PE entry point against the one the creating tool saw.
#include "startup/check_image.h"

#include <string.h>

#include "state/sfx_state.h"

// Follows the DOS header's offset to the PE headers and compares the entry point there with the
// record's; a failed allocation, open or seek, or a short read, gives false, just as a mismatch
// does.
enum { DOS_HEADER = 64, PE_HEADERS = 248, PE_OFFSET_FIELD = 0x3C, ENTRY_POINT_FIELD = 40 };

bool CheckImage() {
    uint8_t* block = (uint8_t*)PfGlobalAllocZero(PE_HEADERS);
    if (!block) return false;
    bool matches = false;
    SfxFile file = PfOpenRead(Sfx.ProgramPath, SFX_SHARE_DENY_NONE);
    if (file != SFX_FILE_ERROR) {
        if (PfRead(file, block, DOS_HEADER) == DOS_HEADER) {
            uint32_t peOffset;
            memcpy(&peOffset, block + PE_OFFSET_FIELD, 4);
            // This read overwrites the DOS header in the same block, so peOffset had to be copied
            // out first.
            if ((uint32_t)PfSeek(file, (int32_t)peOffset, SFX_SEEK_SET) == peOffset &&
                PfRead(file, block, PE_HEADERS) == PE_HEADERS) {
                uint32_t entryPoint;
                // Offset 40 is 4 signature bytes, 20 of file header and 16 into the optional
                // header.
                memcpy(&entryPoint, block + ENTRY_POINT_FIELD, 4);
                matches = entryPoint == SfxRecord.ExpectedEntryPoint;
            }
        }
        PfClose(file);
    }
    PfGlobalFree(block);
    return matches;
}
