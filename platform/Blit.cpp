#include "platform/Blit.h"

#include <cstring>
#include <vector>

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QRect>

namespace {

bool ValidRequest(int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth, int srcHeight,
                  const u8* bits, const BitmapInfoHeader& header) {
    if (!bits || header.biBitCount != 24 || header.biCompression != 0 || header.biWidth <= 0 ||
        header.biHeight <= 0)
        return false;
    if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return false;
    if (xSrc < 0 || ySrc < 0 || std::int64_t(xSrc) + srcWidth > header.biWidth ||
        std::int64_t(ySrc) + srcHeight > header.biHeight)
        return false;
    return true;
}

// The painted pixels are built here and reused by the next paint, so a paint allocates nothing.
std::vector<u32>& ScratchPixels(std::size_t count) {
    static std::vector<u32> pixels;
    if (pixels.size() < count)
        pixels.resize(count);
    return pixels;
}

} // namespace

int StretchDIBits(QPainter& painter, int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                  int ySrc, int srcWidth, int srcHeight, const u8* bits,
                  const BitmapInfoHeader& header) {
    if (!ValidRequest(destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight, bits, header))
        return 0;
    const QRect dest(xDest, yDest, destWidth, destHeight);
    QRect bounds(0, 0, painter.device()->width(), painter.device()->height());
    if (painter.hasClipping())
        bounds &= painter.clipBoundingRect().toAlignedRect();
    const QRect shown = dest & bounds;
    if (shown.isEmpty())
        return srcHeight;

    const std::int64_t stride = DibStride24(header.biWidth);
    // Byte offset in a bitmap row of the source pixel behind each shown column.
    std::vector<std::int64_t> column(shown.width());
    for (int i = 0; i < shown.width(); ++i) {
        const std::int64_t x = xSrc + std::int64_t(shown.left() - xDest + i) * srcWidth / destWidth;
        column[i] = 3 * x;
    }

    const int width = shown.width();
    std::vector<u32>& pixels = ScratchPixels(std::size_t(width) * shown.height());
    std::int64_t lastRow = -1;
    for (int j = 0; j < shown.height(); ++j) {
        // The destination's top row shows the source rectangle's top, the highest bitmap row.
        const std::int64_t fromTop = std::int64_t(shown.top() - yDest + j) * srcHeight / destHeight;
        const std::int64_t row = ySrc + srcHeight - 1 - fromTop;
        u32* out = pixels.data() + std::size_t(j) * width;
        if (row == lastRow) { // a replicated row: copy the one above
            std::memcpy(out, out - width, std::size_t(width) * sizeof(u32));
            continue;
        }
        const u8* in = bits + row * stride;
        if (destWidth == srcWidth) { // one to one: the shown columns are consecutive
            const u8* p = in + column[0];
            for (int i = 0; i < width; ++i, p += 3)
                out[i] = 0xFF000000u | u32(p[2]) << 16 | u32(p[1]) << 8 | p[0];
        } else {
            for (int i = 0; i < width; ++i) {
                const u8* p = in + column[i];
                out[i] = 0xFF000000u | u32(p[2]) << 16 | u32(p[1]) << 8 | p[0];
            }
        }
        lastRow = row;
    }
    const QImage image(reinterpret_cast<const uchar*>(pixels.data()), width, shown.height(),
                       width * int(sizeof(u32)), QImage::Format_RGB32);
    painter.drawImage(shown.topLeft(), image);
    return srcHeight;
}
