#include "icon_file.h"

#include <string.h>

#include "bytes.h"

namespace {

const size_t kHeader = 6, kEntry = 16, kGroupEntry = 14;
const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const uint32_t kBitmapHeader = 40;  // BITMAPINFOHEADER, the one an icon image starts with
const unsigned kSideMax = 256;
// An application's icon holds a handful of sizes (16 to 256 pixels) in a few
// depths; a directory of more is no icon made for one.
const size_t kImagesMax = 64;

uint32_t Get32Big(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

std::string Pixels(uint64_t width, uint64_t height) { return std::to_string(width) + " x " + std::to_string(height); }

// What is wrong with a bitmap image for a directory entry of width x
// height, or empty. Its header counts the rows of the image and of the AND
// mask that follows it; each row is padded to 32 bits.
std::string BitmapProblem(const uint8_t* image, size_t size, unsigned width, unsigned height) {
    uint32_t w = Get32(image + 4), h = Get32(image + 8);
    uint16_t planes = Get16(image + 12), bits = Get16(image + 14);
    if (w != width || h != 2u * height)
        return "its bitmap header says " + Pixels(w, h) + " pixels, image and mask rows together, where its directory "
               "entry " + Pixels(width, height) + " asks for " + Pixels(width, 2u * height);
    if (planes != 1) return "its bitmap header has " + std::to_string(planes) + " planes, not 1";
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return "its bitmap header has a bit count of " + std::to_string(bits) +
               ", which Windows does not draw (1, 4, 8, 16, 24 or 32)";
    uint64_t colours = 0;
    if (bits <= 8) {
        uint64_t used = Get32(image + 32), most = uint64_t(1) << bits;
        colours = used && used < most ? used : most;
    }
    uint64_t imageRow = (uint64_t(w) * bits + 31) / 32 * 4, maskRow = (uint64_t(w) + 31) / 32 * 4;
    uint64_t need = kBitmapHeader + 4 * colours + (imageRow + maskRow) * height;
    if (size < need)
        return std::to_string(size) + " bytes, too few for a bitmap of " + Pixels(width, height) + " pixels in " +
               std::to_string(bits) + " bits (" + std::to_string(need) + " with its header, colours and mask)";
    return "";
}

// The same for a PNG image: the signature, a header chunk of the entry's
// size, and the chunks through the end chunk within the image's bytes.
std::string PngProblem(const uint8_t* image, size_t size, unsigned width, unsigned height) {
    const size_t kChunk = 12, kIhdr = 13;  // length, type and CRC; the header chunk's data
    if (size < sizeof kPngSignature + kChunk + kIhdr || Get32Big(image + 8) != kIhdr || memcmp(image + 12, "IHDR", 4) != 0)
        return "a PNG image without its IHDR header chunk";
    uint32_t w = Get32Big(image + 16), h = Get32Big(image + 20);
    if (w != width || h != height)
        return "its PNG header says " + Pixels(w, h) + " pixels, its directory entry " + Pixels(width, height);
    for (uint64_t at = sizeof kPngSignature; at + kChunk <= size; at += kChunk + Get32Big(image + at))
        if (memcmp(image + at + 4, "IEND", 4) == 0) return "";
    return "a PNG image that is cut short (no IEND chunk)";
}

}  // namespace

IconSet ReadIconFile(const std::vector<uint8_t>& f, const std::string& path) {
    auto fail = [&](const std::string& why) { return InputError("--icon " + Printable(path) + ": " + why); };
    if (f.size() < kHeader || Get16(f.data()) != 0 || Get16(f.data() + 2) != 1)
        throw fail("not an icon file (.ico)");
    size_t count = Get16(f.data() + 4);
    if (count == 0) throw fail("holds no images");
    if (count > kImagesMax)
        throw fail("lists " + std::to_string(count) + " images, more than the " + std::to_string(kImagesMax) +
                   " an icon holds");
    if (kHeader + count * kEntry > f.size())
        throw fail("cut short: " + std::to_string(count) + " images listed, the directory ends past the file");
    IconSet set;
    uint64_t total = 0;
    for (size_t i = 0; i < count; i++) {
        const uint8_t* e = f.data() + kHeader + i * kEntry;
        uint32_t size = Get32(e + 8), offset = Get32(e + 12);
        std::string which = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
        if (uint64_t(offset) + size > f.size())
            throw fail(which + " states " + std::to_string(size) + " bytes at offset " + std::to_string(offset) +
                       ", past the end of the file (" + std::to_string(f.size()) + " bytes)");
        // Each image is copied into the output: entries that share bytes
        // must not make it more than a file of the limit holds.
        total += size;
        if (total > kIconFileMax)
            throw fail("the images together are " + std::to_string(total) + " bytes or more, over the limit of " +
                       std::to_string(kIconFileMax));
        const uint8_t* image = f.data() + offset;
        unsigned width = e[0] ? e[0] : kSideMax, height = e[1] ? e[1] : kSideMax;  // 0 stands for 256
        std::string problem;
        if (size >= sizeof kPngSignature && memcmp(image, kPngSignature, sizeof kPngSignature) == 0)
            problem = PngProblem(image, size, width, height);
        else if (size >= kBitmapHeader && Get32(image) == kBitmapHeader)
            problem = BitmapProblem(image, size, width, height);
        else
            problem = "neither a PNG image nor a bitmap";
        if (!problem.empty()) throw fail(which + ": " + problem);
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
