// The input archive's entries as the stub's front-to-back walk will meet
// them: each entry's data end exactly where its stated size says, and
// nothing lies between one entry and the next that the walk could take for
// a record the central directory does not list.
#pragma once

#include "zip_entries.h"

// Throws InputError naming the entry at fault.
void CheckArchiveLayout(const ZipInput& zip);
