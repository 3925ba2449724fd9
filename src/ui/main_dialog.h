// The main dialog (resource 100): the controller of the whole run.
#pragma once
#include <windows.h>

INT_PTR CALLBACK SfxMainDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
