/*
 * Turns archive entry names into UTF-8 and back, and tests whether Windows could create them.
 * CodePage passes ASCII and matching UTF-8 through unchanged and sends other text to iconv.
 * ZipNameToUtf8 tries the readings of a stored name in a fixed order and stops at the first that
 * applies, with the legacy page last. CodePoints does no validation, so Utf16Length and CaseKey
 * need text that IsUtf8 accepts. UnicodePathExtra builds the same record that UnicodePathName
 * looks for, tied to the stored bytes by their CRC-32.
 */
#include "names.h"

#include <iconv.h>
#include <locale.h>
#include <string.h>
#include <wctype.h>

#include <algorithm>
#include <vector>

#include "bytes.h"
#include "container/crc32.h"
#include "format/zip_format.h"
#include "platform/posix/ansi_names.h"

namespace {

enum : uint8_t { kHostMsDos = 0, kHostUnix = 3, kHostNtfs = 11 };

std::string IconvName(unsigned cp) { return cp == 437 ? "IBM437" : "CP" + std::to_string(cp); }

bool Convert(const char* to, const char* from, const std::string& in, std::string* out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) return false;
    // Four output bytes for each input byte plus four: a 10-byte name gets 44. What iconv leaves
    // unused comes back in room and is cut off below.
    std::string result(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    char* dst = &result[0];
    size_t left = in.size(), room = result.size();
    // Input left over counts as failure too, and *out is written only after success, so a caller's
    // string survives a failed conversion.
    bool ok = iconv(cd, &src, &left, &dst, &room) != (size_t)-1 && left == 0;
    iconv_close(cd);
    if (!ok) return false;
    result.resize(result.size() - room);
    *out = result;
    return true;
}

// Code points of valid UTF-8.
std::vector<char32_t> CodePoints(const std::string& s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        // n is the number of continuation bytes. For "é" (C3 A9) n is 1 and v starts as 3, then 3
        // << 6 | 0x29 gives U+00E9.
        int n = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        char32_t v = n == 0 ? c : n == 1 ? c & 31 : n == 2 ? c & 15 : c & 7;
        for (int k = 1; k <= n && i + k < s.size(); k++) v = v << 6 | (s[i + k] & 63);
        out.push_back(v);
        i += size_t(n) + 1;
    }
    return out;
}

bool IsDevice(const std::string& component) {
    // The base name before the first dot, trailing blanks ignored, as
    // Windows reads "con .txt" as CON too.
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    std::string upper;
    for (char c : base) upper += char(c >= 'a' && c <= 'z' ? c - 32 : c);
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* d : devices)
        if (upper == d) return true;
    // Exactly one digit from 1 to 9: "com1.txt" is a device by its base name, while COM0 and COM10
    // are not.
    if (upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
        upper[3] >= '1' && upper[3] <= '9')
        return true;
    return false;
}

}  // namespace

bool CodePage::Known() const {
    if (IsUtf8()) return true;
    std::string out;
    // Converting one "A" is a probe: it fails when iconv has no converter for the page.
    return Convert("UTF-8", IconvName(number_).c_str(), "A", &out);
}

bool CodePage::Encode(const std::string& utf8, std::string* bytes) const {
    if (IsAscii(utf8) || (IsUtf8() && ::IsUtf8(utf8))) {
        *bytes = utf8;
        return true;
    }
    // With the UTF-8 page, text that gets here was invalid, so it fails without asking iconv.
    return !IsUtf8() && Convert(IconvName(number_).c_str(), "UTF-8", utf8, bytes);
}

bool CodePage::Decode(const std::string& bytes, std::string* utf8) const {
    if (IsAscii(bytes) || (IsUtf8() && ::IsUtf8(bytes))) {
        *utf8 = bytes;
        return true;
    }
    return !IsUtf8() && Convert("UTF-8", IconvName(number_).c_str(), bytes, utf8);
}

bool IsAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

bool IsUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        int n;
        char32_t v;
        if (c < 0x80) { i++; continue; }
        // C0 and C1 could only begin overlong forms of ASCII, and bytes above F4 would pass
        // U+10FFFF, so neither is a lead byte.
        if (c >= 0xC2 && c <= 0xDF) { n = 1; v = c & 31; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 2; v = c & 15; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 3; v = c & 7; }
        else return false;
        // i + n is the index of the last continuation byte; a lone C3 at the end of the string is
        // refused here.
        if (i + size_t(n) >= s.size()) return false;
        for (int k = 1; k <= n; k++) {
            if (((unsigned char)s[i + k] & 0xC0) != 0x80) return false;
            v = v << 6 | (s[i + k] & 63);
        }
        // overlong forms, surrogates and code points past U+10FFFF
        if ((n == 2 && v < 0x800) || (n == 3 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF))
            return false;
        i += size_t(n) + 1;
    }
    return true;
}

size_t Utf16Length(const std::string& utf8) {
    size_t n = 0;
    for (char32_t c : CodePoints(utf8)) n += c >= 0x10000 ? 2 : 1;
    return n;
}

const char* WindowsNameProblem(const std::string& name) {
    std::string body = !name.empty() && name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    size_t start = 0;
    // The <= lets an empty body run once, so "" and "/" are both reported as an empty component.
    while (start <= body.size()) {
        size_t end = body.find('/', start);
        if (end == std::string::npos) end = body.size();
        std::string c = body.substr(start, end - start);
        if (c.empty()) return "an empty path component";
        for (unsigned char ch : c) {
            if (ch < 0x20) return "a control character, which Windows does not allow in names";
            // A zero byte was caught by the line above; strchr would otherwise match it with the
            // terminator of its list.
            if (strchr("<>:\"|?*\\", ch)) return "a character Windows does not allow in names (< > : \" | ? * \\)";
        }
        // Tested before the device names, so "con." is reported for its dot.
        if (c.back() == '.' || c.back() == ' ')
            return (c == "." || c == "..") ? "a \".\" or \"..\" component" : "a name ending in a dot or a space, which Windows drops";
        if (IsDevice(c)) return "a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9), which Windows does not create as a file";
        start = end + 1;
    }
    return nullptr;
}

std::string CaseKey(const std::string& utf8) {
    // Created on the first call and kept for the whole run. If newlocale fails, letters outside
    // ASCII stay as they are.
    static locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    std::string out;
    for (char32_t c : CodePoints(utf8)) {
        if (c >= 'a' && c <= 'z')
            c -= 32;
        else if (c >= 0x80 && c < 0x10000 && utf8Locale)
            c = char32_t(towupper_l(wint_t(c), utf8Locale));
        AppendUtf8(out, c);
    }
    return out;
}

bool UnicodePathName(const uint8_t* x, size_t length, const std::string& stored, std::string* utf8) {
    uint32_t crc = Crc32(0, reinterpret_cast<const uint8_t*>(stored.data()), stored.size());
    // Each field is a 2-byte id, a 2-byte data length and the data. A null x skips the loop, and a
    // field reaching past the end stops the search.
    for (size_t p = 0; x && p + 4 <= length;) {
        uint16_t id = Get16(x + p), n = Get16(x + p + 2);
        if (p + 4 + n > length) break;
        // The data are a version byte, the CRC and the name, so n = 8 means a 3-byte name. A field
        // left from before a rename fails the CRC test.
        if (id == ZIP_EXTRA_UNICODE_PATH && n >= 5 && x[p + 4] == 1 && Get32(x + p + 5) == crc) {
            utf8->assign(reinterpret_cast<const char*>(x + p + 9), n - 5u);
            return true;
        }
        p += 4 + size_t(n);
    }
    return false;
}

bool ZipNameToUtf8(const ZipNameSource& s, const CodePage& fromZipPage, std::string* utf8, std::string* why) {
    if (IsAscii(s.Raw)) {
        *utf8 = s.Raw;
        return true;
    }
    if (s.Flags & 0x0800) {
        if (IsUtf8(s.Raw)) {
            *utf8 = s.Raw;
            return true;
        }
        *why = "flag bit 11 says UTF-8, but the name is not valid UTF-8";
        // Bit 11 is binding: a bad name is an error here and does not fall through to the legacy
        // page.
        return false;
    }
    std::string name;
    // UnicodePathName does not check the encoding of what it finds, hence the IsUtf8 test and the
    // local name.
    if (UnicodePathName(s.CentralExtra, s.CentralExtraLength, s.Raw, &name) && IsUtf8(name)) {
        *utf8 = name;
        return true;
    }
    if (s.MadeBy == kHostUnix && IsUtf8(s.Raw)) {
        *utf8 = s.Raw;
        return true;
    }
    if (fromZipPage.Decode(s.Raw, utf8)) return true;
    *why = "the name is not text in code page " + std::to_string(fromZipPage.Number()) + " (see --zip-codepage)";
    return false;
}

// Only the high byte changes: 0x0014 becomes 0x0B14, and 0x0314 stays.
uint16_t Utf8MadeBy(uint16_t v) { return (v >> 8) == kHostMsDos ? uint16_t(kHostNtfs << 8 | (v & 0xFF)) : v; }

std::string UnicodePathExtra(const std::string& stored, const std::string& utf8) {
    std::string x(9, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(&x[0]);
    Put16(p, ZIP_EXTRA_UNICODE_PATH);
    // The length leaves out the 4-byte header: 5 for version and CRC, plus the name.
    Put16(p + 2, uint16_t(5 + utf8.size()));
    p[4] = 1;  // version
    Put32(p + 5, Crc32(0, reinterpret_cast<const uint8_t*>(stored.data()), stored.size()));
    return x + utf8;
}

std::string WithoutExtraField(const std::string& extra, uint16_t id) {
    std::string out;
    size_t p = 0, length = extra.size();
    const uint8_t* x = reinterpret_cast<const uint8_t*>(extra.data());
    while (p + 4 <= length) {
        // A field claiming more data than there are is clamped to the end, so p never passes
        // length.
        size_t next = std::min(length, p + 4 + size_t(Get16(x + p + 2)));
        if (Get16(x + p) != id) out.append(extra, p, next - p);
        p = next;
    }
    // One to three trailing bytes are too short for a header and are kept as they stand.
    out.append(extra, p, length - p);
    return out;
}
