// The hand-over to a private copy; here only what other modules ask of it.
#pragma once
#include "platform/platform.h"

// In a private copy: the path of the file the user started (UTF-16).
bool GetOriginalProgramPath(SfxWideChar* buffer, int capacity);
