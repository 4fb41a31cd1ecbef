/*
 * Holds range, page and position in Min, Max, Page and Pos and copies them to the Qt bar, so the
 * numbers the owner set decide what is shown. SetScrollInfo is where those four are changed: it
 * clamps them and passes the result to Qt. A user action comes in from Qt, goes out through Send
 * as a Scroll message, and the owner answers by calling SetScrollInfo. Painting stands apart:
 * paintEvent reuses up to two kept pixmaps, compared by Look::Matches, and changeEvent drops them.
 */
#include "platform/ScrollInfo.h"

#include <algorithm>
#include <cstdint>

#include <QGuiApplication>
#include <QPainter>
#include <QStyleOptionSlider>

ScrollBar::ScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
    setRange(0, 0);
    setSingleStep(1);
    setEnabled(false);
    connect(this, &QAbstractSlider::actionTriggered, this, &ScrollBar::ActionTriggered);
    connect(this, &QAbstractSlider::sliderReleased, this, &ScrollBar::Released);
}

void ScrollBar::SetScrollInfo(const ScrollInfo_t& info, bool redraw) {
    if (info.fMask & SIF_RANGE) {
        Min = info.nMin;
        Max = info.nMax;
    }
    if (info.fMask & SIF_PAGE)
        Page = info.nPage;
    if (info.fMask & SIF_POS)
        Pos = info.nPos;

    // 64-bit arithmetic, since Max - Min + 1 can exceed an int. A Max below Min counts as an empty
    // range, which brings the page down to 0.
    const std::int64_t span = std::max<std::int64_t>(std::int64_t(Max) - Min + 1, 0);
    if (std::int64_t(Page) > span)
        Page = unsigned(span);
    // With Min 0, Max 99 and Page 10 the last position is 90. A page of 0 counts as 1 here and
    // gives 99; an empty range gives Min, so the clamp below has valid limits.
    const std::int64_t last =
        std::max<std::int64_t>(Min, std::int64_t(Max) - std::max<std::int64_t>(Page, 1) + 1);
    Pos = int(std::clamp<std::int64_t>(Pos, Min, last));

    // The Qt bar's positions are the same numbers; signals do not come back to Scroll.
    setRange(Min, int(last));
    setPageStep(int(std::min<std::int64_t>(Page, INT32_MAX)));
    // Must follow setRange, because Qt clamps a value to the range it has at that moment.
    setValue(Pos);
    setEnabled(last > Min);
    if (redraw)
        update();
}

void ScrollBar::GetScrollInfo(ScrollInfo_t& info) const {
    if (info.fMask & SIF_RANGE) {
        info.nMin = Min;
        info.nMax = Max;
    }
    if (info.fMask & SIF_PAGE)
        info.nPage = Page;
    if (info.fMask & SIF_POS)
        info.nPos = Pos;
    // The live thumb position, which during a drag can differ from Pos until the owner has
    // answered.
    if (info.fMask & SIF_TRACKPOS)
        info.nTrackPos = sliderPosition();
}

// Qt emits actionTriggered after moving the slider position but before taking it as the value.
// Send therefore reports the place Qt proposes, and the position set afterwards is the one that
// becomes the value.
void ScrollBar::ActionTriggered(int action) {
    ActionCode(action);
    // The bar shows what the owner set in answer, not where Qt's own step would have put it.
    setSliderPosition(Pos);
}

void ScrollBar::ActionCode(int action) {
    switch (action) {
    case SliderSingleStepSub:
        return Send(SB_LINEUP);
    case SliderSingleStepAdd:
        return Send(SB_LINEDOWN);
    case SliderPageStepSub:
        return Send(SB_PAGEUP);
    case SliderPageStepAdd:
        return Send(SB_PAGEDOWN);
    case SliderToMinimum:
        return Send(SB_TOP);
    case SliderToMaximum:
        return Send(SB_BOTTOM);
    case SliderMove:
        return Send(SB_THUMBTRACK);
    default:
        return;
    }
}

// The end of a thumb drag: first the final position, then the end code. Line and page steps send
// no end code.
void ScrollBar::Released() {
    Send(SB_THUMBPOSITION);
    Send(SB_ENDSCROLL);
}

void ScrollBar::Send(int code) {
    TWMScroll message;
    message.ScrollCode = std::int16_t(code);
    // Keeps the low 16 bits of the position; GetScrollInfo with SIF_TRACKPOS gives the full
    // number.
    message.Pos = std::int16_t(sliderPosition());
    emit Scroll(message);
}

// An entry without a pixmap matches nothing, so unused and dropped entries are passed over.
bool ScrollBar::Look::Matches(const Look& other) const {
    return !Pixmap.isNull() && Style == other.Style && State == other.State &&
           Direction == other.Direction && Rect == other.Rect && Palette == other.Palette &&
           Minimum == other.Minimum && Maximum == other.Maximum && Position == other.Position &&
           Value == other.Value && SingleStep == other.SingleStep && PageStep == other.PageStep &&
           UpsideDown == other.UpsideDown && PixelRatio == other.PixelRatio;
}

void ScrollBar::changeEvent(QEvent* event) {
    // A new style may come at the address of the old one: nothing drawn by the old is kept.
    if (event->type() == QEvent::StyleChange)
        for (Look& kept : Looks)
            kept = Look();
    QScrollBar::changeEvent(event);
}

void ScrollBar::paintEvent(QPaintEvent* event) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    // Under the mouse or while a button is held Qt's own painting shows the part hovered or
    // pressed; a bar that fades in and out is not kept either.
    if (underMouse() || QGuiApplication::mouseButtons() != Qt::NoButton ||
        style()->styleHint(QStyle::SH_ScrollBar_Transient, &option, this)) {
        QScrollBar::paintEvent(event);
        return;
    }
    option.activeSubControls = QStyle::SC_None;
    Look look;
    look.Style = style();
    look.State = option.state;
    look.Direction = option.direction;
    look.Rect = option.rect;
    look.Palette = option.palette.cacheKey();
    look.Minimum = option.minimum;
    look.Maximum = option.maximum;
    look.Position = option.sliderPosition;
    look.Value = option.sliderValue;
    look.SingleStep = option.singleStep;
    look.PageStep = option.pageStep;
    look.UpsideDown = option.upsideDown;
    look.PixelRatio = devicePixelRatioF();
    Look* found = nullptr;
    for (Look& kept : Looks)
        if (kept.Matches(look))
            found = &kept;
    if (!found) {
        // Sized in device pixels: a bar of 16 x 200 at ratio 2 gets a pixmap of 32 x 400, which is
        // drawn and shown in logical units.
        look.Pixmap = QPixmap(option.rect.size() * look.PixelRatio);
        look.Pixmap.setDevicePixelRatio(look.PixelRatio);
        look.Pixmap.fill(Qt::transparent);
        QPainter drawing(&look.Pixmap);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &drawing, this);
        // The painter must let go of the pixmap before it is moved into Looks.
        drawing.end();
        found = &Looks[NextLook];
        // Switches between 0 and 1, so the next new look replaces the older drawing.
        NextLook = 1 - NextLook;
        *found = std::move(look);
    }
    QPainter painter(this);
    painter.drawPixmap(option.rect.topLeft(), found->Pixmap);
}
