// How the native build names files: bytes in the ANSI code page of the
// Windows machine it imitates, shown as UTF-8 on Linux, as Wine shows them.
#include "platform/posix/ansi_names.h"

#include <iconv.h>
#include <string.h>

// The ANSI code page of the Windows machine being imitated: 1252 unless told
// otherwise, as in a Wine prefix under an English or C locale.
namespace {
unsigned AnsiCodePage = 1252;
bool DoubleByte = false;
// Single-byte pages: the character of each byte. A byte the page leaves
// undefined maps to the code point of the same number, as Windows does.
char32_t ByteChar[256];

bool IsDoubleBytePage(unsigned cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

std::string IconvName(unsigned cp) {
    return cp == 65001 ? "UTF-8" : cp == 437 ? "IBM437" : "CP" + std::to_string(cp);
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 63));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 63));
        out += char(0x80 | (c & 63));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 63));
        out += char(0x80 | (c >> 6 & 63));
        out += char(0x80 | (c & 63));
    }
}

namespace {

bool IconvBetween(unsigned from, unsigned to, const char* in, size_t length, std::string* out) {
    iconv_t cd = iconv_open(IconvName(to).c_str(), IconvName(from).c_str());
    if (cd == (iconv_t)-1) return false;
    std::string result(length * 4 + 4, '\0');
    char* src = const_cast<char*>(in);
    char* dst = &result[0];
    size_t left = length, room = result.size();
    bool ok = iconv(cd, &src, &left, &dst, &room) != (size_t)-1;
    iconv_close(cd);
    if (!ok) return false;
    result.resize(result.size() - room);
    *out = result;
    return true;
}

bool IconvUtf8(unsigned cp, const char* in, size_t length, std::string* out) { return IconvBetween(cp, 65001, in, length, out); }
}  // namespace

unsigned PosixAnsiCodePage() { return AnsiCodePage; }

bool PosixConvert(unsigned from, unsigned to, const char* text, size_t length, std::string* out) {
    if (length == 0) {
        out->clear();
        return true;
    }
    return IconvBetween(from, to, text, length, out);
}

bool PosixSetAnsiCodePage(unsigned codePage) {
    if (IsDoubleBytePage(codePage)) {
        std::string probe;
        if (!IconvUtf8(codePage, "a", 1, &probe)) return false;
        AnsiCodePage = codePage;
        DoubleByte = true;
        return true;
    }
    char32_t table[256];
    for (unsigned b = 0; b < 256; b++) {
        char byte = (char)b;
        std::string utf8;
        table[b] = b;
        if (b >= 0x80 && IconvUtf8(codePage, &byte, 1, &utf8)) {
            // decode the one character iconv produced
            const unsigned char* u = (const unsigned char*)utf8.data();
            if (utf8.size() == 2) table[b] = (char32_t)((u[0] & 31) << 6 | (u[1] & 63));
            if (utf8.size() == 3) table[b] = (char32_t)((u[0] & 15) << 12 | (u[1] & 63) << 6 | (u[2] & 63));
        } else if (b == 0x41) {
            if (!IconvUtf8(codePage, &byte, 1, &utf8)) return false;  // an unknown page
        }
    }
    memcpy(ByteChar, table, sizeof table);
    AnsiCodePage = codePage;
    DoubleByte = false;
    return true;
}

bool PosixAnsiToUtf8(const char* ansi, size_t length, std::string* utf8) {
    size_t ascii = 0;
    while (ascii < length && (unsigned char)ansi[ascii] < 0x80) ascii++;
    if (ascii == length) {
        utf8->assign(ansi, length);  // the same in every page
        return true;
    }
    if (DoubleByte) return IconvUtf8(AnsiCodePage, ansi, length, utf8);
    if (ByteChar[0x41] != 0x41) PosixSetAnsiCodePage(AnsiCodePage);  // first use
    std::string out;
    for (size_t i = 0; i < length; i++) AppendUtf8(out, ByteChar[(unsigned char)ansi[i]]);
    *utf8 = out;
    return true;
}

// Lead bytes of the double-byte pages, as their tables define them.
bool PosixIsLeadByte(unsigned char c) {
    if (!DoubleByte) return false;
    return AnsiCodePage == 932 ? (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) : c >= 0x81 && c <= 0xFE;
}
