/*
 * Drives the zoom rate dialog against a real image view and checks that the two stay in step.
 * Moving the bar changes the view's rate at once, so the dialog has to remember the rate it opened
 * with in order to undo the change. The tests follow that rate through opening, moving, and the
 * different ways of closing. The view must be assigned to PixelImage before the dialog is shown,
 * since the starting rate is read from it at each showing.
 */
#include "dialogs/ZoomRateDlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "DialogTestSupport.h"
#include "controls/PixelImage.h"
#include "image/PixelData.h"
#include "platform/FormTesting.h"
#include "platform/Messages.h"

namespace {

// The bar counts whole factors, so rate 4 * X = 16384 stands at bar position 4 and reads "x4".
constexpr int X = 4096; // a zoom rate of 1x

class ZoomRateTest : public testing::Test {
protected:
    // This is SetUp and not a constructor because ASSERT_EQ returns from the function, which a
    // constructor does not allow.
    void SetUp() override {
        auto* image = new PixelData_t;
        ASSERT_EQ(image->Create(40, 30, 1, 0, 0), 0);
        view->SetPixelData(image, 0);
        view->resize(200, 150);
        view->SetZoomRate(4 * X);
        // The dialog only borrows the view; the fixture keeps ownership, which lets a test destroy
        // the view while the dialog is open.
        dlg->PixelImage = view.get();
    }
    // Members are destroyed in reverse order, so the dialog goes before the view it points to.
    std::unique_ptr<TPixelImage> view = std::make_unique<TPixelImage>();
    std::unique_ptr<TZoomRateSetDlg> dlg = std::make_unique<TZoomRateSetDlg>();
};

TEST_F(ZoomRateTest, FormAsDesigned) {
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Zoom Rate Setting"));
    EXPECT_EQ(dlg->windowType(), Qt::Tool);
    EXPECT_TRUE(dlg->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dlg->Position, poDesktopCenter);
    EXPECT_GE(dlg->width(), 302);
    EXPECT_GE(dlg->height(), 67);
    auto* bar = dlg->findChild<QSlider*>(QStringLiteral("ZoomRateTrackBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 1);
    EXPECT_EQ(bar->maximum(), 16);
    EXPECT_EQ(bar->tickInterval(), 1);
    EXPECT_EQ(bar->tickPosition(), QSlider::TicksBelow);
    // The bar still stands at 1 although the view is at 4x: the rate is taken over on showing, not
    // when PixelImage is assigned.
    EXPECT_EQ(bar->value(), 1);
    auto* info = dlg->findChild<QLabel*>(QStringLiteral("ZoomRateInfo"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->text(), QStringLiteral("x1"));
    EXPECT_EQ(info->frameShape(), QFrame::Box);
    auto* ok = dlg->findChild<QPushButton*>(QStringLiteral("OKButton"));
    auto* cancel = dlg->findChild<QPushButton*>(QStringLiteral("CancelButton"));
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(ok->isDefault());
    // The qualified call is needed because the dialog's own CancelButton member hides the base
    // class function of that name.
    EXPECT_EQ(dlg->TForm::CancelButton(), cancel);
    ExpectNothingClipped(dlg.get());
    // The widest factor fits the panel.
    info->setText(QStringLiteral("x16"));
    // contentsRect leaves out the box frame, so the text has to fit inside the border.
    EXPECT_GE(info->contentsRect().width(), info->fontMetrics().horizontalAdvance(info->text()));
}

TEST_F(ZoomRateTest, OpeningAt4xShows4AndChangesNothing) {
    const int result = RunModal(dlg.get(), [&] {
        EXPECT_EQ(dlg->ZoomRateTrackBar->value(), 4);
        EXPECT_EQ(dlg->ZoomRateInfo->text(), QStringLiteral("x4"));
        EXPECT_EQ(dlg->OrgZoomRate, 4 * X);
        EXPECT_EQ(dlg->ZoomRate, 4 * X);
        EXPECT_EQ(view->ZoomRate, 4 * X);
        PressKey(dlg.get(), Qt::Key_Return);
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(view->ZoomRate, 4 * X);
}

TEST_F(ZoomRateTest, MovesApplyAtOnceAndCancelAfterMovingBackKeeps4x) {
    const int result = RunModal(dlg.get(), [&] {
        dlg->ZoomRateTrackBar->setValue(7);
        EXPECT_EQ(view->ZoomRate, 7 * X);
        EXPECT_EQ(dlg->ZoomRateInfo->text(), QStringLiteral("x7"));
        // The bar needs the focus for the Left keys to reach it; three steps down from 7 give 4.
        dlg->ZoomRateTrackBar->setFocus();
        for (int i = 0; i < 3; ++i)
            PressKey(dlg.get(), Qt::Key_Left); // the keyboard moves the bar too
        EXPECT_EQ(dlg->ZoomRateTrackBar->value(), 4);
        EXPECT_EQ(view->ZoomRate, 4 * X);
        EXPECT_EQ(dlg->ZoomRateInfo->text(), QStringLiteral("x4"));
        ClickMouse(dlg->CancelButton);
    });
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(view->ZoomRate, 4 * X);
}

// How the dialog is ended after the bar went to 16, and the view's rate afterwards.
struct ZoomEndCase {
    const char* Name;
    // The lambdas in the case table capture nothing, so they convert to this plain function
    // pointer; the dialog is passed in instead.
    void (*End)(TZoomRateSetDlg*);
    int Result;
    int Rate;
};

// googletest calls this to print the parameter. A name such as "close box" has a space and could
// not serve as a test name.
void PrintTo(const ZoomEndCase& c, std::ostream* os) {
    *os << c.Name;
}

class ZoomRateEnd : public ZoomRateTest, public testing::WithParamInterface<ZoomEndCase> {};

TEST_P(ZoomRateEnd, RestoresOnlyThroughCancel) {
    const ZoomEndCase& c = GetParam();
    const int result = RunModal(dlg.get(), [&] {
        dlg->ZoomRateTrackBar->setValue(16);
        EXPECT_EQ(view->ZoomRate, 16 * X);
        c.End(dlg.get());
    });
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(view->ZoomRate, c.Rate);
}

// The close box returns mrCancel like the Cancel button but leaves the view at 16x, so the result
// code alone does not tell whether the old rate came back.
INSTANTIATE_TEST_SUITE_P(
    ZoomRate, ZoomRateEnd,
    testing::Values(
        ZoomEndCase{"Cancel", [](TZoomRateSetDlg* d) { ClickMouse(d->CancelButton); }, mrCancel,
                    4 * X},
        ZoomEndCase{"Escape", [](TZoomRateSetDlg* d) { PressKey(d, Qt::Key_Escape); }, mrCancel,
                    4 * X},
        ZoomEndCase{"close box", [](TZoomRateSetDlg* d) { d->close(); }, mrCancel, 16 * X},
        ZoomEndCase{"OK", [](TZoomRateSetDlg* d) { ClickMouse(d->OKButton); }, mrOk, 16 * X},
        ZoomEndCase{"Enter", [](TZoomRateSetDlg* d) { PressKey(d, Qt::Key_Return); }, mrOk,
                    16 * X}));

TEST_F(ZoomRateTest, EachShowingStartsFromTheViewsRate) {
    RunModal(dlg.get(), [&] {
        dlg->ZoomRateTrackBar->setValue(9);
        dlg->close();
    });
    // The first showing left the view at 9x. Changing it to 2x from outside shows that the reused
    // dialog reads the view again and keeps neither 9x nor 4x.
    view->SetZoomRate(2 * X);
    RunModal(dlg.get(), [&] {
        EXPECT_EQ(dlg->ZoomRateTrackBar->value(), 2);
        EXPECT_EQ(dlg->ZoomRateInfo->text(), QStringLiteral("x2"));
        EXPECT_EQ(dlg->OrgZoomRate, 2 * X);
        PressKey(dlg.get(), Qt::Key_Escape);
    });
    EXPECT_EQ(view->ZoomRate, 2 * X);
}

TEST_F(ZoomRateTest, SettingTheRateMovesTheBarWithoutApplyingIt) {
    dlg->SetZoomRate(12 * X);
    EXPECT_EQ(dlg->ZoomRate, 12 * X);
    EXPECT_EQ(dlg->ZoomRateTrackBar->value(), 12);
    EXPECT_EQ(dlg->ZoomRateInfo->text(), QStringLiteral("x12"));
    EXPECT_EQ(view->ZoomRate, 4 * X); // the bar's handler found nothing to do
    // Below 1x only the field changes.
    dlg->SetZoomRate(X / 2);
    // X / 2 is less than one whole factor and the bar's minimum is 1, so bar and label stay at 12
    // while the field holds 2048.
    EXPECT_EQ(dlg->ZoomRate, X / 2);
    EXPECT_EQ(dlg->ZoomRateTrackBar->value(), 12);
    EXPECT_EQ(dlg->ZoomRateInfo->text(), QStringLiteral("x12"));
}

TEST_F(ZoomRateTest, AViewClosedWhileTheDialogIsOpenIsLeftAlone) {
    const int result = RunModal(dlg.get(), [&] {
        // Destroying the view must clear the dialog's PixelImage, because both the bar move and
        // Cancel that follow would otherwise use a dangling pointer.
        view.reset();
        dlg->ZoomRateTrackBar->setValue(3);
        EXPECT_EQ(dlg->ZoomRateInfo->text(), QStringLiteral("x3"));
        ClickMouse(dlg->CancelButton);
    });
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(dlg->PixelImage, nullptr);
}

} // namespace
