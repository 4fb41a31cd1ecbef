#pragma once
// One colour: red, green, blue, alpha bytes; as a word 0xAABBGGRR. Alpha 0x80 is opaque.
#include "base/xlTypes.h"

struct RGBA_t {
    u8 R = 0, G = 0, B = 0, A = 0;

    constexpr RGBA_t() = default;
    constexpr RGBA_t(u8 r, u8 g, u8 b, u8 a) : R(r), G(g), B(b), A(a) {}

    static constexpr RGBA_t FromWord(u32 w) {
        return RGBA_t(u8(w), u8(w >> 8), u8(w >> 16), u8(w >> 24));
    }
    constexpr u32 Word() const { return u32(R) | u32(G) << 8 | u32(B) << 16 | u32(A) << 24; }

    // Channel c: 0 red, 1 green, 2 blue, 3 alpha.
    constexpr u8 Channel(int c) const { return c == 0 ? R : c == 1 ? G : c == 2 ? B : A; }
    constexpr u8& Channel(int c) { return c == 0 ? R : c == 1 ? G : c == 2 ? B : A; }

    friend constexpr bool operator==(const RGBA_t&, const RGBA_t&) = default;
};

constexpr u8 ALPHA_OPAQUE = 0x80;
