#pragma once
// One channel of an image: Width × Height bytes, top row first.
#include <cstddef>
#include <memory>

#include "base/xlTypes.h"

// Frees plane bytes the way xlPlaneAllocate got them.
struct xlPlaneFree_t {
    std::size_t Mapped = 0; // bytes mapped from the system, 0 for a heap block
    void operator()(u8* data) const;
};
using xlPlaneBytes_t = std::unique_ptr<u8[], xlPlaneFree_t>;

// Zero-filled bytes for a plane; raises std::bad_alloc when there is no memory.
xlPlaneBytes_t xlPlaneAllocate(std::size_t size);

class xlPixelPlane_t {
public:
    int Width;
    int Height;
    xlPlaneBytes_t Data; // zero-filled when made

    xlPixelPlane_t(int width, int height)
        : Width(width), Height(height),
          Data(xlPlaneAllocate(std::size_t(width) * std::size_t(height))) {}
    virtual ~xlPixelPlane_t() = default;
    xlPixelPlane_t(const xlPixelPlane_t&) = delete;
    xlPixelPlane_t& operator=(const xlPixelPlane_t&) = delete;
};
