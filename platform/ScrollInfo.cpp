#include "platform/ScrollInfo.h"

#include <algorithm>
#include <cstdint>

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

    const std::int64_t span = std::max<std::int64_t>(std::int64_t(Max) - Min + 1, 0);
    if (std::int64_t(Page) > span)
        Page = unsigned(span);
    const std::int64_t last =
        std::max<std::int64_t>(Min, std::int64_t(Max) - std::max<std::int64_t>(Page, 1) + 1);
    Pos = int(std::clamp<std::int64_t>(Pos, Min, last));

    // The Qt bar's positions are the same numbers; signals do not come back to Scroll.
    setRange(Min, int(last));
    setPageStep(int(std::min<std::int64_t>(Page, INT32_MAX)));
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
    if (info.fMask & SIF_TRACKPOS)
        info.nTrackPos = sliderPosition();
}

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

void ScrollBar::Released() {
    Send(SB_THUMBPOSITION);
    Send(SB_ENDSCROLL);
}

void ScrollBar::Send(int code) {
    TWMScroll message;
    message.ScrollCode = std::int16_t(code);
    message.Pos = std::int16_t(sliderPosition());
    emit Scroll(message);
}
