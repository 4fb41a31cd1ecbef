// Targa reader over files built byte by byte.
#include "formats/TGA.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/xlError.h"
#include "formats/ReaderTestSupport.h"

namespace {

// A Targa file: header, identification field, colour map and pixel data as given.
struct Targa {
    u8 MapType = 0;
    u8 ImageType = 2;
    unsigned MapFirst = 0, MapLength = 0;
    u8 MapBits = 0;
    unsigned Width = 1, Height = 1;
    u8 Depth = 24;
    u8 Descriptor = 0;
    Bytes Id;
    Bytes Map;
    Bytes Data;

    Bytes Build() const {
        Bytes b = {u8(Id.size()), MapType, ImageType};
        Put16(b, MapFirst);
        Put16(b, MapLength);
        b.push_back(MapBits);
        Put16(b, 0);
        Put16(b, 0);
        Put16(b, Width);
        Put16(b, Height);
        b.push_back(Depth);
        b.push_back(Descriptor);
        for (const Bytes* part : {&Id, &Map, &Data})
            b.insert(b.end(), part->begin(), part->end());
        return b;
    }
};

std::unique_ptr<PixelData_t> Load(const Bytes& file) {
    xlMemoryStream_t stream(file.data(), file.size());
    return std::unique_ptr<PixelData_t>(LoadTGA(&stream));
}

std::unique_ptr<PixelData_t> LoadReading(const Bytes& file) {
    ReadingStream stream(file.data(), file.size());
    return std::unique_ptr<PixelData_t>(LoadTGA(&stream));
}

// 2 × 2 true colour, blue-green-red bytes; the file's first row holds 1 2 3 and 4 5 6.
Targa TrueColour24(u8 descriptor) {
    Targa t;
    t.Width = 2;
    t.Height = 2;
    t.Descriptor = descriptor;
    t.Data = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
    return t;
}

// Where the file's four pixels land for each descriptor: row order by bit 5, column order by bit 4.
struct OrientationCase {
    u8 Descriptor;
    int FirstX, FirstY; // where the file's first pixel lands
};

class TGAOrientationTest : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(TGAOrientationTest, PlacesTheFirstPixel) {
    const OrientationCase& c = GetParam();
    auto image = Load(TrueColour24(c.Descriptor).Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Format, PF_RGB24);
    EXPECT_EQ(image->GetPixel(c.FirstX, c.FirstY), RGBA_t(1, 2, 3, 0));
    EXPECT_EQ(image->GetPixel(1 - c.FirstX, c.FirstY), RGBA_t(4, 5, 6, 0));
    EXPECT_EQ(image->GetPixel(c.FirstX, 1 - c.FirstY), RGBA_t(7, 8, 9, 0));
    EXPECT_EQ(image->GetPixel(1 - c.FirstX, 1 - c.FirstY), RGBA_t(10, 11, 12, 0));
}

INSTANTIATE_TEST_SUITE_P(Descriptors, TGAOrientationTest,
                         ::testing::Values(OrientationCase{0x00, 0, 1},   // bottom-up
                                           OrientationCase{0x20, 0, 0},   // top-down
                                           OrientationCase{0x10, 1, 1},   // right to left
                                           OrientationCase{0x30, 1, 0})); // both

TEST(TGATest, ThirtyTwoBitAlphaIsScaledTo128) {
    Targa t;
    t.Depth = 32;
    t.Width = 4;
    t.Descriptor = 0x28;
    t.Data = {1, 2, 3, 255, 1, 2, 3, 128, 1, 2, 3, 1, 1, 2, 3, 2};
    auto image = Load(t.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Format, PF_RGBA32);
    EXPECT_EQ(image->GetPixel(0, 0), RGBA_t(3, 2, 1, 0x80));
    EXPECT_EQ(image->GetPixel(1, 0).A, 64);
    EXPECT_EQ(image->GetPixel(2, 0).A, 0);
    EXPECT_EQ(image->GetPixel(3, 0).A, 1);
}

// Every alpha byte, in rows long enough for the converter's four-pixel steps and their tails,
// uncompressed and as raw packets.
TEST(TGATest, ThirtyTwoBitRowsOfEveryAlpha) {
    for (u8 type : {u8(2), u8(10)}) {
        Targa t;
        t.ImageType = type;
        t.Depth = 32;
        t.Width = 37;
        t.Height = 7; // 259 pixels: every alpha byte, then three more
        t.Descriptor = 0x20;
        for (int p = 0; p < 259; ++p) {
            if (type == 10 && p % 37 == 0)
                t.Data.push_back(0x24); // a raw packet of 37 pixels per row
            t.Data.insert(t.Data.end(), {u8(p), u8(p + 1), u8(p + 2), u8(p)});
        }
        auto image = Load(t.Build());
        ASSERT_TRUE(image);
        for (int p = 0; p < 259; ++p)
            ASSERT_EQ(image->GetPixel(p % 37, p / 37),
                      RGBA_t(u8(p + 2), u8(p + 1), u8(p), u8(u8(p) * 128 / 255)))
                << int(type) << " pixel " << p;
    }
}

TEST(TGATest, TwentyFourBitRowsOfManyPixels) {
    Targa t;
    t.Width = 37;
    t.Height = 2;
    t.Descriptor = 0x20;
    for (int p = 0; p < 74; ++p)
        t.Data.insert(t.Data.end(), {u8(p), u8(p + 1), u8(p + 2)});
    auto image = Load(t.Build());
    ASSERT_TRUE(image);
    for (int p = 0; p < 74; ++p)
        ASSERT_EQ(image->GetPixel(p % 37, p / 37), RGBA_t(u8(p + 2), u8(p + 1), u8(p), 0)) << p;
}

TEST(TGATest, SixteenBitPixelsTakeTheTransparencySettings) {
    Targa t;
    t.Depth = 16;
    t.Width = 3;
    Put16(t.Data, 0x7C00); // red
    Put16(t.Data, 0x801F); // blue with bit 15
    Put16(t.Data, 0x0000);
    auto image = Load(t.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Format, PF_RGBA5551);
    EXPECT_EQ(image->GetPixel(0, 0), RGBA_t(255, 0, 0, 0x80));
    EXPECT_EQ(image->GetPixel(1, 0), RGBA_t(0, 0, 255, 0x40));
    EXPECT_EQ(image->GetPixel(2, 0), RGBA_t(0, 0, 0, 0x80));

    // Not the fixed rule of 16-bit map entries: the settings decide.
    u8 saved = AlphaValue1;
    bool savedTransparent = Transparent16;
    AlphaValue1 = 0x20;
    Transparent16 = true;
    image = Load(t.Build());
    AlphaValue1 = saved;
    Transparent16 = savedTransparent;
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPixel(1, 0).A, 0x20);
    EXPECT_EQ(image->GetPixel(2, 0).A, 0);
}

Targa ColourMapped(unsigned first, unsigned length, u8 bits) {
    Targa t;
    t.MapType = 1;
    t.ImageType = 1;
    t.MapFirst = first;
    t.MapLength = length;
    t.MapBits = bits;
    t.Depth = 8;
    t.Width = 2;
    t.Data = {u8(first), 0};
    return t;
}

TEST(TGATest, ColourMapEntriesOfEverySize) {
    Targa t24 = ColourMapped(200, 56, 24);
    for (unsigned j = 0; j < 56; ++j)
        t24.Map.insert(t24.Map.end(), {u8(j), 20, 30});
    auto image = Load(t24.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Format, PF_INDEX8);
    EXPECT_EQ(image->CLUT->Format, CF_RGB24);
    EXPECT_EQ(image->CLUT->PaletSize, 256);
    EXPECT_EQ(image->CLUT->GetColor(0), RGBA_t(0, 0, 0, 0x80));
    EXPECT_EQ(image->CLUT->GetColor(199), RGBA_t(0, 0, 0, 0x80));
    EXPECT_EQ(image->CLUT->GetColor(200), RGBA_t(30, 20, 0, 0x80));
    EXPECT_EQ(image->CLUT->GetColor(255), RGBA_t(30, 20, 55, 0x80));
    EXPECT_EQ(image->GetIndex(0, 0), 200);

    Targa t16 = ColourMapped(0, 3, 16);
    for (unsigned w : {0x8000u, 0x7FFFu, 0x7C1Fu})
        Put16(t16.Map, w);
    image = Load(t16.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->CLUT->Format, CF_RGBA32);
    EXPECT_EQ(image->CLUT->GetColor(0), RGBA_t(0, 0, 0, 0x80));
    EXPECT_EQ(image->CLUT->GetColor(1), RGBA_t(255, 255, 255, 0));
    EXPECT_EQ(image->CLUT->GetColor(2), RGBA_t(255, 0, 255, 0));
    EXPECT_EQ(image->CLUT->GetColor(3), RGBA_t(0, 0, 0, 0x80));

    Targa t15 = ColourMapped(0, 1, 15);
    Put16(t15.Map, 0x0421); // 1, 1, 1 widened to 8
    image = Load(t15.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->CLUT->Format, CF_RGB24);
    EXPECT_EQ(image->CLUT->GetColor(0), RGBA_t(8, 8, 8, 0x80));

    Targa t32 = ColourMapped(0, 2, 32);
    t32.Map = {1, 2, 3, 255, 4, 5, 6, 128};
    image = Load(t32.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->CLUT->GetColor(0), RGBA_t(3, 2, 1, 0x80));
    EXPECT_EQ(image->CLUT->GetColor(1), RGBA_t(6, 5, 4, 64));
}

TEST(TGATest, GreyImagesGetARampWhoseLevelIsTheAlpha) {
    Targa t;
    t.ImageType = 3;
    t.Depth = 8;
    t.Width = 3;
    t.Data = {0, 128, 255};
    auto image = Load(t.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Format, PF_INDEX8);
    EXPECT_EQ(image->CLUT->Format, CF_RGBA32);
    EXPECT_EQ(image->GetPixel(0, 0), RGBA_t(0, 0, 0, 0));
    EXPECT_EQ(image->GetPixel(1, 0), RGBA_t(128, 128, 128, 64));
    EXPECT_EQ(image->GetPixel(2, 0), RGBA_t(255, 255, 255, 0x80));
}

TEST(TGATest, SkipsTheIdentificationField) {
    Targa t = TrueColour24(0x20);
    t.Id = {'h', 'e', 'l', 'l', 'o'};
    auto image = Load(t.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPixel(0, 0), RGBA_t(1, 2, 3, 0));
}

// Run-length data of every kind: the packets run on across rows.
TEST(TGATest, RunLengthPacketsContinueIntoTheNextRow) {
    // A repeat packet of 10 pixels over a 4 × 3 image, then a raw packet of 2.
    Targa grey;
    grey.ImageType = 11;
    grey.Depth = 8;
    grey.Width = 4;
    grey.Height = 3;
    grey.Descriptor = 0x20;
    grey.Data = {0x89, 7, 0x01, 1, 2};
    auto image = Load(grey.Build());
    ASSERT_TRUE(image);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(image->GetIndex(i % 4, i / 4), 7) << i;
    EXPECT_EQ(image->GetIndex(2, 2), 1);
    EXPECT_EQ(image->GetIndex(3, 2), 2);

    // A raw packet of 3 and a repeat packet of 7 fill one 10-pixel row.
    Targa colour;
    colour.ImageType = 10;
    colour.Width = 10;
    colour.Data = {0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x86, 30, 20, 10};
    image = Load(colour.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPixel(0, 0), RGBA_t(3, 2, 1, 0));
    EXPECT_EQ(image->GetPixel(2, 0), RGBA_t(9, 8, 7, 0));
    for (int x = 3; x < 10; ++x)
        EXPECT_EQ(image->GetPixel(x, 0), RGBA_t(10, 20, 30, 0)) << x;

    Targa mapped = ColourMapped(0, 2, 24);
    mapped.ImageType = 9;
    mapped.Map = {1, 2, 3, 4, 5, 6};
    mapped.Data = {0x81, 1};
    image = Load(mapped.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPixel(0, 0), RGBA_t(6, 5, 4, 0x80));
    EXPECT_EQ(image->GetPixel(1, 0), RGBA_t(6, 5, 4, 0x80));

    // 32-bit repeat pixels are scaled like raw ones; right to left is honoured.
    Targa alpha;
    alpha.ImageType = 10;
    alpha.Depth = 32;
    alpha.Width = 3;
    alpha.Descriptor = 0x10;
    alpha.Data = {0x00, 1, 2, 3, 4, 0x81, 5, 6, 7, 255};
    image = Load(alpha.Build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPixel(2, 0), RGBA_t(3, 2, 1, 2));
    EXPECT_EQ(image->GetPixel(0, 0), RGBA_t(7, 6, 5, 0x80));
}

// Long run-length data passes through the read-ahead buffer several times.
TEST(TGATest, RunLengthDataLongerThanTheReadAhead) {
    Targa t;
    t.ImageType = 10;
    t.Depth = 24;
    t.Width = 300;
    t.Height = 2;
    for (int packet = 0; packet < 5; ++packet) { // 5 raw packets of 120 pixels
        t.Data.push_back(0x77);
        for (int i = 0; i < 120; ++i)
            t.Data.insert(t.Data.end(), {u8(i), u8(packet), 0});
    }
    auto image = Load(t.Build());
    ASSERT_TRUE(image);
    for (int p = 0; p < 600; ++p)
        ASSERT_EQ(image->GetPixel(p % 300, 1 - p / 300), RGBA_t(0, u8(p / 120), u8(p % 120), 0))
            << p;
}

struct RefusalCase {
    const char* Name;
    void (*Break)(Targa&);
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.Name;
}

class TGARefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TGARefusalTest, ShowsTheBoxAndGivesNull) {
    Targa t = TrueColour24(0);
    GetParam().Break(t);
    ErrorLog log;
    EXPECT_FALSE(Load(t.Build()));
    EXPECT_EQ(log.Texts, std::vector<std::string>{"TGAファイルではありません"});
}

void MakeMapped(Targa& t) {
    Targa m = ColourMapped(0, 1, 24);
    m.Map = {1, 2, 3};
    t = m;
}

INSTANTIATE_TEST_SUITE_P(
    BrokenFields, TGARefusalTest,
    ::testing::Values(
        RefusalCase{"Width0", [](Targa& t) { t.Width = 0; }},
        RefusalCase{"Height0", [](Targa& t) { t.Height = 0; }},
        RefusalCase{"Width32768", [](Targa& t) { t.Width = 0x8000; }},
        RefusalCase{"Height65535", [](Targa& t) { t.Height = 0xFFFF; }},
        RefusalCase{"HighNibble", [](Targa& t) { t.ImageType = 0x22; }},
        RefusalCase{"Kind0", [](Targa& t) { t.ImageType = 0; }},
        RefusalCase{"Kind4", [](Targa& t) { t.ImageType = 4; }},
        RefusalCase{"Kind7RunLength", [](Targa& t) { t.ImageType = 15; }},
        RefusalCase{"TrueColourWithMap", [](Targa& t) { t.MapType = 1; }},
        RefusalCase{"TrueColourDepth8", [](Targa& t) { t.Depth = 8; }},
        RefusalCase{"TrueColourDepth15", [](Targa& t) { t.Depth = 15; }},
        RefusalCase{"MappedWithoutMap", [](Targa& t) { MakeMapped(t), t.MapType = 0; }},
        RefusalCase{"MappedDepth16", [](Targa& t) { MakeMapped(t), t.Depth = 16; }},
        RefusalCase{"MapEntryBits8", [](Targa& t) { MakeMapped(t), t.MapBits = 8; }},
        RefusalCase{"MapEmpty", [](Targa& t) { MakeMapped(t), t.MapLength = 0; }},
        RefusalCase{"Map257", [](Targa& t) { MakeMapped(t), t.MapFirst = 200, t.MapLength = 57; }},
        RefusalCase{"GreyWithMap", [](Targa& t) { t.ImageType = 3, t.Depth = 8, t.MapType = 1; }},
        RefusalCase{"GreyDepth16", [](Targa& t) { t.ImageType = 3, t.Depth = 16; }},
        // What the header claims must be in the file before anything is made.
        RefusalCase{"NoPixels", [](Targa& t) { t.Data.clear(); }},
        RefusalCase{"RowsPastTheEnd", [](Targa& t) { t.Data.pop_back(); }},
        RefusalCase{"MapPastTheEnd", [](Targa& t) { MakeMapped(t), t.Map.pop_back(); }},
        RefusalCase{"NoPixelsAfterTheId", [](Targa& t) { t.Id.assign(12, 0), t.Data.clear(); }},
        RefusalCase{"RunLengthTooShort",
                    [](Targa& t) {
                        t.ImageType = 10, t.Width = 4000, t.Height = 4000, t.Data = {0xFF, 1, 2, 3};
                    }},
        RefusalCase{"RunLengthEndsInAPacket",
                    [](Targa& t) { t.ImageType = 10, t.Data = {0x03, 1, 2, 3, 4, 5}; }},
        RefusalCase{"RunLengthEndsBeforeARepeat",
                    [](Targa& t) { t.ImageType = 10, t.Data = {0x80, 1, 2, 3, 0x80, 1}; }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TGATest, ShortFilesAreRefused) {
    Targa t = TrueColour24(0);
    t.Id.assign(5, 'x');
    Bytes file = t.Build();
    // No header; a header only; an identification field running past the end.
    for (std::size_t size : {std::size_t(0), std::size_t(17), std::size_t(20)}) {
        ErrorLog log;
        Bytes cut(file.begin(), file.begin() + size);
        EXPECT_FALSE(Load(cut));
        EXPECT_EQ(log.Texts.size(), 1u);
    }
}

TEST(TGABufferTest, DeliversInOrderAcrossRefills) {
    Bytes data(1000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = u8(i * 7);
    xlMemoryStream_t stream(data.data(), data.size());
    TGABuffer_t buffer(&stream);
    u8 out[600];
    EXPECT_EQ(buffer.Read(out, 0), 0);
    EXPECT_EQ(buffer.Read(out, -1), -1);
    EXPECT_EQ(buffer.Read(out, 1), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(buffer.Read(out, 600), 600);
    EXPECT_EQ(out[599], u8(600 * 7));
    EXPECT_EQ(buffer.Read(out, 600), 399); // the end of the data
    EXPECT_EQ(out[398], u8(999 * 7));
    EXPECT_EQ(buffer.Read(out, 5), 0);
}

TEST(TGATest, DataEndingEarlyRaisesReadErrorAndLeaksNothing) {
    Bytes file = TrueColour24(0).Build();
    std::size_t size = file.size();
    file.resize(size - 8);
    ShortStream stream(file, size);
    EXPECT_THROW(delete LoadTGA(&stream), xlError_t);
}

// Long run-length data against the same pixels stored uncompressed: packets of every kind and
// length, running on across rows, decoding chunks and read-ahead refills.

// Pixels and their run-length packets, made together so either form can be written.
struct Packets {
    int Size;      // bytes per pixel
    Bytes Pixels;  // the pixels in file order, as an uncompressed file holds them
    Bytes RunData; // the same pixels as packets
    u32 Seed = 1;

    explicit Packets(int size) : Size(size) {}
    u8 Random() {
        Seed = Seed * 1103515245u + 12345u;
        return u8(Seed >> 16);
    }
    void Raw(int n) {
        RunData.push_back(u8(n - 1));
        for (int i = 0; i < n * Size; ++i) {
            u8 v = Random();
            RunData.push_back(v);
            Pixels.push_back(v);
        }
    }
    void Repeat(int n) {
        RunData.push_back(u8(0x80 | (n - 1)));
        Bytes pixel;
        for (int i = 0; i < Size; ++i)
            pixel.push_back(Random());
        RunData.insert(RunData.end(), pixel.begin(), pixel.end());
        for (int i = 0; i < n; ++i)
            Pixels.insert(Pixels.end(), pixel.begin(), pixel.end());
    }
    // Random packets, mostly short as in a photograph, until the image is full; the last one
    // may run past the end (a raw one then holds only the pixels the image takes).
    void FillRandomly(std::size_t pixels) {
        while (Pixels.size() < pixels * Size) {
            u8 r = Random();
            int n = r < 200 ? 1 + Random() % 12 : 1 + Random() % 128;
            int room = int(pixels - Pixels.size() / Size);
            if (Random() & 1) {
                Repeat(n);
            } else {
                RunData.push_back(u8(n - 1));
                for (int i = 0; i < std::min(n, room) * Size; ++i) {
                    u8 v = Random();
                    RunData.push_back(v);
                    Pixels.push_back(v);
                }
            }
        }
        Pixels.resize(pixels * Size);
    }
};

Targa Uncompressed(const Packets& p, unsigned width, unsigned height, u8 descriptor) {
    Targa t;
    t.Depth = u8(p.Size * 8);
    t.ImageType = p.Size == 1 ? 3 : 2;
    t.Width = width;
    t.Height = height;
    t.Descriptor = descriptor;
    t.Data = p.Pixels;
    return t;
}

Targa RunLength(const Packets& p, unsigned width, unsigned height, u8 descriptor) {
    Targa t = Uncompressed(p, width, height, descriptor);
    t.ImageType = u8(t.ImageType | 8);
    t.Data = p.RunData;
    return t;
}

void ExpectSamePlanes(const PixelData_t& a, const PixelData_t& b) {
    ASSERT_EQ(a.Format, b.Format);
    ASSERT_EQ(a.NumPlanes, b.NumPlanes);
    std::size_t bytes = std::size_t(a.Width) * a.Height;
    for (int i = 0; i < a.NumPlanes; ++i)
        EXPECT_EQ(std::memcmp(a.Planes[i]->Data.get(), b.Planes[i]->Data.get(), bytes), 0)
            << "plane " << i;
}

// 32-bit pixels land as red, green, blue and alpha on the 0x80 scale, wherever they are.
void ExpectPixels32(const PixelData_t& image, const Bytes& pixels, u8 descriptor) {
    for (int p = 0; p < image.Width * image.Height; ++p) {
        int x = p % image.Width, y = p / image.Width;
        if (descriptor & 0x10)
            x = image.Width - 1 - x;
        if (!(descriptor & 0x20))
            y = image.Height - 1 - y;
        const u8* f = &pixels[std::size_t(p) * 4];
        ASSERT_EQ(image.GetPixel(x, y), RGBA_t(f[2], f[1], f[0], u8(f[3] * 128 / 255)))
            << "pixel " << p;
    }
}

struct LongRunCase {
    const char* Name;
    int Size;
    unsigned Width, Height;
    u8 Descriptor;
    bool EveryLength; // raw and repeat packets of every length 1 to 128 first
};
void PrintTo(const LongRunCase& c, std::ostream* os) {
    *os << c.Name;
}

class TGALongRunTest : public ::testing::TestWithParam<LongRunCase> {};

TEST_P(TGALongRunTest, MatchesTheUncompressedFile) {
    const LongRunCase& c = GetParam();
    Packets p(c.Size);
    if (c.EveryLength)
        for (int n = 1; n <= 128; ++n)
            p.Raw(n), p.Repeat(n);
    p.FillRandomly(std::size_t(c.Width) * c.Height);
    Bytes file = RunLength(p, c.Width, c.Height, c.Descriptor).Build();
    auto plain = Load(Uncompressed(p, c.Width, c.Height, c.Descriptor).Build());
    ASSERT_TRUE(plain);
    // Wide vectors where the processor has them, then the 16-byte paths.
    for (bool wide : {true, false}) {
        TGAWideVectors = wide;
        auto packed = Load(file);
        auto read = LoadReading(file);
        TGAWideVectors = true;
        ASSERT_TRUE(packed) << wide;
        ASSERT_TRUE(read) << wide;
        ExpectSamePlanes(*packed, *plain);
        ExpectSamePlanes(*read, *plain);
        if (c.Size == 4)
            ExpectPixels32(*packed, p.Pixels, c.Descriptor);
    }
}

INSTANTIATE_TEST_SUITE_P(Packets, TGALongRunTest,
                         ::testing::Values(
                             // Every length, over rows of 61 pixels (packets cross rows) and past
                             // the 64 KiB read-ahead (packets cross refills).
                             LongRunCase{"EveryLength32", 4, 61, 400, 0x20, true},
                             LongRunCase{"EveryLength24", 3, 61, 400, 0x20, true},
                             LongRunCase{"EveryLength16", 2, 61, 400, 0x20, true},
                             LongRunCase{"EveryLengthGrey", 1, 61, 400, 0x20, true},
                             // Bottom-up and right to left.
                             LongRunCase{"BottomUp32", 4, 300, 200, 0x00, true},
                             LongRunCase{"RightToLeft32", 4, 300, 200, 0x30, true},
                             LongRunCase{"RightToLeftBottomUp24", 3, 300, 200, 0x10, false},
                             // One-pixel rows; rows wider than a decoding chunk, so packets cross
                             // chunks inside a row too.
                             LongRunCase{"OnePixelRows32", 4, 1, 20000, 0x20, true},
                             LongRunCase{"WideRows32", 4, 5000, 7, 0x20, true},
                             LongRunCase{"WideRows16", 2, 5000, 7, 0x00, false},
                             // Large enough that the planes are written past the caches.
                             LongRunCase{"LargeImage32", 4, 2048, 1024, 0x00, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The data may end inside the last packet once the image is full; a repeat packet whose one
// pixel is there still fills the rest.
TEST(TGATest, RunLengthDataMayEndInsideTheLastPacket) {
    Packets p(4);
    for (int i = 0; i < 10; ++i)
        p.Raw(50), p.Repeat(50);
    p.RunData.push_back(0x7F); // a raw packet of 128 of which 4 are there
    for (int i = 0; i < 16; ++i)
        p.RunData.push_back(u8(i * 16));
    Bytes pixels = p.Pixels;
    pixels.insert(pixels.end(), p.RunData.end() - 16, p.RunData.end());
    Targa t = RunLength(p, 4, 251, 0x20);
    auto image = Load(t.Build());
    ASSERT_TRUE(image);
    ExpectPixels32(*image, pixels, 0x20);
}

// Run-length data cut anywhere before the last pixel is refused with the box (the stream
// claims the full size, so the size check passes and the decoder meets the end).
TEST(TGATest, RunLengthDataCutAnywhereIsRefused) {
    for (int size : {4, 3}) {
        Packets p(size);
        for (int n = 1; n <= 128; ++n)
            p.Raw(n), p.Repeat(n);
        p.FillRandomly(300 * 200);
        Bytes file = RunLength(p, 300, 200, 0x20).Build();
        std::size_t header = file.size() - p.RunData.size();
        for (std::size_t cut = header; cut < file.size(); cut += 1 + cut % 9973) {
            ErrorLog log;
            Bytes part(file.begin(), file.begin() + cut);
            ShortStream stream(part, file.size());
            EXPECT_EQ(LoadTGA(&stream), nullptr) << size << " bytes per pixel, cut at " << cut;
            EXPECT_EQ(log.Texts, std::vector<std::string>{"TGAファイルではありません"});
        }
        // Every cut within the last bytes: inside the last packet's pixels or header.
        for (std::size_t cut = file.size() - 600; cut < file.size(); ++cut) {
            ErrorLog log;
            Bytes part(file.begin(), file.begin() + cut);
            ShortStream stream(part, file.size());
            ASSERT_EQ(LoadTGA(&stream), nullptr) << size << " bytes per pixel, cut at " << cut;
        }
        // The same cuts from a memory stream of just the bytes there, which the reader decodes
        // in place: the size check lets them through and the decoder meets the end.
        for (std::size_t cut = file.size() - 600; cut < file.size(); ++cut) {
            ErrorLog log;
            Bytes part(file.begin(), file.begin() + cut);
            ASSERT_EQ(Load(part), nullptr) << size << " bytes per pixel, cut at " << cut;
            EXPECT_EQ(log.Texts, std::vector<std::string>{"TGAファイルではありません"});
        }
    }
}

// Decoding in place leaves a memory stream right after the packets it took, as reading them
// one by one would; what follows them stays unread.
TEST(TGATest, MemoryStreamIsLeftAfterTheRunLengthData) {
    Packets p(4);
    for (int row = 0; row < 10; ++row)
        p.Raw(30), p.Repeat(31);
    Bytes file = RunLength(p, 61, 10, 0x20).Build();
    const long end = long(file.size());
    file.insert(file.end(), {1, 2, 3});
    xlMemoryStream_t stream(file.data(), file.size());
    std::unique_ptr<PixelData_t> image(LoadTGA(&stream));
    ASSERT_TRUE(image);
    ExpectPixels32(*image, p.Pixels, 0x20);
    EXPECT_EQ(stream.Tell(), end);
}

// A stream that fails once its position passes a point, as a disk read error would.
class FailingStream : public xlMemoryStream_t {
public:
    FailingStream(const std::vector<u8>& b, long failAt)
        : xlMemoryStream_t(b.data(), b.size()), FailAt(failAt) {}
    int Read(void* buffer, int n) override {
        if (Tell() + n > FailAt)
            xlFatalError("Read error");
        return xlMemoryStream_t::Read(buffer, n);
    }

private:
    long FailAt;
};

// A failing read raises "Read error" out of the reader, from run-length and uncompressed data
// alike; the sanitizer build checks that the image and buffers are freed on the way.
TEST(TGATest, ReadErrorsInThePixelsRaiseAndLeakNothing) {
    Packets p(4);
    p.FillRandomly(300 * 200);
    for (const Targa& t : {RunLength(p, 300, 200, 0x20), Uncompressed(p, 300, 200, 0x20)}) {
        Bytes file = t.Build();
        for (long failAt : {100L, long(file.size()) / 2, long(file.size()) - 1}) {
            FailingStream stream(file, failAt);
            try {
                delete LoadTGA(&stream);
                ADD_FAILURE() << "no error at " << failAt;
            } catch (const xlError_t& e) {
                EXPECT_STREQ(e.what(), "Read error");
            }
        }
    }
    // Uncompressed 32-bit rows cut short: ReadBlock raises the same error.
    Bytes file = Uncompressed(p, 300, 200, 0x20).Build();
    std::size_t size = file.size();
    file.resize(size - 5);
    ShortStream stream(file, size);
    EXPECT_THROW(delete LoadTGA(&stream), xlError_t);
}

} // namespace
