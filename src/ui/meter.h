// The progress meter control, window class "Meter".
#pragma once
#ifdef _WIN32
#include <windows.h>

enum {
    MeterSetRange = WM_USER,
    MeterGetRange = WM_USER + 1,
    MeterSetPos = WM_USER + 2,
    MeterGetPos = WM_USER + 3,
};

ATOM RegisterMeterClass(HINSTANCE instance);
LRESULT CALLBACK MeterWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
#endif

#include "format/sfx_format.h"
#include "state/run_context.h"

// "Unzipping " and a file name of a whole path, in UTF-8.
enum { SFX_STATUS_TEXT = SFX_PATH_BYTES + 30 };
// "Unzipping <file-name part of the progress's EntryName>" into buffer.
void FormatStatusText(char* buffer, int size, const SfxProgress* progress);
