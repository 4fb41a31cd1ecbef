#pragma once
// Fixed-size integer names used throughout the library.
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using s8 = std::int8_t;

// Progress hook of long operations: (position, maximum); the result is ignored by every caller.
using xlProgressFunc_t = bool (*)(int position, int maximum);

// Status codes of the containers.
enum : u16 {
    XL_OK = 0,
    XL_NO_ROOM = 1,
    XL_NO_MEMORY = 3,
    XL_OUT_OF_RANGE = 11,
};

// A four-character tag whose bytes in memory are the characters in order ("RQF0").
constexpr u32 xlMakeTag(const char (&text)[5]) {
    return u32(u8(text[0])) | u32(u8(text[1])) << 8 | u32(u8(text[2])) << 16 |
           u32(u8(text[3])) << 24;
}
