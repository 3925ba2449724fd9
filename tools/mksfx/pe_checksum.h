// The PE header fields of the finished file: its time stamp, and its
// checksum, which lies inside the range of the integrity CRC.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

// TimeDateStamp of the image's file header.
void SetTimeStamp(std::vector<uint8_t>& image, uint32_t stamp);

// prefix is the stub and payload header as the file will hold them, its
// record filled in and the record's CRC field (at crcField) 0; the file at
// path holds the rest, up to fileSize. Sets the CRC field to the CRC from
// crcStart up (none when crcStart is npos) and the PE checksum to that of
// the whole file. Where the checksum field lies inside the CRC's range the
// two depend on each other: four reserved bytes of the DOS header are then
// chosen so that both hold. Returns the CRC.
uint32_t SealImage(std::vector<uint8_t>& prefix, size_t crcField, size_t crcStart, const std::string& path,
                   uint64_t fileSize);
