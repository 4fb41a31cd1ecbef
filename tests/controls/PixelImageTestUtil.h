#pragma once
// Images made pixel by pixel for the image view's tests.
#include <memory>

#include <QImage>

#include "controls/PixelImage.h"
#include "image/PixelData.h"

namespace pixelimage_test {

// A direct-colour image whose pixel (x, y) is colour(x, y).
template <class F>
std::unique_ptr<PixelData_t> MakeImage(int width, int height, PixelFormat_t format, F colour) {
    auto image = std::make_unique<PixelData_t>();
    if (image->Create(width, height, format, 0, 0) != 0)
        return nullptr;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->SetPixel(x, y, colour(x, y));
    return image;
}

// An RGB image with a different colour at every pixel, none of them black or grey.
inline std::unique_ptr<PixelData_t> Distinct(int width, int height) {
    return MakeImage(width, height, PF_RGB24,
                     [](int x, int y) { return RGBA_t(u8(x * 2), u8(y * 2), 0x30, 0); });
}

inline QRgb DistinctColour(int x, int y) {
    return qRgb(u8(x * 2), u8(y * 2), 0x30);
}

// The three bytes blue, green, red of display-bitmap pixel x in row k (memory order).
inline QRgb BitmapPixel(const TPixelImage& view, int x, int k) {
    const u8* p = view.DispImageBits.get() + std::size_t(k) * view.DispImageStride + 3 * x;
    return qRgb(p[2], p[1], p[0]);
}

// What the control shows, its client pixels as the user sees them.
inline QImage Shown(TPixelImage& view) {
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace pixelimage_test
