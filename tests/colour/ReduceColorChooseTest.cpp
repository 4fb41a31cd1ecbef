#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ColourTestUtil.h"
#include "colour/xlReduceColorChoose.h"

namespace {

using ColourTest::ProgressLog;
using ColourTest::Red;

struct Counted {
    RGBA_t Colour;
    int Count;
};

// A counter holding the colours in this order of first appearance.
void Fill(xlCountColor_t& counter, const std::vector<Counted>& colours, bool alpha) {
    counter.Init(64, 64, alpha);
    for (const Counted& c : colours)
        counter.AddColor(c.Colour, c.Count);
}

std::vector<RGBA_t> Chosen(xlReduceColorChoose_t& chooser) {
    std::vector<RGBA_t> colours;
    for (int i = 0; i < chooser.BoxCount; i++)
        colours.push_back(chooser.GetBoxColor(i));
    return colours;
}

int BoxSize(const xlReduceColorChoose_t& chooser, int i) {
    return chooser.Boxes[i].End - chooser.Boxes[i].First;
}

TEST(ReduceColorChoose, FewerColoursThanWantedGivesExactlyTheImageColours) {
    std::vector<Counted> colours = {{RGBA_t(10, 20, 30, 0), 3},
                                    {RGBA_t(200, 0, 5, 0), 1},
                                    {RGBA_t(0, 0, 0, 0), 7},
                                    {RGBA_t(90, 90, 255, 0), 2}};
    xlCountColor_t counter;
    Fill(counter, colours, false);
    xlReduceColorChoose_t chooser;
    chooser.Choose(256, &counter);
    EXPECT_EQ(chooser.TargetCount, 4);
    ASSERT_EQ(chooser.BoxCount, 4);
    std::set<u32> expected, got;
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(BoxSize(chooser, i), 1);
        expected.insert(colours[std::size_t(i)].Colour.Word());
        got.insert(chooser.GetBoxColor(i).Word());
    }
    EXPECT_EQ(got, expected);
}

TEST(ReduceColorChoose, OneWantedColourIsTheTruncatedWeightedMean) {
    xlCountColor_t counter;
    Fill(counter, {{RGBA_t(10, 0, 7, 0), 1}, {RGBA_t(0, 20, 8, 0), 2}}, false);
    xlReduceColorChoose_t chooser;
    ProgressLog::Calls().clear();
    chooser.ProgressFunc = ProgressLog::Hook;
    chooser.Choose(1, &counter);
    ASSERT_EQ(chooser.BoxCount, 1);
    // red 10/3, green 40/3, blue 23/3, each truncated
    EXPECT_EQ(chooser.GetBoxColor(0), RGBA_t(3, 13, 7, 0));
    EXPECT_TRUE(ProgressLog::Calls().empty());
}

TEST(ReduceColorChoose, BlackThreeWhiteOneSplitsAlongRedAfterBlack) {
    xlCountColor_t counter;
    Fill(counter, {{RGBA_t(255, 255, 255, 0), 1}, {RGBA_t(0, 0, 0, 0), 3}}, false);
    xlReduceColorChoose_t chooser;
    chooser.Choose(2, &counter);
    ASSERT_EQ(chooser.BoxCount, 2);
    EXPECT_EQ(chooser.Boxes[0].WidestChannel, 0);
    EXPECT_EQ(Chosen(chooser), (std::vector<RGBA_t>{RGBA_t(0, 0, 0, 0), RGBA_t(255, 255, 255, 0)}));

    CLUT_t clut(CF_RGB24, 16);
    chooser.MakeCLUT(&clut);
    EXPECT_EQ(clut.GetColor(0), RGBA_t(0, 0, 0, 0));
    EXPECT_EQ(clut.GetColor(1), RGBA_t(255, 255, 255, 0));
    EXPECT_EQ(clut.GetColor(2), RGBA_t(0, 0, 0, 0x80)); // untouched
}

struct SplitCase {
    std::vector<int> Counts; // of red 0, 100, 200 in sorted order
    int Lower, Upper;        // colours in box 0 and box 1
};

class ReduceColorSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ReduceColorSplitTest, CutWhereHalfThePixelsLie) {
    const SplitCase& c = GetParam();
    xlCountColor_t counter;
    std::vector<Counted> colours;
    for (std::size_t i = 0; i < c.Counts.size(); i++)
        colours.push_back({Red(int(i) * 100), c.Counts[i]});
    Fill(counter, colours, false);
    xlReduceColorChoose_t chooser;
    chooser.Choose(2, &counter);
    ASSERT_EQ(chooser.BoxCount, 2);
    EXPECT_EQ(BoxSize(chooser, 0), c.Lower);
    EXPECT_EQ(BoxSize(chooser, 1), c.Upper);
    EXPECT_EQ(chooser.Boxes[0].First, 0);
    EXPECT_EQ(chooser.Boxes[1].End, int(c.Counts.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ReduceColorSplitTest,
    ::testing::Values(SplitCase{{1, 1, 10}, 2, 1},  // the walk reaches the end: cut moved back
                      SplitCase{{10, 1, 1}, 1, 2},  // stops after the first colour
                      SplitCase{{1, 1, 1}, 1, 2},   // half 1: the first colour reaches it
                      SplitCase{{1, 2, 1}, 2, 1},   // half 2: stops after the second
                      SplitCase{{0, 0, 5}, 2, 1})); // zero counts: still two non-empty boxes

TEST(ReduceColorChoose, EqualWidestRangesSplitTheLowerBox) {
    // Red 0, 50 | 200, 250 after the first cut: both boxes span 50, box 0 is cut next.
    xlCountColor_t counter;
    Fill(counter, {{Red(250), 1}, {Red(0), 1}, {Red(200), 1}, {Red(50), 1}}, false);
    xlReduceColorChoose_t chooser;
    chooser.Choose(3, &counter);
    EXPECT_EQ(Chosen(chooser), (std::vector<RGBA_t>{Red(0), Red(225), Red(50)}));
}

TEST(ReduceColorChoose, EqualRangesInRedAndGreenSortAlongRed) {
    // Sorting by green would put (100, 0, 0) first; by red (0, 100, 0) comes first.
    xlCountColor_t counter;
    Fill(counter, {{RGBA_t(100, 0, 0, 0), 1}, {RGBA_t(0, 100, 0, 0), 1}}, false);
    xlReduceColorChoose_t chooser;
    chooser.Choose(2, &counter);
    EXPECT_EQ(chooser.Boxes[0].WidestChannel, 0);
    EXPECT_EQ(Chosen(chooser), (std::vector<RGBA_t>{RGBA_t(0, 100, 0, 0), RGBA_t(100, 0, 0, 0)}));
}

TEST(ReduceColorChoose, SortKeepsTheOrderOfEqualBytes) {
    // Blue is widest; the three colours of blue 0 keep their first-appearance order.
    xlCountColor_t counter;
    Fill(counter,
         {{RGBA_t(3, 0, 0, 0), 1},
          {RGBA_t(1, 0, 200, 0), 1},
          {RGBA_t(2, 0, 0, 0), 1},
          {RGBA_t(1, 0, 0, 0), 1}},
         false);
    xlReduceColorChoose_t chooser;
    chooser.Choose(2, &counter);
    ASSERT_EQ(chooser.BoxCount, 2);
    // The blue-0 colours keep their old order, linked by the sort through their records.
    ASSERT_EQ(BoxSize(chooser, 0), 2);
    EXPECT_EQ(chooser.Elems[0]->Color, RGBA_t(3, 0, 0, 0));
    EXPECT_EQ(chooser.Elems[1]->Color, RGBA_t(2, 0, 0, 0));
    EXPECT_EQ(chooser.Elems[2]->Color, RGBA_t(1, 0, 0, 0));
    EXPECT_EQ(chooser.Elems[3]->Color, RGBA_t(1, 0, 200, 0));
    EXPECT_EQ(chooser.Elems[0]->Link, chooser.Elems[1]);
    EXPECT_EQ(chooser.Elems[1]->Link, chooser.Elems[2]);
    EXPECT_EQ(chooser.Elems[2]->Link, nullptr);
}

TEST(ReduceColorChoose, BoxRangesTrackOnlyTheComparedChannels) {
    xlCountColor_t counter;
    Fill(counter, {{RGBA_t(10, 20, 30, 40), 1}, {RGBA_t(50, 25, 31, 120), 1}}, true);
    xlReduceColorChoose_t three;
    three.Choose(1, &counter);
    EXPECT_EQ(three.Boxes[0].Range[0], 40);
    EXPECT_EQ(three.Boxes[0].Range[1], 5);
    EXPECT_EQ(three.Boxes[0].Range[2], 1);
    EXPECT_EQ(three.Boxes[0].Range[3], 0);
    EXPECT_EQ(three.Boxes[0].WidestChannel, 0);
    xlReduceColorChooseAlpha_t four;
    four.Choose(1, &counter);
    EXPECT_EQ(four.Boxes[0].Min[3], 40);
    EXPECT_EQ(four.Boxes[0].Max[3], 120);
    EXPECT_EQ(four.Boxes[0].Range[3], 80);
    EXPECT_EQ(four.Boxes[0].WidestRange, 80);
    EXPECT_EQ(four.Boxes[0].WidestChannel, 3);
}

TEST(ReduceColorChoose, AlphaChooserSplitsAlongAlphaAndKeepsItsMean) {
    xlCountColor_t counter;
    Fill(counter,
         {{RGBA_t(10, 10, 10, 0), 1}, {RGBA_t(12, 10, 10, 128), 1}, {RGBA_t(10, 11, 10, 120), 1}},
         true);
    xlReduceColorChooseAlpha_t chooser;
    chooser.Choose(2, &counter);
    EXPECT_EQ(Chosen(chooser),
              (std::vector<RGBA_t>{RGBA_t(10, 10, 10, 0), RGBA_t(11, 10, 10, 124)}));
}

TEST(ReduceColorChoose, ThreeChannelColoursHaveAlphaZero) {
    xlCountColor_t counter;
    Fill(counter, {{RGBA_t(10, 10, 10, 0x80), 1}, {RGBA_t(90, 10, 10, 0x80), 1}}, true);
    xlReduceColorChoose_t chooser;
    chooser.Choose(1, &counter);
    EXPECT_EQ(chooser.GetBoxColor(0), RGBA_t(50, 10, 10, 0));
}

TEST(ReduceColorChoose, MeansUseSixtyFourBitSums) {
    // 255 × 20,000,000 does not fit in 32 bits.
    xlCountColor_t counter;
    Fill(counter, {{RGBA_t(255, 255, 1, 0), 10'000'000}, {RGBA_t(255, 0, 3, 0), 10'000'000}},
         false);
    xlReduceColorChoose_t chooser;
    chooser.Choose(1, &counter);
    EXPECT_EQ(chooser.GetBoxColor(0), RGBA_t(255, 127, 2, 0));
}

TEST(ReduceColorChoose, NothingToChooseMakesNoBox) {
    xlCountColor_t empty;
    xlReduceColorChoose_t chooser;
    chooser.Choose(256, &empty);
    EXPECT_EQ(chooser.BoxCount, 0);
    EXPECT_EQ(chooser.Boxes, nullptr);
    xlCountColor_t counter;
    Fill(counter, {{Red(5), 1}}, false);
    chooser.Choose(0, &counter);
    EXPECT_EQ(chooser.BoxCount, 0);
    EXPECT_EQ(chooser.TargetCount, 0);
    EXPECT_EQ(chooser.Elems, nullptr);
    CLUT_t clut(CF_RGB24, 16);
    chooser.MakeCLUT(&clut);
    EXPECT_EQ(clut.GetColor(0), RGBA_t(0, 0, 0, 0x80));
}

TEST(ReduceColorChoose, ProgressSeesEachNewBoxCount) {
    xlCountColor_t counter;
    std::vector<Counted> colours;
    for (int i = 0; i < 40; i++)
        colours.push_back({RGBA_t(u8(i * 6), u8(i * 13), u8(i * 29), 0), 1 + i % 3});
    Fill(counter, colours, false);
    xlReduceColorChoose_t chooser;
    chooser.ProgressFunc = ProgressLog::Hook;
    ProgressLog::Calls().clear();
    chooser.Choose(5, &counter);
    EXPECT_EQ(ProgressLog::Calls(),
              (std::vector<std::pair<int, int>>{{2, 5}, {3, 5}, {4, 5}, {5, 5}}));
}

TEST(ReduceColorChoose, ChoosingAgainStartsAfresh) {
    xlCountColor_t counter;
    Fill(counter, {{Red(0), 1}, {Red(100), 1}, {Red(200), 1}}, false);
    xlReduceColorChoose_t chooser;
    chooser.Choose(3, &counter);
    EXPECT_EQ(chooser.BoxCount, 3);
    chooser.Choose(1, &counter);
    EXPECT_EQ(chooser.BoxCount, 1);
    EXPECT_EQ(chooser.GetBoxColor(0), Red(100));
}

TEST(ReduceColorChoose, EveryBoxOfAManyColourSplitIsNonEmptyAndTheyCoverAll) {
    ColourTest::Lcg random(7);
    xlCountColor_t counter;
    counter.Init(100, 100, true);
    for (int i = 0; i < 10000; i++)
        counter.AddColor(RGBA_t::FromWord(random.Next() & 0x3F3F3F3F), 1);
    for (int wanted : {16, 256}) {
        xlReduceColorChooseAlpha_t chooser;
        chooser.Choose(wanted, &counter);
        ASSERT_EQ(chooser.BoxCount, wanted);
        std::vector<int> owner(std::size_t(counter.GetColorCount()), -1);
        for (int b = 0; b < chooser.BoxCount; b++) {
            ASSERT_GT(BoxSize(chooser, b), 0);
            for (int k = chooser.Boxes[b].First; k < chooser.Boxes[b].End; k++) {
                ASSERT_EQ(owner[std::size_t(k)], -1);
                owner[std::size_t(k)] = b;
                for (int c = 0; c < 4; c++) {
                    u8 v = chooser.Elems[k]->Color.Channel(c);
                    ASSERT_GE(v, chooser.Boxes[b].Min[c]);
                    ASSERT_LE(v, chooser.Boxes[b].Max[c]);
                }
            }
        }
        for (int o : owner)
            ASSERT_NE(o, -1);
    }
}

} // namespace
