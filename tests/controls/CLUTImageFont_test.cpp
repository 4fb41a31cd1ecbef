// The palette grid keeps its own 12-pixel form font: under a larger desktop font its headings
// and row labels still fit their cells.
#include "controls/CLUTImage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "controls/PixelImage.h"
#include "image/CLUT.h"
#include "platform/Form.h"

namespace {

// The desktop's font at the given size while it lives.
class AppFontSize {
public:
    // Saved is initialised before this body runs, so it holds the font from before the change.
    explicit AppFontSize(int pointSize) {
        QFont font = Saved;
        font.setPointSize(pointSize);
        QApplication::setFont(font);
    }
    // Runs also when a failed ASSERT leaves the test early, so later tests find the old font.
    ~AppFontSize() { QApplication::setFont(Saved); }

private:
    const QFont Saved = QApplication::font();
};

// The threshold ignores near-white pixels but counts the darker part of smoothed glyph edges.
bool Ink(QRgb pixel) {
    return qGray(pixel) < 250;
}

int InkIn(const QImage& img, const QRect& rect) {
    int n = 0;
    // QRect's bottom and right are the last pixels inside it, hence <=.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += Ink(img.pixel(x, y));
    return n;
}

// The ink of the text drawn where nothing can cut it.
int InkOfText(const QFont& font, const QString& text) {
    QImage img(200, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&img);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(50, 50, text);
    }
    return InkIn(img, img.rect());
}

TEST(CLUTImageFont, LabelsFitTheirCellsUnderAnElevenPointDesktopFont) {
    AppFontSize desktop(11);
    ASSERT_EQ(QApplication::font().pointSize(), 11);
    TCLUTImage grid;
    CLUT_t clut(CF_RGB24, 256);
    for (int i = 0; i < 256; ++i)
        clut.SetColor(i, RGBA_t(255, 255, 255, 0x80)); // white boxes: only the labels have ink
    grid.SetCLUT(&clut);

    const QFont font = grid.font();
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_EQ(QFontInfo(font).family(), QFontInfo(FormFont()).family());
    const QFontMetrics metrics(font);
    EXPECT_LE(metrics.height(), TCLUTImage::GridTop + 1);

    // The same pixel format as in InkOfText, so that the counts can be compared.
    const QImage img = grid.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The cells below are computed in image pixels, so a scaled or resized grab would put them in
    // the wrong place.
    ASSERT_EQ(img.size(), QSize(TCLUTImage::GridWidth, TCLUTImage::GridHeight));
    for (int c = 0; c < 16; ++c) {
        const QString text = QString::number(c);
        EXPECT_LE(metrics.horizontalAdvance(text), TCLUTImage::BoxSize) << c;
        const QRect cell(TCLUTImage::GridLeft + TCLUTImage::BoxSize * c, 0, TCLUTImage::BoxSize,
                         TCLUTImage::GridTop);
        const int ink = InkOfText(font, text);
        // Rules out a blank reference, which an empty cell would match.
        ASSERT_GT(ink, 0);
        // Equality works both ways: a cut label has less ink, a neighbour's spill or a grid line
        // adds some.
        EXPECT_EQ(InkIn(img, cell), ink) << "heading " << c << " is cut";
    }
    for (int r = 0; r < 16; ++r) {
        const QString text = QString::number(16 * r);
        EXPECT_LE(metrics.horizontalAdvance(text), TCLUTImage::GridLeft - 1) << r;
        // One pixel column short of the boxes, the same width the label was measured against.
        const QRect cell(0, TCLUTImage::GridTop + TCLUTImage::BoxSize * r, TCLUTImage::GridLeft - 1,
                         TCLUTImage::BoxSize);
        EXPECT_EQ(InkIn(img, cell), InkOfText(font, text)) << "row label " << 16 * r << " is cut";
    }
}

TEST(CLUTImageFont, BothControlsKeepTheFormFontWhateverTheDesktopsFont) {
    AppFontSize desktop(11);
    TCLUTImage grid;
    TPixelImage view;
    EXPECT_EQ(grid.font(), FormFont());
    EXPECT_EQ(view.font(), FormFont());
    // Set while both controls exist, unlike the first change. The destructor of desktop undoes
    // this one too, as it restores the font saved at the start.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
    // A later change of the desktop's font neither.
    EXPECT_EQ(grid.font(), FormFont());
    EXPECT_EQ(view.font(), FormFont());
}

} // namespace
