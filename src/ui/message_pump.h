// The only message loop during a run, and the status line and meter updates
// the run asks for: the dialog's side of the run's hooks.
#pragma once
#include <stdint.h>

#include "state/run_context.h"

// Drains the message queue; true when the user has just confirmed the abort.
// The answered prompt is noted in progress.
bool CheckAbort(SfxProgress* progress);
// Shows "Unzipping <name>" in the status line unless the meter is shown.
void UpdateStatusLine(const SfxProgress* progress);
// Repaints the meter (control 201 of MainWindow) at once, first sending it
// position when sendPosition is set.
void RefreshMeter(bool sendPosition, uint16_t position);
// Hands the functions above and the run's cursor to the engine.
void InstallRunHooks();
