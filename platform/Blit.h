#pragma once
// Drawing a 24-bit bottom-up device-independent bitmap magnified by whole factors.
#include <cstdint>

#include "base/xlTypes.h"

class QPainter;

// The 40-byte header that describes a device-independent bitmap: a positive height means the
// rows are stored bottom-up; 24 bits per pixel are blue, green, red bytes, rows padded to 4 bytes.
struct BitmapInfoHeader {
    u32 biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    u16 biPlanes = 0;
    u16 biBitCount = 0;
    u32 biCompression = 0;
    u32 biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    u32 biClrUsed = 0;
    u32 biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

// Copies the source rectangle (xSrc, ySrc, srcWidth, srcHeight) of the bitmap to the destination
// rectangle (xDest, yDest, destWidth, destHeight) of the painter's device, each source pixel
// becoming a block of destWidth / srcWidth by destHeight / srcHeight pixels (nearest pixel for
// other ratios). ySrc counts rows from the bitmap's bottom row. Only the part of the destination
// inside the device is drawn. Gives the number of source rows drawn, 0 when the request is not
// an uncompressed 24-bit bottom-up bitmap with both rectangles inside their bounds.
int StretchDIBits(QPainter& painter, int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                  int ySrc, int srcWidth, int srcHeight, const u8* bits,
                  const BitmapInfoHeader& header);

// Bytes per row of a 24-bit bitmap of the given width: 3 per pixel, padded to 4.
constexpr std::int64_t DibStride24(std::int64_t width) {
    return (3 * width + 3) & ~std::int64_t(3);
}
