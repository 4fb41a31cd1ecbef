// Every box goes through one entry point; the recorder sees what a user would see.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include "base/xlError.h"
#include "platform/Messages.h"

namespace {

// Checks the message functions by the boxes they describe rather than by windows on a screen. A
// MessageRecorder, or a function set with SetMessageHook, takes the user's place: it receives a
// MessageBoxInfo and supplies the button that answers it, and the function under test turns that
// button into its own result code. Two tables run the styles and dialog types through this path;
// the other tests cover closing without a button, default answers, captions, the owner and
// nesting. The hook outlives a single call, so a test has to put back the one it found.
struct BoxStyleCase {
    unsigned Style;
    QMessageBox::StandardButtons Buttons;
    QMessageBox::Icon Icon;
    QMessageBox::StandardButton Answer;
    int Result;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BoxStyleCase; without it a failing case is shown as raw bytes.
void PrintTo(const BoxStyleCase& c, std::ostream* os) {
    *os << "style " << c.Style << " answer " << c.Answer;
}

class MessageBoxStyle : public testing::TestWithParam<BoxStyleCase> {};

TEST_P(MessageBoxStyle, ShowsButtonsAndIconAndGivesTheButtonID) {
    const BoxStyleCase& c = GetParam();
    // The recorder has to exist before the box is opened; its argument is the button it presses.
    MessageRecorder recorder(c.Answer);
    EXPECT_EQ(MessageBoxA(nullptr, QStringLiteral("text"), QStringLiteral("caption"), c.Style),
              c.Result);
    // A fatal check, because reading Boxes[0] below would be out of range if nothing was recorded.
    ASSERT_EQ(recorder.Boxes.size(), 1u);
    const MessageBoxInfo& box = recorder.Boxes[0];
    EXPECT_EQ(box.Kind, MessageKind::MessageBox);
    EXPECT_EQ(box.Text, QStringLiteral("text"));
    EXPECT_EQ(box.Caption, QStringLiteral("caption"));
    EXPECT_EQ(box.Buttons, c.Buttons);
    EXPECT_EQ(box.Icon, c.Icon);
    EXPECT_EQ(box.Owner, nullptr);
}

// Each style joins a button set and an icon with bitwise or, and both must come through. MB_YESNO
// | MB_ICONWARNING answered with No has to show Yes and No with the warning icon and return IDNO;
// MB_OK alone carries no icon bits and gives NoIcon.
INSTANTIATE_TEST_SUITE_P(
    Styles, MessageBoxStyle,
    testing::Values(
        BoxStyleCase{MB_OK, QMessageBox::Ok, QMessageBox::NoIcon, QMessageBox::Ok, IDOK},
        BoxStyleCase{MB_OKCANCEL | MB_ICONQUESTION, QMessageBox::Ok | QMessageBox::Cancel,
                     QMessageBox::Question, QMessageBox::Cancel, IDCANCEL},
        BoxStyleCase{MB_YESNO | MB_ICONWARNING, QMessageBox::Yes | QMessageBox::No,
                     QMessageBox::Warning, QMessageBox::No, IDNO},
        BoxStyleCase{MB_YESNOCANCEL | MB_ICONINFORMATION,
                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                     QMessageBox::Information, QMessageBox::Yes, IDYES},
        BoxStyleCase{MB_RETRYCANCEL | MB_ICONERROR, QMessageBox::Retry | QMessageBox::Cancel,
                     QMessageBox::Critical, QMessageBox::Retry, IDRETRY}));

TEST(MessageBox, ClosedByItsCloseBoxGivesCancelWhenItHasOneElseOK) {
    // NoButton stands for a box closed without pressing any of its buttons.
    MessageHook_t previous =
        SetMessageHook([](const MessageBoxInfo&) { return QMessageBox::NoButton; });
    EXPECT_EQ(MessageBoxA(nullptr, QStringLiteral("t"), QStringLiteral("c"), MB_OKCANCEL),
              IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, QStringLiteral("t"), QStringLiteral("c"), MB_OK), IDOK);
    // MessageDlg follows the same rule with its own codes: Cancel wins over Yes and No because the
    // box offers it.
    EXPECT_EQ(MessageDlg(QStringLiteral("t"), mtConfirmation, mbYes | mbNo | mbCancel), mrCancel);
    // Left in place, the hook would go on answering the boxes of later tests with NoButton.
    SetMessageHook(previous);
}

struct DialogTypeCase {
    TMsgDlgType Type;
    const char* Caption;
    QMessageBox::Icon Icon;
};

void PrintTo(const DialogTypeCase& c, std::ostream* os) {
    *os << c.Caption;
}

class MessageDialogType : public testing::TestWithParam<DialogTypeCase> {};

TEST_P(MessageDialogType, HasTheCaptionAndIconOfItsType) {
    MessageRecorder recorder;
    MessageDlg(QStringLiteral("x"), GetParam().Type, mbOK);
    ASSERT_EQ(recorder.Boxes.size(), 1u);
    EXPECT_EQ(recorder.Boxes[0].Kind, MessageKind::MessageDlg);
    // The table holds narrow literals, so the caption is converted to UTF-8 before the two are
    // compared.
    EXPECT_EQ(recorder.Boxes[0].Caption.toStdString(), GetParam().Caption);
    EXPECT_EQ(recorder.Boxes[0].Icon, GetParam().Icon);
}

INSTANTIATE_TEST_SUITE_P(
    Types, MessageDialogType,
    testing::Values(DialogTypeCase{mtWarning, "警告", QMessageBox::Warning},
                    DialogTypeCase{mtError, "エラー", QMessageBox::Critical},
                    DialogTypeCase{mtInformation, "情報", QMessageBox::Information},
                    DialogTypeCase{mtConfirmation, "確認", QMessageBox::Question}));

TEST(MessageDialog, GivesTheModalResultOfTheButtonPressed) {
    {
        MessageRecorder recorder(QMessageBox::No);
        EXPECT_EQ(MessageDlg(QStringLiteral("?"), mtConfirmation, mbYes | mbNo | mbCancel), mrNo);
        EXPECT_EQ(recorder.Boxes[0].Buttons,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    }
    {
        MessageRecorder recorder; // the default answer is OK when the box has it
        EXPECT_EQ(MessageDlg(QStringLiteral("!"), mtError, mbOK), mrOk);
    }
    {
        MessageRecorder recorder; // else Yes
        EXPECT_EQ(MessageDlg(QStringLiteral("?"), mtConfirmation, mbYes | mbNo), mrYes);
    }
}

TEST(MessageDialog, CustomTypeAndPlainMessageAreCaptionedWithTheApplicationName) {
    MessageRecorder recorder;
    MessageDlg(QStringLiteral("a"), mtCustom, mbOK);
    ShowMessage(QStringLiteral("使用している色数 = 3"));
    ASSERT_EQ(recorder.Boxes.size(), 2u);
    // The name is asked for here instead of being written out, so the test holds under any
    // application name.
    EXPECT_EQ(recorder.Boxes[0].Caption, QCoreApplication::applicationName());
    EXPECT_EQ(recorder.Boxes[0].Icon, QMessageBox::NoIcon);
    EXPECT_EQ(recorder.Boxes[1].Kind, MessageKind::ShowMessage);
    EXPECT_EQ(recorder.Boxes[1].Caption, QCoreApplication::applicationName());
    EXPECT_EQ(recorder.Boxes[1].Text, QStringLiteral("使用している色数 = 3"));
    EXPECT_EQ(recorder.Boxes[1].Buttons, QMessageBox::Ok);
}

TEST(ShowErrorBox, IsModalErrorBoxOwnedByTheMainWindow) {
    QWidget mainWindow;
    // The owner and the error handler are set up first, because xlShowError is given only the
    // text.
    SetMessageMainWindow(&mainWindow);
    InstallShowErrorBox();
    MessageRecorder recorder;
    xlShowError("RQF0 ヘッダーが不正です");
    // Cleared before mainWindow goes out of scope, so that no later box is given a destroyed
    // owner.
    SetMessageMainWindow(nullptr);
    ASSERT_EQ(recorder.Boxes.size(), 1u);
    const MessageBoxInfo& box = recorder.Boxes[0];
    EXPECT_EQ(box.Kind, MessageKind::ShowError);
    EXPECT_EQ(box.Caption, QStringLiteral("エラー"));
    EXPECT_EQ(box.Text, QStringLiteral("RQF0 ヘッダーが不正です"));
    EXPECT_EQ(box.Icon, QMessageBox::Critical);
    EXPECT_EQ(box.Buttons, QMessageBox::Ok);
    EXPECT_EQ(box.Owner, &mainWindow);
}

TEST(MessageRecorder, NestsAndRestoresTheHookBefore) {
    MessageRecorder outer;
    {
        MessageRecorder inner;
        ShowMessage(QStringLiteral("inner"));
        EXPECT_EQ(inner.Boxes.size(), 1u);
    }
    // The inner recorder is gone by now and its destructor has brought the outer one back. The
    // single entry expected below also proves that the inner message did not reach both recorders.
    ShowMessage(QStringLiteral("outer"));
    ASSERT_EQ(outer.Boxes.size(), 1u);
    EXPECT_EQ(outer.Boxes[0].Text, QStringLiteral("outer"));
}

} // namespace
