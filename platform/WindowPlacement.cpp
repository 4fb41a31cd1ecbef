/*
 * Moves a window's place and state between a widget and a 44-byte record. GetWindowPlacement fills
 * the record and ToBytes lays it out; on the way back FromBytes reads it without judging the
 * values, and SetWindowPlacement checks the rectangle before using it.
 */
#include "platform/WindowPlacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace {

void Put(std::uint8_t* at, std::int32_t value) {
    // Shifting the unsigned value gives the same bytes on a machine of either byte order: 258
    // becomes 2, 1, 0, 0.
    const auto v = std::uint32_t(value);
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(v >> (8 * i));
}

std::int32_t Get(const std::uint8_t* at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(at[i]) << (8 * i);
    return std::int32_t(v);
}

} // namespace

std::array<std::uint8_t, WindowPlacement_t::Size> WindowPlacement_t::ToBytes() const {
    std::array<std::uint8_t, Size> bytes{};
    // This order is the layout of the record, 11 fields of 4 bytes making 44. FromBytes lists the
    // same order, and the two must change together.
    const std::int32_t fields[11] = {length,
                                     flags,
                                     showCmd,
                                     ptMinPosition[0],
                                     ptMinPosition[1],
                                     ptMaxPosition[0],
                                     ptMaxPosition[1],
                                     rcNormalPosition[0],
                                     rcNormalPosition[1],
                                     rcNormalPosition[2],
                                     rcNormalPosition[3]};
    for (int i = 0; i < 11; ++i)
        Put(bytes.data() + 4 * i, fields[i]);
    return bytes;
}

// Reads 44 bytes from the pointer, so the caller must supply at least that many. The length field
// is taken as read and not compared with Size.
WindowPlacement_t WindowPlacement_t::FromBytes(const std::uint8_t* bytes) {
    WindowPlacement_t p;
    std::int32_t* fields[11] = {&p.length,
                                &p.flags,
                                &p.showCmd,
                                &p.ptMinPosition[0],
                                &p.ptMinPosition[1],
                                &p.ptMaxPosition[0],
                                &p.ptMaxPosition[1],
                                &p.rcNormalPosition[0],
                                &p.rcNormalPosition[1],
                                &p.rcNormalPosition[2],
                                &p.rcNormalPosition[3]};
    for (int i = 0; i < 11; ++i)
        *fields[i] = Get(bytes + 4 * i);
    return p;
}

WindowPlacement_t GetWindowPlacement(const QWidget* window) {
    WindowPlacement_t p;
    // In these three states geometry() is not the restored rectangle, so normalGeometry() is
    // asked.
    const QRect r = window->isMaximized() || window->isMinimized() || window->isFullScreen()
                        ? window->normalGeometry()
                        : window->geometry();
    p.rcNormalPosition[0] = r.left();
    p.rcNormalPosition[1] = r.top();
    // The right and bottom edges lie one past the last pixel: left 10 and width 100 give 110,
    // where QRect::right() would give 109.
    p.rcNormalPosition[2] = r.left() + r.width();
    p.rcNormalPosition[3] = r.top() + r.height();
    // Minimised is tested first, since a window can be minimised and maximised at once. Full
    // screen is recorded as normal.
    p.showCmd = window->isMinimized()   ? WindowPlacement_t::SW_SHOWMINIMIZED
                : window->isMaximized() ? WindowPlacement_t::SW_SHOWMAXIMIZED
                                        : WindowPlacement_t::SW_SHOWNORMAL;
    return p;
}

void SetWindowPlacement(QWidget* window, const WindowPlacement_t& p) {
    // 64-bit differences, because two 32-bit edges can lie further apart than an int holds.
    const std::int64_t w = std::int64_t(p.rcNormalPosition[2]) - p.rcNormalPosition[0];
    const std::int64_t h = std::int64_t(p.rcNormalPosition[3]) - p.rcNormalPosition[1];
    // A record with default values has an empty rectangle: the window keeps its geometry and just
    // takes the state.
    if (w > 0 && h > 0 && w < 100000 && h < 100000) {
        QRect r(p.rcNormalPosition[0], p.rcNormalPosition[1], int(w), int(h));
        bool visible = false;
        for (QScreen* screen : QGuiApplication::screens())
            visible = visible || screen->availableGeometry().intersects(r);
        if (!visible)
            if (QScreen* primary = QGuiApplication::primaryScreen()) {
                const QRect area = primary->availableGeometry();
                // Shrunk before it is moved: 3000 x 500 on an area of 1920 x 1080 becomes 1920 x
                // 500 at the area's corner.
                r.setSize(r.size().boundedTo(area.size()));
                r.moveTopLeft(area.topLeft());
            }
        window->setGeometry(r);
    }
    // The state follows the geometry, so that a maximised window has the rectangle above to return
    // to. An unknown code restores the window.
    switch (p.showCmd) {
    case WindowPlacement_t::SW_SHOWMINIMIZED:
        window->setWindowState(Qt::WindowMinimized);
        break;
    case WindowPlacement_t::SW_SHOWMAXIMIZED:
        window->setWindowState(Qt::WindowMaximized);
        break;
    default:
        window->setWindowState(Qt::WindowNoState);
        break;
    }
}
