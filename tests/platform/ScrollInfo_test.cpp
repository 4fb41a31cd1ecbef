// Scroll bars keep the range, page and position they are given and report actions as codes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QPalette>
#include <QScrollBar>

#include <QWidget>

#include "platform/ScrollInfo.h"

namespace {

// Checks a ScrollBar from three sides: the range, page and position it is given and hands back,
// the Scroll signal it emits for user actions, and the picture it paints. Info and Get build the
// records written to and read from the bar, so the tests can compare the two. The highest position
// is maximum - page + 1, and the Qt bar underneath uses the same limit. A step by the user is only
// reported; the position moves when the owner answers with SetScrollInfo.
ScrollInfo_t Info(int min, int max, unsigned page, int pos) {
    ScrollInfo_t info;
    info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    info.nMin = min;
    info.nMax = max;
    info.nPage = page;
    info.nPos = pos;
    return info;
}

// Returns a snapshot, so a test has to call it again after each change. The mask is an input and
// is set before the call.
ScrollInfo_t Get(const ScrollBar& bar) {
    ScrollInfo_t info;
    info.fMask = SIF_ALL;
    bar.GetScrollInfo(info);
    return info;
}

TEST(ScrollBar, KeepsRangePageAndPosition) {
    QWidget parent;
    ScrollBar bar(Qt::Horizontal, &parent);
    bar.SetScrollInfo(Info(0, 401, 300, 51), true);
    const ScrollInfo_t info = Get(bar);
    EXPECT_EQ(info.nMin, 0);
    EXPECT_EQ(info.nMax, 401);
    EXPECT_EQ(info.nPage, 300u);
    EXPECT_EQ(info.nPos, 51);
    // With no drag going on, the tracking position equals the position.
    EXPECT_EQ(info.nTrackPos, 51);
    EXPECT_TRUE(bar.isEnabled());
    // The Qt bar's positions run from the minimum to maximum - page + 1.
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 102);
    EXPECT_EQ(bar.value(), 51);
    EXPECT_EQ(bar.pageStep(), 300);
}

// Min, Max, Page and Pos go into the bar; the Want fields and Enabled are what it must report
// afterwards.
struct ClampCase {
    int Min, Max;
    unsigned Page;
    int Pos;
    unsigned WantPage;
    int WantPos;
    bool Enabled;
};

void PrintTo(const ClampCase& c, std::ostream* os) {
    *os << c.Min << ".." << c.Max << " page " << c.Page << " pos " << c.Pos;
}

class ScrollBarClamp : public testing::TestWithParam<ClampCase> {};

TEST_P(ScrollBarClamp, KeepsPageInRangeAndPositionInItsLimits) {
    const ClampCase& c = GetParam();
    QWidget parent;
    ScrollBar bar(Qt::Vertical, &parent);
    bar.SetScrollInfo(Info(c.Min, c.Max, c.Page, c.Pos), true);
    const ScrollInfo_t info = Get(bar);
    EXPECT_EQ(info.nPage, c.WantPage);
    EXPECT_EQ(info.nPos, c.WantPos);
    EXPECT_EQ(bar.isEnabled(), c.Enabled);
    // The parent is never shown, so isVisible would be false here in any case; isVisibleTo asks
    // whether the bar would appear along with its parent.
    EXPECT_TRUE(bar.isVisibleTo(&parent)); // disabled, never hidden
}

// For 0..401 with page 300 the limit is 401 - 300 + 1 = 102, so 500 becomes 102 and -5 becomes 0.
// The range 0..101 holds 102 values, so a page of 300 is cut to 102 and the limit drops to 0. With
// 0..300 and page 300 the limit is 1, which is enough to keep the bar enabled.
INSTANTIATE_TEST_SUITE_P(Cases, ScrollBarClamp,
                         testing::Values(ClampCase{0, 401, 300, 500, 300, 102, true},
                                         ClampCase{0, 401, 300, -5, 300, 0, true},
                                         // The page covers the range: disabled, position 0.
                                         ClampCase{0, 101, 300, 7, 102, 0, false},
                                         ClampCase{0, 0, 0, 0, 0, 0, false},
                                         // One spare value: two positions.
                                         ClampCase{0, 300, 300, 1, 300, 1, true}));

TEST(ScrollBar, ReportsUserActionsAsScrollCodes) {
    QWidget parent;
    ScrollBar bar(Qt::Horizontal, &parent);
    bar.SetScrollInfo(Info(0, 401, 300, 51), true);
    std::vector<int> codes;
    std::vector<int> tracks;
    // The tracking position is read inside the handler, while the action is being reported, and
    // both vectors grow together, so one index names the same event in each.
    QObject::connect(&bar, &ScrollBar::Scroll, [&](const TWMScroll& m) {
        codes.push_back(m.ScrollCode);
        tracks.push_back(Get(bar).nTrackPos);
    });
    bar.triggerAction(QAbstractSlider::SliderSingleStepSub);
    bar.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    bar.triggerAction(QAbstractSlider::SliderPageStepSub);
    bar.triggerAction(QAbstractSlider::SliderPageStepAdd);
    bar.triggerAction(QAbstractSlider::SliderToMinimum);
    bar.triggerAction(QAbstractSlider::SliderToMaximum);
    bar.setSliderPosition(80); // dragging the thumb
    bar.setSliderDown(true);
    bar.setSliderDown(false); // releasing it
    // The order matters: six steps and jumps give one code each, then the drag gives its tracking
    // code, the final thumb position and the end of scrolling.
    EXPECT_EQ(codes,
              (std::vector<int>{SB_LINELEFT, SB_LINERIGHT, SB_PAGELEFT, SB_PAGERIGHT, SB_LEFT,
                                SB_RIGHT, SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL}));
    // Index 6 is the SB_THUMBTRACK entry, the first code after the six steps and jumps.
    EXPECT_EQ(tracks[6], 80); // the thumb's position while dragged
}

TEST(ScrollBar, StaysWhereItsOwnerLeavesIt) {
    QWidget parent;
    ScrollBar bar(Qt::Horizontal, &parent);
    bar.SetScrollInfo(Info(0, 401, 300, 51), true);
    // An owner that ignores a step leaves the bar where it was.
    bar.triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(bar.value(), 51);
    EXPECT_EQ(Get(bar).nPos, 51);
    // An owner that answers moves it.
    QObject::connect(&bar, &ScrollBar::Scroll, [&](const TWMScroll&) {
        // Starts from the current record but narrows the mask to SIF_POS, so that only the
        // position is being set; 7 lies within the limits 0 to 102. The call is made from inside
        // the signal, which the bar has to allow.
        ScrollInfo_t info = Get(bar);
        info.fMask = SIF_POS;
        info.nPos = 7;
        bar.SetScrollInfo(info, true);
    });
    bar.triggerAction(QAbstractSlider::SliderPageStepAdd);
    // By itself a page step of 300 from 51 would end at the limit, 102. Finding 7 shows that the
    // owner's answer outlasts the step.
    EXPECT_EQ(bar.value(), 7);
    EXPECT_EQ(Get(bar).nPos, 7);
}

// The looks a bar keeps are redrawn whenever what they show changes: at every step it paints
// what Qt's own bar with the same settings paints.
TEST(ScrollBar, PaintsWhatAPlainBarPaintsThroughEveryChange) {
    for (Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        SCOPED_TRACE(orientation == Qt::Horizontal ? "horizontal" : "vertical");
        const QSize size = orientation == Qt::Horizontal ? QSize(300, 14) : QSize(14, 300);
        ScrollBar bar(orientation, nullptr);
        QScrollBar plain(orientation);
        // Neither bar is in a layout, so both get the same fixed size; images of different sizes
        // would never compare equal.
        bar.resize(size);
        plain.resize(size);
        // One change after another, the first and second looks coming back in between.
        const std::vector<std::function<void(QScrollBar&)>> steps = {
            [](QScrollBar& b) { b.setRange(0, 500), b.setPageStep(300), b.setEnabled(true); },
            [](QScrollBar& b) { b.setEnabled(false); },
            [](QScrollBar& b) { b.setEnabled(true); },
            [](QScrollBar& b) { b.setEnabled(false); },
            [](QScrollBar& b) { b.setEnabled(true), b.setValue(120); },
            [](QScrollBar& b) { b.setPageStep(50); },
            [](QScrollBar& b) { b.setRange(0, 2000); },
            [](QScrollBar& b) { b.setLayoutDirection(Qt::RightToLeft); },
            [](QScrollBar& b) {
                QPalette palette = b.palette();
                palette.setColor(QPalette::Button, QColor(200, 40, 40));
                b.setPalette(palette);
            },
            [](QScrollBar& b) {
                // Grows the bar along its length only, so a picture kept for the old size no
                // longer fits.
                b.resize(b.size() +
                         (b.orientation() == Qt::Horizontal ? QSize(40, 0) : QSize(0, 40)));
            },
        };
        // The changes add up, so each step relies on the ones before it. Both bars take the same
        // step before their pictures are compared, and the traces name the orientation and step of
        // a failure.
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            steps[i](bar);
            steps[i](plain);
            // grab renders a widget into a pixmap without it having to be shown.
            EXPECT_EQ(bar.grab().toImage(), plain.grab().toImage());
        }
    }
}

} // namespace
