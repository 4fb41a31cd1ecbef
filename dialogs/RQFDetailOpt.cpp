/*
 * Builds the detail dialog and converts between the fields of an RQF header and the text and
 * selections of its controls. FormShow reads the record that Header points to, and OKButtonClick
 * parses the controls back into that same record and ends the dialog with mrOk. Header has to be
 * set before the dialog is shown, since both do nothing to the record when it is null. The
 * hexadecimal choice is kept in AppDM rather than in the header, so it carries over from one
 * showing to the next.
 */
#include "dialogs/RQFDetailOpt.h"

#include <cmath>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppDAT.h"
#include "platform/Convert.h"
#include "platform/Messages.h"
#include "platform/RadioGroup.h"

// ShowRQFDetailDlg opens nothing while this pointer is null.
TRQFDetailOptDlg* RQFDetailOptDlg = nullptr;

namespace {

// The buddy gives the letter after & in the text its use as a shortcut to the edit, so the edit
// must be created before its tag.
QLabel* MakeTag(QWidget* parent, const char* name, const QString& text, QWidget* buddy,
                bool rightAligned) {
    auto* tag = new QLabel(text, parent);
    tag->setObjectName(QString::fromLatin1(name));
    tag->setBuddy(buddy);
    if (rightAligned)
        tag->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return tag;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(QStringLiteral("0"), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMinimumWidth(96);
    return edit;
}

// The order of the items matters: index 0 is REPEAT and index 1 is CLAMP, which is how FormShow
// and OKButtonClick map the selection to the bits of WrapMode.
TRadioGroup* MakeWrapGroup(QWidget* parent, const char* name, const QString& caption) {
    auto* group = new TRadioGroup(parent, caption);
    group->setObjectName(QString::fromLatin1(name));
    group->SetItems({QStringLiteral("REPEAT"), QStringLiteral("CLAMP")});
    group->SetItemIndex(0);
    return group;
}

} // namespace

TRQFDetailOptDlg::TRQFDetailOptDlg(QWidget* owner) : TForm(owner) {
    setObjectName(QStringLiteral("RQFDetailOptDlg"));
    setWindowTitle(QStringLiteral("RQF Save Detail Properties"));
    Position = poDesktopCenter;

    ClientFrameBevel = new QFrame(this);
    ClientFrameBevel->setObjectName(QStringLiteral("ClientFrameBevel"));
    ClientFrameBevel->setFrameShape(QFrame::Box);
    ClientFrameBevel->setFrameShadow(QFrame::Sunken);

    QWidget* bevel = ClientFrameBevel;
    OptIDEdit = MakeEdit(bevel, "OptIDEdit");
    OptIDTag = MakeTag(bevel, "OptIDTag", QStringLiteral("ID:"), OptIDEdit, false);
    HexUserIDCheck = new QCheckBox(QStringLiteral("Treat ID as Hexa Decimal"), bevel);
    HexUserIDCheck->setObjectName(QStringLiteral("HexUserIDCheck"));
    WrapModeCheck = new QCheckBox(QStringLiteral("Use Texture Features"), bevel);
    WrapModeCheck->setObjectName(QStringLiteral("WrapModeCheck"));
    HWrapModeGroup = MakeWrapGroup(bevel, "HWrapModeGroup", QStringLiteral("Horizontal Wrap Mode"));
    VWrapModeGroup = MakeWrapGroup(bevel, "VWrapModeGroup", QStringLiteral("Vertical Wrap Mode"));
    NumOfMipmapEdit = MakeEdit(bevel, "NumOfMipmapEdit");
    NumOfMipmapTag = MakeTag(bevel, "NumOfMipmapTag", QStringLiteral("Mapmap Texture Count(&M):"),
                             NumOfMipmapEdit, true);
    MipmapKEdit = MakeEdit(bevel, "MipmapKEdit");
    MipmapKTag =
        MakeTag(bevel, "MipmapKTag", QStringLiteral("Mipmap K value(&K):"), MipmapKEdit, true);
    MipmapLEdit = MakeEdit(bevel, "MipmapLEdit");
    MipmapLTag =
        MakeTag(bevel, "MipmapLTag", QStringLiteral("Mipmap L value(&L):"), MipmapLEdit, true);
    TexIDEdit = MakeEdit(bevel, "TexIDEdit");
    TextureIDTag = MakeTag(bevel, "TextureIDTag", QStringLiteral("Texture ID"), TexIDEdit, true);
    CLUTIDEdit = MakeEdit(bevel, "CLUTIDEdit");
    CLUTIDTag = MakeTag(bevel, "CLUTIDTag", QStringLiteral("CLUT ID(&C)"), CLUTIDEdit, true);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));

    auto* idRow = new QHBoxLayout;
    idRow->addWidget(OptIDTag);
    idRow->addWidget(OptIDEdit);
    idRow->addSpacing(12);
    idRow->addWidget(HexUserIDCheck);
    idRow->addStretch();
    auto* wrapRow = new QHBoxLayout;
    wrapRow->addWidget(HWrapModeGroup);
    wrapRow->addWidget(VWrapModeGroup);
    auto* numbers = new QGridLayout;
    // The order of the pairs is the order of the grid rows from top to bottom.
    const std::pair<QLabel*, QLineEdit*> rows[] = {{NumOfMipmapTag, NumOfMipmapEdit},
                                                   {MipmapKTag, MipmapKEdit},
                                                   {MipmapLTag, MipmapLEdit},
                                                   {TextureIDTag, TexIDEdit},
                                                   {CLUTIDTag, CLUTIDEdit}};
    int r = 0;
    for (const auto& [tag, edit] : rows) {
        numbers->addWidget(tag, r, 0);
        numbers->addWidget(edit, r, 1);
        ++r;
    }
    numbers->setColumnStretch(2, 1);
    auto* inner = new QVBoxLayout(ClientFrameBevel);
    inner->addLayout(idRow);
    inner->addSpacing(4);
    inner->addWidget(WrapModeCheck);
    inner->addLayout(wrapRow);
    inner->addSpacing(4);
    inner->addLayout(numbers);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(ClientFrameBevel);
    outer->addLayout(buttons);
    // The dialog stays at the size its contents ask for, and the user cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    SetDefaultButton(OKButton);
    SetCancelButton(CancelButton);
    // OK passes mrNone because the result depends on the input: OKButtonClick sets mrOk itself
    // once the fields have been parsed.
    BindButton(OKButton, mrNone, [this] { OKButtonClick(); });
    BindButton(CancelButton, mrCancel);
    // Clicks by the user only: FormShow sets the boxes without converting anything.
    connect(WrapModeCheck, &QCheckBox::clicked, this,
            [this] { CatchToErrorBox([this] { WrapModeCheckClick(); }); });
    connect(HexUserIDCheck, &QCheckBox::clicked, this,
            [this] { CatchToErrorBox([this] { HexUserIDCheckClick(); }); });
}

TRQFDetailOptDlg::~TRQFDetailOptDlg() = default;

// Negative values end up in two's complement. For -1.5 the product is -24, and adding 4096 gives
// 4072, or 0xFE8, which MipmapKValue turns back into -1.5. Fractions finer than a sixteenth are
// lost: 0.1 gives 1.6, is cut to 1 and reads back as 0.0625.
u16 TRQFDetailOptDlg::MipmapKBits(double value) {
    const double scaled = std::trunc(value * 16.0);
    // Beyond 2^64 every double is a multiple of 4096, and so is its product with 16.
    if (!std::isfinite(scaled))
        return 0;
    // The reduction happens in floating point because converting a double beyond the range of int
    // is undefined.
    double low = std::fmod(scaled, 4096.0); // exact, within (-4096, 4096)
    // fmod keeps the sign of its first operand, so a negative remainder is moved up into 0 ..
    // 4095.
    if (low < 0)
        low += 4096.0;
    return u16(int(low) & 0xFFF);
}

// The bits above 11 are masked off, so the whole MipmapKL field can be passed. The result runs
// from -128 (0x800) to 127.9375 (0x7FF).
double TRQFDetailOptDlg::MipmapKValue(u16 mipmapKL) {
    int k = mipmapKL & 0xFFF;
    if (k & 0x800)
        k -= 0x1000;
    return k / 16.0;
}

void TRQFDetailOptDlg::EnableWrapModeGroups(bool enabled) {
    HWrapModeGroup->setEnabled(enabled);
    VWrapModeGroup->setEnabled(enabled);
}

void TRQFDetailOptDlg::FormShow() {
    SetActiveControl(OKButton);
    if (!Header)
        return;
    // Set before the ID is written below, because the box decides the notation of the text.
    // Without AppDM the ID is shown in decimal.
    HexUserIDCheck->setChecked(AppDM && AppDM->HexUserID);
    // Hexadecimal is padded to four digits, so an ID of 255 appears as 00FF.
    OptIDEdit->setText(HexUserIDCheck->isChecked() ? IntToHex(Header->OptID, 4)
                                                   : IntToStr(Header->OptID));
    // The unused marker is tested before the bits are read. When it is set, the two groups are
    // disabled and keep whatever selection they had before.
    const bool wrapUsed = Header->WrapMode != RQF_WRAP_UNUSED;
    WrapModeCheck->setChecked(wrapUsed);
    EnableWrapModeGroups(wrapUsed);
    if (wrapUsed) {
        // Bit 0 holds the horizontal mode and bit 2 the vertical one, so a WrapMode of 5 selects
        // CLAMP in both groups.
        HWrapModeGroup->SetItemIndex((Header->WrapMode & 1) ? 1 : 0);
        VWrapModeGroup->SetItemIndex((Header->WrapMode & 4) ? 1 : 0);
    }
    NumOfMipmapEdit->setText(IntToStr(Header->NumOfMipmap));
    MipmapKEdit->setText(FloatToStr(MipmapKValue(Header->MipmapKL)));
    // L occupies bits 12 and 13, just above the twelve bits of K.
    MipmapLEdit->setText(IntToStr((Header->MipmapKL >> 12) & 3));
    // The IDs are shown as signed numbers: 0xFFFFFFFF appears as -1, and OKButtonClick casts -1
    // back to the same 32 bits.
    TexIDEdit->setText(IntToStr(std::int32_t(Header->TexID)));
    CLUTIDEdit->setText(IntToStr(std::int32_t(Header->CLUTID)));
}

// Only the enabling changes. The selections survive, so ticking the box again brings back the
// modes chosen before.
void TRQFDetailOptDlg::WrapModeCheckClick() {
    EnableWrapModeGroups(WrapModeCheck->isChecked());
}

// Rewrites the ID in the other notation without changing its value: 255 becomes FF when the box is
// ticked, and FF becomes 255 when it is cleared. The choice goes to AppDM at once and therefore
// stays even if the dialog is cancelled.
void TRQFDetailOptDlg::HexUserIDCheckClick() {
    // The box has already changed when this runs, so the text is still in the opposite notation.
    const bool hex = HexUserIDCheck->isChecked();
    // Converted first: a text that is no number leaves the text and the option as they were.
    const QString text = hex ? IntToHex(StrToInt(OptIDEdit->text()), 0)
                             : IntToStr(StrToInt(QStringLiteral("0x") + OptIDEdit->text()));
    OptIDEdit->setText(text);
    if (AppDM)
        AppDM->HexUserID = hex;
}

// The fields are written one after another, so a text that fails to parse can leave the record
// partly updated. ShowRQFDetailDlg therefore hands in a copy and takes it over only after mrOk,
// which is set last.
void TRQFDetailOptDlg::OKButtonClick() {
    if (!Header)
        return;
    const QString id = OptIDEdit->text();
    // Only the low 16 bits are kept, so a decimal entry of 65537 is stored as 1.
    Header->OptID =
        u16(StrToInt(HexUserIDCheck->isChecked() ? QStringLiteral("0x") + id : id) & 0xFFFF);
    if (!WrapModeCheck->isChecked())
        Header->WrapMode = RQF_WRAP_UNUSED;
    else
        Header->WrapMode = u8((HWrapModeGroup->ItemIndex() == 1 ? 1 : 0) |
                              (VWrapModeGroup->ItemIndex() == 1 ? 4 : 0));
    // The count is cut to one byte: 300 is stored as 44.
    Header->NumOfMipmap = u8(StrToInt(NumOfMipmapEdit->text()) & 0xFF);
    const u16 k = MipmapKBits(StrToFloat(MipmapKEdit->text()));
    const u16 l = u16(StrToInt(MipmapLEdit->text()) & 3);
    // K goes into bits 0-11 and L into bits 12-13, with bits 14 and 15 left 0. A K of -1.5 and an
    // L of 2 give 0xFE8 | 0x2000 = 0x2FE8.
    Header->MipmapKL = u16(k | (l << 12));
    // Cleared at every accepted edit, whatever the record held before.
    Header->Reserved2 = 0;
    Header->TexID = u32(StrToInt(TexIDEdit->text()));
    Header->CLUTID = u32(StrToInt(CLUTIDEdit->text()));
    SetModalResult(mrOk);
}
