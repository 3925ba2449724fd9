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

// Throws InputError naming --icon and path for a file that is not an icon,
// holds no image, or is cut short.
IconSet ReadIconFile(const std::vector<uint8_t>& file, const std::string& path);
