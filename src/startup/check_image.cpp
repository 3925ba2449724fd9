// The program file's own PE entry point against the one the creating tool saw.
#include "startup/check_image.h"

#include <string.h>

#include "format/pe_layout.h"
#include "state/sfx_state.h"

enum { ENTRY_POINT_FIELD = PE_OPTIONAL_HEADER + PE_OPT_ENTRY_POINT };

bool CheckImage() {
    uint8_t* block = (uint8_t*)PfGlobalAllocZero(PE_HEADERS_SIZE);
    if (!block) return false;
    bool matches = false;
    SfxFile file = PfOpenRead(Sfx.ProgramPath, SFX_SHARE_DENY_NONE);
    if (file != SFX_FILE_ERROR) {
        if (PfRead(file, block, PE_DOS_HEADER_SIZE) == PE_DOS_HEADER_SIZE) {
            uint32_t peOffset;
            memcpy(&peOffset, block + PE_NEW_HEADER_FIELD, 4);
            if ((uint32_t)PfSeek(file, (int32_t)peOffset, SFX_SEEK_SET) == peOffset &&
                PfRead(file, block, PE_HEADERS_SIZE) == PE_HEADERS_SIZE) {
                uint32_t entryPoint;
                memcpy(&entryPoint, block + ENTRY_POINT_FIELD, 4);
                matches = entryPoint == SfxRecord.ExpectedEntryPoint;
            }
        }
        PfClose(file);
    }
    PfGlobalFree(block);
    return matches;
}
