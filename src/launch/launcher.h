// Hands the archive over to the installed archive utility.
#pragma once
#include "platform/platform.h"

// True when the utility was started; the dialog then ends.
bool RunUtility();
// True, with the package-relative executable in buffer (size characters),
// when a packaged utility of this maker is registered.
bool FindPackagedUtility(SfxWideChar* buffer, int size);
