/*
 * Splits the screen space left over around a window evenly to place it.
 */
#include "ui/screen_position.h"

void CentreOnScreen(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    // A 400-pixel window on a 1920-pixel screen gets x = 760.
    int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
    SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}
