// One entry's data into its output file: created, filled through the
// decoder or the stored copy, timed, closed and checked against its CRC.
#pragma once

void ExtractEntryData();
