#include "platform/PaintBox.h"

#include "platform/Form.h"

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {}

void TPaintBox::paintEvent(QPaintEvent*) {
    // Qt lets no exception pass through its event handling.
    if (OnPaint)
        CatchToErrorBox([this] { OnPaint(this); });
}
