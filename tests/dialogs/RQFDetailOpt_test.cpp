// RQF detail dialog: the fields it shows, the numbers it writes, the hexadecimal user-ID switch
// and the conversion errors that keep it open.
#include "RQFDialogSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/Messages.h"
#include "platform/RadioGroup.h"

// Qt's own entry for a key press that may be a shortcut, as its test library uses it.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString& text,
                                               bool autorep, ushort count);

namespace {

using RQFDetail = RQFDialogTest;

// One header and the control contents FormShow should make of it. The fields down to TexID are put
// in, the rest is expected. TexID is also used as the CLUTID, so one text covers both ID edits.
struct ShowCase {
    const char* Name;
    bool Hex;
    u16 OptID;
    u8 WrapMode;
    u16 MipmapKL;
    u8 NumOfMipmap;
    u32 TexID;
    // What the controls show.
    const char* OptIDText;
    bool WrapChecked;
    int HItem, VItem; // -1: kept from before
    const char* KText;
    const char* LText;
    const char* MipmapText;
    const char* TexIDText;
};

TEST_F(RQFDetail, ShowsTheHeaderFields) {
    // MipmapKL holds K in bits 0 to 11 as a signed number of sixteenths and L in bits 12 and 13.
    // 0x1FF0 splits into 0xFF0, which is -16 sixteenths or -1, and L 1. 0xC018 gives 24
    // sixteenths, 1.5, and L 0, because bits 14 and 15 are ignored. WrapMode has the horizontal
    // choice in bit 0 and the vertical one in bit 2, with 0xFF for no wrap modes. A texture ID is
    // shown as a signed 32-bit number, so 0x80000000 appears negative.
    const ShowCase cases[] = {
        {"user ID hexadecimal", true, 0xAB, 0xFF, 0, 0, 0, "00AB", false, -1, -1, "0", "0", "0",
         "0"},
        {"user ID decimal", false, 0xAB, 0xFF, 0, 0, 0, "171", false, -1, -1, "0", "0", "0", "0"},
        {"largest user ID in hexadecimal", true, 0xFFFF, 0xFF, 0, 0, 0, "FFFF", false, -1, -1, "0",
         "0", "0", "0"},
        {"wrap modes 5", false, 0, 5, 0, 0, 0, "0", true, 1, 1, "0", "0", "0", "0"},
        {"wrap modes 1", false, 0, 1, 0, 0, 0, "0", true, 1, 0, "0", "0", "0", "0"},
        {"wrap modes 4", false, 0, 4, 0, 0, 0, "0", true, 0, 1, "0", "0", "0", "0"},
        {"wrap modes 0", false, 0, 0, 0, 0, 0, "0", true, 0, 0, "0", "0", "0", "0"},
        {"K -1 and L 1", false, 0, 0xFF, 0x1FF0, 3, 5, "0", false, -1, -1, "-1", "1", "3", "5"},
        {"K 1/16, L 3", false, 0, 0xFF, 0x3001, 0, 0, "0", false, -1, -1, "0.0625", "3", "0", "0"},
        {"K smallest", false, 0, 0xFF, 0x0800, 255, 0, "0", false, -1, -1, "-128", "0", "255", "0"},
        {"K 1.5, bits 14-15 set", false, 0, 0xFF, 0xC018, 0, 0, "0", false, -1, -1, "1.5", "0", "0",
         "0"},
        {"texture ID from 2^31", false, 0, 0xFF, 0, 0, 0x80000000u, "0", false, -1, -1, "0", "0",
         "0", "-2147483648"},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Selections the groups had before, which a header without wrap modes keeps.
        Detail->HWrapModeGroup->SetItemIndex(1);
        Detail->VWrapModeGroup->SetItemIndex(0);
        // FormShow takes the number base from this option: 0xAB becomes 00AB, padded to four
        // digits, or 171.
        AppDM->HexUserID = c.Hex;
        RQFHeader_t header = NewHeader(PSMCT32);
        header.OptID = c.OptID;
        header.WrapMode = c.WrapMode;
        header.MipmapKL = c.MipmapKL;
        header.NumOfMipmap = c.NumOfMipmap;
        header.TexID = c.TexID;
        header.CLUTID = c.TexID;
        Detail->Header = &header;
        Detail->FormShow();
        EXPECT_EQ(Detail->HexUserIDCheck->isChecked(), c.Hex);
        EXPECT_EQ(Detail->OptIDEdit->text(), QString::fromLatin1(c.OptIDText));
        EXPECT_EQ(Detail->WrapModeCheck->isChecked(), c.WrapChecked);
        EXPECT_EQ(Detail->HWrapModeGroup->isEnabled(), c.WrapChecked);
        EXPECT_EQ(Detail->VWrapModeGroup->isEnabled(), c.WrapChecked);
        // The fallbacks 1 and 0 are the selections made at the top of the loop. They differ, so
        // mixing up the two groups would fail.
        EXPECT_EQ(Detail->HWrapModeGroup->ItemIndex(), c.HItem < 0 ? 1 : c.HItem);
        EXPECT_EQ(Detail->VWrapModeGroup->ItemIndex(), c.VItem < 0 ? 0 : c.VItem);
        EXPECT_EQ(Detail->MipmapKEdit->text(), QString::fromLatin1(c.KText));
        EXPECT_EQ(Detail->MipmapLEdit->text(), QString::fromLatin1(c.LText));
        EXPECT_EQ(Detail->NumOfMipmapEdit->text(), QString::fromLatin1(c.MipmapText));
        EXPECT_EQ(Detail->TexIDEdit->text(), QString::fromLatin1(c.TexIDText));
        EXPECT_EQ(Detail->CLUTIDEdit->text(), QString::fromLatin1(c.TexIDText));
        // Showing converts nothing: the option is as it was.
        EXPECT_EQ(AppDM->HexUserID, c.Hex);
        // The header is a local of this pass while the dialog lives on in the fixture, so the
        // pointer must not stay behind.
        Detail->Header = nullptr;
    }
}

// Texts as typed and the header fields OK should store. KShownAgain is the K text after a second
// FormShow on the same header, which reveals lost fractions and wrap-around.
struct WriteCase {
    const char* Name;
    bool Hex;
    const char* OptID;
    bool Wrap;
    int HItem, VItem;
    const char* Mipmap;
    const char* K;
    const char* L;
    const char* TexID;
    const char* CLUTID;
    // The fields written.
    u16 OptIDValue;
    u8 WrapMode;
    u8 NumOfMipmap;
    u16 MipmapKL;
    u32 TexIDValue;
    u32 CLUTIDValue;
    const char* KShownAgain;
};

TEST_F(RQFDetail, WritesTheNumbersCutToTheirFields) {
    // K is multiplied by 16, cut toward zero and reduced to 12 bits. -0.07 gives -1.12, then -1,
    // stored as 0xFFF and read back as -0.0625. 200 gives 3200, or 0xC80; with bit 11 set that
    // reads as 3200 - 4096 = -896 sixteenths, or -56. The other numbers lose their high bits too:
    // 300 mipmaps leave 44, L 5 leaves 1, and user ID 65707 leaves 171, which is 0xAB.
    const WriteCase cases[] = {
        {"all zero", false, "0", false, 0, 0, "0", "0", "0", "0", "0", 0, 0xFF, 0, 0, 0, 0, "0"},
        {"K 0.03", false, "0", false, 0, 0, "0", "0.03", "0", "0", "0", 0, 0xFF, 0, 0, 0, 0, "0"},
        {"K -0.07", false, "0", false, 0, 0, "0", "-0.07", "0", "0", "0", 0, 0xFF, 0, 0xFFF, 0, 0,
         "-0.0625"},
        {"K 1.5", false, "0", false, 0, 0, "0", "1.5", "0", "0", "0", 0, 0xFF, 0, 0x018, 0, 0,
         "1.5"},
        {"K 200", false, "0", false, 0, 0, "0", "200", "0", "0", "0", 0, 0xFF, 0, 0xC80, 0, 0,
         "-56"},
        {"K 1e20", false, "0", false, 0, 0, "0", "1e20", "0", "0", "0", 0, 0xFF, 0, 0, 0, 0, "0"},
        {"K -1e300", false, "0", false, 0, 0, "0", "-1e300", "0", "0", "0", 0, 0xFF, 0, 0, 0, 0,
         "0"},
        {"K 4095.99", false, "0", false, 0, 0, "0", "4095.99", "0", "0", "0", 0, 0xFF, 0, 0xFFF, 0,
         0, "-0.0625"},
        {"L 5 and mipmaps 300", false, "0", false, 0, 0, "300", "0", "5", "0", "0", 0, 0xFF, 44,
         0x1000, 0, 0, "0"},
        {"K -1 with L 1", false, "0", false, 0, 0, "0", "-1", "1", "0", "0", 0, 0xFF, 0, 0x1FF0, 0,
         0, "-1"},
        {"decimal user ID above 65535", false, "65707", false, 0, 0, "0", "0", "0", "0", "0", 0xAB,
         0xFF, 0, 0, 0, 0, "0"},
        {"hexadecimal user ID", true, "1abcd", false, 0, 0, "0", "0", "0", "0", "0", 0xABCD, 0xFF,
         0, 0, 0, 0, "0"},
        {"wrap modes both repeat", false, "0", true, 0, 0, "0", "0", "0", "0", "0", 0, 0, 0, 0, 0,
         0, "0"},
        {"wrap modes horizontal clamp", false, "0", true, 1, 0, "0", "0", "0", "0", "0", 0, 1, 0, 0,
         0, 0, "0"},
        {"wrap modes vertical clamp", false, "0", true, 0, 1, "0", "0", "0", "0", "0", 0, 4, 0, 0,
         0, 0, "0"},
        {"wrap modes both clamp", false, "0", true, 1, 1, "0", "0", "0", "0", "0", 0, 5, 0, 0, 0, 0,
         "0"},
        {"IDs, negative one", false, "0", false, 0, 0, "0", "0", "0", "-1", "2147483647", 0, 0xFF,
         0, 0, 0xFFFFFFFFu, 0x7FFFFFFFu, "0"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.Name);
        RQFHeader_t header = NewHeader(PSMT8);
        // A non-zero value, so the check after OK proves that this field is cleared.
        header.Reserved2 = 9;
        AppDM->HexUserID = c.Hex;
        Detail->Header = &header;
        Detail->FormShow();
        // FormShow unticks the box for a new header and a click toggles it, so it is clicked just
        // for the cases that want wrap modes. The others store 0xFF although both groups have item
        // 0 selected.
        if (Detail->WrapModeCheck->isChecked() != c.Wrap)
            Detail->WrapModeCheck->click();
        Detail->HWrapModeGroup->SetItemIndex(c.HItem);
        Detail->VWrapModeGroup->SetItemIndex(c.VItem);
        Detail->OptIDEdit->setText(QString::fromLatin1(c.OptID));
        Detail->NumOfMipmapEdit->setText(QString::fromLatin1(c.Mipmap));
        Detail->MipmapKEdit->setText(QString::fromLatin1(c.K));
        Detail->MipmapLEdit->setText(QString::fromLatin1(c.L));
        Detail->TexIDEdit->setText(QString::fromLatin1(c.TexID));
        Detail->CLUTIDEdit->setText(QString::fromLatin1(c.CLUTID));
        Detail->OKButton->click();
        EXPECT_EQ(Detail->ModalResult(), mrOk);
        EXPECT_EQ(header.OptID, c.OptIDValue);
        EXPECT_EQ(header.WrapMode, c.WrapMode);
        EXPECT_EQ(header.NumOfMipmap, c.NumOfMipmap);
        EXPECT_EQ(header.MipmapKL, c.MipmapKL);
        EXPECT_EQ(header.Reserved2, 0);
        EXPECT_EQ(header.TexID, c.TexIDValue);
        EXPECT_EQ(header.CLUTID, c.CLUTIDValue);
        EXPECT_EQ(header.PixelFormat, PSMT8) << "other fields stay";
        // Reads the stored bits back, so the edit shows the value K has after the cut.
        Detail->FormShow();
        EXPECT_EQ(Detail->MipmapKEdit->text(), QString::fromLatin1(c.KShownAgain));
        Detail->Header = nullptr;
    }
}

// The result is the value times 16, cut toward zero, modulo 4096, even far outside an integer's
// range, where a plain C++ conversion would be undefined. -256.0625 gives -4097, which leaves -1
// and so 0xFFF. 1e15 + 0.5 gives a multiple of 4096 plus 8. The largest double is a multiple of
// 4096 itself, so 0 is expected although multiplying it by 16 overflows to infinity.
TEST_F(RQFDetail, MipmapKBitsAreDefinedForEveryFiniteValue) {
    const struct {
        double Value;
        u16 Bits;
    } cases[] = {
        {0.0, 0},           {-0.0, 0},           {0.0624, 0},         {-0.0624, 0},
        {127.9375, 0x7FF},  {-128.0, 0x800},     {256.0, 0},          {-256.0625, 0xFFF},
        {1e15, 0},          {1.0e20, 0},         {-1.5e300, 0},       {1.7976931348623157e308, 0},
        {4096.0625, 0x001}, {-4096.0625, 0xFFF}, {1e15 + 0.5, 0x008},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRQFDetailOptDlg::MipmapKBits(c.Value), c.Bits) << c.Value;
}

TEST_F(RQFDetail, HexadecimalBoxConvertsTheTextAndSetsTheOption) {
    RQFHeader_t header = NewHeader(PSMCT32);
    header.OptID = 171;
    AppDM->HexUserID = false;
    Detail->Header = &header;
    Detail->FormShow();
    ASSERT_EQ(Detail->OptIDEdit->text(), QStringLiteral("171"));
    // The click converts the text without padding, unlike the four digits FormShow writes, and
    // changes the option at once rather than on OK.
    Detail->HexUserIDCheck->click();
    EXPECT_EQ(Detail->OptIDEdit->text(), QStringLiteral("AB"));
    EXPECT_TRUE(AppDM->HexUserID);
    Detail->HexUserIDCheck->click();
    EXPECT_EQ(Detail->OptIDEdit->text(), QStringLiteral("171"));
    EXPECT_FALSE(AppDM->HexUserID);

    // Ticked, then cancelled: the option stays and the next showing uses it.
    Detail->HexUserIDCheck->click();
    Detail->CancelButton->click();
    EXPECT_EQ(Detail->ModalResult(), mrCancel);
    EXPECT_TRUE(AppDM->HexUserID);
    // The header still holds 171 because OK was not clicked; the text is rebuilt from it in the
    // base the option now names.
    Detail->FormShow();
    EXPECT_TRUE(Detail->HexUserIDCheck->isChecked());
    EXPECT_EQ(Detail->OptIDEdit->text(), QStringLiteral("00AB"));
    Detail->Header = nullptr;
}

TEST_F(RQFDetail, HexadecimalBoxWithNoNumberKeepsTextAndOption) {
    RQFHeader_t header = NewHeader(PSMCT32);
    AppDM->HexUserID = false;
    Detail->Header = &header;
    Detail->FormShow();
    Detail->OptIDEdit->setText(QStringLiteral("xyz"));
    // Has to exist before the click in order to record the error box.
    MessageRecorder boxes;
    Detail->HexUserIDCheck->click();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Kind, MessageKind::Exception);
    EXPECT_EQ(Detail->OptIDEdit->text(), QStringLiteral("xyz"));
    EXPECT_FALSE(AppDM->HexUserID);
    // The tick is not undone when the conversion fails, so the box and the option disagree at this
    // point.
    EXPECT_TRUE(Detail->HexUserIDCheck->isChecked()) << "the box shows its new state";
    Detail->Header = nullptr;
}

TEST_F(RQFDetail, WrapModeBoxEnablesTheGroups) {
    RQFHeader_t header = NewHeader(PSMCT32);
    Detail->Header = &header;
    Detail->FormShow();
    // A new header has no wrap modes, so the groups start disabled.
    ASSERT_FALSE(Detail->HWrapModeGroup->isEnabled());
    Detail->WrapModeCheck->click();
    EXPECT_TRUE(Detail->HWrapModeGroup->isEnabled());
    EXPECT_TRUE(Detail->VWrapModeGroup->isEnabled());
    Detail->WrapModeCheck->click();
    EXPECT_FALSE(Detail->HWrapModeGroup->isEnabled());
    EXPECT_FALSE(Detail->VWrapModeGroup->isEnabled());
    // Called directly with the box unticked: the groups follow the argument, not the box.
    Detail->EnableWrapModeGroups(true);
    EXPECT_TRUE(Detail->VWrapModeGroup->isEnabled());
    Detail->Header = nullptr;
}

TEST_F(RQFDetail, LettersInAnIDFieldShowTheErrorAndKeepTheDialogOpen) {
    // The texture ID is converted and stored before the palette ID. A bad palette ID therefore
    // leaves the 5 in the copy, while a bad texture ID leaves the 0 that was there.
    struct Case {
        const char* Field;
        bool TexIDWritten;
    };
    for (const Case& c : {Case{"TexIDEdit", false}, Case{"CLUTIDEdit", true}}) {
        SCOPED_TRACE(c.Field);
        RQFHeader_t header = NewHeader(PSMCT32);
        const RQFHeader_t before = header;
        u16 optIDInCopy = 0;
        u8 mipmapsInCopy = 0;
        u32 texIDInCopy = 0;
        bool stayedOpen = false;
        MessageRecorder boxes;
        // Entered twice in each case. ShowRQFSaveOptionDlg first shows the direct colour dialog,
        // whose Detail button opens the detail dialog and so calls the hook again from inside
        // click(); Cancel then ends the outer dialog. The clicks set the outcome, and the mrNone
        // returned here leaves it alone.
        SetModalHook([&](TForm* form) {
            if (form != RQFDetailOptDlg) {
                RQFDirectColorOptDlg->DetailButton->click();
                RQFDirectColorOptDlg->CancelButton->click();
                return int(mrNone);
            }
            Detail->OptIDEdit->setText(QStringLiteral("12"));
            Detail->NumOfMipmapEdit->setText(QStringLiteral("2"));
            Detail->TexIDEdit->setText(QStringLiteral("5"));
            Detail->findChild<QLineEdit*>(QString::fromLatin1(c.Field))
                ->setText(QStringLiteral("abc"));
            Detail->OKButton->click();
            // mrNone after OK means that no result was set, so the modal dialog would go on.
            stayedOpen = Detail->ModalResult() == mrNone;
            // Header points at the working copy, not at the caller's header. Its fields are read
            // before Cancel ends the dialog.
            optIDInCopy = Detail->Header->OptID;
            mipmapsInCopy = Detail->Header->NumOfMipmap;
            texIDInCopy = Detail->Header->TexID;
            Detail->CancelButton->click();
            return int(mrNone);
        });
        u32 option = 0;
        // 2 reports the Cancel of the outer dialog; the error in the detail dialog does not change
        // it.
        EXPECT_EQ(ShowRQFSaveOptionDlg(&header, &option), 2);
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_EQ(boxes.Boxes[0].Kind, MessageKind::Exception);
        EXPECT_TRUE(stayedOpen);
        // The fields before the failing one were already written into the copy.
        EXPECT_EQ(optIDInCopy, 12);
        EXPECT_EQ(mipmapsInCopy, 2);
        EXPECT_EQ(texIDInCopy, c.TexIDWritten ? 5u : 0u);
        EXPECT_EQ(std::memcmp(&header, &before, sizeof header), 0) << "the copy was dropped";
    }
}

TEST_F(RQFDetail, AltCFocusesThePaletteIDEdit) {
    RQFHeader_t header = NewHeader(PSMCT32);
    Detail->Header = &header;
    Detail->show();
    // Qt matches a window's shortcuts against the active window, so the dialog is activated and
    // events are processed before the key is sent. Starting from the OK button shows that the
    // focus really moves.
    Detail->activateWindow();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), Detail->OKButton);
    EXPECT_TRUE(qt_sendShortcutOverrideEvent(Detail->OKButton, 0, Qt::Key_C, Qt::AltModifier,
                                             QStringLiteral("c"), false, 1));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), Detail->CLUTIDEdit);
    Detail->hide();
    Detail->Header = nullptr;
}

} // namespace
