// placeholder: the Meter class, registered bare
#include "ui/meter.h"

#include "diag/messages.h"
#include "unzip/output_paths.h"

void FormatStatusText(char* buffer, int size) {
    FormatOrFail(__LINE__, buffer, size, LoadMessage(MSG_UNZIPPING), FileNamePart(Sfx.CurrentFileName));
}

LRESULT CALLBACK MeterWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

ATOM RegisterMeterClass(HINSTANCE instance) {
    WNDCLASSA meter = {};
    meter.style = CS_HREDRAW | CS_VREDRAW;
    meter.lpfnWndProc = MeterWindowProc;
    meter.cbWndExtra = 4;
    meter.hInstance = instance;
    meter.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    meter.lpszClassName = "Meter";
    return RegisterClassA(&meter);
}
