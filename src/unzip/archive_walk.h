// One extraction run: the walk over the archive's records.
#pragma once

#include "diag/error_codes.h"

// Extracts every entry into TargetFolder; RUN_CANCELLED when the user
// cancelled at the overwrite prompt, RUN_FAILED after an error or an abort.
RunResult RunExtraction();
