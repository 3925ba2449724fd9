// The input archive, read from its central directory and checked against
// what the stub's front-to-back walk can extract.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

#include "zip_entries.h"

// AsStubReads: what the stub can take from a self-extractor. FromWriter:
// an archive of another tool, which may also hold Zip64 records whose
// values fit in 32 bits, and bytes after its end record.
enum class ZipReading { AsStubReads, FromWriter };

// Throws InputError naming the problem (and the entry, where one is at fault).
ZipInput ParseZip(const uint8_t* data, size_t size, ZipReading reading = ZipReading::AsStubReads);
// Leaves out the entries marked in drop (by central directory index); the
// data stay in place, the rest keep their order.
void DropEntries(ZipInput& zip, const std::vector<bool>& drop);

bool IsFolderName(const std::string& name);
