#include "pe_resources.h"

#include <string.h>

#include <algorithm>
#include <map>

#include "bytes.h"
#include "format/pe_layout.h"

namespace {

// Offsets that only the resource section's rewriting reads (the others are
// in pe_layout.h): from the optional header ...
const uint32_t kInitializedData = 8, kSectionAlignment = 32, kFileAlignment = 36, kImageSize = 56;
const uint32_t kResourceDirectory = 2, kRelocationDirectory = 5;
// ... and from a section header.
const uint32_t kSectionHeaderSize = 40, kVirtualSize = 8, kVirtualAddress = 12, kRawSize = 16, kRawPointer = 20;

struct Layout {
    uint32_t Optional, Sections, Count, SectionAlignment, FileAlignment;
    uint8_t* Section(std::vector<uint8_t>& b, uint32_t i) const { return b.data() + Sections + i * kSectionHeaderSize; }
    const uint8_t* Section(const std::vector<uint8_t>& b, uint32_t i) const {
        return b.data() + Sections + i * kSectionHeaderSize;
    }
    uint32_t Directory(const std::vector<uint8_t>&, uint32_t d) const { return Optional + PE_OPT_DIRECTORIES + d * 8; }
};

Layout ReadLayout(const std::vector<uint8_t>& b, const std::string& label) {
    auto fail = [&](const char* what) { return InputError("stub " + label + ": " + what); };
    if (b.size() < PE_DOS_HEADER_SIZE) throw fail("not a PE32 program");
    uint32_t pe = Get32(b.data() + PE_NEW_HEADER_FIELD);
    if (uint64_t(pe) + PE_HEADERS_SIZE > b.size()) throw fail("not a PE32 program");
    Layout l;
    l.Optional = pe + PE_OPTIONAL_HEADER;
    l.Count = Get16(b.data() + pe + PE_SECTION_COUNT);
    l.Sections = l.Optional + Get16(b.data() + pe + PE_OPTIONAL_SIZE);
    l.SectionAlignment = Get32(b.data() + l.Optional + kSectionAlignment);
    l.FileAlignment = Get32(b.data() + l.Optional + kFileAlignment);
    if (Get32(b.data() + l.Optional + PE_OPT_DIRECTORY_COUNT) < 16)
        throw fail("its PE header has no resource directory");
    if (uint64_t(l.Sections) + uint64_t(l.Count) * kSectionHeaderSize > b.size()) throw fail("its section table is cut short");
    auto power2 = [](uint32_t v) { return v && !(v & (v - 1)); };
    if (!power2(l.SectionAlignment) || !power2(l.FileAlignment)) throw fail("its section alignment is not a power of two");
    return l;
}

uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) & ~(a - 1); }

// The section that holds the resource directory, or Count.
uint32_t ResourceSection(const std::vector<uint8_t>& b, const Layout& l) {
    uint32_t rva = Get32(b.data() + l.Directory(b, kResourceDirectory));
    // The section must start exactly at the directory's address, not merely contain it, because
    // WithResources replaces it as a whole and ReadResources takes its first byte as the root.
    for (uint32_t i = 0; i < l.Count; i++)
        if (Get32(l.Section(b, i) + kVirtualAddress) == rva) return i;
    return l.Count;
}

// Offsets in the tree count from base, the start of the section's bytes; the data entries hold
// addresses instead, from which rva is subtracted. label is a reference, so its string must
// outlive the reader.
struct TreeReader {
    const uint8_t* base;
    uint32_t size, rva;
    const std::string& label;
    std::vector<Resource> out;

    InputError Fail(const char* what) const { return InputError("stub " + label + ": its resource tree " + what); }
    void Need(uint64_t offset, uint64_t count) const {
        if (offset + count > size) throw Fail("points past its section");
    }
    ResourceKey Key(uint32_t field) const {
        ResourceKey k;
        // A clear top bit means a 16-bit number: 0x00000010 is id 16. A set one gives the offset
        // of a string: 0x80000120 points to 0x120, where a 16-bit count of UTF-16 units precedes
        // the characters.
        if (!(field & 0x80000000u)) {
            k.Id = uint16_t(field);
            return k;
        }
        uint32_t at = field & 0x7FFFFFFFu;
        Need(at, 2);
        uint16_t n = Get16(base + at);
        Need(at + 2, 2u * n);
        k.Named = true;
        for (uint16_t i = 0; i < n; i++) k.Name.push_back(char16_t(Get16(base + at + 2 + 2 * i)));
        return k;
    }
    // level 0: types, 1: names, 2: languages
    void Walk(uint32_t at, int level, Resource& path) {
        Need(at, 16);
        uint32_t entries = uint32_t(Get16(base + at + 12)) + Get16(base + at + 14);
        Need(at + 16, 8u * entries);
        for (uint32_t i = 0; i < entries; i++) {
            const uint8_t* e = base + at + 16 + 8 * i;
            uint32_t target = Get32(e + 4);
            bool directory = target & 0x80000000u;
            if (level == 0) path.Type = Key(Get32(e));
            if (level == 1) path.Name = Key(Get32(e));
            if (level == 2) path.Language = uint16_t(Get32(e));
            // This also bounds the recursion: an offset that leads back to an earlier table is
            // still a directory at level 2 and is refused there.
            if (directory != (level < 2)) throw Fail("is not three levels deep");
            if (directory) {
                Walk(target & 0x7FFFFFFFu, level + 1, path);
                continue;
            }
            Need(target, 16);
            uint32_t dataRva = Get32(base + target), dataSize = Get32(base + target + 4);
            if (dataRva < rva) throw Fail("points before its section");
            Need(uint64_t(dataRva - rva), dataSize);
            // path is shared by all levels and by now holds the type, name and language that led
            // here, so a copy carries the full key.
            Resource r = path;
            r.CodePage = Get32(base + target + 8);
            r.Data.assign(base + (dataRva - rva), base + (dataRva - rva) + dataSize);
            out.push_back(std::move(r));
        }
    }
};

// Named entries first, by name, then numbers in ascending order, as the
// loader's binary search expects.
bool KeyBefore(const ResourceKey& a, const ResourceKey& b) {
    if (a.Named != b.Named) return a.Named;
    return a.Named ? a.Name < b.Name : a.Id < b.Id;
}

// Returns the section's bytes with the root table at offset 0; rva is where they will be loaded.
// Sizes and strings are worked out first, which fixes the offsets of the tables and entries; then
// the tables are filled and the data appended.
std::vector<uint8_t> BuildTree(std::vector<Resource> resources, uint32_t rva) {
    // Sorting puts equal types and names side by side, so the grouping below need only compare
    // with the last group. Leaves with the same full key are all kept, in the order given.
    std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
        if (!(a.Type == b.Type)) return KeyBefore(a.Type, b.Type);
        if (!(a.Name == b.Name)) return KeyBefore(a.Name, b.Name);
        return a.Language < b.Language;
    });
    // Group the leaves: types, then names within a type.
    struct NameGroup {
        ResourceKey Key;
        std::vector<size_t> Leaves;
    };
    struct TypeGroup {
        ResourceKey Key;
        std::vector<NameGroup> Names;
    };
    std::vector<TypeGroup> types;
    for (size_t i = 0; i < resources.size(); i++) {
        const Resource& r = resources[i];
        if (types.empty() || !(types.back().Key == r.Type)) types.push_back({r.Type, {}});
        auto& names = types.back().Names;
        if (names.empty() || !(names.back().Key == r.Name)) names.push_back({r.Name, {}});
        names.back().Leaves.push_back(i);
    }
    // Directory tables first, then the name strings, the data entries and
    // the data, as linkers lay them out.
    uint32_t tables = 16 + 8 * uint32_t(types.size());
    for (const TypeGroup& t : types) {
        tables += 16 + 8 * uint32_t(t.Names.size());
        for (const NameGroup& n : t.Names) tables += 16 + 8 * uint32_t(n.Leaves.size());
    }
    std::vector<uint8_t> strings;
    std::map<std::u16string, uint32_t> stringAt;
    // Gives the first word of an entry; a name used twice shares one string. tables must have its
    // final value before the first call, since string offsets start there.
    auto keyField = [&](const ResourceKey& k) -> uint32_t {
        if (!k.Named) return k.Id;
        auto [it, fresh] = stringAt.emplace(k.Name, uint32_t(strings.size()));
        if (fresh) {
            strings.push_back(uint8_t(k.Name.size()));
            strings.push_back(uint8_t(k.Name.size() >> 8));
            for (char16_t c : k.Name) {
                strings.push_back(uint8_t(c));
                strings.push_back(uint8_t(c >> 8));
            }
        }
        return 0x80000000u | (tables + it->second);
    };
    // Called here for the strings alone: they must all be collected before entriesAt is computed.
    // The later calls find each name already stored and add nothing.
    for (const TypeGroup& t : types) {
        keyField(t.Key);
        for (const NameGroup& n : t.Names) keyField(n.Key);
    }
    // One numbered type with one numbered name and one language makes three tables of 24 bytes, at
    // 0, 24 and 48; the data entry then lies at 72 and the data at 88.
    uint32_t entriesAt = AlignUp(tables + uint32_t(strings.size()), 4);
    uint32_t dataAt = AlignUp(entriesAt + 16 * uint32_t(resources.size()), 8);

    std::vector<uint8_t> out(dataAt);
    uint32_t nextTable = 0;
    auto table = [&](size_t namedCount, size_t idCount) {
        uint32_t at = nextTable;
        Put16(out.data() + at + 12, uint16_t(namedCount));
        Put16(out.data() + at + 14, uint16_t(idCount));
        nextTable += 16 + 8 * uint32_t(namedCount + idCount);
        return at;
    };
    auto counts = [](auto& v, auto key) {
        size_t named = 0;
        for (auto& x : v) named += key(x).Named;
        return std::make_pair(named, v.size() - named);
    };
    auto [typesNamed, typesId] = counts(types, [](const TypeGroup& t) -> const ResourceKey& { return t.Key; });
    uint32_t root = table(typesNamed, typesId);
    uint32_t leaf = 0;
    for (size_t ti = 0; ti < types.size(); ti++) {
        const TypeGroup& t = types[ti];
        auto [nNamed, nId] = counts(t.Names, [](const NameGroup& n) -> const ResourceKey& { return n.Key; });
        uint32_t typeTable = table(nNamed, nId);
        Put32(out.data() + root + 16 + 8 * ti, keyField(t.Key));
        // The top bit marks a further table; the leaf's entry offset below is stored without it.
        Put32(out.data() + root + 16 + 8 * ti + 4, 0x80000000u | typeTable);
        for (size_t ni = 0; ni < t.Names.size(); ni++) {
            const NameGroup& n = t.Names[ni];
            uint32_t nameTable = table(0, n.Leaves.size());
            Put32(out.data() + typeTable + 16 + 8 * ni, keyField(n.Key));
            Put32(out.data() + typeTable + 16 + 8 * ni + 4, 0x80000000u | nameTable);
            for (size_t li = 0; li < n.Leaves.size(); li++) {
                const Resource& r = resources[n.Leaves[li]];
                uint32_t entry = entriesAt + 16 * leaf++;
                Put32(out.data() + nameTable + 16 + 8 * li, r.Language);
                Put32(out.data() + nameTable + 16 + 8 * li + 4, entry);
                // The data go at the end of out, which may reallocate, so writes go through
                // out.data() plus an offset. The data entry stores an address, rva + at, and the
                // size without the padding to 8.
                uint32_t at = uint32_t(out.size());
                Put32(out.data() + entry, rva + at);
                Put32(out.data() + entry + 4, uint32_t(r.Data.size()));
                Put32(out.data() + entry + 8, r.CodePage);
                out.insert(out.end(), r.Data.begin(), r.Data.end());
                out.resize(AlignUp(uint32_t(out.size()), 8));
            }
        }
    }
    memcpy(out.data() + tables, strings.data(), strings.size());
    return out;
}

}  // namespace

bool HasResources(const std::vector<uint8_t>& b) {
    Layout l = ReadLayout(b, "");
    return Get32(b.data() + l.Directory(b, kResourceDirectory)) && ResourceSection(b, l) != l.Count;
}

std::vector<Resource> ReadResources(const std::vector<uint8_t>& b, const std::string& label) {
    Layout l = ReadLayout(b, label);
    uint32_t s = ResourceSection(b, l);
    if (s == l.Count) throw InputError("stub " + label + ": no section holds its resources");
    const uint8_t* h = l.Section(b, s);
    uint32_t raw = Get32(h + kRawPointer), rawSize = Get32(h + kRawSize);
    // The smaller bound wins: bytes past the raw size are not this section's in the file, and
    // those past the directory's size are not part of the tree.
    uint32_t size = std::min(Get32(b.data() + l.Directory(b, kResourceDirectory) + 4), rawSize);
    if (uint64_t(raw) + size > b.size()) throw InputError("stub " + label + ": its resource section is cut short");
    TreeReader reader{b.data() + raw, size, Get32(h + kVirtualAddress), label, {}};
    Resource path;
    reader.Walk(0, 0, path);
    return std::move(reader.out);
}

std::vector<uint8_t> WithResources(const std::vector<uint8_t>& b, const std::vector<Resource>& resources,
                                   const std::string& label) {
    auto fail = [&](const std::string& what) { return InputError("stub " + label + ": " + what); };
    Layout l = ReadLayout(b, label);
    uint32_t s = ResourceSection(b, l);
    if (s == l.Count) throw fail("no section holds its resources");
    if (Get32(b.data() + l.Directory(b, PE_DIRECTORY_CERTIFICATES) + 4))
        throw fail("is signed; its resources cannot change under the signature");
    uint32_t relocRva = Get32(b.data() + l.Directory(b, kRelocationDirectory));
    for (uint32_t i = s + 1; i < l.Count; i++)
        if (Get32(l.Section(b, i) + kVirtualAddress) != relocRva)
            throw fail("a section other than the base relocations follows its resources");
    // Nothing but the sections may follow them in the file: the stub ends
    // where the payload begins.
    uint32_t fileEnd = 0;
    for (uint32_t i = 0; i < l.Count; i++) {
        const uint8_t* h = l.Section(b, i);
        if (Get32(h + kRawSize)) fileEnd = std::max(fileEnd, Get32(h + kRawPointer) + Get32(h + kRawSize));
    }
    if (fileEnd != b.size()) throw fail("holds bytes after its last section");
    // The section is cut out where it stands: the file must hold the
    // sections in the table's order.
    uint32_t rsrcStart = Get32(l.Section(b, s) + kRawPointer), rsrcEnd = rsrcStart + Get32(l.Section(b, s) + kRawSize);
    for (uint32_t i = 0; i < l.Count; i++) {
        const uint8_t* h = l.Section(b, i);
        uint32_t start = Get32(h + kRawPointer), end = start + Get32(h + kRawSize);
        if (Get32(h + kRawSize) && (i < s ? end > rsrcStart : i > s && start < rsrcEnd))
            throw fail("its sections are not in the file in the order of its section table");
    }

    std::vector<uint8_t> out(b);
    uint8_t* rh = l.Section(out, s);
    uint32_t rsrcRva = Get32(rh + kVirtualAddress), rsrcRaw = Get32(rh + kRawPointer);
    uint32_t oldRawSize = Get32(rh + kRawSize);
    std::vector<uint8_t> tree = BuildTree(resources, rsrcRva);
    uint32_t rawSize = AlignUp(uint32_t(tree.size()), l.FileAlignment);
    out.resize(rsrcRaw);
    out.insert(out.end(), tree.begin(), tree.end());
    out.resize(rsrcRaw + rawSize);
    rh = l.Section(out, s);
    Put32(rh + kVirtualSize, uint32_t(tree.size()));
    Put32(rh + kRawSize, rawSize);
    Put32(out.data() + l.Directory(out, kResourceDirectory), rsrcRva);
    Put32(out.data() + l.Directory(out, kResourceDirectory) + 4, uint32_t(tree.size()));
    uint32_t nextRva = AlignUp(rsrcRva + uint32_t(tree.size()), l.SectionAlignment);
    for (uint32_t i = s + 1; i < l.Count; i++) {
        const uint8_t* old = l.Section(b, i);
        uint8_t* h = l.Section(out, i);
        uint32_t raw = Get32(old + kRawPointer), size = Get32(old + kRawSize);
        Put32(h + kVirtualAddress, nextRva);
        Put32(h + kRawPointer, uint32_t(out.size()));
        out.insert(out.end(), b.begin() + raw, b.begin() + raw + size);
        h = l.Section(out, i);
        Put32(out.data() + l.Directory(out, kRelocationDirectory), nextRva);
        nextRva = AlignUp(nextRva + Get32(h + kVirtualSize), l.SectionAlignment);
    }
    Put32(out.data() + l.Optional + kImageSize, nextRva);
    uint8_t* init = out.data() + l.Optional + kInitializedData;
    Put32(init, Get32(init) - oldRawSize + rawSize);
    return out;
}
