// File > New: a new empty image of the size and kind chosen, or a refusal and no window.
#include "AppTestSupport.h"

#include <QComboBox>
#include <QLineEdit>

#include "controls/PixelImage.h"
#include "dialogs/NewImageParam.h"
#include "image/PixelData.h"
#include "platform/Messages.h"

namespace {

using AppNew = AppTest;

// Answers the new-image dialog with the texts and item given, and OK.
void Answer(const QString& width, const QString& height, int item) {
    // The lambda copies the texts and the item because it runs later, when the command shows the
    // dialog; by then Answer has returned and its reference parameters may be gone.
    SetModalHook([=](TForm* form) {
        EXPECT_EQ(form, NewImageParamDlg);
        NewImageParamDlg->WidthEdit->setText(width);
        NewImageParamDlg->HeightEdit->setText(height);
        NewImageParamDlg->ColorCountComboBox->setCurrentIndex(item);
        return int(mrOk);
    });
}

// Item is the index in the colour count box, Entries the colour table size expected, with 0 for an
// image without a table. Depth starts with a space because it is put straight after the size in
// the caption.
struct KindCase {
    int Item;
    PixelFormat_t Format;
    int Entries;
    const char* Depth;
};

class AppNewKinds : public AppTest, public testing::WithParamInterface<KindCase> {};

TEST_P(AppNewKinds, MakesAnUntitledZeroFilledImageOfTheKind) {
    const KindCase& c = GetParam();
    Answer(QStringLiteral("64"), QStringLiteral("32"), c.Item);
    AppDM->ActFileNew->Execute();
    Settle();
    // ASSERT ends the test here if no window came, before LastView is used.
    ASSERT_EQ(Views().size(), 1u);
    TPixelViewForm* view = LastView();
    const PixelData_t* image = view->Image();
    EXPECT_EQ(image->Format, c.Format);
    EXPECT_EQ(image->Width, 64);
    EXPECT_EQ(image->Height, 32);
    EXPECT_EQ(image->CLUT ? image->CLUT->Count : 0, c.Entries);
    // (63, 31) is the last pixel of 64 x 32. The mask drops the alpha byte, so the check covers
    // the three colour bytes and leaves alpha open.
    EXPECT_EQ(image->GetPixel(63, 31).Word() & 0xFFFFFF, 0u);
    EXPECT_TRUE(view->FileName.isEmpty());
    EXPECT_EQ(Caption(view), QStringLiteral("*新規イメージ* - [64x32") +
                                 QString::fromLatin1(c.Depth) + QLatin1Char(']'));
}

INSTANTIATE_TEST_SUITE_P(Kinds, AppNewKinds,
                         testing::Values(KindCase{0, 1, 0, " 24bpp"}, KindCase{1, 3, 0, " 16bpp"},
                                         KindCase{2, 4, 256, " 8bpp"}, KindCase{3, 5, 16, " 4bpp"}),
                         [](const testing::TestParamInfo<KindCase>& info) {
                             // Case names must be unique within a suite; the four items 0 to 3
                             // differ.
                             return "Item" + std::to_string(info.param.Item);
                         });

struct RefusedCase {
    const char* Width;
    const char* Height;
    const char* Text; // null: the conversion error
};

class AppNewRefused : public AppTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(AppNewRefused, ShowsTheRefusalAndOpensNoWindow) {
    const RefusedCase& c = GetParam();
    Answer(QString::fromLatin1(c.Width), QString::fromLatin1(c.Height), 0);
    // The recorder has to exist before the command runs, or the box would not be recorded.
    MessageRecorder boxes;
    AppDM->ActFileNew->Execute();
    Settle();
    EXPECT_TRUE(Views().empty());
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    // "12a" is no number, so its case expects a box of the Exception kind and leaves the wording
    // unchecked.
    if (c.Text) {
        EXPECT_EQ(boxes.Boxes[0].Text, QString::fromUtf8(c.Text));
        EXPECT_EQ(boxes.Boxes[0].Caption, QStringLiteral("エラー"));
    } else {
        EXPECT_EQ(boxes.Boxes[0].Kind, MessageKind::Exception);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, AppNewRefused,
    testing::Values(RefusedCase{"0", "5", "イメージの幅が正しくありません"},
                    RefusedCase{"40000", "10", "イメージの幅が正しくありません"},
                    RefusedCase{"10", "32768", "イメージの高さが正しくありません"},
                    RefusedCase{"0", "0", "イメージの高さが正しくありません"}, // height first
                    RefusedCase{"12a", "10", nullptr}),
    [](const testing::TestParamInfo<RefusedCase>& info) {
        // The index makes the name, since texts such as "0" and "10" occur in several cases.
        return "Case" + std::to_string(info.index);
    });

TEST_F(AppNew, CancelMakesNothing) {
    SetModalHook([](TForm*) { return int(mrCancel); });
    AppDM->ActFileNew->Execute();
    Settle();
    EXPECT_TRUE(Views().empty());
}

TEST_F(AppNew, TheLargestSidesAreAccepted) {
    // 32767 is one below the 32768 refused above, so the two tests fix the limit from both sides.
    Answer(QStringLiteral("32767"), QStringLiteral("1"), 2);
    AppDM->ActFileNew->Execute();
    Settle();
    ASSERT_EQ(Views().size(), 1u);
    EXPECT_EQ(LastView()->Image()->Width, 32767);
}

} // namespace
