// What a run asks of the window it runs under: the engine owns this
// interface and the dialog fills it in. Without a dialog (the native build,
// the test programs) every hook is left empty and does nothing.
#pragma once
#include <stdint.h>

#include "state/run_context.h"

struct RunHooks {
    // Drains the message queue; true when the user has just confirmed the
    // abort. An answered box is noted in the run's progress.
    bool (*CheckAbort)(SfxProgress* progress);
    // Shows "Unzipping <name>" in the status line unless the meter is shown.
    void (*UpdateStatusLine)(const SfxProgress* progress);
    // Repaints the meter at once, with position when sendPosition is set.
    void (*RefreshMeter)(bool sendPosition, uint16_t position);
    // The wait cursor while busy, the arrow after.
    void (*ShowBusy)(bool busy);
};

extern RunHooks Hooks;

inline bool AbortRequested(SfxProgress* progress) { return Hooks.CheckAbort && Hooks.CheckAbort(progress); }
inline void ShowStatusLine(const SfxProgress* progress) {
    if (Hooks.UpdateStatusLine) Hooks.UpdateStatusLine(progress);
}
inline void ShowProgress(bool sendPosition, uint16_t position) {
    if (Hooks.RefreshMeter) Hooks.RefreshMeter(sendPosition, position);
}
inline void ShowBusy(bool busy) {
    if (Hooks.ShowBusy) Hooks.ShowBusy(busy);
}
