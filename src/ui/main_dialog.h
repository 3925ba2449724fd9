// The main dialog (resource 100): the controller of the whole run.
#pragma once
#include <windows.h>

INT_PTR CALLBACK SfxMainDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Moves a window to the middle of the primary screen and the top of the Z
// order, keeping its size and without activating it.
void CentreOnScreen(HWND window);
