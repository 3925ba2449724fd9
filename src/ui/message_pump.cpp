// placeholder: the pump during a run
#include <windows.h>

#include "startup/sfx_state.h"
#include "ui/ui_bridge.h"
#include "unzip/decrypt.h"

bool CheckAbort() {
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return false;
}

void UpdateStatusLine() {}
void RefreshMeter(bool, uint16_t) {}
bool AskPasswordBeforeRun() { return true; }
