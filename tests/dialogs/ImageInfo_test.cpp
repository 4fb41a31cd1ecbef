/*
 * Checks the image properties dialog: its design, the texts and greyed labels it shows for an
 * image window, and how it closes. The tests of the shown contents install a modal hook, which
 * reads or measures the form while ShowInfo is running and returns the result that ShowInfo passes
 * on. The hook outlives the call that set it and refers to locals of the test, so it is cleared
 * after use. The closing tests set no hook; they queue a click or key press and let the real modal
 * loop run.
 */
#include "dialogs/ImageInfo.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "DialogTestSupport.h"
#include "platform/FormTesting.h"
#include "platform/Messages.h"

namespace {

// Codes 1 to 3 have the same text as pixel and as palette format, so these constants serve both.
// The 4444 and 565 texts belong to palettes only, where codes 4 and 5 mean something else than for
// pixels.
const QString Rgb24Text = QStringLiteral("24ビット(8:8:8:0 1600万色αチャンネル無し)");
const QString Rgba32Text = QStringLiteral("32ビット(8:8:8:8 1600万色αチャンネル256階調)");
const QString Rgba5551Text = QStringLiteral("16ビット(5:5:5:1 32768色αチャンネル2階調)");
const QString Rgba4444Text = QStringLiteral("16ビット(4:4:4:4 4096色αチャンネル16階調)");
const QString Rgb565Text = QStringLiteral("16ビット(5:6:5:0 65536色αチャンネル無し)");
const QString Unknown = QStringLiteral("不明");

// What the labels say after ShowInfo, read inside the modal hook.
struct Shown {
    QString FileName, Type, Width, Height, ColorDepth, NumPalet, PaletColorDepth;
    // In the order palette count tag, its value, palette format tag, its value.
    bool PaletEnabled[4] = {};
};

// Copies the texts while the dialog is up, so the tests can compare them after ShowInfo has
// returned. It can be called again on the same dialog to see what changes between images.
Shown ShowAndRead(TImageInfoForm& dlg, TPixelViewForm* view) {
    Shown s;
    SetModalHook([&](TForm* form) {
        EXPECT_EQ(form, &dlg);
        s.FileName = dlg.FileNameLabel->text();
        s.Type = dlg.TypeLabel->text();
        s.Width = dlg.WidthLabel->text();
        s.Height = dlg.HeightLabel->text();
        s.ColorDepth = dlg.ColorDepthLabel->text();
        s.NumPalet = dlg.NumPaletLabel->text();
        s.PaletColorDepth = dlg.PaletColorDepthLabel->text();
        const QLabel* palet[] = {dlg.NumPaletTag, dlg.NumPaletLabel, dlg.PaletColorDepthTag,
                                 dlg.PaletColorDepthLabel};
        for (int i = 0; i < 4; ++i)
            s.PaletEnabled[i] = palet[i]->isEnabled();
        return int(mrOk);
    });
    // The hook runs within this call, and its mrOk must come back as the result.
    EXPECT_EQ(dlg.ShowInfo(view), mrOk);
    // The hook refers to s and dlg, which may be gone by the next dialog, so it must not stay
    // installed.
    SetModalHook({});
    return s;
}

TEST(ImageInfo, FormAsDesigned) {
    TImageInfoForm dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Image Properties"));
    EXPECT_EQ(dlg.Position, poMainFormCenter);
    EXPECT_GE(dlg.width(), 495);
    EXPECT_GE(dlg.height(), 179);
    // Labels are looked up by their component names; the tag of the height row is named Label1.
    const struct {
        const char* Tag;
        const char* Caption;
        const char* Value;
    } rows[] = {{"FileNameTag", "FileName:", "FileNameLabel"},
                {"TypeTag", "Type:", "TypeLabel"},
                {"WidthTag", "Width:", "WidthLabel"},
                {"Label1", "Height:", "HeightLabel"},
                {"ColorDepthTag", "Color Count:", "ColorDepthLabel"},
                {"NumPaletTag", "Palette:", "NumPaletLabel"},
                {"PaletColorDepthTag", "Palette Color Format:", "PaletColorDepthLabel"}};
    auto* panel = dlg.findChild<QFrame*>(QStringLiteral("ClientPanel"));
    ASSERT_NE(panel, nullptr);
    // Below any valid position, so that a first row at y = 0 passes too.
    int lastTop = -1;
    for (const auto& r : rows) {
        auto* tag = panel->findChild<QLabel*>(QString::fromLatin1(r.Tag));
        auto* value = panel->findChild<QLabel*>(QString::fromLatin1(r.Value));
        ASSERT_TRUE(tag && value) << r.Tag;
        EXPECT_EQ(tag->text(), QString::fromLatin1(r.Caption));
        // Tests the one flag, as the alignment may carry a vertical part as well.
        EXPECT_TRUE(tag->alignment() & Qt::AlignRight);
        // One pair per line, the value to the right of its tag, in the order of the table.
        LayOut(&dlg);
        EXPECT_GT(tag->y(), lastTop) << r.Tag;
        EXPECT_LT(tag->geometry().right(), value->x()) << r.Tag;
        lastTop = tag->y();
    }
    auto* bottom = dlg.findChild<QFrame*>(QStringLiteral("BottomPanel"));
    ASSERT_NE(bottom, nullptr);
    EXPECT_GT(bottom->y(), panel->geometry().bottom());
    auto* close = bottom->findChild<QPushButton*>(QStringLiteral("CloseButton"));
    ASSERT_NE(close, nullptr);
    // The ampersand makes Alt+C press the button, which the closing tests rely on.
    EXPECT_EQ(close->text(), QStringLiteral("Close(&C)"));
    // As the default button it is also pressed by Enter.
    EXPECT_TRUE(close->isDefault());
    ExpectNothingClipped(&dlg);
}

// An image window, and what the dialog shows for it.
struct InfoCase {
    const char* Name;
    int Width, Height;
    PixelFormat_t Format;
    CLUTFormat_t CLUTFormat;
    int CLUTCount;
    const char* FileName;
    int PaletNum;              // the current palette set
    // Put into the image only after it has been made, so that a code with no text of its own can
    // be tried on a valid image.
    PixelFormat_t ShownFormat; // the format the image has when shown (0: as made)
    const char* Type;
    QString ColorDepth;
    const char* NumPalet;
    QString PaletColorDepth;
};

void PrintTo(const InfoCase& c, std::ostream* os) {
    *os << c.Name;
}

class ImageInfoShow : public testing::TestWithParam<InfoCase> {};

// Builds a window for the case, shows the dialog once and compares each label. Whether the palette
// labels must be enabled follows from the palette count alone.
TEST_P(ImageInfoShow, FillsEveryLabel) {
    const InfoCase& c = GetParam();
    auto view = MakeView(c.Width, c.Height, c.Format, c.CLUTFormat, c.CLUTCount,
                         QString::fromUtf8(c.FileName));
    ASSERT_TRUE(view);
    if (c.PaletNum)
        view->SetPaletNum(c.PaletNum);
    PixelData_t* image = view->PixelImage->GetPixelData();
    // The format is changed only while the dialog reads it and is put back before the view and its
    // image are destroyed.
    const PixelFormat_t made = image->Format;
    if (c.ShownFormat != 0)
        image->Format = c.ShownFormat;
    TImageInfoForm dlg;
    const Shown s = ShowAndRead(dlg, view.get());
    image->Format = made;
    const bool indexed = c.CLUTCount > 0;
    // An empty name stands for an image not yet saved and shows a fixed text instead.
    EXPECT_EQ(s.FileName,
              *c.FileName ? QString::fromUtf8(c.FileName) : QStringLiteral("<新規ファイル>"));
    EXPECT_EQ(s.Type, QString::fromUtf8(c.Type));
    EXPECT_EQ(s.Width, QString::number(c.Width));
    EXPECT_EQ(s.Height, QString::number(c.Height));
    EXPECT_EQ(s.ColorDepth, c.ColorDepth);
    EXPECT_EQ(s.NumPalet, QString::fromLatin1(c.NumPalet));
    EXPECT_EQ(s.PaletColorDepth, c.PaletColorDepth);
    for (bool enabled : s.PaletEnabled)
        EXPECT_EQ(enabled, indexed); // greyed for a direct-colour image
}

const char* const Direct = "ダイレクトカラー";
const char* const Indexed = "インデックスカラー";

// The palette label gives the number of sets, not the current one: 1024 / 256 = 4 even with the
// third set current, and 64 / 16 = 4 for a 4-bit image. The name with markup must appear letter
// for letter, not as formatted text.
INSTANTIATE_TEST_SUITE_P(
    ImageInfo, ImageInfoShow,
    testing::Values(
        InfoCase{"new 24-bit", 256, 256, 1, 0, 0, "", 0, 0, Direct, Rgb24Text, "0",
                 QStringLiteral("なし")},
        InfoCase{"new 8-bit", 256, 256, 4, CF_RGB24, 256, "", 0, 0, Indexed,
                 QStringLiteral("8ビット(256色)"), "1", Rgb24Text},
        InfoCase{"32-bit file", 640, 480, 2, 0, 0, "/tmp/photo.bmp", 0, 0, Direct, Rgba32Text, "0",
                 QStringLiteral("なし")},
        InfoCase{"16-bit", 31, 7, 3, 0, 0, "/tmp/x.rqf", 0, 0, Direct, Rgba5551Text, "0",
                 QStringLiteral("なし")},
        InfoCase{"4 sets of 256, third current", 16, 16, 4, CF_RGBA32, 1024, "/tmp/sets.rqf", 2, 0,
                 Indexed, QStringLiteral("8ビット(256色)"), "4", Rgba32Text},
        InfoCase{"4 sets of 16, first current", 8, 8, 5, CF_RGBA5551, 64, "/tmp/s16.tm2", 0, 0,
                 Indexed, QStringLiteral("4ビット(16色)"), "4", Rgba5551Text},
        InfoCase{"palette format 4", 8, 4, 5, CF_RGBA4444, 16, "/tmp/a.tm2", 0, 0, Indexed,
                 QStringLiteral("4ビット(16色)"), "1", Rgba4444Text},
        InfoCase{"palette format 5", 8, 4, 4, CF_RGB565, 256, "/tmp/b.tm2", 0, 0, Indexed,
                 QStringLiteral("8ビット(256色)"), "1", Rgb565Text},
        InfoCase{"palette format 0", 8, 4, 4, 0, 256, "/tmp/c.tm2", 0, 0, Indexed,
                 QStringLiteral("8ビット(256色)"), "1", Unknown},
        InfoCase{"pixel format 0", 4, 4, 1, 0, 0, "/tmp/d.bmp", 0, 0xFF, Direct, Unknown, "0",
                 QStringLiteral("なし")},
        InfoCase{"a name with markup and Japanese", 2, 2, 1, 0, 0, "/tmp/<b>画像</b>.bmp", 0, 0,
                 Direct, Rgb24Text, "0", QStringLiteral("なし")}));

// The format codes are read as signed bytes: only 1 to 5 have a text of their own.
TEST(ImageInfo, FormatTextsByCode) {
    // Only the low byte counts: 0x101 reads as 1 and 0x104 as 4, while 0xFF is -1 and 0x80 is
    // -128, both without a text. Code 4 shows the difference between the tables, being 4444 for a
    // palette and 8-bit for pixels.
    const struct {
        int Code;
        QString CLUT;
        QString Pixel;
    } cases[] = {{1, Rgb24Text, Rgb24Text},
                 {2, Rgba32Text, Rgba32Text},
                 {3, Rgba5551Text, Rgba5551Text},
                 {4, Rgba4444Text, QStringLiteral("8ビット(256色)")},
                 {5, Rgb565Text, QStringLiteral("4ビット(16色)")},
                 {0, Unknown, Unknown},
                 {6, Unknown, Unknown},
                 {-1, Unknown, Unknown},
                 {0xFF, Unknown, Unknown},
                 {0x101, Rgb24Text, Rgb24Text},
                 {0x104, Rgba4444Text, QStringLiteral("8ビット(256色)")},
                 {0x80, Unknown, Unknown}};
    for (const auto& c : cases) {
        EXPECT_EQ(TImageInfoForm::GetCLUTFormatText(c.Code), c.CLUT) << c.Code;
        EXPECT_EQ(TImageInfoForm::GetPixelFormatText(c.Code), c.Pixel) << c.Code;
    }
}

// One dialog is shown three times, for an indexed, a direct and again the indexed image. The
// second showing must grey the palette labels and reset their texts, and the third must enable
// them again.
TEST(ImageInfo, NothingCarriesOverFromThePreviousImage) {
    TImageInfoForm dlg;
    // 512 entries at 256 a set make the two sets expected below.
    auto indexed = MakeView(300, 20, 4, CF_RGBA32, 512, QStringLiteral("/tmp/i.rqf"));
    auto direct = MakeView(5, 6, 1);
    ASSERT_TRUE(indexed && direct);
    Shown s = ShowAndRead(dlg, indexed.get());
    EXPECT_EQ(s.NumPalet, QStringLiteral("2"));
    s = ShowAndRead(dlg, direct.get());
    EXPECT_EQ(s.FileName, QStringLiteral("<新規ファイル>"));
    EXPECT_EQ(s.Type, QString::fromUtf8(Direct));
    EXPECT_EQ(s.Width, QStringLiteral("5"));
    EXPECT_EQ(s.NumPalet, QStringLiteral("0"));
    EXPECT_EQ(s.PaletColorDepth, QStringLiteral("なし"));
    for (bool enabled : s.PaletEnabled)
        EXPECT_FALSE(enabled);
    s = ShowAndRead(dlg, indexed.get());
    for (bool enabled : s.PaletEnabled)
        EXPECT_TRUE(enabled);
    EXPECT_EQ(s.PaletColorDepth, Rgba32Text);
}

TEST(ImageInfo, ALongNameWidensTheDialogAndAShortOneNarrowsItAgain) {
    TImageInfoForm dlg;
    auto longName = MakeView(2, 2, 1, 0, 0,
                             QStringLiteral("/home/artist/projects/テクスチャ/キャラクター/") +
                                 QString(40, QLatin1Char('x')) + QStringLiteral(".rqf"));
    auto shortName = MakeView(2, 2, 1, 0, 0, QStringLiteral("/a.bmp"));
    // Written inside the hook, because the width that counts is the one the dialog has while it is
    // shown.
    int wide = 0;
    SetModalHook([&](TForm*) {
        // The layout has to be brought up to date first, or the widths read next could be those
        // from before the name was set.
        LayOut(&dlg);
        wide = dlg.width();
        // The label must be wide enough for the whole name.
        EXPECT_GE(dlg.FileNameLabel->width(), dlg.FileNameLabel->sizeHint().width());
        return int(mrOk);
    });
    dlg.ShowInfo(longName.get());
    EXPECT_GT(wide, 495);
    SetModalHook([&](TForm*) {
        // Exactly the design width again, so the widening for the long name must not remain.
        EXPECT_EQ(dlg.width(), 495);
        return int(mrOk);
    });
    dlg.ShowInfo(shortName.get());
    SetModalHook({});
}

// How the dialog is ended in its real modal loop, and the result ShowInfo gives.
struct CloseCase {
    const char* Name;
    // A plain function pointer, so the lambdas of the cases capture nothing and get the dialog as
    // their argument.
    void (*End)(TImageInfoForm*);
    int Result;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.Name;
}

class ImageInfoClose : public testing::TestWithParam<CloseCase> {};

TEST_P(ImageInfoClose, EndsTheDialog) {
    TImageInfoForm dlg;
    auto view = MakeView(3, 3, 1);
    // Queued before ShowInfo blocks and run once its loop handles events. With dlg as the context
    // object, the call is dropped if the dialog no longer exists.
    QTimer::singleShot(0, &dlg, [&] { GetParam().End(&dlg); });
    EXPECT_EQ(dlg.ShowInfo(view.get()), GetParam().Result);
}

// The button and both of its keys give mrOk, while the window's close box gives mrCancel.
INSTANTIATE_TEST_SUITE_P(
    ImageInfo, ImageInfoClose,
    testing::Values(
        CloseCase{"Close", [](TImageInfoForm* d) { ClickMouse(d->CloseButton); }, mrOk},
        CloseCase{"Enter", [](TImageInfoForm* d) { PressKey(d, Qt::Key_Return); }, mrOk},
        CloseCase{"Alt+C", [](TImageInfoForm* d) { PressKey(d, Qt::Key_C, Qt::AltModifier); },
                  mrOk},
        CloseCase{"close box", [](TImageInfoForm* d) { d->close(); }, mrCancel},
        CloseCase{"Escape does nothing, then Close",
                  [](TImageInfoForm* d) {
                      PressKey(d, Qt::Key_Escape);
                      // A failure here does not stop the lambda, so the click still follows and
                      // ends the modal loop; without it ShowInfo would not return.
                      EXPECT_TRUE(d->isVisible());
                      ClickMouse(d->CloseButton);
                  },
                  mrOk}));

} // namespace
