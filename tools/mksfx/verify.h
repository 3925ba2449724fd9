// --verify: the engine run natively over a finished self-extractor, then
// every extracted file compared with the archive's own CRC and size.
#pragma once
#include <string>

// Returns the number of files verified; throws InputError on any mismatch or
// when the run reports an error.
int VerifySfx(const std::string& path);
