#include "platform/Blit.h"

#include <cstring>
#include <vector>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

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

// One bitmap row of width pixels (blue, green, red bytes) as opaque 32-bit pixels.
void RowToRGB32(u32* out, const u8* in, int width) {
    for (int i = 0; i < width; ++i, in += 3)
        out[i] = 0xFF000000u | u32(in[2]) << 16 | u32(in[1]) << 8 | in[0];
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same, sixteen pixels at a time: each 16-byte load holds four pixels and a spare byte.
__attribute__((target("ssse3"))) void RowToRGB32Ssse3(u32* out, const u8* in, int width) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    int i = 0;
    // The last load reads 4 bytes past its sixteen pixels: two more pixels must follow.
    for (; i + 18 <= width; i += 16, in += 48, out += 16) {
        for (int k = 0; k < 4; ++k) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12 * k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k),
                             _mm_or_si128(_mm_shuffle_epi8(p, spread), opaque));
        }
    }
    RowToRGB32(out, in, width - i);
}

bool HasSsse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

const auto ConsecutiveRow = HasSsse3() ? RowToRGB32Ssse3 : RowToRGB32;
#else
const auto ConsecutiveRow = RowToRGB32;
#endif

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
            ConsecutiveRow(out, in + column[0], width);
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
