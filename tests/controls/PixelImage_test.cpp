// The image view's display bitmap: its layout, buffer and the four display modes.
#include <gtest/gtest.h>

#include <cstring>

#include "PixelImageTestUtil.h"

using namespace pixelimage_test;

namespace {

// A view that shows its image in a 64 x 64 client, the 16 x 16 image at (24, 24).
class ViewTest : public testing::Test {
protected:
    // The 64-pixel client leaves (64 - 16) / 2 = 24 pixels on each side of a 16 x 16 image, which
    // is the 24 that ShownAt adds.
    void SetUp() override {
        View.SetClientSize(64, 64);
        View.show();
    }
    // Gives the image to the view, which owns it from then on.
    void Show(std::unique_ptr<PixelData_t> image, int mode) {
        View.SetPixelData(image.release(), mode);
        View.SetScrollBarParams();
    }
    // Takes image coordinates and grabs the whole client again on each call, so it reads what is
    // painted now and not the bitmap in memory. The fixed offset holds only for a 16 x 16 image at
    // 1x zoom.
    QRgb ShownAt(int x, int y) { return Shown(View).pixel(24 + x, 24 + y); }

    TPixelImage View;
};

// ZoomRate counts 4096 as 1x, so a new view starts unscaled.
TEST(PixelImage, StartsWithoutImageOrBitmap) {
    TPixelImage view;
    EXPECT_EQ(view.GetPixelData(), nullptr);
    EXPECT_EQ(view.DispImageBits, nullptr);
    EXPECT_EQ(view.DispImageCapacity, 0);
    EXPECT_EQ(view.DispMode, 0);
    EXPECT_EQ(view.ZoomRate, 4096);
    EXPECT_EQ(view.OffsetX, 0);
    EXPECT_EQ(view.OffsetY, 0);
    EXPECT_EQ(view.GetCLUT(), nullptr);
    EXPECT_EQ(view.GetPaletCount(), 0);
}

// The constructor takes the image but leaves DispImageBits null, unlike SetPixelData, which builds
// the bitmap at once.
TEST(PixelImage, AnImageGivenAtConstructionBuildsNoBitmap) {
    TPixelImage view(nullptr, Distinct(4, 4).release());
    EXPECT_NE(view.GetPixelData(), nullptr);
    EXPECT_EQ(view.DispImageBits, nullptr);
}

// Deletion of the image shows through its virtual destructor.
struct ProbeImage : PixelData_t {
    // Points at a flag of the test, which must outlive the image because the destructor writes
    // through it.
    bool* Deleted;
    explicit ProbeImage(bool* deleted) : Deleted(deleted) {}
    ~ProbeImage() override { *Deleted = true; }
};

// Ownership is followed through two flags: replacing the first image must not delete it, while the
// view's destructor must delete the one it holds last. The inner block exists to end the view's
// life before the flags are read again.
TEST(PixelImage, OwnsItsImageButLeavesAReplacedOneToTheCaller) {
    bool firstDeleted = false, secondDeleted = false;
    auto* first = new ProbeImage(&firstDeleted);
    auto second = std::make_unique<ProbeImage>(&secondDeleted);
    {
        TPixelImage view;
        view.SetPixelData(first, -1);
        view.SetPixelData(second.get(), -1);
        EXPECT_FALSE(firstDeleted);
        // Until here the unique_ptr would have cleaned up; it lets go just before the view is
        // destroyed, as both deleting the image would be a double delete.
        second.release();
    }
    EXPECT_TRUE(secondDeleted);
    EXPECT_FALSE(firstDeleted);
    // The view gave this image up when it was replaced, so the test has to delete it.
    delete first;
}

// A positive biHeight means bottom-up rows in this bitmap header, so bitmap row k holds image row
// 1 - k. Pixel (2, 1) has the colour (4, 2, 0x30) and lies in row 0 as the bytes 30 02 04 from
// offset 6.
TEST(PixelImage, BitmapRowsAreBottomUpBlueGreenRed) {
    TPixelImage view;
    view.SetPixelData(Distinct(3, 2).release(), -1);
    ASSERT_NE(view.DispImageBits, nullptr);
    const BitmapInfoHeader& h = view.DispImageHeader;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 3);
    EXPECT_EQ(h.biHeight, 2);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, 0u);
    // Zero is allowed here for an uncompressed bitmap, whose size follows from width, height and
    // bit count.
    EXPECT_EQ(h.biSizeImage, 0u);
    EXPECT_EQ(view.DispImageStride, 12);
    for (int k = 0; k < 2; ++k)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(BitmapPixel(view, x, k), DistinctColour(x, 1 - k)) << x << "," << k;
}

// SetPixelData has already built the bitmap once, so the padding is marked afterwards and a second
// build is run over the marks. A row of 3 pixels uses bytes 0 to 8 of its 12, which leaves bytes 9
// to 11 as padding.
TEST(PixelImage, RowPaddingIsNotWritten) {
    TPixelImage view;
    view.SetPixelData(Distinct(3, 2).release(), -1);
    for (int k = 0; k < 2; ++k)
        std::memset(view.DispImageBits.get() + k * 12 + 9, 0xEE, 3);
    view.BuildDispImage();
    for (int k = 0; k < 2; ++k)
        for (int i = 9; i < 12; ++i)
            EXPECT_EQ(view.DispImageBits[k * 12 + i], 0xEE);
}

// The parameter is the image width and the stride wanted for it.
class StrideOfWidth : public testing::TestWithParam<std::pair<int, int>> {};

// The image is 3 rows high, so a newly made buffer must hold exactly three strides, padding
// included.
TEST_P(StrideOfWidth, PadsThreeBytesPerPixelToFour) {
    TPixelImage view;
    view.SetPixelData(Distinct(GetParam().first, 3).release(), -1);
    EXPECT_EQ(view.DispImageStride, GetParam().second);
    EXPECT_EQ(view.DispImageCapacity, 3 * GetParam().second);
}

// The rows need 3, 12 and 15 bytes: the first and last are rounded up to 4 and 16, and 12 is
// already a multiple of four and gets no padding.
INSTANTIATE_TEST_SUITE_P(Widths, StrideOfWidth,
                         testing::Values(std::pair(1, 4), std::pair(4, 12), std::pair(5, 16)));

// Both images have the same width, so the need depends on the height alone: 300 bytes already
// divide by four and have no padding.
struct BufferCase {
    int FirstHeight, SecondHeight; // of 100-pixel-wide images: 300 bytes a row
    int WantCapacity;
};

// Lets a failing case be reported by its two heights instead of by its raw bytes.
void PrintTo(const BufferCase& c, std::ostream* os) {
    *os << c.FirstHeight << " then " << c.SecondHeight;
}

class BitmapBuffer : public testing::TestWithParam<BufferCase> {};

// The first image makes a buffer of exactly its size; the second then either reuses that buffer or
// gets a new exact one. DispImageCapacity tells the two apart, as it stays at the old size on
// reuse.
TEST_P(BitmapBuffer, IsKeptFromOneToFourTimesTheNeedElseMadeExact) {
    const BufferCase& c = GetParam();
    TPixelImage view;
    auto first = Distinct(100, c.FirstHeight);
    // Passed with get() because the next SetPixelData replaces this image and hands it back, so
    // the unique_ptr stays its owner.
    view.SetPixelData(first.get(), -1);
    EXPECT_EQ(view.DispImageCapacity, 300 * c.FirstHeight);
    view.SetPixelData(Distinct(100, c.SecondHeight).release(), -1); // first stays ours
    EXPECT_EQ(view.DispImageCapacity, c.WantCapacity);
    // Row 0 must hold the last row of the second image, also when the buffer is larger than
    // needed: the rows start at the buffer's beginning.
    EXPECT_EQ(BitmapPixel(view, 99, 0), DistinctColour(99, c.SecondHeight - 1));
}

// The first need is 30000 bytes. A second need of 25 x 300 = 7500 is kept since 4 x 7500 = 30000
// still reaches the capacity; 24 x 300 = 7200 gives only 28800, so the buffer is remade with 7200
// bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, BitmapBuffer,
                         testing::Values(BufferCase{100, 100, 30000},   // same need
                                         BufferCase{100, 25, 30000},    // exactly a quarter
                                         BufferCase{100, 24, 7200},     // below a quarter
                                         BufferCase{100, 101, 30300})); // beyond the capacity

TEST(PixelImage, NoBitmapForAnInvalidImageAndNoneAfterANullImage) {
    TPixelImage view;
    auto invalid = std::make_unique<PixelData_t>(); // format 0, size 0; replaced, so ours
    view.SetPixelData(invalid.get(), -1);
    EXPECT_EQ(view.DispImageBits, nullptr);
    EXPECT_EQ(view.DispImageCapacity, 0);
    view.SetPixelData(Distinct(2, 2).release(), -1);
    EXPECT_NE(view.DispImageBits, nullptr);
    // Fetched before the view is given null, since afterwards the view no longer knows the image
    // and it could not be deleted.
    PixelData_t* shown = view.GetPixelData();
    view.SetPixelData(nullptr, -1);
    delete shown; // a replaced image is the caller's
    EXPECT_EQ(view.DispImageBits, nullptr);
    EXPECT_EQ(view.DispImageCapacity, 0);
}

// Setting the image already held has no effect at all, so a caller who wants another mode for it
// has to use SetDispMode.
TEST(PixelImage, SettingTheSameImageChangesNothingNotEvenTheMode) {
    TPixelImage view;
    auto* image = Distinct(2, 2).release();
    view.SetPixelData(image, -1);
    // Byte 0 is the blue of the bottom-left pixel, which a build sets to 0x30 for these images.
    // The mark 0x11 therefore survives only if nothing is rebuilt.
    view.DispImageBits[0] = 0x11;
    view.SetPixelData(image, 2);
    EXPECT_EQ(view.DispMode, 0);
    EXPECT_EQ(view.DispImageBits[0], 0x11); // not rebuilt
}

// An RGB24 image has no alpha, so a request for mode 1, 2 or 3 ends at mode 0. The view is in mode
// 0 already, hence there is nothing to rebuild and the marked byte stays.
TEST(PixelImage, AlphaModesNeedAnImageWithAlpha) {
    TPixelImage view;
    view.SetDispMode(1); // no image: nothing
    EXPECT_EQ(view.DispMode, 0);
    view.SetPixelData(Distinct(2, 2).release(), -1);
    view.DispImageBits[0] = 0x11;
    for (int mode : {1, 2, 3}) {
        view.SetDispMode(mode);
        EXPECT_EQ(view.DispMode, 0);
        EXPECT_EQ(view.DispImageBits[0], 0x11); // nothing rebuilt
    }
}

// SetPixelData stores the mode without looking at the image's alpha, while SetDispMode falls back
// to 0 for such an image. DispMode can therefore say 2 although the bitmap shows plain colours.
TEST(PixelImage, AModeGivenWithTheImageIsStoredButColoursShowWithoutAlpha) {
    TPixelImage view;
    view.SetPixelData(Distinct(2, 2).release(), 2);
    EXPECT_EQ(view.DispMode, 2);
    EXPECT_EQ(BitmapPixel(view, 0, 1), DistinctColour(0, 0));
    view.DispImageBits[0] = 0x11;
    view.SetDispMode(1);
    EXPECT_EQ(view.DispMode, 0);
    EXPECT_EQ(BitmapPixel(view, 0, 1), DistinctColour(0, 0)); // rebuilt
}

// One pixel of an RGBA image and the colour its display mode gives it.
struct ModeCase {
    int Mode;
    // The position matters in mode 1, where it chooses the checker square behind the pixel.
    int X, Y;
    // Alpha 128 is opaque; values up to 255 are possible and have results of their own in modes 1
    // and 3.
    RGBA_t Pixel;
    QRgb Want;
};

// The cast writes alpha as a number, where a byte would be printed as a character.
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << "mode " << c.Mode << " at " << c.X << "," << c.Y << " alpha " << int(c.Pixel.A);
}

// Takes the window from ViewTest and only the parameter interface from gtest, because
// TestWithParam would bring in a second testing::Test base.
class DisplayMode : public ViewTest, public testing::WithParamInterface<ModeCase> {};

// Checks the same pixel twice, in the bitmap and in the painted control, so an error in building
// can be told from one in painting.
TEST_P(DisplayMode, ShowsThePixelInTheModesColour) {
    const ModeCase& c = GetParam();
    auto image = MakeImage(16, 16, PF_RGBA32, [&](int x, int y) {
        // The pixels around it are opaque and of another colour, so a result read from a neighbour
        // does not match.
        return x == c.X && y == c.Y ? c.Pixel : RGBA_t(1, 2, 3, 128);
    });
    Show(std::move(image), c.Mode);
    EXPECT_EQ(View.DispMode, c.Mode);
    // Bitmap rows run bottom-up, so image row Y of 16 is row 15 - Y.
    EXPECT_EQ(BitmapPixel(View, c.X, 15 - c.Y), c.Want);
    EXPECT_EQ(ShownAt(c.X, c.Y), c.Want);
}

// The checker squares are 8 pixels wide: (8, 0) and (7, 15) differ from the top-left square in one
// direction and are 0xC0, while (8, 8) differs in both and is 0x80 again. In mode 3, alpha 200
// gives green 2 x 200 - 256 = 144.
INSTANTIATE_TEST_SUITE_P(
    Colours, DisplayMode,
    testing::Values(
        ModeCase{0, 3, 4, RGBA_t(10, 20, 30, 0), qRgb(10, 20, 30)},
        // Blend: the bare checkerboard at alpha 0, 0x80 in the top-left square.
        ModeCase{1, 0, 0, RGBA_t(200, 100, 50, 0), qRgb(0x80, 0x80, 0x80)},
        ModeCase{1, 8, 0, RGBA_t(200, 100, 50, 0), qRgb(0xC0, 0xC0, 0xC0)},
        ModeCase{1, 8, 8, RGBA_t(200, 100, 50, 0), qRgb(0x80, 0x80, 0x80)},
        ModeCase{1, 7, 15, RGBA_t(200, 100, 50, 0), qRgb(0xC0, 0xC0, 0xC0)},
        ModeCase{1, 5, 5, RGBA_t(200, 100, 50, 128), qRgb(200, 100, 50)},
        // (255 x 64 + 64 x 192) >> 7 = 223; (64 x 192) >> 7 = 96.
        ModeCase{1, 8, 0, RGBA_t(255, 0, 0, 64), qRgb(223, 96, 96)},
        // Alpha beyond opaque: 40641 >> 7 = 317 stored as 61; -16256 >> 7 = -127 as 129.
        ModeCase{1, 8, 0, RGBA_t(255, 255, 255, 255), qRgb(61, 61, 61)},
        ModeCase{1, 0, 0, RGBA_t(0, 0, 0, 255), qRgb(129, 129, 129)},
        ModeCase{2, 2, 2, RGBA_t(9, 9, 9, 0), qRgb(0, 0, 0)},
        ModeCase{2, 2, 2, RGBA_t(9, 9, 9, 128), qRgb(128, 128, 128)},
        ModeCase{2, 2, 2, RGBA_t(9, 9, 9, 200), qRgb(200, 200, 200)},
        ModeCase{3, 2, 2, RGBA_t(9, 9, 9, 0), qRgb(0, 0, 0)},
        ModeCase{3, 2, 2, RGBA_t(9, 9, 9, 1), qRgb(255, 2, 0)},
        ModeCase{3, 2, 2, RGBA_t(9, 9, 9, 64), qRgb(255, 128, 0)},
        ModeCase{3, 2, 2, RGBA_t(9, 9, 9, 127), qRgb(255, 254, 0)},
        ModeCase{3, 2, 2, RGBA_t(9, 9, 9, 128), qRgb(255, 255, 255)},
        ModeCase{3, 2, 2, RGBA_t(9, 9, 9, 129), qRgb(0, 2, 255)},
        ModeCase{3, 2, 2, RGBA_t(9, 9, 9, 200), qRgb(0, 144, 255)},
        ModeCase{3, 2, 2, RGBA_t(9, 9, 9, 255), qRgb(0, 254, 255)},
        // Any other mode is treated as the false colours.
        ModeCase{7, 2, 2, RGBA_t(9, 9, 9, 64), qRgb(255, 128, 0)}));

TEST_F(ViewTest, SwitchingModesRebuildsInTheSameBuffer) {
    Show(MakeImage(16, 16, PF_RGBA32, [](int, int) { return RGBA_t(40, 50, 60, 64); }), 1);
    // Kept only to compare addresses: the image size does not change between modes, so the buffer
    // must be reused.
    const u8* buffer = View.DispImageBits.get();
    View.SetDispMode(2);
    EXPECT_EQ(View.DispMode, 2);
    EXPECT_EQ(View.DispImageBits.get(), buffer);
    EXPECT_EQ(ShownAt(0, 0), qRgb(64, 64, 64));
    View.SetDispMode(0);
    EXPECT_EQ(ShownAt(0, 0), qRgb(40, 50, 60));
}

// An 8-bit image of two palette sets: entry i of set 0 is red i, of set 1 blue i.
std::unique_ptr<PixelData_t> TwoSetImage(CLUTFormat_t format) {
    auto image = std::make_unique<PixelData_t>();
    if (image->Create(16, 16, PF_INDEX8, format, 512) != 0)
        return nullptr;
    // SetColorAbs counts entries through all sets, so entry i of the second set is 256 + i. The
    // alpha of set 0 is half the index, at most 127, which keeps it apart from the colour value.
    for (int i = 0; i < 256; ++i) {
        image->CLUT->SetColorAbs(i, RGBA_t(u8(i), 0, 0, u8(i / 2)));
        image->CLUT->SetColorAbs(256 + i, RGBA_t(0, 0, u8(i), 128));
    }
    // The index y * 16 + x runs through 0 to 255, so each palette entry is shown by exactly one
    // pixel.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image->SetIndex(x, y, u8(y * 16 + x));
    return image;
}

// Pixel (5, 1) has index 1 * 16 + 5 = 21, red 21 in set 0 and blue 21 in set 1. The picture must
// follow SetPaletNum without a further call.
TEST_F(ViewTest, AnIndexedImageShowsItsCurrentPaletteSet) {
    Show(TwoSetImage(CF_RGBA32), -1);
    EXPECT_EQ(View.GetPaletCount(), 2);
    EXPECT_EQ(View.GetPaletNum(), 0);
    EXPECT_EQ(ShownAt(5, 1), qRgb(21, 0, 0));
    EXPECT_TRUE(View.SetPaletNum(1));
    EXPECT_EQ(View.GetPaletNum(), 1);
    EXPECT_EQ(ShownAt(5, 1), qRgb(0, 0, 21));
    EXPECT_EQ(View.GetCLUT(), View.GetPixelData()->CLUT.get());
}

// The pixels hold indices only, so the alpha shown in mode 2 has to come from their palette
// entries.
TEST_F(ViewTest, PaletteAlphaShowsInTheAlphaModes) {
    Show(TwoSetImage(CF_RGBA32), 2);
    EXPECT_EQ(ShownAt(4, 2), qRgb(18, 18, 18)); // entry 36, alpha 18
}

TEST(PixelImage, PaletteSetsOutOfRangeAreRefused) {
    TPixelImage view;
    view.SetPixelData(TwoSetImage(CF_RGBA32).release(), -1);
    // The bottom-left pixel has index 240, with blue 0 in set 0 and 240 in set 1, so a rebuild
    // with either set would overwrite this mark.
    view.DispImageBits[0] = 0x11;
    EXPECT_FALSE(view.SetPaletNum(2));
    EXPECT_FALSE(view.SetPaletNum(-1));
    EXPECT_EQ(view.GetPaletNum(), 0);
    EXPECT_EQ(view.DispImageBits[0], 0x11);
}

// GetPaletNum gives 0 here as well, so only the count or the null palette tells that there are no
// sets; even set 0 is refused.
TEST(PixelImage, ADirectColourImageHasNoPaletteSets) {
    TPixelImage view;
    view.SetPixelData(Distinct(4, 4).release(), -1);
    EXPECT_EQ(view.GetCLUT(), nullptr);
    EXPECT_EQ(view.GetPaletNum(), 0);
    EXPECT_EQ(view.GetPaletCount(), 0);
    EXPECT_FALSE(view.SetPaletNum(0));
}

} // namespace

namespace {

// Every byte of a display bitmap of seeded random pixels, against the modes' formulas; the
// width leaves a partial block at each row's end and one padding byte, which stays unwritten.
class RandomImage : public testing::TestWithParam<int> {};

TEST_P(RandomImage, EveryBitmapByteFollowsTheModesFormula) {
    const int mode = GetParam();
    const int width = 37, height = 19;
    // A fixed seed gives the same pixels in each run, so a failure can be repeated. The unsigned
    // arithmetic wraps, which is well defined.
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, since the lowest bits of such a generator repeat after very few
        // steps.
        return u8(seed >> 16);
    };
    auto image = MakeImage(width, height, PF_RGBA32,
                           [&](int, int) { return RGBA_t(next(), next(), next(), next()); });
    // Stays valid after release(), because the view then owns the image and lives to the end of
    // the test.
    const PixelData_t& pixels = *image;
    TPixelImage view;
    view.SetPixelData(image.release(), mode);
    ASSERT_EQ(view.DispImageStride, 112);
    // A row uses 3 x 37 = 111 bytes, so byte 111 is its single padding byte. It is marked after
    // the first build and the bitmap is then built again.
    for (int k = 0; k < height; ++k)
        view.DispImageBits[std::size_t(k) * 112 + 111] = 0xEE;
    view.BuildDispImage();

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Read back from the image, so the order in which the four random arguments were
            // evaluated does not matter.
            const RGBA_t p = pixels.GetPixel(x, y);
            const int c = ((x >> 3) ^ (y >> 3)) & 1 ? 0xC0 : 0x80;
            // The sum can leave the byte range once alpha exceeds 128, and u8 keeps the low eight
            // bits. With v = 10, alpha 200 and c = 0x80 it is 2000 - 9216 = -7216, shifted to -57
            // and stored as 199.
            auto blend = [&](int v) { return u8((v * p.A + (128 - p.A) * c) >> 7); };
            QRgb want = qRgb(p.R, p.G, p.B);
            if (mode == 1)
                want = qRgb(blend(p.R), blend(p.G), blend(p.B));
            else if (mode == 2)
                want = qRgb(p.A, p.A, p.A);
            else if (mode == 3)
                want = p.A == 0     ? qRgb(0, 0, 0)
                       : p.A < 128  ? qRgb(255, 2 * p.A, 0)
                       : p.A == 128 ? qRgb(255, 255, 255)
                                    : qRgb(0, 2 * p.A - 256, 255);
            ASSERT_EQ(BitmapPixel(view, x, height - 1 - y), want) << x << "," << y;
        }
    for (int k = 0; k < height; ++k)
        EXPECT_EQ(view.DispImageBits[std::size_t(k) * 112 + 111], 0xEE) << k;
}

INSTANTIATE_TEST_SUITE_P(Modes, RandomImage, testing::Values(0, 1, 2, 3));

} // namespace
