// The main dialog (resource 100): the controller of the whole run.
#pragma once
#include <windows.h>

INT_PTR CALLBACK SfxMainDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The run of the dialog's Unzip without any window: the folder proposed as
// the dialog would, the password from its file, then the run. Its end is
// in the state, as after the dialog.
void RunWithoutDialog();
