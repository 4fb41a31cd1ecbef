/*
 * Checks two image-to-palette reducers, one that maps pixels straight to palette places and one
 * that diffuses the rounding error in a serpentine walk. Small cases compare the colours a
 * recording selector was asked for, or the indices written, with figures worked out by hand. The
 * larger cases build a seeded random palette and image, run a reducer under several path settings
 * and compare it with a literal pixel-by-pixel version defined here. Those settings are static
 * members shared by the whole test program, so each test that changes them sets them back before
 * it can return.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "AllocFail.h"
#include "ColourTestUtil.h"
#include "colour/xlReduceColor.h"

namespace {

using ColourTest::MakeImage;
using ColourTest::MakeIndexed;
using ColourTest::ProgressLog;
using ColourTest::Red;

// Selectors that record every colour they are asked for, in order.
template <class Base> struct Recording : Base {
    // Mutable because the overridden query is const. A test reads the list after Reduce returns,
    // so the selector has to outlive the call.
    mutable std::vector<RGBA_t> Asked;
    int GetCellIndex(RGBA_t colour) const override {
        Asked.push_back(colour);
        // The answer is that of Base, so recording does not change which palette places, and hence
        // which errors, the reducer works with.
        return Base::GetCellIndex(colour);
    }
};

// Flattens the image row by row, left to right, whatever order the reducer visited the pixels in.
// Expected vectors compared with it must use that layout.
std::vector<int> Indices(const PixelData_t& image) {
    std::vector<int> indices;
    for (int y = 0; y < image.Height; y++)
        for (int x = 0; x < image.Width; x++)
            indices.push_back(image.GetIndex(x, y));
    return indices;
}

// ---- error diffusion figures ----

struct DiffuseCase {
    // Becomes the last part of the test's name, so it has to be unique in the suite and made of
    // letters, digits and underscores, as GoogleTest demands.
    const char* Name;
    int Width, Height;
    std::vector<int> Reds;    // source pixels, row by row (green and blue 0)
    std::vector<int> Palette; // palette reds
    int Power;
    std::vector<int> Asked; // reds of the corrected colours, in the order visited
};

class ErrorDiffusionTest : public ::testing::TestWithParam<DiffuseCase> {};

// Compares what the selector was asked, not the indices written: with a palette of one colour each
// index would be 0 and a wrong error would not show.
TEST_P(ErrorDiffusionTest, CorrectedColoursCarryTheShiftedErrors) {
    const DiffuseCase& c = GetParam();
    std::vector<RGBA_t> pixels, palette;
    for (int r : c.Reds)
        pixels.push_back(Red(r));
    for (int r : c.Palette)
        palette.push_back(Red(r));
    auto src = MakeImage(c.Width, c.Height, false, pixels);
    auto dst = MakeIndexed(c.Width, c.Height, false, 16, palette);
    Recording<xlReduceColorSelect_t> select;
    xlReduceColorErrorDiff_t reducer;
    reducer.DiffusePower = c.Power;
    reducer.Reduce(dst.get(), src.get(), &select, int(palette.size()));
    std::vector<int> asked;
    for (RGBA_t v : select.Asked) {
        // Sources and palettes differ in red alone, so a value here would mean that error had
        // leaked from one channel into another.
        EXPECT_EQ(v.G, 0);
        EXPECT_EQ(v.A, 0);
        asked.push_back(v.R);
    }
    EXPECT_EQ(asked, c.Asked);
    // The error rows belong to a single Reduce call; the reducer must have let go of both by the
    // time it returns.
    EXPECT_EQ(reducer.ErrRowA, nullptr);
    EXPECT_EQ(reducer.ErrRowB, nullptr);
}

// Power 8: +10 gives e = 80, f = 4, g = 1; then 14 (f = 6, g = 1), the second row runs right to
// left: 10 + 1 + 6 = 17 (f = 7), 10 + 4 + 1 + 7 = 22.
// Power 8: -10 gives e = -80, f = -5, g = -2; then 5 (f = -7, g = -2); 10 - 2 - 7 = 1 (f = -9);
// 10 - 5 - 2 - 9 = -6, clamped to 0.
// Power 1: +1 gives f = g = 0; -1 gives f = 0, g = -1, so the second row gets 1 - 1 = 0 and, with
// the forward error of that pixel (e = -2, f = -1), 1 - 1 - 1 = -1 clamped to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorDiffusionTest,
    ::testing::Values(
        DiffuseCase{"PlusTenAtEight", 2, 2, {10, 10, 10, 10}, {0}, 8, {10, 14, 17, 22}},
        DiffuseCase{"MinusTenAtEight", 2, 2, {10, 10, 10, 10}, {20}, 8, {10, 5, 1, 0}},
        DiffuseCase{"PlusOneAtOne", 2, 2, {1, 1, 1, 1}, {0}, 1, {1, 1, 1, 1}},
        DiffuseCase{"MinusOneAtOne", 2, 2, {1, 1, 1, 1}, {2}, 1, {1, 1, 0, 0}},
        DiffuseCase{"ClampedAbove", 2, 1, {46, 250}, {0}, 8, {46, 255}}, // f = 20: 270 -> 255
        DiffuseCase{"OnePixelWide", 1, 3, {10, 10, 10}, {0}, 8, {10, 14, 16}},
        DiffuseCase{"ExactColoursPassNoError", 2, 2, {10, 10, 10, 10}, {10}, 8, {10, 10, 10, 10}},
        DiffuseCase{"OddRowsRunRightToLeft",
                    3,
                    2,
                    {10, 20, 30, 40, 50, 60},
                    {10, 20, 30, 40, 50, 60},
                    8,
                    {10, 20, 30, 60, 50, 40}},
        DiffuseCase{"PowerThree", 3, 1, {100, 0, 0}, {0}, 3, {100, 16, 2}}),
    [](const ::testing::TestParamInfo<DiffuseCase>& info) { return info.param.Name; });

// The source has alpha both times; what changes is the destination. Alpha 10 against palette alpha
// 0 at power 8 gives e = 80 and f = 4, so the second pixel is asked with alpha 4. Without alpha in
// the destination the selector sees alpha 0 for both pixels, even for the one that holds 10.
TEST(ErrorDiffusion, AlphaErrorIsDiffusedOnlyWithAnAlphaPalette) {
    const std::vector<RGBA_t> pixels = {RGBA_t(0, 0, 0, 10), RGBA_t(0, 0, 0, 0)};
    auto src = MakeImage(2, 1, true, pixels);
    for (bool alpha : {true, false}) {
        auto dst = MakeIndexed(2, 1, alpha, 16, {RGBA_t(0, 0, 0, 0)});
        xlReduceColorErrorDiff_t reducer;
        reducer.DiffusePower = 8;
        std::vector<RGBA_t> asked;
        if (alpha) {
            Recording<xlReduceColorSelectAlpha_t> select;
            reducer.Reduce(dst.get(), src.get(), &select, 1);
            // Copied out because the selector, whose type depends on the branch, ends with this
            // block.
            asked = select.Asked;
        } else {
            Recording<xlReduceColorSelect_t> select;
            reducer.Reduce(dst.get(), src.get(), &select, 1);
            asked = select.Asked;
        }
        if (alpha)
            EXPECT_EQ(asked, (std::vector<RGBA_t>{RGBA_t(0, 0, 0, 10), RGBA_t(0, 0, 0, 4)}));
        else
            EXPECT_EQ(asked, (std::vector<RGBA_t>{RGBA_t(0, 0, 0, 0), RGBA_t(0, 0, 0, 0)}));
    }
}

TEST(ErrorDiffusion, EveryChannelCarriesItsOwnError) {
    // +10 red, -10 green, +20 blue at power 8: f = 4, -5, 8 into the next pixel.
    auto src = MakeImage(2, 1, false, {RGBA_t(60, 40, 70, 0), RGBA_t(50, 50, 50, 0)});
    auto dst = MakeIndexed(2, 1, false, 16, {RGBA_t(50, 50, 50, 0)});
    Recording<xlReduceColorSelect_t> select;
    xlReduceColorErrorDiff_t reducer;
    reducer.DiffusePower = 8;
    reducer.Reduce(dst.get(), src.get(), &select, 1);
    // Fatal, since the next line reads the second element and would run past the end of a shorter
    // list.
    ASSERT_EQ(select.Asked.size(), 2u);
    EXPECT_EQ(select.Asked[1], RGBA_t(54, 45, 58, 0));
}

TEST(ErrorDiffusion, FailedErrorRowsLeaveTheIndicesUnwritten) {
    auto src = MakeImage(5, 2, false, [](int x, int y) { return Red(x * 40 + y); });
    auto dst = MakeIndexed(5, 2, false, 16, {Red(0), Red(200)});
    // With two colours the valid indices are 0 and 1, so 0xEE cannot be a result and any index
    // written before the exception would stand out.
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 5; x++)
            dst->SetIndex(x, y, 0xEE);
    xlReduceColorSelect_t select;
    xlReduceColorErrorDiff_t reducer;
    {
        // The size of one error row: five pixels plus a spare slot at each end, three channels a
        // slot, one int a channel. It has to follow the reducer's row layout, or the intended
        // allocation will not be the one that fails.
        AllocFail::Scope fail((5 + 2) * 3 * sizeof(int));
        EXPECT_THROW(reducer.Reduce(dst.get(), src.get(), &select, 2), std::bad_alloc);
    }
    EXPECT_EQ(Indices(*dst), std::vector<int>(10, 0xEE));
}

// ---- both reducers ----

TEST(ReduceColor, PlainMappingGivesEveryPixelTheSelectorsAnswer) {
    ColourTest::Lcg random(5);
    std::vector<RGBA_t> palette;
    for (int i = 0; i < 16; i++)
        palette.push_back(RGBA_t::FromWord(random.Next() & 0xFFFFFF));
    // Runs of equal colours, and colours that come back later in the image.
    auto src = MakeImage(23, 7, false, [&](int x, int y) {
        // Five colours in runs of three pixels, shifted by one pixel column group on each row. The
        // largest, 4 * 0x2F3B47 = 0xBCED1C, still fits in 24 bits, so the alpha byte stays 0.
        return RGBA_t::FromWord(((x / 3 + y) % 5) * 0x2F3B47u);
    });
    auto dst = MakeIndexed(23, 7, false, 16, palette);
    xlReduceColorSelect_t select;
    xlReduceColor_t reducer;
    reducer.Reduce(dst.get(), src.get(), &select, 16);
    // A second selector with a palette of its own, so the expected answers do not lean on what
    // Reduce left behind in the first one.
    xlReduceColorSelect_t reference;
    CLUT_t clut(CF_RGB24, 16);
    for (int i = 0; i < 16; i++)
        clut.SetColor(i, palette[std::size_t(i)]);
    reference.SetCLUT(&clut, 16);
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 23; x++)
            ASSERT_EQ(dst->GetIndex(x, y), reference.SelectColor(src->GetPixel(x, y)));
}

TEST(ReduceColor, TiesGoToTheCellsHeadWhereverItStandsInThePalette) {
    // Every pixel lies as near to place 3 as to a later place, the nearest colour to the centre
    // of the pixels' cell and so the head of its list: place 11, which the widest search
    // compares in the other half of its registers, or place 5, in the same half.
    for (bool alpha : {false, true})
        for (int later : {11, 5}) {
            SCOPED_TRACE(testing::Message() << (alpha ? "alpha, " : "") << "place " << later);
            std::vector<RGBA_t> palette;
            for (int i = 0; i < 16; i++)
                palette.push_back(RGBA_t(u8(200 + 3 * i), u8(10 * i), u8(250 - 5 * i), 255));
            // Cells of 16 values a channel without alpha, centred on 40; of 32 with it, on 48.
            const RGBA_t pixel = alpha ? RGBA_t(48, 48, 48, 44) : RGBA_t(40, 40, 37, 0);
            // Without alpha the pixel's blue 37 is 4 away from both 33 and 41, but 41 is 1 from
            // the cell centre 40 while 33 is 7 away. With alpha, 44 is 4 from both 40 and 48, and
            // 48 is the centre itself. The other entries have red 200 or more and stay out of the
            // contest.
            palette[3] = alpha ? RGBA_t(48, 48, 48, 40) : RGBA_t(40, 40, 33, 0);
            palette[std::size_t(later)] = alpha ? RGBA_t(48, 48, 48, 48) : RGBA_t(40, 40, 41, 0);
            auto src = MakeImage(24, 2, alpha, [&](int, int) { return pixel; });
            for (bool with512 : {true, false}) {
                // Static, so it acts on the reducer made further down and on those of later tests
                // too.
                xlReduceColor_t::Paths512 = with512;
                auto dst = MakeIndexed(24, 2, alpha, 16, palette);
                std::unique_ptr<xlReduceColorSelect_t> select;
                if (alpha)
                    select = std::make_unique<xlReduceColorSelectAlpha_t>();
                else
                    select = std::make_unique<xlReduceColorSelect_t>();
                xlReduceColor_t reducer;
                reducer.Reduce(dst.get(), src.get(), select.get(), 16);
                // Set back before the checks, so that nothing that follows runs with the narrower
                // setting.
                xlReduceColor_t::Paths512 = true;
                // Asks the selector directly as well, which shows that the tie rule is the
                // selector's own and that the reducer's faster search has to match it.
                EXPECT_EQ(select->SelectColor(pixel), later);
                EXPECT_EQ(Indices(*dst), std::vector<int>(48, later));
            }
        }
}

// Grey 100 is 10 from 90 and 20 from 120, so plain mapping gives 0 throughout. With diffusion the
// first row asks 100, then 104 (e = 80, f = 4), then 106 (e = 112, f = 6); 106 is nearer to 120,
// so the third pixel already gets 1.
TEST(ReduceColor, PlainMappingOfEqualColoursIsEqualButDiffusionVaries) {
    auto src = MakeImage(16, 4, false, [](int, int) { return RGBA_t(100, 100, 100, 0); });
    auto dst = MakeIndexed(16, 4, false, 16, {RGBA_t(90, 90, 90, 0), RGBA_t(120, 120, 120, 0)});
    xlReduceColorSelect_t select;
    xlReduceColor_t plain;
    plain.Reduce(dst.get(), src.get(), &select, 2);
    EXPECT_EQ(Indices(*dst), std::vector<int>(64, 0));
    xlReduceColorErrorDiff_t diffuse;
    diffuse.DiffusePower = 8;
    diffuse.Reduce(dst.get(), src.get(), &select, 2);
    std::vector<int> indices = Indices(*dst);
    EXPECT_NE(std::count(indices.begin(), indices.end(), 1), 0);
    EXPECT_NE(std::count(indices.begin(), indices.end(), 0), 0);
}

TEST(ReduceColor, SourcesAreReadAsGetPixelGivesThem) {
    // A 16-bit image keeps four byte planes; an indexed source gives its palette's colours.
    const std::vector<RGBA_t> palette = {RGBA_t(0, 0, 0, 0), RGBA_t(0, 0, 0, 0x80),
                                         RGBA_t(250, 250, 250, 0x80)};
    auto src16 = std::make_unique<PixelData_t>();
    src16->Create(3, 1, PF_RGBA5551, 0, 0);
    src16->SetPixel(0, 0, RGBA_t(0, 0, 0, 0));
    src16->SetPixel(1, 0, RGBA_t(0, 0, 0, 0x80));
    src16->SetPixel(2, 0, RGBA_t(240, 250, 255, 0x80));
    // Holds the same three colours as the destination palette but in reverse order, so copying
    // indices instead of looking up colours would give wrong results.
    auto indexed = MakeIndexed(3, 1, true, 16, palette);
    indexed->SetIndex(0, 0, 2);
    indexed->SetIndex(1, 0, 1);
    indexed->SetIndex(2, 0, 0);
    for (PixelData_t* src : {src16.get(), indexed.get()}) {
        auto dst = MakeIndexed(3, 1, true, 16, palette);
        xlReduceColorSelectAlpha_t select;
        xlReduceColor_t reducer;
        reducer.Reduce(dst.get(), src, &select, 3);
        // Compares just the alpha byte, the top one of the word. The colour may differ, as the
        // palette has no exact match for a pixel such as 240, 250, 255.
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(dst->CLUT->GetColor(dst->GetIndex(x, 0)).Word() & 0xFF000000u,
                      src->GetPixel(x, 0).Word() & 0xFF000000u);
    }
}

// Red(x * 80) matches palette place x exactly, so no error arises and a source row maps to 0, 1,
// 2, 3. The destination keeps the first two of each of its two rows; indices running on past a
// row's end would show up as 2 or 3.
TEST(ReduceColor, ASmallerDestinationGetsOnlyTheIndicesThatFit) {
    auto src = MakeImage(4, 3, false, [](int x, int) { return Red(x * 80); });
    auto dst = MakeIndexed(2, 2, false, 16, {Red(0), Red(80), Red(160), Red(240)});
    xlReduceColorSelect_t select;
    xlReduceColorErrorDiff_t diffuse;
    diffuse.Reduce(dst.get(), src.get(), &select, 4);
    xlReduceColor_t plain;
    // Overwrites the indices of the diffusion run, so the check below is on the plain mapping; the
    // diffusion run has to get through the size mismatch.
    plain.Reduce(dst.get(), src.get(), &select, 4);
    EXPECT_EQ(Indices(*dst), (std::vector<int>{0, 1, 0, 1}));
}

TEST(ReduceColor, ProgressAfterEveryRow) {
    auto src = MakeImage(3, 4, false, [](int x, int y) { return Red(x + 10 * y); });
    auto dst = MakeIndexed(3, 4, false, 16, {Red(0), Red(30)});
    // Pairs of row number, counted from 0, and image height, so the last call reports 3 of 4 and
    // not 4 of 4.
    const std::vector<std::pair<int, int>> rows = {{0, 4}, {1, 4}, {2, 4}, {3, 4}};
    xlReduceColorSelect_t select;
    xlReduceColor_t plain;
    plain.ProgressFunc = ProgressLog::Hook;
    // The log is shared between runs; without clearing it, earlier calls would be counted as this
    // reducer's.
    ProgressLog::Calls().clear();
    plain.Reduce(dst.get(), src.get(), &select, 2);
    EXPECT_EQ(ProgressLog::Calls(), rows);
    xlReduceColorErrorDiff_t diffuse;
    diffuse.ProgressFunc = ProgressLog::Hook;
    ProgressLog::Calls().clear();
    diffuse.Reduce(dst.get(), src.get(), &select, 2);
    EXPECT_EQ(ProgressLog::Calls(), rows);
    xlReduceColor_t silent;
    silent.Reduce(dst.get(), src.get(), &select, 2); // no hook: nothing to call
}

// Red 250 equals the third entry, but with a count of 2 that entry must not take part, so the
// pixel goes to place 1, red 240.
TEST(ReduceColor, ReduceLoadsThePaletteIntoTheSelector) {
    auto src = MakeImage(2, 1, false, {Red(0), Red(250)});
    auto dst = MakeIndexed(2, 1, false, 16, {Red(0), Red(240), Red(250)});
    xlReduceColorSelect_t select;
    xlReduceColor_t reducer;
    reducer.Reduce(dst.get(), src.get(), &select, 2); // only the first two entries count
    EXPECT_EQ(select.Count, 2);
    EXPECT_EQ(Indices(*dst), (std::vector<int>{0, 1}));
}

// ---- the reducers against their literal versions ----

// A selector of the given class that answers through its cell lists and the plain walk.
template <class Base> struct Walking : Base {
    // Forwards unchanged, so the answers are those of Base; the class differs just in overriding
    // the method.
    int GetCellIndex(RGBA_t colour) const override { return Base::GetCellIndex(colour); }
};

// The plain mapping, pixel by pixel.
std::vector<int> LiteralPlain(const PixelData_t& src, xlReduceColorSelect_t& select) {
    // The selector must already hold its palette; unlike Reduce, this function does not load one.
    std::vector<int> indices;
    for (int y = 0; y < src.Height; y++)
        for (int x = 0; x < src.Width; x++)
            indices.push_back(select.SelectColor(src.GetPixel(x, y)));
    return indices;
}

// Serpentine error diffusion with two int rows of (w + 2) slots, step by step.
std::vector<int> LiteralDiffusion(const PixelData_t& src, const CLUT_t& clut,
                                  xlReduceColorSelect_t& select, int ch, int power) {
    const int w = src.Width, h = src.Height;
    // Pixel x owns slot x + 1, which leaves a spare slot at either end. Both rows start at zero,
    // so the first image row is read without any error added.
    std::vector<int> rowA(std::size_t(w + 2) * std::size_t(ch)),
        rowB(std::size_t(w + 2) * std::size_t(ch));
    std::vector<int> indices(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; y++) {
        const bool even = y % 2 == 0;
        int* current = even ? rowA.data() : rowB.data();
        int* next = even ? rowB.data() : rowA.data();
        const int step = even ? 1 : -1;
        for (int n = 0; n < w; n++) {
            // Even rows run left to right and odd rows right to left. At width 3 an odd row visits
            // x = 2, 1, 0.
            const int x = even ? n : w - 1 - n;
            int* here = current + (x + 1) * ch;
            RGBA_t c = src.GetPixel(x, y);
            // Alpha stays 0 when ch is 3, so the selector is then asked without the source's
            // alpha.
            int v[4] = {0, 0, 0, 0};
            for (int k = 0; k < ch; k++) {
                v[k] = std::clamp(int(c.Channel(k)) + here[k], 0, 255);
                // The two rows swap roles on each line, so this slot collects errors again for the
                // row after next. Left uncleared, it would add the same error twice.
                here[k] = 0;
            }
            const int i = select.SelectColor(RGBA_t(u8(v[0]), u8(v[1]), u8(v[2]), u8(v[3])));
            // Stored by position, not by visit, so the result lines up with Indices() on
            // right-to-left rows too.
            indices[std::size_t(y * w + x)] = i;
            const RGBA_t p = clut.GetColor(i);
            for (int k = 0; k < ch; k++) {
                // Measured from the clamped value, so what clamping cuts off is lost: a sum of 270
                // counts as 255 and the other 15 is not passed on.
                const int e = (v[k] - p.Channel(k)) * power;
                // For v = 100, p = 0 and power 3: e = 300, t = 37, f = 263 >> 4 = 16, g = 4. The
                // shifts round down, not towards zero, so e = -80 gives t = -10, f = -5 and g =
                // -2. Replacing them with divisions would change the negative errors.
                const int t = e >> 3, f = (e - t) >> 4, g = t >> 3;
                // The pixel ahead and the one below receive f, the two diagonals below receive g.
                // At a row's ends some of this lands in the spare slots, which are written but
                // never read, so no edge test is needed.
                current[(x + 1 + step) * ch + k] += f;
                next[(x + 1) * ch + k] += f;
                next[x * ch + k] += g;
                next[(x + 2) * ch + k] += g;
            }
        }
    }
    return indices;
}

struct LiteralCase {
    const char* Name;
    bool Alpha;
    int Width, Height, Colours;
    // One weight for each of the four channels; the cases range from 0 to 300.
    int Priority[4];
    // Fixes the palette and the image, so a failing case can be run again with the same data.
    u32 Seed;
    // The palette crowded into a corner of 32 values a channel and the image around it, so
    // that parts hold more candidates than a short run.
    bool Crowded = false;
};
// GoogleTest finds this through the argument's namespace and prints the case by name instead of
// dumping its bytes.
void PrintTo(const LiteralCase& c, std::ostream* os) {
    *os << c.Name;
}

class ReducerLiteralTest : public ::testing::TestWithParam<LiteralCase> {
protected:
    // A random palette (some entries repeated, some far apart) and an image of smooth areas,
    // noise and colours of the palette, so answers tie, runs repeat and errors build up.
    void SetUp() override {
        const LiteralCase& c = GetParam();
        ColourTest::Lcg random(c.Seed);
        const u32 mask = c.Alpha ? 0xFFFFFFFFu : 0xFFFFFFu;
        // Black and white, the widest spread possible. The loop below then starts at 2 and adds
        // nothing.
        if (c.Colours == 2)
            Palette = {RGBA_t::FromWord(0), RGBA_t::FromWord(0xFFFFFFFFu & mask)};
        // Place 8 repeats place 2, place 17 repeats place 5 and so on, which gives exact ties
        // between two places.
        for (int i = int(Palette.size()); i < c.Colours; i++)
            Palette.push_back(i % 9 == 8 ? Palette[std::size_t(i / 3)]
                                         : RGBA_t::FromWord(random.Next() << 8 ^ random.Next()));
        // Keeps the spread bits of each byte and sets the corner bits. A palette byte ends up in
        // 0x60 to 0x7F. An image byte always has 0x50 set, so 0x00 becomes 0x50 and 0x20 becomes
        // 0x70. Palette colours reused in the image move as well: 0x65 turns into 0x75.
        const auto crowd = [&c](u32 word, u32 spread, u32 corner) {
            return c.Crowded ? (word & spread) | corner : word;
        };
        for (RGBA_t& p : Palette)
            p = RGBA_t::FromWord(crowd(p.Word(), 0x1F1F1F1Fu, 0x60606060u) & mask);
        std::vector<RGBA_t> pixels;
        for (int y = 0; y < c.Height; y++)
            for (int x = 0; x < c.Width; x++) {
                // Splits the image into blocks of 7 by 5 pixels that cycle through four kinds
                // along both axes: gradient, noise, palette colours and near-equal dark greys. An
                // image one pixel wide still meets several kinds going down.
                const int kind = (x / 7 + y / 5) % 4;
                u32 word = kind == 0   ? u32(x * 3 + y * 5) * 0x010203u + u32(y) * 0x01000000u
                           : kind == 1 ? random.Next() << 8 ^ random.Next()
                           : kind == 2 ? Palette[std::size_t(random.Below(c.Colours))].Word()
                                       : 0x404040u + u32(random.Below(16)) * 0x01010101u;
                pixels.push_back(RGBA_t::FromWord(crowd(word, 0x3F3F3F3Fu, 0x50505050u) & mask));
            }
        Src = ColourTest::MakeImage(c.Width, c.Height, c.Alpha, pixels);
    }
    std::unique_ptr<PixelData_t> MakeDst() const {
        const LiteralCase& c = GetParam();
        // The destination palette has 16 or 256 places even when fewer colours are used, so 40
        // colours go into a 256-place one.
        return MakeIndexed(c.Width, c.Height, c.Alpha, c.Colours > 16 ? 256 : 16, Palette);
    }
    template <class Select> void SetPriorities(Select& select) const {
        for (int k = 0; k < 4; k++)
            select.Priority[k] = GetParam().Priority[k];
    }
    // The reducer with the selector of the image's kind against the literal steps with a
    // walking selector.
    template <class Select> void Compare(int power) {
        // Here power 0 selects the plain reducer; it is never handed on as a DiffusePower.
        const LiteralCase& c = GetParam();
        auto dst = MakeDst();
        Select select;
        SetPriorities(select);
        Walking<Select> walk;
        SetPriorities(walk);
        // The walking selector is loaded by hand, after its weights are set. The other one gets
        // its palette inside Reduce, likewise after its weights.
        walk.SetCLUT(dst->CLUT.get(), c.Colours);
        std::vector<int> expected;
        if (power == 0) {
            xlReduceColor_t reducer;
            reducer.Reduce(dst.get(), Src.get(), &select, c.Colours);
            expected = LiteralPlain(*Src, walk);
        } else {
            xlReduceColorErrorDiff_t reducer;
            reducer.DiffusePower = power;
            reducer.Reduce(dst.get(), Src.get(), &select, c.Colours);
            // The channel count follows the destination, as it does in the reducer.
            expected = LiteralDiffusion(*Src, *dst->CLUT, walk, dst->HasAlpha() ? 4 : 3, power);
            EXPECT_EQ(reducer.ErrRowA, nullptr);
            EXPECT_EQ(reducer.ErrRowB, nullptr);
        }
        // A fatal check leaves this function alone, so the callers have to ask HasFatalFailure()
        // themselves.
        ASSERT_EQ(Indices(*dst), expected) << "power " << power;
    }
    std::vector<RGBA_t> Palette;
    std::unique_ptr<PixelData_t> Src;
};

TEST_P(ReducerLiteralTest, PlainMappingIsTheLiteralOne) {
    // With the wider vector paths, with them but for 512-bit registers, and without them.
    const struct { bool Wide, With512; } paths[] = {{true, true}, {true, false}, {false, false}};
    for (const auto& path : paths) {
        SCOPED_TRACE(testing::Message() << (path.Wide ? "wide" : "narrow")
                                        << (path.With512 ? "" : ", no 512-bit registers"));
        xlReduceColor_t::WidePaths = path.Wide;
        xlReduceColor_t::Paths512 = path.With512;
        if (GetParam().Alpha)
            Compare<xlReduceColorSelectAlpha_t>(0);
        else
            Compare<xlReduceColorSelect_t>(0);
        // Comes before the early return, so a failure cannot leave narrower paths switched on for
        // other tests.
        xlReduceColor_t::WidePaths = true;
        xlReduceColor_t::Paths512 = true;
        if (HasFatalFailure())
            return;
    }
}

TEST_P(ReducerLiteralTest, DiffusionIsTheLiteralOneAtEveryPower) {
    // Rows walked whole, and as pieces whose guessed starts are kept when the true walk agrees
    // within a pixel or within 32, or never kept (every piece walked again); the pieces side by
    // side in wide registers, and one by one without the wider instructions.
    // The wide walks also once without 512-bit registers.
    const struct {
        // The widest image is 203 pixels, so a width of 1 << 20 cannot split a row.
        int PieceWidth, SyncPixels;
        bool Wide, With512;
    } walks[] = {{1 << 20, 32, true, true}, {1, 32, true, true},  {3, 1, true, true},
                 {1, 0, true, true},        {1, 32, true, false}, {1, 32, false, false},
                 {1, 0, false, false}};
    for (const auto& walk : walks) {
        xlReduceColorErrorDiff_t::PieceWidth = walk.PieceWidth;
        xlReduceColorErrorDiff_t::SyncPixels = walk.SyncPixels;
        xlReduceColor_t::WidePaths = walk.Wide;
        xlReduceColor_t::Paths512 = walk.With512;
        // Stops at the first power that fails but still falls through to the resets below, which a
        // return from inside the loop would skip.
        for (int power = 1; power <= 8 && !HasFatalFailure(); power++) {
            SCOPED_TRACE(testing::Message()
                         << "pieces of " << walk.PieceWidth << ", agreeing within "
                         << walk.SyncPixels << (walk.Wide ? "" : ", narrow")
                         << (walk.Wide && !walk.With512 ? ", no 512-bit registers" : ""));
            if (GetParam().Alpha)
                Compare<xlReduceColorSelectAlpha_t>(power);
            else
                Compare<xlReduceColorSelect_t>(power);
        }
        xlReduceColorErrorDiff_t::PieceWidth = 32;
        xlReduceColorErrorDiff_t::SyncPixels = 32;
        xlReduceColor_t::WidePaths = true;
        xlReduceColor_t::Paths512 = true;
        if (HasFatalFailure())
            return;
    }
}

// Widths run from 1 to 203 and many are odd, so rows also end on a partly filled register.
// Palettes run from 2 to 256 colours, with counts such as 5, 7, 15 and 40 that leave places
// unused. Each case has a seed of its own, so adding or moving one does not alter the data of the
// others.
INSTANTIATE_TEST_SUITE_P(
    Images, ReducerLiteralTest,
    ::testing::Values(
        LiteralCase{"Two", false, 37, 23, 2, {8, 8, 8, 8}, 41},
        LiteralCase{"Sixteen", false, 61, 40, 16, {8, 8, 8, 8}, 42},
        LiteralCase{"SixteenWeighted", false, 33, 31, 16, {32, 4, 16, 8}, 43},
        LiteralCase{"Fifteen", false, 41, 27, 15, {8, 8, 8, 8}, 66},
        LiteralCase{"Full", false, 97, 64, 256, {8, 8, 8, 8}, 44},
        LiteralCase{"FullWeighted", false, 63, 50, 256, {4, 20, 12, 8}, 45},
        LiteralCase{"OnePixelWide", false, 1, 57, 16, {8, 8, 8, 8}, 46},
        LiteralCase{"OnePixelWideFull", false, 1, 40, 256, {8, 8, 8, 8}, 47},
        LiteralCase{"OneRow", false, 129, 1, 256, {8, 8, 8, 8}, 48},
        LiteralCase{"AlphaTwo", true, 29, 17, 2, {8, 8, 8, 8}, 49},
        LiteralCase{"AlphaSixteen", true, 45, 30, 16, {8, 8, 8, 8}, 50},
        LiteralCase{"AlphaSixteenWeighted", true, 31, 21, 16, {4, 12, 28, 32}, 51},
        LiteralCase{"AlphaSixteenExtremeWeights", true, 39, 22, 16, {128, 1, 64, 128}, 54},
        LiteralCase{"AlphaSixteenHeavyWeights", true, 27, 19, 16, {200, 8, 8, 300}, 55},
        LiteralCase{"AlphaOnePixelWide", true, 1, 33, 16, {8, 8, 8, 8}, 56},
        LiteralCase{"AlphaSixteenTopWeights", true, 43, 19, 16, {128, 128, 128, 128}, 60},
        LiteralCase{"AlphaSixteenWeightsUpToSixtyFour", true, 33, 23, 16, {64, 1, 64, 64}, 68},
        LiteralCase{"AlphaSixteenUnitWeights", true, 37, 26, 16, {1, 1, 1, 1}, 61},
        LiteralCase{"AlphaFive", true, 23, 31, 5, {8, 16, 8, 1}, 62},
        LiteralCase{"AlphaSeven", true, 35, 21, 7, {8, 8, 8, 8}, 67},
        LiteralCase{"AlphaSixteenWideRows", true, 203, 9, 16, {8, 8, 8, 8}, 63},
        LiteralCase{"AlphaFull", true, 65, 40, 256, {8, 8, 8, 8}, 52},
        LiteralCase{"AlphaFullWeighted", true, 1, 45, 256, {32, 4, 16, 8}, 53},
        LiteralCase{"AlphaFullZeroWeight", true, 53, 37, 256, {8, 0, 16, 128}, 57},
        LiteralCase{"AlphaForty", true, 47, 29, 40, {8, 8, 8, 8}, 58},
        LiteralCase{"AlphaFullHeavyWeights", true, 35, 23, 256, {200, 8, 8, 300}, 59},
        LiteralCase{"AlphaFullTopWeights", true, 41, 27, 256, {128, 128, 128, 128}, 64},
        LiteralCase{"AlphaFullWideRows", true, 203, 11, 256, {8, 8, 8, 8}, 65},
        LiteralCase{"AlphaFullCrowded", true, 71, 33, 256, {8, 8, 8, 8}, 69, true},
        LiteralCase{"FullCrowded", false, 71, 33, 256, {8, 8, 8, 8}, 70, true}),
    [](const ::testing::TestParamInfo<LiteralCase>& info) { return info.param.Name; });

} // namespace
