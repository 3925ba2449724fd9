// The system libraries the stub binds late, and where they may come from.
#pragma once

#include <windows.h>

// A system library by its full path, and its own dependencies from its
// folder: a file of that name beside the program is never the one loaded.
// NULL when it cannot be loaded.
HMODULE LoadSystemLibrary(const char* name);

// Restricts the library search of the process to the system folder; before
// anything else loads.
void RestrictLibrarySearchToSystemFolder();
