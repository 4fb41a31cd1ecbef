#pragma once
// Checked sizes for every allocation that a file's header decides.
#include <climits>
#include <cstdint>

// True when a × b × c is between 0 and limit (INT_MAX by default); the product goes to *out.
inline bool xlSizeMul(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t* out,
                      std::int64_t limit = INT_MAX) {
    if (a < 0 || b < 0 || c < 0)
        return false;
    std::int64_t p = 0;
    if (__builtin_mul_overflow(a, b, &p) || __builtin_mul_overflow(p, c, &p) || p > limit)
        return false;
    if (out)
        *out = p;
    return true;
}

// True when the stream-sized image of width × height × bytesPerPixel fits a signed 32-bit int.
inline bool xlImageFits(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel = 1) {
    return width > 0 && height > 0 && xlSizeMul(width, height, bytesPerPixel, nullptr);
}
