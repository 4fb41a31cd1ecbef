#pragma once
// Small images and palettes for the colour tests.
#include <functional>
#include <memory>
#include <vector>

#include "image/PixelData.h"

namespace ColourTest {

using ColourAt = std::function<RGBA_t(int x, int y)>;

// A direct-colour image (32-bit with alpha, else 24-bit) filled from colourAt.
inline std::unique_ptr<PixelData_t> MakeImage(int w, int h, bool alpha, const ColourAt& colourAt) {
    auto image = std::make_unique<PixelData_t>();
    image->Create(w, h, alpha ? PF_RGBA32 : PF_RGB24, 0, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            image->SetPixel(x, y, colourAt(x, y));
    return image;
}

// An image whose pixels are the given colours, row by row.
inline std::unique_ptr<PixelData_t> MakeImage(int w, int h, bool alpha,
                                              const std::vector<RGBA_t>& colours) {
    return MakeImage(w, h, alpha, [&](int x, int y) { return colours[std::size_t(y * w + x)]; });
}

// An indexed destination of the given size whose palette holds the colours in its first entries.
inline std::unique_ptr<PixelData_t> MakeIndexed(int w, int h, bool alpha, int entries,
                                                const std::vector<RGBA_t>& colours) {
    auto image = std::make_unique<PixelData_t>();
    image->Create(w, h, entries > 16 ? PF_INDEX8 : PF_INDEX4, alpha ? CF_RGBA32 : CF_RGB24,
                  entries);
    for (std::size_t i = 0; i < colours.size(); i++)
        image->CLUT->SetColor(int(i), colours[i]);
    return image;
}

inline RGBA_t Red(int r) {
    return RGBA_t(u8(r), 0, 0, 0);
}

// A small deterministic pseudo-random sequence (the tests must not depend on the library's).
class Lcg {
public:
    explicit Lcg(u32 seed) : State(seed) {}
    u32 Next() {
        State = State * 1664525u + 1013904223u;
        return State >> 8;
    }
    int Below(int n) { return int(Next() % u32(n)); }

private:
    u32 State;
};

// Records the calls of a progress hook.
struct ProgressLog {
    static std::vector<std::pair<int, int>>& Calls() {
        static std::vector<std::pair<int, int>> calls;
        return calls;
    }
    static bool Hook(int pos, int max) {
        Calls().emplace_back(pos, max);
        return true;
    }
};

} // namespace ColourTest
