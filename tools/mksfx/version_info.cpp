/*
 * Turns the bytes of a version resource into an editable VersionInfo and back. Reading parses the
 * nested blocks into a tree of Block and picks out the fixed numbers, the first string table and
 * the translation. Writing builds a fresh tree from those, so other blocks that were read are not
 * carried over. BlankVersionInfo or ReadVersionInfo has to come first, because the version setters
 * write straight into the 52 bytes of Fixed that they provide.
 */
#include "version_info.h"

#include <stdlib.h>
#include <string.h>

#include "bytes.h"

namespace {

// Each block: wLength, wValueLength, wType, a zero-ended UTF-16 key, padding
// to 32 bits, the value, padding, the children.
struct Block {
    std::u16string Key;
    std::vector<uint8_t> Value;
    uint16_t ValueLength = 0, Type = 0;
    std::vector<Block> Children;
};

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
size_t Align4(size_t v) { return (v + 3) & ~size_t(3); }

// Recurses for the children; size is what the enclosing block has left, so a child cannot claim
// bytes beyond its parent. Bytes after the root's own length are ignored. On false, b may be
// partly filled.
bool ParseBlock(const uint8_t* p, size_t size, Block* b, int depth) {
    if (size < 6 || depth > 4) return false;
    size_t length = Get16(p);
    if (length < 6 || length > size) return false;
    b->ValueLength = Get16(p + 2);
    b->Type = Get16(p + 4);
    size_t at = 6;
    for (;;) {
        if (at + 2 > length) return false;
        char16_t c = char16_t(Get16(p + at));
        at += 2;
        if (!c) break;
        b->Key.push_back(c);
    }
    // Offsets count from the start of this block; as children start at multiples of four, the
    // padding is the same as if counted from the start of the resource.
    at = Align4(at);
    // text values count UTF-16 units, binary ones bytes
    size_t valueBytes = b->Type == 1 ? 2 * size_t(b->ValueLength) : b->ValueLength;
    if (at + valueBytes > length) return false;
    b->Value.assign(p + at, p + at + valueBytes);
    at = Align4(at + valueBytes);
    // An accepted child is at least 6 bytes long, so the loop always moves forward. Padding after
    // the last child may carry at past length, which also ends it.
    while (at < length) {
        Block child;
        if (!ParseBlock(p + at, length - at, &child, depth + 1)) return false;
        at = Align4(at + Get16(p + at));
        b->Children.push_back(std::move(child));
    }
    return true;
}

void PutUtf16(std::vector<uint8_t>& out, const std::u16string& text) {
    for (char16_t c : text) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

void Pad(std::vector<uint8_t>& out) { out.resize(Align4(out.size())); }

// The length word is written last, since it covers the children and the padding between them.
// Padding goes before a child, not after it, so a block's length leaves out what follows it, and
// ParseBlock steps over that with Align4.
std::vector<uint8_t> WriteBlock(const Block& b) {
    std::vector<uint8_t> out(6);
    Put16(out.data() + 2, b.ValueLength);
    Put16(out.data() + 4, b.Type);
    PutUtf16(out, b.Key);
    Pad(out);
    out.insert(out.end(), b.Value.begin(), b.Value.end());
    for (const Block& c : b.Children) {
        Pad(out);
        std::vector<uint8_t> child = WriteBlock(c);
        out.insert(out.end(), child.begin(), child.end());
    }
    if (out.size() > 0xFFFF) throw InputError("the version information would be over 65535 bytes");
    Put16(out.data(), uint16_t(out.size()));
    return out;
}

// Stops at the first zero unit or at the end, so a value without a terminator is accepted and an
// odd last byte is ignored.
std::u16string Text(const std::vector<uint8_t>& value) {
    std::u16string s;
    for (size_t i = 0; i + 1 < value.size(); i += 2) {
        char16_t c = char16_t(Get16(value.data() + i));
        if (!c) break;
        s.push_back(c);
    }
    return s;
}

const char16_t kStringFileInfo[] = u"StringFileInfo", kVarFileInfo[] = u"VarFileInfo";
const uint32_t kFixedSignature = 0xFEEF04BD;

}  // namespace

void VersionInfo::Set(const std::u16string& key, const std::u16string& value) {
    for (auto& [k, v] : Strings)
        if (k == key) {
            v = value;
            return;
        }
    Strings.emplace_back(key, value);
}

// The pointer leads into Strings and holds only until that vector changes, for instance when Set
// appends.
const std::u16string* VersionInfo::Get(const std::u16string& key) const {
    for (auto& [k, v] : Strings)
        if (k == key) return &v;
    return nullptr;
}

void VersionInfo::SetFileVersion(uint64_t v) {
    Put32(Fixed.data() + 8, uint32_t(v >> 32));
    Put32(Fixed.data() + 12, uint32_t(v));
}

void VersionInfo::SetProductVersion(uint64_t v) {
    Put32(Fixed.data() + 16, uint32_t(v >> 32));
    Put32(Fixed.data() + 20, uint32_t(v));
}

VersionInfo BlankVersionInfo() {
    VersionInfo info;
    info.Fixed.resize(52);
    Put32(info.Fixed.data(), kFixedSignature);
    Put32(info.Fixed.data() + 4, 0x00010000);  // structure version 1.0
    Put32(info.Fixed.data() + 24, 0x3F);        // the flags that are defined
    Put32(info.Fixed.data() + 32, 0x00040004);  // VOS_NT_WINDOWS32
    Put32(info.Fixed.data() + 36, 1);           // VFT_APP
    info.TableKey = u"040904B0";
    info.Translation = {0x09, 0x04, 0xB0, 0x04};
    return info;
}

VersionInfo ReadVersionInfo(const std::vector<uint8_t>& data, const std::string& label) {
    auto fail = [&]() { return InputError("stub " + label + ": its version information is damaged"); };
    Block root;
    if (!ParseBlock(data.data(), data.size(), &root, 0) || root.Key != u"VS_VERSION_INFO" || root.Value.size() != 52 ||
        Get32(root.Value.data()) != kFixedSignature)
        throw fail();
    VersionInfo info;
    info.Fixed = root.Value;
    info.TableKey = u"040904B0";
    for (const Block& c : root.Children) {
        if (c.Key == kStringFileInfo && !c.Children.empty()) {
            info.TableKey = c.Children[0].Key;
            for (const Block& s : c.Children[0].Children) info.Strings.emplace_back(s.Key, Text(s.Value));
        }
        if (c.Key == kVarFileInfo && !c.Children.empty()) info.Translation = c.Children[0].Value;
    }
    if (info.Translation.empty()) info.Translation = {0x09, 0x04, 0xB0, 0x04};
    return info;
}

std::vector<uint8_t> WriteVersionInfo(const VersionInfo& info) {
    Block root;
    root.Key = u"VS_VERSION_INFO";
    root.Value = info.Fixed;
    root.ValueLength = uint16_t(info.Fixed.size());
    Block strings, table;
    strings.Key = kStringFileInfo;
    strings.Type = 1;
    table.Key = info.TableKey;
    table.Type = 1;
    for (const auto& [k, v] : info.Strings) {
        Block s;
        s.Key = k;
        s.Type = 1;
        // Counts the terminator, so "abc" gives 4. A string too long for this field also makes its
        // block pass 65535 bytes, so WriteBlock throws before a cut-off count gets out.
        s.ValueLength = uint16_t(v.size() + 1);
        PutUtf16(s.Value, v);
        table.Children.push_back(std::move(s));
    }
    strings.Children.push_back(std::move(table));
    Block vars, translation;
    vars.Key = kVarFileInfo;
    vars.Type = 1;
    translation.Key = u"Translation";
    translation.Value = info.Translation;
    translation.ValueLength = uint16_t(info.Translation.size());
    vars.Children.push_back(std::move(translation));
    root.Children.push_back(std::move(strings));
    root.Children.push_back(std::move(vars));
    return WriteBlock(root);
}

bool ParseVersionNumber(const std::string& text, uint64_t* version) {
    uint64_t v = 0;
    size_t at = 0;
    for (int part = 0; part < 4; part++) {
        size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') end++;
        // At most five digits, so strtoul cannot overflow; 65536 passes here and fails the range
        // check below. An empty part, as in "1..2.3", fails here.
        if (end == at || end - at > 5) return false;
        unsigned long n = strtoul(text.substr(at, end - at).c_str(), nullptr, 10);
        if (n > 0xFFFF) return false;
        v = v << 16 | n;
        if (part < 3 && (end >= text.size() || text[end] != '.')) return false;
        at = end + 1;
        if (part == 3 && end != text.size()) return false;
    }
    *version = v;
    return true;
}
