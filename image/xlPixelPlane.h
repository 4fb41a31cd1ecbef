#pragma once
// One channel of an image: Width × Height bytes, top row first.
#include <memory>

#include "base/xlTypes.h"

class xlPixelPlane_t {
public:
    int Width;
    int Height;
    std::unique_ptr<u8[]> Data; // zero-filled when made

    xlPixelPlane_t(int width, int height)
        : Width(width), Height(height), Data(new u8[std::size_t(width) * height]()) {}
    virtual ~xlPixelPlane_t() = default;
    xlPixelPlane_t(const xlPixelPlane_t&) = delete;
    xlPixelPlane_t& operator=(const xlPixelPlane_t&) = delete;
};
