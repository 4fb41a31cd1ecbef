// Opening image files into windows: by extension, by the open dialog's filter, by drop and
// from the command line.
#include "AppTestSupport.h"

#include "controls/PixelImage.h"
#include "image/PixelData.h"
#include "platform/Messages.h"

namespace {

using AppOpen = AppTest;

TEST_F(AppOpen, ABitmapOpensInAWindowCaptionedWithItsPath) {
    const QString path =
        WriteFile(QStringLiteral("a.bmp"), MakeBMP24(64, 32, [](int x, int y) {
                      return std::uint32_t(x * 4) << 16 | std::uint32_t(y) << 8 | 7;
                  }));
    AppDM->OpenImageFile(path);
    Settle();
    ASSERT_EQ(Views().size(), 1u);
    TPixelViewForm* view = LastView();
    EXPECT_EQ(Caption(view), path + QStringLiteral(" - [64x32 24bpp]"));
    EXPECT_EQ(view->FileName, path);
    const PixelData_t* image = view->PixelImage->GetPixelData();
    ASSERT_NE(image, nullptr);
    const RGBA_t pixel = image->GetPixel(5, 1);
    EXPECT_EQ(pixel.Word() & 0xFFFFFF,
              20u | 1u << 8 | 7u << 16); // red, green, blue from the low byte
}

} // namespace
