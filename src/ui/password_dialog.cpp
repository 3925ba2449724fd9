// The password prompt (dialog 400), shown before a run, never during one.
#include "ui/password_dialog.h"

#include <windows.h>

#include <string.h>

#include "diag/messages.h"
#include "diag/run_log.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "state/sfx_state.h"
#include "ui/screen_position.h"

enum { PASSWORD_MAX = 254 };

static INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        CentreOnScreen(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    if (wParam == IDOK) {
        // Room for the longest password in UTF-8, cut after its last whole
        // character.
        char text[4 * PASSWORD_MAX + 4];
        int length = GetDlgItemTextA(dialog, IDC_PASSWORD, text, sizeof text);
        if (length <= 0) return TRUE;
        const char* end = text;
        for (int n = 0; n < PASSWORD_MAX && *end; n++) end = PfCharNext(end);
        length = (int)(end - text);
        if (Sfx.Password) GlobalFree(Sfx.Password);
        Sfx.Password = (char*)GlobalAlloc(GPTR, length + 1);
        if (!Sfx.Password) return TRUE;
        memcpy(Sfx.Password, text, length);
        EndDialog(dialog, 1);
        return TRUE;
    }
    if (wParam == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

bool AskPasswordBeforeRun() {
    // A password from a file never waits for a person; a wrong one ends the run.
    if (!Sfx.ArchiveEncrypted || Sfx.PasswordFromFile) return true;
    // Nobody to type one: nothing is unzipped.
    if (Sfx.Unattended) {
        TellError(MSG_NO_PASSWORD, NULL);
        return false;
    }
    INT_PTR answer = DialogBoxParamA((HINSTANCE)Sfx.InstanceHandle, MAKEINTRESOURCEA(IDD_PASSWORD), NULL,
                                     PasswordDialogProc, 0);
    // No dialog at all: the run goes on and meets the entries without a password.
    if (answer == -1) return true;
    return answer != 0;
}
