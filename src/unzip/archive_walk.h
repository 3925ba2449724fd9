// One extraction run: the walk over the archive's records.
#pragma once
#include <stdint.h>

int RunExtraction();  // 0 done, 1 cancelled at the overwrite prompt, 2 error or abort
void WalkArchive();
void ExtractLocalEntry();
void SkipCentralHeader();
void SkipEndRecord();
int32_t SkipEntryData();
