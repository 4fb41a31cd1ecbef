/*
 * Checks a median cut that reduces counted colours to a palette. Colours go into a counter, Choose
 * divides its records into boxes until the wanted number is reached, and each box gives the
 * pixel-weighted mean of its colours. The first tests use a few colours whose cuts and means can
 * be worked out by hand. The later ones run LiteralCut, a slow and plain version of the same cut,
 * and compare boxes, record order and links. Sorting writes links into the counter's own records,
 * so the two versions work on separate counters filled alike.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>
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
    // Init starts a new count, so a counter can be filled again. Equal colours in the list merge
    // into one record and their counts add up.
    counter.Init(64, 64, alpha);
    for (const Counted& c : colours)
        counter.AddColor(c.Colour, c.Count);
}

// The colours come in box order, which is the order of the palette entries that MakeCLUT writes.
std::vector<RGBA_t> Chosen(xlReduceColorChoose_t& chooser) {
    std::vector<RGBA_t> colours;
    for (int i = 0; i < chooser.BoxCount; i++)
        colours.push_back(chooser.GetBoxColor(i));
    return colours;
}

// A box covers the places First up to but not including End in Elems.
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
    // Sets are compared because the boxes follow the order of the cuts, not that of the list. With
    // one colour per box the mean is that colour exactly, whatever its count.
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
    // The log is one static list shared by the tests of the program, so calls recorded earlier
    // must be removed first.
    ProgressLog::Calls().clear();
    chooser.ProgressFunc = ProgressLog::Hook;
    chooser.Choose(1, &counter);
    ASSERT_EQ(chooser.BoxCount, 1);
    // red 10/3, green 40/3, blue 23/3, each truncated
    EXPECT_EQ(chooser.GetBoxColor(0), RGBA_t(3, 13, 7, 0));
    // The hook reports cuts, and a single box needs none.
    EXPECT_TRUE(ProgressLog::Calls().empty());
}

// Red, green and blue all span 255, and the tie goes to red, the lowest channel. The sort puts
// black first although white was counted first. Half of the 4 pixels is 2, which black's 3 reach
// at once, so the cut falls between the two.
TEST(ReduceColorChoose, BlackThreeWhiteOneSplitsAlongRedAfterBlack) {
    xlCountColor_t counter;
    Fill(counter, {{RGBA_t(255, 255, 255, 0), 1}, {RGBA_t(0, 0, 0, 0), 3}}, false);
    xlReduceColorChoose_t chooser;
    chooser.Choose(2, &counter);
    ASSERT_EQ(chooser.BoxCount, 2);
    EXPECT_EQ(chooser.Boxes[0].WidestChannel, 0);
    EXPECT_EQ(Chosen(chooser), (std::vector<RGBA_t>{RGBA_t(0, 0, 0, 0), RGBA_t(255, 255, 255, 0)}));

    // The palette has more entries than there are boxes. MakeCLUT writes one entry per box and
    // leaves the rest as they were created.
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

// The box is sorted, then counts are added from its start until they reach half the total, rounded
// down. The cut falls after the last colour added; if that is the end of the box, it moves back by
// one so that the upper box is not empty.
TEST_P(ReduceColorSplitTest, CutWhereHalfThePixelsLie) {
    const SplitCase& c = GetParam();
    xlCountColor_t counter;
    std::vector<Counted> colours;
    // Reds of 0, 100 and 200 are already in sorted order, so place i in Counts is also place i in
    // the sorted box.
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

// For 1, 1, 10 the half is 6 and the sums are 1, 2, 12: the end is reached, so the cut moves back
// to 2. For 1, 2, 1 the half is 2 and the sums 1, 3 stop after two colours. For 0, 0, 5 the half
// is 2, again reached at the end, so the cut is at 2.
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
    // Box 0 keeps the lower part and the upper part is added as the last box, so cutting reds 0
    // and 50 gives box 0 and box 2. Box 1 stays whole with the mean (200 + 250) / 2 = 225.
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
    // Equal bytes are linked in one list as the sort found them. The list runs across the cut, as
    // Elems[2] already lies in box 1, and it ends there because blue 200 belongs to another list.
    EXPECT_EQ(chooser.Elems[0]->Link, chooser.Elems[1]);
    EXPECT_EQ(chooser.Elems[1]->Link, chooser.Elems[2]);
    EXPECT_EQ(chooser.Elems[2]->Link, nullptr);
}

// The same two colours span 40, 5, 1 and 80. The three-channel chooser must report 0 for alpha and
// take red, although the table tells the colours apart by alpha; the four-channel one must take
// alpha.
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

// Alpha spans 128, far more than the other channels. Sorted by it the order is 0, 120, 128, and
// half of 3 pixels is 1, so the first colour stands alone. The other two average to red 22 / 2 =
// 11, green 21 / 2 = 10 truncated and alpha 248 / 2 = 124.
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

// Green is 255 × 10,000,000 / 20,000,000 = 127.5, truncated to 127, and blue is (1 + 3) / 2 = 2.
TEST(ReduceColorChoose, MeansUseSixtyFourBitSums) {
    // 255 × 20,000,000 does not fit in 32 bits.
    xlCountColor_t counter;
    Fill(counter, {{RGBA_t(255, 255, 1, 0), 10'000'000}, {RGBA_t(255, 0, 3, 0), 10'000'000}},
         false);
    xlReduceColorChoose_t chooser;
    chooser.Choose(1, &counter);
    EXPECT_EQ(chooser.GetBoxColor(0), RGBA_t(255, 127, 2, 0));
}

// Covers both ways to have no box: a counter without colours and a wanted number of 0. The arrays
// stay null in these cases, so BoxCount has to be checked before they are read.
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

// The hook is called after each cut with the boxes so far and the target. The box that exists
// before the first cut is not reported, so the calls start at 2.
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
    // The second choice starts again from one box over all colours and ends with their mean, (0 +
    // 100 + 200) / 3 = 100. Boxes left from the first choice would show in the count.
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
        // One entry per place in Elems, holding the box that covers it, or -1. A place claimed
        // twice fails inside the loop, and one left at -1 fails at the end, so together they show
        // that the boxes divide the colours without overlap or gap.
        std::vector<int> owner(std::size_t(counter.GetColorCount()), -1);
        for (int b = 0; b < chooser.BoxCount; b++) {
            ASSERT_GT(BoxSize(chooser, b), 0);
            for (int k = chooser.Boxes[b].First; k < chooser.Boxes[b].End; k++) {
                ASSERT_EQ(owner[std::size_t(k)], -1);
                owner[std::size_t(k)] = b;
                for (int c = 0; c < 4; c++) {
                    u8 v = chooser.Elems[k]->Color.Channel(c);
                    // The bounds must enclose the colours of the box. That they are also tight is
                    // checked where they are compared with the literal cut.
                    ASSERT_GE(v, chooser.Boxes[b].Min[c]);
                    ASSERT_LE(v, chooser.Boxes[b].Max[c]);
                }
            }
        }
        for (int o : owner)
            ASSERT_NE(o, -1);
    }
}

// ---- against a literal median cut ----

// Median cut as plainly as it can be written: records through pointers, each sort a list per
// byte value linked through the records' Link fields, written back in order.
struct LiteralCut {
    // First and End bound the box as in the chooser. Widest is the largest span of the compared
    // channels and Channel the one that has it.
    struct Box {
        int First, End;
        int Widest, Channel;
        int Lo[4], Hi[4];
    };
    std::vector<xlCountColorElem_t*> Elems;
    std::vector<Box> Boxes;
    // Run sets this before its first Update, which reads it.
    int Channels;

    void Update(Box& box) const {
        // Starting below 0 makes channel 0 count even when its span is 0, so a box of one colour
        // gets Channel 0. The strict comparison below keeps the lowest channel on a tie.
        box.Widest = -1;
        for (int c = 0; c < Channels; c++) {
            int lo = 255, hi = 0;
            for (int k = box.First; k < box.End; k++) {
                int v = Elems[std::size_t(k)]->Color.Channel(c);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            box.Lo[c] = lo;
            box.Hi[c] = hi;
            if (hi - lo > box.Widest) {
                box.Widest = hi - lo;
                box.Channel = c;
            }
        }
    }
    // Deals the colours of the box into one list per byte value of its widest channel and writes
    // the lists back from 0 to 255. Appending at the tail keeps equal bytes in their old order.
    // The box is read in full before the first place is overwritten, so no second array is needed.
    void Sort(const Box& box) {
        xlCountColorElem_t* head[256] = {};
        xlCountColorElem_t* tail[256] = {};
        for (int k = box.First; k < box.End; k++) {
            xlCountColorElem_t* e = Elems[std::size_t(k)];
            int v = e->Color.Channel(box.Channel);
            // An earlier sort may have left a link here. Without clearing it, the last record of a
            // list could lead into an old list and the write-back would run on into it.
            e->Link = nullptr;
            (tail[v] ? tail[v]->Link : head[v]) = e;
            tail[v] = e;
        }
        int k = box.First;
        for (int v = 0; v < 256; v++)
            for (xlCountColorElem_t* e = head[v]; e; e = e->Link)
                Elems[std::size_t(k++)] = e;
    }
    // Starts with one box over the records in order of first appearance, then sorts and cuts the
    // widest box until there are as many boxes as wanted, or as many as there are colours.
    void Run(xlCountColor_t& counter, int wanted, int channels) {
        Channels = channels;
        int n = counter.GetColorCount();
        for (int i = 0; i < n; i++)
            Elems.push_back(counter.Map->Stock.GetElem(i));
        Boxes.push_back({0, n, 0, 0, {}, {}});
        Update(Boxes[0]);
        while (int(Boxes.size()) < std::min(wanted, n)) {
            // The strict comparison keeps the box with the lowest number on a tie, which is the
            // rule that the chooser is held to.
            std::size_t b = 0;
            for (std::size_t i = 1; i < Boxes.size(); i++)
                if (Boxes[i].Widest > Boxes[b].Widest)
                    b = i;
            Sort(Boxes[b]);
            unsigned long long total = 0, sum = 0;
            for (int k = Boxes[b].First; k < Boxes[b].End; k++)
                total += Elems[std::size_t(k)]->Count;
            // The loop takes one colour before it tests the sum, so the lower box gets at least
            // one even if half the total is 0.
            int k = Boxes[b].First;
            do
                sum += Elems[std::size_t(k++)]->Count;
            while (k < Boxes[b].End && sum < total / 2);
            if (k >= Boxes[b].End)
                k = Boxes[b].End - 1;
            // The upper box takes over the old End, so it has to be built before the box being cut
            // is shortened. Both are then measured again, since their spans usually shrink.
            Box upper{k, Boxes[b].End, 0, 0, {}, {}};
            Boxes[b].End = k;
            Update(Boxes[b]);
            Update(upper);
            Boxes.push_back(upper);
        }
    }
};

struct LiteralCase {
    bool Alpha;
    int Wanted;
    u32 Mask;   // fewer bits per channel: more equal bytes, longer lists per byte value
    bool Heavy; // pixel counts up to 2^30: more than the chooser keeps beside each colour
};

class ReduceColorLiteralTest : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(ReduceColorLiteralTest, OrderLinksAndColoursAreTheLiteralCutsOnes) {
    const LiteralCase& c = GetParam();
    ColourTest::Lcg random(11);
    std::vector<Counted> colours;
    // Every third colour of a heavy case gets up to 2^30 pixels: a 24-bit random number shifted
    // left by 6, plus 1. The others get 1 to 9.
    for (int i = 0; i < 6000; i++)
        colours.push_back(
            {RGBA_t::FromWord(random.Next() & c.Mask),
             c.Heavy && i % 3 == 0 ? 1 + int(random.Next() << 6) : 1 + random.Below(9)});
    xlCountColor_t fast, literal;
    Fill(fast, colours, c.Alpha);
    Fill(literal, colours, c.Alpha);
    std::unique_ptr<xlReduceColorChoose_t> chooser;
    if (c.Alpha)
        chooser = std::make_unique<xlReduceColorChooseAlpha_t>();
    else
        chooser = std::make_unique<xlReduceColorChoose_t>();
    // Links left by an earlier choice must be overwritten exactly where the literal cut does.
    chooser->Choose(c.Wanted / 2 + 1, &fast);
    // The literal cut repeats the chooser's two choices, so its records carry the same history of
    // links. For 256 wanted colours the earlier choice asks for 129.
    LiteralCut earlier;
    earlier.Run(literal, c.Wanted / 2 + 1, c.Alpha ? 4 : 3);
    chooser->Choose(c.Wanted, &fast);
    LiteralCut cut;
    cut.Run(literal, c.Wanted, c.Alpha ? 4 : 3);
    ASSERT_EQ(chooser->BoxCount, int(cut.Boxes.size()));
    const xlCountColorElemStock_t& fs = fast.Map->Stock;
    const xlCountColorElemStock_t& ls = literal.Map->Stock;
    // Records of the two counters have different addresses, so pointers are compared by record
    // number. Both counters were fed the same list, so equal numbers mean the same colour.
    auto number = [](const xlCountColorElemStock_t& stock, const xlCountColorElem_t* e) {
        for (int i = 0; i < stock.GetCount(); i++)
            if (stock.GetElem(i) == e)
                return i;
        return -1;
    };
    // Links are compared for all records, including those last sorted in the earlier choice.
    for (int i = 0; i < fs.GetCount(); i++) {
        const xlCountColorElem_t* fl = fs.GetElem(i)->Link;
        const xlCountColorElem_t* ll = ls.GetElem(i)->Link;
        ASSERT_EQ(fl ? number(fs, fl) : -1, ll ? number(ls, ll) : -1) << "record " << i;
    }
    for (std::size_t k = 0; k < cut.Elems.size(); k++)
        ASSERT_EQ(number(fs, chooser->Elems[k]), number(ls, cut.Elems[k])) << "position " << k;
    for (int b = 0; b < chooser->BoxCount; b++) {
        const LiteralCut::Box& box = cut.Boxes[std::size_t(b)];
        ASSERT_EQ(chooser->Boxes[b].First, box.First);
        ASSERT_EQ(chooser->Boxes[b].End, box.End);
        // Sums need 64 bits, as a single heavy record can give 255 × 2^30.
        unsigned long long total = 0, sums[4] = {0, 0, 0, 0};
        for (int k = box.First; k < box.End; k++) {
            const xlCountColorElem_t* e = cut.Elems[std::size_t(k)];
            total += e->Count;
            for (int ch = 0; ch < 4; ch++)
                sums[ch] += (unsigned long long)e->Color.Channel(ch) * e->Count;
        }
        RGBA_t mean;
        for (int ch = 0; ch < (c.Alpha ? 4 : 3); ch++)
            mean.Channel(ch) = u8(sums[ch] / total);
        ASSERT_EQ(chooser->GetBoxColor(b), mean) << "box " << b;
    }
}

// A mask of 0x07 leaves 8 values in a channel, so many colours share a byte and the lists grow
// long. With 0x0F1F3F7F the channels span different widths, up to 127 for red and 31 for blue.
INSTANTIATE_TEST_SUITE_P(Cuts, ReduceColorLiteralTest,
                         ::testing::Values(LiteralCase{false, 256, 0xFFFFFFFF, false},
                                           LiteralCase{true, 256, 0xFFFFFFFF, false},
                                           LiteralCase{false, 16, 0x0F1F3F7F, false},
                                           LiteralCase{true, 64, 0x07070707, false},
                                           LiteralCase{true, 200, 0x3F0F3F0F, false},
                                           LiteralCase{true, 256, 0xFFFFFFFF, true},
                                           LiteralCase{false, 100, 0xFFFFFFFF, true}));

// Sorted by red, the blues run 2, 4, 1, 3, 5 with counts 1, 1, 2, 4, 1. Half of 9 is 4, reached
// after the third colour, so box 1 starts at place 3.
TEST(ReduceColorChoose, FirstSortPlacesBothRunsOfEqualBytesInOrder) {
    // Five colours, red widest: the colours of each red value lie on both sides of the middle,
    // where the first sort divides the box into the two runs it reads side by side.
    const std::vector<Counted> colours = {{RGBA_t(9, 0, 1, 7), 2},
                                          {RGBA_t(0, 0, 2, 7), 1},
                                          {RGBA_t(9, 0, 3, 9), 4},
                                          {RGBA_t(0, 0, 4, 8), 1},
                                          {RGBA_t(9, 0, 5, 7), 1}};
    for (int channels : {3, 4}) {
        xlCountColor_t fast, literal;
        Fill(fast, colours, channels == 4);
        Fill(literal, colours, channels == 4);
        std::unique_ptr<xlReduceColorChoose_t> chooser;
        if (channels == 4)
            chooser = std::make_unique<xlReduceColorChooseAlpha_t>();
        else
            chooser = std::make_unique<xlReduceColorChoose_t>();
        chooser->Choose(2, &fast);
        LiteralCut cut;
        cut.Run(literal, 2, channels);
        ASSERT_EQ(chooser->BoxCount, 2);
        ASSERT_EQ(chooser->Boxes[1].First, cut.Boxes[1].First);
        for (int k = 0; k < 5; k++) {
            EXPECT_EQ(chooser->Elems[k]->Color, cut.Elems[std::size_t(k)]->Color) << k;
            const xlCountColorElem_t* fl = chooser->Elems[k]->Link;
            const xlCountColorElem_t* ll = cut.Elems[std::size_t(k)]->Link;
            // Links are compared by colour, with 0 for no link. None of the five colours has the
            // word 0, so a missing link cannot pass for a real one.
            EXPECT_EQ(fl ? fl->Color.Word() : 0u, ll ? ll->Color.Word() : 0u) << k;
        }
        EXPECT_EQ(chooser->Elems[0]->Color, RGBA_t(0, 0, 2, channels == 4 ? 7 : 0));
        EXPECT_EQ(chooser->Elems[2]->Color, RGBA_t(9, 0, 1, channels == 4 ? 7 : 0));
    }
}

// The chooser against the literal cut over wider sets: alpha bytes of their own, colours of one
// byte value in long runs, counts beyond the bits kept beside each colour, many record blocks,
// three channels compared over a table that tells alpha apart, and every box field.
struct WideCase {
    bool TableAlpha; // the counter tells colours apart by alpha
    int Channels;    // of the chooser
    int Colours;     // colours fed, before equal ones merge
    int Wanted;
    u32 Mask;
    int HeavyEvery; // every so many colours gets up to 2^31 pixels; 0 for none
    u32 Seed;
};

class ReduceColorWideTest : public ::testing::TestWithParam<WideCase> {};

TEST_P(ReduceColorWideTest, EveryFieldIsTheLiteralCutsOne) {
    const WideCase& c = GetParam();
    ColourTest::Lcg random(c.Seed);
    std::vector<Counted> colours;
    for (int i = 0; i < c.Colours; i++) {
        // The generator returns 24 bits, so a second draw, shifted up, supplies the alpha byte.
        const u32 word = (random.Next() | random.Next() << 24) & c.Mask;
        // Drawn even when a heavy count replaces it, so that HeavyEvery does not shift the random
        // sequence. A heavy count is 24 bits shifted left by 7 with the lowest bit set: at least
        // 1, and still within an int.
        int count = 1 + random.Below(5);
        if (c.HeavyEvery > 0 && i % c.HeavyEvery == 0)
            count = int(random.Next() << 7 | 1);
        colours.push_back({RGBA_t::FromWord(word), count});
    }
    xlCountColor_t fast, literal;
    for (xlCountColor_t* counter : {&fast, &literal}) {
        counter->Init(512, 512, c.TableAlpha);
        for (const Counted& colour : colours)
            counter->AddColor(colour.Colour, colour.Count);
    }
    std::unique_ptr<xlReduceColorChoose_t> chooser;
    if (c.Channels == 4)
        chooser = std::make_unique<xlReduceColorChooseAlpha_t>();
    else
        chooser = std::make_unique<xlReduceColorChoose_t>();
    // An earlier, smaller choice leaves links that the second must overwrite as the cut does.
    chooser->Choose(c.Wanted / 3 + 1, &fast);
    // The earlier choice asks for a third plus one, so 256 wanted colours give 86 boxes first.
    LiteralCut earlier;
    earlier.Run(literal, c.Wanted / 3 + 1, c.Channels);
    chooser->Choose(c.Wanted, &fast);
    LiteralCut cut;
    cut.Run(literal, c.Wanted, c.Channels);

    const int n = fast.GetColorCount();
    ASSERT_EQ(n, literal.GetColorCount());
    ASSERT_EQ(chooser->TargetCount, std::min(c.Wanted, n));
    ASSERT_EQ(chooser->BoxCount, int(cut.Boxes.size()));
    // Maps from record address to number replace a search through the pool, since a set can have
    // hundreds of thousands of records. Null maps to -1 on both sides, so missing links compare
    // equal.
    std::unordered_map<const xlCountColorElem_t*, int> fastNumber, literalNumber;
    fastNumber[nullptr] = literalNumber[nullptr] = -1;
    for (int i = 0; i < n; i++) {
        fastNumber[fast.Map->Stock.GetElem(i)] = i;
        literalNumber[literal.Map->Stock.GetElem(i)] = i;
    }
    for (int i = 0; i < n; i++)
        ASSERT_EQ(fastNumber.at(fast.Map->Stock.GetElem(i)->Link),
                  literalNumber.at(literal.Map->Stock.GetElem(i)->Link))
            << "link of record " << i;
    for (int k = 0; k < n; k++)
        ASSERT_EQ(fastNumber.at(chooser->Elems[k]), literalNumber.at(cut.Elems[std::size_t(k)]))
            << "position " << k;
    // The palette has room for the largest number of colours wanted in the cases below.
    CLUT_t clut(c.Channels == 4 ? CF_RGBA32 : CF_RGB24, 256);
    chooser->MakeCLUT(&clut);
    for (int b = 0; b < chooser->BoxCount; b++) {
        const LiteralCut::Box& box = cut.Boxes[std::size_t(b)];
        const xlReduceColorBox_t& got = chooser->Boxes[b];
        ASSERT_EQ(got.First, box.First) << "box " << b;
        ASSERT_EQ(got.End, box.End) << "box " << b;
        ASSERT_EQ(got.WidestRange, box.Widest) << "box " << b;
        ASSERT_EQ(got.WidestChannel, box.Channel) << "box " << b;
        for (int ch = 0; ch < 4; ch++) {
            if (ch < c.Channels) {
                ASSERT_EQ(got.Min[ch], box.Lo[ch]) << "box " << b << " channel " << ch;
                ASSERT_EQ(got.Max[ch], box.Hi[ch]) << "box " << b << " channel " << ch;
                ASSERT_EQ(got.Range[ch], box.Hi[ch] - box.Lo[ch]);
            } else {
                // For a channel that is not compared, the span has to be 0; its Min and Max are
                // left unchecked.
                ASSERT_EQ(got.Range[ch], 0);
            }
        }
        unsigned long long total = 0, sums[4] = {0, 0, 0, 0};
        for (int k = box.First; k < box.End; k++) {
            const xlCountColorElem_t* e = cut.Elems[std::size_t(k)];
            total += e->Count;
            for (int ch = 0; ch < 4; ch++)
                sums[ch] += (unsigned long long)e->Color.Channel(ch) * e->Count;
        }
        RGBA_t mean;
        // A box whose counts add up to 0 keeps the default colour here, which avoids a division by
        // zero.
        for (int ch = 0; ch < c.Channels && total > 0; ch++)
            mean.Channel(ch) = u8(sums[ch] / total);
        ASSERT_EQ(chooser->GetBoxColor(b), mean) << "box " << b;
        ASSERT_EQ(clut.GetColor(b), mean) << "box " << b;
    }
}

// The masks shape the cuts. In 0x0101FF01 green has 256 values and the other channels 2, so at
// most 2048 colours exist and green is the widest channel cut after cut. The case with 4 channels
// over a table without alpha must give the same boxes although its fourth channel spans 0. Each
// case has its own seed.
INSTANTIATE_TEST_SUITE_P(
    Sets, ReduceColorWideTest,
    ::testing::Values(WideCase{true, 4, 30000, 256, 0xFFFFFFFF, 0, 1},     // real alpha
                      WideCase{true, 4, 30000, 16, 0xFFFFFFFF, 0, 2},      //
                      WideCase{true, 4, 20000, 256, 0x0F1F0F07, 0, 3},     // long equal runs
                      WideCase{true, 4, 20000, 2, 0x03070F1F, 0, 4},       //
                      WideCase{true, 4, 20000, 200, 0xFFFFFFFF, 7, 5},     // heavy counts
                      WideCase{true, 4, 300, 256, 0x0F0F0F0F, 0, 6},       // fewer than wanted
                      WideCase{true, 4, 5000, 1, 0xFFFFFFFF, 0, 7},        // one box
                      WideCase{true, 3, 20000, 256, 0x3F0F0F0F, 0, 8},     // alpha not compared
                      WideCase{true, 3, 20000, 16, 0xFF0F0F0F, 3, 9},      //
                      WideCase{false, 3, 60000, 256, 0xFFFFFFFF, 0, 10},   // many blocks
                      WideCase{false, 3, 60000, 16, 0x00FFFFFF, 0, 11},    //
                      WideCase{false, 3, 20000, 256, 0x00070F3F, 0, 12},   // long equal runs
                      WideCase{false, 3, 20000, 100, 0xFFFFFFFF, 5, 13},   // heavy counts
                      WideCase{false, 3, 40, 256, 0xFFFFFFFF, 0, 14},      // fewer than wanted
                      WideCase{false, 4, 20000, 256, 0xFFFFFFFF, 0, 15},   // four over three
                      WideCase{false, 3, 20000, 2, 0x001F1F1F, 2, 16},     //
                      WideCase{true, 4, 300000, 256, 0xFFFFFFFF, 0, 17},   // a mapped buffer
                      WideCase{true, 4, 20000, 256, 0x030303FF, 0, 18},    // red far widest:
                      WideCase{false, 3, 20000, 256, 0x000303FF, 0, 19},   // cut along it again
                      WideCase{true, 4, 20000, 64, 0x0101FF01, 5, 20},     //
                      WideCase{false, 3, 20000, 100, 0x00FF0303, 4, 21})); //

} // namespace
