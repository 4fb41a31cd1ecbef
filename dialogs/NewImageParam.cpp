/*
 * Builds a small fixed-size dialog that asks for a width, a height and one of four colour formats.
 * The constructor creates the widgets, arranges them in nested layouts and binds the buttons to
 * modal results; FormCreate selects the first format and FormShow puts the focus in the width
 * edit. The input stays in the widgets: OK is bound straight to mrOk, and whoever reads the edits
 * gets plain text to convert.
 */
#include "dialogs/NewImageParam.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Messages.h"

TNewImageParamDlg* NewImageParamDlg = nullptr;

namespace {

// The buddy ties the label's "&" letter to an input: Alt+W on "&Width:" moves the focus to
// WidthEdit. The buddy must therefore exist before its label is made.
QLabel* Tag(QWidget* parent, const char* name, const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setBuddy(buddy);
    return label;
}

} // namespace

TNewImageParamDlg::TNewImageParamDlg(QWidget* owner) : TForm(owner) {
    setObjectName(QStringLiteral("NewImageParamDlg"));
    setWindowTitle(QStringLiteral("New Image"));
    Position = poDesktopCenter;

    WidthEdit = new QLineEdit(QStringLiteral("256"), this);
    WidthEdit->setObjectName(QStringLiteral("WidthEdit"));
    HeightEdit = new QLineEdit(QStringLiteral("256"), this);
    HeightEdit->setObjectName(QStringLiteral("HeightEdit"));
    ColorCountComboBox = new QComboBox(this);
    ColorCountComboBox->setObjectName(QStringLiteral("ColorCountComboBox"));
    ColorCountComboBox->setEditable(false);
    // The order of the items matters to whoever reads the index: 0 is 24 bits, 1 is 16 bits, 2 is
    // 8 bits and 3 is 4 bits.
    ColorCountComboBox->addItems({QStringLiteral("フルカラー(24bits)"),
                                  QStringLiteral("32000色(16bits)"),
                                  QStringLiteral("256色インデックスカラー(8btis)"),
                                  QStringLiteral("16色インデックスカラー(4btis)")});
    WidthTag = Tag(this, "WidthTag", QStringLiteral("&Width:"), WidthEdit);
    HeightTag = Tag(this, "HeightTag", QStringLiteral("&Height:"), HeightEdit);
    ColorCountTag = Tag(this, "ColorCountTag", QStringLiteral("&Color:"), ColorCountComboBox);

    SeparateBevel = new QFrame(this);
    SeparateBevel->setObjectName(QStringLiteral("SeparateBevel"));
    SeparateBevel->setFrameShape(QFrame::VLine);
    SeparateBevel->setFrameShadow(QFrame::Sunken);

    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));

    auto* fields = new QGridLayout;
    fields->addWidget(WidthTag, 0, 0);
    fields->addWidget(WidthEdit, 0, 1);
    fields->addWidget(HeightTag, 1, 0);
    fields->addWidget(HeightEdit, 1, 1);
    fields->addWidget(ColorCountTag, 2, 0);
    fields->addWidget(ColorCountComboBox, 2, 1);
    // Only the input column takes spare width, so the labels stay next to their fields.
    fields->setColumnStretch(1, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    buttons->addStretch(1);
    // Constructed on the dialog, this layout becomes its top layout and takes over the two nested
    // ones added below.
    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(8, 8, 8, 8);
    top->addLayout(fields, 1);
    top->addWidget(SeparateBevel);
    top->addLayout(buttons);

    SetDefaultButton(OkButton);
    SetCancelButton(CancelButton);
    BindButton(OkButton, mrOk);
    BindButton(CancelButton, mrCancel);
    // Each call places the second widget after the first, so the pairs must run in chain order.
    setTabOrder(WidthEdit, HeightEdit);
    setTabOrder(HeightEdit, ColorCountComboBox);
    setTabOrder(ColorCountComboBox, OkButton);
    setTabOrder(OkButton, CancelButton);

    // The designed client size, grown where the texts need more; a dialog border keeps it.
    setFixedSize(QSize(352, 96).expandedTo(minimumSizeHint()));
}

void TNewImageParamDlg::FormCreate() {
    ColorCountComboBox->setCurrentIndex(0);
}

void TNewImageParamDlg::FormShow() {
    SetActiveControl(WidthEdit);
}
