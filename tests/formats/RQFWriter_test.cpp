/*
 * Checks the writing side: MakeRQFHeader, which builds a header from an image and its stored
 * options, SaveRQF, and the two part writers. A test builds an image, stores its options as the
 * "RQF0" resource, saves to a memory stream and then looks at the bytes or loads them again. After
 * a successful save the resource holds the finished header, which the tests read back to compare
 * with the stream. Refused saves must leave both the stream and the stored options as they were.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "formats/RQFReader.h"
#include "formats/RQFTestSupport.h"
#include "formats/RQFWriter.h"

namespace {

constexpr u32 TAG = xlMakeTag("RQF0");

// Stores a header as the image's "RQF0" resource, as the save-option dialogs do.
void StoreHeader(PixelData_t& image, const RQFHeader_t& h) {
    // An ASSERT in a helper returns from the helper only; the calling test is marked failed but
    // carries on.
    ASSERT_EQ(image.Resources.Set(TAG, 0, &h, sizeof(h)), 0);
}

// An edited header for an image: zeros but for the fields given.
RQFHeader_t Options(u8 psm, u8 clutFormat = PSMCT32, int numOfMipmap = 0) {
    RQFHeader_t h;
    std::memset(&h, 0, sizeof(h));
    h.PixelFormat = psm;
    h.CLUTFormat = clutFormat;
    h.NumOfMipmap = u8(numOfMipmap);
    h.WrapMode = RQF_WRAP_UNUSED;
    return h;
}

// Returns a default-constructed image for PF_NONE, which the refusal tests need. The check on
// Create is an EXPECT because ASSERT macros cannot be used in a function that returns a value.
std::unique_ptr<PixelData_t> NewImage(int width, int height, PixelFormat_t format,
                                      CLUTFormat_t clutFormat = 0, int clutCount = 0) {
    auto image = std::make_unique<PixelData_t>();
    if (format == PF_NONE)
        return image; // never made
    EXPECT_EQ(image->Create(width, height, format, clutFormat, clutCount), 0);
    return image;
}

// Keeps the top five bits and repeats the top three of them below, as widening a 5-bit channel
// does: 0xFF stays 0xFF, 0x0F becomes 0x08.
u8 Widen5(u8 v) {
    return u8((v & 0xF8) | (v >> 5));
}

// A colour that the 16-bit forms keep exactly: 5-bit channels, alpha 0x80 or 0x40.
RGBA_t Exact16(RGBA_t c) {
    // The low bit of the random alpha picks between the two alphas, so both states of bit 15 occur
    // in the noise.
    RGBA_t e(Widen5(c.R), Widen5(c.G), Widen5(c.B), c.A & 1 ? 0x40 : 0x80);
    // Channels below 8 have all-zero 5-bit fields. Together with a clear bit 15 that makes the
    // word 0, which reads back as transparent, so red is raised to 8.
    if (e.A == 0x80 && e.R < 8 && e.G < 8 && e.B < 8)
        e.R = Widen5(0x08 | e.R); // an opaque near-black entry would pack to transparent 0
    return e;
}

// Fills every plane and palette entry with seeded noise that the file's formats keep exactly.
void FillRandom(PixelData_t& image, u8 psm, u8 clutFormat, unsigned seed) {
    // A fixed seed makes a failure repeatable within a build. The order in which the next()
    // arguments of a colour are evaluated is up to the compiler, so other builds may see other
    // noise.
    std::mt19937 random(seed);
    auto next = [&] { return u8(random()); };
    const bool sixteen = psm == PSMCT16 || psm == PSMCT16S;
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            if (image.CLUT) {
                // A 4-bit image can hold only indices 0 to 15, so the random byte is masked.
                image.SetIndex(x, y, image.Format == PF_INDEX4 ? next() & 15 : next());
                continue;
            }
            RGBA_t c(next(), next(), next(), next());
            image.SetPixel(x, y, sixteen ? Exact16(c) : c);
        }
    if (image.CLUT)
        for (int i = 0; i < image.CLUT->Count; ++i) {
            RGBA_t c(next(), next(), next(), next());
            // A palette format other than PSMCT32 is taken as a 16-bit one here, and its colours
            // are reduced first so that they survive the trip.
            image.CLUT->SetColorAbs(i, clutFormat == PSMCT32 ? c : Exact16(c));
        }
}

// The pixel of level k the writer derives from the base image, as the reader gives it back.
RGBA_t ExpectedDirect(const PixelData_t& base, u8 psm, int k, int x, int y) {
    // One pixel of level k covers a block of s × s base pixels. The channels are summed and
    // shifted right by 2k, which divides by the s² pixels and rounds down; at k = 1 that is four
    // pixels and a shift by 2.
    const int s = 1 << k;
    u32 sum[4] = {};
    for (int j = 0; j < s; ++j)
        for (int i = 0; i < s; ++i) {
            RGBA_t c = base.GetPixel(x * s + i, y * s + j);
            // A 24-bit image has no alpha to average, so black counts as transparent and other
            // colours as opaque.
            if (base.Format == PF_RGB24)
                c.A = c.R == 0 && c.G == 0 && c.B == 0 ? 0 : 0x80;
            for (int ch = 0; ch < 4; ++ch)
                sum[ch] += c.Channel(ch);
        }
    RGBA_t mean(u8(sum[0] >> 2 * k), u8(sum[1] >> 2 * k), u8(sum[2] >> 2 * k), u8(sum[3] >> 2 * k));
    // The file drops the alpha in this code, and the reader reports 0.
    if (psm == PSMCT24)
        mean.A = 0;
    if (psm == PSMCT16 || psm == PSMCT16S) {
        // A block whose mean alpha is 0 is expected to come back as black, whatever its colour
        // channels average to.
        if (mean.A == 0)
            return RGBA_t(0, 0, 0, AlphaValue0);
        // The 16-bit form keeps only whether the mean alpha reaches 0x80, so a partly transparent
        // block reads back with AlphaValue1.
        RGBA_t c(Widen5(mean.R), Widen5(mean.G), Widen5(mean.B),
                 mean.A < 0x80 ? AlphaValue1 : AlphaValue0);
        return c;
    }
    return mean;
}

// One image to save and load again. Palettes is 0 for direct formats, and Mipmaps counts the
// levels below the base.
struct RoundTrip {
    const char* Name;
    PixelFormat_t Format;
    u8 Psm;
    u8 CLUTFormat;
    int Palettes; // sets of 16 or 256 entries
    int Width, Height, Mipmaps;
};

void PrintTo(const RoundTrip& c, std::ostream* os) {
    *os << c.Name;
}

class RQFRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RQFRoundTrip, ReadsBackWhatWasWritten) {
    const RoundTrip& c = GetParam();
    // Direct formats also get 16 here, which does no harm because their Palettes is 0 and the
    // product stays 0.
    const int paletSize = c.Format == PF_INDEX8 ? 256 : 16;
    const CLUTFormat_t clutFormat = c.CLUTFormat == PSMCT32 ? CF_RGBA32 : CF_RGBA5551;
    auto image = NewImage(c.Width, c.Height, c.Format, clutFormat, c.Palettes * paletSize);
    if (image->CLUT)
        image->CLUT->PaletSize = paletSize;
    FillRandom(*image, c.Psm, c.CLUTFormat, 7);
    RQFHeader_t options = Options(c.Psm, c.CLUTFormat, c.Mipmaps);
    // Distinct non-zero values, so that a field lost or swapped on the way shows up.
    options.OptID = 0x1234;
    options.MipmapKL = 0x2FF0;
    options.WrapMode = 5;
    options.TexID = 0x11223344;
    options.CLUTID = 0x55667788;
    // Six Shift-JIS bytes and five ASCII ones make 11; the rest of the field stays zero from
    // Options.
    std::memcpy(options.Comment, "\x83\x65\x83\x58\x83\x67 test", 11); // Shift-JIS bytes
    StoreHeader(*image, options);

    xlMemoryStream_t stream;
    ASSERT_EQ(SaveRQF(image.get(), &stream, 0), 0);
    RQFHeader_t written;
    // Reads the header that the save put back into the image; its FileSize must match the bytes
    // actually written.
    ASSERT_TRUE(RQFStoredHeader(*image, &written));
    EXPECT_EQ(written.FileSize, stream.Size());

    // Created before loading so that a refusal's text can be printed by the assertion below.
    RQFErrorRecorder errors;
    xlMemoryStream_t in(stream.Bytes(), stream.Size());
    RQFLoaded r = RQFLoad(&in);
    ASSERT_TRUE(r.Ok) << ::testing::PrintToString(errors.Texts);
    ASSERT_EQ(r.Count, c.Mipmaps + 1);
    for (int k = 0; k < r.Count; ++k) {
        const PixelData_t& level = *r.Levels[k];
        SCOPED_TRACE(k);
        EXPECT_EQ(level.Format, c.Format);
        ASSERT_EQ(level.Width, c.Width >> k);
        ASSERT_EQ(level.Height, c.Height >> k);
        RQFHeader_t stored;
        ASSERT_TRUE(RQFStoredHeader(level, &stored));
        // The levels carry the same header as the source image after saving, byte for byte.
        EXPECT_EQ(std::memcmp(&stored, &written, sizeof(written)), 0);
        EXPECT_EQ(stored.PixelFormat, c.Psm);
        EXPECT_EQ(stored.OptID, 0x1234);
        EXPECT_EQ(stored.MipmapKL, 0x2FF0);
        EXPECT_EQ(stored.WrapMode, 5);
        EXPECT_EQ(stored.TexID, 0x11223344u);
        EXPECT_EQ(stored.CLUTID, 0x55667788u);
        EXPECT_EQ(std::memcmp(stored.Comment, options.Comment, sizeof(options.Comment)), 0);
        if (image->CLUT) {
            ASSERT_TRUE(level.CLUT);
            EXPECT_EQ(level.CLUT->Format, clutFormat);
            EXPECT_EQ(level.CLUT->PaletSize, paletSize);
            ASSERT_EQ(level.CLUT->Count, image->CLUT->Count);
            for (int i = 0; i < image->CLUT->Count; ++i)
                ASSERT_EQ(level.CLUT->GetColorAbs(i), image->CLUT->GetColorAbs(i)) << i;
        }
        // An indexed level takes the top-left index of its block, because an average of palette
        // indices would name an unrelated colour. Direct levels below the base are compared with
        // the block means from ExpectedDirect.
        const int s = 1 << k;
        for (int y = 0; y < level.Height; ++y)
            for (int x = 0; x < level.Width; ++x) {
                if (image->CLUT)
                    ASSERT_EQ(level.GetIndex(x, y), image->GetIndex(x * s, y * s)) << x << "," << y;
                else if (k == 0)
                    ASSERT_EQ(level.GetPixel(x, y), image->GetPixel(x, y)) << x << "," << y;
                else
                    ASSERT_EQ(level.GetPixel(x, y), ExpectedDirect(*image, c.Psm, k, x, y))
                        << x << "," << y;
            }
    }
}

// The sizes probe the limits. 704 × 128 can be halved six times down to 11 × 2, 20 × 20 reaches an
// odd 5 × 5 level, and PSMT8ManySets has 200 × 256 = 51200 entries, more than a signed 16-bit
// index can reach. PSMT4HH uses 255 palettes, the most that NumCLUT can count.
INSTANTIATE_TEST_SUITE_P(
    EveryCode, RQFRoundTrip,
    ::testing::Values(RoundTrip{"PSMCT32", PF_RGBA32, PSMCT32, 0, 0, 64, 32, 2},
                      RoundTrip{"PSMCT32Odd", PF_RGBA32, PSMCT32, 0, 0, 7, 3, 0},
                      RoundTrip{"PSMCT32NarrowLevels", PF_RGBA32, PSMCT32, 0, 0, 20, 20, 2},
                      RoundTrip{"PSMCT32SixLevels", PF_RGBA32, PSMCT32, 0, 0, 704, 128, 6},
                      RoundTrip{"PSMCT24", PF_RGB24, PSMCT24, 0, 0, 40, 24, 2},
                      RoundTrip{"PSMCT24Odd", PF_RGB24, PSMCT24, 0, 0, 5, 5, 0},
                      RoundTrip{"PSMCT16", PF_RGBA5551, PSMCT16, 0, 0, 36, 36, 2},
                      RoundTrip{"PSMCT16S", PF_RGBA5551, PSMCT16S, 0, 0, 1024, 4, 1},
                      RoundTrip{"PSMT8", PF_INDEX8, PSMT8, PSMCT32, 1, 256, 256, 5},
                      RoundTrip{"PSMT8ThreeSets16Bit", PF_INDEX8, PSMT8, PSMCT16, 3, 20, 2, 1},
                      RoundTrip{"PSMT8H", PF_INDEX8, PSMT8H, PSMCT16S, 2, 9, 7, 0},
                      RoundTrip{"PSMT8ManySets", PF_INDEX8, PSMT8, PSMCT32, 200, 16, 16, 1},
                      RoundTrip{"PSMT4", PF_INDEX4, PSMT4, PSMCT32, 1, 20, 20, 2},
                      RoundTrip{"PSMT4HL", PF_INDEX4, PSMT4HL, PSMCT16, 5, 20, 48, 2},
                      RoundTrip{"PSMT4HH", PF_INDEX4, PSMT4HH, PSMCT32, 255, 640, 2, 1},
                      RoundTrip{"PSMT4Narrow", PF_INDEX4, PSMT4, PSMCT32, 1, 2, 1, 0},
                      RoundTrip{"PSMCT32Largest", PF_RGBA32, PSMCT32, 0, 0, 32767, 1, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// The totals add up as 64 + 262144 + 65536 + 16384 + 4096 = 348224, then 64 + 1024 + 48 + 16 =
// 1152, and 64 + 64 + 480 + 128 + 48 = 784.
TEST(SaveRQF, FileSizeOfTheExamples) {
    struct {
        PixelFormat_t Format;
        int Width, Height, Entries, Mipmaps;
        u32 FileSize;
    } cases[] = {
        {PF_RGBA32, 256, 256, 0, 3, 348224},
        {PF_INDEX8, 20, 2, 256, 1, 1152},
        {PF_INDEX4, 20, 48, 16, 2, 784},
    };
    for (const auto& c : cases) {
        auto image = NewImage(c.Width, c.Height, c.Format, CF_RGBA32, c.Entries);
        StoreHeader(*image, Options(0, PSMCT32, c.Mipmaps));
        xlMemoryStream_t stream;
        ASSERT_EQ(SaveRQF(image.get(), &stream, 0), 0);
        EXPECT_EQ(stream.Size(), c.FileSize);
        RQFHeader_t h;
        ASSERT_TRUE(RQFStoredHeader(*image, &h));
        EXPECT_EQ(h.FileSize, c.FileSize);
        // The stream must begin with the very header that was stored in the image, including the
        // final FileSize.
        EXPECT_EQ(std::memcmp(stream.Bytes(), &h, sizeof(h)), 0);
    }
}

TEST(SaveRQF, LaysOutRowsAndPaddingOfEachLevel) {
    // 8-bit 20 × 2: rows of 20 bytes and 8 zero bytes, then 10 bytes and 6 zero bytes.
    auto image = NewImage(20, 2, PF_INDEX8, CF_RGBA32, 256);
    // The indices run from 1 to 40, so none of them can be mistaken for a zero padding byte.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 20; ++x)
            image->SetIndex(x, y, u8(1 + x + 20 * y));
    StoreHeader(*image, Options(PSMT8, PSMCT32, 1));
    xlMemoryStream_t stream;
    ASSERT_EQ(SaveRQF(image.get(), &stream, 0), 0);
    const u8* f = stream.Bytes();
    ASSERT_EQ(stream.Size(), 1152u);
    // The rows begin at 64 + 1024 = 1088, their padding at 1088 + 40 and level 1 at 1088 + 48 =
    // 1136.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(f[1088 + i], 1 + i);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(f[1128 + i], 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(f[1136 + i], 1 + 2 * i); // the top-left index of each 2 × 2 block
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f[1146 + i], 0);
}

TEST(SaveRQF, PacksFourBitLevelsLowNibbleFirst) {
    // 20 × 48 with two levels: the 5 × 12 level has rows of 3 bytes, the last high nibble 0.
    auto image = NewImage(20, 48, PF_INDEX4, CF_RGBA32, 16);
    // The index changes once per four columns and once per row, so the second level, which samples
    // every fourth pixel, sees neighbouring values.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 20; ++x)
            image->SetIndex(x, y, u8((x / 4 + y) & 15));
    StoreHeader(*image, Options(PSMT4, PSMCT32, 2));
    xlMemoryStream_t stream;
    ASSERT_EQ(SaveRQF(image.get(), &stream, 0), 0);
    ASSERT_EQ(stream.Size(), 784u);
    // Skips the header and one palette of 16 entries of 4 bytes.
    const u8* base = stream.Bytes() + 64 + 64;
    EXPECT_EQ(base[0], 0x00);
    EXPECT_EQ(base[2], 0x11);  // pixels 4 and 5 of row 0
    EXPECT_EQ(base[10], 0x11); // row 1 starts 10 bytes on
    // The base takes 10 × 48 = 480 bytes and level 1 takes 5 × 24 = 120, padded to 128.
    const u8* level2 = base + 480 + 128;
    // For y = 1 the samples are 4, 5, 6, 7 and 8, which gives the bytes 0x54, 0x76 and 0x08.
    for (int y = 0; y < 12; ++y) {
        const int row = 4 * y; // pixels x = 0, 4, 8, 12, 16 of base row 4y
        EXPECT_EQ(level2[3 * y], u8(((row + 1) & 15) << 4 | (row & 15)));
        EXPECT_EQ(level2[3 * y + 1], u8(((row + 3) & 15) << 4 | ((row + 2) & 15)));
        EXPECT_EQ(level2[3 * y + 2], u8((row + 4) & 15));
    }
    // 12 rows of 3 bytes end at 36, and zeros follow up to 48.
    for (int i = 36; i < 48; ++i)
        EXPECT_EQ(level2[i], 0);
}

TEST(SaveRQF, MipmapsAreRoundedDownBlockMeans) {
    // 16 × 2 PSMCT32: the 8 × 1 level holds the mean of each 2 × 2 block, rounded down.
    auto image = NewImage(16, 2, PF_RGBA32);
    for (int x = 0; x < 16; ++x) {
        // The two rows differ by one in red, green and blue, so the block sums do not all divide
        // by four and rounding becomes visible. Only the pixel at (0, 1) is transparent, which
        // lowers the mean alpha of block 0 alone: 3 × 0x80 / 4 = 0x60.
        image->SetPixel(x, 0, RGBA_t(u8(x), 255, 0, 0x80));
        image->SetPixel(x, 1, RGBA_t(u8(x + 1), 254, 1, x == 0 ? 0 : 0x80));
    }
    StoreHeader(*image, Options(PSMCT32, 0, 1));
    xlMemoryStream_t stream;
    ASSERT_EQ(SaveRQF(image.get(), &stream, 0), 0);
    // Level 1 follows the header and 16 × 2 pixels of 4 bytes.
    const u8* level1 = stream.Bytes() + 64 + 128;
    // Block 0: red (0 + 1 + 1 + 2) / 4 = 1, green 1018 / 4 = 254, blue 2 / 4 = 0, alpha 0x60.
    EXPECT_EQ(
        RGBA_t::FromWord(u32(level1[0]) | level1[1] << 8 | level1[2] << 16 | u32(level1[3]) << 24),
        RGBA_t(1, 254, 0, 0x60));
    // The last block covers columns 14 and 15, and its red sum of 60 gives exactly 15.
    EXPECT_EQ(level1[4 * 7], (14 + 15 + 15 + 16) / 4);
}

// Opaque pixels average to alpha 0x80 at both smaller levels, so bit 15, which marks a lower
// alpha, must stay clear in all three.
TEST(SaveRQF, OpaqueSixteenBitLevelsKeepBitFifteenClear) {
    auto image = NewImage(32, 32, PF_RGBA5551);
    std::mt19937 random(3);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            image->SetPixel(x, y, RGBA_t(u8(random()), u8(random()), u8(random()), 0x80));
    StoreHeader(*image, Options(PSMCT16, 0, 2));
    xlMemoryStream_t stream;
    ASSERT_EQ(SaveRQF(image.get(), &stream, 0), 0);
    ASSERT_EQ(stream.Size(), 64u + 2048 + 512 + 128);
    // Words are stored low byte first, so bit 15 is the top bit of the second byte.
    for (std::size_t i = 64; i < stream.Size(); i += 2)
        ASSERT_EQ(stream.Bytes()[i + 1] & 0x80, 0) << i;
}

TEST(SaveRQF, WritesPalettesSwizzledForEightBitCodes) {
    // Two palettes under PSMT8: 2048 bytes of 4-byte entries, 1024 of 2-byte entries.
    for (u8 clutFormat : {PSMCT32, PSMCT16}) {
        auto image = NewImage(16, 1, PF_INDEX8, CF_RGBA32, 512);
        // Red and green together encode the entry number. The palette number is multiplied by 8 so
        // that it survives the reduction to five bits.
        for (int i = 0; i < 512; ++i)
            image->CLUT->SetColorAbs(i, RGBA_t(u8(i), u8(i >> 8) * 8, 0, 0x80));
        StoreHeader(*image, Options(PSMT8, clutFormat));
        xlMemoryStream_t stream;
        ASSERT_EQ(SaveRQF(image.get(), &stream, 0), 0);
        RQFHeader_t h;
        ASSERT_TRUE(RQFStoredHeader(*image, &h));
        EXPECT_EQ(h.NumCLUT, 2);
        const int entrySize = clutFormat == PSMCT32 ? 4 : 2;
        // The 16 × 1 image adds a single row of 16 bytes, so the rest of the size is the palette
        // block.
        EXPECT_EQ(stream.Size(), 64u + 512 * entrySize + 16);
        for (int pos = 0; pos < 512; ++pos) {
            const u8* p = stream.Bytes() + 64 + pos * entrySize;
            const u32 raw = entrySize == 4 ? u32(p[0]) | p[1] << 8 | p[2] << 16 | u32(p[3]) << 24
                                           : u32(p[0]) | p[1] << 8;
            const CLUTFormat_t f = entrySize == 4 ? CF_RGBA32 : CF_RGBA5551;
            // The entry for block position pos is looked up with RQFSwizzle and converted to the
            // file's raw form, so both entry sizes share one comparison.
            ASSERT_EQ(raw, RGBAToRaw(f, image->CLUT->GetColorAbs(RQFSwizzle(pos)))) << pos;
        }
        const u8* p = stream.Bytes() + 64;
        // In the 16-bit form red occupies the lowest five bits, so red 16 is stored as 2.
        EXPECT_EQ(p[8 * entrySize], entrySize == 4 ? 16 : (16 >> 3)); // position 8: entry 16
    }
}

TEST(SaveRQF, WritesSixteenEntryPalettesInOrder) {
    // No header is stored, so this save also covers an image without options. 48 entries make
    // three palettes of 16.
    auto image = NewImage(4, 1, PF_INDEX4, CF_RGBA32, 48);
    for (int i = 0; i < 48; ++i)
        image->CLUT->SetColorAbs(i, RGBA_t(u8(i), 0, 0, 0x80));
    xlMemoryStream_t stream;
    ASSERT_EQ(SaveRQF(image.get(), &stream, 0), 0);
    RQFHeader_t h;
    ASSERT_TRUE(RQFStoredHeader(*image, &h));
    EXPECT_EQ(h.NumCLUT, 3);
    // Entry i must sit at position i; with the 8-bit order, 8 and 16 would have changed places.
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(stream.Bytes()[64 + 4 * i], i);
}

// The palette keeps its 256 entries but now counts as 16 palettes of 16. The indices lose their
// high nibble: 0x12 and 0xF3 pack to 0x32, 0x04 and 0xA5 to 0x54.
TEST(SaveRQF, EightBitImageUnderAFourBitCodeKeepsTheLowNibble) {
    auto image = NewImage(4, 1, PF_INDEX8, CF_RGBA32, 256);
    const u8 indices[4] = {0x12, 0xF3, 0x04, 0xA5};
    for (int x = 0; x < 4; ++x)
        image->SetIndex(x, 0, indices[x]);
    StoreHeader(*image, Options(PSMT4));
    xlMemoryStream_t stream;
    ASSERT_EQ(SaveRQF(image.get(), &stream, 0), 0);
    RQFHeader_t h;
    ASSERT_TRUE(RQFStoredHeader(*image, &h));
    EXPECT_EQ(h.NumCLUT, 16);
    // Four pixels need two bytes, which padding extends to 16.
    ASSERT_EQ(stream.Size(), 64u + 1024 + 16);
    EXPECT_EQ(stream.Bytes()[64 + 1024], 0x32);
    EXPECT_EQ(stream.Bytes()[64 + 1025], 0x54);
}

TEST(SaveRQF, FourBitImageUnderAnEightBitCodePadsThePaletteWithOpaqueBlack) {
    // Both options must give the same block: the option for transparent black applies neither to
    // the filler entries nor to a palette that has its own alpha.
    for (u32 option : {0u, RQF_SAVE_BLACK_TRANSPARENT}) {
        auto image = NewImage(2, 1, PF_INDEX4, CF_RGBA32, 16);
        // Red starts at 1, so no real entry looks like the black filler.
        for (int i = 0; i < 16; ++i)
            image->CLUT->SetColorAbs(i, RGBA_t(u8(i + 1), 2, 3, 0x20));
        image->SetIndex(1, 0, 9);
        StoreHeader(*image, Options(PSMT8H));
        xlMemoryStream_t stream;
        ASSERT_EQ(SaveRQF(image.get(), &stream, option), 0);
        ASSERT_EQ(stream.Size(), 64u + 1024 + 16);
        const u8* block = stream.Bytes() + 64;
        for (int pos = 0; pos < 256; ++pos) {
            const int entry = RQFSwizzle(pos);
            const u8* p = block + 4 * pos;
            // The sixteen real entries are spread over block positions 0 to 7 and 16 to 23,
            // because the swizzle applies to the extended palette.
            if (entry < 16)
                EXPECT_EQ(RGBA_t(p[0], p[1], p[2], p[3]), RGBA_t(u8(entry + 1), 2, 3, 0x20));
            else
                EXPECT_EQ(RGBA_t(p[0], p[1], p[2], p[3]), RGBA_t(0, 0, 0, 0x80)) << pos;
        }
        EXPECT_EQ(stream.Bytes()[64 + 1024 + 1], 9); // one index per byte
    }
}

TEST(SaveRQF, PaletteWithoutAlphaIsWrittenOpaqueOrBlackTransparent) {
    // Grey (8, 8, 8) has 1 in each 5-bit field, so its word is 1 + 32 + 1024 = 0x0421. Black gives
    // 0x0000 in the 16-bit form with either option, since bit 15 stays clear; only 4-byte entries
    // show the difference.
    struct {
        u8 CLUTFormat;
        u32 Option;
        u32 Black, Grey; // raw entries written for black and for (8, 8, 8)
    } cases[] = {
        {PSMCT32, 0, 0x80000000, 0x80080808},
        {PSMCT32, RQF_SAVE_BLACK_TRANSPARENT, 0x00000000, 0x80080808},
        {PSMCT16, 0, 0x0000, 0x0421},
        {PSMCT16, RQF_SAVE_BLACK_TRANSPARENT, 0x0000, 0x0421},
    };
    for (const auto& c : cases) {
        auto image = NewImage(2, 1, PF_INDEX4, CF_RGB24, 16);
        // The palette format has no alpha, so the 0x11 passed here must not appear in the file.
        image->CLUT->SetColorAbs(0, RGBA_t(0, 0, 0, 0x11));
        image->CLUT->SetColorAbs(1, RGBA_t(8, 8, 8, 0x11));
        StoreHeader(*image, Options(PSMT4, c.CLUTFormat));
        xlMemoryStream_t stream;
        ASSERT_EQ(SaveRQF(image.get(), &stream, c.Option), 0);
        const u8* p = stream.Bytes() + 64;
        // Rebuilds entry i from its bytes, low byte first. Indexing straight into the block works
        // because 16-entry palettes are not swizzled.
        auto entry = [&](int i) {
            return c.CLUTFormat == PSMCT32 ? u32(p[4 * i]) | p[4 * i + 1] << 8 |
                                                 p[4 * i + 2] << 16 | u32(p[4 * i + 3]) << 24
                                           : u32(p[2 * i]) | p[2 * i + 1] << 8;
        };
        EXPECT_EQ(entry(0), c.Black);
        EXPECT_EQ(entry(1), c.Grey);
    }
}

TEST(SaveRQF, ConvertsDirectImagesToTheChosenCode) {
    auto image = NewImage(2, 1, PF_RGBA32);
    image->SetPixel(0, 0, RGBA_t(255, 0, 0, 0x40));
    image->SetPixel(1, 0, RGBA_t(1, 2, 3, 0));
    // Alpha 0x40 is below 0x80 and sets bit 15, so red becomes 0x801F, stored as 0x1F 0x80. The
    // pixel with alpha 0 becomes a zero word, and the 24-bit code drops alpha altogether.
    struct {
        u8 Psm;
        std::vector<u8> Row;
    } cases[] = {
        {PSMCT24, {255, 0, 0, 1, 2, 3}},
        {PSMCT16, {0x1F, 0x80, 0x00, 0x00}},
        {PSMCT16S, {0x1F, 0x80, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        // The options are stored anew for each code, because the previous save replaced them with
        // its finished header.
        StoreHeader(*image, Options(c.Psm));
        xlMemoryStream_t stream;
        ASSERT_EQ(SaveRQF(image.get(), &stream, 0), 0);
        EXPECT_EQ(std::vector<u8>(stream.Bytes() + 64, stream.Bytes() + 64 + c.Row.size()), c.Row);
    }
}

// A count that is too high is lowered instead of refused: 200 becomes 5, the most that 256 × 256
// allows. The stored header, the stream and the file size must agree on the lowered count, or the
// reader would turn the file down.
TEST(SaveRQF, LowersAMipmapCountBeyondTheSize) {
    auto image = NewImage(256, 256, PF_INDEX8, CF_RGBA32, 256);
    StoreHeader(*image, Options(PSMT8, PSMCT32, 200));
    xlMemoryStream_t stream;
    ASSERT_EQ(SaveRQF(image.get(), &stream, 0), 0);
    RQFHeader_t h;
    ASSERT_TRUE(RQFStoredHeader(*image, &h));
    EXPECT_EQ(h.NumOfMipmap, 5);
    EXPECT_EQ(reinterpret_cast<const RQFHeader_t*>(stream.Bytes())->NumOfMipmap, 5);
    EXPECT_EQ(h.FileSize, stream.Size());
    xlMemoryStream_t in(stream.Bytes(), stream.Size());
    RQFLoaded r = RQFLoad(&in);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Count, 6);
}

// An image and an edit of its options that together cannot be saved.
struct Refusal {
    const char* Name;
    PixelFormat_t Format;
    int Width, Height, Entries;
    std::function<void(RQFHeader_t&)> Edit;
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.Name;
}

class SaveRQFRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(SaveRQFRefuses, AndWritesNothing) {
    const Refusal& c = GetParam();
    auto image = NewImage(c.Width, c.Height, c.Format, CF_RGBA32, c.Entries);
    RQFHeader_t options = Options(0);
    c.Edit(options);
    // Keeps a known header in the image, so that the comparison at the end can show that the
    // failed save did not change it.
    StoreHeader(*image, options);
    xlMemoryStream_t stream;
    // Only failure matters here, not which code is returned.
    EXPECT_NE(SaveRQF(image.get(), &stream, 0), 0);
    EXPECT_EQ(stream.Size(), 0u);
    RQFHeader_t kept;
    ASSERT_TRUE(RQFStoredHeader(*image, &kept));
    EXPECT_EQ(std::memcmp(&kept, &options, sizeof(kept)), 0);
}

// Several cases go one past a limit: 32768 does not fit the signed 16-bit size fields, and 4096
// entries split into palettes of 16 make 256, one more than NumCLUT can hold. An unknown code is
// normally replaced by one that suits the image, so its case uses an image without a format, for
// which there is no replacement.
INSTANTIATE_TEST_SUITE_P(
    Images, SaveRQFRefuses,
    ::testing::Values(
        Refusal{"FourBitOddWidth", PF_INDEX4, 5, 2, 16, [](RQFHeader_t&) {}},
        Refusal{"EightBitOddWidthUnderFourBitCode", PF_INDEX8, 7, 1, 256,
                [](RQFHeader_t& h) { h.PixelFormat = PSMT4HH; }},
        Refusal{"WidthAbove32767", PF_RGB24, 32768, 1, 0, [](RQFHeader_t&) {}},
        Refusal{"HeightAbove32767", PF_INDEX8, 1, 32768, 256, [](RQFHeader_t&) {}},
        Refusal{"MoreThan255Palettes", PF_INDEX8, 2, 1, 16 * 256,
                [](RQFHeader_t& h) { h.PixelFormat = PSMT4; }},
        Refusal{"NoPaletteEntries", PF_INDEX8, 2, 1, 0, [](RQFHeader_t&) {}},
        Refusal{"BadWrapMode", PF_RGBA32, 2, 1, 0, [](RQFHeader_t& h) { h.WrapMode = 2; }},
        Refusal{"UnknownStoredCode", PF_NONE, 0, 0, 0, [](RQFHeader_t& h) { h.PixelFormat = 3; }},
        Refusal{"EmptyImage", PF_NONE, 0, 0, 0, [](RQFHeader_t&) {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// With nothing stored, direct images get PSMCT32 whatever their own format, and indexed ones the
// code of their depth. A partly filled palette counts as a whole one: 20 entries make two palettes
// of 16.
TEST(MakeRQFHeader, WithoutAResourceStartsFromZeros) {
    struct {
        PixelFormat_t Format;
        int Entries;
        u8 Psm, NumCLUT;
    } cases[] = {{PF_RGB24, 0, PSMCT32, 0},    {PF_RGBA32, 0, PSMCT32, 0},
                 {PF_RGBA5551, 0, PSMCT32, 0}, {PF_INDEX8, 512, PSMT8, 2},
                 {PF_INDEX4, 48, PSMT4, 3},    {PF_INDEX4, 20, PSMT4, 2}};
    for (const auto& c : cases) {
        auto image = NewImage(300, 200, c.Format, CF_RGB24, c.Entries);
        RQFHeader_t h;
        // Filled with a non-zero pattern, so that a field MakeRQFHeader leaves unset makes the
        // comparison of all bytes fail.
        std::memset(&h, 0xCC, sizeof(h));
        ASSERT_EQ(MakeRQFHeader(image.get(), &h), 0);
        RQFHeader_t expected = Options(c.Psm);
        expected.FileID = 2;
        std::memcpy(expected.FormatID, "RQF0", 4);
        expected.NumCLUT = c.NumCLUT;
        expected.CLUTFormat = 0;
        expected.Width = 300;
        expected.Height = 200;
        EXPECT_EQ(std::memcmp(&h, &expected, sizeof(h)), 0) << int(c.Format);
    }
}

TEST(MakeRQFHeader, KeepsTheStoredChoicesAndForcesTheRest) {
    // A stored code is kept when it is of the image's kind, direct or indexed, and otherwise
    // replaced by the one matching the image. The palette format falls back to PSMCT32 if it is
    // unusable and is forced to 0 for direct codes. NumCLUT follows the chosen code: 256 entries
    // under PSMT4HL make 16 palettes, while 16 entries under PSMT8H still count as one.
    struct {
        PixelFormat_t Format;
        u8 StoredPsm, StoredCLUT, Psm, CLUTFormat, NumCLUT;
    } cases[] = {
        {PF_RGB24, PSMCT16S, 0x44, PSMCT16S, 0, 0}, // a direct code stays
        {PF_RGB24, PSMT8, 0x44, PSMCT24, 0, 0},     // an indexed code follows the image
        {PF_RGBA32, 0x77, 0, PSMCT32, 0, 0},
        {PF_RGBA5551, PSMT4, 0, PSMCT16, 0, 0},
        {PF_INDEX8, PSMT4HL, PSMCT16S, PSMT4HL, PSMCT16S, 16}, // any indexed code stays
        {PF_INDEX4, PSMT8H, PSMCT16, PSMT8H, PSMCT16, 1},
        {PF_INDEX4, PSMCT32, PSMCT24, PSMT4, PSMCT32, 1},
        {PF_INDEX8, 0x99, 0x13, PSMT8, PSMCT32, 1},
    };
    for (const auto& c : cases) {
        const int entries = c.Format == PF_INDEX8 ? 256 : 16;
        auto image = NewImage(64, 32, c.Format, CF_RGBA32, entries);
        RQFHeader_t stored;
        // The 0x5A pattern separates fields that are passed through from those that are set.
        std::memset(&stored, 0x5A, sizeof(stored));
        stored.PixelFormat = c.StoredPsm;
        stored.CLUTFormat = c.StoredCLUT;
        StoreHeader(*image, stored);
        RQFHeader_t h;
        ASSERT_EQ(MakeRQFHeader(image.get(), &h), 0);
        EXPECT_EQ(h.PixelFormat, c.Psm);
        EXPECT_EQ(h.CLUTFormat, c.CLUTFormat);
        EXPECT_EQ(h.NumCLUT, c.NumCLUT);
        EXPECT_EQ(h.FileID, 2);
        EXPECT_EQ(h.Compression, 0);
        // The size is not known yet at this stage; SaveRQF supplies it.
        EXPECT_EQ(h.FileSize, 0u);
        EXPECT_EQ(std::memcmp(h.FormatID, "RQF0", 4), 0);
        EXPECT_EQ(h.Reserved, 0u);
        EXPECT_EQ(h.Width, 64);
        EXPECT_EQ(h.Height, 32);
        // The user's fields pass unchanged.
        EXPECT_EQ(h.OptID, 0x5A5A);
        // A count of 90 is far too high for 64 × 32 and still passes, as does the wrap mode below.
        // Lowering the one and refusing the other happens during a save.
        EXPECT_EQ(h.NumOfMipmap, 0x5A);
        EXPECT_EQ(h.MipmapKL, 0x5A5A);
        EXPECT_EQ(h.Reserved2, 0x5A);
        EXPECT_EQ(h.WrapMode, 0x5A);
        EXPECT_EQ(h.TexID, 0x5A5A5A5Au);
        EXPECT_EQ(h.CLUTID, 0x5A5A5A5Au);
        EXPECT_EQ(h.Comment[27], 0x5A);
    }
}

TEST(MakeRQFHeader, RefusesWhatItCannotDescribe) {
    PixelData_t empty;
    RQFHeader_t stored = Options(PSMT8);
    StoreHeader(empty, stored);
    RQFHeader_t h;
    EXPECT_EQ(MakeRQFHeader(&empty, &h), 1); // no code fits an image of no format

    auto image = NewImage(4, 4, PF_RGBA32);
    // One byte short of a full header, so the stored options cannot be read in full. SaveRQF must
    // hand on the same code 11 and write nothing.
    ASSERT_EQ(image->Resources.Set(TAG, 0, &stored, 63), 0);
    EXPECT_EQ(MakeRQFHeader(image.get(), &h), 11);
    xlMemoryStream_t stream;
    EXPECT_EQ(SaveRQF(image.get(), &stream, 0), 11);
    EXPECT_EQ(stream.Size(), 0u);
}

TEST(WriteRQFCLUT, RefusesADirectCode) {
    auto image = NewImage(4, 4, PF_INDEX8, CF_RGBA32, 256);
    RQFHeader_t h = RQFTestHeader(PSMCT32, 4, 4);
    xlMemoryStream_t stream;
    EXPECT_EQ(WriteRQFCLUT(image.get(), &h, &stream, 0), 1);
    // A direct code is fine for this function, and with a mipmap count of 0 it succeeds without
    // writing.
    EXPECT_EQ(WriteRQFMipmaps(image.get(), &h, &stream), 0);
    h.PixelFormat = 0x03;
    EXPECT_EQ(WriteRQFMipmaps(image.get(), &h, &stream), 1);
    // Checked once at the end, this covers all three calls.
    EXPECT_EQ(stream.Size(), 0u);
}

} // namespace
