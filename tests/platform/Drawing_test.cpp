// Rectangles, hatches and text land on the pixels the controls ask for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include <QImage>
#include <QPainter>

#include "platform/Drawing.h"

namespace {

// None of the colours drawn below equals it, so a pixel still in this colour was not painted.
const QRgb Paper = qRgb(10, 20, 30);

QImage Canvas(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Paper);
    return image;
}

TEST(DrawRectangle, OutlinesTheOutermostPixelsAndFillsTheInside) {
    QImage canvas = Canvas(8, 8);
    {
        QPainter painter(&canvas);
        // The four numbers are left, top, right and bottom, with right and bottom excluded: the
        // outline runs along columns 1 and 5 and rows 2 and 6.
        DrawRectangle(painter, 1, 2, 6, 7, QColor(Qt::black), QColor(255, 0, 0));
    }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            QRgb want = Paper;
            if (x >= 1 && x < 6 && y >= 2 && y < 7)
                want = (x == 1 || x == 5 || y == 2 || y == 6) ? qRgb(0, 0, 0) : qRgb(255, 0, 0);
            ASSERT_EQ(canvas.pixel(x, y), want) << x << "," << y;
        }
}

TEST(DrawRectangle, WithoutBrushLeavesTheInsideAndWithoutPenTheOutline) {
    QImage canvas = Canvas(6, 6);
    {
        QPainter painter(&canvas);
        DrawRectangle(painter, 0, 0, 6, 6, QColor(Qt::white), std::nullopt);
        // Without a pen the outermost pixels, at -1 and 2, are left out rather than filled, so the
        // blue covers only 0 and 1 each way and pixel (2, 2) keeps the paper.
        DrawRectangle(painter, -1, -1, 3, 3, std::nullopt, QColor(0, 0, 255));
    }
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(0, 0, 255)); // inside of the second, over the outline
    EXPECT_EQ(canvas.pixel(1, 1), qRgb(0, 0, 255));
    EXPECT_EQ(canvas.pixel(2, 2), Paper);
    EXPECT_EQ(canvas.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(3, 3), Paper);
}

TEST(FillHatchRect, UsesOnlyLineAndGapColoursAndJoinsNeighbouringFills) {
    const QColor lines(0xC0, 0xC0, 0xC0);
    const QColor gaps(0x80, 0x80, 0x80);
    QImage whole = Canvas(24, 16);
    QImage parts = Canvas(24, 16);
    {
        QPainter painter(&whole);
        FillHatchRect(painter, 0, 0, 24, 16, lines, gaps);
    }
    {
        QPainter painter(&parts);
        // The three parts tile the same 24 x 16 area. Their corners at 5 and 9 would show a seam
        // if the pattern started afresh at each rectangle instead of at a point common to all
        // fills.
        FillHatchRect(painter, 0, 0, 5, 16, lines, gaps);
        FillHatchRect(painter, 5, 0, 24, 9, lines, gaps);
        FillHatchRect(painter, 5, 9, 24, 16, lines, gaps);
    }
    // The set must end up with exactly two colours, so a smoothed or blended line would add a
    // third and fail.
    std::set<QRgb> colours;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            colours.insert(whole.pixel(x, y));
            ASSERT_EQ(parts.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
        }
    EXPECT_EQ(colours, (std::set<QRgb>{lines.rgb(), gaps.rgb()}));
    // Diagonal lines: the pattern repeats along both diagonals.
    EXPECT_EQ(whole.pixel(3, 3), whole.pixel(4, 4));
    EXPECT_EQ(whole.pixel(3, 4), whole.pixel(4, 3));
}

TEST(FillHatchRect, EmptyRectanglesDrawNothing) {
    QImage canvas = Canvas(4, 4);
    {
        QPainter painter(&canvas);
        // This one has no width; the next two have their bottom above their top and their right
        // edge left of the left one.
        FillHatchRect(painter, 2, 0, 2, 4, Qt::white, Qt::black);
        FillHatchRect(painter, 0, 3, 4, 1, Qt::white, Qt::black);
        FillSolidRect(painter, 3, 0, 1, 4, Qt::white);
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(canvas.pixel(x, y), Paper);
}

TEST(DrawTextA, CentresTheTextAndPaintsItsBackgroundInsideTheRectangleOnly) {
    QImage canvas = Canvas(60, 30);
    // QRect takes a width and a height, so this one spans columns 10 to 49 and rows 5 to 24.
    const QRect rect(10, 5, 40, 20);
    {
        QPainter painter(&canvas);
        DrawTextA(painter, rect, QStringLiteral("240"), DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                  QColor(Qt::black), QColor(Qt::white));
    }
    // With nothing painted, left stays 60 and right stays -1, and the centring check would still
    // pass as 50 - 50. The count of dark pixels is what catches that case.
    int left = 60, right = -1, dark = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            const QRgb p = canvas.pixel(x, y);
            if (!rect.contains(x, y)) {
                ASSERT_EQ(p, Paper) << x << "," << y;
                continue;
            }
            // Counts the white background of the text as well as its glyphs, so left and right
            // bound the whole painted strip.
            if (p != Paper) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
            if (qGray(p) < 128)
                ++dark;
        }
    EXPECT_GT(dark, 0); // the glyphs
    EXPECT_GT(left, rect.left());
    EXPECT_LT(right, rect.right());
    // A leftover that cannot be halved evenly makes the margins differ, hence the tolerance.
    EXPECT_LE(std::abs((left - rect.left()) - (rect.right() - right)), 2); // centred
}

} // namespace
