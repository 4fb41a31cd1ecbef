/*
 * Runs LoadRQF on files assembled in memory and compares the images it hands back. A test appends
 * header, palette entries and rows to an RQFBytes in file order, and RQFLoad turns the result into
 * owned levels, base image first. Later tests cut or falsify a valid file and expect one message
 * and no image, while ShortStream covers data that runs out during reading, where an exception is
 * expected instead. The 16-bit tests change process-wide settings and restore them through
 * Saved16BitSettings.
 */
#include <gtest/gtest.h>

#include "formats/RQFReader.h"
#include "formats/RQFTestSupport.h"

namespace {

RGBA_t Colour(u8 r, u8 g, u8 b, u8 a) {
    return RGBA_t(r, g, b, a);
}

// Keeps the 16-bit transparency settings of the process as they were.
class Saved16BitSettings {
public:
    // Restoring in the destructor also covers a failed ASSERT, which returns from the test early;
    // later tests would otherwise inherit the changed values.
    ~Saved16BitSettings() {
        Transparent16 = T;
        AlphaValue0 = A0;
        AlphaValue1 = A1;
    }

private:
    // The values are captured when the object is created, so it must be declared before the test
    // assigns any of the three settings.
    bool T = Transparent16;
    u8 A0 = AlphaValue0;
    u8 A1 = AlphaValue1;
};

TEST(LoadRQF, ReadsAnEightBitFileWithOneMipmap) {
    // 20 × 2, one palette of 4-byte entries: base rows at 1088, level 1 at 1136.
    RQFBytes f;
    // The offsets come from 64 header bytes + 256 × 4 palette bytes = 1088, and 40 index bytes
    // padded to 48 give 1136.
    const RQFHeader_t h = RQFTestHeader(PSMT8, 20, 2, 1, PSMCT32, 1);
    f.Header(h);
    // Red holds the block position, so a loaded entry tells where in the file it came from.
    for (int i = 0; i < 256; ++i)
        f.Entry32(u8(i), 0, 0, 0x80); // block position i, palette entry RQFSwizzle(i)
    // Guards the test's own layout: if the offsets were off, the index checks below would fail for
    // the wrong reason.
    ASSERT_EQ(f.Data.size(), 1088u);
    for (int i = 0; i < 40; ++i)
        f.Byte(u8(100 + i));
    f.Pad16(0xEE); // skipped whatever it holds
    ASSERT_EQ(f.Data.size(), 1136u);
    for (int i = 0; i < 10; ++i)
        f.Byte(u8(200 + i));
    f.Pad16();

    RQFErrorRecorder errors;
    RQFLoaded r = RQFLoad(f.Data);
    ASSERT_TRUE(r.Ok);
    EXPECT_TRUE(errors.Texts.empty());
    ASSERT_EQ(r.Count, 2);
    const PixelData_t& base = *r.Levels[0];
    EXPECT_EQ(base.Format, PF_INDEX8);
    EXPECT_EQ(base.Width, 20);
    EXPECT_EQ(base.Height, 2);
    EXPECT_EQ(base.GetIndex(0, 0), 100);
    // The last base pixel is byte 19 + 20 = 39 of the rows, hence 100 + 39.
    EXPECT_EQ(base.GetIndex(19, 1), 139);
    const PixelData_t& level1 = *r.Levels[1];
    EXPECT_EQ(level1.Width, 10);
    EXPECT_EQ(level1.Height, 1);
    EXPECT_EQ(level1.GetIndex(0, 0), 200);
    EXPECT_EQ(level1.GetIndex(9, 0), 209);
    for (const auto& level : r.Levels) {
        ASSERT_TRUE(level->CLUT);
        EXPECT_EQ(level->CLUT->Format, CF_RGBA32);
        EXPECT_EQ(level->CLUT->Count, 256);
        EXPECT_EQ(level->CLUT->PaletSize, 256);
        // Entries 16 and 8 have changed places with respect to the file, while 31 lies outside the
        // exchanged ranges.
        EXPECT_EQ(level->CLUT->GetColorAbs(16), Colour(8, 0, 0, 0x80));
        EXPECT_EQ(level->CLUT->GetColorAbs(8), Colour(16, 0, 0, 0x80));
        EXPECT_EQ(level->CLUT->GetColorAbs(31), Colour(31, 0, 0, 0x80));
        RQFHeader_t stored;
        ASSERT_TRUE(RQFStoredHeader(*level, &stored));
        // The smaller level also keeps the file's header unchanged, with the width and height of
        // the base rather than its own.
        EXPECT_EQ(std::memcmp(&stored, &h, sizeof(h)), 0);
    }
    // The levels hold equal colours in separate palette objects.
    EXPECT_NE(r.Levels[0]->CLUT.get(), r.Levels[1]->CLUT.get());
}

// Level sizes are 200, 50 and 15 bytes, padded to 208, 64 and 16, so a reader that skipped padding
// wrongly would take the next level's indices from the wrong place.
TEST(LoadRQF, ReadsFourBitLevelsLowNibbleFirst) {
    // 20 × 20 with levels of 10 × 10 and 5 × 5: rows of 10, 5 and 3 bytes.
    RQFBytes f;
    f.Header(RQFTestHeader(PSMT4, 20, 20, 1, PSMCT32, 2));
    for (int i = 0; i < 16; ++i)
        f.Entry32(u8(i * 16), u8(i), 0, 0x80); // in order, no swizzle
    for (int y = 0; y < 20; ++y)
        f.Fill(10, 0x21);
    f.Pad16();
    for (int y = 0; y < 10; ++y)
        f.Fill(5, 0x43);
    f.Pad16();
    // 0x65 yields 5 then 6, 0x87 yields 7 then 8, and 0xF9 yields only 9: the row has five pixels,
    // so its high nibble F must not turn up anywhere.
    for (int y = 0; y < 5; ++y)
        f.Bytes({0x65, 0x87, 0xF9}); // the last pixel from the low nibble of the third byte
    f.Pad16();

    RQFLoaded r = RQFLoad(f.Data);
    ASSERT_TRUE(r.Ok);
    ASSERT_EQ(r.Count, 3);
    EXPECT_EQ(r.Levels[0]->Format, PF_INDEX4);
    EXPECT_EQ(r.Levels[0]->GetIndex(0, 0), 1);
    // An odd x takes the high nibble, here the 2 of 0x21.
    EXPECT_EQ(r.Levels[0]->GetIndex(1, 19), 2);
    EXPECT_EQ(r.Levels[1]->GetIndex(8, 9), 3);
    EXPECT_EQ(r.Levels[1]->GetIndex(9, 9), 4);
    const PixelData_t& level2 = *r.Levels[2];
    EXPECT_EQ(level2.Width, 5);
    EXPECT_EQ(level2.Height, 5);
    const int expected[5] = {5, 6, 7, 8, 9};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(level2.GetIndex(x, y), expected[x]);
    EXPECT_EQ(r.Levels[0]->CLUT->GetColorAbs(5), Colour(80, 5, 0, 0x80));
    EXPECT_EQ(level2.CLUT->PaletSize, 16);
}

// Sixteen palettes of 16 hold 256 entries, as many as one 8-bit palette. The decision to swizzle
// must therefore follow the pixel code and not the entry count.
TEST(LoadRQF, SixteenPalettesOfSixteenStayInSets) {
    RQFBytes f;
    f.Header(RQFTestHeader(PSMT4HL, 16, 16, 16, PSMCT32, 1));
    for (int i = 0; i < 256; ++i)
        f.Entry32(u8(i), u8(i >> 4), 0, 0x40);
    // 16 × 16 and 8 × 8 pixels at two per byte fill 128 and 32 bytes, both multiples of 16, so no
    // padding is needed.
    f.Fill(128, 0x10);
    f.Fill(32, 0x32);

    RQFLoaded r = RQFLoad(f.Data);
    ASSERT_TRUE(r.Ok);
    ASSERT_EQ(r.Count, 2);
    for (const auto& level : r.Levels) {
        EXPECT_EQ(level->CLUT->Count, 256);
        EXPECT_EQ(level->CLUT->PaletSize, 16);
        EXPECT_EQ(level->CLUT->GetPaletCount(), 16);
        EXPECT_EQ(level->CLUT->GetPaletNum(), 0);
        // In order: entry 8 is block position 8, not 16.
        EXPECT_EQ(level->CLUT->GetColorAbs(8), Colour(8, 0, 0, 0x40));
        EXPECT_EQ(level->CLUT->GetColorAbs(255), Colour(255, 15, 0, 0x40));
    }
    EXPECT_EQ(r.Levels[1]->GetIndex(0, 0), 2);
    EXPECT_EQ(r.Levels[1]->GetIndex(1, 0), 3);
}

TEST(LoadRQF, SwizzlesEveryPaletteOfTheBlock) {
    // Block position 8 red, in every palette of three.
    RQFBytes f;
    f.Header(RQFTestHeader(PSMT8H, 16, 1, 3, PSMCT32));
    // Except at position 8, blue carries the palette number. After loading, red must sit at entry
    // 16 of a set, and entry 8, which came from position 16, must show its own set's number.
    for (int i = 0; i < 3 * 256; ++i)
        i % 256 == 8 ? f.Entry32(255, 0, 0, 0x80) : f.Entry32(0, 0, u8(i / 256), 0x80);
    f.Fill(16, 0);

    RQFLoaded r = RQFLoad(f.Data);
    ASSERT_TRUE(r.Ok);
    const CLUT_t& clut = *r.Levels[0]->CLUT;
    EXPECT_EQ(clut.GetPaletCount(), 3);
    for (int set = 0; set < 3; ++set) {
        EXPECT_EQ(clut.GetColorAbs(set * 256 + 16), Colour(255, 0, 0, 0x80));
        EXPECT_EQ(clut.GetColorAbs(set * 256 + 8), Colour(0, 0, u8(set), 0x80));
    }
}

TEST(LoadRQF, SixteenBitPaletteEntriesUseTheRawConversion) {
    Saved16BitSettings keep;
    // Both settings are given values that would show in the alphas below if palette entries
    // followed them.
    Transparent16 = false;
    AlphaValue1 = 0x20; // pixels only; palette entries keep 0x40
    RQFBytes f;
    f.Header(RQFTestHeader(PSMT4, 2, 1, 1, PSMCT16S));
    // The twelve entries not listed are zero.
    const u16 entries[16] = {0x8000, 0x0000, 0x7FFF, 0x001F};
    for (u16 e : entries)
        f.Word16(e);
    f.Byte(0x10);
    f.Pad16();

    RQFLoaded r = RQFLoad(f.Data);
    ASSERT_TRUE(r.Ok);
    const CLUT_t& clut = *r.Levels[0]->CLUT;
    EXPECT_EQ(clut.Format, CF_RGBA5551);
    EXPECT_EQ(clut.GetColorAbs(0), Colour(0, 0, 0, 0x40));
    // A zero word gets alpha 0 although Transparent16 is off.
    EXPECT_EQ(clut.GetColorAbs(1), Colour(0, 0, 0, 0));
    EXPECT_EQ(clut.GetColorAbs(2), Colour(255, 255, 255, 0x80));
    // 0x001F fills the five red bits, and a full 5-bit channel widens to 255.
    EXPECT_EQ(clut.GetColorAbs(3), Colour(255, 0, 0, 0x80));
}

// The counterpart for pixels: a zero word becomes transparent, a set bit 15 gives AlphaValue1 and
// a clear one AlphaValue0. So 0x801F reads as red with alpha 0x20.
TEST(LoadRQF, SixteenBitPixelsFollowTheTransparencySettings) {
    Saved16BitSettings keep;
    Transparent16 = true;
    AlphaValue0 = 0x80;
    AlphaValue1 = 0x20;
    RQFBytes f;
    f.Header(RQFTestHeader(PSMCT16, 4, 1));
    for (u16 w : {u16(0x0000), u16(0x8000), u16(0x7FFF), u16(0x801F)})
        f.Word16(w);
    f.Pad16();

    RQFLoaded r = RQFLoad(f.Data);
    ASSERT_TRUE(r.Ok);
    const PixelData_t& image = *r.Levels[0];
    EXPECT_EQ(image.Format, PF_RGBA5551);
    EXPECT_FALSE(image.CLUT);
    EXPECT_EQ(image.GetPixel(0, 0), Colour(0, 0, 0, 0));
    EXPECT_EQ(image.GetPixel(1, 0), Colour(0, 0, 0, 0x20));
    EXPECT_EQ(image.GetPixel(2, 0), Colour(255, 255, 255, 0x80));
    EXPECT_EQ(image.GetPixel(3, 0), Colour(255, 0, 0, 0x20));
}

TEST(LoadRQF, ReadsDirectColourBytesInOrder) {
    struct {
        u8 Psm;
        PixelFormat_t Format;
        std::vector<u8> Row;
        RGBA_t First, Second;
    } cases[] = {
        {PSMCT32,
         PF_RGBA32,
         {1, 2, 3, 0x90, 4, 5, 6, 0},
         Colour(1, 2, 3, 0x90),
         Colour(4, 5, 6, 0)},
        {PSMCT24, PF_RGB24, {1, 2, 3, 4, 5, 6}, Colour(1, 2, 3, 0), Colour(4, 5, 6, 0)},
    };
    for (const auto& c : cases) {
        RQFBytes f;
        f.Header(RQFTestHeader(c.Psm, 2, 1));
        // The rows of 8 and 6 bytes end the file without padding, which the last level is allowed
        // to do.
        f.Data.insert(f.Data.end(), c.Row.begin(), c.Row.end());
        RQFLoaded r = RQFLoad(f.Data);
        ASSERT_TRUE(r.Ok);
        EXPECT_EQ(r.Levels[0]->Format, c.Format);
        EXPECT_EQ(r.Levels[0]->GetPixel(0, 0), c.First);
        EXPECT_EQ(r.Levels[0]->GetPixel(1, 0), c.Second);
    }
}

TEST(LoadRQF, SixLevelsOfA256SquareFile) {
    RQFBytes f;
    f.Header(RQFTestHeader(PSMT8, 256, 256, 1, PSMCT32, 5));
    f.Fill(1024, 0x80);
    // Filling a level with its own number reveals a wrong offset at once. The smallest level is 8
    // × 8 = 64 bytes, so no level needs padding.
    for (int k = 0; k <= 5; ++k)
        f.Fill(std::size_t(256 >> k) * (256 >> k), u8(k));
    RQFLoaded r = RQFLoad(f.Data);
    ASSERT_TRUE(r.Ok);
    ASSERT_EQ(r.Count, 6);
    for (int k = 0; k <= 5; ++k) {
        EXPECT_EQ(r.Levels[k]->Width, 256 >> k);
        EXPECT_EQ(r.Levels[k]->Height, 256 >> k);
        EXPECT_EQ(r.Levels[k]->GetIndex((256 >> k) - 1, (256 >> k) - 1), k);
    }
}

// A whole file that LoadRQF must turn down, with the single text it has to show.
struct RefusedFile {
    const char* Name;
    std::vector<u8> Bytes;
    const char* Message;
};

void PrintTo(const RefusedFile& c, std::ostream* os) {
    *os << c.Name;
}

// 64 + 1024 + 48 + 10 = 1146 bytes. The 48 cover the 40 base indices and their padding; the last
// level stops right after its 10 indices. The cuts below rely on these offsets.
std::vector<u8> Valid8BitFile() {
    RQFBytes f;
    f.Header(RQFTestHeader(PSMT8, 20, 2, 1, PSMCT32, 1));
    f.Fill(1024, 0x80);
    f.Fill(48, 1);
    f.Fill(10, 2);
    return f.Data;
}

// Works on its own copy. A size above the current one would append zeros instead of cutting, so
// callers stay at or below 1146.
std::vector<u8> Cut(std::vector<u8> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

std::vector<u8> WithHeader(const RQFHeader_t& h, std::size_t extra) {
    RQFBytes f;
    f.Header(h);
    f.Fill(extra, 0);
    return f.Data;
}

class LoadRQFRefuses : public ::testing::TestWithParam<RefusedFile> {};

TEST_P(LoadRQFRefuses, WithOneMessageAndNoImage) {
    // Declared before the load so that the message is caught here.
    RQFErrorRecorder errors;
    // The slots start null and must still be null after a refusal, so a caller has nothing to
    // release.
    PixelData_t* levels[8] = {};
    int count = -1;
    xlMemoryStream_t stream(GetParam().Bytes.data(), GetParam().Bytes.size());
    EXPECT_FALSE(LoadRQF(&stream, levels, &count));
    EXPECT_EQ(errors.Texts, std::vector<std::string>{GetParam().Message});
    for (PixelData_t* level : levels)
        EXPECT_EQ(level, nullptr);
}

// Most cuts fall one byte before a limit: 1088 + 39 lacks the last base index, 1088 + 47 the last
// padding byte and 1136 + 9 the last index of level 1. HugeClaimedImage needs 32766 × 32766 × 4 =
// 4294443024 bytes, beyond a signed 32-bit integer, yet only 4096 follow its header. The last two
// files show that a text from the header check reaches the user instead of the general one.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadRQFRefuses,
    ::testing::Values(
        RefusedFile{"FortyBytes", std::vector<u8>(40, 2), "RQFファイルではありません"},
        RefusedFile{"Empty", {}, "RQFファイルではありません"},
        RefusedFile{"HeaderOnly", Cut(Valid8BitFile(), 64), "RQFファイルではありません"},
        RefusedFile{"InsidePalette", Cut(Valid8BitFile(), 64 + 1000), "RQFファイルではありません"},
        RefusedFile{"InsideBase", Cut(Valid8BitFile(), 1088 + 39), "RQFファイルではありません"},
        RefusedFile{"InsideBasePadding", Cut(Valid8BitFile(), 1088 + 47),
                    "RQFファイルではありません"},
        RefusedFile{"InsideLastLevel", Cut(Valid8BitFile(), 1136 + 9), "RQFファイルではありません"},
        RefusedFile{"HugeClaimedImage", WithHeader(RQFTestHeader(PSMCT32, 32766, 32766), 4096),
                    "RQFファイルではありません"},
        RefusedFile{"IndexedWithoutPalettes", WithHeader(RQFTestHeader(PSMT8, 16, 1), 16),
                    "CLUTフォーマットが不正です"},
        RefusedFile{"BadHeader", WithHeader(RQFTestHeader(0x03, 16, 1), 64),
                    "ピクセルフォーマットが不正です"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Padding is required between levels but not after the last one: 10 bytes are enough where the
// rounded size would be 16.
TEST(LoadRQF, AcceptsAFileEndingRightAfterTheLastRows) {
    RQFErrorRecorder errors;
    RQFLoaded r = RQFLoad(Cut(Valid8BitFile(), 1136 + 10));
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Count, 2);
    EXPECT_TRUE(errors.Texts.empty());
}

// A stream that claims more bytes than it delivers, as a file cut while it is read.
class ShortStream : public xlMemoryStream_t {
public:
    // The base class gets only the first delivered bytes, while Claimed keeps the full length.
    ShortStream(const std::vector<u8>& bytes, std::size_t delivered)
        : xlMemoryStream_t(bytes.data(), delivered), Claimed(long(bytes.size())) {}
    // Reporting the full length lets the file pass a size check, so the shortage shows up only
    // when the bytes are read.
    long GetSize() override { return Claimed; }

private:
    long Claimed;
};

TEST(LoadRQF, AStreamEndingEarlyRaisesReadErrorAndFreesEverything) {
    const std::vector<u8> file = Valid8BitFile();
    // Inside the palette, the base rows and the second level; the sanitizer build checks leaks.
    for (std::size_t delivered :
         {std::size_t(64 + 100), std::size_t(1088 + 20), std::size_t(1136 + 5)}) {
        ShortStream stream(file, delivered);
        PixelData_t* levels[8] = {};
        int count = 0;
        // A try block instead of EXPECT_THROW, because the text of the exception is checked too.
        try {
            LoadRQF(&stream, levels, &count);
            ADD_FAILURE() << "no error at " << delivered;
        } catch (const xlError_t& e) {
            EXPECT_STREQ(e.what(), "Read error");
        }
        // The caller's slots must stay null after the exception as well, or it could go on to use
        // a level that was already freed.
        for (PixelData_t* level : levels)
            EXPECT_EQ(level, nullptr);
    }
}

} // namespace
