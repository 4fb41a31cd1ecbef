/*
 * Checks how an RQF header is judged and decoded, and the size arithmetic the rest of the format
 * code leans on. The parameterized tests start from a valid header built by RQFTestHeader, let a
 * lambda change a few fields and pass the result to CheckRQFHeader. Refused headers must return 1
 * and show one text, accepted ones must return 0 in silence, and a third group compares the
 * decoded RQFInfo_t field by field. Plain tests then pin RQFMaxMipmap, RQFSwizzle, RQFImageBytes
 * and RQFRowBytes with worked values.
 */
#include <gtest/gtest.h>

#include <functional>

#include "formats/RQFFormat.h"
#include "formats/RQFTestSupport.h"

namespace {

// One header that must be refused. Edit makes the header wrong, sometimes in two ways at once, so
// that Message also fixes which check comes first.
struct RefusedCase {
    const char* Name;
    std::function<void(RQFHeader_t&)> Edit; // applied to a valid 16 × 16 PSMT8 header
    const char* Message;
};

// GoogleTest finds this through argument-dependent lookup and uses it to print the parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.Name;
}

class RQFCheckRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RQFCheckRefuses, ShowsOnlyTheFirstFailedTest) {
    // One palette is needed for the unedited header to pass, because an indexed code with NumCLUT
    // 0 is refused.
    RQFHeader_t h = RQFTestHeader(PSMT8, 16, 16, 1);
    GetParam().Edit(h);
    // Must exist before the check runs, since it only collects texts shown during its lifetime.
    RQFErrorRecorder errors;
    RQFInfo_t info;
    EXPECT_EQ(CheckRQFHeader(&h, &info), 1);
    // Comparing whole vectors checks the count as well as the text: a second message would fail
    // the test.
    EXPECT_EQ(errors.Texts, std::vector<std::string>{GetParam().Message});
}

INSTANTIATE_TEST_SUITE_P(
    Headers, RQFCheckRefuses,
    ::testing::Values(
        RefusedCase{"FileIDBeforeFormatID",
                    [](RQFHeader_t& h) {
                        // Both fields are wrong here, and only the text for FileID may appear.
                        h.FileID = 3;
                        h.FormatID[3] = '1';
                    },
                    "ファイルIDが正しくありません"},
        RefusedCase{"Compression", [](RQFHeader_t& h) { h.Compression = 1; },
                    "圧縮フォーマットが正しくありません"},
        RefusedCase{"FormatID", [](RQFHeader_t& h) { h.FormatID[0] = 'r'; },
                    "フォーマットIDが正しくありません"},
        RefusedCase{"PixelFormat03", [](RQFHeader_t& h) { h.PixelFormat = 0x03; },
                    "ピクセルフォーマットが不正です"},
        RefusedCase{"PixelFormat2D", [](RQFHeader_t& h) { h.PixelFormat = 0x2D; },
                    "ピクセルフォーマットが不正です"},
        RefusedCase{"FourBitOddWidthBeforeCLUTFormat",
                    [](RQFHeader_t& h) {
                        // The odd width and the unusable palette format compete, and the width
                        // message has to win.
                        h.PixelFormat = PSMT4;
                        h.Width = 9;
                        h.CLUTFormat = 0x01;
                    },
                    "16色ファイルでは奇数ドット幅は使用できません"},
        RefusedCase{"FourBitNegativeOddWidth",
                    [](RQFHeader_t& h) {
                        // The width is both odd and negative, and the odd-width text is expected.
                        // In C++ -3 % 2 is -1, so a parity test written as "== 1" would let this
                        // header through to the negative-width check.
                        h.PixelFormat = PSMT4HH;
                        h.Width = -3;
                    },
                    "16色ファイルでは奇数ドット幅は使用できません"},
        RefusedCase{"IndexedCLUTFormat24", [](RQFHeader_t& h) { h.CLUTFormat = PSMCT24; },
                    "CLUTフォーマットが不正です"},
        RefusedCase{"IndexedWithoutPalettes", [](RQFHeader_t& h) { h.NumCLUT = 0; },
                    "CLUTフォーマットが不正です"},
        RefusedCase{"DirectWithPalette",
                    [](RQFHeader_t& h) {
                        // NumCLUT 1 is fine for an indexed code but not for a direct one, so the
                        // code alone makes this header wrong.
                        h.PixelFormat = PSMCT24;
                        h.NumCLUT = 1;
                    },
                    "CLUTがインデックスカラーフォーマット以外で使用されています"},
        RefusedCase{"NegativeWidth", [](RQFHeader_t& h) { h.Width = -2; },
                    "マイナスの幅が設定されています"},
        RefusedCase{"NegativeHeight", [](RQFHeader_t& h) { h.Height = -1; },
                    "マイナスの高さが設定されています"},
        RefusedCase{"ZeroWidth", [](RQFHeader_t& h) { h.Width = 0; }, "CLUTファイルには未対応です"},
        RefusedCase{"ZeroHeight", [](RQFHeader_t& h) { h.Height = 0; },
                    "CLUTファイルには未対応です"},
        RefusedCase{"Mipmap6At256",
                    [](RQFHeader_t& h) {
                        // 256 × 256 allows five levels below the base (128, 64, 32, 16, 8), so six
                        // is the first count out of range.
                        h.Width = h.Height = 256;
                        h.NumOfMipmap = 6;
                    },
                    "ミップマップ数が範囲外です"},
        RefusedCase{"Mipmap1At8",
                    [](RQFHeader_t& h) {
                        // An 8 × 8 image allows no smaller level at all, which makes 1 the first
                        // refused count.
                        h.Width = h.Height = 8;
                        h.NumOfMipmap = 1;
                    },
                    "ミップマップ数が範囲外です"},
        RefusedCase{"WrapMode2", [](RQFHeader_t& h) { h.WrapMode = 2; },
                    "ラップモード設定値が不正です"},
        RefusedCase{"WrapModeFE", [](RQFHeader_t& h) { h.WrapMode = 0xFE; },
                    "ラップモード設定値が不正です"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The counterpart of RefusedCase: Edit moves the header to the edge of what is allowed, and no
// message belongs to it.
struct AcceptedCase {
    const char* Name;
    std::function<void(RQFHeader_t&)> Edit; // applied to a valid 16 × 16 PSMT8 header
};

void PrintTo(const AcceptedCase& c, std::ostream* os) {
    *os << c.Name;
}

class RQFCheckAccepts : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(RQFCheckAccepts, ShowsNothing) {
    RQFHeader_t h = RQFTestHeader(PSMT8, 16, 16, 1);
    GetParam().Edit(h);
    RQFErrorRecorder errors;
    RQFInfo_t info;
    EXPECT_EQ(CheckRQFHeader(&h, &info), 0);
    EXPECT_TRUE(errors.Texts.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Headers, RQFCheckAccepts,
    ::testing::Values(AcceptedCase{"DirectIgnoresCLUTFormat",
                                   [](RQFHeader_t& h) {
                                       // With a direct code and no palettes the palette format is
                                       // not examined, so even 0x77 passes.
                                       h.PixelFormat = PSMCT24;
                                       h.NumCLUT = 0;
                                       h.CLUTFormat = 0x77;
                                   }},
                      AcceptedCase{"Mipmap5At256",
                                   [](RQFHeader_t& h) {
                                       // The highest count for this size; Mipmap6At256 above
                                       // covers the step beyond it.
                                       h.Width = h.Height = 256;
                                       h.NumOfMipmap = 5;
                                   }},
                      AcceptedCase{"Mipmap6At1024",
                                   [](RQFHeader_t& h) {
                                       h.Width = h.Height = 1024;
                                       h.NumOfMipmap = 6;
                                   }},
                      AcceptedCase{"Mipmap0At8", [](RQFHeader_t& h) { h.Width = h.Height = 8; }},
                      AcceptedCase{"Mipmap1At18",
                                   [](RQFHeader_t& h) {
                                       // 18 halves once to 9, and 9 is odd, so one level is the
                                       // limit.
                                       h.Width = h.Height = 18;
                                       h.NumOfMipmap = 1;
                                   }},
                      AcceptedCase{"WrapMode5", [](RQFHeader_t& h) { h.WrapMode = 5; }},
                      AcceptedCase{"WrapMode0", [](RQFHeader_t& h) { h.WrapMode = 0; }},
                      AcceptedCase{"LargestSize",
                                   [](RQFHeader_t& h) {
                                       // Height is the largest value a signed 16-bit field holds.
                                       // Only the header is checked, so no pixels of this size
                                       // have to exist.
                                       h.Width = 32766;
                                       h.Height = 32767;
                                   }},
                      AcceptedCase{"AnyUserFields",
                                   [](RQFHeader_t& h) {
                                       // None of these fields may influence the verdict. FileSize
                                       // fits no real length here, and the comment is filled to
                                       // its last byte, so it has no terminating zero.
                                       h.OptID = 0xFFFF;
                                       h.FileSize = 12345;
                                       h.Reserved = 7;
                                       h.MipmapKL = 0xFFFF;
                                       h.TexID = h.CLUTID = 0xDEADBEEF;
                                       std::memset(h.Comment, 0x82, sizeof(h.Comment));
                                   }}),
    [](const auto& info) { return std::string(info.param.Name); });

// Expected is filled by position, so its values must follow the member order of RQFInfo_t; the
// list at the instantiation names that order.
struct DecodedCase {
    u8 Psm;
    u8 NumCLUT;
    u8 CLUTFormat;
    int Width;
    RQFInfo_t Expected; // MaxMipmap as for Width × 16
};

class RQFCheckDecodes : public ::testing::TestWithParam<DecodedCase> {};

TEST_P(RQFCheckDecodes, FillsTheInfo) {
    const DecodedCase& c = GetParam();
    RQFHeader_t h = RQFTestHeader(c.Psm, c.Width, 16, c.NumCLUT, c.CLUTFormat);
    RQFInfo_t info;
    // ASSERT rather than EXPECT, because info is uninitialized and comparing it after a refusal
    // would read indeterminate values.
    ASSERT_EQ(CheckRQFHeader(&h, &info), 0);
    EXPECT_EQ(info.Indexed, c.Expected.Indexed);
    EXPECT_EQ(info.MaxMipmap, c.Expected.MaxMipmap);
    EXPECT_EQ(info.CLUTEntrySize, c.Expected.CLUTEntrySize);
    EXPECT_EQ(info.BitsPerPixel, c.Expected.BitsPerPixel);
    EXPECT_EQ(info.PixelFormat, c.Expected.PixelFormat);
    EXPECT_EQ(info.CLUTFormat, c.Expected.CLUTFormat);
    EXPECT_EQ(info.NumCLUTEntries, c.Expected.NumCLUTEntries);
    EXPECT_EQ(info.PaletSize, c.Expected.PaletSize);
    EXPECT_EQ(info.RowBytes, c.Expected.RowBytes);
}

// Row bytes are width × bits / 8: 5 pixels of 32 bits give 20, 10 pixels of 4 bits give 5. Entries
// are palettes × palette size, so 255 palettes of 16 make 4080. The first row stores palette
// format 0x55 under a direct code and still expects 0 in all palette fields.
INSTANTIATE_TEST_SUITE_P(
    EveryCode, RQFCheckDecodes,
    ::testing::Values(
        // psm, NumCLUT, CLUTFormat, Width: indexed, max mipmap, entry size, bits, format,
        // palette format, entries, entries per palette, row bytes
        DecodedCase{PSMCT32, 0, 0x55, 5, {0, 0, 0, 32, PF_RGBA32, 0, 0, 0, 20}},
        DecodedCase{PSMCT24, 0, 0, 5, {0, 0, 0, 24, PF_RGB24, 0, 0, 0, 15}},
        DecodedCase{PSMCT16, 0, 0, 20, {0, 2, 0, 16, PF_RGBA5551, 0, 0, 0, 40}},
        DecodedCase{PSMCT16S, 0, 0, 7, {0, 0, 0, 16, PF_RGBA5551, 0, 0, 0, 14}},
        DecodedCase{PSMT8, 2, PSMCT32, 7, {1, 0, 4, 8, PF_INDEX8, CF_RGBA32, 512, 256, 7}},
        DecodedCase{PSMT8H, 1, PSMCT16, 16, {1, 1, 2, 8, PF_INDEX8, CF_RGBA5551, 256, 256, 16}},
        DecodedCase{PSMT4, 3, PSMCT16S, 10, {1, 1, 2, 4, PF_INDEX4, CF_RGBA5551, 48, 16, 5}},
        DecodedCase{PSMT4HL, 255, PSMCT32, 2, {1, 0, 4, 4, PF_INDEX4, CF_RGBA32, 4080, 16, 1}},
        DecodedCase{PSMT4HH, 1, PSMCT32, 64, {1, 3, 4, 4, PF_INDEX4, CF_RGBA32, 16, 16, 32}}));

// The expected values fit this rule: a step halves both sides, needs both to be even and the width
// to be above 8, and six steps are the cap. So 20 × 20 goes to 10 and 5 and stops at two, 640 × 2
// stops after 320 × 1, and 1024 is cut off at six.
TEST(RQFMaxMipmap, FollowsTheHalvingRule) {
    struct {
        int Width, Height, Expected;
    } cases[] = {{256, 256, 5}, {512, 512, 6}, {1024, 1024, 6}, {32, 32, 2},   {16, 16, 1},
                 {8, 8, 0},     {20, 20, 2},   {640, 2, 1},     {128, 1, 0},   {18, 18, 1},
                 {10, 10, 1},   {9, 9, 0},     {4096, 4096, 6}, {32767, 2, 0}, {1, 1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(RQFMaxMipmap(c.Width, c.Height), c.Expected) << c.Width << "x" << c.Height;
}

// 8 is binary 01000 and 16 is 10000, so exchanging the two bits maps one onto the other. Entries 0
// to 7 and 24 to 31 have equal bits there and stay in place, and higher bits, which select the
// palette, are untouched.
TEST(RQFSwizzle, TradesBitsThreeAndFour) {
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(RQFSwizzle(8 + i), 16 + i);
        EXPECT_EQ(RQFSwizzle(16 + i), 8 + i);
        EXPECT_EQ(RQFSwizzle(i), i);
        EXPECT_EQ(RQFSwizzle(24 + i), 24 + i);
        EXPECT_EQ(RQFSwizzle(256 + 8 + i), 256 + 16 + i);
    }
    // Blocks of more than 128 palettes of 256 entries keep their upper sets apart.
    EXPECT_EQ(RQFSwizzle(32768 + 8), 32768 + 16);
    EXPECT_EQ(RQFSwizzle(254 * 256 + 20), 254 * 256 + 12);
    // The mapping is its own inverse, so one function serves reading and writing. 255 × 256 covers
    // the largest block that the one-byte NumCLUT can describe.
    for (int i = 0; i < 255 * 256; ++i)
        ASSERT_EQ(RQFSwizzle(RQFSwizzle(i)), i);
}

// Arguments are bits, width, height and the number of smaller levels. Rounding applies to a whole
// level, not to its rows: 20 × 48 at 4 bits takes 10 × 48 = 480, then 5 × 24 = 120 raised to 128,
// then 3 × 12 = 36 raised to 48.
TEST(RQFImageBytes, RoundsEveryLevelTo16) {
    EXPECT_EQ(RQFImageBytes(8, 20, 2, 1), 48 + 16);
    EXPECT_EQ(RQFImageBytes(4, 20, 48, 2), 480 + 128 + 48);
    EXPECT_EQ(RQFImageBytes(32, 256, 256, 3), 262144 + 65536 + 16384 + 4096);
    EXPECT_EQ(RQFRowBytes(4, 5), 3);
}

TEST(ShowNotRQFError, ShowsItsText) {
    RQFErrorRecorder errors;
    ShowNotRQFError();
    EXPECT_EQ(errors.Texts, std::vector<std::string>{"RQFファイルではありません"});
}

} // namespace
