// The blit of a 24-bit bottom-up bitmap replicates pixels exactly.
#include <gtest/gtest.h>

#include <vector>

#include <QImage>
#include <QPainter>

#include "platform/Blit.h"

namespace {

// A 3 x 2 bitmap, rows padded to 12 bytes with 0xEE: the bottom row (stored first) is blue,
// green, red; the top row white, grey, black.
struct SmallBitmap {
    // Each pixel is stored blue, green, red, so 0xFF, 0x00, 0x00 is blue. Three pixels fill 9
    // bytes and the row is padded to 12. No expected colour contains 0xEE, so a reader that
    // stepped by 9 bytes, or ran into the padding, would fail the comparison.
    std::vector<u8> Bits = {
        0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xEE, 0xEE, 0xEE,
        0xFF, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x00, 0x00, 0x00, 0xEE, 0xEE, 0xEE,
    };
    BitmapInfoHeader Header;
    SmallBitmap() {
        Header.biSize = 40;
        Header.biWidth = 3;
        Header.biHeight = 2;
        Header.biPlanes = 1;
        Header.biBitCount = 24;
    }
};

const QRgb Top[3] = {qRgb(255, 255, 255), qRgb(128, 128, 128), qRgb(0, 0, 0)};
const QRgb Bottom[3] = {qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 0, 0)};
// Differs from every pixel of the bitmap, so a pixel that the blit should have left alone, or
// missed, is told apart.
const QRgb Background = qRgb(1, 2, 3);

// A new QImage holds uninitialised pixels, so the fill must come before any check of untouched
// ones. RGB32 pixels read back opaque, as qRgb makes them, and can be compared directly.
QImage Canvas(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Background);
    return image;
}

TEST(StretchDIBits, ShowsTheTopRowFirstAtOneToOne) {
    SmallBitmap bmp;
    QImage canvas = Canvas(5, 4);
    {
        // The inner block ends the painter before the canvas is read.
        QPainter painter(&canvas);
        EXPECT_EQ(StretchDIBits(painter, 1, 1, 3, 2, 0, 0, 3, 2, bmp.Bits.data(), bmp.Header), 2);
    }
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(canvas.pixel(1 + x, 1), Top[x]) << x;
        EXPECT_EQ(canvas.pixel(1 + x, 2), Bottom[x]) << x;
    }
    EXPECT_EQ(canvas.pixel(0, 0), Background);
    EXPECT_EQ(canvas.pixel(4, 3), Background);
}

// Rows of every length around the sixteen-pixel steps, from a first column that is not the
// first, each pixel its own colour; the bitmap ends right after its last row.
TEST(StretchDIBits, CopiesLongRowsPixelForPixelAtOneToOne) {
    for (int width : {1, 2, 16, 17, 18, 19, 33, 34, 35, 50, 67}) {
        SCOPED_TRACE(width);
        // The copy starts at source column 3, byte 9 of a row. Width 18 gives 21 columns, 63 bytes
        // and a stride of 64; width 17 gives 20 columns, 60 bytes and no padding.
        const int skip = 3, height = 2, full = width + skip;
        const int stride = int(DibStride24(full));
        std::vector<u8> bits(std::size_t(stride) * height);
        // The widest bitmap has columns 0 to 69, so red reaches 208, green falls to 131 and blue
        // is 7 or 97: nothing wraps at 255, and no two pixels share a colour.
        auto colour = [](int x, int row) { return qRgb(x * 3 + 1, 200 - x, row * 90 + 7); };
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < full; ++x) {
                const QRgb c = colour(x, row);
                u8* p = bits.data() + std::size_t(row) * stride + 3 * x;
                p[0] = u8(qBlue(c)), p[1] = u8(qGreen(c)), p[2] = u8(qRed(c));
            }
        BitmapInfoHeader header;
        header.biSize = 40;
        header.biWidth = full;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = 24;
        QImage canvas = Canvas(width, height);
        {
            QPainter painter(&canvas);
            StretchDIBits(painter, 0, 0, width, height, skip, 0, width, height, bits.data(),
                          header);
        }
        // Stored row 0 is the bottom of the picture, so canvas row 0 must show row 1 of the bits,
        // shifted by the skipped columns.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(canvas.pixel(x, y), colour(x + skip, height - 1 - y)) << x << "," << y;
    }
}

TEST(StretchDIBits, ReplicatesEachPixelIntoABlockAtAWholeFactor) {
    SmallBitmap bmp;
    // The 9 x 6 result leaves a border one pixel wide on all four sides, which shows any overrun.
    QImage canvas = Canvas(3 * 3 + 2, 2 * 3 + 2);
    {
        QPainter painter(&canvas);
        StretchDIBits(painter, 1, 1, 9, 6, 0, 0, 3, 2, bmp.Bits.data(), bmp.Header);
    }
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            QRgb want = Background;
            // Pixel (6, 4) gives row (4 - 1) / 3 = 1 and column (6 - 1) / 3 = 1, the middle pixel
            // of the bottom row.
            if (x >= 1 && x < 10 && y >= 1 && y < 7) {
                const QRgb* row = (y - 1) / 3 == 0 ? Top : Bottom;
                want = row[(x - 1) / 3];
            }
            ASSERT_EQ(canvas.pixel(x, y), want) << x << "," << y;
        }
}

TEST(StretchDIBits, SourceRowsCountFromTheBottomAndOffDevicePartsAreCut) {
    SmallBitmap bmp;
    QImage canvas = Canvas(4, 4);
    {
        QPainter painter(&canvas);
        // Source row 1 from the bottom is the top row; columns 1 and 2 of it at 2x, starting
        // one pixel left of the device.
        StretchDIBits(painter, -1, 0, 4, 2, 1, 1, 2, 1, bmp.Bits.data(), bmp.Header);
    }
    // The grey block covers columns -1 and 0, the black one columns 1 and 2, both on rows 0 and 1.
    // Column 3 and row 2 lie outside the target.
    EXPECT_EQ(canvas.pixel(0, 0), Top[1]); // the right half of the grey block
    EXPECT_EQ(canvas.pixel(1, 1), Top[2]);
    EXPECT_EQ(canvas.pixel(2, 0), Top[2]);
    EXPECT_EQ(canvas.pixel(3, 0), Background);
    EXPECT_EQ(canvas.pixel(0, 2), Background);
}

TEST(StretchDIBits, RefusesWhatIsNoUncompressed24BitBottomUpBitmapOrLeavesIt) {
    SmallBitmap bmp;
    QImage canvas = Canvas(4, 4);
    QPainter painter(&canvas);
    // Columns 1 to 3 are asked of a bitmap that ends at column 2; the next call does the same with
    // rows. A source that sticks out is refused whole, whereas a target that does is cut.
    EXPECT_EQ(StretchDIBits(painter, 0, 0, 3, 2, 1, 0, 3, 2, bmp.Bits.data(), bmp.Header), 0);
    EXPECT_EQ(StretchDIBits(painter, 0, 0, 3, 2, 0, 1, 3, 2, bmp.Bits.data(), bmp.Header), 0);
    EXPECT_EQ(StretchDIBits(painter, 0, 0, 0, 2, 0, 0, 3, 2, bmp.Bits.data(), bmp.Header), 0);
    EXPECT_EQ(StretchDIBits(painter, 0, 0, 3, 2, 0, 0, 3, 2, nullptr, bmp.Header), 0);
    bmp.Header.biBitCount = 32;
    EXPECT_EQ(StretchDIBits(painter, 0, 0, 3, 2, 0, 0, 3, 2, bmp.Bits.data(), bmp.Header), 0);
    // Restored so that the negative height, the mark of a top-down bitmap, is the only reason left
    // to refuse.
    bmp.Header.biBitCount = 24;
    bmp.Header.biHeight = -2;
    EXPECT_EQ(StretchDIBits(painter, 0, 0, 3, 2, 0, 0, 3, 2, bmp.Bits.data(), bmp.Header), 0);
    painter.end();
    EXPECT_EQ(canvas.pixel(0, 0), Background);
}

TEST(DibStride24, PadsRowsToFourBytes) {
    EXPECT_EQ(DibStride24(1), 4);
    EXPECT_EQ(DibStride24(4), 12);
    EXPECT_EQ(DibStride24(5), 16);
}

} // namespace
