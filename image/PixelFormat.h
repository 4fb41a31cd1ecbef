#pragma once
// Pixel format codes of images and lines.
#include "base/xlTypes.h"

using PixelFormat_t = u8;
enum : PixelFormat_t {
    PF_NONE = 0,
    PF_RGB24 = 1,    // red, green, blue planes
    PF_RGBA32 = 2,   // red, green, blue, alpha planes
    PF_RGBA5551 = 3, // 16-bit in lines and files; four byte planes in memory
    PF_INDEX8 = 4,   // one index plane
    PF_INDEX4 = 5,   // one index plane, values 0..15; packed two to a byte in lines and files
};
