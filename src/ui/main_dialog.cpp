// placeholder: the bare dialog, ended by Close
#include "ui/main_dialog.h"

#include "startup/sfx_state.h"

INT_PTR CALLBACK SfxMainDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        Sfx.MainWindow = dialog;
        return TRUE;
    }
    if (message == WM_COMMAND && wParam == IDCANCEL) {
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}
