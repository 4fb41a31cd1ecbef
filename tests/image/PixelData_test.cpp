/*
 * Checks the image container: how Create lays out its planes and palette, and how single pixels
 * are read and written. Colours are kept as one byte plane per channel, and indexed images as one
 * plane of indices plus a palette. Create returns 0 on success and 1 on refusal, and must have
 * succeeded before pixels can be used. GetPixel on an indexed image goes from the stored index
 * through the palette's current set to a colour.
 */
#include <gtest/gtest.h>

#include "image/PixelData.h"

TEST(PixelData, CreateRefusesBadRequestsAndKeepsTheImage) {
    PixelData_t image;
    ASSERT_EQ(image.Create(3, 2, PF_RGB24, 0, 0), 0);
    struct Case {
        int width, height;
        PixelFormat_t format;
    };
    // Formats 0, 6 and 0x85 are not accepted. The last two sizes are about the pixel count: 65536
    // × 65536 is 2^32, and 46341 × 46341 is 2147488281, just above the largest 32-bit signed
    // value, 2147483647.
    const Case refused[] = {
        {0, 5, PF_RGB24}, {5, 0, PF_RGB24}, {-1, 5, PF_RGB24},         {5, 5, 0},
        {5, 5, 6},        {5, 5, 0x85},     {65536, 65536, PF_INDEX8}, {46341, 46341, PF_RGB24}};
    for (const Case& c : refused) {
        EXPECT_EQ(image.Create(c.width, c.height, c.format, CF_RGB24, 16), 1)
            << c.width << "x" << c.height << " format " << int(c.format);
        EXPECT_EQ(image.Format, PF_RGB24);
        EXPECT_EQ(image.Width, 3);
        EXPECT_EQ(image.Height, 2);
        // The third plane of the first image is still there, so a refusal comes before anything is
        // freed.
        EXPECT_NE(image.Planes[2], nullptr);
    }
}

TEST(PixelData, PlanesPaletteAndAlphaPerFormat) {
    struct Case {
        PixelFormat_t format;
        CLUTFormat_t clutFormat;
        int planes;
        bool palette, alpha;
    };
    // Direct colour images get no palette, and their alpha depends on a fourth plane alone; the
    // palette format passed along has no effect. For indexed images the palette's format decides,
    // so PF_INDEX8 has alpha with CF_RGBA32 but not with CF_RGB24.
    const Case cases[] = {
        {PF_RGB24, CF_RGBA32, 3, false, false},  {PF_RGBA32, CF_RGB24, 4, false, true},
        {PF_RGBA5551, CF_RGB24, 4, false, true}, {PF_INDEX8, CF_RGB24, 1, true, false},
        {PF_INDEX8, CF_RGBA32, 1, true, true},   {PF_INDEX4, CF_RGBA5551, 1, true, true},
    };
    for (const Case& c : cases) {
        PixelData_t image;
        ASSERT_EQ(image.Create(2, 2, c.format, c.clutFormat, 16), 0);
        EXPECT_EQ(image.NumPlanes, c.planes);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(image.Planes[i] != nullptr, i < c.planes) << int(c.format) << " plane " << i;
        EXPECT_EQ(image.CLUT != nullptr, c.palette);
        EXPECT_EQ(image.HasAlpha(), c.alpha) << int(c.format);
        for (int i = 0; i < c.planes; ++i) // new planes are zero-filled
            EXPECT_EQ(image.Planes[i]->Data[3], 0);
    }
    EXPECT_EQ(PixelData_t::PlaneCount(0), 0);
    EXPECT_EQ(PixelData_t::PlaneCount(6), 0);
    EXPECT_TRUE(PixelData_t::IsIndexFormat(PF_INDEX4));
    EXPECT_FALSE(PixelData_t::IsIndexFormat(PF_RGBA5551));
}

TEST(PixelData, CreateAgainKeepsTheResources) {
    PixelData_t image;
    image.Create(4, 4, PF_INDEX8, CF_RGB24, 256);
    image.Resources.Set(xlMakeTag("RQF0"), 0, "header", 6);
    image.CLUT->SetColor(0, RGBA_t(1, 2, 3, 4));
    // The second Create replaces planes and palette but leaves the resources alone. Entry 0 is
    // back at the default afterwards, so the old palette's colours are not carried over.
    ASSERT_EQ(image.Create(8, 2, PF_INDEX4, CF_RGBA32, 16), 0);
    EXPECT_EQ(image.Resources.Count(xlMakeTag("RQF0")), 1);
    EXPECT_EQ(image.CLUT->Count, 16);
    EXPECT_EQ(image.CLUT->GetColor(0), RGBA_t(0, 0, 0, 0x80));
    EXPECT_EQ(image.Planes[0]->Width, 8);
}

TEST(PixelData, SinglePixels) {
    PixelData_t rgb;
    rgb.Create(3, 2, PF_RGB24, 0, 0);
    rgb.SetPixel(1, 1, RGBA_t(0x44, 0x33, 0x22, 0x11));
    EXPECT_EQ(rgb.GetPixel(1, 1), RGBA_t(0x44, 0x33, 0x22, 0));
    // Word() has red in the lowest byte and alpha in the highest. The alpha 0x11 was dropped
    // because a 24-bit image has no plane for it, and it reads back as 0.
    EXPECT_EQ(rgb.GetPixel(1, 1).Word(), 0x00223344u);
    // One step outside each edge. Without a check on x, (3, 0) would fall on the first pixel of
    // the next row; the loop below shows that no pixel was changed.
    for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, 2}, {0, -1}}) {
        EXPECT_EQ(rgb.GetPixel(x, y).Word(), 0u);
        EXPECT_EQ(rgb.GetIndex(x, y), -1);
        rgb.SetPixel(x, y, RGBA_t(9, 9, 9, 9));
        rgb.SetIndex(x, y, 9);
    }
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(rgb.GetPixel(x, y).Word(), x == 1 && y == 1 ? 0x00223344u : 0u);

    PixelData_t rgba;
    rgba.Create(2, 2, PF_RGBA5551, 0, 0);
    rgba.SetPixel(0, 1, RGBA_t(1, 2, 3, 0x40));
    EXPECT_EQ(rgba.GetPixel(0, 1), RGBA_t(1, 2, 3, 0x40));
    // In a plane two pixels wide, (0, 1) is at 1 * 2 + 0 = 2. Planes hold full bytes even for
    // PF_RGBA5551, so the small values 1, 2 and 3 survive.
    EXPECT_EQ(rgba.Planes[3]->Data[2], 0x40);
}

TEST(PixelData, IndexedPixelsLookUpTheCurrentSet) {
    PixelData_t image;
    image.Create(2, 1, PF_INDEX4, CF_RGBA32, 32);
    image.CLUT->SetColorAbs(3, RGBA_t(10, 20, 30, 0x80));
    image.CLUT->SetColorAbs(19, RGBA_t(40, 50, 60, 0x20));
    image.SetIndex(1, 0, 3);
    EXPECT_EQ(image.GetIndex(1, 0), 3);
    EXPECT_EQ(image.GetPixel(1, 0), RGBA_t(10, 20, 30, 0x80));
    // The stored index stays 3, but now means entry 16 + 3 = 19.
    image.CLUT->SetPaletNum(1);
    EXPECT_EQ(image.GetPixel(1, 0), RGBA_t(40, 50, 60, 0x20));
    image.SetPixel(1, 0, RGBA_t(1, 1, 1, 1)); // no effect on indexed images
    EXPECT_EQ(image.GetIndex(1, 0), 3);
    // The plane stores the whole byte even though the format is four bits wide; only the palette
    // lookup fails.
    image.SetIndex(0, 0, 200); // beyond the palette: black, alpha 0x80
    EXPECT_EQ(image.GetIndex(0, 0), 200);
    EXPECT_EQ(image.GetPixel(0, 0), RGBA_t(0, 0, 0, 0x80));
}

TEST(PixelData, LargePlanesStartZeroAndCanBeRemade) {
    PixelData_t image;
    for (int round = 0; round < 2; ++round) {
        // Each plane has 2099200 bytes, slightly more than 2 MiB. The second round must find zeros
        // again although the first one wrote the last pixel, whose byte is among the three
        // sampled.
        ASSERT_EQ(image.Create(2048, 1025, PF_RGBA32, 0, 0), 0);
        for (int i = 0; i < 4; ++i) {
            const u8* data = image.Planes[i]->Data.get();
            EXPECT_EQ(data[0] | data[2048 * 1025 / 2] | data[2048 * 1025 - 1], 0);
        }
        image.SetPixel(2047, 1024, RGBA_t(1, 2, 3, 4));
        EXPECT_EQ(image.GetPixel(2047, 1024), RGBA_t(1, 2, 3, 4));
    }
}
