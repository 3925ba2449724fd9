// Start-up step of the container: the program file opened as the archive,
// its integrity checked, the extraction blocks allocated, the header read.
#pragma once

#include "state/run_context.h"

// Reports message 2002 (or 1055 for a missing end record) on failure.
void ReadPayloadHeader(SfxRun* run);
