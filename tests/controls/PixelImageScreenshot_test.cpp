// Writes screenshots of the image view for a reviewer: a 256 x 256 indexed image with alpha in
// each display mode at 1x and 3x, into <build>/screenshots/.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>

#include "PixelImageTestUtil.h"

using namespace pixelimage_test;

namespace {

// 16 x 16 blocks of 16 x 16 pixels, block (row r, column c) showing entry 16r + c: the column
// picks the hue, the row the alpha from transparent 0 through opaque 128 to 200 beyond it.
std::unique_ptr<PixelData_t> AlphaPaletteImage() {
    auto image = std::make_unique<PixelData_t>();
    if (image->Create(256, 256, PF_INDEX8, CF_RGBA32, 256) != 0)
        return nullptr;
    for (int i = 0; i < 256; ++i) {
        const int row = i / 16, column = i % 16;
        const QColor hue = QColor::fromHsv(column * 360 / 16, 255, 255 - row * 6);
        const int alpha = row < 15 ? row * 128 / 14 : 200;
        image->CLUT->SetColorAbs(i,
                                 RGBA_t(u8(hue.red()), u8(hue.green()), u8(hue.blue()), u8(alpha)));
    }
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            image->SetIndex(x, y, u8((y / 16) * 16 + x / 16));
    return image;
}

struct ShotCase {
    int Mode;
    int Factor;
};

void PrintTo(const ShotCase& c, std::ostream* os) {
    *os << "mode " << c.Mode << " " << c.Factor << "x";
}

class Screenshot : public testing::TestWithParam<ShotCase> {};

TEST_P(Screenshot, IsWrittenForEachModeAndZoom) {
    const ShotCase& c = GetParam();
    TPixelImage view;
    const int client = 256 * c.Factor + 44;
    view.SetClientSize(client, client);
    view.show();
    view.SetPixelData(AlphaPaletteImage().release(), c.Mode);
    view.SetZoomRate(c.Factor * 4096);
    view.SetScrollBarParams();
    ASSERT_EQ(view.DispMode, c.Mode);

    const QImage shown = Shown(view);
    const QString folder = QStringLiteral(KOVA_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file =
        folder + QStringLiteral("/pixelimage_mode%1_%2x.png").arg(c.Mode).arg(c.Factor);
    ASSERT_TRUE(shown.save(file, "PNG"));
    const QImage back(file);
    EXPECT_EQ(back.size(), shown.size());
    // The image's top-left block (entry 0, alpha 0) sits inside the frame at (22, 22).
    EXPECT_EQ(shown.pixel(21, 21), qRgb(0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(ModesAndZooms, Screenshot,
                         testing::Values(ShotCase{0, 1}, ShotCase{1, 1}, ShotCase{2, 1},
                                         ShotCase{3, 1}, ShotCase{0, 3}, ShotCase{1, 3},
                                         ShotCase{2, 3}, ShotCase{3, 3}));

} // namespace
