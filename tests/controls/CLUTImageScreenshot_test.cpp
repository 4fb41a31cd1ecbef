// Writes a picture of the palette grid for a reviewer: build/.../screenshots/clutimage-*.png.
#include "controls/CLUTImage.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>

#include "image/CLUT.h"

namespace {

TEST(CLUTImageScreenshot, AlphaPalette256) {
    // Hues along each row, lighter rows downwards, alpha rising over the whole palette from
    // transparent 0 through the opaque 128 to 255.
    CLUT_t clut(CF_RGBA32, 256);
    for (int i = 0; i < 256; ++i) {
        const QColor c = QColor::fromHsv((i % 16) * 360 / 16, 255, 80 + (i / 16) * 11);
        clut.SetColor(i, RGBA_t(u8(c.red()), u8(c.green()), u8(c.blue()), u8(i)));
    }
    TCLUTImage grid;
    grid.SetCLUT(&clut);
    const QImage img = grid.grab().toImage();
    ASSERT_EQ(img.size(), QSize(314, 302));

    const QString dir = QStringLiteral(KOVA_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QStringLiteral("/clutimage-256-alpha.png");
    ASSERT_TRUE(img.save(file)) << file.toStdString();
    EXPECT_TRUE(QImage(file).size() == img.size());
}

} // namespace
