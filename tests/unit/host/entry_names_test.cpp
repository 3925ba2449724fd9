// The entry-name decision of the native engine, whose texts are UTF-8 as the
// stub's are under its manifest: flag bit 11, the Unicode Path field whose
// CRC fits the stored bytes, else the legacy page; malformed UTF-8 refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "container/crc32.h"
#include "format/zip_format.h"
#include "platform/posix/ansi_names.h"
#include "state/sfx_state.h"
#include "unzip/entry_names.h"

namespace {

// An Info-ZIP Unicode Path field (0x7075): version, CRC-32 of the stored
// name, the name in UTF-8.
std::string UnicodePath(const std::string& stored, const std::string& utf8, uint8_t version = 1, int crcDelta = 0) {
    uint32_t crc = (uint32_t)crc32(0, (const Bytef*)stored.data(), (uInt)stored.size()) + crcDelta;
    std::string f;
    uint16_t size = (uint16_t)(5 + utf8.size());
    f += char(0x75), f += char(0x70);              // id
    f += char(size & 0xFF), f += char(size >> 8);  // data size
    f += char(version);
    for (int i = 0; i < 4; i++) f += char(crc >> (8 * i));
    return f + utf8;
}

// An unrelated field first, as writers put their time stamps before it.
std::string TimeField() { return std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9); }

struct Case {
    const char* what;
    std::string stored;
    uint16_t flags;
    std::string extra;
    EntryNameResult result;
    std::string name;
};

class EntryNames : public testing::Test {
protected:
    void SetUp() override {
        BuildCrcTable();
        ASSERT_TRUE(PosixSetAnsiCodePage(1252));
    }
};

TEST_F(EntryNames, DecidedInOrderFlagFieldLegacyPage) {
    const std::string cafe = "caf\xC3\xA9.txt", cafe1252 = "caf\xE9.txt";
    const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC.txt";
    const std::string party = "party \xF0\x9F\x8E\x89.txt";
    const Case cases[] = {
        {"ascii", "a/b.txt", 0, "", NAME_OK, "a/b.txt"},
        {"flag: UTF-8", cafe, ZIP_FLAG_UTF8, "", NAME_OK, cafe},
        {"flag: outside the basic plane", party, ZIP_FLAG_UTF8, "", NAME_OK, party},
        {"flag wins over a field", nihon, ZIP_FLAG_UTF8, UnicodePath(nihon, "other"), NAME_OK, nihon},
        {"field after another one", cafe1252, 0, TimeField() + UnicodePath(cafe1252, nihon), NAME_OK, nihon},
        {"field for other bytes: the legacy page", cafe1252, 0, UnicodePath(cafe1252, nihon, 1, 1), NAME_OK, cafe},
        {"field of another version", cafe1252, 0, UnicodePath(cafe1252, nihon, 2), NAME_OK, cafe},
        {"field cut short", cafe1252, 0, UnicodePath(cafe1252, nihon).substr(0, 8), NAME_OK, cafe},
        {"legacy page 1252", cafe1252, 0, "", NAME_OK, cafe},
        {"legacy: an old writer's CP437 bytes as 1252 shows them", "\x82t\x82.txt", 0, "", NAME_OK,
         "\xE2\x80\x9At\xE2\x80\x9A.txt"},
        {"flag: overlong", "\xC0\xAF.txt", ZIP_FLAG_UTF8, "", NAME_INVALID, ""},
        {"flag: a surrogate", "\xED\xA0\x80.txt", ZIP_FLAG_UTF8, "", NAME_INVALID, ""},
        {"flag: cut short", "a\xE6\x97", ZIP_FLAG_UTF8, "", NAME_INVALID, ""},
        {"flag: a Latin-1 byte", cafe1252, ZIP_FLAG_UTF8, "", NAME_INVALID, ""},
        {"flag: above U+10FFFF", "\xF4\x90\x80\x80", ZIP_FLAG_UTF8, "", NAME_INVALID, ""},
        {"field: not UTF-8", cafe1252, 0, UnicodePath(cafe1252, cafe1252), NAME_INVALID, ""},
        {"field: an empty name", cafe1252, 0, UnicodePath(cafe1252, ""), NAME_INVALID, ""},
    };
    for (const Case& c : cases) {
        char out[SFX_PATH_FIELD] = "unchanged";
        EntryNameResult r = DecideEntryName(c.stored.data(), (uint16_t)c.stored.size(), c.flags,
                                            (const uint8_t*)c.extra.data(), (uint16_t)c.extra.size(), out, sizeof out);
        EXPECT_EQ(r, c.result) << c.what;
        if (c.result == NAME_OK) EXPECT_EQ(std::string(out), c.name) << c.what;
    }
}

TEST_F(EntryNames, LimitCountsUtf16CharactersNotBytes) {
    // 260 characters of two bytes each pass; one more is too long, as is a
    // name whose characters outside the basic plane count twice.
    std::string e;
    for (int i = 0; i < 260; i++) e += "\xC3\xA9";
    std::string emoji;
    for (int i = 0; i < 131; i++) emoji += "\xF0\x9F\x8E\x89";
    struct { std::string name; EntryNameResult result; } cases[] = {
        {e, NAME_OK}, {e + "x", NAME_TOO_LONG}, {emoji.substr(0, 130 * 4), NAME_OK}, {emoji, NAME_TOO_LONG},
        {std::string(260, 'a'), NAME_OK}, {std::string(261, 'a'), NAME_TOO_LONG},
    };
    for (const auto& c : cases) {
        char out[SFX_PATH_FIELD];
        EXPECT_EQ(DecideEntryName(c.name.data(), (uint16_t)c.name.size(), ZIP_FLAG_UTF8, nullptr, 0, out, sizeof out),
                  c.result)
            << c.name.size() << " bytes";
    }
}

}  // namespace
