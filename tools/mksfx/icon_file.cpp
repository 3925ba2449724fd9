/*
 * Reads an .ico file into an IconSet and turns its directory into the form an icon group resource
 * takes. ReadIconFile checks the header, then each directory entry against the file's size, and
 * keeps image bytes and entry bytes in two lists that run in step. Group walks both by one index,
 * so an image added without its 16-byte entry would make it read past Entries.
 */
#include "icon_file.h"

#include <string.h>

#include "bytes.h"

namespace {

const size_t kHeader = 6, kEntry = 16, kGroupEntry = 14;
const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const uint32_t kBitmapHeader = 40;  // BITMAPINFOHEADER, the one an icon image starts with

}  // namespace

IconSet ReadIconFile(const std::vector<uint8_t>& f, const std::string& path) {
    auto fail = [&](const std::string& why) { return InputError("--icon " + Printable(path) + ": " + why); };
    // The size test stands first, so the words behind it are read only from a file that holds
    // them. A cursor file has type 2 in the second word and is refused here.
    if (f.size() < kHeader || Get16(f.data()) != 0 || Get16(f.data() + 2) != 1)
        throw fail("not an icon file (.ico)");
    size_t count = Get16(f.data() + 4);
    if (count == 0) throw fail("holds no images");
    // Three images need 6 + 3 * 16 = 54 bytes before any image data.
    if (kHeader + count * kEntry > f.size())
        throw fail("cut short: " + std::to_string(count) + " images listed, the directory ends past the file");
    IconSet set;
    for (size_t i = 0; i < count; i++) {
        const uint8_t* e = f.data() + kHeader + i * kEntry;
        uint32_t size = Get32(e + 8), offset = Get32(e + 12);
        std::string which = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
        // Added in 64 bits: offset 0xFFFFFFFF with size 2 would wrap to 1 in 32 bits and pass.
        if (uint64_t(offset) + size > f.size())
            throw fail(which + " states " + std::to_string(size) + " bytes at offset " + std::to_string(offset) +
                       ", past the end of the file (" + std::to_string(f.size()) + " bytes)");
        const uint8_t* image = f.data() + offset;
        bool png = size >= sizeof kPngSignature && memcmp(image, kPngSignature, sizeof kPngSignature) == 0;
        bool bitmap = size >= kBitmapHeader && Get32(image) == kBitmapHeader;
        if (!png && !bitmap) throw fail(which + " is neither a PNG image nor a bitmap");
        set.Images.emplace_back(image, image + size);
        set.Entries.insert(set.Entries.end(), e, e + kEntry);
    }
    return set;
}

std::vector<uint8_t> IconSet::Group(uint16_t firstId) const {
    std::vector<uint8_t> g(kHeader + Images.size() * kGroupEntry);
    Put16(g.data() + 2, 1);
    Put16(g.data() + 4, uint16_t(Images.size()));
    for (size_t i = 0; i < Images.size(); i++) {
        // width, height, colours, reserved, planes, bits and size as in the
        // file; the offset becomes the image's resource number
        uint8_t* out = g.data() + kHeader + i * kGroupEntry;
        memcpy(out, Entries.data() + i * kEntry, 12);
        Put16(out + 12, uint16_t(firstId + i));
    }
    return g;
}
