// The only message loop during a run: keeps the dialog painted and its timer
// ticking, throws input away, and turns a click or key on the dialog into the
// abort prompt. Also the status line and meter updates the run asks for.
#include "ui/message_pump.h"

#include <windows.h>

#include "diag/error_path.h"
#include "diag/messages.h"
#include "diag/run_log.h"
#include "resources/resource_ids.h"
#include "state/sfx_state.h"
#include "ui/meter.h"
#include "unzip/run_hooks.h"

static bool OnDialog(HWND window) { return window == Sfx.MainWindow || GetParent(window) == Sfx.MainWindow; }

bool CheckAbort(SfxProgress* progress) {
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
        switch (message.message) {
            case WM_MOUSEMOVE:
            case WM_NCMOUSEMOVE:
                SetCursor((HCURSOR)Sfx.WaitCursor);
                continue;
            case WM_CHAR:
                if (!(message.lParam & 0x80000000)) continue;
                // fall through: a character of a released key asks for attention
            case WM_KEYDOWN:
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
            case WM_NCLBUTTONDOWN:
            case WM_NCLBUTTONDBLCLK:
                if (!OnDialog(message.hwnd)) continue;
                // The rest of the queue waits for the next call, at the next write.
                SettleRun();
                bool yes = ShowBox(Sfx.MainWindow, LoadMessage(MSG_ABORT_PROMPT), NULL,
                                       MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES;
                progress->QueueLookDue = 1;
                return yes;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return false;
}

// Only invalidated: the pump repaints it with the next dispatched paint.
void UpdateStatusLine(const SfxProgress* progress) {
    if (progress->MeterShown) return;
    char text[SFX_STATUS_TEXT];
    FormatStatusText(text, sizeof text, progress);
    HWND status = GetDlgItem(Sfx.MainWindow, IDC_STATUS);
    SetWindowTextA(status, text);
    InvalidateRect(status, NULL, FALSE);
}

// MeterSetPos repaints the meter itself; without a position it is
// invalidated and painted here, once either way.
void RefreshMeter(bool sendPosition, uint16_t position) {
    HWND meter = GetDlgItem(Sfx.MainWindow, IDC_METER);
    if (sendPosition) {
        SendMessageA(meter, MeterSetPos, position, 0);
        return;
    }
    InvalidateRect(meter, NULL, FALSE);
    UpdateWindow(meter);
}

static void ShowRunCursor(bool busy) { SetCursor((HCURSOR)(busy ? Sfx.WaitCursor : Sfx.ArrowCursor)); }

void InstallRunHooks() {
    Hooks.CheckAbort = CheckAbort;
    Hooks.UpdateStatusLine = UpdateStatusLine;
    Hooks.RefreshMeter = RefreshMeter;
    Hooks.ShowBusy = ShowRunCursor;
}
