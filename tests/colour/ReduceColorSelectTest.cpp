#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "AllocFail.h"
#include "ColourTestUtil.h"
#include "colour/xlReduceColorSelect.h"

namespace {

using ColourTest::Lcg;

const RGBA_t kSample(0x12, 0x34, 0x56, 0x80);

// Loads the colours as a palette of the right size into the selector.
void Load(xlReduceColorSelect_t& select, const std::vector<RGBA_t>& colours, bool alpha) {
    CLUT_t clut(alpha ? CF_RGBA32 : CF_RGB24, colours.size() > 16 ? 256 : 16);
    for (std::size_t i = 0; i < colours.size(); i++)
        clut.SetColor(int(i), colours[i]);
    select.SetCLUT(&clut, int(colours.size()));
}

// ---- the independent answer: brute force over the whole palette ----

int Weighted(RGBA_t a, RGBA_t b, const int* w, int channels) {
    int sum = 0;
    for (int c = 0; c < channels; c++) {
        int d = int(a.Channel(c)) - b.Channel(c);
        sum += w[c] * d * d;
    }
    return sum;
}

// The nearest entry by the selector's distance; among equally near ones the one nearest the
// centre of the colour's cell (lowest index first) when it is among them, else the lowest index.
int BruteForce(const std::vector<RGBA_t>& palette, RGBA_t x, bool alpha, const int* priority) {
    const int equal[4] = {1, 1, 1, 1};
    int channels = alpha ? 4 : 3;
    const int* w = alpha ? priority : equal;
    int side = alpha ? 32 : 16;
    RGBA_t centre;
    for (int c = 0; c < channels; c++)
        centre.Channel(c) = u8(x.Channel(c) / side * side + side / 2);
    int head = 0;
    for (std::size_t i = 1; i < palette.size(); i++)
        if (Weighted(palette[i], centre, priority, channels) <
            Weighted(palette[std::size_t(head)], centre, priority, channels))
            head = int(i);
    int best = -1;
    for (std::size_t i = 0; i < palette.size(); i++)
        if (best < 0 || Weighted(x, palette[i], w, channels) <
                            Weighted(x, palette[std::size_t(best)], w, channels))
            best = int(i);
    if (Weighted(x, palette[std::size_t(head)], w, channels) ==
        Weighted(x, palette[std::size_t(best)], w, channels))
        return head;
    return best;
}

// ---- grid and metrics ----

TEST(ReduceColorSelect, SampleColourCellsAndMetrics) {
    xlReduceColorSelect_t three;
    EXPECT_EQ(three.GetCellIndex(kSample), 1329);
    const RGBA_t head(20, 60, 100, 0);
    EXPECT_EQ(three.GetCellCenterDistance(1329, head), 1408);
    EXPECT_EQ(three.GetCellFarDistance(1329, head), 5504);
    // (0, 48, 100) lies 16 below the box in red and 4 above it in blue: 8 × (256 + 16).
    const RGBA_t other(0, 48, 100, 0);
    EXPECT_TRUE(three.IsCellNear(1329, other, 5504));
    EXPECT_TRUE(three.IsCellNear(1329, other, 2177));
    EXPECT_FALSE(three.IsCellNear(1329, other, 2176));
    EXPECT_EQ(three.GetDistance(kSample, head), 4 + 64 + 196); // priorities not applied

    xlReduceColorSelectAlpha_t four;
    EXPECT_EQ(four.GetCellIndex(kSample), 2184);
    // centre (16, 48, 80, 144): 8 × (4 + 16 + 36 + 256)
    EXPECT_EQ(four.GetCellCenterDistance(2184, kSample), 2496);
    // farther faces 0, 32, 64 and 160: 8 × (324 + 400 + 484 + 1024)
    EXPECT_EQ(four.GetCellFarDistance(2184, kSample), 17856);
    EXPECT_FALSE(four.IsCellNear(2184, kSample, 0)); // inside the box: 0, not below 0
    EXPECT_TRUE(four.IsCellNear(2184, kSample, 1));
    EXPECT_EQ(four.GetDistance(kSample, RGBA_t(0x12, 0x34, 0x56, 0x7E)), 8 * 4);
}

TEST(ReduceColorSelect, MetricsFollowThePriorities) {
    xlReduceColorSelect_t three;
    three.Priority[0] = 4;
    three.Priority[1] = 16;
    three.Priority[2] = 32;
    // cell 0: corner 0, centre 8; colour (10, 2, 20)
    const RGBA_t c(10, 2, 20, 99);
    EXPECT_EQ(three.GetCellCenterDistance(0, c), 4 * 4 + 16 * 36 + 32 * 144);
    EXPECT_EQ(three.GetCellFarDistance(0, c), 4 * 100 + 16 * 196 + 32 * 400);
    EXPECT_EQ(three.GetDistance(c, RGBA_t(0, 0, 0, 0)), 100 + 4 + 400);
    xlReduceColorSelectAlpha_t four;
    four.Priority[3] = 32;
    EXPECT_EQ(four.GetDistance(RGBA_t(1, 1, 1, 10), RGBA_t(0, 0, 0, 0)), 8 * 3 + 32 * 100);
}

// ---- look-ups ----

TEST(ReduceColorSelect, WithoutColoursEveryAnswerIsZero) {
    xlReduceColorSelect_t select;
    EXPECT_EQ(select.SelectColor(kSample), 0);
    CLUT_t clut(CF_RGB24, 16);
    select.SetCLUT(&clut, 0);
    EXPECT_EQ(select.Count, 0);
    EXPECT_EQ(select.Colors, nullptr);
    EXPECT_EQ(select.SelectColor(kSample), 0);
}

TEST(ReduceColorSelect, OneColourPaletteAlwaysGivesZero) {
    xlReduceColorSelectAlpha_t select;
    Load(select, {RGBA_t(200, 3, 4, 0x80)}, true);
    Lcg random(3);
    for (int i = 0; i < 500; i++)
        ASSERT_EQ(select.SelectColor(RGBA_t::FromWord(random.Next() * 977u)), 0);
}

TEST(ReduceColorSelect, ExactColourGivesItsFirstEntryInListOrder) {
    xlReduceColorSelect_t select;
    std::vector<RGBA_t> palette = {RGBA_t(0, 0, 0, 0), RGBA_t(40, 50, 60, 0),
                                   RGBA_t(255, 255, 255, 0), RGBA_t(40, 50, 60, 0)};
    Load(select, palette, false);
    EXPECT_EQ(select.SelectColor(RGBA_t(40, 50, 60, 0)), 1);
    EXPECT_EQ(select.SelectColor(RGBA_t(255, 255, 255, 7)), 2);
    EXPECT_EQ(select.SelectColor(RGBA_t(0, 0, 0, 0x80)), 0);
}

TEST(ReduceColorSelect, ThreeChannelsIgnoreAlpha) {
    xlReduceColorSelect_t select;
    Lcg random(11);
    std::vector<RGBA_t> palette;
    for (int i = 0; i < 64; i++)
        palette.push_back(RGBA_t::FromWord(random.Next()));
    Load(select, palette, false);
    for (int i = 0; i < 500; i++) {
        RGBA_t c = RGBA_t::FromWord(random.Next());
        RGBA_t other = c;
        other.A = u8(c.A + 1 + random.Below(255));
        ASSERT_EQ(select.SelectColor(c), select.SelectColor(other));
    }
}

struct NearestCase {
    bool Alpha;
    int Priority[4];
    int Colours;
    u32 Seed;
};

class ReduceColorNearestTest : public ::testing::TestWithParam<NearestCase> {};

TEST_P(ReduceColorNearestTest, AnswersAsABruteForceSearch) {
    const NearestCase& c = GetParam();
    std::unique_ptr<xlReduceColorSelect_t> select;
    if (c.Alpha)
        select = std::make_unique<xlReduceColorSelectAlpha_t>();
    else
        select = std::make_unique<xlReduceColorSelect_t>();
    for (int k = 0; k < 4; k++)
        select->Priority[k] = c.Priority[k];
    Lcg random(c.Seed);
    std::vector<RGBA_t> palette;
    for (int i = 0; i < c.Colours; i++) {
        // Coarse values make equally near entries common, so the tie rule is exercised.
        u32 w = random.Next() & 0xF0F0F0F0;
        palette.push_back(c.Alpha ? RGBA_t::FromWord(w) : RGBA_t::FromWord(w & 0xFFFFFF));
    }
    Load(*select, palette, c.Alpha);
    for (int i = 0; i < 4000; i++) {
        RGBA_t x = i % 4 == 0 ? palette[std::size_t(random.Below(c.Colours))]
                              : RGBA_t::FromWord(i % 4 == 1 ? random.Next() & 0xF8F8F8F8
                                                            : random.Next() * 2654435761u);
        ASSERT_EQ(select->SelectColor(x), BruteForce(palette, x, c.Alpha, c.Priority))
            << "colour " << std::hex << x.Word() << " query " << std::dec << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, ReduceColorNearestTest,
    ::testing::Values(
        NearestCase{false, {8, 8, 8, 8}, 16, 1}, NearestCase{false, {8, 8, 8, 8}, 256, 2},
        NearestCase{false, {20, 20, 20, 4}, 100, 3}, NearestCase{true, {8, 8, 8, 8}, 16, 4},
        NearestCase{true, {8, 8, 8, 8}, 256, 5}, NearestCase{true, {4, 32, 12, 20}, 16, 6},
        NearestCase{true, {32, 4, 8, 30}, 256, 7}, NearestCase{true, {4, 4, 4, 32}, 200, 8},
        NearestCase{true, {200, 8, 150, 8}, 64, 9})); // weights beyond 16 bits

// The built-in classes answer through their own fast look-up; a class of their own (here one
// that overrides nothing) walks the lists through the virtual metrics, link by link.
template <class Base> struct Walking : Base {};

struct SameAnswerCase {
    bool Alpha;
    int Priority[4];
    int Colours;
    u32 Seed;
};

class ReduceColorSameAnswerTest : public ::testing::TestWithParam<SameAnswerCase> {};

TEST_P(ReduceColorSameAnswerTest, FastLookUpAnswersAsTheWalk) {
    const SameAnswerCase& c = GetParam();
    std::unique_ptr<xlReduceColorSelect_t> fast, walk;
    if (c.Alpha) {
        fast = std::make_unique<xlReduceColorSelectAlpha_t>();
        walk = std::make_unique<Walking<xlReduceColorSelectAlpha_t>>();
    } else {
        fast = std::make_unique<xlReduceColorSelect_t>();
        walk = std::make_unique<Walking<xlReduceColorSelect_t>>();
    }
    Lcg random(c.Seed);
    std::vector<RGBA_t> palette;
    for (int i = 0; i < c.Colours; i++)
        palette.push_back(RGBA_t::FromWord(random.Next() & (i % 2 ? 0xF0F0F0F0 : 0xFFFFFFFF)));
    for (auto* select : {fast.get(), walk.get()}) {
        for (int k = 0; k < 4; k++)
            select->Priority[k] = c.Priority[k];
        Load(*select, palette, c.Alpha);
    }
    // Colours near one another, as in an image, then anywhere; halfway the priorities change
    // (built lists stay, the four-channel distance follows the new weights).
    RGBA_t x = RGBA_t::FromWord(random.Next());
    for (int i = 0; i < 6000; i++) {
        if (i == 3000) {
            for (auto* select : {fast.get(), walk.get()})
                for (int k = 0; k < 4; k++)
                    select->Priority[k] = 4 + (c.Priority[k] * 7) % 29;
        }
        if (i % 3 == 0)
            x = RGBA_t::FromWord(random.Next());
        else
            x.Channel(random.Below(4)) = u8(x.Channel(random.Below(4)) + random.Below(9) - 4);
        ASSERT_EQ(fast->SelectColor(x), walk->SelectColor(x)) << "query " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Palettes, ReduceColorSameAnswerTest,
                         ::testing::Values(SameAnswerCase{false, {8, 8, 8, 8}, 256, 21},
                                           SameAnswerCase{false, {32, 4, 16, 8}, 256, 22},
                                           SameAnswerCase{false, {4, 20, 4, 32}, 16, 23},
                                           SameAnswerCase{true, {8, 8, 8, 8}, 256, 24},
                                           SameAnswerCase{true, {32, 4, 16, 8}, 256, 25},
                                           SameAnswerCase{true, {4, 12, 28, 32}, 16, 26},
                                           SameAnswerCase{true, {150, 8, 8, 300}, 40, 27}));

// Three channels and up to 256 colours answer from whole-part tables: every colour of many
// parts, near and far from the palette, against the walk. Two far colours leave distances too
// large for the sixteen-bit fill; repeated colours tie.
struct PartTableCase {
    const char* Name;
    int Colours;
    int Priority[3];
    u32 Seed;
};
void PrintTo(const PartTableCase& c, std::ostream* os) {
    *os << c.Name;
}

class ReduceColorPartTableTest : public ::testing::TestWithParam<PartTableCase> {};

// The case's palette, two far colours or random ones with some repeated, loaded into both
// selectors with the case's priorities.
std::vector<RGBA_t> LoadPartTablePalette(const PartTableCase& c, Lcg& random,
                                         xlReduceColorSelect_t& fast, xlReduceColorSelect_t& walk) {
    std::vector<RGBA_t> palette;
    if (c.Colours == 2)
        palette = {RGBA_t(0, 0, 0, 0), RGBA_t(255, 255, 255, 0)};
    for (int i = int(palette.size()); i < c.Colours; i++)
        palette.push_back(i % 7 == 6 ? palette[std::size_t(i / 2)]
                                     : RGBA_t::FromWord(random.Next() & 0xFFFFFF));
    for (xlReduceColorSelect_t* select :
         {static_cast<xlReduceColorSelect_t*>(&fast), static_cast<xlReduceColorSelect_t*>(&walk)}) {
        for (int k = 0; k < 3; k++)
            select->Priority[k] = c.Priority[k];
        Load(*select, palette, false);
    }
    return palette;
}

// Every colour of 60 parts against the walk, with the tables filled by the wide path or not,
// and by the wide path without 512-bit registers.
void CheckEveryColourOfAPart(const PartTableCase& c, bool wide, bool with512 = true) {
    xlReduceColorSelect_t::WidePaths = wide;
    xlReduceColorSelect_t::Paths512 = with512;
    xlReduceColorSelect_t fast;
    Walking<xlReduceColorSelect_t> walk;
    Lcg random(c.Seed);
    const std::vector<RGBA_t> palette = LoadPartTablePalette(c, random, fast, walk);
    for (int part = 0; part < 60; part++) {
        // Parts around palette colours, then anywhere.
        RGBA_t base = part % 2 ? palette[std::size_t(random.Below(c.Colours))]
                               : RGBA_t::FromWord(random.Next());
        for (int i = 0; i < 512; i++) {
            RGBA_t x(u8((base.R & 0xF8) | (i & 7)), u8((base.G & 0xF8) | (i >> 3 & 7)),
                     u8((base.B & 0xF8) | (i >> 6)), u8(random.Below(256)));
            ASSERT_EQ(fast.SelectColor(x), walk.SelectColor(x))
                << "part " << part << " colour " << std::hex << x.Word() << " wide " << wide
                << " 512 " << with512;
        }
    }
}

TEST_P(ReduceColorPartTableTest, EveryColourOfAPartAnswersAsTheWalk) {
    CheckEveryColourOfAPart(GetParam(), true);
    CheckEveryColourOfAPart(GetParam(), true, false);
    CheckEveryColourOfAPart(GetParam(), false);
    xlReduceColorSelect_t::WidePaths = true;
    xlReduceColorSelect_t::Paths512 = true;
}

// The answer at place sub of a part's word, read as the selector's tables are kept.
int AnswerOf(const xlReduceColorSelect_t& select, std::uint64_t word, u32 sub) {
    return select.HasPackedTables()
               ? xlReduceColorSelect_t::PackedWordAnswer(word, sub, select.GetTableStore())
               : xlReduceColorSelect_t::WordAnswer(word, sub);
}

// Whether a part's word holds its only answer, read as the selector's tables are kept.
bool HasOneAnswer(const xlReduceColorSelect_t& select, std::uint64_t word) {
    return select.HasPackedTables() ? xlReduceColorSelect_t::HasOnePackedAnswer(word)
                                    : (word & 1) == 0;
}

// The tables the reducers read themselves (a part's word, then the answer at a colour's place)
// answer as the walk, also where SelectColor searches the whole palette instead, kept a byte
// an answer and packed; one-answer parts read alike at every place. Every part is read again
// after the others were made, as packed parts are moved when the store grows.
TEST_P(ReduceColorPartTableTest, PartWordsAnswerAsTheWalk) {
    const PartTableCase& c = GetParam();
    for (const bool packed : {false, true}) {
        xlReduceColorSelect_t fast;
        Walking<xlReduceColorSelect_t> walk;
        Lcg random(c.Seed + 100);
        const std::vector<RGBA_t> palette = LoadPartTablePalette(c, random, fast, walk);
        ASSERT_TRUE(fast.HasAnswerTables());
        EXPECT_FALSE(walk.HasAnswerTables());
        if (packed)
            fast.PackAnswerTables();
        EXPECT_EQ(fast.HasPackedTables(), packed);
        int oneAnswer = 0, tables = 0;
        std::vector<RGBA_t> bases;
        for (int n = 0; n < 80; n++) {
            const RGBA_t base = n % 2 ? palette[std::size_t(random.Below(c.Colours))]
                                      : RGBA_t::FromWord(random.Next());
            const u32 part = xlReduceColorSelect_t::TablePart(base);
            const std::uint64_t word = fast.PartWord(part);
            ASSERT_NE(word, 0u);
            EXPECT_EQ(fast.GetPartWords()[part], word);
            (HasOneAnswer(fast, word) ? oneAnswer : tables)++;
            bases.push_back(base);
        }
        for (const RGBA_t base : bases) {
            const u32 part = xlReduceColorSelect_t::TablePart(base);
            const std::uint64_t word = fast.GetPartWords()[part];
            for (int i = 0; i < 512; i++) {
                const RGBA_t x(u8((base.R & 0xF8) | (i & 7)), u8((base.G & 0xF8) | (i >> 3 & 7)),
                               u8((base.B & 0xF8) | (i >> 6)), 0);
                ASSERT_EQ(xlReduceColorSelect_t::TablePart(x), part);
                ASSERT_EQ(xlReduceColorSelect_t::TableSub(x), u32(i));
                ASSERT_EQ(AnswerOf(fast, word, u32(i)), walk.SelectColor(x))
                    << "colour " << std::hex << x.Word() << " packed " << packed;
                ASSERT_EQ(fast.SelectColor(x), walk.SelectColor(x)) << "packed " << packed;
            }
        }
        EXPECT_GT(oneAnswer + tables, 0);
    }
}

// 256 random colours without alpha.
std::vector<RGBA_t> RandomPalette(u32 seed) {
    Lcg random(seed);
    std::vector<RGBA_t> palette;
    for (int i = 0; i < 256; i++)
        palette.push_back(
            RGBA_t(u8(random.Below(256)), u8(random.Below(256)), u8(random.Below(256)), 0));
    return palette;
}

// Packed tables take the narrowest of their kinds: one line for two answers, two for three or
// four, eight for more, and none for one; a palette of many close colours has all four.
TEST(ReduceColorPartTable, PackedPartsTakeTheirNarrowestKind) {
    const std::vector<RGBA_t> palette = RandomPalette(77);
    xlReduceColorSelect_t fast;
    Load(fast, palette, false);
    fast.PackAnswerTables();
    int kinds[4] = {};
    for (u32 part = 0; part < (1u << 15); part += 7)
        kinds[fast.PartWord(part) & 3]++;
    for (int k = 0; k < 4; k++)
        EXPECT_GT(kinds[k], 0) << "kind " << k;
}

// A store that cannot grow leaves the part unmade and every part made before as it was; when
// it grows, the parts made before still answer as the walk.
TEST(ReduceColorPartTable, AFailedStoreGrowthLeavesThePartUnmade) {
    const std::vector<RGBA_t> palette = RandomPalette(78);
    xlReduceColorSelect_t fast;
    Walking<xlReduceColorSelect_t> walk;
    Load(fast, palette, false);
    Load(walk, palette, false);
    fast.PackAnswerTables();
    std::vector<u32> made;
    bool failed = false;
    {
        // The store's first room is 256 lines; its first growth takes twice that.
        AllocFail::Scope fail(std::size_t(512) * 64 + 63 + 3);
        for (u32 part = 0; part < (1u << 15) && !failed; part += 5) {
            try {
                fast.PartWord(part);
                made.push_back(part);
            } catch (const std::bad_alloc&) {
                failed = true;
                EXPECT_EQ(fast.GetPartWords()[part], 0u);
            }
        }
    }
    ASSERT_TRUE(failed);
    // Then the store grows, and moves every part made so far.
    const u32 next = made.back() + 5;
    for (u32 part = next; part < next + 5 * 400 && part < (1u << 15); part += 5) {
        fast.PartWord(part);
        made.push_back(part);
    }
    for (const u32 part : made)
        for (int i = 0; i < 512; i += 3) {
            const RGBA_t x(u8((part & 31) * 8 + (i & 7)), u8((part >> 5 & 31) * 8 + (i >> 3 & 7)),
                           u8((part >> 10) * 8 + (i >> 6)), 0);
            ASSERT_EQ(AnswerOf(fast, fast.GetPartWords()[part], u32(i)), walk.SelectColor(x));
        }
}

// Every place of the table of the part at base against the walk, with the table built by the
// wider instructions and without; gives whether the part got a table of its own both times.
bool CheckPartTable(const std::vector<RGBA_t>& palette, RGBA_t base) {
    bool tables = true;
    for (const bool wide : {true, false})
        for (const bool packed : {false, true}) {
            xlReduceColorSelect_t::WidePaths = wide;
            xlReduceColorSelect_t fast;
            Walking<xlReduceColorSelect_t> walk;
            Load(fast, palette, false);
            Load(walk, palette, false);
            if (packed)
                fast.PackAnswerTables();
            const std::uint64_t word = fast.PartWord(xlReduceColorSelect_t::TablePart(base));
            tables = tables && !HasOneAnswer(fast, word);
            for (int i = 0; i < 512; i++) {
                const RGBA_t x(u8((base.R & 0xF8) | (i & 7)), u8((base.G & 0xF8) | (i >> 3 & 7)),
                               u8((base.B & 0xF8) | (i >> 6)), 0);
                EXPECT_EQ(AnswerOf(fast, word, u32(i)), walk.SelectColor(x))
                    << "place " << i << " wide " << wide << " packed " << packed;
            }
        }
    xlReduceColorSelect_t::WidePaths = true;
    return tables;
}

// A colour whose distance to a part is exactly the part's limit can still answer there: at
// the part's far corner from (0, 0, 0) it ties with (0, 0, 0) and comes first in the cell's list
// as its head. Both table builders keep it.
TEST(ReduceColorPartTable, AnEntryAtThePartsLimitKeepsItsTies) {
    const std::vector<RGBA_t> palette = {RGBA_t(0, 0, 0, 0), RGBA_t(14, 14, 14, 0)};
    Walking<xlReduceColorSelect_t> walk;
    Load(walk, palette, false);
    ASSERT_EQ(walk.SelectColor(RGBA_t(7, 7, 7, 0)), 1);
    CheckPartTable(palette, RGBA_t(0, 0, 0, 0));
}

// Far from the palette the squared difference of one channel can pass the sixteen bits of the
// wide fill while the part's limit stays below them. In the part at (248, 0, 0), (78, 0, 0) and
// (252, 176, 0) share the answers; (73, 0, 0) is within the limit, 182 reds from the part's far
// side, and loses everywhere.
TEST(ReduceColorPartTable, AFarChannelDifferenceStillLoses) {
    const std::vector<RGBA_t> palette = {RGBA_t(78, 0, 0, 0), RGBA_t(73, 0, 0, 0),
                                         RGBA_t(252, 176, 0, 0)};
    Walking<xlReduceColorSelect_t> walk;
    Load(walk, palette, false);
    for (int i = 0; i < 512; i++)
        ASSERT_NE(walk.SelectColor(RGBA_t(u8(248 | (i & 7)), u8(i >> 3 & 7), u8(i >> 6), 0)), 1);
    EXPECT_TRUE(CheckPartTable(palette, RGBA_t(248, 0, 0, 0)));
}

INSTANTIATE_TEST_SUITE_P(Palettes, ReduceColorPartTableTest,
                         ::testing::Values(PartTableCase{"TwoFar", 2, {8, 8, 8}, 31},
                                           PartTableCase{"Sixteen", 16, {8, 8, 8}, 32},
                                           PartTableCase{"SixteenWeighted", 16, {30, 4, 12}, 33},
                                           PartTableCase{"Full", 256, {8, 8, 8}, 34},
                                           PartTableCase{"FullWeighted", 256, {4, 32, 8}, 35}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Four channels and 17 to 256 colours answer from parts of 8 × 8 × 8 × 8 colours: every
// colour of many parts, around palette colours and anywhere, against the walk, with alpha on
// the full scale and on the half scale (0 to 0x80) of alpha photographs. Coarse and repeated
// entries tie; a zero weight leaves long candidate runs; priorities past 128 take the other
// road, and a change of priorities after some parts were made remakes them.
struct AlphaPartCase {
    const char* Name;
    int Colours;
    int Priority[4];
    int Later[4]; // the priorities after some parts were made
    bool HalfAlpha;
    u32 Seed;
};
void PrintTo(const AlphaPartCase& c, std::ostream* os) {
    *os << c.Name;
}

class ReduceColorAlphaPartTest : public ::testing::TestWithParam<AlphaPartCase> {};

// Every colour of 40 parts against the walk, with the parts made by the wide paths or not.
void CheckEveryColourOfAnAlphaPart(const AlphaPartCase& c, bool wide) {
    xlReduceColorSelect_t::WidePaths = wide;
    xlReduceColorSelectAlpha_t fast;
    Walking<xlReduceColorSelectAlpha_t> walk;
    Lcg random(c.Seed);
    std::vector<RGBA_t> palette;
    for (int i = 0; i < c.Colours; i++) {
        RGBA_t p = i % 7 == 6 ? palette[std::size_t(i / 2)]
                              : RGBA_t::FromWord(random.Next() & (i % 3 ? 0xFFFFFFFF : 0xF0F0F0F0));
        if (c.HalfAlpha)
            p.A = u8(p.A * 128 / 255);
        palette.push_back(p);
    }
    for (xlReduceColorSelect_t* select :
         {static_cast<xlReduceColorSelect_t*>(&fast), static_cast<xlReduceColorSelect_t*>(&walk)}) {
        for (int k = 0; k < 4; k++)
            select->Priority[k] = c.Priority[k];
        Load(*select, palette, true);
    }
    for (int part = 0; part < 40; part++) {
        if (part == 30)
            for (xlReduceColorSelect_t* select : {static_cast<xlReduceColorSelect_t*>(&fast),
                                                  static_cast<xlReduceColorSelect_t*>(&walk)})
                for (int k = 0; k < 4; k++)
                    select->Priority[k] = c.Later[k];
        RGBA_t base = part % 2 ? palette[std::size_t(random.Below(c.Colours))]
                               : RGBA_t::FromWord(random.Next());
        if (c.HalfAlpha)
            base.A = u8(base.A * 128 / 255);
        for (int i = 0; i < 4096; i++) {
            const RGBA_t x(u8((base.R & 0xF8) | (i & 7)), u8((base.G & 0xF8) | (i >> 3 & 7)),
                           u8((base.B & 0xF8) | (i >> 6 & 7)), u8((base.A & 0xF8) | (i >> 9)));
            ASSERT_EQ(fast.SelectColor(x), walk.SelectColor(x))
                << "part " << part << " colour " << std::hex << x.Word() << " wide " << wide;
        }
    }
}

TEST_P(ReduceColorAlphaPartTest, EveryColourOfAPartAnswersAsTheWalk) {
    CheckEveryColourOfAnAlphaPart(GetParam(), true);
    CheckEveryColourOfAnAlphaPart(GetParam(), false);
    xlReduceColorSelect_t::WidePaths = true;
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, ReduceColorAlphaPartTest,
    ::testing::Values(
        AlphaPartCase{"Seventeen", 17, {8, 8, 8, 8}, {4, 12, 28, 32}, false, 61},
        AlphaPartCase{"Full", 256, {8, 8, 8, 8}, {32, 4, 16, 8}, false, 62},
        AlphaPartCase{"FullHalfAlpha", 256, {8, 8, 8, 8}, {8, 8, 8, 30}, true, 63},
        AlphaPartCase{"FullWeighted", 256, {32, 4, 16, 8}, {8, 8, 8, 8}, true, 64},
        AlphaPartCase{"ZeroAndTopWeights", 200, {0, 128, 1, 128}, {8, 8, 8, 8}, false, 65},
        AlphaPartCase{"WeightsPastParts", 100, {129, 8, 8, 8}, {8, 20, 8, 4}, true, 66},
        AlphaPartCase{"WeightsLaterPastParts", 100, {8, 8, 8, 8}, {8, 300, 8, 4}, true, 67}),
    [](const auto& info) { return std::string(info.param.Name); });

// With alpha too, a colour exactly at a part's limit ties at the part's far corner from
// (0, 0, 0, 0) and answers there as the cell's head. Fifteen far colours take the palette past
// the sixteen of the whole-palette search.
TEST(ReduceColorAlphaPart, AnEntryAtThePartsLimitKeepsItsTies) {
    std::vector<RGBA_t> palette = {RGBA_t(0, 0, 0, 0), RGBA_t(14, 14, 14, 14)};
    for (int i = 0; i < 15; i++)
        palette.push_back(RGBA_t(255, 255, u8(255 - i), 255));
    for (const bool wide : {true, false}) {
        xlReduceColorSelect_t::WidePaths = wide;
        xlReduceColorSelectAlpha_t fast;
        Walking<xlReduceColorSelectAlpha_t> walk;
        Load(fast, palette, true);
        Load(walk, palette, true);
        ASSERT_EQ(walk.SelectColor(RGBA_t(7, 7, 7, 7)), 1);
        for (int i = 0; i < 4096; i++) {
            const RGBA_t x(u8(i & 7), u8(i >> 3 & 7), u8(i >> 6 & 7), u8(i >> 9));
            ASSERT_EQ(fast.SelectColor(x), walk.SelectColor(x))
                << "colour " << std::hex << x.Word() << " wide " << wide;
        }
    }
    xlReduceColorSelect_t::WidePaths = true;
}

// Priorities below zero, which a caller may set, let the four-channel distance fall below 0:
// the walk then stops at the first entry of its list not above 0. The look-up answers as the
// walk at colours across the whole cube, always a place of the palette, with the wider
// instructions and without; one colour, two far apart, and random palettes through the plain
// and the sixteen-bit part scans.
struct NegativeWeightCase {
    const char* Name;
    std::vector<RGBA_t> Palette; // empty: Colours random ones
    int Colours;
    int Priority[4];
};
void PrintTo(const NegativeWeightCase& c, std::ostream* os) {
    *os << c.Name;
}

class ReduceColorNegativeWeightTest : public ::testing::TestWithParam<NegativeWeightCase> {};

TEST_P(ReduceColorNegativeWeightTest, AnswersAsTheWalk) {
    const NegativeWeightCase& c = GetParam();
    std::vector<RGBA_t> palette = c.Palette;
    Lcg random(71);
    while (int(palette.size()) < c.Colours)
        palette.push_back(RGBA_t::FromWord(random.Next() * 2654435761u));
    for (const bool wide : {true, false}) {
        xlReduceColorSelect_t::WidePaths = wide;
        xlReduceColorSelectAlpha_t fast;
        Walking<xlReduceColorSelectAlpha_t> walk;
        for (xlReduceColorSelect_t* select : {static_cast<xlReduceColorSelect_t*>(&fast),
                                              static_cast<xlReduceColorSelect_t*>(&walk)}) {
            for (int k = 0; k < 4; k++)
                select->Priority[k] = c.Priority[k];
            Load(*select, palette, true);
        }
        for (int i = 0; i < 1 << 16; i++) {
            const RGBA_t x(u8((i & 15) * 17), u8((i >> 4 & 15) * 17), u8((i >> 8 & 15) * 17),
                           u8((i >> 12) * 17));
            const int answer = fast.SelectColor(x);
            ASSERT_LT(answer, int(palette.size())) << "colour " << std::hex << x.Word();
            ASSERT_EQ(answer, walk.SelectColor(x))
                << "colour " << std::hex << x.Word() << " wide " << wide;
        }
    }
    xlReduceColorSelect_t::WidePaths = true;
}

INSTANTIATE_TEST_SUITE_P(Palettes, ReduceColorNegativeWeightTest,
                         ::testing::Values(
                             NegativeWeightCase{
                                 "OneColourAlphaBelowZero", {RGBA_t(0, 0, 0, 0)}, 1, {8, 8, 8, -1}},
                             NegativeWeightCase{"TwoFarAllBelowZero",
                                                {RGBA_t(0, 0, 0, 0), RGBA_t(255, 255, 255, 255)},
                                                2,
                                                {-1, -1, -1, -1}},
                             NegativeWeightCase{"SixteenGreenBelowZero", {}, 16, {8, -128, 8, 8}},
                             NegativeWeightCase{"FortyRedFarBelowZero", {}, 40, {-200, 8, 8, 8}},
                             NegativeWeightCase{"FullBlueBelowZero", {}, 256, {4, 12, -3, 30}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ReduceColorSelect, TheCellsHeadWinsAmongEquallyNearColours) {
    // In cell 0 (centre 8, 8, 8) entry 1 is the head; (5, 4, 4) is 57 from both entries.
    const std::vector<RGBA_t> palette = {RGBA_t(0, 0, 0, 0), RGBA_t(10, 8, 8, 0),
                                         RGBA_t(200, 30, 90, 0)};
    xlReduceColorSelect_t fast;
    Walking<xlReduceColorSelect_t> walk;
    Load(fast, palette, false);
    Load(walk, palette, false);
    EXPECT_EQ(walk.SelectColor(RGBA_t(5, 4, 4, 0)), 1);
    EXPECT_EQ(fast.SelectColor(RGBA_t(5, 4, 4, 0)), 1);

    // Four channels: in cell 0 (centre 16, 16, 16, 16) entry 1 is the head; (10, 8, 8, 8) is
    // 8 * 292 from both entries.
    const std::vector<RGBA_t> withAlpha = {RGBA_t(0, 0, 0, 0), RGBA_t(20, 16, 16, 16),
                                           RGBA_t(200, 30, 90, 128)};
    xlReduceColorSelectAlpha_t fast4;
    Walking<xlReduceColorSelectAlpha_t> walk4;
    Load(fast4, withAlpha, true);
    Load(walk4, withAlpha, true);
    EXPECT_EQ(walk4.SelectColor(RGBA_t(10, 8, 8, 8)), 1);
    EXPECT_EQ(fast4.SelectColor(RGBA_t(10, 8, 8, 8)), 1);
}

TEST(ReduceColorSelect, ThreeChannelListsUseWeightsButTheWalkDoesNot) {
    // Weighted by red 32, (30, 8, 8) is too far from cell 0 to join the list headed by
    // (8, 30, 8); by plain distance it would be nearer to (15, 0, 8).
    const std::vector<RGBA_t> palette = {RGBA_t(8, 30, 8, 0), RGBA_t(30, 8, 8, 0)};
    const RGBA_t x(15, 0, 8, 0);
    xlReduceColorSelect_t weighted;
    weighted.Priority[0] = 32;
    weighted.Priority[1] = 4;
    weighted.Priority[2] = 4;
    Load(weighted, palette, false);
    EXPECT_EQ(weighted.SelectColor(x), 0);
    ASSERT_NE(weighted.Cells[0], nullptr);
    EXPECT_EQ(weighted.Cells[0]->Next, nullptr);

    // Built lists stay as they are when the priorities change; SetCLUT empties them.
    for (int k = 0; k < 3; k++)
        weighted.Priority[k] = 8;
    EXPECT_EQ(weighted.SelectColor(x), 0);
    Load(weighted, palette, false);
    EXPECT_EQ(weighted.SelectColor(x), 1);
}

TEST(ReduceColorSelect, CellListIsTheHeadThenTheNearCandidatesInIndexOrder) {
    // cell 1329 (corner 16, 48, 80): head (20, 60, 100) at 1408, limit 5504.
    const std::vector<RGBA_t> palette = {RGBA_t(255, 255, 255, 0), RGBA_t(0, 48, 100, 0),
                                         RGBA_t(20, 60, 100, 0), RGBA_t(200, 0, 0, 0),
                                         RGBA_t(16, 64, 96, 0)};
    xlReduceColorSelect_t select;
    Load(select, palette, false);
    select.SelectColor(RGBA_t(0x12, 0x34, 0x56, 0));
    std::vector<int> list;
    for (const xlReduceColorLink_t* link = select.Cells[1329]; link; link = link->Next) {
        list.push_back(link->Index);
        EXPECT_EQ(link->Color, palette[std::size_t(link->Index)]);
    }
    EXPECT_EQ(list, (std::vector<int>{2, 1, 4}));
}

TEST(ReduceColorSelect, OverriddenMetricsAreHonoured) {
    // A class of its own must not get the built-in inline distance.
    struct RedOnly : xlReduceColorSelect_t {
        int GetDistance(RGBA_t, RGBA_t b) const override { return b.R; }
    };
    const std::vector<RGBA_t> palette = {RGBA_t(0, 0, 0, 0), RGBA_t(6, 6, 6, 0)};
    xlReduceColorSelect_t plain;
    Load(plain, palette, false);
    EXPECT_EQ(plain.SelectColor(RGBA_t(3, 3, 3, 0)), 1); // a tie: the head (6, 6, 6) wins
    RedOnly own;
    Load(own, palette, false);
    EXPECT_EQ(own.SelectColor(RGBA_t(3, 3, 3, 0)), 0);
}

// ---- the link pool ----

TEST(ReduceColorSelect, ListsNeedingMoreThan65536LinksStayComplete) {
    // 256 colours in a tight cluster: almost every colour joins the list of every cell.
    for (bool alpha : {false, true}) {
        std::unique_ptr<xlReduceColorSelect_t> select;
        if (alpha)
            select = std::make_unique<xlReduceColorSelectAlpha_t>();
        else
            select = std::make_unique<xlReduceColorSelect_t>();
        std::vector<RGBA_t> palette;
        for (int i = 0; i < 256; i++)
            palette.push_back(RGBA_t(u8(120 + (i & 7)), u8(120 + ((i >> 3) & 7)),
                                     u8(120 + ((i >> 6) & 3)), u8(alpha ? 60 + (i & 3) : 0)));
        Load(*select, palette, alpha);
        const int priority[4] = {8, 8, 8, 8};
        int side = alpha ? 32 : 16, bits = alpha ? 3 : 4;
        for (int cell = 0; cell < 4096; cell++) {
            RGBA_t x;
            for (int c = 0; c < (alpha ? 4 : 3); c++)
                x.Channel(c) = u8(((cell >> (bits * c)) & ((1 << bits) - 1)) * side + cell % side);
            ASSERT_EQ(select->SelectColor(x), BruteForce(palette, x, alpha, priority));
        }
        EXPECT_GT(select->Links.GetCount(), 65536);
    }
}

TEST(ReduceColorLinkStock, GrowsPastItsBlockSlots) {
    xlReduceColorLinkStock_t stock(1);
    std::vector<xlReduceColorLink_t*> links;
    const int n = 3 * xlReduceColorLinkStock_t::BLOCK_LINKS + 5;
    for (int i = 0; i < n; i++) {
        xlReduceColorLink_t* link = stock.NewLink();
        ASSERT_NE(link, nullptr);
        link->Init(RGBA_t::FromWord(u32(i)), i);
        links.push_back(link);
    }
    EXPECT_EQ(stock.CurBlock, 3);
    EXPECT_EQ(stock.CurIndex, 5);
    EXPECT_GE(stock.Blocks.size(), 4u);
    for (int i = 0; i < n; i++)
        ASSERT_EQ(links[std::size_t(i)]->Index, i); // nothing moved or was overwritten
    stock.Clear();
    EXPECT_EQ(stock.GetCount(), 0);
    EXPECT_EQ(stock.Blocks[0], nullptr);
}

TEST(ReduceColorSelect, AFailedLinkBlockLeavesTheCellUnbuilt) {
    const std::vector<RGBA_t> palette = {RGBA_t(0, 0, 0, 0), RGBA_t(90, 90, 90, 0),
                                         RGBA_t(200, 10, 10, 0)};
    xlReduceColorSelect_t select;
    Load(select, palette, false);
    const RGBA_t x(80, 80, 80, 0);
    int cell = select.GetCellIndex(x);
    {
        AllocFail::Scope fail(xlReduceColorLinkStock_t::BLOCK_LINKS * sizeof(xlReduceColorLink_t));
        EXPECT_THROW(select.SelectColor(x), std::bad_alloc);
    }
    EXPECT_EQ(select.Cells[cell], nullptr);
    EXPECT_EQ(select.SelectColor(x), 1);
}

} // namespace
