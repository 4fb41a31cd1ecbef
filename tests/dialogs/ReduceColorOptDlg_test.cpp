// The colour-reduction options dialog: defaults, the count mask and its checks, and the
// controls the reduction reads.
#include "dialogs/ReduceColorOptDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "platform/Messages.h"
#include "platform/RadioGroup.h"

namespace {

// The fixture owns one dialog for each test. Helpers drive it through its widgets, and ShowModal
// is answered by a hook, so no test waits for a user.
class ReduceColorOpt : public testing::Test {
protected:
    // FormCreate is called by hand here because the tests read the controls without first showing
    // the dialog.
    ReduceColorOpt() { Dlg.FormCreate(); }
    // The hooks capture this fixture by reference, so the hook is emptied before Dlg goes away; a
    // later ShowModal would otherwise call into a dead object.
    ~ReduceColorOpt() override { SetModalHook({}); }

    // Types text into the count as keys, after emptying it.
    void Type(const char* text) {
        Dlg.ColorCountEdit->clear();
        for (const char* p = text; *p; ++p) {
            const QString key = QString(QLatin1Char(*p));
            // The key code is 0 and only the event's text carries the character, so the edit
            // inserts it through its input mask just as it would a typed key.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
            QApplication::sendEvent(Dlg.ColorCountEdit, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, key);
            QApplication::sendEvent(Dlg.ColorCountEdit, &release);
        }
    }
    // Shows the dialog through the modal hook, which sets the format, types the count and
    // presses OK.
    int RunOk(int format, const char* count) {
        // The format is clicked before the count is typed, because a click on a format overwrites
        // the count with that format's maximum.
        SetModalHook([&](TForm*) {
            Dlg.FormatGroupBox->Button(format)->click();
            Type(count);
            Dlg.OkButton->click();
            return int(mrNone);
        });
        // The hook itself returns mrNone, so the result comes from what OK did: mrOk when the
        // count was accepted, mrCancel when the dialog was still open.
        return Dlg.ShowModal();
    }
    TReduceColorOptForm Dlg;
};

TEST_F(ReduceColorOpt, FirstShowingHasTheDesignedValues) {
    EXPECT_EQ(Dlg.windowTitle(), QStringLiteral("Color Reduction Option"));
    EXPECT_EQ(Dlg.FormatGroupBox->ItemIndex(), 1);
    EXPECT_EQ(Dlg.FormatGroupBox->Button(0)->text(), QStringLiteral("16 colors (&4bits)"));
    EXPECT_EQ(Dlg.FormatGroupBox->Button(1)->text(), QStringLiteral("256 colors (&8bits)"));
    EXPECT_EQ(Dlg.ColorCountEdit->text(), QStringLiteral("256"));
    // In a Qt mask 9 is a required digit and 0 an optional one, so one to three digits fit; the
    // underscore is the blank and is not part of text().
    EXPECT_EQ(Dlg.ColorCountEdit->inputMask(), QStringLiteral("900;_"));
    EXPECT_EQ(Dlg.ColorCountEdit->maxLength(), 3);
    EXPECT_EQ(Dlg.ColorCountLabel->buddy(), Dlg.ColorCountEdit);
    EXPECT_EQ(Dlg.MethodGroupBox->ItemIndex(), 0);
    EXPECT_EQ(Dlg.DiffusePowerTrack->value(), 6);
    EXPECT_EQ(Dlg.DiffusePowerTrack->minimum(), 1);
    EXPECT_EQ(Dlg.DiffusePowerTrack->maximum(), 8);
    EXPECT_FALSE(Dlg.DiffusePowerTrack->isEnabled());
    EXPECT_FALSE(Dlg.DiffusePowerLabel->isEnabled());
    for (QSlider* bar : {Dlg.RedPrioBar, Dlg.GreenPrioBar, Dlg.BluePrioBar, Dlg.AlphaPrioBar}) {
        EXPECT_EQ(bar->value(), 8);
        EXPECT_EQ(bar->minimum(), 4);
        EXPECT_EQ(bar->maximum(), 32);
    }
    EXPECT_EQ(Dlg.AlphaPrioTag->text(), QStringLiteral("Priority of α(&A):"));
    EXPECT_EQ(Dlg.ColorCount, 256);
    EXPECT_TRUE(Dlg.OkButton->isDefault());
}

TEST_F(ReduceColorOpt, TheMaskTakesOneToThreeDigits) {
    struct Case {
        const char* Typed;
        const char* Text;
    };
    // A full mask drops further digits (2567 gives 256), and a refused letter takes up no position
    // (1x7 gives 17).
    const Case cases[] = {{"2", "2"}, {"16", "16"},  {"256", "256"}, {"2567", "256"},
                          {"a", ""},  {"1x7", "17"}, {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        Type(c.Typed);
        EXPECT_EQ(Dlg.ColorCountEdit->text(), QString::fromUtf8(c.Text));
    }
}

TEST_F(ReduceColorOpt, ChoosingAFormatResetsTheCountToItsMaximum) {
    // 77 is neither maximum, so the 16 that follows can only come from the click. Format 1 is
    // already selected at the start, hence the way through format 0.
    Type("77");
    Dlg.FormatGroupBox->Button(0)->click();
    EXPECT_EQ(Dlg.ColorCountEdit->text(), QStringLiteral("16"));
    Dlg.FormatGroupBox->Button(1)->click();
    EXPECT_EQ(Dlg.ColorCountEdit->text(), QStringLiteral("256"));
    // Setting the item in code is no click.
    Dlg.FormatGroupBox->SetItemIndex(0);
    EXPECT_EQ(Dlg.ColorCountEdit->text(), QStringLiteral("256"));
}

TEST_F(ReduceColorOpt, OkChecksTheCountAgainstTheFormat) {
    struct Case {
        int Format;
        const char* Count;
        const char* Message; // "" accepted
    };
    // Accepted counts run from 2 to 16 for format 0 and from 2 to 256 for format 1; both ends are
    // tried.
    const Case cases[] = {
        {0, "1", "色数には 2以上を指定してください"},
        {1, "1", "色数には 2以上を指定してください"},
        {1, "0", "色数には 2以上を指定してください"},
        {0, "0", "色数には 2以上を指定してください"},
        {0, "17", "色数には16以下を指定してください"},
        {1, "300", "色数には256以下を指定してください"},
        {0, "2", ""},
        {0, "16", ""},
        {1, "256", ""},
        {1, "2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Format << " " << c.Count);
        // No accepted count is -1, so finding it afterwards proves that a refused OK stored
        // nothing.
        Dlg.ColorCount = -1;
        MessageRecorder boxes;
        const int result = RunOk(c.Format, c.Count);
        if (*c.Message) {
            EXPECT_EQ(result, mrCancel); // the dialog stayed open until the hook gave up
            ASSERT_EQ(boxes.Boxes.size(), 1u);
            EXPECT_EQ(boxes.Boxes[0].Kind, MessageKind::ShowMessage);
            EXPECT_EQ(boxes.Boxes[0].Text, QString::fromUtf8(c.Message));
            EXPECT_EQ(Dlg.ColorCount, -1);
            EXPECT_EQ(Dlg.ColorCountEdit->text(), QString::fromUtf8(c.Count));
        } else {
            EXPECT_EQ(result, mrOk);
            EXPECT_TRUE(boxes.Boxes.empty());
            EXPECT_EQ(Dlg.ColorCount, std::atoi(c.Count));
        }
    }
}

TEST_F(ReduceColorOpt, AnEmptyCountIsAConversionErrorAndTheDialogStays) {
    MessageRecorder boxes;
    EXPECT_EQ(RunOk(1, ""), mrCancel);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    // An empty text fails in the conversion to a number, before the range checks, so the box is of
    // kind Exception and ColorCount keeps its 256.
    EXPECT_EQ(boxes.Boxes[0].Kind, MessageKind::Exception);
    EXPECT_EQ(Dlg.ColorCount, 256);
}

TEST_F(ReduceColorOpt, TheMethodEnablesTheRateAndCancelKeepsWhatWasSet) {
    SetModalHook([&](TForm*) {
        Dlg.MethodGroupBox->Button(1)->click();
        EXPECT_TRUE(Dlg.DiffusePowerTrack->isEnabled());
        EXPECT_TRUE(Dlg.DiffusePowerLabel->isEnabled());
        Dlg.DiffusePowerTrack->setValue(3);
        Dlg.FormatGroupBox->Button(0)->click();
        Dlg.CancelButton->click();
        return int(mrNone);
    });
    // Cancel does not put the controls back: method 1, rate 3 and format 0 remain for the next
    // showing. The format click also set the count text to 16, yet ColorCount is still 256.
    EXPECT_EQ(Dlg.ShowModal(), mrCancel);
    EXPECT_EQ(Dlg.MethodGroupBox->ItemIndex(), 1);
    EXPECT_EQ(Dlg.DiffusePowerTrack->value(), 3);
    EXPECT_EQ(Dlg.FormatGroupBox->ItemIndex(), 0);
    EXPECT_EQ(Dlg.ColorCount, 256); // only OK sets it
    Dlg.MethodGroupBox->Button(0)->click();
    EXPECT_FALSE(Dlg.DiffusePowerTrack->isEnabled());
    EXPECT_FALSE(Dlg.DiffusePowerLabel->isEnabled());
    EXPECT_EQ(Dlg.DiffusePowerTrack->value(), 3);
}

} // namespace
