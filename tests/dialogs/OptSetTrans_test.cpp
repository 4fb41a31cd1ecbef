/*
 * Checks a dialog that edits three global settings: a flag and two alpha values for 16-bit images.
 * Each showing loads the globals into the controls. OK reads both fields and writes the globals
 * only when both hold numbers from 0 to 255; otherwise one message box comes up and the dialog
 * stays open. The pixel code uses the same globals, so the fixture sets known values before each
 * test and puts the earlier ones back afterwards. The last test reads pixels to show the stored
 * values at work.
 */
#include "dialogs/OptSetTrans.h"

#include <gtest/gtest.h>

#include <vector>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "DialogTestSupport.h"
#include "image/PixelData.h"
#include "image/PixelLine.h"
#include "platform/FormTesting.h"
#include "platform/Messages.h"

namespace {

const QString RangeText = QStringLiteral("アルファ値には0～255の値をセットしてください");

class OptSetTransTest : public testing::Test {
protected:
    // The settings as the program starts with them; the test's own changes are undone after.
    void SetUp() override {
        Transparent16 = false;
        // 0x80 is 128 and 0x40 is 64, the same numbers the edits carry from design.
        AlphaValue0 = 0x80;
        AlphaValue1 = 0x40;
    }
    void TearDown() override {
        Transparent16 = SavedTransparent;
        AlphaValue0 = Saved0;
        AlphaValue1 = Saved1;
    }
    // These copies are taken while the fixture is constructed, before SetUp overwrites the
    // globals, so TearDown gives back what was there before the test.
    const bool SavedTransparent = Transparent16;
    const u8 Saved0 = AlphaValue0;
    const u8 Saved1 = AlphaValue1;
    std::unique_ptr<TOptSetTransDlg> dlg = std::make_unique<TOptSetTransDlg>();
};

TEST_F(OptSetTransTest, FormAsDesigned) {
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Transparency setting"));
    EXPECT_GE(dlg->width(), 267);
    EXPECT_GE(dlg->height(), 145);
    EXPECT_EQ(dlg->findChild<QCheckBox*>(QStringLiteral("CheckMSB_control"))->text(),
              QStringLiteral("Apply Transparent color to 16 bits image"));
    const struct {
        const char* Label;
        const char* Text;
        const char* Edit;
        const char* Value;
    } rows[] = {{"LabelAlphaValue0", "Alpha value 0 for 16 bits:", "EditAlphaValue0", "128"},
                {"LabelAlphaValue1", "Alpha value1 for 16 bits:", "EditAlphaValue1", "64"}};
    for (const auto& r : rows) {
        auto* label = dlg->findChild<QLabel*>(QString::fromLatin1(r.Label));
        auto* edit = dlg->findChild<QLineEdit*>(QString::fromLatin1(r.Edit));
        ASSERT_TRUE(label && edit) << r.Label;
        EXPECT_EQ(label->text(), QString::fromLatin1(r.Text));
        EXPECT_EQ(label->buddy(), edit);
        EXPECT_EQ(edit->text(), QString::fromLatin1(r.Value)); // the design-time texts
    }
    EXPECT_EQ(dlg->findChild<QFrame*>(QStringLiteral("BaseBevel"))->frameShape(), QFrame::HLine);
    auto* ok = dlg->findChild<QPushButton*>(QStringLiteral("OkButton"));
    auto* cancel = dlg->findChild<QPushButton*>(QStringLiteral("CancelButton"));
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(dlg->TForm::CancelButton(), cancel);
    ExpectNothingClipped(dlg.get());
}

TEST_F(OptSetTransTest, EachShowingLoadsTheStoredSettings) {
    RunModal(dlg.get(), [&] {
        EXPECT_FALSE(dlg->CheckMSB_control->isChecked());
        EXPECT_EQ(dlg->EditAlphaValue0->text(), QStringLiteral("128"));
        EXPECT_EQ(dlg->EditAlphaValue1->text(), QStringLiteral("64"));
        PressKey(dlg.get(), Qt::Key_Escape);
    });
    // The first showing can't tell loaded values from the design-time texts, as they are equal.
    // These differ from both, so the second showing proves the load.
    Transparent16 = true;
    AlphaValue0 = 7;
    AlphaValue1 = 250;
    RunModal(dlg.get(), [&] {
        EXPECT_TRUE(dlg->CheckMSB_control->isChecked());
        EXPECT_EQ(dlg->EditAlphaValue0->text(), QStringLiteral("7"));
        EXPECT_EQ(dlg->EditAlphaValue1->text(), QStringLiteral("250"));
        PressKey(dlg.get(), Qt::Key_Escape);
    });
}

// The entries made before OK, and what comes of them.
enum class Outcome { Stored, RangeBox, ConvertBox };
// Stored0 and Stored1 count only for Outcome::Stored; the refused cases leave them at 0 and they
// are not looked at.
struct OkCase {
    bool Tick;
    const char* Alpha0;
    const char* Alpha1;
    Outcome Result;
    int Stored0 = 0; // the values stored when accepted
    int Stored1 = 0;
};

// The quotes keep an empty entry or a leading space visible in the test's output.
void PrintTo(const OkCase& c, std::ostream* os) {
    *os << (c.Tick ? "ticked " : "") << '"' << c.Alpha0 << "\" \"" << c.Alpha1 << '"';
}

class OptSetTransOk : public OptSetTransTest, public testing::WithParamInterface<OkCase> {};

TEST_P(OptSetTransOk, StoresOnlyValuesFrom0To255) {
    const OkCase& c = GetParam();
    // Has to exist before OK is clicked, so that it is in place when the box comes up.
    MessageRecorder recorder;
    bool openAfterOk = false;
    const int result = RunModal(dlg.get(), [&] {
        // A click flips the box, and SetUp left the flag false, so one click means ticked.
        if (c.Tick)
            ClickMouse(dlg->CheckMSB_control);
        dlg->EditAlphaValue0->setText(QString::fromLatin1(c.Alpha0));
        dlg->EditAlphaValue1->setText(QString::fromLatin1(c.Alpha1));
        ClickMouse(dlg->OkButton);
        // Read inside the lambda, because after RunModal the dialog is closed in either case.
        openAfterOk = dlg->isVisible();
        // A refused entry leaves the modal loop running. This Escape ends it, and it is the source
        // of the mrCancel expected below.
        if (openAfterOk)
            PressKey(dlg.get(), Qt::Key_Escape);
    });
    if (c.Result == Outcome::Stored) {
        EXPECT_EQ(result, mrOk);
        EXPECT_FALSE(openAfterOk);
        EXPECT_TRUE(recorder.Boxes.empty());
        EXPECT_EQ(Transparent16, c.Tick);
        EXPECT_EQ(AlphaValue0, c.Stored0);
        EXPECT_EQ(AlphaValue1, c.Stored1);
        return;
    }
    EXPECT_EQ(result, mrCancel);
    EXPECT_TRUE(openAfterOk); // the dialog stayed open for a correction
    // Nothing is stored, the check box neither.
    EXPECT_FALSE(Transparent16);
    EXPECT_EQ(AlphaValue0, 0x80);
    EXPECT_EQ(AlphaValue1, 0x40);
    // One box even when both fields are bad, as with "abc" and "999": the first failure ends the
    // attempt.
    ASSERT_EQ(recorder.Boxes.size(), 1u);
    const MessageBoxInfo& box = recorder.Boxes[0];
    EXPECT_EQ(box.Icon, QMessageBox::Critical);
    EXPECT_EQ(box.Buttons, QMessageBox::Ok);
    // A number out of range gives the dialog's own message. Text that is no number arrives as an
    // exception, whose wording is left open here.
    if (c.Result == Outcome::RangeBox) {
        EXPECT_EQ(box.Kind, MessageKind::MessageDlg);
        EXPECT_EQ(box.Text, RangeText);
        EXPECT_EQ(box.Caption, QStringLiteral("エラー"));
    } else {
        EXPECT_EQ(box.Kind, MessageKind::Exception);
        EXPECT_FALSE(box.Text.isEmpty());
    }
}

// A leading space and the $ prefix for hexadecimal are accepted: " 12" stores 12 and "$FF" stores
// 255. The last case shows the order of the checks: 999 is out of range, yet the box is about
// "abc", so both fields are converted before either range is tested.
INSTANTIATE_TEST_SUITE_P(
    OptSetTrans, OptSetTransOk,
    testing::Values(
        OkCase{false, "0", "255", Outcome::Stored, 0, 255},
        OkCase{true, "255", "0", Outcome::Stored, 255, 0},
        OkCase{true, "128", "64", Outcome::Stored, 128, 64},
        OkCase{false, " 12", "$FF", Outcome::Stored, 12, 255},
        OkCase{true, "256", "64", Outcome::RangeBox}, OkCase{true, "128", "256", Outcome::RangeBox},
        OkCase{true, "-1", "64", Outcome::RangeBox}, OkCase{false, "128", "-1", Outcome::RangeBox},
        OkCase{true, "300", "64", Outcome::RangeBox},
        OkCase{true, "abc", "64", Outcome::ConvertBox},
        OkCase{true, "128", "6x", Outcome::ConvertBox}, OkCase{true, "", "64", Outcome::ConvertBox},
        // The first field is read first: its letters win over the second's range.
        OkCase{true, "abc", "999", Outcome::ConvertBox},
        OkCase{true, "999", "abc", Outcome::ConvertBox}));

TEST_F(OptSetTransTest, ARefusedEntryThenCancelShowsTheStoredValuesAgain) {
    MessageRecorder recorder;
    const int result = RunModal(dlg.get(), [&] {
        ClickMouse(dlg->CheckMSB_control);
        dlg->EditAlphaValue0->setText(QStringLiteral("300"));
        ClickMouse(dlg->OkButton);
        // The click can reach Cancel only because the refused OK left the dialog open.
        ClickMouse(dlg->CancelButton);
    });
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(recorder.Boxes.size(), 1u);
    // The same dialog object still held the tick and "300" when it closed, so this showing has to
    // overwrite them from the globals.
    RunModal(dlg.get(), [&] {
        EXPECT_FALSE(dlg->CheckMSB_control->isChecked());
        EXPECT_EQ(dlg->EditAlphaValue0->text(), QStringLiteral("128"));
        EXPECT_EQ(dlg->EditAlphaValue1->text(), QStringLiteral("64"));
        dlg->close();
    });
}

TEST_F(OptSetTransTest, TheStoredSettingsDecideThe16BitPixelsReadAfterwards) {
    RunModal(dlg.get(), [&] {
        ClickMouse(dlg->CheckMSB_control);
        // Only the second field is changed; the first keeps the loaded 128, which OK stores again
        // as 0x80.
        dlg->EditAlphaValue1->setText(QStringLiteral("32"));
        PressKey(dlg.get(), Qt::Key_Return);
    });
    PixelData_t image;
    ASSERT_EQ(image.Create(3, 1, PF_RGBA5551, 0, 0), 0);
    // Each pixel is two bytes, low byte first: 0x00, 0x80 is the word 0x8000.
    std::vector<u8> words = {0x00, 0x00, 0x00, 0x80, 0x1F, 0x00}; // 0x0000, 0x8000, 0x001F
    PixelLine_t line(PF_RGBA5551);
    // The line points into the vector and doesn't own the bytes, so words has to outlive its use.
    line.Buffer = words.data();
    line.Stride = int(words.size());
    line.Width = 3;
    line.Height = 1;
    image.SetLine(line);
    // With the flag on, the word 0x0000 gets alpha 0, although its top bit is clear like that of
    // 0x001F, which gets AlphaValue0.
    EXPECT_EQ(image.GetPixel(0, 0).A, 0);    // 0x0000 is transparent
    EXPECT_EQ(image.GetPixel(1, 0).A, 32);   // top bit set
    EXPECT_EQ(image.GetPixel(2, 0).A, 0x80); // top bit clear
}

} // namespace
