/*
 * Rewrites the resources of a stub image so that it carries the icon, version texts, execution
 * level and languages asked for. ResourceOptionsProblem checks the texts and the file version
 * without needing a stub, and Utf16 relies on that check, so it has to pass before
 * ApplyResourceOptions is called. ApplyResourceOptions reads the stub's resources into one list,
 * edits the list in steps (icon, version, manifest, languages) and builds a new image from it at
 * the end. The stub passed in stays unchanged.
 */
#include "stub_resources.h"

#include <string.h>

#include <algorithm>

#include "bytes.h"
#include "icon_file.h"
#include "languages.h"
#include "names.h"
#include "output_file.h"
#include "pe_resources.h"
#include "version_info.h"

namespace {

// Needs valid UTF-8: the lead byte alone decides how many bytes are read after it, so callers
// check with IsUtf8 first.
std::u16string Utf16(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        // The mask strips the length bits of the lead byte. C3 A9 has one extra byte: C3 & 1F is
        // 3, and 3 << 6 | 29 gives U+00E9.
        uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; k++) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3F);
        i += size_t(extra) + 1;
        if (cp < 0x10000) {
            out.push_back(char16_t(cp));
        } else {
            // Above U+FFFF a surrogate pair is needed. U+1F600 leaves F600 here, whose upper bits
            // give D83D and whose low ten bits give DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 | cp >> 10));
            out.push_back(char16_t(0xDC00 | (cp & 0x3FF)));
        }
    }
    return out;
}

struct TextOption {
    const char* Option;
    const std::optional<std::string> ResourceOptions::*Field;
};

// Pairs each text with its option so that one loop can check them all and name the culprit. Title
// is left out because it may be in another encoding; SetVersionInfo deals with that.
const TextOption kTexts[] = {
    {"--product-name", &ResourceOptions::ProductName}, {"--product-version", &ResourceOptions::ProductVersion},
    {"--file-version", &ResourceOptions::FileVersion}, {"--company", &ResourceOptions::Company},
    {"--description", &ResourceOptions::Description},   {"--copyright", &ResourceOptions::Copyright},
};

// The manifest's requested execution level, in place: whatever else the
// stub's manifest declares stays as it is.
std::vector<uint8_t> WithAdministrator(const std::vector<uint8_t>& manifest, const std::string& label) {
    std::string text(manifest.begin(), manifest.end());
    size_t element = text.find("<requestedExecutionLevel");
    size_t end = element == std::string::npos ? element : text.find('>', element);
    size_t level = element == std::string::npos ? element : text.find("level=\"asInvoker\"", element);
    // A level found beyond the element's closing ">" belongs to something else and counts as not
    // found. The match is literal, so another quote style or level ends in this error too.
    if (level == std::string::npos || level > end)
        throw InputError("--admin: the manifest of stub " + label + " asks for no level asInvoker to change");
    text.replace(level, strlen("level=\"asInvoker\""), "level=\"requireAdministrator\"");
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The version information of the options, over the stub's own.
void SetVersionInfo(Resource& version, const ResourceOptions& o, const std::string& label) {
    VersionInfo info = ReadVersionInfo(version.Data, label);
    // A title that is not UTF-8 is in the stub's code page: no default then.
    std::optional<std::string> title = o.Title && !o.Title->empty() && IsUtf8(*o.Title) ? o.Title : std::nullopt;
    // A given value wins, then the fallback; with neither, the stub's own string stays. With title
    // "Setup" and product name "Foo", ProductName becomes "Foo" and FileDescription "Setup".
    auto set = [&](const char16_t* key, const std::optional<std::string>& value,
                   const std::optional<std::string>& fallback = std::nullopt) {
        if (value) info.Set(key, Utf16(*value));
        else if (fallback) info.Set(key, Utf16(*fallback));
    };
    set(u"CompanyName", o.Company);
    set(u"FileDescription", o.Description, title);
    set(u"ProductName", o.ProductName, title);
    set(u"LegalCopyright", o.Copyright);
    set(u"FileVersion", o.FileVersion);
    set(u"ProductVersion", o.ProductVersion, o.FileVersion);
    uint64_t number;
    if (o.FileVersion && ParseVersionNumber(*o.FileVersion, &number)) {
        info.SetFileVersion(number);
        info.SetProductVersion(number);
    }
    // A product version of four numbers sets its fixed field too; free text
    // ("2.1 beta") stays a string beside the file version's numbers.
    if (o.ProductVersion && ParseVersionNumber(*o.ProductVersion, &number)) info.SetProductVersion(number);
    version.Data = WriteVersionInfo(info);
}

}  // namespace

// Tests presence, not content: a text given as "" counts. Languages are not counted.
bool ResourceOptions::Any() const {
    return Icon || ProductName || ProductVersion || FileVersion || Company || Description || Copyright || Title || Admin;
}

// Reports only the first problem, in the order of kTexts, with the file version's number last. A
// product version is not parsed, since free text is allowed there.
std::string ResourceOptionsProblem(const ResourceOptions& o) {
    for (const TextOption& t : kTexts) {
        const std::optional<std::string>& v = o.*t.Field;
        if (!v) continue;
        if (!IsUtf8(*v)) return std::string(t.Option) + " text is not valid UTF-8";
        // Counts units, not code points: a character above U+FFFF takes two of the limit.
        size_t units = Utf16(*v).size();
        if (units > kVersionStringMax)
            return std::string(t.Option) + " text is " + std::to_string(units) + " UTF-16 characters, over the limit of " +
                   std::to_string(kVersionStringMax);
    }
    uint64_t ignored;
    if (o.FileVersion && !ParseVersionNumber(*o.FileVersion, &ignored))
        return "--file-version takes four numbers below 65536 (A.B.C.D), not \"" + Printable(*o.FileVersion) + "\"";
    return "";
}

std::vector<uint8_t> ApplyResourceOptions(const std::vector<uint8_t>& stub, const ResourceOptions& o,
                                          const std::string& label) {
    // A title alone leaves a stub of its own that has no version
    // information as it is; asked for by name, the resources are made.
    const bool named = o.Icon || o.ProductName || o.ProductVersion || o.FileVersion || o.Company || o.Description ||
                       o.Copyright || o.Admin;
    // Neither a title nor languages count as named, so a stub without any resources comes back
    // unchanged when only those are given.
    if (!named && !HasResources(stub)) return stub;
    std::vector<Resource> res = ReadResources(stub, label);
    // Gives the first resource of the type, or res.end(). Adding or erasing entries invalidates
    // the iterator, so each step searches again.
    auto find = [&](uint16_t type) {
        return std::find_if(res.begin(), res.end(), [&](const Resource& r) { return r.Type == ResourceId(type); });
    };

    if (o.Icon) {
        std::vector<uint8_t> file;
        try {
            file = ReadWholeFile(*o.Icon, "icon file", kIconFileMax);
        } catch (const InputError& e) {
            throw InputError(std::string("--icon: ") + e.what());
        }
        IconSet icons = ReadIconFile(file, *o.Icon);
        auto group = find(RES_GROUP_ICON);
        if (group == res.end()) throw InputError("--icon: stub " + label + " has no icon to replace");
        // Copied before the erase below, which removes the original. The copy keeps the stub's
        // name and language for the group; only its data is replaced.
        Resource newGroup = *group;
        // The stub's images go with its group; the file's are numbered from 1.
        res.erase(std::remove_if(res.begin(), res.end(),
                                 [](const Resource& r) {
                                     return r.Type == ResourceId(RES_ICON) || r.Type == ResourceId(RES_GROUP_ICON);
                                 }),
                  res.end());
        // The number passed here must equal the first image name in the loop below, because a
        // group refers to its images by id: three images become 1, 2 and 3.
        newGroup.Data = icons.Group(1);
        for (size_t i = 0; i < icons.Images.size(); i++) {
            Resource image;
            image.Type = ResourceId(RES_ICON);
            image.Name = ResourceId(uint16_t(1 + i));
            image.Language = newGroup.Language;
            image.Data = icons.Images[i];
            res.push_back(std::move(image));
        }
        res.push_back(std::move(newGroup));
    }

    auto version = find(RES_VERSION);
    if (version == res.end() && named) {
        Resource fresh;
        fresh.Type = ResourceId(RES_VERSION);
        fresh.Name = ResourceId(1);
        fresh.Language = 0x409;
        fresh.Data = WriteVersionInfo(BlankVersionInfo());
        res.push_back(std::move(fresh));
        // The push_back may have moved the list, so the iterator is taken anew.
        version = res.end() - 1;
    }
    // With no version resource here, nothing was asked for by name and a title has nowhere to go.
    // Unless languages are to be added, the stub is then returned as it came.
    if (version != res.end()) SetVersionInfo(*version, o, label);
    else if (o.Languages.empty()) return stub;

    if (o.Admin) {
        auto manifest = find(RES_MANIFEST);
        if (manifest == res.end()) throw InputError("--admin: stub " + label + " has no manifest");
        manifest->Data = WithAdministrator(manifest->Data, label);
    }
    AddLanguageResources(res, o.Languages);
    return WithResources(stub, res, label);
}
