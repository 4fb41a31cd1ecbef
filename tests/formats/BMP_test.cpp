// BMP image and palette readers over bitmaps built byte by byte.
#include "formats/BMP.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/xlError.h"
#include "formats/ReaderTestSupport.h"

namespace {

// Overwrites four bytes already in the buffer, low byte first; b must reach at least to at + 4.
// Build uses it for fields whose values are known only later.
void Set32(Bytes& b, std::size_t at, u32 v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = u8(v >> (8 * i));
}

// A bitmap: headers, colour table, a gap and the rows, bottom row first.
struct Bitmap {
    // The defaults describe a 1 × 1 uncompressed 24-bit image, but Rows starts empty, so a test
    // that wants a loadable bitmap has to supply its rows.
    u32 HeaderSize = 40;
    int Width = 1, Height = 1;
    unsigned Planes = 1, Bits = 24;
    u32 Compression = 0;
    // ColorsUsed is what the header claims and TableEntries what is really written. They are
    // separate so that a test can make them disagree.
    int ColorsUsed = 0;
    int TableEntries = 0; // entries written: blue = i, green = 2i, red = 3i, fourth byte 0x99
    std::size_t Gap = 0;  // bytes between the table and the rows
    Bytes Rows;
    long DataOffset = -1; // -1: where the rows begin

    Bytes Build() const {
        Bytes b = {'B', 'M'};
        // The 14 bytes of the file header start as zeros after the signature; the file size at 2
        // and the row offset at 10 are filled in further down.
        b.resize(14);
        Put32(b, HeaderSize);
        Put32(b, u32(Width));
        Put32(b, u32(Height));
        Put16(b, Planes);
        Put16(b, Bits);
        Put32(b, Compression);
        Put32(b, 0);
        Put32(b, 2835);
        Put32(b, 2835);
        Put32(b, u32(ColorsUsed));
        Put32(b, 0);
        // A 16-byte header ends right after the bit count, so compression and colours used are cut
        // away. A 124-byte one gets 84 bytes of 0xEE, which would show up if they were read as
        // colours.
        b.resize(14 + HeaderSize, 0xEE); // a shorter header loses its tail, a longer one is filled
        for (int i = 0; i < TableEntries; ++i)
            b.insert(b.end(), {u8(i), u8(2 * i), u8(3 * i), 0x99});
        b.resize(b.size() + Gap, 0xDD);
        // Set before the rows are appended, while b.size() is still their start: with 40 header
        // bytes and 256 entries that is 14 + 40 + 1024 = 1078.
        Set32(b, 10, DataOffset >= 0 ? u32(DataOffset) : u32(b.size()));
        b.insert(b.end(), Rows.begin(), Rows.end());
        // The size field covers the whole file, so it is written last.
        Set32(b, 2, u32(b.size()));
        return b;
    }
};

// Gives the colour expected for table entry i as Build writes it, with the same wrap to eight
// bits: entry 255 has red 253, green 254 and blue 255. Alpha is 0x80 and not the 0x99 stored in
// the fourth byte.
RGBA_t TableColour(int i) {
    return RGBA_t(u8(3 * i), u8(2 * i), u8(i), 0x80);
}

// The loader hands over a raw pointer that the caller must delete; a refusal gives null, which the
// tests see as an empty unique_ptr.
std::unique_ptr<PixelData_t> Load(const Bytes& file) {
    xlMemoryStream_t stream(file.data(), file.size());
    return std::unique_ptr<PixelData_t>(LoadBMP(&stream));
}

std::unique_ptr<CLUT_t> LoadPalette(const Bytes& file) {
    xlMemoryStream_t stream(file.data(), file.size());
    return std::unique_ptr<CLUT_t>(LoadBMPCLUT(&stream));
}

// 2 × 2 24-bit: rows of 6 pixel bytes padded to 8, the bottom row first.
Bitmap Colour24() {
    Bitmap b;
    b.Width = 2;
    b.Height = 2;
    b.Rows = {1, 2, 3, 4,  5,  6,  0xAA, 0xAA, // bottom row
              7, 8, 9, 10, 11, 12, 0xAA, 0xAA};
    return b;
}

Bitmap Indexed8(int colorsUsed, int entries) {
    Bitmap b;
    b.Bits = 8;
    b.Width = 5;
    b.Height = 1;
    b.ColorsUsed = colorsUsed;
    b.TableEntries = entries;
    // Five pixels and three bytes of padding. Indexes 255 and 9 may lie beyond a short table, and
    // the tests expect them to be kept unchanged.
    b.Rows = {0, 1, 2, 255, 9, 0xAA, 0xAA, 0xAA};
    return b;
}

TEST(BMPTest, TwentyFourBitRowsBottomUp) {
    auto image = Load(Colour24().Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Format, PF_RGB24);
    EXPECT_FALSE(image->CLUT);
    // The first three bytes of the file, 1 2 3, are blue, green and red of the bottom left pixel,
    // hence red 3 at y = 1. A 24-bit image reports alpha 0.
    EXPECT_EQ(image->GetPixel(0, 1), RGBA_t(3, 2, 1, 0));
    EXPECT_EQ(image->GetPixel(1, 1), RGBA_t(6, 5, 4, 0));
    EXPECT_EQ(image->GetPixel(0, 0), RGBA_t(9, 8, 7, 0));
    EXPECT_EQ(image->GetPixel(1, 0), RGBA_t(12, 11, 10, 0));
}

// Rows long enough for block copies and their tails: every pixel lands in place.
TEST(BMPTest, TwentyFourBitRowsOfManyPixels) {
    Bitmap b;
    b.Width = 37;
    b.Height = 3;
    for (int y = 0; y < 3; ++y) { // bottom row first
        for (int x = 0; x < 37; ++x)
            b.Rows.insert(b.Rows.end(), {u8(x), u8(y), u8(x + 100)});
        b.Rows.push_back(0xAA); // 111 bytes padded to 112
    }
    auto image = Load(b.Build());
    ASSERT_TRUE(image);
    // Row y of the file is image row 2 - y. Blue holds x, green the row and red x + 100, so a
    // pixel that lands in the wrong place differs in at least one channel.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(image->GetPixel(x, 2 - y), RGBA_t(u8(x + 100), u8(y), u8(x), 0))
                << x << "," << y;
}

// The info header sizes in use: the first 40 bytes count and the table follows the whole header.
class BMPHeaderSizeTest : public ::testing::TestWithParam<u32> {};

TEST_P(BMPHeaderSizeTest, ReadsTheTableAfterTheWholeHeader) {
    // The colours used field ends at byte 36 of the info header. A shorter header does not hold
    // it, so the count is 0 there, which stands for the full 256.
    Bitmap b = Indexed8(GetParam() < 36 ? 0 : 256, 256);
    b.HeaderSize = GetParam();
    auto image = Load(b.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Format, PF_INDEX8);
    EXPECT_EQ(image->CLUT->PaletSize, 256);
    EXPECT_EQ(image->CLUT->GetColor(1), TableColour(1));
    // With a 124-byte header the table starts at 138; reading it from 54 would give the 0xEE
    // filler.
    EXPECT_EQ(image->CLUT->GetColor(255), TableColour(255));
    EXPECT_EQ(image->GetIndex(3, 0), 255);
    EXPECT_EQ(image->GetIndex(4, 0), 9);
}

// 16 is the smallest size accepted here; the 12-byte header is among the refusals below.
INSTANTIATE_TEST_SUITE_P(InfoHeaders, BMPHeaderSizeTest, ::testing::Values(16u, 40u, 108u, 124u));

TEST(BMPTest, FourBitRowsTakeTheHighNibbleFirst) {
    Bitmap b;
    b.Bits = 4;
    b.Width = 3;
    b.Height = 2;
    b.TableEntries = 16;
    b.Rows = {0x12, 0x3F, 0xAA, 0xAA,  // bottom row: 1 2 3; the last low nibble ignored
              0x45, 0x6F, 0xAA, 0xAA}; // top row: 4 5 6
    auto image = Load(b.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Format, PF_INDEX4);
    // ColorsUsed is 0 here, so the table length follows from the bit depth: 4 bits give 16
    // entries.
    EXPECT_EQ(image->CLUT->Count, 16);
    EXPECT_EQ(image->CLUT->PaletSize, 16);
    // Listed top row first, as the image counts them, and so the reverse of the order in Rows.
    int expected[2][3] = {{4, 5, 6}, {1, 2, 3}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(image->GetIndex(x, y), expected[y][x]);
    EXPECT_EQ(image->CLUT->GetColor(15), TableColour(15));
}

TEST(BMPTest, ColoursUsedDecidesTheTableLength) {
    // Two entries: the rest of the palette is opaque black; the fourth byte never is alpha.
    auto image = Load(Indexed8(2, 2).Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->CLUT->Count, 256);
    EXPECT_EQ(image->CLUT->GetColor(1), TableColour(1));
    // Right after the two entries come the rows, so reading a third entry would turn the pixel
    // bytes 0, 1, 2, 255 into a colour.
    EXPECT_EQ(image->CLUT->GetColor(2), RGBA_t(0, 0, 0, 0x80));
    EXPECT_EQ(image->CLUT->GetColor(255), RGBA_t(0, 0, 0, 0x80));
    EXPECT_EQ(image->GetIndex(1, 0), 1);

    // 300 entries: the first 256 are used and the rows follow the whole table.
    image = Load(Indexed8(300, 300).Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->CLUT->Count, 256);
    EXPECT_EQ(image->CLUT->GetColor(255), TableColour(255));
    // The rows start at 14 + 40 + 1200 = 1254. Going on after the 256 used entries, at 1078, would
    // read leftover colours as pixels.
    EXPECT_EQ(image->GetIndex(3, 0), 255);
}

TEST(BMPTest, RowsStartAtThePixelDataOffset) {
    // A gap after the table is skipped.
    Bitmap gap = Indexed8(16, 16);
    // The table ends at 14 + 40 + 64 = 118 and the rows begin at 128; without the offset field,
    // pixel 3 would be the filler 0xDD and not 255.
    gap.Gap = 10;
    auto image = Load(gap.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetIndex(3, 0), 255);
    EXPECT_EQ(image->CLUT->GetColor(15), TableColour(15));

    // A 24-bit bitmap carrying a colour table: the table is not taken as pixels.
    Bitmap table = Colour24();
    // Sixteen bytes of table move the rows from 54 to 70, although ColorsUsed stays 0.
    table.TableEntries = 4;
    image = Load(table.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPixel(0, 1), RGBA_t(3, 2, 1, 0));
    EXPECT_EQ(image->GetPixel(1, 0), RGBA_t(12, 11, 10, 0));
}

struct RefusalCase {
    const char* Name;
    // Changes the description before Build runs, so sizes and offsets that are not broken on
    // purpose still fit the result.
    void (*Break)(Bitmap&);
    const char* Message;
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.Name;
}

class BMPRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BMPRefusalTest, ShowsItsMessageAndGivesNull) {
    // The starting bitmap loads without complaint, so a refusal can only come from the one thing
    // the case changes.
    Bitmap b = Indexed8(0, 256);
    GetParam().Break(b);
    Bytes file = b.Build();
    // The signature is no field of Bitmap, so this case is broken in the finished bytes.
    if (std::string(GetParam().Name) == "Signature")
        file[1] = 'A';
    // The log has to exist before the load to collect its message. Comparing the whole list also
    // demands that exactly one message appears.
    ErrorLog log;
    EXPECT_FALSE(Load(file));
    EXPECT_EQ(log.Texts, std::vector<std::string>{GetParam().Message});
}

// This text answers more than a wrong signature: bad offsets, rows past the end and sizes beyond
// int get it too.
const char* const NOT_BMP = "BMPファイルではありません";
const char* const BAD_FORMAT = "未対応のフォーマットです";
const char* const BAD_COLOURS = "パレット数に異常があります";

// Several values sit just past a limit. 1 << 30 colours of 4 bytes make 2^32, which wraps to 0 in
// 32 bits. 400 colours need 1600 bytes where 1032 follow the headers. Offset 14 + 40 + 1023 = 1077
// is one short of the first allowed, 1078. Height 2 needs 16 row bytes and 8 are there. An area of
// 2^16 × 2^15 = 2^31 is one more than int holds.
INSTANTIATE_TEST_SUITE_P(
    BrokenFields, BMPRefusalTest,
    ::testing::Values(
        RefusalCase{"Signature", [](Bitmap&) {}, NOT_BMP},
        RefusalCase{"CoreHeader", [](Bitmap& b) { b.HeaderSize = 12; }, NOT_BMP},
        RefusalCase{"Width0", [](Bitmap& b) { b.Width = 0; }, "イメージの幅が正しくありません"},
        RefusalCase{"TopDown", [](Bitmap& b) { b.Height = -1; },
                    "イメージの高さが正しくありません"},
        RefusalCase{"Planes", [](Bitmap& b) { b.Planes = 2; }, "ファイルが正しくありません"},
        RefusalCase{"OneBit", [](Bitmap& b) { b.Bits = 1; }, BAD_FORMAT},
        RefusalCase{"SixteenBit", [](Bitmap& b) { b.Bits = 16; }, BAD_FORMAT},
        RefusalCase{"ThirtyTwoBit", [](Bitmap& b) { b.Bits = 32; }, BAD_FORMAT},
        RefusalCase{"RunLength", [](Bitmap& b) { b.Compression = 1; }, BAD_FORMAT},
        RefusalCase{"BitFields", [](Bitmap& b) { b.Compression = 3; }, BAD_FORMAT},
        RefusalCase{"NegativeColours", [](Bitmap& b) { b.ColorsUsed = -1; }, BAD_COLOURS},
        RefusalCase{"HugeColours", [](Bitmap& b) { b.ColorsUsed = 1 << 30; }, BAD_COLOURS},
        RefusalCase{"ColoursPastTheEnd", [](Bitmap& b) { b.ColorsUsed = 400; }, BAD_COLOURS},
        // The rows must lie after the headers and the colour table, and within the file.
        RefusalCase{"OffsetInHeaders", [](Bitmap& b) { b.DataOffset = 20; }, NOT_BMP},
        RefusalCase{"OffsetAtTableStart", [](Bitmap& b) { b.DataOffset = 14 + 40; }, NOT_BMP},
        RefusalCase{"OffsetOnTableLastByte", [](Bitmap& b) { b.DataOffset = 14 + 40 + 1023; },
                    NOT_BMP},
        RefusalCase{"OffsetInLongTable",
                    [](Bitmap& b) {
                        // Offset 1078 lies behind the 256 colours that are used but inside a table
                        // that runs to 1254, so the whole table counts for the check.
                        b.ColorsUsed = b.TableEntries = 300;
                        b.DataOffset = 14 + 40 + 256 * 4;
                    },
                    NOT_BMP},
        RefusalCase{"RowsPastTheEnd", [](Bitmap& b) { b.Height = 2; }, NOT_BMP},
        RefusalCase{"OffsetPastTheEnd", [](Bitmap& b) { b.DataOffset = 1 << 20; }, NOT_BMP},
        RefusalCase{"AreaBeyondInt", [](Bitmap& b) { b.Width = 1 << 16, b.Height = 1 << 15; },
                    NOT_BMP},
        RefusalCase{"StrideBeyondInt", [](Bitmap& b) { b.Bits = 24, b.Width = 0x7FFFFFFF; },
                    NOT_BMP}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(BMPTest, AFileEndingInsideTheHeadersRaisesReadError) {
    Bytes file = Indexed8(0, 256).Build();
    // 10 bytes stop inside the file header and 44 stop 30 bytes into the info header. Both raise
    // an exception, unlike the refusals above, which log a message and return null.
    for (std::size_t size : {std::size_t(10), std::size_t(14 + 30)}) {
        Bytes cut(file.begin(), file.begin() + size);
        xlMemoryStream_t stream(cut.data(), cut.size());
        // The delete frees the image should the loader return one after all; deleting null does
        // nothing.
        EXPECT_THROW(delete LoadBMP(&stream), xlError_t) << size;
    }
    Bitmap v5 = Indexed8(0, 256);
    v5.HeaderSize = 124;
    file = v5.Build();
    // The first 40 header bytes are all there and only the tail of the 124 is missing, which still
    // has to raise the error.
    file.resize(14 + 100);
    xlMemoryStream_t stream(file.data(), file.size());
    EXPECT_THROW(delete LoadBMP(&stream), xlError_t);
}

Bitmap Rows24(int width, int height) {
    Bitmap b;
    b.Width = width;
    b.Height = height;
    // Rounds the row up to a multiple of four: 37 pixels take 111 bytes and become 112, 70 take
    // 210 and become 212, 1 takes 3 and becomes 4.
    const int stride = (3 * width + 3) & ~3;
    for (int i = 0; i < stride * height; ++i)
        b.Rows.push_back(u8(i * 29 + 7));
    return b;
}

Bitmap Indexed4() {
    Bitmap b = Indexed8(0, 16);
    b.Bits = 4;
    b.Width = 9;
    b.Height = 2;
    // Nine pixels fill four and a half bytes, so the low half of the fifth is unused and three
    // more bytes pad the row to eight.
    b.Rows = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xAA, 0xAA, 0xAA,
              0xFE, 0xDC, 0xBA, 0x98, 0x76, 0xAA, 0xAA, 0xAA};
    return b;
}

// A memory stream's rows are taken where they lie: the planes and the colour table come out as
// through a stream that copies, and both streams are left right after the rows, before what
// follows them.
TEST(BMPTest, MemoryStreamsGiveWhatCopyingStreamsGive) {
    const Bitmap bitmaps[] = {Colour24(),   Rows24(37, 3),    Rows24(70, 5),
                              Rows24(1, 4), Indexed8(0, 256), Indexed4()};
    for (const Bitmap& bitmap : bitmaps) {
        Bytes file = bitmap.Build();
        const std::size_t end = file.size();
        // With bytes after the rows, stopping at the last row differs from running to the end of
        // the stream, which is what the Tell checks look at.
        file.insert(file.end(), {0x77, 0x66, 0x55});
        xlMemoryStream_t memory(file.data(), file.size());
        ReadingStream copying(file.data(), file.size());
        std::unique_ptr<PixelData_t> inPlace(LoadBMP(&memory)), copied(LoadBMP(&copying));
        ASSERT_TRUE(inPlace);
        ASSERT_TRUE(copied);
        EXPECT_EQ(memory.Tell(), long(end)) << bitmap.Bits << " bits, " << bitmap.Width;
        EXPECT_EQ(copying.Tell(), long(end)) << bitmap.Bits << " bits, " << bitmap.Width;
        ASSERT_EQ(inPlace->NumPlanes, copied->NumPlanes);
        const std::size_t area = std::size_t(bitmap.Width) * bitmap.Height;
        for (int c = 0; c < inPlace->NumPlanes; ++c) {
            const u8* a = inPlace->Planes[c]->Data.get();
            const u8* b = copied->Planes[c]->Data.get();
            // Width × height bytes of each plane are compared, 18 for the 9 × 2 bitmap, so row
            // padding must not appear in the planes.
            EXPECT_EQ(Bytes(a, a + area), Bytes(b, b + area))
                << bitmap.Bits << " bits, " << bitmap.Width << " wide, plane " << c;
        }
        // Either both images have a colour table or neither has; the test stops here otherwise,
        // before a missing one is used.
        ASSERT_EQ(bool(inPlace->CLUT), bool(copied->CLUT));
        if (inPlace->CLUT) {
            for (int i = 0; i < copied->CLUT->PaletSize; ++i)
                ASSERT_EQ(inPlace->CLUT->GetColor(i), copied->CLUT->GetColor(i)) << i;
        }
    }
}

// Rows cut short: a memory stream of just the bytes there is refused by the size check, and a
// stream claiming the full size meets the end while it reads.
TEST(BMPTest, RowsCutShortAreRefused) {
    for (const Bitmap& bitmap : {Rows24(70, 5), Indexed8(0, 256)}) {
        const Bytes file = bitmap.Build();
        // The first cut leaves a single byte of the rows, the second drops only the last one. That
        // byte is padding in both bitmaps, so a missing pad byte is refused as well.
        for (std::size_t cut : {file.size() - bitmap.Rows.size() + 1, file.size() - 1}) {
            const Bytes part(file.begin(), file.begin() + long(cut));
            ErrorLog log;
            EXPECT_FALSE(Load(part)) << cut;
            EXPECT_EQ(log.Texts, std::vector<std::string>{NOT_BMP}) << cut;
            ShortStream claiming(part, file.size());
            EXPECT_THROW(delete LoadBMP(&claiming), xlError_t) << cut;
        }
    }
}

TEST(BMPCLUTTest, ReadsTheColourTable) {
    Bitmap b = Indexed8(3, 3);
    b.Width = 0;   // a palette import tests neither width
    b.Height = -5; // nor height
    auto clut = LoadPalette(b.Build());
    ASSERT_TRUE(clut);
    EXPECT_EQ(clut->Format, CF_RGBA32);
    EXPECT_EQ(clut->Count, 256);
    EXPECT_EQ(clut->PaletSize, 256);
    EXPECT_EQ(clut->GetColor(2), TableColour(2));
    // Entries beyond the three used are filled with black here too, as in the image reader.
    EXPECT_EQ(clut->GetColor(3), RGBA_t(0, 0, 0, 0x80));

    Bitmap four = Indexed8(0, 16);
    four.Bits = 4;
    clut = LoadPalette(four.Build());
    ASSERT_TRUE(clut);
    // The count comes from the bit depth again, since ColorsUsed is 0.
    EXPECT_EQ(clut->Count, 16);
    EXPECT_EQ(clut->PaletSize, 16);
    EXPECT_EQ(clut->GetColor(15), TableColour(15));
}

TEST(BMPCLUTTest, RefusesBitmapsWithoutAUsableTable) {
    struct Case {
        void (*Break)(Bitmap&);
        const char* Message;
    };
    // 0x40000001 entries of 4 bytes come to 0x100000004, which 32 bits would cut down to 4, the
    // size of a single entry; the count must be refused all the same.
    const Case cases[] = {
        {[](Bitmap& b) { b.Bits = 24; }, BAD_FORMAT},
        {[](Bitmap& b) { b.Planes = 0; }, "ファイルが正しくありません"},
        {[](Bitmap& b) { b.HeaderSize = 12; }, NOT_BMP},
        {[](Bitmap& b) { b.ColorsUsed = -3; }, BAD_COLOURS},
        {[](Bitmap& b) { b.ColorsUsed = 0x40000001; }, BAD_COLOURS},
    };
    for (const Case& c : cases) {
        // A fresh valid bitmap for each case keeps the changes from adding up.
        Bitmap b = Indexed8(0, 256);
        c.Break(b);
        ErrorLog log;
        EXPECT_FALSE(LoadPalette(b.Build()));
        EXPECT_EQ(log.Texts, std::vector<std::string>{c.Message});
    }
}

} // namespace
