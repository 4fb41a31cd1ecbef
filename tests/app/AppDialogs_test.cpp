// The dialogs as the image window's commands show them: the zoom rate of the window's own view
// and the properties of its image, over the frame.
#include "AppTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "controls/PixelImage.h"
#include "dialogs/ImageInfo.h"
#include "dialogs/ZoomRateDlg.h"
#include "platform/ActionList.h"
#include "platform/FormTesting.h"
#include "platform/Messages.h"

namespace {

using AppDialogs = AppTest;

TEST_F(AppDialogs, TheZoomCommandZoomsTheWindowsViewLiveAndLeavesTheWindowsSize) {
    AppDM->OpenImageFile(
        WriteFile(QStringLiteral("z.bmp"), MakeBMP24(32, 16, [](int, int) { return 0x336699u; })));
    Settle();
    TPixelViewForm* view = LastView();
    ASSERT_NE(view, nullptr);
    // The rate is in units of 1/4096, so 4 * 4096 enlarges four times and the slider stands at 4.
    view->PixelImage->SetZoomRate(4 * 4096);
    // Taken after the rate is set and before the dialog opens, so only a change made by the dialog
    // can alter it.
    const QSize size = view->SubWindow()->size();
    // The first function acts while the dialog is open and the second opens it. The result is how
    // the dialog was closed.
    const int result = RunModal(
        ZoomRateSetDlg,
        [&] {
            EXPECT_EQ(ZoomRateSetDlg->PixelImage, view->PixelImage);
            EXPECT_EQ(ZoomRateSetDlg->ZoomRateTrackBar->value(), 4);
            ZoomRateSetDlg->ZoomRateTrackBar->setValue(7);
            // The view follows the slider at once, before OK is pressed.
            EXPECT_EQ(view->PixelImage->ZoomRate, 7 * 4096);
            ClickMouse(ZoomRateSetDlg->OKButton);
        },
        [&] { view->MenuItemSetZoomRateClick(); });
    EXPECT_EQ(result, mrOk);
    // Cancel restores the rate the view had at this showing.
    EXPECT_EQ(RunModal(
                  ZoomRateSetDlg,
                  [&] {
                      ZoomRateSetDlg->ZoomRateTrackBar->setValue(2);
                      EXPECT_EQ(view->PixelImage->ZoomRate, 2 * 4096);
                      PressKey(ZoomRateSetDlg, Qt::Key_Escape);
                  },
                  [&] { view->MenuItemSetZoomRateClick(); }),
              mrCancel);
    // Back to 7, which the first showing left behind, and not to the 4 from before it.
    EXPECT_EQ(view->PixelImage->ZoomRate, 7 * 4096);
    // A resize still waiting in the event queue would be missed if the size were compared without
    // this.
    Settle();
    EXPECT_EQ(view->SubWindow()->size(), size);
}

TEST_F(AppDialogs, ThePropertiesCommandShowsTheImageCentredOnTheFrame) {
    // The name is not ASCII, so the check of the label also proves that the path comes through the
    // loading unchanged.
    const QString path =
        WriteFile(QStringLiteral("情報.bmp"),
                  MakeBMP8(20, 10, {0x000000, 0xFFFFFF}, [](int x, int) { return x % 2; }));
    AppDM->OpenImageFile(path);
    Settle();
    TPixelViewForm* view = LastView();
    ASSERT_NE(view, nullptr);
    // Set from inside the dialog. If the dialog never opened, none of the checks below would run,
    // and this flag makes the test notice.
    bool shown = false;
    const int result = RunModal(
        ImageInfoForm,
        [&] {
            shown = ImageInfoForm->isVisible();
            EXPECT_EQ(ImageInfoForm->FileNameLabel->text(), path);
            EXPECT_EQ(ImageInfoForm->TypeLabel->text(), QStringLiteral("インデックスカラー"));
            EXPECT_EQ(ImageInfoForm->WidthLabel->text(), QStringLiteral("20"));
            EXPECT_EQ(ImageInfoForm->HeightLabel->text(), QStringLiteral("10"));
            // Centres are compared in screen coordinates, frames included. Two pixels in all are
            // allowed for the rounding of odd sizes.
            const QPoint offset =
                ImageInfoForm->frameGeometry().center() - AppMainForm->frameGeometry().center();
            EXPECT_LE(offset.manhattanLength(), 2);
            ClickMouse(ImageInfoForm->CloseButton);
        },
        [&] { view->ActViewImageInfo->trigger(); });
    EXPECT_EQ(result, mrOk);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(ImageInfoForm->isVisible());
}

} // namespace
