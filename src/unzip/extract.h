// One entry's data into its output file, created already: filled through
// the decoder or the stored copy, timed, closed and checked against its CRC.
#pragma once

#include "state/run_context.h"

void ExtractEntryData(SfxRun* run, SfxEntry* entry, SfxOutput* output);
