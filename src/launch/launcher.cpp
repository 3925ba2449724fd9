// placeholder until the launcher is built: the utility is never found
#include "launch/launcher.h"

#include <windows.h>

#include "diag/messages.h"
#include "state/sfx_state.h"

bool RunUtility() {
    MessageBoxA(Sfx.MainWindow, LoadMessage(MSG_UTILITY_NOT_FOUND), LoadMessage(MSG_CAPTION), MB_OK);
    return false;
}
