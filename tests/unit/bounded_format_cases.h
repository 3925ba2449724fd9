// The bounded formatter at the edge of its buffer, one table for the native
// and the Win32 formatter: a text of n characters fits a buffer of size bytes
// with its terminator only while n < size; otherwise the result is -1, the
// buffer still holds a terminated text, and nothing is written past it.
#pragma once
#include <gtest/gtest.h>
#include <stdarg.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace bounded_format {

inline int Format(char* out, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = PfFormatV(out, size, format, args);
    va_end(args);
    return n;
}

struct Case {
    int Size, Length;
    bool EndsInNumber;  // the last two characters come from "%02d", not from the text
    int Result;
};

const Case Cases[] = {
    {0, 0, false, -1},
    {1, 0, false, 0},     {1, 1, false, -1},
    {2, 1, false, 1},     {2, 2, false, -1},
    {64, 62, false, 62},  {64, 63, false, 63},  {64, 64, false, -1},  {64, 65, false, -1},
    {64, 62, true, 62},   {64, 63, true, 63},   {64, 64, true, -1},   {64, 65, true, -1},
    {500, 498, false, 498}, {500, 499, false, 499}, {500, 500, false, -1}, {500, 501, false, -1},
    {1024, 1022, true, 1022}, {1024, 1023, true, 1023}, {1024, 1024, true, -1}, {1024, 1025, true, -1},
};

inline void CheckCases() {
    const size_t guard = 16;
    for (const Case& c : Cases) {
        SCOPED_TRACE("size " + std::to_string(c.Size) + ", text of " + std::to_string(c.Length) +
                     (c.EndsInNumber ? " ending in a number" : ""));
        std::string text(c.EndsInNumber ? c.Length - 2 : c.Length, 'x');
        std::string whole = c.EndsInNumber ? text + "42" : text;
        std::vector<char> out(c.Size + guard, '#');
        int n = c.EndsInNumber ? Format(out.data(), c.Size, "%s%02d", text.c_str(), 42)
                               : Format(out.data(), c.Size, "%s", text.c_str());
        EXPECT_EQ(n, c.Result);
        size_t kept = strnlen(out.data(), out.size());
        if (n >= 0) EXPECT_EQ(std::string(out.data(), kept), whole);
        else if (c.Size > 0) EXPECT_LT(kept, (size_t)c.Size) << "not terminated inside the buffer";
        EXPECT_EQ(std::string(out.begin() + c.Size, out.end()), std::string(guard, '#')) << "written past the buffer";
    }
}

}  // namespace bounded_format
