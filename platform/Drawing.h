#pragma once
// Rectangles, hatched fills and text drawn on exact pixels, with the rules of the controls'
// canvas: a rectangle (left, top, right, bottom) covers left..right-1 and top..bottom-1.
#include <optional>

#include <QColor>
#include <QString>

class QPainter;
class QRect;

// Fills (left, top, right, bottom) with a solid colour; nothing when it is empty.
void FillSolidRect(QPainter& painter, int left, int top, int right, int bottom, QColor colour);

// Fills (left, top, right, bottom) with a diagonal cross-hatch: lines in hatch on background,
// the pattern anchored at the device's origin so that neighbouring fills join up.
void FillHatchRect(QPainter& painter, int left, int top, int right, int bottom, QColor hatch,
                   QColor background);

// A rectangle with a 1-pixel outline in pen on its outermost pixels and its inside filled with
// brush; an empty pen or brush draws no outline or no inside.
void DrawRectangle(QPainter& painter, int left, int top, int right, int bottom,
                   std::optional<QColor> pen, std::optional<QColor> brush);

// Text layout flags.
enum : unsigned {
    DT_LEFT = 0x00,
    DT_CENTER = 0x01,
    DT_RIGHT = 0x02,
    DT_VCENTER = 0x04,
    DT_BOTTOM = 0x08,
    DT_SINGLELINE = 0x20,
};

// Draws one line of text in the painter's font, placed in rect by format and clipped to it;
// with a background colour the text's cell box is filled first (opaque background mode).
void DrawTextA(QPainter& painter, const QRect& rect, const QString& text, unsigned format,
               QColor textColour, std::optional<QColor> background);
