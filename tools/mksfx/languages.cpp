#include "languages.h"

#include <ctype.h>

#include <algorithm>

#include "bytes.h"
#include "format/ui_languages.h"

extern const unsigned char EmbeddedLanguages[];
extern const size_t EmbeddedLanguagesSize;

namespace {

struct Language {
    const char* Code;
    uint16_t Id;
};

const Language kLanguages[] = {
#define MKSFX_LANGUAGE(code, po, id) {code, id},
    SFX_UI_LANGUAGES(MKSFX_LANGUAGE)
#undef MKSFX_LANGUAGE
};

std::string Folded(std::string code) {
    for (char& c : code) c = c == '_' ? '-' : char(tolower(static_cast<unsigned char>(c)));
    return code;
}

// A resource compiler's .res file: records of a header (data size, header
// size, type, name, each 0xFFFF and a number or a UTF-16 name, aligned to
// four, then version, flags, language, version, characteristics) and the
// data, aligned to four. The first record is the format's empty one.
std::vector<Resource> ReadCompiledResources(const uint8_t* data, size_t size) {
    auto fail = []() { return InputError("mksfx's own language resources are damaged"); };
    std::vector<Resource> out;
    size_t at = 0;
    while (at + 8 <= size) {
        uint32_t dataSize = Get32(data + at), headerSize = Get32(data + at + 4);
        if (headerSize < 24 || at + headerSize + uint64_t(dataSize) > size) throw fail();
        size_t p = at + 8;
        auto key = [&]() {
            ResourceKey k;
            if (Get16(data + p) == 0xFFFF) {
                k.Id = Get16(data + p + 2);
                p += 4;
                return k;
            }
            k.Named = true;
            for (; p + 2 <= at + headerSize && Get16(data + p); p += 2) k.Name.push_back(char16_t(Get16(data + p)));
            p += 2;
            return k;
        };
        Resource r;
        r.Type = key();
        r.Name = key();
        p = (p + 3) & ~size_t(3);
        if (p + 16 > at + headerSize) throw fail();
        r.Language = Get16(data + p + 6);
        r.Data.assign(data + at + headerSize, data + at + headerSize + dataSize);
        if (dataSize) out.push_back(std::move(r));
        at = (at + headerSize + dataSize + 3) & ~size_t(3);
    }
    return out;
}

}  // namespace

std::vector<std::string> LanguageCodes() {
    std::vector<std::string> codes;
    for (const Language& l : kLanguages) codes.push_back(l.Code);
    return codes;
}

uint16_t LanguageIdOf(const std::string& code) {
    if (Folded(code) == "en") return SFX_ENGLISH_LANGUAGE;
    for (const Language& l : kLanguages)
        if (Folded(code) == Folded(l.Code)) return l.Id;
    return 0;
}

std::string LanguageCodeOf(uint16_t id) {
    for (const Language& l : kLanguages)
        if (l.Id == id) return l.Code;
    return "en";
}

std::vector<std::string> ParseLanguageList(const std::string& text, std::string* problem) {
    std::vector<std::string> codes;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(',', start);
        std::string code = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        uint16_t id = LanguageIdOf(code);
        if (Folded(code) == "all") {
            codes = LanguageCodes();
        } else if (!id) {
            std::string known = "en";
            for (const Language& l : kLanguages) known += std::string(", ") + l.Code;
            *problem = "--languages: \"" + Printable(code) + "\" is no language of " + known + " (or all)";
            return {};
        } else if (id != SFX_ENGLISH_LANGUAGE && std::find(codes.begin(), codes.end(), LanguageCodeOf(id)) == codes.end()) {
            codes.push_back(LanguageCodeOf(id));
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return codes;
}

std::vector<Resource> LanguageResources(const std::vector<std::string>& codes) {
    std::vector<Resource> all = ReadCompiledResources(EmbeddedLanguages, EmbeddedLanguagesSize), out;
    for (const std::string& code : codes) {
        uint16_t id = LanguageIdOf(code);
        for (const Resource& r : all)
            if (r.Language == id) out.push_back(r);
    }
    return out;
}

void AddLanguageResources(std::vector<Resource>& resources, const std::vector<std::string>& codes) {
    for (Resource& r : LanguageResources(codes)) {
        resources.erase(std::remove_if(resources.begin(), resources.end(),
                                       [&](const Resource& o) {
                                           return o.Type == r.Type && o.Name == r.Name && o.Language == r.Language;
                                       }),
                        resources.end());
        resources.push_back(std::move(r));
    }
}
