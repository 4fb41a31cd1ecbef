// What the image view paints, pixel for pixel, and how its zoom and scroll bars move the view.
#include <gtest/gtest.h>

#include <string>

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QWidget>

#include "PixelImageTestUtil.h"

using namespace pixelimage_test;

namespace {

// An image shown in a client area at a zoom factor and scroll offsets; the image's top-left
// corner is expected at (Fx, Fy).
struct PaintCase {
    // Factor is a whole multiple of the original size. The offsets count from the centred
    // position, and positive ones move the image left and up.
    int ClientW, ClientH, ImageW, ImageH, Factor, OffsetX, OffsetY;
    // Written out by hand in each case, not computed from the fields above. Tests that do not
    // compare pixels leave them at 0.
    int Fx, Fy;
};

void PrintTo(const PaintCase& c, std::ostream* os) {
    *os << c.ImageW << "x" << c.ImageH << " at " << c.Factor << "x in " << c.ClientW << "x"
        << c.ClientH << " offset " << c.OffsetX << "," << c.OffsetY;
}

// The order matters: SetScrollBarParams limits the offsets but SetOffset does not, so the offsets
// go in last and reach the view exactly as the case gives them. The zoom rate counts in units of
// 1/4096, so 4x is 16384.
void ShowCase(TPixelImage& view, const PaintCase& c) {
    view.SetClientSize(c.ClientW, c.ClientH);
    view.show();
    view.SetPixelData(Distinct(c.ImageW, c.ImageH).release(), -1);
    view.SetZoomRate(c.Factor * 4096);
    view.SetScrollBarParams();
    view.SetOffset(c.OffsetX, c.OffsetY);
}

// The first client pixel that is not what the user must see there: the image pixel under it,
// the black frame one pixel outside the image, or else the grey hatch. Empty when all are right.
std::string FirstWrongPixel(const QImage& shown, const PaintCase& c) {
    const int f = c.Factor;
    // The first column and row past the image, which is where the right and bottom frame lines
    // lie.
    const int right = c.Fx + c.ImageW * f, bottom = c.Fy + c.ImageH * f;
    for (int y = 0; y < c.ClientH; ++y)
        for (int x = 0; x < c.ClientW; ++x) {
            const QRgb p = shown.pixel(x, y);
            const bool inImage = x >= c.Fx && x < right && y >= c.Fy && y < bottom;
            // Also true inside the image, which is why the image is tested first below; what
            // remains is a ring one pixel wide. For a 100 x 50 image at (100, 75) it runs from
            // (99, 74) to (200, 125).
            const bool inFrame = x >= c.Fx - 1 && x <= right && y >= c.Fy - 1 && y <= bottom;
            bool ok;
            if (inImage)
                ok = p == DistinctColour((x - c.Fx) / f, (y - c.Fy) / f);
            else if (inFrame)
                ok = p == qRgb(0, 0, 0);
            else
                ok = p == qRgb(0xC0, 0xC0, 0xC0) || p == qRgb(0x80, 0x80, 0x80);
            // Stops at the first mismatch in reading order and names its place and colour, so a
            // failure points to the spot. Either hatch grey is accepted anywhere outside the
            // frame, so the pattern's alignment is not checked.
            if (!ok)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                       QColor(p).name().toStdString();
        }
    return std::string();
}

class Paint : public testing::TestWithParam<PaintCase> {};

TEST_P(Paint, DrawsImageFrameAndHatchOnTheirPixels) {
    TPixelImage view;
    ShowCase(view, GetParam());
    EXPECT_EQ(FirstWrongPixel(Shown(view), GetParam()), "");
}

// The corner is (client - image * factor) / 2 - offset in each direction. In the third case x is
// (300 - 400) / 2 - 50 = -100 and y is (200 - 400) / 2 + 51 = -49.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Paint,
    testing::Values(PaintCase{300, 200, 100, 50, 1, 0, 0, 100, 75},
                    PaintCase{300, 200, 100, 100, 4, 0, 0, -50, -100},
                    PaintCase{300, 200, 100, 100, 4, 50, -51, -100, -49},
                    // The odd pixel of the client width goes to the right band.
                    PaintCase{301, 200, 100, 50, 2, 0, 0, 50, 50},
                    PaintCase{300, 200, 100, 50, 16, 0, 0, -650, -300},
                    PaintCase{37, 29, 10, 6, 3, 0, 0, 3, 5}));

TEST(PaintLayout, AtOneToOneTheImageIsCentredInBands) {
    TPixelImage view;
    ShowCase(view, PaintCase{300, 200, 100, 50, 1, 0, 0, 100, 75});
    const TPixelImage::PaintLayout l = view.GetPaintLayout();
    // Comparing vectors puts all four numbers in one failure message.
    EXPECT_EQ((std::vector<int>{l.DestX, l.DestY, l.DestW, l.DestH}),
              (std::vector<int>{100, 75, 100, 50}));
    EXPECT_EQ((std::vector<int>{l.SrcX, l.SrcY, l.SrcW, l.SrcH}),
              (std::vector<int>{0, 0, 100, 50}));
    const QImage shown = Shown(view);
    // Bands top (0, 0, 300, 75), bottom (0, 125, 300, 200), left and right of the image;
    // the frame (99, 74, 201, 126).
    EXPECT_EQ(shown.pixel(99, 74), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(200, 125), qRgb(0, 0, 0));
    // The frame's last pixel is (200, 125), so one step further out must already be hatch.
    EXPECT_NE(shown.pixel(201, 126), qRgb(0, 0, 0));
    EXPECT_NE(shown.pixel(98, 73), qRgb(0, 0, 0));
}

TEST(PaintLayout, AtFourTimesOnlyPartlyVisibleSourcePixelsAreBlitted) {
    TPixelImage view;
    ShowCase(view, PaintCase{300, 200, 100, 100, 4, 0, 0, -50, -100});
    TPixelImage::PaintLayout l = view.GetPaintLayout();
    // The image starts at x -50, so 12 whole columns are hidden and the thirteenth is half
    // visible. Drawing starts with that one at -50 + 12 * 4 = -2 and takes 76 columns, 304 pixels,
    // to reach past 300.
    EXPECT_EQ((std::vector<int>{l.DestX, l.DestY, l.DestW, l.DestH}),
              (std::vector<int>{-2, 0, 304, 200}));
    EXPECT_EQ((std::vector<int>{l.SrcX, l.SrcY, l.SrcW, l.SrcH}),
              (std::vector<int>{12, 25, 76, 50}));
    // The full rectangle covers the zoomed image even where the client area cuts it off. The frame
    // is one pixel larger on each side.
    EXPECT_EQ(
        (std::vector<int>{l.FullX - 1, l.FullY - 1, l.FullX + l.FullW + 1, l.FullY + l.FullH + 1}),
        (std::vector<int>{-51, -101, 351, 301}));
    view.SetOffset(50, -51);
    l = view.GetPaintLayout();
    EXPECT_EQ((std::vector<int>{l.DestX, l.DestY, l.DestW, l.DestH}),
              (std::vector<int>{0, -1, 300, 204}));
    // SrcY counts from the bottom row of the image. With the top edge at y -49, rows 12 to 62 are
    // at least partly visible, which makes 51 rows, and 100 - 63 = 37 rows lie below them.
    EXPECT_EQ((std::vector<int>{l.SrcX, l.SrcY, l.SrcW, l.SrcH}),
              (std::vector<int>{25, 37, 75, 51}));
}

// 301 - 200 leaves 101 pixels: 50 go to the left band and 51, from x 250 to 300, to the right one.
TEST(PaintLayout, AnOddClientWidthLeavesTheExtraPixelToTheRightBand) {
    TPixelImage view;
    ShowCase(view, PaintCase{301, 200, 100, 50, 2, 0, 0, 50, 50});
    const TPixelImage::PaintLayout l = view.GetPaintLayout();
    EXPECT_EQ(l.FullX, 50);
    EXPECT_EQ(l.DestX + l.DestW, 250);
}

// The parameter chooses between no image at all (false) and an image object that was never given a
// size or format (true).
class NoBitmap : public testing::TestWithParam<bool> {};

TEST_P(NoBitmap, ShowsARedFillOutlinedInBlackWithoutHatch) {
    TPixelImage view;
    view.SetClientSize(120, 80);
    view.show();
    if (GetParam())
        view.SetPixelData(new PixelData_t, -1); // an image of no valid format
    const QImage shown = Shown(view);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            // The outline's right and bottom edges lie under the scroll bars.
            const QRgb want = (x == 0 || y == 0) ? qRgb(0, 0, 0) : qRgb(255, 0, 0);
            ASSERT_EQ(shown.pixel(x, y), want) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(WithoutAndWithInvalidImage, NoBitmap, testing::Bool());

// Reads the range, page and position through the bar's own GetScrollInfo. SIF_ALL requests all of
// these fields at once.
ScrollInfo_t BarInfo(TPixelImage& view, const char* name) {
    auto* bar = view.findChild<ScrollBar*>(QString::fromLatin1(name));
    ScrollInfo_t info;
    info.fMask = SIF_ALL;
    if (bar)
        bar->GetScrollInfo(info);
    return info;
}

// The same bar as a plain QScrollBar, for Qt's own state and slider actions; null when the view
// has no child of that name.
QScrollBar* Bar(TPixelImage& view, const char* name) {
    return view.findChild<QScrollBar*>(QString::fromLatin1(name));
}

TEST(ScrollBars, CoverTheZoomedImageAndItsFrame) {
    TPixelImage view;
    ShowCase(view, PaintCase{300, 200, 100, 100, 4, 0, 0, 0, 0});
    const ScrollInfo_t h = BarInfo(view, "HorzScrollBar");
    EXPECT_EQ(h.nMin, 0);
    // The image is 400 pixels wide and its frame adds one on each side, so the positions run from
    // 0 to 401.
    EXPECT_EQ(h.nMax, 401);
    EXPECT_EQ(h.nPage, 300u);
    // Offset 0 corresponds to position (402 - 300) / 2 = 51; the bar shows this centre plus the
    // offset. Vertically the centre is (402 - 200) / 2 = 101.
    EXPECT_EQ(h.nPos, 51); // the centred position
    const ScrollInfo_t v = BarInfo(view, "VertScrollBar");
    EXPECT_EQ(v.nMax, 401);
    EXPECT_EQ(v.nPage, 200u);
    EXPECT_EQ(v.nPos, 101);
    EXPECT_TRUE(Bar(view, "HorzScrollBar")->isEnabled());
}

// At 1x the 100 x 50 image and its frame fit in 300 x 200, so there is nothing to scroll and the
// position is 0 instead of a centre value.
TEST(ScrollBars, AreDisabledNotHiddenWhileTheImageFits) {
    TPixelImage view;
    ShowCase(view, PaintCase{300, 200, 100, 50, 1, 0, 0, 0, 0});
    for (const char* name : {"HorzScrollBar", "VertScrollBar"}) {
        EXPECT_FALSE(Bar(view, name)->isEnabled()) << name;
        EXPECT_TRUE(Bar(view, name)->isVisible()) << name;
        EXPECT_EQ(BarInfo(view, name).nPos, 0) << name;
    }
}

TEST(ScrollBars, WithoutImageEverythingIsZero) {
    TPixelImage view;
    view.SetClientSize(300, 200);
    view.show();
    view.SetScrollBarParams();
    const ScrollInfo_t h = BarInfo(view, "HorzScrollBar");
    EXPECT_EQ(h.nMax, 0);
    EXPECT_EQ(h.nPage, 0u);
    EXPECT_EQ(h.nPos, 0);
    EXPECT_FALSE(Bar(view, "HorzScrollBar")->isEnabled());
}

// One scroll message: the offset before it, its code, and the offset it must leave.
struct CodeCase {
    int StartOffset;
    int Code;
    int WantOffset;
};

void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << "code " << c.Code << " from " << c.StartOffset;
}

class ScrollCode : public testing::TestWithParam<CodeCase> {};

// Width 100 at 4x in a client 300 wide: maximum 401, page 300, c = 51, offsets -51..50.
TEST_P(ScrollCode, MovesTheOffsetWithinItsLimits) {
    const CodeCase& c = GetParam();
    TPixelImage view;
    ShowCase(view, PaintCase{300, 200, 100, 100, 4, c.StartOffset, 0, 0, 0});
    TWMScroll message;
    message.ScrollCode = std::int16_t(c.Code);
    view.WMHScroll(message);
    EXPECT_EQ(view.OffsetX, c.WantOffset);
    // The bar must follow the offset, from position 0 at -51 to position 101 at 50.
    EXPECT_EQ(BarInfo(view, "HorzScrollBar").nPos, 51 + c.WantOffset);
    // A horizontal message must leave the vertical offset alone.
    EXPECT_EQ(view.OffsetY, 0);
}

// A page is 150 pixels here, more than the room on either side, so both page codes end at the
// limits. In the thumb cases the bar already stands at 61, the position of offset 10. Ending a
// scroll, or a code such as 99 that matches no action, changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Codes, ScrollCode,
    testing::Values(CodeCase{0, SB_LINELEFT, -1}, CodeCase{0, SB_LINERIGHT, 1},
                    CodeCase{-51, SB_LINELEFT, -51}, CodeCase{50, SB_LINERIGHT, 50},
                    CodeCase{0, SB_PAGELEFT, -51}, CodeCase{0, SB_PAGERIGHT, 50},
                    CodeCase{0, SB_LEFT, -51}, CodeCase{0, SB_RIGHT, 50},
                    CodeCase{10, SB_THUMBPOSITION, 10}, CodeCase{10, SB_THUMBTRACK, 10},
                    CodeCase{10, SB_ENDSCROLL, 10}, CodeCase{10, 99, 10}));

// Uses 16x because its limits lie far enough out for a whole page step to show: 300 / 2 = 150
// across and 200 / 2 = 100 down.
TEST(ScrollCode, APageIsHalfTheClient) {
    TPixelImage view; // width 100 at 16x: maximum 1601, c = 651
    ShowCase(view, PaintCase{300, 200, 100, 100, 16, 0, 0, 0, 0});
    TWMScroll message;
    message.ScrollCode = SB_PAGERIGHT;
    EXPECT_EQ(view.WMScrollSub(message, 0), 150);
    message.ScrollCode = SB_PAGEDOWN; // vertical: page 200, step 100
    // The second argument picks the direction, 0 for horizontal and 1 for vertical.
    EXPECT_EQ(view.WMScrollSub(message, 1), 100);
}

// Drives the bars through Qt's slider interface, as a user would, instead of sending the view
// scroll messages. The offset is the bar's value less the centre, 51 across and 101 down.
TEST(ScrollCode, TheUsersBarActionsScrollTheView) {
    TPixelImage view;
    ShowCase(view, PaintCase{300, 200, 100, 100, 4, 0, 0, 0, 0});
    QScrollBar* h = Bar(view, "HorzScrollBar");
    QScrollBar* v = Bar(view, "VertScrollBar");
    h->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(view.OffsetX, 50);
    EXPECT_EQ(h->value(), 101);
    v->triggerAction(QAbstractSlider::SliderToMinimum);
    // Position 0 less the centre 101.
    EXPECT_EQ(view.OffsetY, -101);
    EXPECT_EQ(v->value(), 0);
    h->setSliderPosition(60); // dragging the thumb scrolls continuously
    // 60 - 51 = 9.
    EXPECT_EQ(view.OffsetX, 9);
    h->setSliderPosition(102); // the bar's last position lies one beyond the view's limit
    EXPECT_EQ(view.OffsetX, 50);
    // The view writes its limited position back to the bar, so the slider does not stay at 102.
    EXPECT_EQ(h->value(), 101);
    // The view is painted at the new offsets: the image's top-left corner at (-100, 1).
    EXPECT_EQ(FirstWrongPixel(Shown(view), PaintCase{300, 200, 100, 100, 4, 0, 0, -100, 1}), "");
}

// The limits are -51 to 50 across and -101 to 100 down, so the two values are cut at opposite ends
// and the bars land on 101 and 0.
TEST(ScrollBars, OffsetsAreClampedWhenTheBarsAreRecomputed) {
    TPixelImage view;
    ShowCase(view, PaintCase{300, 200, 100, 100, 4, 0, 0, 0, 0});
    view.SetOffset(1000, -1000); // not clamped by itself
    EXPECT_EQ(view.OffsetX, 1000);
    view.SetScrollBarParams();
    EXPECT_EQ(view.OffsetX, 50);
    EXPECT_EQ(view.OffsetY, -101);
    EXPECT_EQ(BarInfo(view, "HorzScrollBar").nPos, 101);
    EXPECT_EQ(BarInfo(view, "VertScrollBar").nPos, 0);
}

// SetClientSize recomputes the bars by itself. At 380 wide the limits shrink to -11 and 10, which
// cuts the offset 50 to 10; at 500 the image fits and the offset returns to 0.
TEST(ScrollBars, AResizeRecomputesThem) {
    TPixelImage view;
    ShowCase(view, PaintCase{300, 200, 100, 100, 4, 0, 0, 0, 0});
    view.SetOffset(50, 0);
    view.SetClientSize(380, 200); // maximum 401, page 380, c = 11
    EXPECT_EQ(view.OffsetX, 10);
    EXPECT_EQ(BarInfo(view, "HorzScrollBar").nPage, 380u);
    view.SetClientSize(500, 200);
    EXPECT_EQ(view.OffsetX, 0);
}

// Starts from the bottom right corner, so each step out must pull the offsets back into the
// shrinking limits. At 3x the framed width is 302 in 300 pixels, which leaves only the offsets -1
// and 0.
TEST(Zoom, ZoomingOutUntilTheImageFitsCentresIt) {
    TPixelImage view;
    ShowCase(view, PaintCase{300, 200, 100, 100, 4, 0, 0, 0, 0});
    view.WMHScroll(TWMScroll{SB_RIGHT, 0});
    view.WMVScroll(TWMScroll{SB_BOTTOM, 0});
    EXPECT_EQ(view.OffsetX, 50);
    EXPECT_EQ(view.OffsetY, 100);
    view.ZoomOut(); // 3x: width 300 and its frame in 300 pixels
    EXPECT_EQ(view.OffsetX, 0);
    view.ZoomOut(); // 2x: everything fits
    EXPECT_EQ(view.ZoomRate, 2 * 4096);
    EXPECT_EQ(view.OffsetX, 0);
    EXPECT_EQ(view.OffsetY, 0);
    EXPECT_EQ(FirstWrongPixel(Shown(view), PaintCase{300, 200, 100, 100, 2, 0, 0, 50, 0}), "");
}

// The rate moves in steps of 4096 from 4096 to 65536. Twenty steps in would reach 21x without the
// upper limit, and one step back from 16x gives 15 * 4096 = 61440.
TEST(Zoom, StepsByOneBetweenOneAndSixteen) {
    TPixelImage view;
    EXPECT_TRUE(view.CanZoomIn());
    EXPECT_FALSE(view.CanZoomOut());
    view.ZoomOut();
    EXPECT_EQ(view.ZoomRate, 4096);
    for (int i = 0; i < 20; ++i)
        view.ZoomIn();
    EXPECT_EQ(view.ZoomRate, 65536);
    EXPECT_FALSE(view.CanZoomIn());
    EXPECT_TRUE(view.CanZoomOut());
    view.ZoomOut();
    EXPECT_EQ(view.ZoomRate, 61440);
}

TEST(Zoom, TheSameRateRecomputesNothing) {
    TPixelImage view;
    ShowCase(view, PaintCase{300, 200, 100, 100, 4, 0, 0, 0, 0});
    // An offset beyond the limits serves as a marker: it survives as long as the bars are not
    // recomputed.
    view.SetOffset(1000, 0);
    view.SetZoomRate(4 * 4096);
    EXPECT_EQ(view.OffsetX, 1000);
    view.SetZoomRate(5 * 4096);
    EXPECT_EQ(view.OffsetX, 100); // maximum 501, c = 101: clamped to the new limit
}

// What the window shows, read back from the screen, is what painting all of it anew draws: the
// view and its bars repaint only what changes, and the changes must all be there.
TEST(Repaint, WhatTheWindowShowsIsAlwaysAFullPaintOfIt) {
    // In a client 200 wide the first width needs the horizontal bar and the second fits, so that
    // bar is repainted both enabled and disabled.
    for (int imageW : {300, 120}) {
        SCOPED_TRACE(imageW);
        QWidget window;
        auto* view = new TPixelImage(&window);
        view->SetClientSize(200, 150);
        // The window takes the view's whole size, so the scroll bars are part of both pictures.
        window.resize(view->size());
        view->SetPixelData(Distinct(imageW, 200).release(), -1);
        window.show();
        QApplication::processEvents();
        auto check = [&](const char* step) {
            SCOPED_TRACE(step);
            // Pending repaints must reach the screen before it is read.
            QApplication::processEvents();
            // The first picture is what earlier partial repaints left on the screen; the second
            // makes the widgets draw everything again. A region that was not refreshed shows up as
            // a difference.
            const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
            const QImage full = window.grab().toImage();
            EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32),
                      full.convertToFormat(QImage::Format_RGB32));
        };
        check("shown");
        window.setEnabled(false);
        check("disabled");
        window.setEnabled(true);
        check("enabled again");
        view->SetOffset(-20, 15);
        check("scrolled");
        // Repaints one bar without the rest of the view, to show that it draws the same thing on
        // its own.
        view->findChild<QScrollBar*>(QStringLiteral("VertScrollBar"))->update();
        check("a bar repainted");
        window.setEnabled(false);
        check("disabled once more");
        window.setEnabled(true);
    }
}

} // namespace
