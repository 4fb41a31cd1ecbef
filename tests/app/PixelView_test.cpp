// The image window: its panel and view modes per kind of image, its caption, its size, zoom and
// wheel, the palette-set indicator, and its lifetime.
#include "AppTestSupport.h"

#include <QHelpEvent>
#include <QLabel>
#include <QScrollBar>
#include <QToolBar>
#include <QToolTip>
#include <QWheelEvent>

#include "controls/CLUTImage.h"
#include "controls/PixelImage.h"
#include "image/PixelData.h"
#include "platform/KeyState.h"
#include "platform/SystemMetrics.h"

namespace {

using PixelView = AppTest;

// Builds the pixel data a test shows. With the default palette arguments the image has no palette,
// which suits formats 1 to 3. A failed Create is reported with EXPECT, because an ASSERT would
// need a function returning void, so the caller still gets an object and goes on.
std::unique_ptr<PixelData_t> MakeImage(int w, int h, PixelFormat_t format, CLUTFormat_t clut = 0,
                                       int entries = 0) {
    auto image = std::make_unique<PixelData_t>();
    EXPECT_EQ(image->Create(w, h, format, clut, entries), 0);
    return image;
}

// Releases the image into the form's constructor, so the caller keeps no ownership. Events are run
// first and the action list is then updated by hand, so that the enabled and checked states a test
// reads next match the image and don't wait for an idle pass.
TPixelViewForm* Show(std::unique_ptr<PixelData_t> image, const QString& name = {}) {
    auto* view = new TPixelViewForm(AppMainForm, name, image.release());
    QApplication::processEvents();
    view->LocalActList->UpdateActions();
    return view;
}

TEST_F(PixelView, ADirectImageWithoutAlphaHidesThePanelAndDisablesTheViewModes) {
    TPixelViewForm* view = Show(MakeImage(16, 8, 1), QStringLiteral("a.bmp"));
    EXPECT_FALSE(view->CLUTPanel->isVisible());
    // With no alpha there is nothing to choose between, so even the RGB mode is disabled, though
    // it stays checked as the mode in force.
    for (TAction* mode : {view->ActViewModeRGB, view->ActViewModeBlend, view->ActViewModeAlpha,
                          view->ActViewModeAlphaX})
        EXPECT_FALSE(mode->isEnabled()) << mode->objectName().toStdString();
    EXPECT_TRUE(view->ActViewModeRGB->Checked());
    EXPECT_EQ(view->PixelImage->DispMode, 0);
}

TEST_F(PixelView, AnIndexedImageWithAnAlphaPaletteShowsThePanelInBlendMode) {
    TPixelViewForm* view = Show(MakeImage(16, 8, 4, CF_RGBA32, 256), QStringLiteral("a.tm2"));
    EXPECT_TRUE(view->CLUTPanel->isVisible());
    // The panel must show the very palette object the form holds, so pointers are compared and not
    // colours.
    EXPECT_EQ(view->CLUTImage->CLUT, view->GetCLUT());
    EXPECT_EQ(view->PixelImage->DispMode, 1);
    EXPECT_TRUE(view->ActViewModeBlend->Checked());
    EXPECT_FALSE(view->ActViewModeRGB->Checked());
    EXPECT_TRUE(view->ActViewModeAlphaX->isEnabled());
    // Execute changes the display mode, while the check marks are recomputed when the actions are
    // updated. Without the update on the next line, the checks on both marks could read the state
    // of the earlier blend mode. The modes seen here are 0 for RGB, 1 for blend and 3 for AlphaX.
    view->ActViewModeAlphaX->Execute();
    view->LocalActList->UpdateActions(); // as the next idle pass does
    EXPECT_EQ(view->PixelImage->DispMode, 3);
    EXPECT_TRUE(view->ActViewModeAlphaX->Checked());
    EXPECT_FALSE(view->ActViewModeBlend->Checked());
}

TEST_F(PixelView, ToolButtonsShowPicturesAndOnlyTheHintsAsTips) {
    TPixelViewForm* view = Show(MakeImage(4, 4, 1));
    auto* zoomIn = view->ToolBar1->widgetForAction(view->ActViewZoomIn);
    auto* toRGBA = view->ToolBar1->widgetForAction(view->ActImageCnvRGBA);
    ASSERT_NE(zoomIn, nullptr);
    ASSERT_NE(toRGBA, nullptr);
    EXPECT_EQ(zoomIn->toolTip(), QStringLiteral("拡大"));
    EXPECT_FALSE(view->ActImageCnvRGBA->icon().isNull());
    // The event is sent straight to the button, so no hover delay is involved. The point (2, 2) is
    // given in the button's own coordinates and again in screen coordinates, as Qt expects both.
    // The button without a hint must then bring up no tip.
    QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), toRGBA->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(toRGBA, &tip);
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(PixelView, TheActiveWindowHoldsTheFocusSoItsShortcutsReachIt) {
    // Qt reports no focus widget while none of the application's windows is active, so the main
    // window is activated before the children are opened.
    AppMainForm->activateWindow();
    TPixelViewForm* first = Show(MakeImage(8, 8, 1));
    TPixelViewForm* second = Show(MakeImage(8, 8, 1));
    Settle();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // A widget is not its own ancestor in Qt, so focus on a child control and focus on the form
    // itself need separate tests.
    EXPECT_TRUE(second->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == second);
    AppMainForm->MDIClient->setActiveSubWindow(first->SubWindow());
    Settle();
    EXPECT_TRUE(first->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == first);
}

TEST_F(PixelView, CommandsWithoutAHandlerAreDisabled) {
    TPixelViewForm* view = Show(MakeImage(4, 4, 2));
    for (TAction* a : {view->ActFileSave, view->ActLocalClose, view->ActEditCut, view->ActEditCopy,
                       view->ActEditPaste, view->ActImageCnvDirect, view->ActPaletSave})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    // These actions must stay enabled for the same image, which shows that the update does not
    // simply disable everything.
    for (TAction* a : {view->ActFileSaveAs, view->ActViewImageInfo, view->ActPaletCountUseColor,
                       view->ActionExportCLUT, view->ActionAdjustCLUT})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
}

// One kind of image with the states expected for it. Reduce covers the three conversions to
// indexed colour, ToRGBA the commands that need an indexed image, Opaque the commands that need
// alpha, and Palette the loading and appending of palettes.
struct EnableCase {
    const char* Name;
    PixelFormat_t Format;
    CLUTFormat_t CLUTFormat;
    bool Reduce, ToRGBA, Opaque, Palette;
};

class PixelViewEnabling : public AppTest, public testing::WithParamInterface<EnableCase> {};

TEST_P(PixelViewEnabling, FollowsTheKindOfImage) {
    const EnableCase& c = GetParam();
    // A palette gets 16 entries for both indexed formats, so neither has a second set to step to
    // or delete. A CLUTFormat of 0 asks for no palette at all.
    TPixelViewForm* view = Show(MakeImage(4, 4, c.Format, c.CLUTFormat, c.CLUTFormat ? 16 : 0));
    for (TAction* a : {view->ActImageCnvIndex, view->ActImageCnv256Color, view->ActImageCnv16Color})
        EXPECT_EQ(a->isEnabled(), c.Reduce) << a->objectName().toStdString();
    for (TAction* a : {view->ActImageCnvRGBA, view->ActAlphaTo1, view->ActionArrangeCLUT})
        EXPECT_EQ(a->isEnabled(), c.ToRGBA) << a->objectName().toStdString();
    // Alpha may come from the pixels or from the palette: Rgba32 and Index4Rgba both expect true,
    // while Index8Rgb has a palette without alpha and expects false. The blend mode follows the
    // same condition.
    EXPECT_EQ(view->ActImageSetOpaque->isEnabled(), c.Opaque);
    EXPECT_EQ(view->ActViewModeBlend->isEnabled(), c.Opaque);
    EXPECT_EQ(view->ActPaletLoad->isEnabled(), c.Palette);
    EXPECT_EQ(view->ActPaletAppend->isEnabled(), c.Palette);
    EXPECT_FALSE(view->ActPaletNumUp->isEnabled()); // one set at most
    EXPECT_FALSE(view->ActPaletNumDown->isEnabled());
    EXPECT_FALSE(view->ActPaletDelete->isEnabled());
}

// The last argument names each case by its Name field, so a failure reads as Rgb24 or Index4Rgba
// rather than a number. GoogleTest needs these names to be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PixelViewEnabling,
    testing::Values(EnableCase{"Rgb24", 1, 0, true, false, false, false},
                    EnableCase{"Rgba32", 2, 0, true, false, true, false},
                    EnableCase{"Colour16", 3, 0, true, false, true, false},
                    EnableCase{"Index8Rgb", 4, CF_RGB24, false, true, false, true},
                    EnableCase{"Index4Rgba", 5, CF_RGBA32, false, true, true, true}),
    [](const testing::TestParamInfo<EnableCase>& info) { return std::string(info.param.Name); });

TEST_F(PixelView, TheCaptionShowsNameSizeAndDepth) {
    const struct {
        PixelFormat_t Format;
        const char* Depth;
    } cases[] = {{1, " 24bpp"}, {2, " 32bpp"}, {3, " 16bpp"}, {4, " 8bpp"}, {5, " 4bpp"}};
    // Formats 4 and 5 are the indexed ones and get full palettes of 256 and 16 entries, matching 8
    // and 4 bits per pixel. The others pass 0 for both palette arguments.
    for (const auto& c : cases) {
        TPixelViewForm* view = Show(MakeImage(64, 32, c.Format, c.Format >= 4 ? CF_RGB24 : 0,
                                              c.Format == 4   ? 256
                                              : c.Format == 5 ? 16
                                                              : 0),
                                    QStringLiteral("/tex/a.bmp"));
        EXPECT_EQ(Caption(view), QStringLiteral("/tex/a.bmp - [64x32") +
                                     QString::fromLatin1(c.Depth) + QLatin1Char(']'));
    }
    // An unknown format adds no depth text.
    TPixelViewForm* view = Show(MakeImage(4, 2, 1), QStringLiteral("x"));
    // The format is changed behind the form's back, which does not touch the caption. Only the
    // following change of name, from x to y, makes the form build it again.
    view->Image()->Format = 9;
    view->SetFileName(QStringLiteral("y"));
    EXPECT_EQ(Caption(view), QStringLiteral("y - [4x2]"));
}

TEST_F(PixelView, SetFileNameWithTheSameNameChangesNothing) {
    // The form is made without an image and gets one afterwards, so its caption is still empty
    // when the first SetFileName call is checked.
    auto* view = new TPixelViewForm(AppMainForm);
    view->SetPixelData(MakeImage(8, 8, 1).release());
    view->SetFileName(QString()); // already empty: no caption is built
    EXPECT_EQ(Caption(view), QString());
    // Going to another name and back to the empty one makes two real changes, so the second builds
    // the caption with the untitled text.
    view->SetFileName(QStringLiteral("0"));
    view->SetFileName(QString());
    EXPECT_EQ(Caption(view), QStringLiteral("*新規イメージ* - [8x8 24bpp]"));
    // The name is empty before and after the next call, so the call returns with the old caption
    // and the new UntitledName does not show.
    view->UntitledName = QStringLiteral("other");
    view->SetFileName(QString());
    EXPECT_EQ(Caption(view), QStringLiteral("*新規イメージ* - [8x8 24bpp]"));
}

TEST_F(PixelView, ThePaletteSetIndicatorShowsCurrentAndCount) {
    auto image = MakeImage(4, 4, 5, CF_RGB24, 16);
    // A 4bpp image uses 16 colours at a time, so 48 entries make 3 sets. The indicator counts the
    // current set from 0 and puts the number of sets in brackets.
    image->CLUT->SetCount(3 * 16);
    TPixelViewForm* view = Show(std::move(image));
    EXPECT_EQ(view->PaletNumInfo->text(), QStringLiteral("0 (3)"));
    // Two steps go from set 0 to set 2, the last of three, where stepping up must be disabled.
    view->ActPaletNumUp->Execute();
    view->ActPaletNumUp->Execute();
    EXPECT_EQ(view->PaletNumInfo->text(), QStringLiteral("2 (3)"));
    EXPECT_FALSE(view->ActPaletNumUp->isEnabled());
    view->SetPaletNum(5); // refused
    EXPECT_EQ(view->GetPaletNum(), 2);
    // For an 8bpp image a set is 256 entries, so the same number of entries as one full palette
    // gives a count of 1.
    Show(MakeImage(4, 4, 4, CF_RGB24, 256));
    EXPECT_EQ(LastView()->PaletNumInfo->text(), QStringLiteral("0 (1)"));
}

TEST_F(PixelView, FittingLeavesTheZoomedImageAndItsFrameWithBothBarsDisabled) {
    for (int zoom : {1, 3}) {
        TPixelViewForm* view = Show(MakeImage(100, 50, 1));
        // Zoom rates are fixed point with 12 fraction bits: 1 << 12, or 4096, is actual size. At
        // zoom 3 the image needs 100 * 3 = 300 pixels, and the frame adds 2, so the client width
        // must be 302 and the height 152.
        view->PixelImage->SetZoomRate(zoom << 12);
        view->FitWindowSize();
        Settle();
        EXPECT_EQ(view->PixelImage->ClientWidth(), 100 * zoom + 2);
        EXPECT_EQ(view->PixelImage->ClientHeight(), 50 * zoom + 2);
        // A scroll bar is disabled when there is nothing to scroll, so two disabled bars prove
        // that the whole image fits.
        for (auto* bar : view->PixelImage->findChildren<QScrollBar*>())
            EXPECT_FALSE(bar->isEnabled());
        view->SubWindow()->close();
        Settle();
    }
}

TEST_F(PixelView, AnIndexedImageIsFittedBesideItsPalettePanel) {
    // At 400 pixels the image is taller than the 330 the palette panel asks for, so the height
    // must come from the image, and the panel must not take width away from it.
    TPixelViewForm* view = Show(MakeImage(96, 400, 4, CF_RGB24, 256));
    view->FitWindowSize();
    Settle();
    EXPECT_EQ(view->PixelImage->ClientWidth(), 96 + 2);
    EXPECT_EQ(view->PixelImage->ClientHeight(), 400 + 2);
}

TEST_F(PixelView, TheWindowSizeGrowsForThePaletteAndKeepsItsMinimumHeight) {
    TPixelViewForm* view = Show(MakeImage(100, 50, 1));
    const QSize plain = view->CalcWindowSize(view->Image(), false, 4096);
    const QSize panel = view->CalcWindowSize(view->Image(), true, 4096);
    EXPECT_EQ(panel.width(), plain.width() + 393);
    // The client height for the image alone is its 50 rows, the frame of 2 and a horizontal scroll
    // bar. That is less than the panel's minimum of 330, so showing the panel raises the height by
    // the difference. With a scroll bar of 17 pixels it would be 69, and the window would grow by
    // 261.
    const int clientPlain = 50 + 2 + GetSystemMetrics(SM_CYHSCROLL);
    EXPECT_EQ(panel.height() - plain.height(), 330 - clientPlain);
    // A very wide image at 16x gives no overflow.
    const QSize wide = view->CalcWindowSize(MakeImage(32767, 1, 1).get(), false, 65536);
    EXPECT_GT(wide.width(), 0);
}

TEST_F(PixelView, AWindowNearTheRightEdgeIsNarrowedButKeepsItsPlaceAndMinimum) {
    TPixelViewForm* view = Show(MakeImage(400, 300, 1));
    QMdiSubWindow* sub = view->SubWindow();
    // The window starts 300 pixels from the right edge, too near for an image 400 wide. Fitting
    // must end it 4 pixels before the edge, so it becomes 296 wide and does not move left.
    sub->move(AppMainForm->ClientWidth() - 300, 10);
    view->FitWindowSize();
    EXPECT_EQ(sub->x() + sub->width(), AppMainForm->ClientWidth() - 4);
    EXPECT_EQ(sub->y(), 10);
    // Now the window starts beyond the edge and the room left is negative, 50 + 4 pixels short of
    // nothing, so the minimum size has to take over.
    sub->move(AppMainForm->ClientWidth() + 50, 10);
    view->FitWindowSize();
    EXPECT_GE(sub->width(), sub->minimumSizeHint().width());
    EXPECT_GT(sub->width(), 0);
}

TEST_F(PixelView, ZoomRefitsTheWindowUnlessShiftIsDown) {
    TPixelViewForm* view = Show(MakeImage(200, 150, 1));
    const QSize before = view->SubWindow()->size();
    bool shift = true;
    // The hook stands in for the real keyboard and reads the local variable by reference, so
    // changing shift below takes effect at once.
    SetKeyStateHook([&](int key) { return key == VK_SHIFT && shift; });
    view->ActViewZoomIn->Execute();
    EXPECT_EQ(view->PixelImage->ZoomRate, 2 << 12);
    EXPECT_EQ(view->SubWindow()->size(), before);
    // Without Shift each step refits the window: 3 * 200 + 2 is 602 pixels at 3x, and zooming out
    // brings it down to 402.
    shift = false;
    view->ActViewZoomIn->Execute();
    EXPECT_EQ(view->PixelImage->ZoomRate, 3 << 12);
    EXPECT_EQ(view->PixelImage->ClientWidth(), 3 * 200 + 2);
    view->ActViewZoomOut->Execute();
    EXPECT_EQ(view->PixelImage->ClientWidth(), 2 * 200 + 2);
    // The hook refers to a local variable of this test, so it has to be removed before the test
    // returns.
    SetKeyStateHook({});
}

TEST_F(PixelView, ZoomStopsAtItsLimits) {
    TPixelViewForm* view = Show(MakeImage(4, 4, 1));
    view->LocalActList->UpdateActions();
    EXPECT_FALSE(view->ActViewZoomOut->isEnabled());
    // From 1x it takes 15 steps to reach 16x, so the last five of the twenty calls must change
    // nothing.
    for (int i = 0; i < 20; ++i)
        view->ActViewZoomIn->Execute();
    EXPECT_EQ(view->PixelImage->ZoomRate, 16 << 12);
    EXPECT_FALSE(view->ActViewZoomIn->isEnabled());
}

// Sent to the window: Qt passes only a user's own wheel events on from the view to its parent.
void Wheel(QWidget* target, QPoint angle, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Qt gives the angle in eighths of a degree, and 120 makes one notch of a common mouse wheel.
    // The pixel delta is left empty, so only the angle can drive the zoom.
    QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), angle, Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
}

TEST_F(PixelView, TheWheelZoomsOneStepPerNotch) {
    TPixelViewForm* view = Show(MakeImage(20, 20, 1));
    Wheel(view, QPoint(0, 120));
    EXPECT_EQ(view->PixelImage->ZoomRate, 2 << 12);
    // One event may carry several notches: 360 / 120 is 3, which takes the zoom from 2x to 5x.
    Wheel(view, QPoint(0, 360)); // three notches at once
    EXPECT_EQ(view->PixelImage->ZoomRate, 5 << 12);
    Wheel(view, QPoint(0, -120));
    EXPECT_EQ(view->PixelImage->ZoomRate, 4 << 12);
    Wheel(view, QPoint(120, 0)); // sideways: no zoom
    EXPECT_EQ(view->PixelImage->ZoomRate, 4 << 12);
    // Each event is a fifth of a notch and must not zoom alone. The form has to keep the remainder
    // between events: 5 * 24 is 120, one step from 4x to 5x.
    for (int i = 0; i < 5; ++i) // a touchpad's small steps add up to one notch
        Wheel(view, QPoint(0, 24));
    EXPECT_EQ(view->PixelImage->ZoomRate, 5 << 12);
    const QSize before = view->SubWindow()->size();
    Wheel(view, QPoint(0, 120), Qt::ShiftModifier);
    EXPECT_EQ(view->PixelImage->ZoomRate, 6 << 12);
    EXPECT_EQ(view->SubWindow()->size(), before);
}

TEST_F(PixelView, ClosingTheWindowDestroysItsViewAndImage) {
    TPixelViewForm* view = Show(MakeImage(8, 8, 2));
    // A QPointer turns null when its object is destroyed, so it can be tested after the close,
    // when the plain pointer may no longer be used.
    QPointer<TPixelViewForm> form = view;
    QPointer<TPixelImage> pixels = view->PixelImage;
    view->SubWindow()->close();
    // Qt destroys a window that deletes itself on close through a deferred event, so events must
    // run before the pointers are checked.
    Settle();
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(pixels.isNull());
    EXPECT_TRUE(Views().empty());
}

TEST_F(PixelView, ANewWindowIsUntitledWithItsSizeAndDepth) {
    TPixelViewForm* view = OpenNewImageWindow(MakeImage(256, 256, 4, CF_RGB24, 256));
    Settle();
    EXPECT_EQ(Caption(view), QStringLiteral("*新規イメージ* - [256x256 8bpp]"));
    // The file name stays empty, and the untitled text exists only in the caption.
    EXPECT_TRUE(view->FileName.isEmpty());
    EXPECT_TRUE(view->SubWindow()->isVisible());
}

} // namespace
