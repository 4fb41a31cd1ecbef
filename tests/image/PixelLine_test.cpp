/*
 * Checks the transfer of pixel rectangles between an image and a caller's buffer. A PixelLine_t
 * describes the request: buffer, stride, rectangle, bits per pixel, channel count and channel
 * order. GetLine copies from the image and SetLine into it, each with a converter that suits the
 * image and the request. A request that CheckLine refuses is dropped silently, whereas a valid
 * rectangle for which there is no converter raises an xlError_t. Sixteen-bit transfers into an
 * image also depend on global settings, which the tests must put back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/xlError.h"
#include "image/PixelData.h"

namespace {
// The stride is the buffer size divided by the height, so a larger buffer means padding after each
// row. The request only points into the vector, which must outlive it and must not be resized in
// between.
PixelLine_t Line(PixelFormat_t format, std::vector<u8>& buffer, int width, int height = 1,
                 int x = 0, int y = 0) {
    PixelLine_t line(format);
    line.Buffer = buffer.data();
    line.Stride = int(buffer.size()) / height;
    line.X = x;
    line.Y = y;
    line.Width = width;
    line.Height = height;
    return line;
}

// Runs one transfer and returns the text of the error it raised, or an empty string if there was
// none. The cast is allowed because the callers' images are not const objects.
std::string FatalOf(const PixelData_t& image, const PixelLine_t& line, bool get) {
    try {
        if (get)
            image.GetLine(line);
        else
            const_cast<PixelData_t&>(image).SetLine(line);
    } catch (const xlError_t& e) {
        return e.what();
    }
    return "";
}

// A 4 × 2 image whose pixel at p has red p, green 16 + p, blue 32 + p, alpha 64 + p.
PixelData_t& Rgba(PixelData_t& image, PixelFormat_t format = PF_RGBA32) {
    image.Create(4, 2, format, 0, 0);
    for (int p = 0; p < 8; ++p)
        image.SetPixel(p % 4, p / 4, RGBA_t(u8(p), u8(16 + p), u8(32 + p), u8(64 + p)));
    return image;
}

// Saves the global 16-bit settings when it is created and restores them when it leaves scope, also
// when a failed assertion ends the test early.
struct Settings16 {
    bool transparent = Transparent16;
    u8 value0 = AlphaValue0, value1 = AlphaValue1;
    ~Settings16() {
        Transparent16 = transparent;
        AlphaValue0 = value0;
        AlphaValue1 = value1;
    }
};
} // namespace

TEST(PixelLine, DefaultsPerFormat) {
    // Indexed by format number, each row holding bits per pixel and channel count. Four-bit lines
    // have two channels because their channel order says which nibble holds which pixel.
    const int expected[6][2] = {{0, 0}, {24, 3}, {32, 4}, {16, 4}, {8, 1}, {4, 2}};
    for (int format = 0; format < 6; ++format) {
        PixelLine_t line{PixelFormat_t(format)};
        EXPECT_EQ(line.BitsPerPixel, expected[format][0]);
        EXPECT_EQ(line.ChannelCount, expected[format][1]);
        EXPECT_EQ(line.ChannelOrder[3], 3);
    }
}

TEST(PixelLine, RefusedRequestsTransferNothing) {
    PixelData_t image;
    Rgba(image);
    std::vector<u8> buffer(64, 0xEE);
    struct Case {
        PixelFormat_t format;
        int x, y, width, height;
    };
    // In order: 1 + 4 columns exceed the width of 4, a negative row, no width, 1 + 2 rows exceed
    // the height of 2, an unknown format, and index lines asked of an image that has no indices.
    const Case cases[] = {{PF_RGBA32, 1, 0, 4, 1}, {PF_RGBA32, 0, -1, 1, 1},
                          {PF_RGBA32, 0, 0, 0, 1}, {PF_RGBA32, 0, 1, 1, 2},
                          {6, 0, 0, 1, 1},         {PF_INDEX8, 0, 0, 1, 1},
                          {PF_INDEX4, 0, 0, 2, 1}};
    for (const Case& c : cases) {
        PixelLine_t line = Line(c.format, buffer, c.width, 1, c.x, c.y);
        // Set afterwards, so that Line() divides by 1 and the stride stays the whole buffer.
        line.Height = c.height;
        EXPECT_EQ(image.CheckLine(line), 1);
        image.GetLine(line);
        image.SetLine(line);
    }
    EXPECT_EQ(buffer, std::vector<u8>(64, 0xEE));
    // An image that was never created refuses even a single pixel.
    PixelData_t empty;
    EXPECT_EQ(empty.CheckLine(Line(PF_RGB24, buffer, 1)), 1);
}

TEST(PixelLine, DirectColourRectangles) {
    PixelData_t image;
    Rgba(image);
    std::vector<u8> buffer(2 * 12, 0xEE); // stride 12: the last 4 bytes of a row stay untouched
    // Two pixels take 6 of the 12 bytes of a row, so the other 6 keep 0xEE. Starting at x = 1, the
    // rectangle holds pixels 1 and 2, then 5 and 6 from the second row.
    PixelLine_t line = Line(PF_RGB24, buffer, 2, 2, 1, 0);
    image.GetLine(line);
    const std::vector<u8> rgb = {1, 17, 33, 2, 18, 34, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                 5, 21, 37, 6, 22, 38, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(buffer, rgb);

    std::vector<u8> bgra(8);
    PixelLine_t ch4 = Line(PF_RGBA32, bgra, 2);
    // ChannelOrder[k] names the plane for byte k of a pixel. Swapping entries 0 and 2 gives blue
    // first: pixel 0 becomes 32, 16, 0, 64.
    ch4.ChannelOrder[0] = 2;
    ch4.ChannelOrder[2] = 0;
    image.GetLine(ch4);
    EXPECT_EQ(bgra, (std::vector<u8>{32, 16, 0, 64, 33, 17, 1, 65}));

    std::vector<u8> alpha(4);
    PixelLine_t a = Line(PF_RGBA32, alpha, 4, 1, 0, 1);
    // One 8-bit channel whose order entry is 3 extracts the alpha plane alone; row 1 holds pixels
    // 4 to 7, hence 68 to 71.
    a.BitsPerPixel = 8;
    a.ChannelCount = 1;
    a.ChannelOrder[0] = 3;
    image.GetLine(a);
    EXPECT_EQ(alpha, (std::vector<u8>{68, 69, 70, 71}));

    std::vector<u8> in = {9, 8, 7, 6, 5, 4, 3, 2};
    image.SetLine(Line(PF_RGBA32, in, 2, 1, 2, 1));
    EXPECT_EQ(image.GetPixel(2, 1), RGBA_t(9, 8, 7, 6));
    EXPECT_EQ(image.GetPixel(3, 1), RGBA_t(5, 4, 3, 2));
    std::vector<u8> bgr = {30, 20, 10};
    PixelLine_t set3 = Line(PF_RGB24, bgr, 1);
    // The same mapping holds for writing: byte 0, here 30, goes to plane 2, blue. Three-channel
    // lines do not touch the fourth plane, so the pixel keeps its alpha of 64.
    set3.ChannelOrder[0] = 2;
    set3.ChannelOrder[2] = 0;
    image.SetLine(set3);
    EXPECT_EQ(image.GetPixel(0, 0), RGBA_t(10, 20, 30, 64));
}

TEST(PixelLine, ThirtyTwoBitLinesOfAnImageWithoutAlpha) {
    PixelData_t image;
    image.Create(3, 1, PF_RGB24, 0, 0);
    image.SetPixel(1, 0, RGBA_t(0, 0, 1, 0));
    image.SetPixel(2, 0, RGBA_t(255, 255, 255, 0));
    std::vector<u8> buffer(12);
    // Without an alpha plane the alpha is derived from the colour: 0 for pure black and 0x80 for
    // anything else, even for a blue of 1.
    image.GetLine(Line(PF_RGBA32, buffer, 3));
    EXPECT_EQ(buffer, (std::vector<u8>{0, 0, 0, 0, 0, 0, 1, 0x80, 255, 255, 255, 0x80}));
}

TEST(PixelLine, SixteenBitLinesFromAnImage) {
    PixelData_t image;
    image.Create(5, 1, PF_RGBA32, 0, 0);
    // Alpha 0 gives the word 0 even for white. Alpha 0x40 sets bit 15, so red is 0x801F, stored
    // low byte first as 1F 80; 0x80 and 0xFF leave the bit clear. The last pixel has blue 8 >> 3 =
    // 1 at bit 10 and alpha 1, which also sets bit 15: 0x8400.
    const RGBA_t pixels[] = {
        {255, 255, 255, 0}, {255, 0, 0, 0x40}, {255, 0, 0, 0x80}, {255, 0, 0, 0xFF}, {0, 0, 8, 1}};
    for (int x = 0; x < 5; ++x)
        image.SetPixel(x, 0, pixels[x]);
    std::vector<u8> buffer(10);
    image.GetLine(Line(PF_RGBA5551, buffer, 5));
    EXPECT_EQ(buffer, (std::vector<u8>{0, 0, 0x1F, 0x80, 0x1F, 0, 0x1F, 0, 0x00, 0x84}));

    PixelData_t rgb;
    rgb.Create(2, 1, PF_RGB24, 0, 0);
    rgb.SetPixel(1, 0, RGBA_t(0, 255, 0, 0));
    std::vector<u8> words(4, 0xEE);
    // With no alpha plane bit 15 stays clear, so full green is 31 << 5 = 0x03E0.
    rgb.GetLine(Line(PF_RGBA5551, words, 2));
    EXPECT_EQ(words, (std::vector<u8>{0, 0, 0xE0, 0x03}));
}

TEST(PixelLine, SixteenBitLinesIntoAnImageFollowTheSettings) {
    // Must exist before the loop changes the globals, since it remembers the values it finds.
    Settings16 restore;
    struct Case {
        bool transparent;
        u8 value1;
        u16 word;
        RGBA_t colour;
    };
    // Transparent16 decides only what the word 0 means: alpha 0 when set, 0x80 otherwise. A word
    // with bit 15 set takes AlphaValue1 as its alpha, so 0x8000 gives 0x40 or 0x20 depending on
    // the setting.
    const Case cases[] = {
        {false, 0x40, 0x0000, {0, 0, 0, 0x80}}, {true, 0x40, 0x0000, {0, 0, 0, 0}},
        {false, 0x40, 0x8000, {0, 0, 0, 0x40}}, {false, 0x40, 0x7FFF, {255, 255, 255, 0x80}},
        {false, 0x20, 0x8000, {0, 0, 0, 0x20}}, {false, 0x40, 0x801F, {255, 0, 0, 0x40}},
    };
    for (const Case& c : cases) {
        Transparent16 = c.transparent;
        AlphaValue1 = c.value1;
        PixelData_t image;
        image.Create(1, 1, PF_RGBA5551, 0, 0);
        std::vector<u8> word = {u8(c.word), u8(c.word >> 8)};
        image.SetLine(Line(PF_RGBA5551, word, 1));
        EXPECT_EQ(image.GetPixel(0, 0), c.colour) << std::hex << c.word;
    }
}

TEST(PixelLine, FourBitIndices) {
    PixelData_t image;
    image.Create(3, 1, PF_INDEX4, CF_RGB24, 16);
    image.SetIndex(0, 0, 1);
    image.SetIndex(1, 0, 2);
    image.SetIndex(2, 0, 0x13); // only the low nibble is packed
    std::vector<u8> buffer(2, 0xEE);
    // The first pixel of a pair goes into the low nibble: 1 and 2 become 0x21. The odd third pixel
    // has no partner, so the second byte is not written.
    image.GetLine(Line(PF_INDEX4, buffer, 3));
    EXPECT_EQ(buffer, (std::vector<u8>{0x21, 0xEE}));
    PixelLine_t high = Line(PF_INDEX4, buffer, 3);
    // Swapped order entries put the first pixel into the high nibble, and the same pair becomes
    // 0x12.
    high.ChannelOrder[0] = 1;
    high.ChannelOrder[1] = 0;
    image.GetLine(high);
    EXPECT_EQ(buffer, (std::vector<u8>{0x12, 0xEE}));

    std::vector<u8> packed = {0x21, 0x43};
    // When writing to the image the odd last pixel does count: the third index comes from the low
    // nibble of 0x43, which is 3.
    image.SetLine(Line(PF_INDEX4, packed, 3));
    EXPECT_EQ(std::vector<int>({image.GetIndex(0, 0), image.GetIndex(1, 0), image.GetIndex(2, 0)}),
              std::vector<int>({1, 2, 3}));
    PixelLine_t setHigh = Line(PF_INDEX4, packed, 3);
    setHigh.ChannelOrder[0] = 1;
    setHigh.ChannelOrder[1] = 0;
    // With the high nibble first, 0x21 yields 2 then 1, and the third pixel takes the 4 of 0x43.
    image.SetLine(setHigh);
    EXPECT_EQ(std::vector<int>({image.GetIndex(0, 0), image.GetIndex(1, 0), image.GetIndex(2, 0)}),
              std::vector<int>({2, 1, 4}));

    std::vector<u8> bytes = {7, 200, 9};
    image.SetLine(Line(PF_INDEX8, bytes, 3)); // 8-bit lines are copied unchanged
    EXPECT_EQ(image.GetIndex(1, 0), 200);
}

TEST(PixelLine, IndexedImagesGiveColoursOfTheCurrentSet) {
    PixelData_t image;
    // 512 entries make two sets of 256, so index 1 means entry 1 in the first set and entry 257 in
    // the second.
    image.Create(2, 1, PF_INDEX8, CF_RGBA32, 512);
    image.CLUT->SetColorAbs(1, RGBA_t(1, 2, 3, 4));
    image.CLUT->SetColorAbs(257, RGBA_t(5, 6, 7, 8));
    image.SetIndex(0, 0, 1);
    image.SetIndex(1, 0, 1);
    std::vector<u8> bgr(6);
    PixelLine_t line = Line(PF_RGB24, bgr, 2);
    line.ChannelOrder[0] = 2;
    line.ChannelOrder[2] = 0;
    image.GetLine(line);
    EXPECT_EQ(bgr, (std::vector<u8>{3, 2, 1, 3, 2, 1}));
    image.CLUT->SetPaletNum(1);
    std::vector<u8> rgba(8);
    image.GetLine(Line(PF_RGBA32, rgba, 2));
    EXPECT_EQ(rgba, (std::vector<u8>{5, 6, 7, 8, 5, 6, 7, 8}));
    std::vector<u8> alpha(2);
    PixelLine_t a = Line(PF_RGBA32, alpha, 2);
    a.BitsPerPixel = 8;
    a.ChannelCount = 1;
    a.ChannelOrder[0] = 3;
    // Extracting a single channel also works through the palette: both pixels give the alpha of
    // entry 257, which is 8.
    image.GetLine(a);
    EXPECT_EQ(alpha, (std::vector<u8>{8, 8}));
}

// Each rectangle here lies inside its image, so the requests get past the bounds check and fail
// only when a converter is chosen. The error text tells whether reading or writing lacked one.
TEST(PixelLine, RequestsWithoutAConverterRaiseAndTouchNothing) {
    PixelData_t rgb, rgba, indexed;
    rgb.Create(2, 1, PF_RGB24, 0, 0);
    Rgba(rgba);
    indexed.Create(2, 1, PF_INDEX8, CF_RGB24, 16);
    std::vector<u8> buffer(16, 0xEE);
    const std::string get = "PixelData_t : GetLineNone called";
    const std::string set = "PixelData_t : SetLineNone called";

    // Three channels in four-byte pixels, and below in two-byte pixels, match no converter.
    PixelLine_t three = Line(PF_RGBA32, buffer, 2);
    three.ChannelCount = 3;
    EXPECT_EQ(FatalOf(rgb, three, true), get);
    PixelLine_t sixteen3 = Line(PF_RGBA5551, buffer, 2);
    sixteen3.ChannelCount = 3;
    EXPECT_EQ(FatalOf(rgba, sixteen3, true), get);
    // Indexed images do not deliver 16-bit lines and do not accept colours; a 24-bit image does
    // not accept 32-bit lines.
    EXPECT_EQ(FatalOf(indexed, Line(PF_RGBA5551, buffer, 2), true), get);
    EXPECT_EQ(FatalOf(indexed, Line(PF_RGB24, buffer, 2), false), set);
    EXPECT_EQ(FatalOf(rgb, Line(PF_RGBA32, buffer, 2), false), set);
    PixelLine_t noPlane = Line(PF_RGB24, buffer, 2);
    noPlane.ChannelOrder[1] = 3; // the 24-bit image has no alpha plane
    EXPECT_EQ(FatalOf(rgb, noPlane, true), get);
    PixelLine_t narrow = Line(PF_RGBA32, buffer, 2);
    // Sixteen bits and four channels are also the defaults of a PF_RGBA5551 line; this request
    // differs from one in its format and its channel order.
    narrow.BitsPerPixel = 16; // four channels do not fit two-byte pixels
    narrow.ChannelOrder[0] = 1;
    EXPECT_EQ(FatalOf(rgba, narrow, true), get);
    PixelLine_t badChannel = Line(PF_RGBA32, buffer, 2);
    badChannel.ChannelCount = 1;
    // Channels are numbered 0 to 3, so 7 names nothing in a palette entry.
    badChannel.ChannelOrder[0] = 7;
    EXPECT_EQ(FatalOf(indexed, badChannel, true), get);
    // All the requests shared this buffer, so one check at the end covers the failed reads
    // together.
    EXPECT_EQ(buffer, std::vector<u8>(16, 0xEE));
}

namespace {
// Sets one 24-bit row of n pixels at (x, y) of a width × height image whose planes start as
// 0x5A, from a buffer of exactly the row's bytes (a read past them is caught) placed skew bytes
// into its allocation, and checks the planes against the plain pixel-by-pixel loop.
void ExpectSplitAsPixelByPixel(int width, int height, int x, int y, int n, int skew,
                               const s8 (&order)[3]) {
    PixelData_t image;
    image.Create(width, height, PF_RGB24, 0, 0);
    const std::size_t area = std::size_t(width) * height;
    // The planes are compared whole, so a byte written before or after the row shows up as a lost
    // 0x5A.
    std::vector<std::vector<u8>> expected(3, std::vector<u8>(area, 0x5A));
    for (int c = 0; c < 3; ++c)
        std::memset(image.Planes[c]->Data.get(), 0x5A, area);
    std::vector<u8> buffer(std::size_t(skew + 3 * n));
    // Since 37 is odd, the values repeat only after 256 bytes, and bytes that land in a wrong
    // channel or a shifted position differ from the expected ones. Adding n varies the pattern
    // between lengths.
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = u8(i * 37 + n);
    PixelLine_t line(PF_RGB24);
    line.Buffer = buffer.data() + skew;
    line.Stride = 3 * n;
    line.X = x;
    line.Y = y;
    line.Width = n;
    line.Height = 1;
    const std::size_t p = std::size_t(y) * width + x;
    // Builds the expected planes directly from the definition: byte k of pixel i belongs at
    // position p + i of plane order[k].
    for (int k = 0; k < 3; ++k) {
        line.ChannelOrder[k] = order[k];
        for (int i = 0; i < n; ++i)
            expected[order[k]][p + i] = line.Buffer[3 * i + k];
    }
    image.SetLine(line);
    for (int c = 0; c < 3; ++c) {
        const u8* plane = image.Planes[c]->Data.get();
        // A failed ASSERT leaves only this helper, so the caller goes on with the remaining
        // lengths and reports each failure with its parameters.
        ASSERT_EQ(std::vector<u8>(plane, plane + area), expected[c])
            << "wide " << PixelLineWideVectors << ", " << width << " × " << height << ", length "
            << n << ", x " << x << ", skew " << skew << ", order " << int(order[0]) << ", plane "
            << c;
    }
}
} // namespace

// 24-bit rows go through the block splitters: every length around their steps, misaligned
// buffers and planes, both channel orders, with the wide paths and without, small images and
// one too large for the caches, must give what the plain pixel-by-pixel loop gives, and touch
// nothing outside the row.
TEST(PixelLine, TwentyFourBitRowsSplitAsPixelByPixel) {
    // Red first and blue first.
    const s8 orders[2][3] = {{0, 1, 2}, {2, 1, 0}};
    for (bool wide : {true, false}) {
        PixelLineWideVectors = wide;
        for (const auto& order : orders) {
            // Lengths 1 to 100 at two plane offsets and two buffer offsets. The image is five
            // pixels wider than the row, so at least two untouched pixels follow it.
            for (int n = 1; n <= 100; ++n)
                for (int x : {0, 3})
                    for (int skew : {0, 1})
                        ExpectSplitAsPixelByPixel(n + 5, 2, x, 0, n, skew, order);
            // A row of 4141 pixels that starts at x = 3 on the second line, with the buffer one
            // byte off.
            ExpectSplitAsPixelByPixel(4096 + 50, 2, 3, 1, 4096 + 45, 1, order);
            const int large = 2048; // 2048 × 1024 pixels
            for (int x : {0, 5, 32})
                for (int n : {1, 33, 95, 1000, large - x})
                    ExpectSplitAsPixelByPixel(large, 1024, x, 517, n, x & 1, order);
        }
    }
    // The switch is global, so it is left on for whatever test runs next.
    PixelLineWideVectors = true;
}
