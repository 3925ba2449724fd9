// The resource tree of a PE32 image: read from its resource section, and
// written back as a new section in the same place.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

// A type or a name: a number, or a string (UTF-16) when Named.
struct ResourceKey {
    bool Named = false;
    uint16_t Id = 0;
    std::u16string Name;
    bool operator==(const ResourceKey& o) const { return Named == o.Named && Id == o.Id && Name == o.Name; }
};

struct Resource {
    ResourceKey Type, Name;
    uint16_t Language = 0;
    uint32_t CodePage = 0;
    std::vector<uint8_t> Data;
};

enum : uint16_t { RES_ICON = 3, RES_GROUP_ICON = 14, RES_VERSION = 16, RES_MANIFEST = 24 };

inline ResourceKey ResourceId(uint16_t id) {
    ResourceKey k;
    k.Id = id;
    return k;
}

// Whether the image has a resource directory at all.
bool HasResources(const std::vector<uint8_t>& image);

// Every leaf of the image's tree, in the tree's order; throws InputError
// naming label when the tree is damaged or missing.
std::vector<Resource> ReadResources(const std::vector<uint8_t>& image, const std::string& label);

// The image with its resource section replaced by one holding resources.
// The section keeps its place; the sections after it (only the base
// relocations may follow it) move up behind it, and the data directory, the
// section table, SizeOfImage and SizeOfInitializedData follow.
std::vector<uint8_t> WithResources(const std::vector<uint8_t>& image, const std::vector<Resource>& resources,
                                   const std::string& label);
