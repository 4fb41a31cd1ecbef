/*
 * Edits three settings kept outside the dialog: Transparent16, AlphaValue0 and AlphaValue1.
 * FormShow copies them into the check box and the two edits, and OkButtonClick converts, checks
 * and writes them back before it ends the dialog with mrOk. Until that point the settings stay
 * untouched, so cancelling needs no undo.
 */
#include "dialogs/OptSetTrans.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "image/PixelLine.h"
#include "platform/Convert.h"
#include "platform/Messages.h"

TOptSetTransDlg* OptSetTransDlg = nullptr;

namespace {

QLineEdit* Edit(QWidget* parent, const char* name, const QString& text) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QLabel* Tag(QWidget* parent, const char* name, const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setBuddy(buddy);
    return label;
}

// Both ends are allowed: 0 and 255 pass, -1 and 256 do not.
bool IsAlpha(int value) {
    return value >= 0 && value <= 255;
}

} // namespace

TOptSetTransDlg::TOptSetTransDlg(QWidget* owner) : TForm(owner) {
    setObjectName(QStringLiteral("OptSetTransDlg"));
    setWindowTitle(QStringLiteral("Transparency setting"));
    // No place was designed for it: it appears over the frame, where the command was chosen.
    Position = poMainFormCenter;

    CheckMSB_control =
        new QCheckBox(QStringLiteral("Apply Transparent color to 16 bits image"), this);
    CheckMSB_control->setObjectName(QStringLiteral("CheckMSB_control"));
    // The texts given here are only initial ones; FormShow replaces them with the current
    // settings.
    EditAlphaValue0 = Edit(this, "EditAlphaValue0", QStringLiteral("128"));
    EditAlphaValue1 = Edit(this, "EditAlphaValue1", QStringLiteral("64"));
    LabelAlphaValue0 = Tag(this, "LabelAlphaValue0", QStringLiteral("Alpha value 0 for 16 bits:"),
                           EditAlphaValue0);
    LabelAlphaValue1 =
        Tag(this, "LabelAlphaValue1", QStringLiteral("Alpha value1 for 16 bits:"), EditAlphaValue1);
    // Caps the width at five digits in the edit's own font plus 16 pixels, so it follows the font
    // size. This limits the look, not the length of the text.
    for (QLineEdit* edit : {EditAlphaValue0, EditAlphaValue1})
        edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);

    BaseBevel = new QFrame(this);
    BaseBevel->setObjectName(QStringLiteral("BaseBevel"));
    BaseBevel->setFrameShape(QFrame::HLine);
    BaseBevel->setFrameShadow(QFrame::Sunken);

    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));

    auto* values = new QGridLayout;
    values->addWidget(LabelAlphaValue0, 0, 0);
    values->addWidget(EditAlphaValue0, 0, 1);
    values->addWidget(LabelAlphaValue1, 1, 0);
    values->addWidget(EditAlphaValue1, 1, 1);
    // Column 2 holds no widget; it takes the spare width and keeps the edits close to their
    // labels.
    values->setColumnStretch(2, 1);
    values->setContentsMargins(16, 0, 0, 0);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(10, 10, 10, 10);
    top->addWidget(CheckMSB_control);
    top->addLayout(values);
    top->addStretch(1);
    top->addWidget(BaseBevel);
    top->addLayout(buttons);

    SetDefaultButton(OkButton);
    SetCancelButton(CancelButton);
    // Bound with mrNone because OK may be refused: OkButtonClick sets mrOk itself once both values
    // have passed.
    BindButton(OkButton, mrNone, [this] { OkButtonClick(); });
    BindButton(CancelButton, mrCancel);

    setFixedSize(QSize(267, 145).expandedTo(minimumSizeHint()));
}

// Reloads on each showing, so edits abandoned by an earlier cancel do not come back.
void TOptSetTransDlg::FormShow() {
    CheckMSB_control->setChecked(Transparent16);
    EditAlphaValue0->setText(QString::number(AlphaValue0));
    EditAlphaValue1->setText(QString::number(AlphaValue1));
}

void TOptSetTransDlg::OkButtonClick() {
    // A text that is no number raises here, before anything is stored.
    const int a0 = StrToInt(EditAlphaValue0->text());
    const int a1 = StrToInt(EditAlphaValue1->text());
    // Checked as int, before the narrowing to u8 below, which would turn 256 into 0. With "300"
    // and "64" the message appears and the return leaves the dialog open, with the typed texts
    // still in place.
    if (!IsAlpha(a0) || !IsAlpha(a1)) {
        MessageDlg(QStringLiteral("アルファ値には0～255の値をセットしてください"), mtError, mbOK);
        return;
    }
    // From here on nothing can be refused, so the three settings change together.
    Transparent16 = CheckMSB_control->isChecked();
    AlphaValue0 = u8(a0);
    AlphaValue1 = u8(a1);
    SetModalResult(mrOk);
}
