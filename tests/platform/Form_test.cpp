// The form base: the modal loop and its results, the default and cancel buttons, the close box,
// the show handler and the error box of button handlers.
#include "platform/Form.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/FormTesting.h"
#include "platform/Messages.h"

namespace {

// A form with an edit, OK (default) and Cancel (cancel button) that counts what ran.
class CountingForm : public TForm {
public:
    // The widgets are children of the form, which deletes them. A button's handler runs before its
    // result is applied, so the counters tell a real click from a result that was set some other
    // way.
    explicit CountingForm(bool closeBox = true) {
        Edit = new QLineEdit(this);
        Edit->setObjectName(QStringLiteral("Edit"));
        Ok = new QPushButton(QStringLiteral("OK"), this);
        Ok->setObjectName(QStringLiteral("OkButton"));
        Cancel = new QPushButton(QStringLiteral("Cancel"), this);
        Cancel->setObjectName(QStringLiteral("CancelButton"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(Edit);
        layout->addWidget(Ok);
        layout->addWidget(Cancel);
        SetDefaultButton(Ok);
        SetCancelButton(Cancel);
        BindButton(Ok, mrOk, [this] { ++OkClicks; });
        BindButton(Cancel, mrCancel, [this] { ++CancelClicks; });
        SetCloseBox(closeBox);
        SetActiveControl(Edit);
    }
    void FormShow() override { ++Shows; }

    QLineEdit* Edit;
    QPushButton* Ok;
    QPushButton* Cancel;
    int Shows = 0;
    int OkClicks = 0;
    int CancelClicks = 0;
};

// What a modal hook does with the form, and the result ShowModal gives.
struct HookCase {
    const char* Name;
    // Returning mrNone leaves the result to the form; any other value is taken as the result of
    // ShowModal.
    std::function<int(CountingForm*)> Hook;
    int Result;
    int OkClicks;
    int CancelClicks;
};

// Lets the test framework print a case by its name instead of as raw bytes.
void PrintTo(const HookCase& c, std::ostream* os) {
    *os << c.Name;
}

class FormHook : public testing::TestWithParam<HookCase> {
protected:
    // The hook is global and refers to locals of the test body, so it must not outlive the test.
    // TearDown runs even when a check has failed.
    void TearDown() override { SetModalHook({}); }
};

TEST_P(FormHook, GetsTheShownFormAndGivesTheResult) {
    const HookCase& c = GetParam();
    CountingForm form;
    // Stays -1 if the hook is never called, which the check for 1 then reports.
    int showsSeen = -1;
    SetModalHook([&](TForm* shown) {
        EXPECT_EQ(shown, &form);
        showsSeen = form.Shows;
        return c.Hook(&form);
    });
    EXPECT_EQ(form.ShowModal(), c.Result);
    EXPECT_EQ(form.ModalResult(), c.Result);
    EXPECT_EQ(showsSeen, 1); // the show handler ran before the hook
    EXPECT_EQ(form.Shows, 1);
    EXPECT_EQ(form.OkClicks, c.OkClicks);
    EXPECT_EQ(form.CancelClicks, c.CancelClicks);
    EXPECT_FALSE(form.isVisible()); // nothing was put on the screen
}

// The result is looked for in order: the hook's own if it is not mrNone, then the one set on the
// form, then mrCancel. In the last case OK was clicked and counted, yet mrAbort wins. The comma in
// the lambdas runs the click first and then returns mrNone.
INSTANTIATE_TEST_SUITE_P(
    Form, FormHook,
    testing::Values(
        HookCase{"nothing done: cancel", [](CountingForm*) { return int(mrNone); }, mrCancel, 0, 0},
        HookCase{"OK clicked", [](CountingForm* f) { return f->Ok->click(), int(mrNone); }, mrOk, 1,
                 0},
        HookCase{"Cancel clicked", [](CountingForm* f) { return f->Cancel->click(), int(mrNone); },
                 mrCancel, 0, 1},
        HookCase{"result set by a handler",
                 [](CountingForm* f) { return f->SetModalResult(mrRetry), int(mrNone); }, mrRetry,
                 0, 0},
        HookCase{"the hook's own result", [](CountingForm*) { return int(mrYes); }, mrYes, 0, 0},
        HookCase{"the hook's result over the form's",
                 [](CountingForm* f) { return f->Ok->click(), int(mrAbort); }, mrAbort, 1, 0}));

TEST(Form, EnterInTheRealLoopPressesTheDefaultButton) {
    CountingForm form;
    const int result = RunModal(&form, [&] {
        EXPECT_TRUE(form.isVisible());
        // Return is thus sent to the edit, not to OK, and must find the default button from there.
        EXPECT_EQ(form.focusWidget(), form.Edit);
        PressKey(&form, Qt::Key_Return);
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(form.OkClicks, 1);
    EXPECT_EQ(form.CancelClicks, 0);
    EXPECT_FALSE(form.isVisible());
}

TEST(Form, EscapeClicksTheCancelButton) {
    CountingForm form;
    EXPECT_EQ(RunModal(&form, [&] { PressKey(&form, Qt::Key_Escape); }), mrCancel);
    EXPECT_EQ(form.CancelClicks, 1); // its handler ran, as a click's does
    EXPECT_EQ(form.OkClicks, 0);
}

TEST(Form, TheCloseBoxGivesCancelWithoutClickingCancel) {
    CountingForm form;
    // Closing sets the result directly, whereas Escape goes through the cancel button and its
    // handler.
    EXPECT_EQ(RunModal(&form, [&] { form.close(); }), mrCancel);
    EXPECT_EQ(form.CancelClicks, 0);
    EXPECT_EQ(form.OkClicks, 0);
}

TEST(Form, AMouseClickOnOkEndsWithOk) {
    CountingForm form;
    EXPECT_EQ(RunModal(&form, [&] { ClickMouse(form.Ok); }), mrOk);
    EXPECT_EQ(form.OkClicks, 1);
}

TEST(Form, EscapeWithADisabledOrNoCancelButtonLeavesTheFormOpen) {
    CountingForm form;
    // First the cancel button is disabled, then there is none; Escape must do nothing in either
    // case.
    form.Cancel->setEnabled(false);
    EXPECT_EQ(RunModal(&form,
                       [&] {
                           PressKey(&form, Qt::Key_Escape);
                           EXPECT_TRUE(form.isVisible());
                           form.SetCancelButton(nullptr);
                           PressKey(&form, Qt::Key_Escape);
                           EXPECT_TRUE(form.isVisible());
                           // Ends the loop, which otherwise would run until the time limit of
                           // RunModal fails the test.
                           form.SetModalResult(mrIgnore);
                       }),
              mrIgnore);
    EXPECT_EQ(form.CancelClicks, 0);
}

TEST(Form, WithoutCloseBoxEscapeEnterAndCloseAreIgnored) {
    // Without the close box even Return does not press OK, although OK is the default button.
    CountingForm form(false);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    const int result = RunModal(&form, [&] {
        PressKey(&form, Qt::Key_Escape);
        PressKey(&form, Qt::Key_Return);
        PressKey(&form, Qt::Key_Enter, Qt::KeypadModifier);
        form.close();
        // Called directly as well, since QDialog offers it as a way to close besides the keys and
        // the close box.
        form.reject();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.OkClicks, 0);
        EXPECT_EQ(form.CancelClicks, 0);
        // Its buttons still work.
        ClickMouse(form.Ok);
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(form.OkClicks, 1);
}

TEST(Form, AnExceptionFromAButtonHandlerGoesToTheErrorBoxAndTheFormStaysOpen) {
    CountingForm form;
    auto* failing = new QPushButton(QStringLiteral("Fail"), &form);
    form.layout()->addWidget(failing);
    int tries = 0;
    // Bound to mrOk, but the handler throws before that result is applied, so the form stays open
    // and only Escape ends it, with mrCancel.
    form.BindButton(failing, mrOk, [&] {
        ++tries;
        throw std::runtime_error("Write error");
    });
    // Must exist before the loop starts: it collects the error boxes that the clicks raise.
    MessageRecorder recorder;
    const int result = RunModal(&form, [&] {
        ClickMouse(failing);
        EXPECT_TRUE(form.isVisible());
        // The second click shows that a failed handler leaves the button and the loop working.
        ClickMouse(failing);
        EXPECT_TRUE(form.isVisible());
        PressKey(&form, Qt::Key_Escape);
    });
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(tries, 2);
    ASSERT_EQ(recorder.Boxes.size(), 2u);
    // The box shows the text of the exception itself.
    for (const MessageBoxInfo& box : recorder.Boxes) {
        EXPECT_EQ(box.Kind, MessageKind::Exception);
        EXPECT_EQ(box.Text, QStringLiteral("Write error"));
        EXPECT_EQ(box.Icon, QMessageBox::Critical);
    }
}

TEST(Form, AnExceptionFromTheShowHandlerIsShownAndTheFormOpens) {
    // Throws while the form is opening. The loop must start all the same, so that OK can be
    // clicked and gives its usual result.
    struct FailingShow : CountingForm {
        void FormShow() override {
            ++Shows;
            throw std::runtime_error("Read error");
        }
    } form;
    MessageRecorder recorder;
    EXPECT_EQ(RunModal(&form, [&] { ClickMouse(form.Ok); }), mrOk);
    ASSERT_EQ(recorder.Boxes.size(), 1u);
    EXPECT_EQ(recorder.Boxes[0].Text, QStringLiteral("Read error"));
}

TEST(Form, TheShowHandlerRunsOncePerShowing) {
    CountingForm form;
    RunModal(&form, [&] { PressKey(&form, Qt::Key_Escape); });
    EXPECT_EQ(form.Shows, 1);
    // Adds two showings to the first one: the opening of the loop, and the show after the hide.
    // That makes 3.
    RunModal(&form, [&] {
        // Hidden and shown again by the program: a showing of its own.
        form.hide();
        form.show();
        PressKey(&form, Qt::Key_Return);
    });
    EXPECT_EQ(form.Shows, 3);
    // The hook keeps the form off the screen, but the show handler still runs and counts 4. A
    // plain show without a modal loop counts 5.
    SetModalHook([](TForm*) { return int(mrOk); });
    form.ShowModal();
    SetModalHook({});
    EXPECT_EQ(form.Shows, 4);
    form.show();
    EXPECT_EQ(form.Shows, 5);
    form.hide();
}

TEST(Form, OwnerCentredFormsAppearOverTheirOwnersWindow) {
    QWidget owner;
    owner.setGeometry(100, 120, 600, 400);
    owner.show();
    // Declared after its owner so that it is destroyed first. The other way round, the owner would
    // delete as its child a form that lives on the stack.
    CountingForm form;
    // The flags are passed on because setParent without them would turn the form from a window
    // into a widget inside the owner.
    form.setParent(&owner, form.windowFlags());
    form.Position = poOwnerFormCenter;
    QPoint centre;
    RunModal(&form, [&] {
        // Read while the form is open, after it has been placed.
        centre = form.frameGeometry().center();
        PressKey(&form, Qt::Key_Escape);
    });
    // Allows two pixels in all, since the centre of an even size is rounded.
    EXPECT_LE((centre - owner.frameGeometry().center()).manhattanLength(), 2);
}

} // namespace

namespace {

TEST(Form, KeepsTheFormFontWhateverTheDesktopsFont) {
    // The application font is shared by all tests in the process, so it is saved here and put back
    // at the end. EXPECT checks do not leave the test, so the last line is reached even if one
    // fails.
    const QFont saved = QApplication::font();
    QFont desktop = saved;
    desktop.setPointSize(11);
    QApplication::setFont(desktop);
    // Created after the desktop font has changed, so a form that merely took the application's
    // font would show the 11 points.
    CountingForm form;
    EXPECT_EQ(form.font(), FormFont());
    EXPECT_EQ(form.font().pixelSize(), 12);
    EXPECT_EQ(form.Edit->font(), FormFont()); // its controls inherit it
    QApplication::setFont(saved);
}

} // namespace
