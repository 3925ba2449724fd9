// The system libraries the stub binds late, and where they may come from.
#pragma once

// Restricts the library search of the process to the system folder; before
// anything else loads.
void RestrictLibrarySearchToSystemFolder();
