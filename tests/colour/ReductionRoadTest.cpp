// The whole reduction as the image window runs it: count, choose, sort the palette, select with
// priorities, map plainly or with error diffusion; checked against a brute-force search.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <set>
#include <vector>

#include "ColourTestUtil.h"
#include "colour/xlCountColor.h"
#include "colour/xlReduceColor.h"
#include "colour/xlReduceColorChoose.h"
#include "colour/xlReduceColorSelect.h"

namespace {

// One run of the whole reduction. Name becomes the test's name, and Priority lists the weights in
// channel order, red, green, blue, alpha, the same order Distance reads them in.
struct RoadCase {
    const char* Name;
    bool Alpha;
    int Colours; // 16 or 256
    bool Diffuse;
    int Priority[4];
};

// Both sizes are odd and differ, so a mix-up of width and height shows. MakeSource's factors are
// fitted to them: red reaches 60 * 4 + 8 = 248, green 230 + 24 = 254 and blue 230 + 24 = 254, so
// no channel wraps in u8. Larger sizes would need smaller factors.
constexpr int W = 61, H = 47;

// Gradients with a little noise: well over 256 colours, with repeats and runs.
std::unique_ptr<PixelData_t> MakeSource(bool alpha) {
    // The fixed seed gives each run the same picture. Alpha climbs from 0 in the left column to
    // 128 in the right one.
    ColourTest::Lcg random(99);
    return ColourTest::MakeImage(W, H, alpha, [&](int x, int y) {
        int noise = random.Below(9);
        return RGBA_t(u8(x * 4 + noise), u8(y * 5 + (x & 3) * 8), u8((x * y) / 12 + noise * 3),
                      u8(alpha ? (x * 128) / (W - 1) : 0));
    });
}

int Distance(RGBA_t a, RGBA_t b, const int* w, bool alpha) {
    int sum = 0;
    // Without alpha the fourth channel and its weight are left out. With weights up to 32 the sum
    // stays below 8.4 million, well inside int.
    for (int c = 0; c < (alpha ? 4 : 3); c++) {
        int d = int(a.Channel(c)) - b.Channel(c);
        sum += w[c] * d * d;
    }
    return sum;
}

int Nearest(const std::vector<RGBA_t>& palette, RGBA_t x, const int* w, bool alpha) {
    // The result is the smallest distance, not an index, so the test accepts whichever of several
    // equally near entries the reducer picked. An empty palette would give INT_MAX.
    int best = INT_MAX;
    for (RGBA_t p : palette)
        best = std::min(best, Distance(x, p, w, alpha));
    return best;
}

// The sort keys of the palette, most significant first.
std::vector<int> SortKey(RGBA_t c, bool alpha) {
    // Vectors compare element by element, so the first differing key decides. (200, 10, 10) gives
    // 200, 10, 10, 200 and sorts before (10, 200, 10) with 200, 10, 200, 10: the maxima and blues
    // tie, green decides.
    std::vector<int> key;
    if (alpha)
        key.push_back(c.A);
    key.insert(key.end(), {std::max({c.R, c.G, c.B}), c.B, c.G, c.R});
    return key;
}

class ReductionRoadTest : public ::testing::TestWithParam<RoadCase> {};

// Runs the steps in order, then replays the reducer's walk over the pixels, error rows included,
// to know which colour each pixel asked for. The replay has to match the reducer's arithmetic
// exactly, since one differing rounding would spread to later pixels.
TEST_P(ReductionRoadTest, EveryPixelGetsANearestPaletteColour) {
    const RoadCase& c = GetParam();
    auto src = MakeSource(c.Alpha);

    // Count.
    xlCountColor_t counter;
    counter.Init(W, H, src->HasAlpha());
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            counter.AddColor(src->GetPixel(x, y), 1);
    // An independent count to hold the counter against. Without alpha the mask drops the top byte,
    // so colours differing only there count once.
    std::set<u32> distinct;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            distinct.insert(src->GetPixel(x, y).Word() & (c.Alpha ? 0xFFFFFFFFu : 0xFFFFFFu));
    ASSERT_EQ(counter.GetColorCount(), int(distinct.size()));
    // More than 256 colours means that even the largest palette forces a real choice.
    ASSERT_GT(distinct.size(), 256u);

    // Choose and sort.
    auto dst = std::make_unique<PixelData_t>();
    dst->Create(W, H, c.Colours == 256 ? PF_INDEX8 : PF_INDEX4, c.Alpha ? CF_RGBA32 : CF_RGB24,
                c.Colours);
    std::unique_ptr<xlReduceColorChoose_t> chooser;
    if (c.Alpha)
        chooser = std::make_unique<xlReduceColorChooseAlpha_t>();
    else
        chooser = std::make_unique<xlReduceColorChoose_t>();
    chooser->Choose(c.Colours, &counter);
    const int n = chooser->BoxCount;
    ASSERT_EQ(n, c.Colours);
    chooser->MakeCLUT(dst->CLUT.get());
    // A multiset keeps duplicates, so the later comparison proves that sorting only reorders
    // entries, neither losing nor merging equal ones.
    std::multiset<u32> boxes;
    for (int i = 0; i < n; i++)
        boxes.insert(chooser->GetBoxColor(i).Word());
    // The box colours have been read by now; from here on the palette has to stand without the
    // chooser.
    chooser.reset();
    dst->CLUT->Sort(0, n);
    std::vector<RGBA_t> palette;
    std::multiset<u32> sorted;
    for (int i = 0; i < n; i++) {
        palette.push_back(dst->CLUT->GetColor(i));
        sorted.insert(palette.back().Word());
        if (!c.Alpha) {
            ASSERT_EQ(palette.back().A, 0);
        }
        // Equal neighbours are allowed, as two boxes may share a colour.
        if (i > 0) {
            ASSERT_LE(SortKey(palette[std::size_t(i - 1)], c.Alpha),
                      SortKey(palette.back(), c.Alpha));
        }
    }
    ASSERT_EQ(sorted, boxes);

    // Select and reduce.
    std::unique_ptr<xlReduceColorSelect_t> select;
    if (c.Alpha)
        select = std::make_unique<xlReduceColorSelectAlpha_t>();
    else
        select = std::make_unique<xlReduceColorSelect_t>();
    for (int k = 0; k < 4; k++)
        select->Priority[k] = c.Priority[k];
    std::unique_ptr<xlReduceColor_t> reducer;
    if (c.Diffuse) {
        auto diffuse = std::make_unique<xlReduceColorErrorDiff_t>();
        // The replay below multiplies the error by this same 6; change both together.
        diffuse->DiffusePower = 6;
        reducer = std::move(diffuse);
    } else {
        reducer = std::make_unique<xlReduceColor_t>();
    }
    reducer->Reduce(dst.get(), src.get(), select.get(), n);

    // Check: the colour each pixel asked for, plain or corrected by the diffused error, lies at
    // the smallest distance any palette entry has from it.
    const int equal[4] = {1, 1, 1, 1};
    // For RGB, weights of 1 rank the entries just as any equal red, green and blue priorities do,
    // {20, 20, 20, 4} included. An RGB row with unequal ones would still be judged as if they were
    // equal.
    const int* w = c.Alpha ? c.Priority : equal;
    const int ch = c.Alpha ? 4 : 3;
    // Pending errors for the current and the next line, with a spare cell at each end: pixel x
    // sits in cell x + 1, so its neighbours can be written without edge checks. Errors landing in
    // the spare cells are never read.
    std::vector<int> rowA(std::size_t(W + 2) * ch), rowB(std::size_t(W + 2) * ch);
    for (int y = 0; y < H; y++) {
        bool even = y % 2 == 0;
        std::vector<int>& cur = even ? rowA : rowB;
        std::vector<int>& next = even ? rowB : rowA;
        for (int n2 = 0; n2 < W; n2++) {
            // Even lines run left to right, odd ones right to left.
            int x = even ? n2 : W - 1 - n2;
            RGBA_t v = src->GetPixel(x, y);
            if (!c.Alpha)
                v.A = 0;
            if (c.Diffuse) {
                for (int k = 0; k < ch; k++) {
                    int& pending = cur[std::size_t((x + 1) * ch + k)];
                    // The error is later measured from this clamped value, so whatever the clamp
                    // cuts off is not passed on.
                    v.Channel(k) = u8(std::clamp(v.Channel(k) + pending, 0, 255));
                    // Clearing each cell once read leaves the row empty for its turn as the next
                    // line.
                    pending = 0;
                }
            }
            int index = dst->GetIndex(x, y);
            // The range is checked first because the index is used to read the palette.
            ASSERT_GE(index, 0);
            ASSERT_LT(index, n);
            RGBA_t p = palette[std::size_t(index)];
            ASSERT_EQ(Distance(v, p, w, c.Alpha), Nearest(palette, v, w, c.Alpha))
                << "pixel " << x << ", " << y;
            if (!c.Diffuse)
                continue;
            // The cell of the pixel visited next: x + 1 on even lines, x - 1 on odd ones.
            int forward = even ? x + 2 : x;
            for (int k = 0; k < ch; k++) {
                // A difference of 40 gives e = 240, f = (240 - 30) >> 4 = 13 and g = 30 >> 3 = 3.
                // Negative errors round away from zero: -1 gives f = g = -1, while +1 gives 0 for
                // both.
                int e = (v.Channel(k) - p.Channel(k)) * 6;
                // forward and below get f, the diagonals g, each rounded down by the shifts
                int f = (e - (e >> 3)) >> 4, g = (e >> 3) >> 3;
                cur[std::size_t(forward * ch + k)] += f;
                next[std::size_t((x + 1) * ch + k)] += f;
                next[std::size_t(x * ch + k)] += g;
                next[std::size_t((x + 2) * ch + k)] += g;
            }
        }
    }
}

// The names must stay unique and free of spaces, as gtest builds the test names from them.
INSTANTIATE_TEST_SUITE_P(
    Roads, ReductionRoadTest,
    ::testing::Values(RoadCase{"Rgb16Nearest", false, 16, false, {8, 8, 8, 8}},
                      RoadCase{"Rgb256Nearest", false, 256, false, {8, 8, 8, 8}},
                      RoadCase{"Rgb16Diffuse", false, 16, true, {8, 8, 8, 8}},
                      RoadCase{"Rgb256Diffuse", false, 256, true, {8, 8, 8, 8}},
                      RoadCase{"Rgb256EqualNonDefault", false, 256, false, {20, 20, 20, 4}},
                      RoadCase{"Alpha16Nearest", true, 16, false, {8, 8, 8, 8}},
                      RoadCase{"Alpha256Nearest", true, 256, false, {8, 8, 8, 8}},
                      RoadCase{"Alpha16Diffuse", true, 16, true, {8, 8, 8, 8}},
                      RoadCase{"Alpha256Diffuse", true, 256, true, {8, 8, 8, 8}},
                      RoadCase{"Alpha16Priorities", true, 16, false, {4, 32, 12, 20}},
                      RoadCase{"Alpha256PrioritiesDiffuse", true, 256, true, {32, 8, 4, 16}}),
    [](const ::testing::TestParamInfo<RoadCase>& info) { return info.param.Name; });

// With only four colours for 256 places, each gets its own entry and the mapping must be exact.
TEST(ReductionRoad, FewerColoursThanWantedMapEveryPixelToItsOwnColour) {
    const std::vector<RGBA_t> colours = {RGBA_t(200, 10, 10, 0), RGBA_t(10, 200, 10, 0),
                                         RGBA_t(10, 10, 200, 0), RGBA_t(90, 90, 90, 0)};
    auto src = ColourTest::MakeImage(
        9, 5, false, [&](int x, int y) { return colours[std::size_t((x * 7 + y * 3) % 4)]; });
    xlCountColor_t counter;
    counter.Init(9, 5, false);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 9; x++)
            counter.AddColor(src->GetPixel(x, y), 1);
    auto dst = std::make_unique<PixelData_t>();
    dst->Create(9, 5, PF_INDEX8, CF_RGB24, 256);
    xlReduceColorChoose_t chooser;
    chooser.Choose(256, &counter);
    ASSERT_EQ(chooser.BoxCount, 4);
    chooser.MakeCLUT(dst->CLUT.get());
    // 90 is the smallest maximum and comes first; the other three tie at 200, so blue puts (10,
    // 10, 200) last and green separates the remaining two.
    dst->CLUT->Sort(0, 4);
    // Sorted by the largest channel, then blue, green, red.
    EXPECT_EQ(dst->CLUT->GetColor(0), RGBA_t(90, 90, 90, 0));
    EXPECT_EQ(dst->CLUT->GetColor(1), RGBA_t(200, 10, 10, 0));
    EXPECT_EQ(dst->CLUT->GetColor(2), RGBA_t(10, 200, 10, 0));
    EXPECT_EQ(dst->CLUT->GetColor(3), RGBA_t(10, 10, 200, 0));
    // The entry just past the four in use is expected to be black with alpha 0x80.
    EXPECT_EQ(dst->CLUT->GetColor(4), RGBA_t(0, 0, 0, 0x80));
    // Exact matches leave no error to spread, so diffusion must give the same picture as plain
    // mapping.
    for (bool diffuse : {false, true}) {
        xlReduceColorSelect_t select;
        std::unique_ptr<xlReduceColor_t> reducer;
        if (diffuse)
            reducer = std::make_unique<xlReduceColorErrorDiff_t>();
        else
            reducer = std::make_unique<xlReduceColor_t>();
        reducer->Reduce(dst.get(), src.get(), &select, 4);
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 9; x++)
                ASSERT_EQ(dst->CLUT->GetColor(dst->GetIndex(x, y)), src->GetPixel(x, y));
    }
}

} // namespace
