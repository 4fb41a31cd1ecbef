/*
 * Collects the settings of a colour reduction: palette size, number of colours, method, diffuse
 * rate and four channel priorities. Choosing a format refills the colour count, and choosing a
 * method switches the diffuse controls on or off. OkButtonClick checks the count against the
 * chosen format and only then stores it in ColorCount and sets mrOk. The other settings are not
 * copied and remain in their controls.
 */
#include "dialogs/ReduceColorOptDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "platform/Convert.h"
#include "platform/Messages.h"
#include "platform/RadioGroup.h"

TReduceColorOptForm* ReduceColorOptForm = nullptr;

namespace {

// The page step is 1 as well, so a click beside the handle moves it by one position instead of
// Qt's default of ten.
QSlider* MakeTrack(QWidget* parent, const char* name, int min, int max, int position) {
    auto* track = new QSlider(Qt::Horizontal, parent);
    track->setObjectName(QString::fromLatin1(name));
    // The range comes before the value because a slider clamps its value to the range in force.
    track->setRange(min, max);
    track->setValue(position);
    track->setTickPosition(QSlider::TicksBelow);
    track->setTickInterval(1);
    track->setPageStep(1);
    track->setMinimumWidth(150);
    return track;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setBuddy(buddy);
    return label;
}

} // namespace

TReduceColorOptForm::TReduceColorOptForm(QWidget* owner) : TForm(owner) {
    setObjectName(QStringLiteral("ReduceColorOptForm"));
    setWindowTitle(QStringLiteral("Color Reduction Option"));
    Position = poDesktopCenter;

    FormatGroupBox = new TRadioGroup(this, QStringLiteral("Color Format"));
    FormatGroupBox->setObjectName(QStringLiteral("FormatGroupBox"));
    FormatGroupBox->SetItems(
        {QStringLiteral("16 colors (&4bits)"), QStringLiteral("256 colors (&8bits)")});
    // The 8-bit item goes with the text 256 set below and with the ColorCount of FormCreate; a
    // different default has to change in all three places.
    FormatGroupBox->SetItemIndex(1);

    ColorCountEdit = new QLineEdit(this);
    ColorCountEdit->setObjectName(QStringLiteral("ColorCountEdit"));
    // "099;1;_" of the design: one required digit, two optional ones (Qt's letters are swapped).
    ColorCountEdit->setInputMask(QStringLiteral("900;_"));
    ColorCountEdit->setMaxLength(3);
    ColorCountEdit->setText(QStringLiteral("256"));
    ColorCountEdit->setFixedWidth(44);
    ColorCountLabel =
        MakeLabel(this, "ColorCountLabel", QStringLiteral("&Color count:"), ColorCountEdit);

    MethodGroupBox = new TRadioGroup(this, QStringLiteral("Reduction Method"));
    MethodGroupBox->setObjectName(QStringLiteral("MethodGroupBox"));
    MethodGroupBox->SetItems({QStringLiteral("&Nearest color"), QStringLiteral("&Error Diffuse")});
    MethodGroupBox->SetItemIndex(0);

    DiffusePowerTrack = MakeTrack(this, "DiffusePowerTrack", 1, 8, 6);
    // The rate starts disabled to match the Nearest color item selected above; MethodGroupBoxClick
    // keeps the two in step afterwards.
    DiffusePowerTrack->setEnabled(false);
    DiffusePowerLabel =
        MakeLabel(this, "DiffusePowerLabel", QStringLiteral("Diffuse Rate:"), DiffusePowerTrack);
    DiffusePowerLabel->setEnabled(false);

    // The four priority sliders share the range 4 .. 32 and the starting position 8, so no channel
    // is favoured at first.
    RedPrioBar = MakeTrack(this, "RedPrioBar", 4, 32, 8);
    RedPrioTag = MakeLabel(this, "RedPrioTag", QStringLiteral("Priority of Red(&R):"), RedPrioBar);
    GreenPrioBar = MakeTrack(this, "GreenPrioBar", 4, 32, 8);
    GreenPrioTag =
        MakeLabel(this, "GreenPrioTag", QStringLiteral("Priority of Green(&G):"), GreenPrioBar);
    BluePrioBar = MakeTrack(this, "BluePrioBar", 4, 32, 8);
    BluePrioTag =
        MakeLabel(this, "BluePrioTag", QStringLiteral("Priority of Blue(&B):"), BluePrioBar);
    AlphaPrioBar = MakeTrack(this, "AlphaPrioBar", 4, 32, 8);
    AlphaPrioTag =
        MakeLabel(this, "AlphaPrioTag", QStringLiteral("Priority of α(&A):"), AlphaPrioBar);

    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    for (QPushButton* b : {OkButton, CancelButton})
        b->setMinimumWidth(80);

    // Left: format, count, method and rate; right: the priorities; below: the buttons.
    auto* left = new QVBoxLayout;
    left->addWidget(FormatGroupBox);
    auto* count = new QHBoxLayout;
    count->addWidget(ColorCountLabel);
    count->addWidget(ColorCountEdit);
    count->addStretch(1);
    left->addLayout(count);
    left->addWidget(MethodGroupBox);
    auto* rate = new QHBoxLayout;
    rate->addWidget(DiffusePowerLabel);
    rate->addWidget(DiffusePowerTrack, 1);
    left->addLayout(rate);
    left->addStretch(1);

    auto* right = new QGridLayout;
    right->setVerticalSpacing(10);
    int row = 0;
    for (auto [tag, bar] :
         {std::pair{RedPrioTag, RedPrioBar}, std::pair{GreenPrioTag, GreenPrioBar},
          std::pair{BluePrioTag, BluePrioBar}, std::pair{AlphaPrioTag, AlphaPrioBar}}) {
        right->addWidget(tag, row, 0);
        right->addWidget(bar, row, 1);
        ++row;
    }
    // After the loop row is 4, an empty row that takes up the spare height and keeps the sliders
    // together at the top.
    right->setRowStretch(row, 1);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    columns->addLayout(left);
    columns->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(12, 12, 12, 12);
    form->setSpacing(12);
    form->addLayout(columns);
    form->addLayout(buttons);
    form->setSizeConstraint(QLayout::SetFixedSize);

    SetDefaultButton(OkButton);
    SetCancelButton(CancelButton);
    // OkButtonClick sets the result itself, so a refused count leaves the dialog open for
    // correction.
    BindButton(OkButton, mrNone, [this] { OkButtonClick(); });
    BindButton(CancelButton, mrCancel);
    // Attached last, so the selections made during construction do not run these handlers; the
    // count and the diffuse controls were given matching states by hand.
    FormatGroupBox->OnClick = [this] { FormatGroupBoxClick(); };
    MethodGroupBox->OnClick = [this] { MethodGroupBoxClick(); };
}

// Gives ColorCount the same value as the edit's initial text, before any OK has stored one.
void TReduceColorOptForm::FormCreate() {
    ColorCount = 256;
}

// Replaces whatever count was typed with the largest one the new format allows.
void TReduceColorOptForm::FormatGroupBoxClick() {
    ColorCountEdit->setText(FormatGroupBox->ItemIndex() != 0 ? QStringLiteral("256")
                                                             : QStringLiteral("16"));
}

// Item 1 is Error Diffuse, the only method for which the rate can be set. Disabling the slider
// keeps its position, so switching back restores the earlier rate.
void TReduceColorOptForm::MethodGroupBoxClick() {
    const bool diffuse = MethodGroupBox->ItemIndex() == 1;
    DiffusePowerTrack->setEnabled(diffuse);
    DiffusePowerLabel->setEnabled(diffuse);
}

// Accepts 2 .. 16 for the 4-bit format and 2 .. 256 for the 8-bit one. A count of 17 is therefore
// refused with the first format and accepted with the second.
void TReduceColorOptForm::OkButtonClick() {
    const int n = StrToInt(Trim(ColorCountEdit->text()));
    if (n < 2) {
        ShowMessage(QStringLiteral("色数には 2以上を指定してください"));
        return;
    }
    // The limit is read from the group at this moment, since the count can be edited after the
    // format was chosen.
    const int max = FormatGroupBox->ItemIndex() != 0 ? 256 : 16;
    if (n > max) {
        ShowMessage(QStringLiteral("色数には") + QString::number(max) +
                    QStringLiteral("以下を指定してください"));
        return;
    }
    // Reached only when both checks pass, so a refused entry or Cancel leaves the previous
    // ColorCount in place.
    ColorCount = n;
    SetModalResult(mrOk);
}
