/*
 * Paints rectangles, hatches and single lines of text through a QPainter. The solid fill is the
 * building block: the outlined rectangle is made of such fills, which skip empty areas. The hatch
 * and text functions change painter settings between save and restore, so the caller's state
 * survives.
 */
#include "platform/Drawing.h"

#include <QBrush>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>

void FillSolidRect(QPainter& painter, int left, int top, int right, int bottom, QColor colour) {
    if (right <= left || bottom <= top)
        return;
    painter.fillRect(QRect(left, top, right - left, bottom - top), colour);
}

void FillHatchRect(QPainter& painter, int left, int top, int right, int bottom, QColor hatch,
                   QColor background) {
    if (right <= left || bottom <= top)
        return;
    painter.save();
    // Opaque mode paints the gaps between the hatch lines; otherwise what lay underneath would
    // show through.
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(background);
    painter.setBrushOrigin(0, 0);
    painter.fillRect(QRect(left, top, right - left, bottom - top),
                     QBrush(hatch, Qt::DiagCrossPattern));
    painter.restore();
}

void DrawRectangle(QPainter& painter, int left, int top, int right, int bottom,
                   std::optional<QColor> pen, std::optional<QColor> brush) {
    if (right <= left || bottom <= top)
        return;
    // The inside is inset by one pixel even without a pen, leaving the outermost pixels untouched.
    // (0, 0, 10, 5) fills columns 1..8 and rows 1..3; a rectangle up to 2 pixels wide has no
    // inside.
    if (brush)
        FillSolidRect(painter, left + 1, top + 1, right - 1, bottom - 1, *brush);
    if (!pen)
        return;
    // Four filled strips instead of a stroke, so the outline lands on exactly these pixels.
    FillSolidRect(painter, left, top, right, top + 1, *pen);
    FillSolidRect(painter, left, bottom - 1, right, bottom, *pen);
    FillSolidRect(painter, left, top + 1, left + 1, bottom - 1, *pen);
    FillSolidRect(painter, right - 1, top + 1, right, bottom - 1, *pen);
}

void DrawTextA(QPainter& painter, const QRect& rect, const QString& text, unsigned format,
               QColor textColour, std::optional<QColor> background) {
    const QFontMetrics metrics(painter.font());
    const int width = metrics.horizontalAdvance(text);
    const int height = metrics.height();
    int x = rect.left();
    // Text wider than rect gets a negative offset when centred, so both its ends are clipped.
    // DT_CENTER wins over DT_RIGHT.
    if (format & DT_CENTER)
        x = rect.left() + (rect.width() - width) / 2;
    else if (format & DT_RIGHT)
        x = rect.left() + rect.width() - width;
    int y = rect.top();
    // The vertical flags count only together with DT_SINGLELINE; without it the text stays at the
    // top.
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
        y = rect.top() + (rect.height() - height) / 2;
    else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM))
        y = rect.top() + rect.height() - height;
    const QRect cell(x, y, width, height);

    painter.save();
    // Intersecting keeps a clip the caller has already set.
    painter.setClipRect(rect, Qt::IntersectClip);
    if (background)
        painter.fillRect(cell & rect, *background);
    painter.setPen(textColour);
    // drawText takes the baseline, so the ascent is added to the top of the cell.
    painter.drawText(x, y + metrics.ascent(), text);
    painter.restore();
}
