// Where the stub's dialogs stand on the screen.
#pragma once
#include <windows.h>

// Moves a window to the middle of the primary screen and the top of the Z
// order, keeping its size and without activating it.
void CentreOnScreen(HWND window);
