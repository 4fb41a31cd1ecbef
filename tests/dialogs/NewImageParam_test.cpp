/*
 * Checks a dialog that asks for a width, a height and a colour format: its designed look, its
 * first values, what it keeps between showings and the result of each way to end it. The fixture
 * builds a fresh dialog for each test. RunModal shows it and runs a lambda that plays the user
 * while the dialog is open; the lambda has to end the dialog, and the modal result comes back to
 * the test. The end cases at the bottom run on the same fixture.
 */
#include "dialogs/NewImageParam.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "DialogTestSupport.h"
#include "platform/FormTesting.h"
#include "platform/Messages.h"

namespace {

class NewImageParamTest : public testing::Test {
protected:
    // The member below is already built here, since GoogleTest constructs the fixture before it
    // calls SetUp.
    void SetUp() override { dlg->FormCreate(); } // as start-up makes it
    std::unique_ptr<TNewImageParamDlg> dlg = std::make_unique<TNewImageParamDlg>();
};

TEST_F(NewImageParamTest, FormAsDesigned) {
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("New Image"));
    EXPECT_EQ(dlg->Position, poDesktopCenter);
    EXPECT_GE(dlg->width(), 352);
    EXPECT_GE(dlg->height(), 96);
    const struct {
        const char* Tag;
        const char* Text;
        QWidget* Buddy;
    } tags[] = {{"WidthTag", "&Width:", dlg->WidthEdit},
                {"HeightTag", "&Height:", dlg->HeightEdit},
                {"ColorCountTag", "&Color:", dlg->ColorCountComboBox}};
    for (const auto& t : tags) {
        auto* label = dlg->findChild<QLabel*>(QString::fromLatin1(t.Tag));
        // Stops the test at a missing label, because the next lines dereference it.
        ASSERT_NE(label, nullptr) << t.Tag;
        EXPECT_EQ(label->text(), QString::fromLatin1(t.Text));
        EXPECT_EQ(label->buddy(), t.Buddy);
        EXPECT_TRUE(label->alignment() & Qt::AlignRight);
    }
    auto* combo = dlg->findChild<QComboBox*>(QStringLiteral("ColorCountComboBox"));
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isEditable());
    // The order counts as much as the texts, since the tests below pick by index: 0 is the 24-bit
    // entry, 3 the 16-colour one.
    const QStringList items = {QStringLiteral("フルカラー(24bits)"),
                               QStringLiteral("32000色(16bits)"),
                               QStringLiteral("256色インデックスカラー(8btis)"),
                               QStringLiteral("16色インデックスカラー(4btis)")};
    // Equal counts keep items[i] in range in the loop.
    ASSERT_EQ(combo->count(), items.size());
    for (int i = 0; i < combo->count(); ++i)
        EXPECT_EQ(combo->itemText(i), items[i]);
    EXPECT_EQ(dlg->findChild<QFrame*>(QStringLiteral("SeparateBevel"))->frameShape(),
              QFrame::VLine);
    auto* ok = dlg->findChild<QPushButton*>(QStringLiteral("OkButton"));
    auto* cancel = dlg->findChild<QPushButton*>(QStringLiteral("CancelButton"));
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(dlg->DefaultButton(), ok);
    // The dialog's own CancelButton member hides the form's function of that name, so the call is
    // qualified.
    EXPECT_EQ(dlg->TForm::CancelButton(), cancel);
    ExpectNothingClipped(dlg.get());
}

TEST_F(NewImageParamTest, FirstShowingOffers256By256FullColourWithTheFocusInTheWidth) {
    const int result = RunModal(dlg.get(), [&] {
        EXPECT_EQ(dlg->WidthEdit->text(), QStringLiteral("256"));
        EXPECT_EQ(dlg->HeightEdit->text(), QStringLiteral("256"));
        EXPECT_EQ(dlg->ColorCountComboBox->currentIndex(), 0);
        EXPECT_EQ(dlg->focusWidget(), dlg->WidthEdit);
        // The focus is still in the width here, so Enter has to reach the default button from an
        // edit.
        PressKey(dlg.get(), Qt::Key_Return);
    });
    EXPECT_EQ(result, mrOk);
}

TEST_F(NewImageParamTest, TheEntriesStayForTheNextShowing) {
    const int result = RunModal(dlg.get(), [&] {
        dlg->WidthEdit->setText(QStringLiteral("64"));
        // Alt+H works through the ampersand in the label's text and the label's buddy, so the
        // focus lands in the edit.
        PressKey(dlg.get(), Qt::Key_H, Qt::AltModifier); // the height's mnemonic
        EXPECT_EQ(dlg->focusWidget(), dlg->HeightEdit);
        dlg->HeightEdit->setText(QStringLiteral("32"));
        dlg->ColorCountComboBox->setCurrentIndex(3);
        ClickMouse(dlg->OkButton);
    });
    EXPECT_EQ(result, mrOk);
    RunModal(dlg.get(), [&] {
        EXPECT_EQ(dlg->WidthEdit->text(), QStringLiteral("64"));
        EXPECT_EQ(dlg->HeightEdit->text(), QStringLiteral("32"));
        EXPECT_EQ(dlg->ColorCountComboBox->currentIndex(), 3);
        EXPECT_EQ(dlg->focusWidget(), dlg->WidthEdit); // each showing starts in the width
        PressKey(dlg.get(), Qt::Key_Escape);
    });
}

// How the dialog is ended, and the result the caller gets.
struct EndCase {
    const char* Name;
    // A plain function pointer: the lambdas in the cases can't capture and get the dialog as their
    // argument.
    void (*End)(TNewImageParamDlg*);
    int Result;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.Name;
}

class NewImageParamEnd : public NewImageParamTest, public testing::WithParamInterface<EndCase> {};

TEST_P(NewImageParamEnd, GivesItsResult) {
    EXPECT_EQ(RunModal(dlg.get(), [&] { GetParam().End(dlg.get()); }), GetParam().Result);
}

INSTANTIATE_TEST_SUITE_P(
    NewImageParam, NewImageParamEnd,
    testing::Values(
        EndCase{"Escape", [](TNewImageParamDlg* d) { PressKey(d, Qt::Key_Escape); }, mrCancel},
        EndCase{"Cancel", [](TNewImageParamDlg* d) { ClickMouse(d->CancelButton); }, mrCancel},
        EndCase{"close box", [](TNewImageParamDlg* d) { d->close(); }, mrCancel},
        EndCase{"Enter", [](TNewImageParamDlg* d) { PressKey(d, Qt::Key_Return); }, mrOk},
        EndCase{"OK", [](TNewImageParamDlg* d) { ClickMouse(d->OkButton); }, mrOk}));

} // namespace
