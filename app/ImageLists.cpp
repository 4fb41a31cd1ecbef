/*
 * Paints the small pictures that actions and windows refer to by their place in one list.
 * MakeEnableImageList appends them in a fixed order; each entry hands a paint routine to Draw,
 * which supplies a fresh pixmap and painter and returns the icon. Shapes are drawn by small
 * helpers, several of them used by more than one picture. Changing the order shifts every
 * ImageIndex that refers to the list.
 */
#include "app/ImageLists.h"

#include <functional>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QIcon Draw(const std::function<void(QPainter&)>& paint) {
    QPixmap pixmap(16, 16);
    // A new QPixmap has undefined content, so it must be cleared before anything is painted.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    paint(p);
    // The painter must let go of the pixmap before the icon takes it. Each picture has its own
    // painter, so settings such as Magnifier's antialiasing do not carry over.
    p.end();
    return QIcon(pixmap);
}

const QColor Ink(40, 40, 48);

void Page(QPainter& p) {
    p.setPen(Ink);
    p.setBrush(Qt::white);
    p.drawPolygon(
        QPolygon({QPoint(3, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14), QPoint(3, 14)}));
    p.drawLine(10, 1, 10, 4);
    p.drawLine(10, 4, 13, 4);
}

void Magnifier(QPainter& p, bool plus) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(Ink, 1.5));
    p.setBrush(QColor(200, 228, 255));
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    p.setPen(QPen(Ink, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
    p.setPen(QPen(Ink, 1.5));
    // The circle spans 1.5 to 10.5 and is centred on 6, where the bars of the plus cross.
    p.drawLine(QPointF(3.5, 6), QPointF(8.5, 6));
    if (plus)
        p.drawLine(QPointF(6, 3.5), QPointF(6, 8.5));
}

// A grid of n x n colour cells.
void Cells(QPainter& p, int n) {
    // n must lie between 1 and 14, or the cells vanish or the division fails. 7 gives cells of 2
    // pixels and 2 gives cells of 7, both filling 14 pixels. For n = 2 the hues are 0, 90, 180 and
    // 270; for 7 the largest is 48 * 360 / 49 = 352, within Qt's limit of 359.
    const int size = 14 / n;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            p.fillRect(1 + x * size, 1 + y * size, size, size,
                       QColor::fromHsv((x * n + y) * 360 / (n * n), 200, 230));
    p.setPen(Ink);
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, n * size + 1, n * size + 1);
}

void Checker(QPainter& p, const QRect& r) {
    // Whole 3 x 3 squares are painted, so a side that is no multiple of 3 runs over: 14 pixels
    // from 1 reach 15 instead of 14. Such callers draw their frame afterwards to cover that edge.
    for (int y = r.top(); y <= r.bottom(); y += 3)
        for (int x = r.left(); x <= r.right(); x += 3)
            p.fillRect(x, y, 3, 3,
                       ((x - r.left()) / 3 + (y - r.top()) / 3) % 2 ? QColor(200, 200, 200)
                                                                    : Qt::white);
}

void Strip(QPainter& p) {
    const QColor colours[4] = {QColor(220, 50, 50), QColor(60, 180, 70), QColor(50, 90, 220),
                               QColor(240, 200, 40)};
    for (int i = 0; i < 4; ++i)
        p.fillRect(1 + i * 3, 11, 3, 4, colours[i]);
    p.setPen(Ink);
    p.setBrush(Qt::NoBrush);
    // The strip fills rows 10 to 15, which leaves the rows above to the pictures that use it.
    p.drawRect(0, 10, 13, 5);
}

} // namespace

QList<QIcon> MakeEnableImageList() {
    QList<QIcon> list;
    // 0: the program: a small texture with a checkerboard corner.
    list << Draw([](QPainter& p) {
        Checker(p, QRect(1, 1, 14, 14));
        p.fillRect(1, 1, 9, 9, QColor(70, 130, 200));
        p.setPen(Ink);
        p.drawRect(0, 0, 15, 15);
    });
    // 1: new.
    list << Draw([](QPainter& p) {
        Page(p);
        p.setPen(QColor(230, 170, 0));
        p.drawLine(5, 8, 11, 8);
        p.drawLine(8, 5, 8, 11);
    });
    // 2: open.
    list << Draw([](QPainter& p) {
        p.setPen(Ink);
        p.setBrush(QColor(240, 200, 90));
        p.drawPolygon(QPolygon({QPoint(1, 3), QPoint(6, 3), QPoint(7, 5), QPoint(14, 5),
                                QPoint(14, 13), QPoint(1, 13)}));
        p.setBrush(QColor(250, 225, 140));
        p.drawPolygon(QPolygon({QPoint(3, 7), QPoint(15, 7), QPoint(13, 13), QPoint(1, 13)}));
    });
    // 3: save.
    list << Draw([](QPainter& p) {
        p.setPen(Ink);
        p.setBrush(QColor(60, 100, 170));
        p.drawRect(1, 1, 13, 13);
        p.fillRect(4, 2, 8, 5, Qt::white);
        p.fillRect(4, 9, 8, 5, QColor(200, 200, 210));
        p.fillRect(9, 3, 2, 3, Ink);
    });
    // 4, 5: zoom in and out.
    list << Draw([](QPainter& p) { Magnifier(p, true); });
    list << Draw([](QPainter& p) { Magnifier(p, false); });
    // 6: 256 colours: a fine grid; 7: 16 colours: a coarse one.
    list << Draw([](QPainter& p) { Cells(p, 7); });
    list << Draw([](QPainter& p) { Cells(p, 2); });
    // 8: 32 bits: colour over a checkerboard with a gradient of alpha.
    list << Draw([](QPainter& p) {
        Checker(p, QRect(1, 1, 14, 14));
        QLinearGradient g(0, 0, 16, 0);
        g.setColorAt(0, QColor(220, 60, 60, 40));
        g.setColorAt(1, QColor(220, 60, 60, 255));
        p.fillRect(1, 4, 14, 8, g);
        p.setPen(Ink);
        p.drawRect(0, 0, 15, 15);
    });
    // 9: alpha to 1: a transparent cell moving to the second place.
    list << Draw([](QPainter& p) {
        Checker(p, QRect(9, 1, 6, 6));
        p.setPen(Ink);
        p.setBrush(Qt::NoBrush);
        p.drawRect(8, 0, 7, 7);
        p.fillRect(1, 10, 5, 5, QColor(90, 160, 90));
        Checker(p, QRect(7, 10, 5, 5));
        // Drawn after the checkerboard, whose squares run one pixel over into column 12 and row
        // 15.
        p.drawRect(0, 9, 12, 6);
        p.drawLine(6, 9, 6, 15);
        p.drawLine(5, 3, 1, 3);
        p.drawLine(1, 3, 1, 7);
        p.drawLine(0, 6, 2, 6);
    });
    // 10: arrange: two cells with crossing arrows.
    list << Draw([](QPainter& p) {
        p.fillRect(1, 1, 5, 5, QColor(220, 60, 60));
        p.fillRect(10, 10, 5, 5, QColor(50, 90, 220));
        p.setPen(Ink);
        p.drawLine(7, 3, 13, 3);
        p.drawLine(13, 3, 13, 8);
        p.drawLine(12, 7, 14, 7);
        p.drawLine(9, 12, 3, 12);
        p.drawLine(3, 12, 3, 8);
        p.drawLine(2, 9, 4, 9);
    });
    // 11: adjust: a strip of colours under two sliders.
    list << Draw([](QPainter& p) {
        Strip(p);
        p.setPen(Ink);
        p.drawLine(1, 2, 14, 2);
        p.drawLine(1, 6, 14, 6);
        p.fillRect(4, 0, 3, 5, QColor(230, 170, 0));
        // Both knobs are 5 high and centred on their lines at rows 2 and 6; the lower one ends at
        // row 8, clear of the strip.
        p.fillRect(9, 4, 3, 5, QColor(230, 170, 0));
    });
    // 12: export: a strip of colours with an arrow leaving it.
    list << Draw([](QPainter& p) {
        Strip(p);
        p.setPen(QPen(QColor(30, 140, 60), 2));
        p.drawLine(7, 8, 7, 2);
        p.drawLine(4, 4, 7, 1);
        p.drawLine(10, 4, 7, 1);
    });
    return list;
}
