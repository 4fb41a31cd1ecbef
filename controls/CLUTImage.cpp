#include "controls/CLUTImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "controls/PixelImage.h"
#include "dialogs/PaletColorEdit.h"
#include "platform/Drawing.h"
#include "platform/Form.h"
#include "platform/Messages.h"

namespace {

// Headings and row labels: one centred line, black on white.
constexpr unsigned LabelFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

void DrawLabel(QPainter& p, int left, int top, int right, int bottom, int number) {
    DrawTextA(p, QRect(left, top, right - left, bottom - top), QString::number(number), LabelFormat,
              Qt::black, QColor(Qt::white));
}

} // namespace

TCLUTImage::TCLUTImage(QWidget* owner) : QWidget(owner) {
    // The headings and row labels are laid out for the form font, whatever the desktop's.
    setFont(FormFont());
    resize(GridWidth, GridHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true); // the control is erased in white before it paints
    CreateParams();
}

TCLUTImage::~TCLUTImage() = default;

void TCLUTImage::CreateParams() {
    // Growing the control repaints only the new area, not the whole grid.
    setAttribute(Qt::WA_StaticContents);
}

void TCLUTImage::SetCLUT(CLUT_t* clut) {
    if (clut == CLUT)
        return;
    CLUT = clut;
    update();
}

// ---------------------------------------------------------------------------------------------
// Painting

void TCLUTImage::paintEvent(QPaintEvent*) {
    Paint();
}

void TCLUTImage::Paint() {
    QPainter canvas(this);
    int y = GridTop;
    if (CLUT) {
        FillSolidRect(canvas, 0, 0, width(), GridTop, Qt::white);
        for (int c = 0; c < 16; ++c)
            DrawLabel(canvas, GridLeft + BoxSize * c, 0, GridLeft + BoxSize * (c + 1), GridTop, c);
        const bool hasAlpha = CLUT_t::HasAlpha(CLUT);
        const int rows = CLUT->PaletSize / 16;
        for (int r = 0; r < rows; ++r) {
            DrawLabel(canvas, 0, y, GridLeft - 1, y + BoxSize, 16 * r);
            for (int c = 0; c < 16; ++c)
                DrawPaletBox(canvas, GridLeft + BoxSize * c, y, CLUT->GetColor(16 * r + c),
                             hasAlpha);
            y += BoxSize;
        }
    }
    if (y < height())
        FillSolidRect(canvas, 0, y, width(), height(), Qt::white);
}

void TCLUTImage::DrawPaletBox(QPainter& canvas, int x, int y, RGBA_t colour, bool hasAlpha) {
    const QColor fill(colour.R, colour.G, colour.B);
    if (!hasAlpha) {
        DrawRectangle(canvas, x, y, x + BoxSize, y + BoxSize, QColor(Qt::white), fill);
        return;
    }
    // The upper 11 rows show the colour, the lower 5 the raw alpha byte as grey.
    FillSolidRect(canvas, x + 1, y + 1, x + 17, y + 12, fill);
    FillSolidRect(canvas, x + 1, y + 12, x + 17, y + 17, QColor(colour.A, colour.A, colour.A));
    DrawRectangle(canvas, x, y, x + BoxSize, y + BoxSize, QColor(Qt::white), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Mouse

int TCLUTImage::CheckPaletPos(int x, int y) const {
    if (!CLUT)
        return -1;
    // One pixel left of and above the painted origin; division truncates toward zero, so the
    // 17 pixels before that origin count for column 0 and row 0 as well.
    const int column = (x - (GridLeft - 1)) / BoxSize;
    const int row = (y - (GridTop - 1)) / BoxSize;
    if (column < 0 || column > 15 || row < 0 || row > 15)
        return -1;
    const int index = row * 16 + column;
    if (index >= CLUT->PaletSize)
        return -1;
    return index;
}

void TCLUTImage::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}

void TCLUTImage::MouseMove(Qt::KeyboardModifiers, int, int) {}

void TCLUTImage::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
    SelectedIndex = CheckPaletPos(x, y);
}

void TCLUTImage::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    MouseDown(event->button(), event->modifiers(), p.x(), p.y());
    QWidget::mousePressEvent(event);
}

void TCLUTImage::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    MouseMove(event->modifiers(), p.x(), p.y());
    QWidget::mouseMoveEvent(event);
}

void TCLUTImage::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    MouseUp(event->button(), event->modifiers(), p.x(), p.y());
    QWidget::mouseReleaseEvent(event);
}

void TCLUTImage::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        DblClick();
}

// ---------------------------------------------------------------------------------------------
// Editing

void TCLUTImage::DblClick() {
    TPaletColorEditDlg* dlg = PaletColorEditDlg;
    // The selection outlives a change of palette, which may have left none to edit.
    if (SelectedIndex < 0 || !CLUT || !dlg)
        return;
    const int index = SelectedIndex;
    dlg->PaletIndex = index;
    dlg->OrgColor = CLUT->GetColor(index).Word();
    // The editor keeps its hook after it closes; a grid destroyed since must not be called.
    QPointer<TCLUTImage> self(this);
    dlg->OnUpdate = [self](int i, unsigned colour) {
        if (self)
            self->UpdateImage(i, colour);
    };
    const int result = dlg->ShowModal();
    if (!self)
        return;
    // OK writes the new colour; any other ending puts back the one from before the edit.
    UpdateImage(index, result == mrOk ? dlg->NewColor : dlg->OrgColor);
}

void TCLUTImage::UpdateImage(int index, unsigned colour) {
    if (!CLUT)
        return;
    const RGBA_t c = RGBA_t::FromWord(colour);
    if (c == CLUT->GetColor(index))
        return;
    CLUT->SetColor(index, c);
    update();
    if (PixelImage) {
        PixelImage->BuildDispImage();
        PixelImage->update();
    }
}
