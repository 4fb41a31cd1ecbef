#pragma once
// The palette grid: the current palette set of an image as 16 colour boxes per row, with column
// headings and row labels. A release over a box selects its entry; a double click edits it.
#include <QWidget>

#include "image/CLUT.h"

class QPainter;
class TPixelImage;

class TCLUTImage : public QWidget {
    Q_OBJECT
public:
    // Client geometry: boxes of 18 x 18 pixels (a white outline around 16 x 16) from (25, 13).
    static constexpr int BoxSize = 18;
    static constexpr int GridLeft = 25;
    static constexpr int GridTop = 13;
    static constexpr int GridWidth = GridLeft + 16 * BoxSize + 1;
    static constexpr int GridHeight = GridTop + 16 * BoxSize + 1;

    explicit TCLUTImage(QWidget* owner = nullptr);
    ~TCLUTImage() override;

    CLUT_t* CLUT = nullptr; // the palette shown; belongs to the image
    int SelectedIndex = -1; // entry of the current set chosen by the last release, -1 for none
    TPixelImage* PixelImage = nullptr; // the image view rebuilt after an entry changes

    void SetCLUT(CLUT_t* clut);
    // The entry under client point (x, y), or -1.
    int CheckPaletPos(int x, int y) const;
    // Writes one entry of the current set and refreshes the grid and the image view; nothing
    // happens when the entry already holds the colour (an RGBA_t word).
    void UpdateImage(int index, unsigned colour);

    void Paint();
    void DrawPaletBox(QPainter& canvas, int x, int y, RGBA_t colour, bool hasAlpha);
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void MouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void DblClick();

    QSize sizeHint() const override { return QSize(GridWidth, GridHeight); }

protected:
    void CreateParams();
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
