/*
 * Checks the palette class and the two free functions that translate between raw palette words and
 * RGBA colours. A palette is a flat run of entries divided into sets of 16 or 256. Start marks the
 * current set, and GetColor, SetColor and Sort count from there, while the Abs methods count from
 * the first entry. Tests therefore fill a palette, pick a set with SetPaletNum, make one change
 * and compare absolute entries. Entries that nobody has written are black with alpha 0x80, which
 * is also the answer for an index outside the palette.
 */
#include <gtest/gtest.h>

#include <vector>

#include "image/CLUT.h"

namespace {
// Snapshot in absolute order, so two snapshots compare equal whatever set is current when each is
// taken.
std::vector<RGBA_t> Colours(const CLUT_t& clut) {
    std::vector<RGBA_t> colours;
    for (int i = 0; i < clut.Count; ++i)
        colours.push_back(clut.GetColorAbs(i));
    return colours;
}

// Gives entry i the colour (i, 3i, 7i, i) modulo 256, so entry 15 is (15, 45, 105, 15). No two
// entries of the small palettes used here are alike, which makes a moved or lost entry show up in
// a comparison.
void Fill(CLUT_t& clut) {
    for (int i = 0; i < clut.Count; ++i)
        clut.SetColorAbs(i, RGBA_t(u8(i), u8(i * 3), u8(i * 7), u8(i)));
}
} // namespace

TEST(CLUT, EntriesPerSetFollowTheCount) {
    struct Case {
        int count, paletSize, sets;
    };
    // Counts that are multiples of 256 get sets of 256 and the others sets of 16. The number of
    // sets rounds down: 300 / 16 gives 18 sets and leaves 12 entries over. An empty palette still
    // reports 16 entries per set, but no sets.
    const Case cases[] = {{16, 16, 1}, {256, 256, 1}, {512, 256, 2},
                          {48, 16, 3}, {300, 16, 18}, {0, 16, 0}};
    for (const Case& c : cases) {
        CLUT_t clut(CF_RGB24, c.count);
        EXPECT_EQ(clut.PaletSize, c.paletSize) << c.count;
        EXPECT_EQ(clut.GetPaletCount(), c.sets) << c.count;
        EXPECT_EQ(clut.R == nullptr, c.count == 0);
        for (int i = 0; i < c.count; ++i)
            ASSERT_EQ(clut.GetColorAbs(i), RGBA_t(0, 0, 0, 0x80));
    }
    // The static forms accept a null palette and answer as for an image that has none.
    EXPECT_FALSE(CLUT_t::HasAlpha(nullptr));
    EXPECT_EQ(CLUT_t::GetPaletNum(nullptr), 0);
    EXPECT_EQ(CLUT_t::GetPaletCount(nullptr), 0);
}

TEST(CLUT, SetCountKeepsOrAddsOpaqueBlack) {
    CLUT_t clut(CF_RGBA32, 16);
    Fill(clut);
    clut.SetCount(32);
    EXPECT_EQ(clut.Count, 32);
    EXPECT_EQ(clut.GetColorAbs(15), RGBA_t(15, 45, 105, 15));
    EXPECT_EQ(clut.GetColorAbs(16), RGBA_t(0, 0, 0, 0x80));
    // Shrinking cuts from the end, so the last entry that remains keeps its colour.
    clut.SetCount(16);
    EXPECT_EQ(clut.GetColorAbs(15), RGBA_t(15, 45, 105, 15));
    // A negative count is taken as 0, and an empty palette holds no channel arrays.
    clut.SetCount(-5);
    EXPECT_EQ(clut.Count, 0);
    EXPECT_EQ(clut.A, nullptr);
}

TEST(CLUT, CurrentSetAndOutOfRangeIndices) {
    CLUT_t clut(CF_RGBA32, 32);
    Fill(clut);
    clut.SetPaletNum(1);
    EXPECT_EQ(clut.Start, 16);
    EXPECT_EQ(clut.GetPaletNum(), 1);
    EXPECT_EQ(clut.GetColor(0), clut.GetColorAbs(16));
    // Outside the palette: black with alpha 0x80, and setters do nothing.
    EXPECT_EQ(clut.GetColor(16), RGBA_t(0, 0, 0, 0x80));
    EXPECT_EQ(clut.GetColorAbs(-1), RGBA_t(0, 0, 0, 0x80));
    std::vector<RGBA_t> before = Colours(clut);
    // With Start at 16, relative index 16 is absolute entry 32, one past the end. The snapshot
    // covers all 32 entries, so a write that landed on another entry would be noticed.
    clut.SetColor(16, RGBA_t(1, 1, 1, 1));
    clut.SetColorAbs(-1, RGBA_t(1, 1, 1, 1));
    EXPECT_EQ(Colours(clut), before);
}

TEST(CLUT, CopyAndCopyColors) {
    CLUT_t source(CF_RGBA32, 32);
    Fill(source);
    source.SetPaletNum(1);
    CLUT_t copy(CF_RGB24, 16);
    // Assignment takes over format, entry count and current set along with the colours; the target
    // began as 16 entries of another format.
    copy = source;
    EXPECT_EQ(copy.Format, CF_RGBA32);
    EXPECT_EQ(copy.Start, 16);
    EXPECT_EQ(Colours(copy), Colours(source));

    CLUT_t target(CF_RGB24, 16);
    // The four colours come from the source's current set: target entry 3 receives absolute entry
    // 19, (19, 57, 133, 19). Its alpha arrives unchanged although the target's format is CF_RGB24.
    // Entry 4 was not asked for and keeps its default.
    target.CopyColors(&source, 4);
    EXPECT_EQ(target.GetColor(3), source.GetColor(3));
    EXPECT_EQ(target.GetColor(4), RGBA_t(0, 0, 0, 0x80));
}

TEST(CLUT, DeleteColors) {
    CLUT_t clut(CF_RGBA32, 48);
    Fill(clut);
    std::vector<RGBA_t> all = Colours(clut);
    // A negative start, an empty range and a range past the end (40 + 16 = 56 of 48) are each
    // refused whole; the last is not shortened to fit.
    for (auto [start, n] : {std::pair{-1, 1}, {0, 0}, {40, 16}}) {
        clut.DeleteColors(start, n);
        EXPECT_EQ(Colours(clut), all);
    }
    // Entries 16 to 31 go and the 16 behind them move down, so old entry 32 becomes 16 and old 47
    // becomes 31.
    clut.DeleteColors(16, 16);
    ASSERT_EQ(clut.Count, 32);
    EXPECT_EQ(clut.GetColorAbs(15), all[15]);
    EXPECT_EQ(clut.GetColorAbs(16), all[32]);
    EXPECT_EQ(clut.GetColorAbs(31), all[47]);
    clut.DeleteColors(0, 32);
    EXPECT_EQ(clut.Count, 0);
}

TEST(CLUT, RawToRGBA) {
    struct Case {
        CLUTFormat_t format;
        u32 raw;
        RGBA_t colour;
    };
    // In 5:5:5:1 words red is in the low bits, and bit 15 gives alpha 0x40, a clear bit 0x80, and
    // the word 0 alpha 0. Bits above the low 16 are ignored: 0xFFFF0010 has red 16, which widens
    // to 0x84. In 4:4:4:4 words a colour nibble is doubled (1 becomes 0x11), while alpha runs from
    // 0 to 0x80, so nibble 8 becomes 0x44. Unknown formats give all zeros.
    const Case cases[] = {
        {CF_RGBA5551, 0x8000, {0, 0, 0, 0x40}},
        {CF_RGBA5551, 0, {0, 0, 0, 0}},
        {CF_RGBA5551, 0x7FFF, {255, 255, 255, 0x80}},
        {CF_RGBA5551, 0x001F, {255, 0, 0, 0x80}},
        {CF_RGBA5551, 0xFFFF0010, {0x84, 0, 0, 0x80}},
        {CF_RGB565, 0xFFFF, {255, 255, 255, 0x80}},
        {CF_RGB565, 0x07E0, {0, 255, 0, 0x80}},
        {CF_RGBA4444, 0xF000, {0, 0, 0, 0x80}},
        {CF_RGBA4444, 0x8000, {0, 0, 0, 0x44}},
        {CF_RGBA4444, 0x0F21, {0x11, 0x22, 0xFF, 0}},
        {CF_RGB24, 0x00332211, {0x11, 0x22, 0x33, 0x80}},
        {CF_RGB24, 0xFF000000, {0, 0, 0, 0x80}},
        {CF_RGBA32, 0x40332211, {0x11, 0x22, 0x33, 0x40}},
        {0, 0x12345678, {0, 0, 0, 0}},
        {6, 0x12345678, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RawToRGBA(c.format, c.raw), c.colour)
            << "format " << int(c.format) << " raw " << std::hex << c.raw;
}

TEST(CLUT, RGBAToRaw) {
    struct Case {
        CLUTFormat_t format;
        RGBA_t colour;
        u32 raw;
    };
    // Colours are cut, not rounded: 7 loses its low three bits and becomes 0. A 5:5:5:1 colour
    // with alpha 0 becomes the word 0 even when it is red, and alpha 0x80 or more leaves bit 15
    // clear. CF_RGB24 words carry 0x80 in the top byte whatever the alpha was.
    const Case cases[] = {
        {CF_RGBA5551, {255, 0, 0, 0x80}, 0x001F},
        {CF_RGBA5551, {255, 0, 0, 0x40}, 0x801F},
        {CF_RGBA5551, {255, 0, 0, 0}, 0},
        {CF_RGBA5551, {7, 7, 7, 0x80}, 0},
        {CF_RGBA5551, {255, 255, 255, 0xFF}, 0x7FFF},
        {CF_RGB24, {1, 2, 3, 0}, 0x80030201},
        {CF_RGBA32, {1, 2, 3, 4}, 0x04030201},
        {CF_RGB565, {255, 255, 255, 0}, 0xFFFF},
        {CF_RGBA4444, {0xFF, 0x10, 0x20, 0x80}, 0xF21F},
        {CF_RGBA4444, {0, 0, 0, 0}, 0},
        {CF_RGBA4444, {0, 0, 0, 0xFF}, 0xF000},
        {0, {1, 2, 3, 4}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RGBAToRaw(c.format, c.colour), c.raw) << "format " << int(c.format);
    // Every 4:4:4:4 alpha nibble comes back unchanged through both conversions.
    for (u32 nibble = 0; nibble < 16; ++nibble)
        EXPECT_EQ(RGBAToRaw(CF_RGBA4444, RawToRGBA(CF_RGBA4444, nibble << 12)), nibble << 12);
}

TEST(CLUT, SortOrders) {
    CLUT_t clut(CF_RGB24, 16);
    const RGBA_t input[] = {{10, 0, 0, 0x80}, {0, 5, 0, 0x80}, {0, 0, 7, 0x80}, {3, 3, 3, 0x80}};
    for (int i = 0; i < 4; ++i)
        clut.SetColor(i, input[i]);
    // The order is by the largest of red, green and blue, ascending: 3, 5, 7, 10. Only the four
    // entries written above are in the range.
    clut.Sort(0, 4);
    const RGBA_t sorted[] = {{3, 3, 3, 0x80}, {0, 5, 0, 0x80}, {0, 0, 7, 0x80}, {10, 0, 0, 0x80}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(clut.GetColor(i), sorted[i]) << i;
    // The sort's working arrays exist only while it runs.
    EXPECT_EQ(clut.SortColors, nullptr);
    EXPECT_EQ(clut.SortLinks, nullptr);

    clut.SetColor(0, RGBA_t(0, 0, 5, 0x80));
    clut.SetColor(1, RGBA_t(5, 0, 0, 0x80));
    clut.Sort(0, 2);
    EXPECT_EQ(clut.GetColor(0), RGBA_t(5, 0, 0, 0x80)); // equal maximum, smaller blue first
    clut.Sort(1, 1);
    EXPECT_EQ(clut.GetColor(1), RGBA_t(0, 0, 5, 0x80));
}

TEST(CLUT, SortWithAlphaAndOnTheSecondSet) {
    CLUT_t clut(CF_RGBA32, 32);
    Fill(clut);
    clut.SetColorAbs(20, RGBA_t(200, 0, 0, 0));
    clut.SetColorAbs(21, RGBA_t(100, 0, 0, 0));
    std::vector<RGBA_t> before = Colours(clut);
    clut.SetPaletNum(1);
    // The range counts from the current set: 16 + 2 is the first entry and six follow from there.
    // Entries 20 and 21 were given alpha 0, the other four have their own index as alpha.
    clut.Sort(2, 6); // absolute entries 18 to 23
    std::vector<RGBA_t> after = Colours(clut);
    for (int i = 0; i < 32; ++i) {
        if (i < 18 || i > 23) {
            EXPECT_EQ(after[i], before[i]) << i;
        }
    }
    EXPECT_EQ(after[18], RGBA_t(100, 0, 0, 0)); // alpha 0 first, then by maximum
    EXPECT_EQ(after[19], RGBA_t(200, 0, 0, 0));
    for (int i = 20; i < 23; ++i)
        EXPECT_LE(after[i].A, after[i + 1].A);
}

TEST(CLUT, SortIsStableForEqualColours) {
    CLUT_t clut(CF_RGBA32, 16);
    for (int i = 0; i < 16; ++i)
        clut.SetColor(i, RGBA_t(u8(i % 2 ? 9 : 4), 1, 1, u8(i % 2 ? 0x80 : 0)));
    // Two colours alternate over the 16 entries. Eight of each must come out, grouped by alpha, so
    // ties neither drop nor duplicate an entry.
    clut.Sort(0, 16);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(clut.GetColor(i), RGBA_t(4, 1, 1, 0));
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(clut.GetColor(i), RGBA_t(9, 1, 1, 0x80));
}
