/*
 * Turns clicks on two buttons and the Up and Down keys into steps of one. A step first calls
 * Position, which takes over a number typed into the edit, and then SetPosition, which clamps the
 * sum and writes it back as text.
 */
#include "platform/UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>
#include <charconv>
#include <string>

#include "platform/Form.h"

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent), UpButton(new QToolButton(this)), DownButton(new QToolButton(this)) {
    // The widget takes the focus by Tab and the buttons take none, so the arrow keys reach
    // keyPressEvent.
    setFocusPolicy(Qt::TabFocus);
    for (QToolButton* b : {UpButton, DownButton}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
    }
    UpButton->setArrowType(Qt::UpArrow);
    DownButton->setArrowType(Qt::DownArrow);
    // A step runs the edit's change handlers, which may raise: the box shows it.
    connect(UpButton, &QToolButton::clicked, this,
            [this] { CatchToErrorBox([this] { Step(1); }); });
    connect(DownButton, &QToolButton::clicked, this,
            [this] { CatchToErrorBox([this] { Step(-1); }); });
}

void TUpDown::resizeEvent(QResizeEvent*) {
    const int half = height() / 2;
    UpButton->setGeometry(0, 0, width(), half);
    DownButton->setGeometry(0, half, width(), height() - half);
}

// Clamps the stored position but leaves the edit's text alone. Needs min <= max, as std::clamp
// does.
void TUpDown::SetRange(int min, int max) {
    Min = min;
    Max = max;
    Pos = std::clamp(Pos, Min, Max);
}

int TUpDown::Position() {
    if (!Associate)
        return Pos;
    // Only a whole number in range moves the position; any other text keeps the last one.
    const std::string text = Associate->text().trimmed().toStdString();
    int value = 0;
    // "12a" stops before the end, "+5" does not parse and a number too big for int sets ec; in
    // these cases Pos stays.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (!text.empty() && ec == std::errc() && end == text.data() + text.size() && value >= Min &&
        value <= Max)
        Pos = value;
    return Pos;
}

void TUpDown::SetPosition(int position) {
    Pos = std::clamp(position, Min, Max);
    const QString text = QString::number(Pos);
    // At the upper limit a further step gives the same text, so the edit is not written again.
    if (Associate && Associate->text() != text)
        Associate->setText(text);
}

void TUpDown::Step(int delta) {
    SetPosition(Position() + delta);
}

void TUpDown::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up)
        CatchToErrorBox([this] { Step(1); });
    else if (event->key() == Qt::Key_Down)
        CatchToErrorBox([this] { Step(-1); });
    else
        QWidget::keyPressEvent(event);
}
