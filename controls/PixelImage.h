#pragma once
// The view of one image: a 24-bit display bitmap built from the image in one of four display
// modes, painted centred and magnified by a whole factor, with scroll bars.
#include <memory>

#include <QWidget>

#include "base/xlTypes.h"
#include "platform/Blit.h"
#include "platform/ScrollInfo.h"

class CLUT_t;
class PixelData_t;

class TPixelImage : public QWidget {
    Q_OBJECT
public:
    // Display modes.
    enum : int { ModeRGB = 0, ModeBlend = 1, ModeAlpha = 2, ModeAlphaX = 3 };

    explicit TPixelImage(QWidget* owner = nullptr);
    // Holds image from the start without building its display bitmap.
    TPixelImage(QWidget* owner, PixelData_t* image);
    ~TPixelImage() override;

    PixelData_t* GetPixelData() const { return PixelData; }
    // Takes ownership of image (an image held before is left to the caller) and builds its
    // display bitmap; dispMode >= 0 becomes the display mode. The same pointer does nothing.
    void SetPixelData(PixelData_t* image, int dispMode);
    void BuildDispImage();
    void SetDispMode(int mode);

    CLUT_t* GetCLUT() const;
    int GetPaletNum() const;
    int GetPaletCount() const;
    bool SetPaletNum(int n);

    void SetZoomRate(int zoom);
    void ZoomIn();
    void ZoomOut();
    bool CanZoomIn() const { return ZoomRate < 65536; }
    bool CanZoomOut() const { return ZoomRate > 4096; }

    void SetScrollBarParams();
    // The new offset that one scroll message on bar 0 (horizontal) or 1 (vertical) asks for.
    int WMScrollSub(const TWMScroll& message, int bar);
    void WMHScroll(const TWMScroll& message);
    void WMVScroll(const TWMScroll& message);
    void SetOffset(int x, int y);

    // The area inside the scroll bars.
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientSize(int width, int height);

    // Where a paint puts the image: the unclipped corner and size, and the part blitted.
    struct PaintLayout {
        int FullX = 0, FullY = 0, FullW = 0, FullH = 0; // the whole zoomed image
        int DestX = 0, DestY = 0, DestW = 0, DestH = 0; // the blitted rectangle
        int SrcX = 0, SrcY = 0, SrcW = 0, SrcH = 0;     // its source, y from the bottom row
    };
    PaintLayout GetPaintLayout() const;

    PixelData_t* PixelData = nullptr;    // the image shown; owned
    std::unique_ptr<u8[]> DispImageBits; // bottom-up rows of blue, green, red bytes
    int DispImageCapacity = 0;           // bytes allocated for DispImageBits
    int DispImageStride = 0;             // bytes per display-bitmap row
    BitmapInfoHeader DispImageHeader;
    int ZoomRate = 4096; // 1/4096 units: 4096 is 1x, 65536 is 16x
    int OffsetX = 0;     // screen pixels the view is scrolled from the centred position
    int OffsetY = 0;
    int DispMode = ModeRGB;

    // Painting and laying out the scroll bars, run from Qt's paint and resize events; area is
    // the part to paint (the whole control without it).
    void Paint();
    void Paint(const QRect& area);
    void Resize();

protected:
    void CreateParams();
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Initialize(PixelData_t* image);
    void InvalidateClient();
    void PrepareDispImageBits();
    void FreeDispImage();
    void BuildRows(int mode);
    void PaintNoBitmap(QPainter& painter);
    void PaintBitmap(QPainter& painter);
    QRect CornerRect() const; // the square between the two scroll bars
    void SetBarParams(ScrollBar* bar, int size, int client, int& offset);
    ScrollBar* Bar(int bar) const { return bar == 0 ? HorzBar : VertBar; }

    ScrollBar* HorzBar = nullptr;
    ScrollBar* VertBar = nullptr;
};
