/*
 * Lets the user choose the pixel code and comment of a direct-colour RQF header and open the
 * detail dialog from there. FormShow fills the controls from the record at Header, and
 * OKButtonClick writes them back into it and sets mrOk. ShowRQFSaveOptionDlg points Header at a
 * working copy for the time of the showing, so what is changed here reaches the real header only
 * after OK.
 */
#include "dialogs/RQFDirectColorOpt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/RQFOption.h"
#include "platform/Messages.h"
#include "platform/RadioGroup.h"

TRQFDirectColorOptDlg* RQFDirectColorOptDlg = nullptr;

namespace {

// The PSM code of each PixelFormatGroup item.
const u8 PixelCodes[] = {PSMCT32, PSMCT24, PSMCT16, PSMCT16S};

} // namespace

TRQFDirectColorOptDlg::TRQFDirectColorOptDlg(QWidget* owner) : TForm(owner) {
    setObjectName(QStringLiteral("RQFDirectColorOptDlg"));
    setWindowTitle(QStringLiteral("RQF Save Setting"));
    Position = poDesktopCenter;

    FileTypeInfoLabel = new QLabel(QStringLiteral("【RGB Color File】"), this);
    FileTypeInfoLabel->setObjectName(QStringLiteral("FileTypeInfoLabel"));
    ClientFrameBevel = new QFrame(this);
    ClientFrameBevel->setObjectName(QStringLiteral("ClientFrameBevel"));
    ClientFrameBevel->setFrameShape(QFrame::Box);
    ClientFrameBevel->setFrameShadow(QFrame::Sunken);
    PixelFormatGroup = new TRadioGroup(ClientFrameBevel, QStringLiteral("&Pixel Format"));
    PixelFormatGroup->setObjectName(QStringLiteral("PixelFormatGroup"));
    // The items follow the order of PixelCodes, because the selected index is used directly as the
    // index into that array: item 2 stores PSMCT16.
    PixelFormatGroup->SetItems(
        {QStringLiteral("32 Bits (PSMCT32)"), QStringLiteral("24 Bits (PSMCT24)"),
         QStringLiteral("16 Bits (PSMCT16)"), QStringLiteral("16 Bits (PSMCT16S)")});
    PixelFormatGroup->SetItemIndex(0);
    CommentEdit = new QLineEdit(ClientFrameBevel);
    CommentEdit->setObjectName(QStringLiteral("CommentEdit"));
    CommentEdit->setMinimumWidth(220);
    CommentTag = new QLabel(QStringLiteral("&Comment:"), ClientFrameBevel);
    CommentTag->setObjectName(QStringLiteral("CommentTag"));
    CommentTag->setBuddy(CommentEdit);
    DetailButton = new QPushButton(QStringLiteral("&Detail"), this);
    DetailButton->setObjectName(QStringLiteral("DetailButton"));
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));

    auto* groups = new QHBoxLayout;
    groups->addWidget(PixelFormatGroup);
    LayOutRQFOptionDlg(this, FileTypeInfoLabel, ClientFrameBevel, groups, CommentTag, CommentEdit,
                       DetailButton, OKButton, CancelButton);
    BindButton(DetailButton, mrNone, [this] { DetailButtonClick(); });
    BindButton(OKButton, mrNone, [this] { OKButtonClick(); });
    BindButton(CancelButton, mrCancel);
}

TRQFDirectColorOptDlg::~TRQFDirectColorOptDlg() = default;

void TRQFDirectColorOptDlg::FormShow() {
    SetActiveControl(OKButton);
    if (!Header)
        return;
    // ShowRQFSaveOptionDlg opens this dialog only for the four codes in PixelCodes, so one item
    // matches when the call comes from there.
    SelectRQFCode(PixelFormatGroup, PixelCodes, Header->PixelFormat);
    CommentEdit->setText(Comment.Show(*Header));
}

// Accepted details go into the working copy and are lost if this dialog is then cancelled. The
// detail dialog leaves the pixel code and the comment alone, so the two dialogs do not overwrite
// each other's fields.
void TRQFDirectColorOptDlg::DetailButtonClick() {
    ShowRQFDetailDlg(Header);
}

void TRQFDirectColorOptDlg::OKButtonClick() {
    if (!Header)
        return;
    TakeRQFCode(PixelFormatGroup, PixelCodes, &Header->PixelFormat);
    // Store compares the text with the one Show returned in FormShow, so FormShow must have run
    // for this same record.
    Comment.Store(Header, CommentEdit->text());
    SetModalResult(mrOk);
}
