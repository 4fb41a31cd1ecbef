// The frame: start-up forms, the merged menu bar, the placement kept between runs, the option
// flag, and closing.
#include "AppTestSupport.h"

#include <cstring>

#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include "dialogs/ImageInfo.h"
#include "dialogs/NewImageParam.h"
#include "dialogs/OptSetTrans.h"
#include "dialogs/PaletColorEdit.h"
#include "dialogs/ZoomRateDlg.h"
#include "platform/MenuMerge.h"
#include "platform/Messages.h"
#include "platform/WindowPlacement.h"

namespace {

using AppFrame = AppTest;

// The factor repeats one byte in red, green and blue. This holds while x + y is at most 25: for
// the 8 x 8 images here the largest value is 14 * 10 = 140, and from 260 on it would carry into
// the next colour.
std::uint32_t Grey(int x, int y) {
    return std::uint32_t((x + y) * 10) * 0x010101u;
}

// Reads the bar as it stands now. Merging follows window events, so callers let those settle
// first.
QStringList BarTexts() {
    QStringList texts;
    for (QAction* a : AppMainForm->menuBar()->actions())
        texts << a->text();
    return texts;
}

// Each call opens the same settings anew, so the tests see what the forms have written and the
// forms see what the tests put there.
QSettings Stored() {
    return QSettings(QStringLiteral("NORVIK"), QStringLiteral("KOVA"));
}

TEST_F(AppFrame, StartUpMakesTheFormsAndTheFrameIsTheMainForm) {
    EXPECT_EQ(Application()->MainForm(), AppMainForm);
    for (QObject* form :
         std::initializer_list<QObject*>{AppDM, NewImageParamDlg, ZoomRateSetDlg, OptSetTransDlg,
                                         ImageInfoForm, PaletColorEditDlg})
        EXPECT_NE(form, nullptr);
    EXPECT_EQ(AppMainForm->windowTitle(), QStringLiteral("KOVA version 0.24"));
    // The global pointers must become null with the forms, or later code would use deleted
    // objects.
    Application()->DestroyForms();
    EXPECT_EQ(AppMainForm, nullptr);
    EXPECT_EQ(AppDM, nullptr);
    CreateStartupForms(*Application()); // for TearDown
}

TEST_F(AppFrame, TheMenuBarMergesTheCurrentImageWindowsMenusByGroup) {
    Settle();
    // Without an image window only the frame's own two menus are there. Those of a window come
    // between them, because groups and not the order of arrival decide the place.
    EXPECT_EQ(BarTexts(), (QStringList{QStringLiteral("&File"), QStringLiteral("&Option")}));
    const QString path = WriteFile(QStringLiteral("a.bmp"), MakeBMP24(8, 8, Grey));
    AppDM->OpenImageFile(path);
    Settle();
    EXPECT_EQ(BarTexts(), (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"),
                                       QStringLiteral("&View"), QStringLiteral("&Image"),
                                       QStringLiteral("&Pallete"), QStringLiteral("&Option")}));
    // The File menu is the window's: its own Save items between the shared New, Open and Exit.
    QMenu* file = AppMainForm->menuBar()->actions().first()->menu();
    // Separators have no text of their own, so they are listed as "-" and their places are checked
    // too.
    QStringList items;
    for (QAction* a : file->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, (QStringList{QStringLiteral("新規作成(&N)..."), QStringLiteral("開く(&O)..."),
                                  QStringLiteral("&Save\tCtrl+S"),
                                  QStringLiteral("Save &As...\tCtrl+Shift+S"), QStringLiteral("-"),
                                  QStringLiteral("&Close"), QStringLiteral("-"),
                                  QStringLiteral("終了(&X)")}));
    // Closing the last window has to take its menus out again, or the bar would keep actions of a
    // deleted window.
    LastView()->SubWindow()->close();
    Settle();
    EXPECT_EQ(BarTexts(), (QStringList{QStringLiteral("&File"), QStringLiteral("&Option")}));
}

TEST_F(AppFrame, TheFramesOwnMenuShowsItsCaptions) {
    QStringList items;
    // Read from the menu itself and not from the bar, where an image window's File menu takes its
    // place with other captions.
    for (QAction* a : AppDM->File1->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items,
              (QStringList{QStringLiteral("&New file..."), QStringLiteral("&Open...\tCtrl+O"),
                           QStringLiteral("-"), QStringLiteral("E&xit")}));
    ASSERT_EQ(AppDM->O1->actions().size(), 1);
    EXPECT_EQ(AppDM->O1->actions()[0]->text(), QStringLiteral("Transparency Control(&T)"));
    for (TAction* a : {AppDM->ActAppExit, AppDM->ActFileNew, AppDM->ActFileOpen}) {
        // The enabled state is worked out by the update. None of the three needs an image window.
        a->Update();
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    }
}

TEST_F(AppFrame, ANullActivationKeepsTheMergedMenusWhileAWindowIsThere) {
    AppDM->OpenImageFile(WriteFile(QStringLiteral("a.bmp"), MakeBMP24(8, 8, Grey)));
    Settle();
    // As when a dialog takes the focus from the frame on a desktop.
    emit AppMainForm->MDIClient->subWindowActivated(nullptr);
    Settle();
    // The same six menus as with an active window. If a null activation were taken for the last
    // window closing, only two would be left.
    EXPECT_EQ(BarTexts().size(), 6);
}

TEST_F(AppFrame, ExitClosesTheFrameWithoutAQuestion) {
    AppDM->OpenImageFile(WriteFile(QStringLiteral("a.bmp"), MakeBMP24(8, 8, Grey)));
    Settle();
    AppDM->ActAppExit->Execute(); // the unexpected-box hook fails the test on any box
    Settle();
    EXPECT_FALSE(AppMainForm->isVisible());
}

TEST_F(AppFrame, TheFrameRefusesToCloseWhileALongOperationRuns) {
    {
        // The guard marks a long operation for as long as the block lasts. The refused close is
        // remembered and carried out once the guard is gone and events run.
        TBusyGuard busy;
        EXPECT_FALSE(AppMainForm->close());
        EXPECT_TRUE(AppMainForm->isVisible());
    }
    Settle(); // the close asked for meanwhile happens now
    EXPECT_FALSE(AppMainForm->isVisible());
}

// Placement: a run stores the frame's record, the next applies it.
TEST_F(AppFrame, AFirstRunStoresA44ByteRecordAtTheEnd) {
    AppMainForm->setGeometry(40, 50, 700, 500);
    // The record is written when the forms are destroyed, so the settings are read only after
    // this.
    Application()->DestroyForms();
    const QByteArray data = Stored().value(QStringLiteral("WindowPlacement/data")).toByteArray();
    ASSERT_EQ(data.size(), 44);
    const auto record = WindowPlacement_t::FromBytes(reinterpret_cast<const u8*>(data.constData()));
    EXPECT_EQ(record.length, 44);
    EXPECT_EQ(record.showCmd, 1);
    EXPECT_EQ(record.rcNormalPosition[0], 40);
    EXPECT_EQ(record.rcNormalPosition[1], 50);
    // The record holds edges and not sizes: 40 + 700 = 740 on the right and 50 + 500 = 550 at the
    // bottom.
    EXPECT_EQ(record.rcNormalPosition[2], 740);
    EXPECT_EQ(record.rcNormalPosition[3], 550);
    // The test ends with the forms in place again, as the tear-down expects.
    CreateStartupForms(*Application());
}

TEST_F(AppFrame, AStoredRecordPlacesTheFrame) {
    // The running frame goes first, as it stores its own placement on the way out and would
    // overwrite the record written below.
    Application()->DestroyForms();
    WindowPlacement_t record;
    record.rcNormalPosition[0] = 30;
    record.rcNormalPosition[1] = 20;
    record.rcNormalPosition[2] = 630;
    record.rcNormalPosition[3] = 420;
    const auto bytes = record.ToBytes();
    Stored().setValue(QStringLiteral("WindowPlacement/data"),
                      QByteArray(reinterpret_cast<const char*>(bytes.data()), 44));
    CreateStartupForms(*Application());
    // The edges become a size again: 630 - 30 = 600 wide and 420 - 20 = 400 high.
    EXPECT_EQ(AppMainForm->geometry(), QRect(30, 20, 600, 400));
}

TEST_F(AppFrame, AFrameStoredOffEveryScreenComesBackOntoTheScreen) {
    Application()->DestroyForms();
    WindowPlacement_t record;
    // Far to the right and far above any screen, yet still 600 x 400, so only the position is at
    // fault.
    record.rcNormalPosition[0] = 50000;
    record.rcNormalPosition[1] = -40000;
    record.rcNormalPosition[2] = 50600;
    record.rcNormalPosition[3] = -39600;
    const auto bytes = record.ToBytes();
    Stored().setValue(QStringLiteral("WindowPlacement/data"),
                      QByteArray(reinterpret_cast<const char*>(bytes.data()), 44));
    CreateStartupForms(*Application());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Some overlap is enough, as the exact place depends on the screen. The size must be kept.
    EXPECT_TRUE(screen.intersects(AppMainForm->geometry()));
    EXPECT_EQ(AppMainForm->size(), QSize(600, 400));
}

TEST_F(AppFrame, ARecordOfAnotherSizeOrKindIsIgnoredAndReplaced) {
    // One byte too few, one too many, and a value that is text. The length is what tells a usable
    // record from others.
    const QVariant values[] = {QByteArray(43, '\x01'), QByteArray(45, '\x01'),
                               QVariant(QStringLiteral("text"))};
    for (const QVariant& value : values) {
        Application()->DestroyForms();
        Stored().setValue(QStringLiteral("WindowPlacement/data"), value);
        CreateStartupForms(*Application()); // no box (the test main fails on one)
        // The size the frame has when no record is applied.
        EXPECT_EQ(AppMainForm->size(), QSize(783, 541));
        Application()->DestroyForms();
        EXPECT_EQ(Stored().value(QStringLiteral("WindowPlacement/data")).toByteArray().size(), 44);
        // The next round begins by destroying the forms, so they must exist again, and after the
        // last round the tear-down needs them.
        CreateStartupForms(*Application());
    }
}

struct HexCase {
    const char* Stored;
    bool Expected;
};

class AppHexUserID : public AppTest, public testing::WithParamInterface<HexCase> {};

// Text that reads as a number other than 0 counts as true. Empty text and words count as false.
TEST_P(AppHexUserID, IsReadAtStartAndWrittenBackAsZeroOrOne) {
    Application()->DestroyForms();
    Stored().setValue(QStringLiteral("Options/HexUserID"), QString::fromLatin1(GetParam().Stored));
    CreateStartupForms(*Application());
    EXPECT_EQ(AppDM->HexUserID, GetParam().Expected);
    // The flag is turned over so that the stored value has to come from it. Left alone, a "1"
    // never rewritten would pass as written: "7" is read as true, turned to false and stored as
    // "0".
    AppDM->HexUserID = !AppDM->HexUserID;
    Application()->DestroyForms();
    EXPECT_EQ(Stored().value(QStringLiteral("Options/HexUserID")).toString(),
              GetParam().Expected ? QStringLiteral("0") : QStringLiteral("1"));
    CreateStartupForms(*Application());
}

INSTANTIATE_TEST_SUITE_P(Values, AppHexUserID,
                         testing::Values(HexCase{"1", true}, HexCase{"0", false},
                                         HexCase{"", false}, HexCase{"abc", false},
                                         HexCase{"7", true}),
                         [](const testing::TestParamInfo<HexCase>& info) {
                             // The names come from the index, because test names allow only
                             // letters, digits and underscores, and one of the stored texts is
                             // empty.
                             return "Case" + std::to_string(info.index);
                         });

TEST_F(AppFrame, AHexUserIDOfBytesCountsAsFalse) {
    Application()->DestroyForms();
    // A single byte of value 1, not the character "1". It does not read as a number, so it counts
    // as false like any other text.
    Stored().setValue(QStringLiteral("Options/HexUserID"), QByteArray("\x01", 1));
    CreateStartupForms(*Application());
    EXPECT_FALSE(AppDM->HexUserID);
}

} // namespace
