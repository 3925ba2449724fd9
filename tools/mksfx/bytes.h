// Little-endian field access and the one error type of the tool.
#pragma once
#include <stdint.h>
#include <stdexcept>
#include <string>

inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t Get64(const uint8_t* p) { return Get32(p) | uint64_t(Get32(p + 4)) << 32; }
inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// Bad input or a failed file operation: main prints the text on one line and
// exits with 2, leaving no output file behind.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A stored name or user text made safe for a one-line message.
std::string Printable(const std::string& text);
