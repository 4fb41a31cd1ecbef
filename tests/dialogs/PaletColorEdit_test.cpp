/*
 * Checks an editor for one palette entry with a slider, an edit, an up-down and a swatch for each
 * of four channels. The caller sets the index, the old colour and an update hook, then shows the
 * form, which loads the controls. A valid change in one control carries over to the others of its
 * channel, and while Preview is ticked the hook gets the index and the packed colour. OK puts the
 * colour of the sliders in NewColor. Some tests call FormShow by hand and work on the controls
 * directly; those about focus, keys and modal results run the dialog modally.
 */
#include "dialogs/PaletColorEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "DialogTestSupport.h"
#include "image/RGBA.h"
#include "platform/FormTesting.h"
#include "platform/Messages.h"

namespace {

using Call = std::pair<int, unsigned>;

// qRgb gives an opaque value, which is also how pixels of an RGB32 image read back, so the two can
// be compared directly.
QRgb Rgb(int r, int g, int b) {
    return qRgb(r, g, b);
}

// RGB32 has no alpha of its own: pixel() returns it as 255 whatever the grabbed format was.
QImage Grab(QWidget* w) {
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class PaletColorEditTest : public testing::Test {
protected:
    std::unique_ptr<TPaletColorEditDlg> dlg = std::make_unique<TPaletColorEditDlg>();
    // What the hook was given, in order: the palette index and the packed colour.
    std::vector<Call> calls;

    // ASSERT_NE can't be used in a function that returns a value, so a wrong name or type is
    // reported here and null is returned.
    template <class T> T* Find(const char* name) {
        T* w = dlg->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // The caller's order: index, colour before the edit, hook; then the dialog is shown.
    void Open(int index, RGBA_t colour) {
        // The hook is in place before FormShow, so loading the entry may already call it. The
        // clear at the end drops those calls, and a test then counts only what its own actions
        // cause.
        dlg->PaletIndex = index;
        dlg->OrgColor = colour.Word();
        dlg->OnUpdate = [this](int i, unsigned c) { calls.emplace_back(i, c); };
        dlg->FormShow();
        calls.clear();
    }

    // Channels are numbered 0 red, 1 green, 2 blue, 3 alpha, here and in Edit and Swatch; c has to
    // be in that range.
    QSlider* Bar(int c) {
        const char* names[] = {"RedTrackBar", "GreenTrackBar", "BlueTrackBar", "AlphaTrackBar"};
        return Find<QSlider>(names[c]);
    }
    QLineEdit* Edit(int c) {
        const char* names[] = {"RedEdit", "GreenEdit", "BlueEdit", "AlphaEdit"};
        return Find<QLineEdit>(names[c]);
    }
    QWidget* Swatch(int c) {
        const char* names[] = {"RedPaint", "GreenPaint", "BluePaint", "AlphaPaint"};
        return Find<QWidget>(names[c]);
    }
};

TEST_F(PaletColorEditTest, FormAsDesigned) {
    EXPECT_EQ(dlg->objectName(), QStringLiteral("PaletColorEditDlg"));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Modify Palette color"));
    EXPECT_EQ(dlg->size(), QSize(438, 135));
    EXPECT_FALSE(dlg->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dlg->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dlg->windowFlags() & Qt::WindowCloseButtonHint);
    // An empty std::function tests as false, so a new dialog has no hook.
    EXPECT_FALSE(dlg->OnUpdate);
    for (int c = 0; c < 4; ++c) {
        QSlider* bar = Bar(c);
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), 255);
        EXPECT_EQ(bar->pageStep(), 8);
        EXPECT_EQ(bar->tickInterval(), 16);
        EXPECT_EQ(bar->tickPosition(), QSlider::TicksAbove);
        EXPECT_EQ(bar->value(), 0);
        // FormShow has not run, so these are the design-time states. The red edit says 128 while
        // its bar stands at 0, a mismatch that a later test builds on.
        EXPECT_EQ(Edit(c)->text(), c == 0 ? QStringLiteral("128") : QStringLiteral("0"));
        EXPECT_EQ(Swatch(c)->size(), QSize(50, 22));
    }
    EXPECT_EQ(dlg->RedUpDown->Position(), 128);
    EXPECT_EQ(Find<QWidget>("ColorImgPaint")->size(), QSize(130, 66));
    auto* box = Find<QCheckBox>("UpdateCheckBox");
    EXPECT_EQ(box->text(), QStringLiteral("Preview"));
    EXPECT_TRUE(box->isChecked());
    auto* ok = Find<QPushButton>("OkButton");
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
}

TEST_F(PaletColorEditTest, TabOrderEditsBarsUpDownsBoxOk) {
    const char* order[] = {"RedEdit",        "GreenEdit",     "BlueEdit",     "AlphaEdit",
                           "RedTrackBar",    "GreenTrackBar", "BlueTrackBar", "AlphaTrackBar",
                           "RedUpDown",      "GreenUpDown",   "BlueUpDown",   "AlphaUpDown",
                           "UpdateCheckBox", "OkButton"};
    QWidget* w = Find<QWidget>(order[0]);
    for (std::size_t i = 1; i < std::size(order); ++i) {
        w = w->nextInFocusChain();
        // The focus chain also holds widgets that take no focus, such as labels, so they are
        // stepped over.
        while (w->focusPolicy() == Qt::NoFocus)
            w = w->nextInFocusChain();
        EXPECT_EQ(w->objectName(), QString::fromLatin1(order[i])) << i;
    }
}

TEST_F(PaletColorEditTest, ShowLoadsTheEntryAndBothHalvesMatch) {
    Open(5, RGBA_t(255, 0, 128, 128));
    const int expected[] = {255, 0, 128, 128};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(Bar(c)->value(), expected[c]);
        EXPECT_EQ(Edit(c)->text(), QString::number(expected[c]));
        const QImage img = Grab(Swatch(c));
        // The swatch is 50 wide, so x 12 lies in the middle of the left half and x 37 in the
        // middle of the right.
        EXPECT_EQ(img.pixel(12, 11), img.pixel(37, 11)) << c;
    }
    const QImage sample = Grab(dlg->ColorImgPaint);
    EXPECT_EQ(sample.pixel(30, 30), Rgb(255, 0, 128));
    EXPECT_EQ(sample.pixel(100, 30), Rgb(255, 0, 128));
}

TEST_F(PaletColorEditTest, ShowWritesEveryEditAlsoWhenItsBarDidNotMove) {
    // The red bar stands at 0 from design while the red edit still says 128.
    Open(0, RGBA_t(0, 10, 20, 30));
    // QSlider sends no valueChanged when it is set to the value it has. Loading red 0 into a bar
    // at 0 therefore changes nothing by signal, and FormShow has to write the edit itself.
    EXPECT_EQ(Edit(0)->text(), QStringLiteral("0"));
    EXPECT_EQ(dlg->RedUpDown->Position(), 0);
}

TEST_F(PaletColorEditTest, ShowPreviewsTheLoadedColour) {
    // The hook is set by hand because Open would clear the calls this test counts. All bars start
    // at 0 and none of 1, 2, 3, 4 is 0, so all four move and four calls come.
    dlg->OnUpdate = [this](int i, unsigned c) { calls.emplace_back(i, c); };
    dlg->PaletIndex = 3;
    dlg->OrgColor = RGBA_t(1, 2, 3, 4).Word();
    dlg->FormShow();
    // Each bar that moves writes the colour of the bars so far; the last write is the entry's.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls.back(), Call(3, RGBA_t(1, 2, 3, 4).Word()));
    calls.clear();
    dlg->FormShow(); // the same entry again: no bar moves, nothing is written
    EXPECT_TRUE(calls.empty());
}

TEST_F(PaletColorEditTest, MovingABarPreviewsLive) {
    Open(7, RGBA_t(200, 100, 50, 128));
    Bar(0)->setValue(0);
    // One move gives one call: the text written to the edit in turn must not lead to a second.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], Call(7, RGBA_t(0, 100, 50, 128).Word()));
    EXPECT_EQ(Edit(0)->text(), QStringLiteral("0"));
    // The sample's left half shows the new colour, its right half the old one.
    const QImage sample = Grab(dlg->ColorImgPaint);
    // Inside its one-pixel frame the 130 by 66 sample runs from x 1 to 128 and y 1 to 64. The
    // halves meet between x 64 and 65, so these four points are the outer and inner corners.
    EXPECT_EQ(sample.pixel(1, 1), Rgb(0, 100, 50));
    EXPECT_EQ(sample.pixel(64, 64), Rgb(0, 100, 50));
    EXPECT_EQ(sample.pixel(65, 1), Rgb(200, 100, 50));
    EXPECT_EQ(sample.pixel(128, 64), Rgb(200, 100, 50));
    const QImage swatch = Grab(Swatch(0));
    // A swatch shows its own channel alone: the old half is (200, 0, 0), without the green 100 and
    // blue 50.
    EXPECT_EQ(swatch.pixel(12, 11), Rgb(0, 0, 0));
    EXPECT_EQ(swatch.pixel(37, 11), Rgb(200, 0, 0));
}

TEST_F(PaletColorEditTest, UntickingRestoresAndTickingWritesTheBars) {
    Open(2, RGBA_t(10, 20, 30, 40));
    auto* box = Find<QCheckBox>("UpdateCheckBox");
    box->setChecked(false);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], Call(2, RGBA_t(10, 20, 30, 40).Word()));
    calls.clear();
    Bar(1)->setValue(99);
    Bar(3)->setValue(0);
    EXPECT_TRUE(calls.empty()); // only the dialog shows changes while unticked
    EXPECT_EQ(Grab(dlg->ColorImgPaint).pixel(10, 10), Rgb(10, 99, 30));
    // Ticking sends the bars as they stand in a single call, so the green 99 and alpha 0 set
    // meanwhile arrive together.
    box->setChecked(true);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], Call(2, RGBA_t(10, 99, 30, 0).Word()));
}

TEST_F(PaletColorEditTest, TickingWithoutHookWritesNothing) {
    // OnUpdate stays empty here. Calling an empty std::function throws, so the dialog has to test
    // it before each of the changes below.
    dlg->OrgColor = RGBA_t(1, 2, 3, 4).Word();
    dlg->FormShow();
    auto* box = Find<QCheckBox>("UpdateCheckBox");
    box->setChecked(false);
    box->setChecked(true);
    Bar(0)->setValue(9);
    EXPECT_EQ(Edit(0)->text(), QStringLiteral("9"));
}

TEST_F(PaletColorEditTest, TypingAValidNumberMovesTheBar) {
    Open(1, RGBA_t(0, 0, 0, 128));
    // The text moves the bar and the bar's change reaches the hook, once for the whole chain.
    Edit(2)->setText(QStringLiteral("64"));
    EXPECT_EQ(Bar(2)->value(), 64);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], Call(1, RGBA_t(0, 0, 64, 128).Word()));
}

class PaletColorEditBadText : public PaletColorEditTest,
                              public testing::WithParamInterface<const char*> {};

TEST_P(PaletColorEditBadText, MovesNothingAndLeavingPutsBackTheValue) {
    Open(0, RGBA_t(0, 0, 0, 77));
    QLineEdit* edit = Edit(3);
    // A bad text stays in the edit while it has the focus; only the value behind it is kept at 77.
    edit->setText(QString::fromLatin1(GetParam()));
    EXPECT_EQ(Bar(3)->value(), 77);
    EXPECT_TRUE(calls.empty());
    // Leaving the edit (its focus-out) puts the up-down's value back.
    QFocusEvent out(QEvent::FocusOut);
    // sendEvent delivers at once and doesn't take ownership, so an event on the stack will do and
    // the result can be read on the next line.
    QApplication::sendEvent(edit, &out);
    EXPECT_EQ(edit->text(), QStringLiteral("77"));
    EXPECT_EQ(Bar(3)->value(), 77);
}

INSTANTIATE_TEST_SUITE_P(PaletColorEdit, PaletColorEditBadText,
                         testing::Values("300", "256", "-1", "a", "", "12x", "1.5"));

TEST_F(PaletColorEditTest, LeavingAfterAValidNumberKeepsIt) {
    Open(0, RGBA_t(0, 0, 0, 0));
    Edit(0)->setText(QStringLiteral("30"));
    Edit(0)->setText(QStringLiteral("300")); // the last valid number stays
    // Calls the exit handler directly instead of sending a focus-out. The value put back is 30,
    // not the 0 that was loaded.
    dlg->RedEditExit();
    EXPECT_EQ(Edit(0)->text(), QStringLiteral("30"));
    EXPECT_EQ(Bar(0)->value(), 30);
}

TEST_F(PaletColorEditTest, OkGivesTheColourOfTheBars) {
    Open(0, RGBA_t(1, 2, 3, 4));
    // With the preview off the hook hears nothing of the moves, yet OK still has to return them.
    Find<QCheckBox>("UpdateCheckBox")->setChecked(false);
    Bar(0)->setValue(11);
    Bar(1)->setValue(22);
    Bar(2)->setValue(33);
    Bar(3)->setValue(44);
    dlg->OkButtonClick();
    EXPECT_EQ(dlg->NewColor, RGBA_t(11, 22, 33, 44).Word());
    EXPECT_EQ(dlg->result(), 1);
}

TEST_F(PaletColorEditTest, ModalResultsOkAndCloseBox) {
    dlg->OrgColor = RGBA_t(5, 6, 7, 8).Word();
    // ShowModal blocks, so the click is queued first and runs once the modal loop is turning.
    QTimer::singleShot(0, dlg.get(), [this] { Find<QPushButton>("OkButton")->click(); });
    EXPECT_EQ(dlg->ShowModal(), 1);
    EXPECT_EQ(dlg->NewColor, RGBA_t(5, 6, 7, 8).Word()); // the show loaded the bars
    QTimer::singleShot(0, dlg.get(), [this] { dlg->close(); });
    EXPECT_EQ(dlg->ShowModal(), 2);
    EXPECT_FALSE(dlg->OnUpdate); // nobody set a hook
}

TEST_F(PaletColorEditTest, ShowingFocusesTheRedEdit) {
    QTimer::singleShot(0, dlg.get(), [this] {
        // Checked from inside the modal loop, after the showing has set the focus; the close that
        // follows lets ShowModal return.
        EXPECT_EQ(dlg->focusWidget(), dlg->RedEdit);
        dlg->close();
    });
    dlg->ShowModal();
}

// The colours expected in one channel's swatch: its border, the left half with the new value and
// the right half with the old one.
struct SwatchCase {
    int channel;
    QRgb frame;
    QRgb now;
    QRgb before;
};

void PrintTo(const SwatchCase& sc, std::ostream* os) {
    *os << "channel " << sc.channel;
}

class PaletColorEditSwatch : public PaletColorEditTest,
                             public testing::WithParamInterface<SwatchCase> {};

TEST_P(PaletColorEditSwatch, FrameNewHalfOldHalf) {
    const SwatchCase& sc = GetParam();
    Open(0, RGBA_t(100, 100, 100, 100));
    // All channels start at 100, so moving this one to 200 makes its halves differ.
    Bar(sc.channel)->setValue(200);
    const QImage img = Grab(Swatch(sc.channel));
    ASSERT_EQ(img.size(), QSize(50, 22));
    for (int x = 0; x < 50; ++x)
        for (int y = 0; y < 22; ++y) {
            // Column 0, column 49, row 0 and row 21 are frame; x 1 to 24 shows the new value and x
            // 25 to 48 the old one.
            QRgb want = x == 0 || y == 0 || x == 49 || y == 21 ? sc.frame
                        : x < 25                               ? sc.now
                                                               : sc.before;
            // ASSERT stops at the first wrong pixel; EXPECT could report up to 1100 of them.
            ASSERT_EQ(img.pixel(x, y), want) << x << "," << y;
        }
}

// Each colour channel is framed in its pure colour. Alpha has a black frame and is drawn as grey,
// 200 giving (200, 200, 200).
INSTANTIATE_TEST_SUITE_P(
    PaletColorEdit, PaletColorEditSwatch,
    testing::Values(SwatchCase{0, qRgb(255, 0, 0), qRgb(200, 0, 0), qRgb(100, 0, 0)},
                    SwatchCase{1, qRgb(0, 255, 0), qRgb(0, 200, 0), qRgb(0, 100, 0)},
                    SwatchCase{2, qRgb(0, 0, 255), qRgb(0, 0, 200), qRgb(0, 0, 100)},
                    SwatchCase{3, qRgb(0, 0, 0), qRgb(200, 200, 200), qRgb(100, 100, 100)}));

TEST_F(PaletColorEditTest, SampleIgnoresAlpha) {
    Open(0, RGBA_t(40, 50, 60, 0));
    Bar(3)->setValue(255);
    const QImage img = Grab(dlg->ColorImgPaint);
    ASSERT_EQ(img.size(), QSize(130, 66));
    for (int x = 0; x < 130; ++x)
        for (int y = 0; y < 66; ++y) {
            // Old and new differ only in alpha, so both halves have one colour and no dividing
            // line shows.
            QRgb want = x == 0 || y == 0 || x == 129 || y == 65 ? Rgb(0, 0, 0) : Rgb(40, 50, 60);
            ASSERT_EQ(img.pixel(x, y), want) << x << "," << y;
        }
}

} // namespace

namespace {

// An unnamed namespace opened again in the same translation unit is the same namespace, so the
// fixture is still in reach.
TEST_F(PaletColorEditTest, UpDownArrowsStepWithoutWrapping) {
    Open(4, RGBA_t(254, 1, 0, 0));
    auto arrows = [](TUpDown* ud, Qt::ArrowType type) {
        for (QToolButton* b : ud->findChildren<QToolButton*>())
            if (b->arrowType() == type)
                return b;
        return static_cast<QToolButton*>(nullptr);
    };
    QToolButton* up = arrows(dlg->RedUpDown, Qt::UpArrow);
    ASSERT_NE(up, nullptr);
    up->click();
    // Red goes from 254 to 255 on the first click. The second changes nothing, which is why only
    // one hook call is expected.
    up->click(); // stops at 255
    EXPECT_EQ(Edit(0)->text(), QStringLiteral("255"));
    EXPECT_EQ(Bar(0)->value(), 255);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], Call(4, RGBA_t(255, 1, 0, 0).Word()));

    QToolButton* down = arrows(dlg->GreenUpDown, Qt::DownArrow);
    ASSERT_NE(down, nullptr);
    down->click();
    // Green goes from 1 to 0 and stays there; wrapping would give 255.
    down->click(); // stops at 0
    EXPECT_EQ(Bar(1)->value(), 0);
    EXPECT_EQ(Edit(1)->text(), QStringLiteral("0"));
}

} // namespace

namespace {

TEST_F(PaletColorEditTest, IsAFormCentredOnTheMainFormWithOkAsItsDefault) {
    TForm* form = dlg.get();
    EXPECT_EQ(form->Position, poMainFormCenter);
    EXPECT_EQ(form->DefaultButton(), dlg->OkButton);
    // Without a cancel button Escape has nothing to press, which the next test relies on.
    EXPECT_EQ(form->CancelButton(), nullptr);
    EXPECT_EQ(dlg->font(), FormFont());
    ExpectNothingClipped(dlg.get());
}

TEST_F(PaletColorEditTest, EscapeLeavesItOpenEnterPressesOk) {
    dlg->OrgColor = RGBA_t(9, 8, 7, 6).Word();
    const int result = RunModal(dlg.get(), [this] {
        EXPECT_EQ(dlg->focusWidget(), dlg->RedEdit);
        PressKey(dlg.get(), Qt::Key_Escape); // there is no Cancel button
        EXPECT_TRUE(dlg->isVisible());
        // The typed 99 has to reach the green bar, since OK takes its colour from the bars and not
        // from the texts.
        Edit(1)->setText(QStringLiteral("99"));
        PressKey(dlg.get(), Qt::Key_Return);
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(dlg->NewColor, RGBA_t(9, 99, 7, 6).Word());
}

TEST_F(PaletColorEditTest, TheCloseBoxEndsWithCancelAndLeavesNewColour) {
    dlg->OrgColor = RGBA_t(1, 1, 1, 1).Word();
    // A value that can't come from the bars, which hold 1 or 50, so any write to NewColor on
    // closing would show.
    dlg->NewColor = 0x12345678;
    EXPECT_EQ(RunModal(dlg.get(),
                       [this] {
                           Bar(0)->setValue(50);
                           dlg->close();
                       }),
              mrCancel);
    EXPECT_EQ(dlg->NewColor, 0x12345678u);
}

TEST_F(PaletColorEditTest, AFailingHookGoesToTheErrorBoxAndTheEditorGoesOn) {
    MessageRecorder recorder;
    Open(0, RGBA_t(0, 0, 0, 0));
    // Replaces the hook after Open, so only the bar move below can throw.
    dlg->OnUpdate = [](int, unsigned) { throw std::runtime_error("Out of memory"); };
    Bar(2)->setValue(10);
    // The exception ends in the recorder's box and doesn't travel through setValue into the test.
    ASSERT_EQ(recorder.Boxes.size(), 1u);
    EXPECT_EQ(recorder.Boxes[0].Kind, MessageKind::Exception);
    EXPECT_EQ(recorder.Boxes[0].Text, QStringLiteral("Out of memory"));
    EXPECT_EQ(Edit(2)->text(), QStringLiteral("10")); // the change itself went through
}

} // namespace
