#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "AllocFail.h"
#include "colour/xlCountColor.h"

namespace {

const RGBA_t kSample(0x12, 0x34, 0x56, 0x80);

// ---- table size and hash shifts ----

struct SizeCase {
    int Width, Height, Bits;
};

class HashSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(HashSizeTest, HeadsFollowPixelCountWithinLimits) {
    const SizeCase& c = GetParam();
    xlCountColorElemMap_t map;
    map.Init(c.Width, c.Height);
    EXPECT_EQ(map.HashBits, c.Bits);
    EXPECT_EQ(map.HashSize, 1 << c.Bits);
    for (int i = 0; i < map.HashSize; i++)
        ASSERT_EQ(map.Heads[i], nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HashSizeTest,
                         ::testing::Values(SizeCase{1, 1, 12}, SizeCase{64, 64, 12},
                                           SizeCase{65, 64, 13}, SizeCase{256, 256, 16},
                                           SizeCase{512, 512, 18}, SizeCase{4096, 4096, 18},
                                           SizeCase{0, 0, 12}, SizeCase{-3, 5, 12},
                                           SizeCase{46341, 46341, 18}));

struct ShiftCase {
    int Bits;
    u8 G, B;       // alpha-less table
    u8 AG, AB, AA; // alpha-aware table
};

class HashShiftTest : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(HashShiftTest, ShiftsSpreadChannelsOverTheBitsAboveRed) {
    const ShiftCase& c = GetParam();
    xlCountColorElemMap_t plain;
    plain.Init(1 << c.Bits, 1);
    ASSERT_EQ(plain.HashBits, c.Bits);
    EXPECT_EQ(plain.HashShift[0], 0);
    EXPECT_EQ(plain.HashShift[1], c.G);
    EXPECT_EQ(plain.HashShift[2], c.B);
    EXPECT_EQ(plain.HashShift[3], 0);
    xlCountColorElemMapAlpha_t alpha;
    alpha.Init(1 << c.Bits, 1);
    EXPECT_EQ(alpha.HashShift[0], 0);
    EXPECT_EQ(alpha.HashShift[1], c.AG);
    EXPECT_EQ(alpha.HashShift[2], c.AB);
    EXPECT_EQ(alpha.HashShift[3], c.AA);
}

INSTANTIATE_TEST_SUITE_P(
    Bits, HashShiftTest,
    ::testing::Values(ShiftCase{12, 2, 4, 1, 3, 4}, ShiftCase{13, 2, 5, 1, 4, 5},
                      ShiftCase{14, 3, 6, 2, 4, 6}, ShiftCase{15, 3, 7, 2, 5, 7},
                      ShiftCase{16, 4, 8, 2, 6, 8}, ShiftCase{17, 4, 9, 3, 6, 9},
                      ShiftCase{18, 5, 10, 3, 7, 10}));

TEST(CountColorMap, SampleColourFallsIntoHead1442WithoutAlphaAnd2762WithAlpha) {
    xlCountColor_t plain;
    plain.Init(64, 64, false);
    plain.AddColor(kSample, 1);
    ASSERT_NE(plain.Map->Heads[1442], nullptr);
    EXPECT_EQ(plain.Map->Heads[1442]->Color, RGBA_t(0x12, 0x34, 0x56, 0));

    xlCountColor_t alpha;
    alpha.Init(64, 64, true);
    alpha.AddColor(kSample, 1);
    ASSERT_NE(alpha.Map->Heads[2762], nullptr);
    EXPECT_EQ(alpha.Map->Heads[2762]->Color, kSample);
}

TEST(CountColorMap, NewColoursGoToTheEndOfTheirChain) {
    // Red 0x10 and green 4 (shifted left 2) hash alike in the 4096-head alpha-less table.
    xlCountColor_t counter;
    counter.Init(64, 64, false);
    counter.AddColor(RGBA_t(0x10, 0, 0, 0), 1);
    counter.AddColor(RGBA_t(0, 4, 0, 0), 1);
    counter.AddColor(RGBA_t(0x10, 0, 0, 0), 1);
    xlCountColorElem_t* head = counter.Map->Heads[0x10];
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->Color, RGBA_t(0x10, 0, 0, 0));
    EXPECT_EQ(head->Count, 2u);
    ASSERT_NE(head->Next, nullptr);
    EXPECT_EQ(head->Next->Color, RGBA_t(0, 4, 0, 0));
    EXPECT_EQ(head->Next->Next, nullptr);
    EXPECT_EQ(head->Link, nullptr);
    EXPECT_EQ(counter.GetColorCount(), 2);
}

// ---- counting ----

TEST(CountColor, OneColourImageGivesOneRecordWithEveryPixel) {
    xlCountColor_t counter;
    counter.Init(30, 20, false);
    for (int i = 0; i < 600; i++)
        counter.AddColor(RGBA_t(9, 8, 7, 0), 1);
    ASSERT_EQ(counter.GetColorCount(), 1);
    EXPECT_EQ(counter.Map->Stock.GetElem(0)->Count, 600u);
}

TEST(CountColor, AlphaCountsOnlyInTheAlphaAwareTable) {
    const RGBA_t a(0x12, 0x34, 0x56, 0), b(0x12, 0x34, 0x56, 0x80);
    xlCountColor_t plain, alpha;
    plain.Init(2, 1, false);
    alpha.Init(2, 1, true);
    for (RGBA_t c : {a, b}) {
        plain.AddColor(c, 1);
        alpha.AddColor(c, 1);
    }
    ASSERT_EQ(plain.GetColorCount(), 1);
    EXPECT_EQ(plain.Map->Stock.GetElem(0)->Color, a); // stored with alpha 0
    EXPECT_EQ(plain.Map->Stock.GetElem(0)->Count, 2u);
    ASSERT_EQ(alpha.GetColorCount(), 2);
    EXPECT_EQ(alpha.Map->Stock.GetElem(0)->Color, a);
    EXPECT_EQ(alpha.Map->Stock.GetElem(1)->Color, b);
}

TEST(CountColor, RecordsFollowFirstAppearance) {
    const RGBA_t a(1, 2, 3, 0), b(200, 0, 0, 0), c(0, 0, 9, 0);
    xlCountColor_t counter;
    counter.Init(4, 1, false);
    for (RGBA_t colour : {a, b, a, c})
        counter.AddColor(colour, 1);
    ASSERT_EQ(counter.GetColorCount(), 3);
    const xlCountColorElemStock_t& stock = counter.Map->Stock;
    EXPECT_EQ(stock.GetElem(0)->Color, a);
    EXPECT_EQ(stock.GetElem(0)->Count, 2u);
    EXPECT_EQ(stock.GetElem(1)->Color, b);
    EXPECT_EQ(stock.GetElem(1)->Count, 1u);
    EXPECT_EQ(stock.GetElem(2)->Color, c);
    EXPECT_EQ(stock.GetElem(2)->Count, 1u);
}

TEST(CountColor, DistinctColour4097OpensTheSecondBlock) {
    xlCountColor_t counter;
    counter.Init(4097, 1, false);
    for (u32 i = 0; i < 4097; i++)
        counter.AddColor(RGBA_t::FromWord(i * 2654435761u & 0xFFFFFF), 1);
    EXPECT_EQ(counter.Map->Stock.CurBlock, 1);
    EXPECT_EQ(counter.Map->Stock.CurIndex, 1);
    EXPECT_EQ(counter.GetColorCount(), 4097);
    // Record 4096 is the first of block 1, and its colour is the 4097th met.
    EXPECT_EQ(counter.Map->Stock.GetElem(4096), counter.Map->Stock.BlockElems(1));
    EXPECT_EQ(counter.Map->Stock.GetElem(4096)->Color,
              RGBA_t::FromWord(4096u * 2654435761u & 0xFFFFFF));
}

TEST(CountColor, EmptyAndOutOfRangeAnswers) {
    xlCountColor_t counter;
    EXPECT_EQ(counter.GetColorCount(), 0);
    counter.Init(2, 2, true);
    EXPECT_EQ(counter.GetColorCount(), 0);
    counter.AddColor(kSample, 1);
    const xlCountColorElemStock_t& stock = counter.Map->Stock;
    EXPECT_EQ(stock.GetElem(-1), nullptr);
    EXPECT_EQ(stock.GetElem(1), nullptr);
    EXPECT_NE(stock.GetElem(0), nullptr);
    counter.Clear();
    EXPECT_EQ(counter.GetColorCount(), 0);
}

TEST(CountColor, SecondInitDiscardsTheCountAndResizesTheTable) {
    xlCountColor_t counter;
    counter.Init(512, 512, false);
    counter.AddColor(kSample, 5);
    EXPECT_EQ(counter.Map->HashBits, 18);
    counter.Init(1, 1, true);
    EXPECT_EQ(counter.GetColorCount(), 0);
    EXPECT_EQ(counter.Map->HashBits, 12);
    counter.AddColor(kSample, 1);
    EXPECT_EQ(counter.Map->Stock.GetElem(0)->Count, 1u);
    EXPECT_NE(counter.Map->Heads[2762], nullptr); // now the alpha-aware table
}

// ---- the record pool ----

TEST(CountColorElemStock, GrowsPastItsBlockTableKeepingEveryRecordInPlace) {
    // A pool that starts with room for one block pointer must behave as one with 4096.
    xlCountColorElemStock_t stock(1);
    std::vector<xlCountColorElem_t*> handed;
    const int n = 3 * xlCountColorElemStock_t::BLOCK_ELEMS + 5;
    for (int i = 0; i < n; i++) {
        xlCountColorElem_t* elem = stock.NewElem();
        ASSERT_NE(elem, nullptr);
        elem->Init(RGBA_t::FromWord(u32(i)));
        handed.push_back(elem);
    }
    EXPECT_GE(stock.GetSlotCount(), 4);
    EXPECT_EQ(stock.GetCount(), n);
    EXPECT_EQ(stock.CurBlock, 3);
    EXPECT_EQ(stock.CurIndex, 5);
    for (int i = 0; i < n; i++) {
        ASSERT_EQ(stock.GetElem(i), handed[std::size_t(i)]);
        ASSERT_EQ(stock.GetElem(i)->Color.Word(), u32(i));
    }
    stock.Clear();
    EXPECT_EQ(stock.GetCount(), 0);
    EXPECT_EQ(stock.GetElem(0), nullptr);
    EXPECT_NE(stock.NewElem(), nullptr);
}

TEST(CountColorElemStock, AFailedBlockRaisesBadAllocAndHandsOutNothing) {
    xlCountColor_t counter;
    counter.Init(64, 64, false);
    for (u32 i = 0; i < 4096; i++)
        counter.AddColor(RGBA_t::FromWord(i), 1);
    const RGBA_t extra(1, 2, 200, 0);
    {
        AllocFail::Scope fail(xlCountColorElemStock_t::BLOCK_ELEMS * sizeof(xlCountColorElem_t));
        EXPECT_THROW(counter.AddColor(extra, 1), std::bad_alloc);
    }
    EXPECT_EQ(counter.GetColorCount(), 4096);
    EXPECT_EQ(counter.Map->Stock.CurBlock, 1);
    EXPECT_EQ(counter.Map->Stock.CurIndex, 0);
    // The chain the colour would have joined is untouched, and counting goes on afterwards.
    for (u32 i = 0; i < 4096; i++)
        counter.AddColor(RGBA_t::FromWord(i), 1);
    EXPECT_EQ(counter.GetColorCount(), 4096);
    counter.AddColor(extra, 1);
    EXPECT_EQ(counter.GetColorCount(), 4097);
    EXPECT_EQ(counter.Map->Stock.GetElem(4096)->Color, extra);
    EXPECT_EQ(counter.Map->Stock.GetElem(4096)->Count, 1u);
}

TEST(CountColorElemStock, AFailedBlockTableGrowthRaisesBadAlloc) {
    xlCountColorElemStock_t stock(1);
    for (int i = 0; i < xlCountColorElemStock_t::BLOCK_ELEMS; i++)
        stock.NewElem();
    {
        AllocFail::Scope fail(2 * sizeof(xlBuffer_t*));
        EXPECT_THROW(stock.NewElem(), std::bad_alloc);
    }
    EXPECT_EQ(stock.GetCount(), xlCountColorElemStock_t::BLOCK_ELEMS);
    EXPECT_NE(stock.NewElem(), nullptr);
    EXPECT_EQ(stock.GetCount(), xlCountColorElemStock_t::BLOCK_ELEMS + 1);
}

} // namespace
