// What the extraction core asks of the user interface during a run. The
// stub's dialog implements these; the native build answers without a screen.
#pragma once
#include <stdint.h>

// Drains the message queue; true when the user has just confirmed the abort.
bool CheckAbort();
// Shows "Unzipping <name>" in the status line unless the meter is shown.
void UpdateStatusLine();
// Repaints the meter (control 201 of MainWindow) at once, first sending it
// position when sendPosition is set.
void RefreshMeter(bool sendPosition, uint16_t position);
