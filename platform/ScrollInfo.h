#pragma once
// Scroll bars that keep a range, a page and a position the way the controls' scrolling
// arithmetic expects, and that report the user's scroll actions as scroll codes 0..8.
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>

#include <cstdint>

// Which members of ScrollInfo_t a call reads or fills.
enum : unsigned {
    SIF_RANGE = 0x01,
    SIF_PAGE = 0x02,
    SIF_POS = 0x04,
    SIF_DISABLENOSCROLL = 0x08,
    SIF_TRACKPOS = 0x10,
    SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS,
};

// Scroll codes of the scroll messages.
enum : int {
    SB_LINEUP = 0,
    SB_LINELEFT = 0,
    SB_LINEDOWN = 1,
    SB_LINERIGHT = 1,
    SB_PAGEUP = 2,
    SB_PAGELEFT = 2,
    SB_PAGEDOWN = 3,
    SB_PAGERIGHT = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_LEFT = 6,
    SB_BOTTOM = 7,
    SB_RIGHT = 7,
    SB_ENDSCROLL = 8,
};

struct ScrollInfo_t {
    unsigned fMask = 0;
    int nMin = 0;
    int nMax = 0;       // the last value of the range, not the last position
    unsigned nPage = 0; // values one page shows
    int nPos = 0;
    int nTrackPos = 0; // where the thumb is while it is being dragged
};

// One scroll message: its code and the 16-bit thumb position.
struct TWMScroll {
    std::int16_t ScrollCode = 0;
    std::int16_t Pos = 0;
};

// A scroll bar whose positions run from nMin to nMax - (nPage - 1); it is disabled, not hidden,
// while its page covers the whole range.
class ScrollBar : public QScrollBar {
    Q_OBJECT
public:
    ScrollBar(Qt::Orientation orientation, QWidget* parent);

    // Sets the members that info.fMask names, then keeps the page within the range and the
    // position within its limits.
    void SetScrollInfo(const ScrollInfo_t& info, bool redraw);
    // Fills the members that info.fMask names.
    void GetScrollInfo(ScrollInfo_t& info) const;

signals:
    // A user action on the bar, as a scroll message.
    void Scroll(const TWMScroll& message);

protected:
    // Paints from the last two looks drawn while the mouse is away: disabling and enabling
    // the window around a long operation then costs no new drawing.
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A look of the bar drawn once, and everything the style drew it from.
    struct Look {
        QPixmap Pixmap;
        const QStyle* Style = nullptr;
        QStyle::State State;
        Qt::LayoutDirection Direction = Qt::LeftToRight;
        QRect Rect;
        qint64 Palette = 0;
        int Minimum = 0, Maximum = 0, Position = 0, Value = 0, SingleStep = 0, PageStep = 0;
        bool UpsideDown = false;
        qreal PixelRatio = 1;
        bool Matches(const Look& other) const;
    };
    Look Looks[2];
    int NextLook = 0; // the entry the next new look replaces

    void ActionTriggered(int action);
    void ActionCode(int action);
    void Released();
    void Send(int code);

    int Min = 0;
    int Max = 0;
    unsigned Page = 0;
    int Pos = 0;
};
