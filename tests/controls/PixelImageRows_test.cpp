// Every byte of the display bitmap of seeded random images of each kind, in each mode and at
// widths around the row builders' 8-, 16- and 32-pixel blocks, against the modes' formulas, with
// and without the AVX2 rows.
#include <gtest/gtest.h>

#include <ostream>

#include "PixelImageTestUtil.h"

using namespace pixelimage_test;

// Set by the image view to whether the processor has AVX2; false forces its SSE2 rows.
extern bool PixelImageAvx2Rows;

namespace {

// The row builders' choice for one test, put back afterwards.
class RowPath {
public:
    explicit RowPath(bool avx2) : Saved(PixelImageAvx2Rows) { PixelImageAvx2Rows = avx2; }
    ~RowPath() { PixelImageAvx2Rows = Saved; }
    RowPath(const RowPath&) = delete;
    RowPath& operator=(const RowPath&) = delete;

private:
    bool Saved;
};

// Read once the tests run, after the view's own start-up has set it.
bool Avx2Available() {
    static const bool available = PixelImageAvx2Rows;
    return available;
}

struct ImageKind {
    const char* Name;
    PixelFormat_t Format;
    CLUTFormat_t ClutFormat; // 0 for direct colour
    int ClutCount;
    int PaletNum;   // the current palette set
    int IndexLimit; // indices drawn from 0 to IndexLimit - 1
};

void PrintTo(const ImageKind& kind, std::ostream* os) {
    *os << kind.Name;
}

const ImageKind Kinds[] = {
    {"rgba32", PF_RGBA32, 0, 0, 0, 0},
    {"rgba5551", PF_RGBA5551, 0, 0, 0, 0},
    // Two sets of 256 with alpha over the whole byte range, the second one current.
    {"index8 two sets", PF_INDEX8, CF_RGBA32, 512, 1, 256},
    // Three sets of 16, the second current: indices 16 to 31 read the third set, higher ones
    // lie outside the palette and read as black with alpha 0x80.
    {"index8 short palette", PF_INDEX8, CF_RGBA32, 48, 1, 256},
    {"index4 two sets", PF_INDEX4, CF_RGBA32, 32, 1, 16},
    // No alpha in the palette: every mode shows the colours.
    {"index8 without alpha", PF_INDEX8, CF_RGB24, 256, 0, 256},
};

class Seeded {
public:
    u8 Next() {
        State = State * 1103515245u + 12345u;
        return u8(State >> 16);
    }

private:
    unsigned State = 2024;
};

std::unique_ptr<PixelData_t> RandomImage(const ImageKind& kind, int width, int height) {
    Seeded random;
    auto image = std::make_unique<PixelData_t>();
    if (image->Create(width, height, kind.Format, kind.ClutFormat, kind.ClutCount) != 0)
        return nullptr;
    if (kind.ClutCount != 0) {
        for (int i = 0; i < kind.ClutCount; ++i)
            image->CLUT->SetColorAbs(
                i, RGBA_t(random.Next(), random.Next(), random.Next(), random.Next()));
        image->CLUT->SetPaletNum(kind.PaletNum);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (kind.ClutCount != 0)
                image->SetIndex(x, y, u8(random.Next() % kind.IndexLimit));
            else
                image->SetPixel(x, y,
                                RGBA_t(random.Next(), random.Next(), random.Next(), random.Next()));
        }
    return image;
}

QRgb WantColour(int mode, RGBA_t p, int x, int y) {
    const int c = ((x >> 3) ^ (y >> 3)) & 1 ? 0xC0 : 0x80;
    auto blend = [&](int v) { return u8((v * p.A + (128 - p.A) * c) >> 7); };
    switch (mode) {
    case 1:
        return qRgb(blend(p.R), blend(p.G), blend(p.B));
    case 2:
        return qRgb(p.A, p.A, p.A);
    case 3:
        return p.A == 0     ? qRgb(0, 0, 0)
               : p.A < 128  ? qRgb(255, 2 * p.A, 0)
               : p.A == 128 ? qRgb(255, 255, 255)
                            : qRgb(0, 2 * p.A - 256, 255);
    default:
        return qRgb(p.R, p.G, p.B);
    }
}

class RandomRows : public testing::TestWithParam<std::tuple<ImageKind, int, bool>> {};

TEST_P(RandomRows, EveryBitmapByteFollowsTheModesFormula) {
    const auto& [kind, mode, avx2] = GetParam();
    if (avx2 && !Avx2Available())
        GTEST_SKIP() << "no AVX2";
    const RowPath path(avx2);
    const int height = 19; // crosses two checker rows and ends inside a third
    for (int width : {1, 2, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 37, 48, 63, 64, 69, 95, 100}) {
        SCOPED_TRACE(width);
        auto image = RandomImage(kind, width, height);
        ASSERT_NE(image, nullptr);
        const PixelData_t& pixels = *image;
        TPixelImage view;
        view.SetPixelData(image.release(), mode);
        const bool alpha = pixels.HasAlpha();
        const int shown = alpha ? mode : 0;
        const int stride = view.DispImageStride;
        ASSERT_EQ(stride, (3 * width + 3) & ~3);
        const int used = 3 * width;
        for (int k = 0; k < height; ++k)
            for (int i = used; i < stride; ++i)
                view.DispImageBits[std::size_t(k) * stride + i] = 0xEE;
        view.BuildDispImage();

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(BitmapPixel(view, x, height - 1 - y),
                          WantColour(shown, pixels.GetPixel(x, y), x, y))
                    << x << "," << y;
        for (int k = 0; k < height; ++k)
            for (int i = used; i < stride; ++i)
                ASSERT_EQ(view.DispImageBits[std::size_t(k) * stride + i], 0xEE) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(KindsAndModes, RandomRows,
                         testing::Combine(testing::ValuesIn(Kinds), testing::Values(0, 1, 2, 3),
                                          testing::Bool()),
                         [](const testing::TestParamInfo<RandomRows::ParamType>& info) {
                             std::string name = std::get<0>(info.param).Name;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name + "_mode" + std::to_string(std::get<1>(info.param)) +
                                    (std::get<2>(info.param) ? "_avx2" : "_sse2");
                         });

} // namespace
