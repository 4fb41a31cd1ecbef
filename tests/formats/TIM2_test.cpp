// TIM2 and CLUT2 readers over files built byte by byte.
#include "formats/TIM2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/xlError.h"
#include "formats/ReaderTestSupport.h"

namespace {

// Appends zeros until the size is a multiple of the given block. A buffer already on a boundary
// gets none, so an empty CLUT stays empty and adds nothing to the file.
void PadTo(Bytes& b, std::size_t multiple) {
    while (b.size() % multiple)
        b.push_back(0);
}

// One TIM2 or CLUT2 picture; Build() lays out a well-formed file from it unless a field is
// overridden.
struct Picture {
    std::string Magic = "TIM2";
    // Versions other than this one are not all accepted: the refusal cases show 3 being turned
    // away.
    u8 Version = 4;
    // 0 lays the file out in 16-byte blocks, 1 in 128-byte blocks.
    u8 AlignID = 0;
    u16 Pictures = 1;
    u8 PictureFormat = 0;
    u8 Mipmaps = 1;
    // The low bits give the entry format: 1 is 16-bit, 2 is 24-bit and 3 is 32-bit. Bits 6 and 7
    // choose the order of the entries. 0 goes with direct-colour pictures, which have no palette.
    u8 CLUTType = 0;
    // 1, 2 and 3 are direct colour of 16, 24 and 32 bits; 4 and 5 are 4-bit and 8-bit indices into
    // the CLUT.
    u8 ImageType = 3;
    u16 Width = 1, Height = 1;
    // Number of palette entries as claimed in the header. It is not tied to the size of CLUT, so a
    // test can claim more entries than the file holds.
    u16 Colors = 0;
    // Rows exactly as stored, top row first, without the block padding that Build() adds.
    Bytes Pixels;
    Bytes CLUT;
    int HeaderSize = -1;    // -1: 48, or 128 with 128-byte alignment
    int ImageDataSize = -1; // -1: the pixels rounded up to the alignment
    // -1: the CLUT rounded up to the alignment.
    int CLUTDataSize = -1;
    // -1: header, image and CLUT sizes added up, leaving out the file header and the padding after
    // it. The sum uses the overridden sizes, so breaking one of those changes this field too.
    int TotalSize = -1;
    bool HeaderBytes = true; // write the header bytes beyond the first 48

    std::size_t Align() const { return AlignID == 1 ? 128 : 16; }

    // Overrides change what the header claims, not the image and palette bytes that get written.
    // That is how a test makes a header disagree with its data. HeaderSize is the exception, as a
    // value above 48 also adds filler unless HeaderBytes is off.
    Bytes Build() const {
        std::size_t align = Align();
        int headerSize = HeaderSize >= 0 ? HeaderSize : align == 128 ? 128 : 48;
        Bytes image = Pixels;
        PadTo(image, align);
        Bytes clut = CLUT;
        PadTo(clut, align);
        int imageSize = ImageDataSize >= 0 ? ImageDataSize : int(image.size());
        int clutSize = CLUTDataSize >= 0 ? CLUTDataSize : int(clut.size());
        Bytes b(Magic.begin(), Magic.end());
        b.push_back(Version);
        b.push_back(AlignID);
        Put16(b, Pictures);
        // Zero-fills the file header from the 8 bytes written so far to its full 16. With 128-byte
        // alignment the next step extends it to 128.
        b.resize(16);
        PadTo(b, align);
        // From here the 48-byte picture header is written, and the order of the calls is the file
        // layout: 24 bytes of fields, then 24 zero bytes.
        Put32(b, TotalSize >= 0 ? TotalSize : headerSize + imageSize + clutSize);
        Put32(b, clutSize);
        Put32(b, imageSize);
        Put16(b, headerSize);
        Put16(b, Colors);
        b.push_back(PictureFormat);
        b.push_back(Mipmaps);
        b.push_back(CLUTType);
        b.push_back(ImageType);
        Put16(b, Width);
        Put16(b, Height);
        b.resize(b.size() + 24);
        // The filler is 0xEE rather than zero, so a reader that starts the rows too early gets
        // visibly wrong pixels. Sizes below 48 write no filler and still leave the full 48 bytes
        // in place.
        if (headerSize > 48 && HeaderBytes)
            b.resize(b.size() + headerSize - 48, 0xEE);
        b.insert(b.end(), image.begin(), image.end());
        b.insert(b.end(), clut.begin(), clut.end());
        // Matters when a broken header size shifts the data. With HeaderSize 56 an 8-bit picture
        // of 256 colours ends at 16 + 56 + 16 + 1024 = 1112 bytes and is padded to 1120.
        PadTo(b, align);
        return b;
    }
};

// The stream is gone when this returns, so the tests look at a picture that has outlived its
// source. The unique_ptr takes over the raw pointer, and a refused file comes back as an empty
// one.
std::unique_ptr<PixelData_t> Load(const Bytes& file) {
    xlMemoryStream_t stream(file.data(), file.size());
    return std::unique_ptr<PixelData_t>(LoadTIM2(&stream));
}

std::unique_ptr<CLUT_t> LoadPalette(const Bytes& file) {
    xlMemoryStream_t stream(file.data(), file.size());
    return std::unique_ptr<CLUT_t>(LoadCLUT2(&stream));
}

// 32-bit palette entries red = i, green = 255 - i, blue = i / 2, alpha 0x80.
Bytes RampCLUT32(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
        b.push_back(u8(i));
        b.push_back(u8(255 - i));
        b.push_back(u8(i / 2));
        b.push_back(0x80);
    }
    return b;
}
// The colour RampCLUT32 stores at position i. The two must change together. Above 255 red and
// green repeat, but blue differs by 128, so entries 0 and 256 can still be told apart.
RGBA_t Ramp(int i) {
    return RGBA_t(u8(i), u8(255 - i), u8(i / 2), 0x80);
}

// Pixel i, counted along the rows, is (i, 2i, 3i, 0x80) modulo 256, so a pixel read from the wrong
// place shows up as a wrong colour.
Picture Direct32(u16 w, u16 h) {
    Picture p;
    p.Width = w;
    p.Height = h;
    for (int i = 0; i < w * h; ++i)
        p.Pixels.insert(p.Pixels.end(), {u8(i), u8(i * 2), u8(i * 3), 0x80});
    return p;
}

// A single row of four pixels. Index 255 needs a palette of 256, while 8 and 16 are entries that
// the swizzle exchanges. The palette data always matches the colours passed in; tests that change
// Colors later leave the data behind.
Picture Indexed8(u8 clutType, u16 colors) {
    Picture p;
    p.ImageType = 5;
    p.CLUTType = clutType;
    p.Colors = colors;
    p.Width = 4;
    p.Height = 1;
    p.Pixels = {0, 8, 16, 255};
    p.CLUT = RampCLUT32(colors);
    return p;
}

TEST(TIM2Test, DirectColourPixelsOfEveryDepth) {
    Picture p16;
    p16.ImageType = 1;
    p16.Width = 4;
    // With the top bit clear alpha becomes 0x80, even for black, and with it set 0x40. Red is in
    // the low five bits, and a full 31 widens to 255.
    for (unsigned w : {0x0000u, 0x8000u, 0x7FFFu, 0x001Fu})
        Put16(p16.Pixels, w);
    auto image = Load(p16.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Format, PF_RGBA5551);
    EXPECT_EQ(image->GetPixel(0, 0), RGBA_t(0, 0, 0, 0x80));
    EXPECT_EQ(image->GetPixel(1, 0), RGBA_t(0, 0, 0, 0x40));
    EXPECT_EQ(image->GetPixel(2, 0), RGBA_t(255, 255, 255, 0x80));
    EXPECT_EQ(image->GetPixel(3, 0), RGBA_t(255, 0, 0, 0x80));

    Picture p24;
    p24.ImageType = 2;
    p24.Width = 2;
    p24.Pixels = {1, 2, 3, 4, 5, 6};
    image = Load(p24.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Format, PF_RGB24);
    // 24-bit pixels report alpha 0, unlike 24-bit palette entries, which report 0x80.
    EXPECT_EQ(image->GetPixel(1, 0), RGBA_t(4, 5, 6, 0));

    Picture p32 = Direct32(2, 2);
    p32.Pixels[3] = 0x20; // alpha kept as stored
    image = Load(p32.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Format, PF_RGBA32);
    EXPECT_FALSE(image->CLUT);
    EXPECT_EQ(image->GetPixel(0, 0), RGBA_t(0, 0, 0, 0x20));
    EXPECT_EQ(image->GetPixel(1, 1), RGBA_t(3, 6, 9, 0x80)); // rows top first
    EXPECT_EQ(image->Resources.List.GetCount(), 0);
}

TEST(TIM2Test, FourBitRowsTakeTheLowNibbleFirst) {
    Picture p;
    p.ImageType = 4;
    p.CLUTType = 0x03;
    p.Colors = 16;
    p.Width = 5;
    p.Height = 2;
    // Each row starts on a fresh byte. Row 0 reads 0x21, 0x43, 0xF5 as 1, 2, 3, 4, 5 and row 1
    // starts at 0x76 with 6. Were the spare nibble not dropped, row 1 would start with 15.
    p.Pixels = {0x21, 0x43, 0xF5, 0x76, 0x98, 0xEA}; // 3 bytes per row; high nibble of 0xF5 unused
    p.CLUT = RampCLUT32(16);
    auto image = Load(p.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Format, PF_INDEX4);
    int expected[2][5] = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(image->GetIndex(x, y), expected[y][x]) << x << "," << y;
    EXPECT_EQ(image->CLUT->PaletSize, 16);
    EXPECT_EQ(image->CLUT->GetColor(7), Ramp(7));
}

// Palette arrangement by image type and CLUT type bits 6 and 7.
struct ArrangementCase {
    u8 ImageType;
    u8 CLUTType;
    u16 Colors;
    // True if bits 3 and 4 of the entry number are exchanged between file and memory.
    bool Swizzled;
    int PaletSize;
};

class TIM2ArrangementTest : public ::testing::TestWithParam<ArrangementCase> {};

TEST_P(TIM2ArrangementTest, PlacesEntriesByTheCLUTType) {
    const ArrangementCase& c = GetParam();
    Picture p = Indexed8(c.CLUTType, c.Colors);
    if (c.ImageType == 4) {
        p.ImageType = 4;
        // Two bytes now hold the four pixels, giving indices 0, 1, 2 and 3.
        p.Pixels = {0x10, 0x32};
    }
    auto image = Load(p.Build());
    ASSERT_TRUE(image);
    CLUT_t* clut = image->CLUT.get();
    EXPECT_EQ(clut->Count, c.Colors);
    EXPECT_EQ(clut->PaletSize, c.PaletSize);
    EXPECT_EQ(clut->GetPaletNum(), 0);
    for (int i = 0; i < c.Colors; ++i) {
        // Exchanges bits 3 and 4, which swaps entries 8-15 with 16-23 in each block of 32. Entry 8
        // comes from file position 16, 16 from 8, and 24 stays put. In the second set of 256,
        // entry 264 comes from 272.
        int file = c.Swizzled ? ((i & ~0x18) | (i & 0x08) << 1 | (i & 0x10) >> 1) : i;
        // GetColorAbs counts through the whole palette, past PaletSize, so the later sets are
        // checked too. The first mismatch ends the test instead of reporting hundreds.
        ASSERT_EQ(clut->GetColorAbs(i), Ramp(file)) << "entry " << i;
    }
}

// For 8-bit pictures bit 7 alone decides. The 4-bit ones are swizzled with bit 6 set and bit 7
// clear, and stay in order in the other three combinations.
INSTANTIATE_TEST_SUITE_P(
    CLUTTypes, TIM2ArrangementTest,
    ::testing::Values(ArrangementCase{5, 0x03, 256, true, 256},  // 8-bit, bit 7 clear
                      ArrangementCase{5, 0x43, 256, true, 256},  // bit 6 does not matter
                      ArrangementCase{5, 0x83, 256, false, 256}, // bit 7 set: in order
                      ArrangementCase{5, 0x03, 512, true, 256},  // two sets, each swizzled
                      ArrangementCase{4, 0x43, 32, true, 16},    // 4-bit groups of 32
                      ArrangementCase{4, 0x03, 16, false, 16},   // 4-bit in order
                      ArrangementCase{4, 0x83, 48, false, 16},   // three sets in order
                      ArrangementCase{4, 0xC3, 16, false, 16}));

TEST(TIM2Test, CLUTEntryFormats) {
    Picture p16 = Indexed8(0x81, 256);
    p16.CLUT.clear();
    for (int i = 0; i < 256; ++i)
        Put16(p16.CLUT, i == 0 ? 0x8000 : i == 1 ? 0 : 0x7FFF);
    auto image = Load(p16.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->CLUT->Format, CF_RGBA5551);
    // Palette entries take the fixed 16-bit alpha, not the pixel transparency settings.
    EXPECT_EQ(image->CLUT->GetColor(0), RGBA_t(0, 0, 0, 0x40));
    // Zero is fully transparent here, whereas the same 16-bit value as a pixel gets alpha 0x80.
    EXPECT_EQ(image->CLUT->GetColor(1), RGBA_t(0, 0, 0, 0));
    EXPECT_EQ(image->CLUT->GetColor(2), RGBA_t(255, 255, 255, 0x80));

    Picture p24 = Indexed8(0x82, 256);
    p24.CLUT.clear();
    for (int i = 0; i < 256; ++i)
        p24.CLUT.insert(p24.CLUT.end(), {u8(i), 7, 9});
    image = Load(p24.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->CLUT->Format, CF_RGB24);
    EXPECT_EQ(image->CLUT->GetColor(200), RGBA_t(200, 7, 9, 0x80));
    // Entries without stored alpha do not count as alpha, although GetColor fills in 0x80.
    EXPECT_FALSE(image->HasAlpha());
}

TEST(TIM2Test, AlignmentAndHeaderSkips) {
    // 128-byte blocks: the picture header starts at offset 128.
    Picture p = Direct32(2, 1);
    p.AlignID = 1;
    Bytes file = p.Build();
    ASSERT_EQ(file.size() % 128, 0u);
    auto image = Load(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPixel(1, 0), RGBA_t(1, 2, 3, 0x80));

    // The padding is measured from the end: 4 spare bytes after the file header are skipped.
    p = Direct32(2, 1);
    file = p.Build();
    // The header now starts at offset 20 and the file grows from 80 to 84 bytes, while the total
    // size field still says 64.
    file.insert(file.begin() + 16, {0xAA, 0xBB, 0xCC, 0xDD});
    image = Load(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPixel(1, 0), RGBA_t(1, 2, 3, 0x80));

    // A 128-byte header in a 16-byte aligned file: 80 bytes skipped before the rows.
    p = Direct32(2, 1);
    p.HeaderSize = 128;
    image = Load(p.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPixel(1, 0), RGBA_t(1, 2, 3, 0x80));

    // Header sizes below 48 are accepted; the rows follow the 48 bytes read.
    for (int size : {16, 32}) {
        p.HeaderSize = size;
        image = Load(p.Build());
        ASSERT_TRUE(image) << size;
        EXPECT_EQ(image->GetPixel(1, 0), RGBA_t(1, 2, 3, 0x80));
    }
}

TEST(TIM2Test, ImageDataSizeDecidesWhereTheCLUTStarts) {
    Picture p = Indexed8(0x83, 256);
    // The 0x77 bytes would turn up as palette colours if the CLUT were read straight after the
    // four pixels instead of after the 48 bytes the header gives.
    p.Pixels.resize(48, 0x77); // 44 spare bytes after the row
    auto image = Load(p.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetIndex(3, 0), 255);
    EXPECT_EQ(image->CLUT->GetColor(5), Ramp(5));

    // A smaller size: the rows are read all the same and the palette follows them.
    Picture q = Indexed8(0x83, 256);
    // A row of 16 bytes fills its block, so no padding lies between the rows and the palette. A
    // four-pixel row would leave 12 bytes there and the palette would not directly follow it.
    q.Width = 16;
    q.Pixels.assign(16, 3);
    q.ImageDataSize = 0;
    image = Load(q.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetIndex(15, 0), 3);
    EXPECT_EQ(image->CLUT->GetColor(5), Ramp(5));
}

// Each case breaks one field of a good file; all are refused with the same box.
struct RefusalCase {
    // Becomes part of the test name, so it has to be unique in the list and made of letters and
    // digits.
    const char* Name;
    // A plain function pointer, so the lambdas in the list cannot capture anything.
    void (*Break)(Picture&);
};
// GoogleTest finds this by argument lookup and prints the name in failures instead of the raw
// bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.Name;
}

class TIM2RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TIM2RefusalTest, ShowsTheBoxAndGivesNull) {
    Picture p = Indexed8(0x83, 256);
    GetParam().Break(p);
    ErrorLog log;
    EXPECT_FALSE(Load(p.Build()));
    // Comparing the whole list also proves that the box is shown exactly once.
    EXPECT_EQ(log.Texts, std::vector<std::string>{"TIM2ファイルではありません"});
}

// The first size cases are off the block grid: 1000, 1028, 20 and 56 are not multiples of 16, nor
// 48 of 128. RowsPastTheEnd needs 4 * 400 = 1600 bytes, more than the 1040 of image and palette
// together. CLUTPastTheEnd claims 16384 palette bytes where 1024 exist. 65535 * 65535 is about
// twice the largest 32-bit int, so a wrapped product must not pass the size check.
INSTANTIATE_TEST_SUITE_P(
    BrokenFields, TIM2RefusalTest,
    ::testing::Values(
        RefusalCase{"Magic", [](Picture& p) { p.Magic = "TIM3"; }},
        RefusalCase{"Version", [](Picture& p) { p.Version = 3; }},
        RefusalCase{"AlignID", [](Picture& p) { p.AlignID = 2; }},
        RefusalCase{"TwoPictures", [](Picture& p) { p.Pictures = 2; }},
        RefusalCase{"NoPicture", [](Picture& p) { p.Pictures = 0; }},
        RefusalCase{"TotalSize", [](Picture& p) { p.TotalSize = 1000; }},
        RefusalCase{"CLUTSize", [](Picture& p) { p.CLUTDataSize = 1028; }},
        RefusalCase{"ImageSize", [](Picture& p) { p.ImageDataSize = 20; }},
        RefusalCase{"HeaderSize", [](Picture& p) { p.HeaderSize = 56; }},
        RefusalCase{"HeaderSize48In128", [](Picture& p) { p.AlignID = 1, p.HeaderSize = 48; }},
        RefusalCase{"PictureFormat", [](Picture& p) { p.PictureFormat = 1; }},
        RefusalCase{"TwoMipmaps", [](Picture& p) { p.Mipmaps = 2; }},
        RefusalCase{"ImageType0", [](Picture& p) { p.ImageType = 0; }},
        RefusalCase{"ImageType6", [](Picture& p) { p.ImageType = 6; }},
        RefusalCase{"EntryFormat0", [](Picture& p) { p.CLUTType = 0x80; }},
        RefusalCase{"EntryFormat4", [](Picture& p) { p.CLUTType = 0x84; }},
        RefusalCase{"NoColours", [](Picture& p) { p.Colors = 0; }},
        RefusalCase{"ColoursNotAGroup", [](Picture& p) { p.Colors = 255; }},
        RefusalCase{"FourBitGroupOf32",
                    [](Picture& p) { p.ImageType = 4, p.CLUTType = 0x43, p.Colors = 16; }},
        RefusalCase{"DirectWithColours", [](Picture& p) { p.ImageType = 3, p.CLUTType = 0; }},
        RefusalCase{"DirectWithCLUTType",
                    [](Picture& p) { p.ImageType = 3, p.Colors = 0, p.CLUTType = 1; }},
        RefusalCase{"Width0", [](Picture& p) { p.Width = 0; }},
        RefusalCase{"Height0", [](Picture& p) { p.Height = 0; }},
        RefusalCase{"HeaderPastTheEnd",
                    [](Picture& p) { p.HeaderSize = 0xFFF0, p.HeaderBytes = false; }},
        // The rows and palette the header claims are more than the file holds.
        RefusalCase{"RowsPastTheEnd", [](Picture& p) { p.Height = 400; }},
        RefusalCase{"CLUTPastTheEnd", [](Picture& p) { p.Colors = 4096; }},
        RefusalCase{"ImageSizePastTheEnd", [](Picture& p) { p.ImageDataSize = 0x100000; }},
        RefusalCase{"AreaBeyondInt", [](Picture& p) { p.Width = 65535, p.Height = 65535; }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TIM2Test, ShortFilesAreRefusedWithoutReadingPastTheEnd) {
    Bytes file = Direct32(2, 1).Build();
    // An empty file, one byte short of the 16-byte file header, and one byte short of the 48-byte
    // picture header behind it.
    for (std::size_t size : {std::size_t(0), std::size_t(15), std::size_t(16 + 47)}) {
        ErrorLog log;
        Bytes cut(file.begin(), file.begin() + size);
        EXPECT_FALSE(Load(cut)) << size;
        EXPECT_EQ(log.Texts.size(), 1u) << size;
    }
}

// A well-formed palette-only file. Zero mipmaps, width and height are required here, whereas a
// TIM2 picture is refused with a zero in any of them.
Picture Palette(u8 imageType, u8 clutType, u16 colors) {
    Picture p;
    p.Magic = "CLT2";
    p.Mipmaps = 0;
    p.ImageType = imageType;
    p.CLUTType = clutType;
    p.Colors = colors;
    p.Width = 0;
    p.Height = 0;
    p.CLUT = RampCLUT32(colors);
    return p;
}

TEST(CLUT2Test, ReadsPalettesOfBothSetSizes) {
    auto clut = LoadPalette(Palette(4, 0x03, 32).Build());
    ASSERT_TRUE(clut);
    EXPECT_EQ(clut->Format, CF_RGBA32);
    EXPECT_EQ(clut->Count, 32);
    EXPECT_EQ(clut->PaletSize, 16);
    // Entry 20 lies in the second set of 16 and keeps its file position, since 4-bit palettes of
    // type 0x03 are not swizzled.
    EXPECT_EQ(clut->GetColorAbs(20), Ramp(20));

    clut = LoadPalette(Palette(5, 0x03, 256).Build());
    ASSERT_TRUE(clut);
    EXPECT_EQ(clut->PaletSize, 256);
    EXPECT_EQ(clut->GetColorAbs(8), Ramp(16)); // swizzled
    EXPECT_EQ(clut->GetColorAbs(16), Ramp(8));
}

TEST(CLUT2Test, SkipsImageData) {
    Picture p = Palette(5, 0x83, 256);
    // These bytes stand between header and palette. If they were not skipped, entry 1 would read
    // as 0x55 throughout.
    p.Pixels.assign(64, 0x55);
    auto clut = LoadPalette(p.Build());
    ASSERT_TRUE(clut);
    EXPECT_EQ(clut->GetColorAbs(1), Ramp(1));
}

TEST(CLUT2Test, RefusesWhatIsNoPalette) {
    // Seven copies of a file that loads, each then given a single fault, so a refusal can be
    // traced to that field.
    std::vector<Picture> broken(7, Palette(5, 0x03, 256));
    broken[0].Width = 1;
    broken[1].Height = 1;
    broken[2].Mipmaps = 1;
    broken[3].ImageType = 3;
    broken[4].Magic = "TIM2";
    broken[5].Colors = 0;
    // 1024 entries need 4096 bytes, but the palette data was built for 256 entries and takes 1024.
    broken[6].Colors = 1024; // more than the file holds
    for (std::size_t i = 0; i < broken.size(); ++i) {
        ErrorLog log;
        EXPECT_FALSE(LoadPalette(broken[i].Build())) << i;
        EXPECT_EQ(log.Texts, std::vector<std::string>{"CLUT2ファイルではありません"}) << i;
    }
}

TEST(TIM2Test, DataEndingEarlyRaisesReadErrorAndLeaksNothing) {
    Bytes file = Indexed8(0x83, 256).Build();
    std::size_t size = file.size();
    file.resize(size - 8);
    // The stream is given the full 1104 bytes as its size but holds 1096, so the last two palette
    // entries are absent. The size checks have nothing to object to and the failure comes while
    // reading, as an exception instead of a box and null.
    ShortStream stream(file, size);
    EXPECT_THROW(delete LoadTIM2(&stream), xlError_t);
}

} // namespace
