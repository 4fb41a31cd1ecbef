/*
 * Lets the user choose the pixel code, the palette-entry code and the comment of an indexed RQF
 * header, with a button leading to the detail dialog. FormShow selects the items that match the
 * record at Header, and OKButtonClick turns the selections back into codes before it sets mrOk.
 * Both rely on the item order of the two groups being that of the code arrays. The record is a
 * working copy supplied by ShowRQFSaveOptionDlg, which drops it unless the dialog ends with OK.
 */
#include "dialogs/RQFIndexColorOpt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/RQFOption.h"
#include "platform/Messages.h"
#include "platform/RadioGroup.h"

TRQFIndexColorOptDlg* RQFIndexColorOptDlg = nullptr;

namespace {

// The PSM code of each item of PixelFormatGroup and of CLUTFormatGroup.
const u8 PixelCodes[] = {PSMT8, PSMT8H, PSMT4, PSMT4HL, PSMT4HH};
// PSMCT24 is not offered for palette entries, unlike for the pixels of the direct-colour dialog.
const u8 CLUTCodes[] = {PSMCT32, PSMCT16, PSMCT16S};

} // namespace

TRQFIndexColorOptDlg::TRQFIndexColorOptDlg(QWidget* owner) : TForm(owner) {
    setObjectName(QStringLiteral("RQFIndexColorOptDlg"));
    setWindowTitle(QStringLiteral("RQF Save Settings"));
    Position = poDesktopCenter;

    FileTypeInfoLabel = new QLabel(QStringLiteral("【Indexed Color File】"), this);
    FileTypeInfoLabel->setObjectName(QStringLiteral("FileTypeInfoLabel"));
    ClientFrameBevel = new QFrame(this);
    ClientFrameBevel->setObjectName(QStringLiteral("ClientFrameBevel"));
    ClientFrameBevel->setFrameShape(QFrame::Box);
    ClientFrameBevel->setFrameShadow(QFrame::Sunken);
    PixelFormatGroup = new TRadioGroup(ClientFrameBevel, QStringLiteral("&Pixel Format"));
    PixelFormatGroup->setObjectName(QStringLiteral("PixelFormatGroup"));
    // A new item needs its code at the same place in PixelCodes: selecting index 3, for instance,
    // stores PSMT4HL.
    PixelFormatGroup->SetItems({QStringLiteral("8 Bits (PSMT8)"), QStringLiteral("8 Bits (PSMT8H)"),
                                QStringLiteral("4 Bits (PSMT4)"),
                                QStringLiteral("4 Bits (PSMT4HL)"),
                                QStringLiteral("4 Bits (PSMT4HH)")});
    PixelFormatGroup->SetItemIndex(0);
    CLUTFormatGroup = new TRadioGroup(ClientFrameBevel, QStringLiteral("Palette Format"));
    CLUTFormatGroup->setObjectName(QStringLiteral("CLUTFormatGroup"));
    CLUTFormatGroup->SetItems({QStringLiteral("32 Bits (PSMCT32)"),
                               QStringLiteral("16 Bits (PSMCT16)"),
                               QStringLiteral("16 Bits (PSMCT16S)")});
    CLUTFormatGroup->SetItemIndex(0);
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
    // Top alignment keeps the palette group with its three items from being stretched to the
    // height of the five-item group beside it.
    groups->addWidget(PixelFormatGroup, 0, Qt::AlignTop);
    groups->addWidget(CLUTFormatGroup, 0, Qt::AlignTop);
    LayOutRQFOptionDlg(this, FileTypeInfoLabel, ClientFrameBevel, groups, CommentTag, CommentEdit,
                       DetailButton, OKButton, CancelButton);
    BindButton(DetailButton, mrNone, [this] { DetailButtonClick(); });
    BindButton(OKButton, mrNone, [this] { OKButtonClick(); });
    BindButton(CancelButton, mrCancel);
}

TRQFIndexColorOptDlg::~TRQFIndexColorOptDlg() = default;

void TRQFIndexColorOptDlg::FormShow() {
    SetActiveControl(OKButton);
    if (!Header)
        return;
    SelectRQFCode(PixelFormatGroup, PixelCodes, Header->PixelFormat);
    // ShowRQFSaveOptionDlg checks only the pixel code. A CLUTFormat outside CLUTCodes leaves the
    // group on its previous selection, at first the 32-bit item, and OK then stores that item's
    // code.
    SelectRQFCode(CLUTFormatGroup, CLUTCodes, Header->CLUTFormat);
    CommentEdit->setText(Comment.Show(*Header));
}

// The detail dialog edits the same working copy, so its accepted changes are kept only if this
// dialog also ends with OK.
void TRQFIndexColorOptDlg::DetailButtonClick() {
    ShowRQFDetailDlg(Header);
}

// A group without a selection leaves its field in the record as it was, since TakeRQFCode writes
// nothing for an index of -1.
void TRQFIndexColorOptDlg::OKButtonClick() {
    if (!Header)
        return;
    TakeRQFCode(PixelFormatGroup, PixelCodes, &Header->PixelFormat);
    TakeRQFCode(CLUTFormatGroup, CLUTCodes, &Header->CLUTFormat);
    // An untouched comment goes back as the bytes that FormShow read, without a trip through the
    // text conversion.
    Comment.Store(Header, CommentEdit->text());
    SetModalResult(mrOk);
}
