// RQF save options: which dialog a pixel code opens, what it selects, the comment bytes, and
// that only OK in every dialog reaches the caller's header.
#include "RQFDialogSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/Messages.h"
#include "platform/RadioGroup.h"

namespace {

using RQFOption = RQFDialogTest;

// A header's two codes, the dialog they should open and the items selected in it. A null Dialog
// marks a code that opens none.
struct CodeCase {
    u8 PixelFormat;
    u8 CLUTFormat;
    const char* Dialog; // objectName of the dialog shown, or null
    int PixelItem;
    int CLUTItem; // -1: no palette group
};

TEST_F(RQFOption, PixelCodeChoosesTheDialogAndItsItems) {
    // Direct colour items run in the order 32, 24, 16, 16S; indexed ones 8, 8H, 4, 4HL, 4HH, with
    // palette items 32, 16, 16S. The last two codes belong to neither list.
    const CodeCase cases[] = {
        {PSMCT32, 0, "RQFDirectColorOptDlg", 0, -1},
        {PSMCT24, 0, "RQFDirectColorOptDlg", 1, -1},
        {PSMCT16, 0, "RQFDirectColorOptDlg", 2, -1},
        {PSMCT16S, 0, "RQFDirectColorOptDlg", 3, -1},
        {PSMT8, PSMCT32, "RQFIndexColorOptDlg", 0, 0},
        {PSMT8H, PSMCT16, "RQFIndexColorOptDlg", 1, 1},
        {PSMT4, PSMCT16S, "RQFIndexColorOptDlg", 2, 2},
        {PSMT4HL, PSMCT32, "RQFIndexColorOptDlg", 3, 0},
        {PSMT4HH, PSMCT16, "RQFIndexColorOptDlg", 4, 1},
        {0x05, 0, nullptr, -1, -1},
        {0x03, 0, nullptr, -1, -1},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "PixelFormat 0x" << std::hex << int(c.PixelFormat));
        RQFHeader_t header = NewHeader(c.PixelFormat, c.CLUTFormat);
        const RQFHeader_t before = header;
        QString shown;
        int pixelItem = -1, clutItem = -1;
        // The hook plays the user while the dialog is up. Its click on OK sets the outcome, and
        // the mrNone it returns leaves that as it is.
        SetModalHook([&](TForm* form) {
            shown = form->objectName();
            pixelItem =
                form->findChild<TRadioGroup*>(QStringLiteral("PixelFormatGroup"))->ItemIndex();
            // The direct colour dialog has no palette group, so findChild returns null and
            // clutItem stays -1.
            if (auto* g = form->findChild<TRadioGroup*>(QStringLiteral("CLUTFormatGroup")))
                clutItem = g->ItemIndex();
            form->findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
            return int(mrNone);
        });
        u32 option = 0;
        const u16 result = ShowRQFSaveOptionDlg(&header, &option);
        EXPECT_EQ(option, 0u);
        EXPECT_EQ(std::memcmp(&header, &before, sizeof header), 0) << "OK without changes";
        // An unknown code gives 12 without showing a dialog, so the hook does not run and shown
        // stays empty.
        if (!c.Dialog) {
            EXPECT_EQ(result, 12);
            EXPECT_TRUE(shown.isEmpty());
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(shown, QString::fromLatin1(c.Dialog));
        EXPECT_EQ(pixelItem, c.PixelItem);
        EXPECT_EQ(clutItem, c.CLUTItem);
    }
}

TEST_F(RQFOption, ChosenItemsBecomeTheCodes) {
    RQFHeader_t header = NewHeader(PSMT8, PSMCT32);
    SetModalHook([](TForm*) {
        // Both groups start at item 0 for this header. Items 4 and 2 stand for PSMT4HH and
        // PSMCT16S, the codes expected below.
        RQFIndexColorOptDlg->PixelFormatGroup->Button(4)->click();
        RQFIndexColorOptDlg->CLUTFormatGroup->Button(2)->click();
        RQFIndexColorOptDlg->OKButton->click();
        return int(mrNone);
    });
    u32 option = 0;
    ASSERT_EQ(ShowRQFSaveOptionDlg(&header, &option), 0);
    EXPECT_EQ(header.PixelFormat, PSMT4HH);
    EXPECT_EQ(header.CLUTFormat, PSMCT16S);

    header = NewHeader(PSMCT32);
    SetModalHook([](TForm*) {
        RQFDirectColorOptDlg->PixelFormatGroup->Button(3)->click();
        RQFDirectColorOptDlg->OKButton->click();
        return int(mrNone);
    });
    ASSERT_EQ(ShowRQFSaveOptionDlg(&header, &option), 0);
    EXPECT_EQ(header.PixelFormat, PSMCT16S);
}

TEST_F(RQFOption, OptionWordComesBackAsItWent) {
    // One pixel code for each of the two save dialogs. The last word has high and low bits set, so
    // cutting it to a smaller type would show.
    for (const u8 psm : {PSMCT24, PSMT4}) {
        for (const u32 word : {0u, 1u, 0xDEADBEEFu}) {
            RQFHeader_t header = NewHeader(psm);
            SetModalHook([](TForm* form) {
                form->findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
                return int(mrNone);
            });
            u32 option = word;
            EXPECT_EQ(ShowRQFSaveOptionDlg(&header, &option), 0);
            EXPECT_EQ(option, word);
        }
    }
}

struct CommentCase {
    const char* Name;
    QString Text;
    QByteArray Bytes; // the 28 stored bytes, zeros after
};

TEST_F(RQFOption, CommentIsStoredAsAtMost28ShiftJisBytesOfWholeCharacters) {
    const QByteArray a27(27, 'a');
    // A character that does not fit whole into 28 bytes is dropped. 27 letters and a two-byte
    // character would need 29, so the letters and a zero remain, while a half-width katakana takes
    // one byte and fills the field. One letter and fourteen two-byte characters also need 29 and
    // keep thirteen of them, 27 bytes in all. A full field has no terminating zero, and a
    // character without a Shift-JIS form becomes a question mark.
    const CommentCase cases[] = {
        {"three letters", QStringLiteral("ABC"), Padded("ABC")},
        {"thirty letters", QString(30, QLatin1Char('x')), QByteArray(28, 'x')},
        {"fourteen double-byte", QString(14, QChar(0x3042)), QByteArray("\x82\xA0").repeated(14)},
        {"27 letters and a double-byte", QString(27, QLatin1Char('a')) + QStringLiteral("あ"),
         Padded(a27)},
        {"27 letters and half-width katakana", QString(27, QLatin1Char('a')) + QStringLiteral("ｱ"),
         a27 + "\xB1"},
        {"half-width katakana only", QStringLiteral("ｱｲｳ"), Padded("\xB1\xB2\xB3")},
        {"fifteen double-byte", QString(15, QChar(0x30C6)), QByteArray("\x83\x65").repeated(14)},
        {"a letter then fourteen double-byte", QStringLiteral("a") + QString(14, QChar(0x3042)),
         Padded("a" + QByteArray("\x82\xA0").repeated(13))},
        {"no Shift-JIS form", QStringLiteral("café"), Padded("caf?")},
        {"empty", QString(), Padded(QByteArray())},
    };
    for (const bool indexed : {false, true}) {
        for (const CommentCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.Name << (indexed ? " (indexed)" : " (direct)"));
            RQFHeader_t header = indexed ? NewHeader(PSMT8) : NewHeader(PSMCT32);
            // Longer than some of the new comments, so bytes left over from it would show if the
            // field were not cleared.
            SetComment(&header, "old comment");
            SetModalHook([&](TForm* form) {
                form->findChild<QLineEdit*>(QStringLiteral("CommentEdit"))->setText(c.Text);
                form->findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
                return int(mrNone);
            });
            u32 option = 0;
            ASSERT_EQ(ShowRQFSaveOptionDlg(&header, &option), 0);
            // Compared as hex text so that a failure prints readable bytes.
            EXPECT_EQ(CommentOf(header).toHex(' '), c.Bytes.toHex(' '));
        }
    }
}

struct StoredCase {
    const char* Name;
    QByteArray Stored; // the 28 bytes in the header
    QString Shown;
    QByteArray AfterOK; // the 28 bytes after OK without an edit
};

TEST_F(RQFOption, StoredCommentIsShownAndKeptWhenUnchanged) {
    const QByteArray full("0123456789abcdefghijklmnopqr");
    // An unedited comment keeps its bytes even where the text could not reproduce them: 0x80 and a
    // lone lead byte are shown as U+FFFD, which has no Shift-JIS form. Reading stops at the first
    // zero or after 28 bytes, and what follows that zero is cleared, so AB, zero, Z comes back as
    // AB and zeros.
    const StoredCase cases[] = {
        {"28 letters, no terminating 0", full, QString::fromLatin1(full), full},
        {"fourteen double-byte", QByteArray("\x82\xA0").repeated(14), QString(14, QChar(0x3042)),
         QByteArray("\x82\xA0").repeated(14)},
        {"invalid Shift-JIS",
         Padded("\x80"
                "A\xFA\x4A"),
         QStringLiteral("\uFFFDAⅠ"),
         Padded("\x80"
                "A\xFA\x4A")},
        {"lead byte at the end", QByteArray(27, 'z') + "\x82",
         QString(27, QLatin1Char('z')) + QChar(0xFFFD), QByteArray(27, 'z') + "\x82"},
        {"bytes after the first 0", Padded(QByteArray("AB\0Z", 4)), QStringLiteral("AB"),
         Padded("AB")},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // SetComment copies every byte it is given, so an entry has to be exactly as long as the
        // field.
        ASSERT_EQ(c.Stored.size(), RQF_COMMENT_SIZE);
        RQFHeader_t header = NewHeader(PSMCT24);
        SetComment(&header, c.Stored);
        QString shown;
        SetModalHook([&](TForm*) {
            shown = RQFDirectColorOptDlg->CommentEdit->text();
            RQFDirectColorOptDlg->OKButton->click();
            return int(mrNone);
        });
        u32 option = 0;
        ASSERT_EQ(ShowRQFSaveOptionDlg(&header, &option), 0);
        EXPECT_EQ(shown, c.Shown);
        EXPECT_EQ(CommentOf(header).toHex(' '), c.AfterOK.toHex(' '));
    }
}

TEST_F(RQFOption, AnEditedCommentIsEncodedAgain) {
    RQFHeader_t header = NewHeader(PSMT4);
    SetComment(&header, "\x80"
                        "A");
    SetModalHook([](TForm*) {
        QLineEdit* edit = RQFIndexColorOptDlg->CommentEdit;
        // A changed text is encoded again as a whole. The stored 0x80 was shown as U+FFFD, so it
        // now becomes a question mark and the original byte is gone.
        edit->setText(edit->text() + QStringLiteral("B"));
        RQFIndexColorOptDlg->OKButton->click();
        return int(mrNone);
    });
    u32 option = 0;
    ASSERT_EQ(ShowRQFSaveOptionDlg(&header, &option), 0);
    EXPECT_EQ(CommentOf(header), Padded("?AB"));
}

TEST_F(RQFOption, OnlyOKInBothDialogsReachesTheCaller) {
    // Result is 2 for Cancel and 0 for OK in the save dialog; the detail dialog's own outcome does
    // not show in it. TexID is what the caller's header holds afterwards.
    struct Case {
        const char* Name;
        bool DetailOK;
        bool SaveOK;
        u16 Result;
        u32 TexID;
    };
    const Case cases[] = {
        {"detail OK, save Cancel", true, false, 2, 0},
        {"detail Cancel, save OK", false, true, 0, 0},
        {"detail OK, save OK", true, true, 0, 77},
    };
    for (const bool indexed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.Name << (indexed ? " (indexed)" : " (direct)"));
            RQFHeader_t header = indexed ? NewHeader(PSMT8) : NewHeader(PSMCT32);
            const RQFHeader_t before = header;
            SetModalHook([&](TForm* form) {
                // The click on DetailButton further down opens the detail dialog and comes back
                // into this hook before it returns. OK here stores 77 in the copy the save dialog
                // works on, and the save dialog's own OK passes that copy to the caller.
                if (form == RQFDetailOptDlg) {
                    RQFDetailOptDlg->TexIDEdit->setText(QStringLiteral("77"));
                    (c.DetailOK ? RQFDetailOptDlg->OKButton : RQFDetailOptDlg->CancelButton)
                        ->click();
                    return int(mrNone);
                }
                form->findChild<QPushButton*>(QStringLiteral("DetailButton"))->click();
                const char* name = c.SaveOK ? "OKButton" : "CancelButton";
                form->findChild<QPushButton*>(QString::fromLatin1(name))->click();
                return int(mrNone);
            });
            u32 option = 0;
            EXPECT_EQ(ShowRQFSaveOptionDlg(&header, &option), c.Result);
            EXPECT_EQ(header.TexID, c.TexID);
            // After Cancel in the save dialog the header must be unchanged byte for byte, even
            // with 77 accepted in the detail dialog.
            if (!c.SaveOK) {
                EXPECT_EQ(std::memcmp(&header, &before, sizeof header), 0);
            }
        }
    }
}

TEST_F(RQFOption, EscapeAndCloseBoxCancel) {
    for (const bool escape : {true, false}) {
        RQFHeader_t header = NewHeader(PSMCT32);
        const RQFHeader_t before = header;
        SetModalHook([escape](TForm* form) {
            // A pending change, so that cancelling has something to drop.
            RQFDirectColorOptDlg->PixelFormatGroup->Button(1)->click();
            if (escape) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(form, &key);
            } else {
                form->reject();
            }
            return int(mrNone);
        });
        u32 option = 0;
        // Both ways out give 2, the same as the Cancel button.
        EXPECT_EQ(ShowRQFSaveOptionDlg(&header, &option), 2);
        EXPECT_EQ(std::memcmp(&header, &before, sizeof header), 0);
    }
}

TEST_F(RQFOption, ShowingMakesOKTheActiveControl) {
    RQFHeader_t header = NewHeader(PSMCT32);
    // Showing reads the header, so it is set first. It is a local, so the pointer is taken away
    // again at the end.
    Direct->Header = &header;
    Direct->show();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), Direct->OKButton);
    Direct->hide();
    Direct->Header = nullptr;
}

} // namespace
