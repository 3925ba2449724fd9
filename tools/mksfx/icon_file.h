// An .ico file as the resources of an icon group: its images, and the group
// directory that names them by resource number.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

struct IconSet {
    std::vector<std::vector<uint8_t>> Images;  // each as stored, PNG or bitmap
    // The group directory (GRPICONDIR) with the images numbered FirstId on.
    std::vector<uint8_t> Group(uint16_t firstId) const;
    std::vector<uint8_t> Entries;  // the files' 16-byte directory entries
};

// The largest icon file taken, and the most its images may add up to: a
// 256-pixel image in 32 bits is 270 KB as a bitmap, less as a PNG.
const size_t kIconFileMax = 4 << 20;

// Throws InputError naming --icon and path for a file that is not an icon,
// holds no image or more than a few, is cut short, or has an image whose
// own header does not fit its directory entry (1 to 256 pixels a side, a
// depth Windows draws, all its pixels there).
IconSet ReadIconFile(const std::vector<uint8_t>& file, const std::string& path);
