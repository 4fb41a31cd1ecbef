/*
 * Checks a hash table that counts the distinct colours of an image: its sizing, hash, chain and
 * record order, pool growth and behaviour when memory runs out. Colours enter one at a time, by
 * row or as a whole image, while the same pixels go one by one into WalkedTable, a plain chained
 * hash kept in vectors. ExpectSameTable then compares records, chains and heads, so a faster
 * counting path must build the very table that the walk builds. The out-of-memory tests fail one
 * exact allocation size inside a scope, check what the counter still holds, then count again.
 */
#include <gtest/gtest.h>

#include <new>
#include <utility>
#include <vector>

#include "AllocFail.h"
#include "ColourTestUtil.h"
#include "colour/xlCountColor.h"

namespace {

// The four channels differ, so the head this colour lands on depends on which channel gets which
// shift.
const RGBA_t kSample(0x12, 0x34, 0x56, 0x80);

// ---- table size and hash shifts ----

struct SizeCase {
    // Init gets the width and height. Bits is the expected base-two logarithm of the number of
    // heads, so 12 stands for 4096 heads.
    int Width, Height, Bits;
};

class HashSizeTest : public ::testing::TestWithParam<SizeCase> {};

// The number of heads is the smallest power of two that is not below the pixel count, held between
// 2^12 and 2^18. After Init the heads must be null, because a head that is not null is taken as
// the first record of a chain.
TEST_P(HashSizeTest, HeadsFollowPixelCountWithinLimits) {
    const SizeCase& c = GetParam();
    xlCountColorElemMap_t map;
    map.Init(c.Width, c.Height);
    EXPECT_EQ(map.HashBits, c.Bits);
    EXPECT_EQ(map.HashSize, 1 << c.Bits);
    for (int i = 0; i < map.HashSize; i++)
        ASSERT_EQ(map.Heads[i], nullptr);
}

// 64 × 64 is exactly 2^12, while 65 × 64 = 4160 needs 13 bits. 4096 × 4096 would need 24 bits and
// stops at 18, and a zero or negative size falls back to 12. 46341 × 46341 = 2,147,488,281 is just
// above the largest int, so a product that wrapped to a negative int would end at 12 instead of
// 18.
INSTANTIATE_TEST_SUITE_P(Sizes, HashSizeTest,
                         ::testing::Values(SizeCase{1, 1, 12}, SizeCase{64, 64, 12},
                                           SizeCase{65, 64, 13}, SizeCase{256, 256, 16},
                                           SizeCase{512, 512, 18}, SizeCase{4096, 4096, 18},
                                           SizeCase{0, 0, 12}, SizeCase{-3, 5, 12},
                                           SizeCase{46341, 46341, 18}));

// With s = Bits - 8, the alpha-less table shifts green by s/2 and blue by s; the alpha-aware one
// shifts green by s/3, blue by s - s/3 and alpha by s, in whole-number division. For 15 bits s is
// 7, which gives 3 and 7, then 2, 5 and 7.
struct ShiftCase {
    int Bits;
    u8 G, B;       // alpha-less table
    u8 AG, AB, AA; // alpha-aware table
};

class HashShiftTest : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(HashShiftTest, ShiftsSpreadChannelsOverTheBitsAboveRed) {
    const ShiftCase& c = GetParam();
    xlCountColorElemMap_t plain;
    // A single row of 2^Bits pixels gives a table of exactly Bits bits, which lets a case pick its
    // table size directly.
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

// Both tables have 12 bits. Without alpha: 0x12 ^ (0x34 << 2) ^ (0x56 << 4) = 0x12 ^ 0xD0 ^ 0x560
// = 0x5A2, which is 1442; alpha 0x80 must not enter the hash, as it would flip a bit of that
// number. With alpha: 0x12 ^ (0x34 << 1) ^ (0x56 << 3) ^ (0x80 << 4) = 0xACA, which is 2762.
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
    // The repeated red is found at the head of the chain, so its count becomes 2 and no third
    // record is made.
    counter.AddColor(RGBA_t(0x10, 0, 0, 0), 1);
    xlCountColorElem_t* head = counter.Map->Heads[0x10];
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->Color, RGBA_t(0x10, 0, 0, 0));
    EXPECT_EQ(head->Count, 2u);
    ASSERT_NE(head->Next, nullptr);
    EXPECT_EQ(head->Next->Color, RGBA_t(0, 4, 0, 0));
    EXPECT_EQ(head->Next->Next, nullptr);
    // Counting chains records through Next. Link is a separate field that the colour chooser's
    // sort fills in, so it must still be null here.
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

// The two colours differ in alpha alone. The alpha-less table merges them into one record of count
// 2, and the alpha-aware table keeps two records in the order they were added.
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

// A record's number is its place in the order in which new colours were met. The second a raises
// the count of record 0 and takes no number, so c becomes record 2 although it is the fourth
// colour added.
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
    // The multiplier below is odd, so multiplying by it modulo 2^24 maps different i to different
    // words: the 4097 colours are distinct and have alpha 0.
    counter.Init(4097, 1, false);
    for (u32 i = 0; i < 4097; i++)
        counter.AddColor(RGBA_t::FromWord(i * 2654435761u & 0xFFFFFF), 1);
    // CurBlock is the block being filled and CurIndex the next free place in it, so the pool holds
    // 1 × 4096 + 1 records.
    EXPECT_EQ(counter.Map->Stock.CurBlock, 1);
    EXPECT_EQ(counter.Map->Stock.CurIndex, 1);
    EXPECT_EQ(counter.GetColorCount(), 4097);
    // Record 4096 is the first of block 1, and its colour is the 4097th met.
    EXPECT_EQ(counter.Map->Stock.GetElem(4096), counter.Map->Stock.BlockElems(1));
    EXPECT_EQ(counter.Map->Stock.GetElem(4096)->Color,
              RGBA_t::FromWord(4096u * 2654435761u & 0xFFFFFF));
}

// The count is 0 before Init, after Init and after Clear. With one record stored, number 0 is the
// single valid one: -1 and 1 both give null.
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

// The first Init makes 2^18 heads and the second goes back to 2^12. The count of 1 at the end, not
// 6, shows that the five pixels counted before are gone.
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
    // Heads and chains hold plain pointers to records, so a record must keep its address while the
    // pool grows. The addresses are kept here to compare with what GetElem returns later.
    std::vector<xlCountColorElem_t*> handed;
    // Three full blocks and five records of a fourth, so the block table has to grow from one slot
    // to at least four.
    const int n = 3 * xlCountColorElemStock_t::BLOCK_ELEMS + 5;
    for (int i = 0; i < n; i++) {
        xlCountColorElem_t* elem = stock.NewElem();
        ASSERT_NE(elem, nullptr);
        // The record number doubles as the colour, so reading the colour back shows that growth
        // preserved the contents as well as the address.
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
    // Clear must leave the pool usable: number 0 no longer resolves, yet a new record can be taken
    // at once.
    stock.Clear();
    EXPECT_EQ(stock.GetCount(), 0);
    EXPECT_EQ(stock.GetElem(0), nullptr);
    EXPECT_NE(stock.NewElem(), nullptr);
}

TEST(CountColorElemStock, AFailedBlockRaisesBadAllocAndHandsOutNothing) {
    xlCountColor_t counter;
    counter.Init(64, 64, false);
    // The words 0 to 4095 are distinct and fill block 0 to its last place, so the next new colour
    // is the one that needs a second block. The extra colour has blue 200 and these have blue 0,
    // so it is new.
    for (u32 i = 0; i < 4096; i++)
        counter.AddColor(RGBA_t::FromWord(i), 1);
    const RGBA_t extra(1, 2, 200, 0);
    {
        AllocFail::Scope fail(xlCountColorElemStock_t::BLOCK_ELEMS * sizeof(xlCountColorElem_t));
        EXPECT_THROW(counter.AddColor(extra, 1), std::bad_alloc);
    }
    EXPECT_EQ(counter.GetColorCount(), 4096);
    // The position has moved on to block 1 with nothing in it, which still counts as 1 × 4096 + 0
    // records. The next new colour tries again to get that block.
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

// A pool with one slot has filled its one block, so the next record needs a larger block table
// first. The failing size of two pointers ties the test to a table that doubles from one slot to
// two. After the failure the count is unchanged and the same request succeeds.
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

// ---- the chains and records against a literal walk ----

// The table as a plain chained hash builds it: heads, chains appended at their end, records in
// first-appearance order with their counts.
struct WalkedTable {
    // Records refer to one another by number, since they live in a vector that may move them.
    // ExpectSameTable turns the numbers into pool addresses.
    struct Record {
        u32 Color;
        u32 Count;
        int Next; // record number, -1 at the end of the chain
    };
    std::vector<int> Heads;
    std::vector<Record> Records;
    int ShiftG, ShiftB, ShiftA;

    // Subtracting 8 from the bits gives the largest shift that keeps a whole byte inside the hash:
    // with 12 bits, 0xFF << 4 is 0xFF0, just below 4096. The formulas are written out here and not
    // read from the tested table, so that a wrong shift there shows up as a difference.
    WalkedTable(int bits, bool alpha) : Heads(std::size_t(1) << bits, -1) {
        int s = bits - 8;
        ShiftG = alpha ? s / 3 : s / 2;
        ShiftB = alpha ? s - s / 3 : s;
        ShiftA = alpha ? s : 0;
    }
    // Counts one pixel of the given colour word. For an alpha-less table the caller must clear the
    // top byte first: ShiftA is 0 there, so a leftover alpha would be mixed into the red bits and
    // also compared as part of the colour.
    void Add(u32 key) {
        u32 h = ((key & 0xFF) ^ (((key >> 8) & 0xFF) << ShiftG) ^ (((key >> 16) & 0xFF) << ShiftB) ^
                 ((key >> 24) << ShiftA)) &
                u32(Heads.size() - 1);
        // Points at the number to follow next: first the head, then the Next of each record
        // passed. When the walk ends on -1, it is the very place where a new record's number
        // belongs, so an empty head and a chain's end need no separate handling.
        int* link = &Heads[h];
        while (*link >= 0) {
            Record& r = Records[std::size_t(*link)];
            if (r.Color == key) {
                r.Count++;
                return;
            }
            link = &r.Next;
        }
        *link = int(Records.size());
        // The new number was written through link before this push, because growing the vector can
        // move the record that link points into.
        Records.push_back({key, 1, -1});
    }
};

// Compares the counter with the walk by turning record numbers into pool addresses. Equal Next
// fields fix the order within the chains, not just their contents. A failed ASSERT leaves this
// function alone, so the calling test runs on.
void ExpectSameTable(const xlCountColor_t& counter, const WalkedTable& walked) {
    const xlCountColorElemMap_t& map = *counter.Map;
    ASSERT_EQ(counter.GetColorCount(), int(walked.Records.size()));
    ASSERT_EQ(map.HashSize, int(walked.Heads.size()));
    for (std::size_t i = 0; i < walked.Records.size(); i++) {
        const xlCountColorElem_t* e = map.Stock.GetElem(int(i));
        const WalkedTable::Record& r = walked.Records[i];
        ASSERT_EQ(e->Color.Word(), r.Color) << "record " << i;
        ASSERT_EQ(e->Count, r.Count) << "record " << i;
        ASSERT_EQ(e->Next, r.Next < 0 ? nullptr : map.Stock.GetElem(r.Next)) << "record " << i;
        ASSERT_EQ(e->Link, nullptr);
    }
    // Empty heads are compared too, so a colour filed under a wrong head shows up even where its
    // record is right.
    for (std::size_t h = 0; h < walked.Heads.size(); h++) {
        int head = walked.Heads[h];
        ASSERT_EQ(map.Heads[h], head < 0 ? nullptr : map.Stock.GetElem(head)) << "head " << h;
    }
}

struct ManyColoursCase {
    int Width, Height;
    bool Alpha;
    int Spread; // values per channel: few repeat colours often, many make most colours new
    bool Rows;  // counted a row at a time instead of a pixel at a time
};

class CountManyColoursTest : public ::testing::TestWithParam<ManyColoursCase> {};

// Counts a random image through AddColor or AddColors and compares the table with the walk, which
// takes the same pixels one at a time in the same order. The generator starts from a fixed seed,
// so a run can be repeated.
TEST_P(CountManyColoursTest, RecordsChainsAndHeadsAreTheWalksOnes) {
    const ManyColoursCase& c = GetParam();
    ColourTest::Lcg lcg(77);
    std::vector<RGBA_t> pixels;
    for (int i = 0; i < c.Width * c.Height; i++) {
        // Runs of a repeated colour now and then, as in real images.
        if (!pixels.empty() && lcg.Below(4) == 0) {
            pixels.push_back(pixels.back());
            continue;
        }
        // The order in which the four arguments are evaluated is up to the compiler, so the
        // channels may get their numbers in another order elsewhere. Both tables read the stored
        // pixels, so the comparison does not depend on it. Alpha wraps at 256: 255 × 7 = 1785
        // becomes 249.
        pixels.push_back(RGBA_t(u8(lcg.Below(c.Spread)), u8(lcg.Below(c.Spread)),
                                u8(lcg.Below(c.Spread)), u8(lcg.Below(c.Spread) * 7)));
    }
    // 4096 heads whatever the pixel count, so that long chains come soon.
    xlCountColor_t counter;
    counter.Init(64, 64, c.Alpha);
    WalkedTable walked(counter.Map->HashBits, c.Alpha);
    for (std::size_t y = 0; y < std::size_t(c.Height); y++) {
        const RGBA_t* row = pixels.data() + y * std::size_t(c.Width);
        if (c.Rows)
            counter.AddColors(row, c.Width);
        for (int x = 0; x < c.Width; x++) {
            if (!c.Rows)
                counter.AddColor(row[x], 1);
            // The counter gets the pixel as it is and must drop alpha by itself where its table
            // ignores it; the walk needs it dropped beforehand.
            walked.Add(row[x].Word() & (c.Alpha ? 0xFFFFFFFFu : 0xFFFFFFu));
        }
    }
    ExpectSameTable(counter, walked);
}

// 300 × 200 pixels with 256 values per channel bring far more colours than the 4096 heads and so
// long chains. The 700 × 1 case is a single row with at most 3^4 = 81 colours, so nearly all of it
// is repeats.
INSTANTIATE_TEST_SUITE_P(Images, CountManyColoursTest,
                         ::testing::Values(ManyColoursCase{64, 64, false, 256, false},
                                           ManyColoursCase{64, 64, true, 256, true},
                                           ManyColoursCase{300, 200, false, 40, false},
                                           ManyColoursCase{300, 200, true, 40, true},
                                           ManyColoursCase{300, 200, false, 256, true},
                                           ManyColoursCase{300, 200, true, 256, false},
                                           ManyColoursCase{700, 1, true, 3, true}));

TEST(CountColor, RowsCountAsTheirPixelsAfterPixelsCountedOneByOne) {
    xlCountColor_t byRow, byPixel;
    byRow.Init(16, 16, true);
    byPixel.Init(16, 16, true);
    // The colour repeats after 30 pixels, so the row holds 30 colours and ten of them come twice.
    // Pixel 7 is counted once before the row and thus takes record 0; it occurs again at 7 and 37
    // and ends with a count of 3.
    std::vector<RGBA_t> row;
    for (int i = 0; i < 40; i++)
        row.push_back(RGBA_t(u8(i % 5), u8(i % 3), 0, u8(i % 2)));
    byRow.AddColor(row[7], 1);
    byRow.AddColors(row.data(), int(row.size()));
    // A row of no pixels must change nothing.
    byRow.AddColors(row.data(), 0);
    byRow.AddColor(row[0], 1);
    byPixel.AddColor(row[7], 1);
    for (RGBA_t c : row)
        byPixel.AddColor(c, 1);
    byPixel.AddColor(row[0], 1);
    ASSERT_EQ(byRow.GetColorCount(), byPixel.GetColorCount());
    for (int i = 0; i < byRow.GetColorCount(); i++) {
        EXPECT_EQ(byRow.Map->Stock.GetElem(i)->Color, byPixel.Map->Stock.GetElem(i)->Color);
        EXPECT_EQ(byRow.Map->Stock.GetElem(i)->Count, byPixel.Map->Stock.GetElem(i)->Count);
    }
}

struct IndexFailCase {
    u32 Colours;       // counted before the failing one
    std::size_t Bytes; // the look-up index that colour needs
};

class CountIndexFailTest : public ::testing::TestWithParam<IndexFailCase> {};

TEST_P(CountIndexFailTest, AFailedLookUpIndexRaisesBadAllocAndChangesNothing) {
    // With 4096 heads the chain ends and a look-up index of 16,384 slots are made for the
    // 8193rd colour, and the index is doubled for the 12,289th.
    const IndexFailCase& c = GetParam();
    xlCountColor_t counter;
    counter.Init(64, 64, false);
    for (u32 i = 0; i < c.Colours; i++)
        counter.AddColor(RGBA_t::FromWord(i * 2654435761u & 0xFFFFFF), 1);
    const RGBA_t extra(1, 2, 201, 0);
    {
        AllocFail::Scope fail(c.Bytes);
        EXPECT_THROW(counter.AddColor(extra, 1), std::bad_alloc);
    }
    // The failed call must leave no half-made record behind. The same colour is then added again
    // and takes the next number, with a count of 1.
    EXPECT_EQ(counter.GetColorCount(), int(c.Colours));
    counter.AddColor(extra, 1);
    // Colour 5 was counted long before the index was made, so finding it again and raising its
    // count to 2 shows that the index also covers the older records.
    counter.AddColor(RGBA_t::FromWord(5 * 2654435761u & 0xFFFFFF), 1);
    EXPECT_EQ(counter.GetColorCount(), int(c.Colours) + 1);
    EXPECT_EQ(counter.Map->Stock.GetElem(int(c.Colours))->Color, extra);
    EXPECT_EQ(counter.Map->Stock.GetElem(int(c.Colours))->Count, 1u);
    EXPECT_EQ(counter.Map->Stock.GetElem(5)->Count, 2u);
}

// 8192 colours are twice the 4096 heads, where the array of chain ends and the first index are
// allocated; failing them separately covers both steps. 12,288 is three quarters of 16,384, where
// the index doubles to 32,768 slots.
INSTANTIATE_TEST_SUITE_P(Sizes, CountIndexFailTest,
                         ::testing::Values(IndexFailCase{8192, 4096 * sizeof(void*)},
                                           IndexFailCase{8192, 16384 * sizeof(u32)},
                                           IndexFailCase{12288, 32768 * sizeof(u32)}));

} // namespace

// ---- whole images against the literal walk ----

struct ImageCountCase {
    const char* Name;
    int Width, Height;
    bool AlphaImage; // a 32-bit image, else 24-bit
    bool AlphaTable;
    int Spread;      // values per channel
    bool CountFirst; // one colour counted before the image
};
// The test framework finds this by argument-dependent lookup, so it has to stay in the namespace
// of the case type. Without it, failures would print the raw bytes of the struct.
void PrintTo(const ImageCountCase& c, std::ostream* os) {
    *os << c.Name;
}

class CountImageTest : public ::testing::TestWithParam<ImageCountCase> {};

TEST_P(CountImageTest, RecordsChainsAndHeadsAreTheWalksOnes) {
    const ImageCountCase& c = GetParam();
    ColourTest::Lcg lcg(123);
    // Shared by the calls of the lambda, which MakeImage makes row by row. The test for x > 0
    // below gives each row a fresh first colour, so a run is not deliberately carried across rows.
    RGBA_t previous;
    auto image = ColourTest::MakeImage(c.Width, c.Height, c.AlphaImage, [&](int x, int) {
        // Runs now and then, and colours near the last one, as in photographs.
        if (x > 0 && lcg.Below(5) == 0)
            return previous;
        // With Spread 24, red is 0 to 23, green is a multiple of 3 up to 69, and blue is 72 to 95
        // after the exclusive or. Larger spreads make green wrap at 256.
        previous = RGBA_t(u8(lcg.Below(c.Spread)), u8(lcg.Below(c.Spread) * 3),
                          u8(lcg.Below(c.Spread) ^ 0x5A),
                          u8(c.AlphaImage ? lcg.Below(c.Spread > 128 ? 256 : 4) : 0));
        return previous;
    });
    xlCountColor_t counter;
    counter.Init(c.Width, c.Height, c.AlphaTable);
    WalkedTable walked(counter.Map->HashBits, c.AlphaTable);
    const u32 mask = c.AlphaTable ? 0xFFFFFFFFu : 0xFFFFFFu;
    // A counter that already holds a record when the image arrives must keep it as record 0 and
    // number the image's new colours after it.
    if (c.CountFirst) {
        counter.AddColor(RGBA_t(1, 2, 3, 0), 1);
        walked.Add(RGBA_t(1, 2, 3, 0).Word() & mask);
    }
    counter.AddImage(*image);
    for (int y = 0; y < c.Height; y++)
        for (int x = 0; x < c.Width; x++)
            walked.Add(image->GetPixel(x, y).Word() & mask);
    ExpectSameTable(counter, walked);
    // Counting goes on from there as it would have.
    counter.AddColor(RGBA_t(9, 8, 7, 0), 2);
    counter.AddColor(image->GetPixel(3, 2), 1);
    // The walk adds one pixel per call, so the counter's single call with a count of 2 is matched
    // by two calls. Alpha is 0 in this colour, so it needs no mask.
    walked.Add(RGBA_t(9, 8, 7, 0).Word());
    walked.Add(RGBA_t(9, 8, 7, 0).Word());
    walked.Add(image->GetPixel(3, 2).Word() & mask);
    ExpectSameTable(counter, walked);
}

TEST(CountColor, ImagesSmallerThanTheTableAreCountedAsTheWalkCountsThem) {
    // A table sized for a large image, counting images of one, two and three blocks of pixels.
    for (const int side : {20, 40, 50}) {
        ColourTest::Lcg lcg(77);
        auto image = ColourTest::MakeImage(side, side, false, [&](int, int) {
            return RGBA_t(u8(lcg.Below(40)), u8(lcg.Below(40)), u8(lcg.Below(40)), 0);
        });
        xlCountColor_t counter;
        // The table has 2^18 heads while the largest of these images has 2500 pixels, so nearly
        // all heads stay empty and must compare as null.
        counter.Init(1024, 1024, false);
        WalkedTable walked(counter.Map->HashBits, false);
        counter.AddImage(*image);
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++)
                walked.Add(image->GetPixel(x, y).Word() & 0xFFFFFFu);
        SCOPED_TRACE(side);
        ExpectSameTable(counter, walked);
    }
}

// 600 × 500 and 520 × 520 exceed 2^18 pixels and get the largest table. 300 × 250 gives 17 bits
// and 90 × 70 gives 13, so smaller tables are covered as well.
INSTANTIATE_TEST_SUITE_P(
    Images, CountImageTest,
    ::testing::Values(ImageCountCase{"FewColours", 600, 500, false, false, 24, false},
                      ImageCountCase{"ManyColours", 600, 500, false, false, 256, false},
                      ImageCountCase{"AlphaIgnored", 520, 520, true, false, 64, false},
                      ImageCountCase{"AlphaTable", 520, 520, true, true, 64, false},
                      ImageCountCase{"AlphaSpread", 300, 250, true, true, 256, false},
                      ImageCountCase{"AfterAColour", 600, 500, false, false, 64, true},
                      ImageCountCase{"SmallTable", 90, 70, false, false, 256, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CountColor, AFailedImageCountRaisesBadAllocAndLeavesTheCounterEmpty) {
    // Red and green hold the low bytes of x and y, and blue holds their ninth bits, so the 262,144
    // pixels differ even when alpha is ignored.
    auto image = ColourTest::MakeImage(512, 512, true, [](int x, int y) {
        return RGBA_t(u8(x), u8(y), u8(x >> 8 | y >> 8 << 1), u8(x ^ y));
    });
    // Without alpha the ranks of the colours present, one per 64 colours, or a block of
    // records; with alpha the pixels with their positions, to be sorted.
    const std::size_t block = xlCountColorElemStock_t::BLOCK_ELEMS * sizeof(xlCountColorElem_t);
    // The first size is 2^24 colours / 64 × 4 bytes = 1 MiB. The last is 512 × 512 + 8 entries of
    // 8 bytes.
    const std::pair<bool, std::size_t> cases[] = {
        {false, (std::size_t(1) << 24) / 64 * sizeof(u32)},
        {false, block},
        {true, std::size_t(512 * 512 + 8) * 8}};
    for (const auto& [alpha, bytes] : cases) {
        xlCountColor_t counter;
        counter.Init(512, 512, alpha);
        {
            AllocFail::Scope fail(bytes);
            EXPECT_THROW(counter.AddImage(*image), std::bad_alloc) << alpha << " " << bytes;
        }
        // Unlike a failed AddColor, a failed AddImage discards the whole count. The heads must be
        // null too, or they would lead to records that the pool no longer counts.
        EXPECT_EQ(counter.GetColorCount(), 0);
        for (int h = 0; h < counter.Map->HashSize; h++)
            ASSERT_EQ(counter.Map->Heads[h], nullptr) << h;
        counter.AddImage(*image);
        EXPECT_EQ(counter.GetColorCount(), 512 * 512);
    }
}

// ---- whole images of given patterns against the literal walk ----

enum class Pattern {
    Distinct,  // every pixel a colour of its own (most pass twice the heads)
    Checker,   // two colours taking turns: no runs, two colours
    LongRuns,  // runs of hundreds to thousands of pixels, across rows
    Noise,     // random colours from few values, runs now and then
    AlphaOnly, // one colour whose alpha alone changes
    Palette,   // colours from a few thousand, seldom in runs: many runs per colour
};

struct PatternCase {
    const char* Name;
    int Width, Height;
    bool AlphaImage, AlphaTable;
    Pattern Kind;
};
void PrintTo(const PatternCase& c, std::ostream* os) {
    *os << c.Name;
}

class CountPatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(CountPatternTest, RecordsChainsAndHeadsAreTheWalksOnes) {
    const PatternCase& c = GetParam();
    ColourTest::Lcg lcg(991);
    RGBA_t run;
    // The rest of the current run, kept between calls so that a run can go on into the next row.
    int left = 0;
    auto image = ColourTest::MakeImage(c.Width, c.Height, c.AlphaImage, [&](int x, int y) {
        const u32 i = u32(y) * u32(c.Width) + u32(x);
        switch (c.Kind) {
        case Pattern::Distinct:
            // An odd multiplier maps different pixel numbers to different words, also within the
            // low 24 bits, as the images have fewer than 2^24 pixels. The exclusive or changes the
            // alpha byte alone.
            return RGBA_t::FromWord(i * 2654435761u ^ (c.AlphaImage ? 0 : 0xFF000000u));
        case Pattern::Checker:
            return (x + y) % 2 ? RGBA_t(1, 2, 3, 4) : RGBA_t(200, 100, 50, 4);
        case Pattern::LongRuns:
            if (left-- <= 0) {
                // The pixel that starts a run is returned besides the ones counted here, so a run
                // has 1 to 3000 pixels.
                left = lcg.Below(3000);
                run = RGBA_t(u8(lcg.Below(4)), u8(lcg.Below(4)), 9, u8(lcg.Below(3) * 100));
            }
            return run;
        case Pattern::Noise:
            if (lcg.Below(3) == 0)
                return run;
            // At most 7 × 5 × 6 × 3 = 630 colours, or 210 when alpha is ignored, so the records
            // are few and their counts high.
            run = RGBA_t(u8(lcg.Below(7) * 37), u8(lcg.Below(5)), u8(lcg.Below(6) * 50),
                         u8(lcg.Below(3) * 120));
            return run;
        case Pattern::AlphaOnly:
            return RGBA_t(7, 7, 7, u8(lcg.Below(256)));
        case Pattern::Palette:
            return RGBA_t::FromWord(u32(lcg.Below(20000) + 1) * 0x9E3779B1u);
        }
        return RGBA_t();
    });
    // The passes built for wider instructions and the plain ones.
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide" : "plain");
        // The switch is static and shared by all tables of the program. It goes back to true right
        // after AddImage, so the comparisons and later counts run with the usual setting.
        xlCountColorElemMap_t::WidePaths = wide;
        xlCountColor_t counter;
        counter.Init(c.Width, c.Height, c.AlphaTable);
        WalkedTable walked(counter.Map->HashBits, c.AlphaTable);
        const u32 mask = c.AlphaTable ? 0xFFFFFFFFu : 0xFFFFFFu;
        counter.AddImage(*image);
        xlCountColorElemMap_t::WidePaths = true;
        for (int y = 0; y < c.Height; y++)
            for (int x = 0; x < c.Width; x++)
                walked.Add(image->GetPixel(x, y).Word() & mask);
        ExpectSameTable(counter, walked);
        // Counting goes on from there as it would have: new colours join the end of their
        // chains.
        for (u32 k = 0; k < 3000; k++) {
            // Words made with the multiplier of the Distinct and Palette patterns. In the
            // DistinctAlpha image these 3000 colours are already counted and just raise counts; in
            // others many are new and must be appended.
            const RGBA_t extra = RGBA_t::FromWord(k * 0x9E3779B1u);
            counter.AddColor(extra, 1);
            walked.Add(extra.Word() & mask);
        }
        counter.AddColor(image->GetPixel(c.Width - 1, c.Height - 1), 1);
        walked.Add(image->GetPixel(c.Width - 1, c.Height - 1).Word() & mask);
        ExpectSameTable(counter, walked);
    }
}

// 1024 × 600 distinct pixels are more than twice the 2^18 heads, while 700 × 400 are just above
// them. The sizes 65,536 and 65,535 lie on either side of 2^16, though both give a 16-bit table.
// In AlphaOnlyIgnored the whole image falls into one record.
INSTANTIATE_TEST_SUITE_P(
    Images, CountPatternTest,
    ::testing::Values(
        PatternCase{"DistinctAlpha", 1024, 600, true, true, Pattern::Distinct},
        PatternCase{"DistinctPlain", 1024, 600, false, false, Pattern::Distinct},
        PatternCase{"DistinctPlainOddSize", 613, 229, false, false, Pattern::Distinct},
        PatternCase{"DistinctPlainInAlphaTable", 700, 400, false, true, Pattern::Distinct},
        PatternCase{"CheckerAlpha", 256, 256, true, true, Pattern::Checker},
        PatternCase{"CheckerPlain", 512, 300, false, false, Pattern::Checker},
        PatternCase{"LongRunsAlpha", 1000, 333, true, true, Pattern::LongRuns},
        PatternCase{"LongRunsPlain", 1000, 333, true, false, Pattern::LongRuns},
        PatternCase{"NoiseOddSizeAlpha", 257, 263, true, true, Pattern::Noise},
        PatternCase{"NoiseOddSizePlain", 611, 229, true, false, Pattern::Noise},
        PatternCase{"NoiseSmallestSorted", 65536, 1, true, true, Pattern::Noise},
        PatternCase{"NoiseBelowSorted", 65535, 1, true, true, Pattern::Noise},
        PatternCase{"AlphaOnly", 300, 300, true, true, Pattern::AlphaOnly},
        PatternCase{"PaletteAlpha", 1024, 600, true, true, Pattern::Palette},
        PatternCase{"AlphaOnlyIgnored", 300, 300, true, false, Pattern::AlphaOnly}),
    [](const auto& info) { return std::string(info.param.Name); });

struct SortedFailCase {
    int Side;          // the image is Side × Side, every pixel its own colour
    std::size_t Bytes; // the allocation that fails
};

class CountSortedFailTest : public ::testing::TestWithParam<SortedFailCase> {};

TEST_P(CountSortedFailTest, AFailedStepRaisesBadAllocAndLeavesTheCounterEmpty) {
    // Every pixel its own colour: the runs (with a cache line to spare), the line of each of
    // their buckets (and one to spare) that gathers them, the bit per pixel, the counts by
    // rank and the records' blocks all have sizes of their own. At 1024 × 1024 the runs and
    // the counts are large arrays, which come from memory of their own.
    const int side = GetParam().Side;
    // At 1024 pixels a side, x and y have two bits each above their low bytes, so y's are shifted
    // by 2 to keep them apart from x's in blue.
    auto image = ColourTest::MakeImage(side, side, true, [](int x, int y) {
        return RGBA_t(u8(x), u8(y), u8(x >> 8 | y >> 8 << 2), u8(x ^ y));
    });
    xlCountColor_t counter;
    counter.Init(side, side, true);
    {
        AllocFail::Scope fail(GetParam().Bytes);
        EXPECT_THROW(counter.AddImage(*image), std::bad_alloc);
    }
    EXPECT_EQ(counter.GetColorCount(), 0);
    for (int h = 0; h < counter.Map->HashSize; h++)
        ASSERT_EQ(counter.Map->Heads[h], nullptr) << h;
    counter.AddImage(*image);
    ASSERT_EQ(counter.GetColorCount(), side * side);
    // Records follow first appearance and no colour repeats, so the last pixel must own the last
    // record with a count of 1.
    EXPECT_EQ(counter.Map->Stock.GetElem(side * side - 1)->Color,
              image->GetPixel(side - 1, side - 1));
    EXPECT_EQ(counter.Map->Stock.GetElem(side * side - 1)->Count, 1u);
}

// The five sizes for 512 are the runs, 257 lines of 64 bytes, 512 × 512 / 8 = 32,768 bytes of
// bits, four bytes per pixel of counts, and one block of records.
INSTANTIATE_TEST_SUITE_P(Steps, CountSortedFailTest,
                         ::testing::Values(SortedFailCase{512, std::size_t(512 * 512 + 8) * 8},
                                           SortedFailCase{512, std::size_t(257) * 64},
                                           SortedFailCase{512, std::size_t(512) * 512 / 8},
                                           SortedFailCase{512, std::size_t(512) * 512 * 4},
                                           SortedFailCase{512,
                                                          xlCountColorElemStock_t::BLOCK_ELEMS *
                                                              sizeof(xlCountColorElem_t)},
                                           SortedFailCase{1024, std::size_t(1024 * 1024 + 8) * 8},
                                           SortedFailCase{1024, std::size_t(1024) * 1024 * 4}),
                         [](const auto& info) {
                             // Builds names such as 512_16448. The framework wants them unique and
                             // made of letters, digits and underscores, and Side alone would
                             // repeat.
                             return std::to_string(info.param.Side) + "_" +
                                    std::to_string(info.param.Bytes);
                         });
