// The window system's format rules, bounded, for the native build: %c %d %i
// %u %x %X %s and %%, with "-" and "0" flags, a width, a precision for texts,
// and "l"/"h" sizes. Integers are 32-bit whatever the size letter says.
#include <stdint.h>
#include <string.h>

#include "platform/platform.h"

namespace {
// Formats text into a fixed buffer without writing past its end. PfFormatV walks the format, turns
// each argument into characters and hands them to PutPadded, which adds the padding and sends
// everything through Output::Put. Put goes on counting after the buffer is full, and that count
// tells PfFormatV at the end whether the text was cut.
struct Output {
    char* out;
    int size;
    int length;
    void Put(char c) {
        if (length < size - 1) out[length] = c;
        length++;
    }
};
}  // namespace

static void PutPadded(Output& o, const char* text, int n, int width, bool left, char pad) {
    if (!left)
        for (int i = n; i < width; i++) o.Put(pad);
    for (int i = 0; i < n; i++) o.Put(text[i]);
    if (left)
        for (int i = n; i < width; i++) o.Put(' ');
}

int PfFormatV(char* out, int size, const char* format, va_list args) {
    Output o{out, size, 0};
    for (const char* f = format; *f; f++) {
        if (*f != '%') {
            o.Put(*f);
            continue;
        }
        f++;
        bool left = false, zero = false;
        // Flags are taken before the width, so the 0 in "%08x" is a flag and 8 the width.
        for (;; f++) {
            if (*f == '-') left = true;
            else if (*f == '0') zero = true;
            else if (*f == '#') {}
            else break;
        }
        // A precision of -1 means no limit, while "%.s" gives 0 and prints nothing of the text.
        int width = 0, precision = -1;
        while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
        if (*f == '.') {
            precision = 0;
            for (f++; *f >= '0' && *f <= '9'; f++) precision = precision * 10 + (*f - '0');
        }
        while (*f == 'l' || *f == 'h') f++;
        char digits[48];
        int n = 0;
        switch (*f) {
            case 'c': {
                char c = (char)va_arg(args, int);
                PutPadded(o, &c, 1, width, left, ' ');
                break;
            }
            case 's': {
                const char* s = va_arg(args, const char*);
                if (!s) s = "(null)";
                int len = (int)strlen(s);
                if (precision >= 0 && len > precision) len = precision;
                PutPadded(o, s, len, width, left, ' ');
                break;
            }
            case 'd': case 'i': case 'u': case 'x': case 'X': {
                uint32_t v = (uint32_t)va_arg(args, int);
                bool negative = (*f == 'd' || *f == 'i') && (int32_t)v < 0;
                // Unsigned negation also holds for the lowest value: -2147483648 becomes
                // 2147483648, which a signed int could not.
                if (negative) v = 0u - v;
                unsigned base = (*f == 'x' || *f == 'X') ? 16 : 10;
                const char* symbols = *f == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
                char reversed[12];
                int r = 0;
                // Digits come out lowest first and are copied back in reverse; testing at the end
                // gives zero its one digit.
                do {
                    reversed[r++] = symbols[v % base];
                    v /= base;
                } while (v);
                if (negative) digits[n++] = '-';
                // "%05d" with -42 has one sign and two digits, so two zeros make "-0042". The cap
                // of 32 keeps the number inside digits; PutPadded fills any wider field with
                // spaces.
                if (zero && !left) {
                    // zeros go between the sign and the digits
                    int zeros = (width > 32 ? 32 : width) - n - r;
                    while (zeros-- > 0) digits[n++] = '0';
                }
                while (r) digits[n++] = reversed[--r];
                PutPadded(o, digits, n, width, left, ' ');
                break;
            }
            case 0:
                // A format ending in "%" steps back so that the loop's own increment lands on the
                // terminator, not past it.
                f--;
                break;
            default:
                o.Put(*f);  // "%%" and unknown letters stand for themselves
        }
    }
    if (size > 0) out[o.length < size ? o.length : size - 1] = 0;
    // A text of exactly size characters has no room for its terminator, so it is cut by one and
    // gives -1.
    return o.length < size ? o.length : -1;
}
