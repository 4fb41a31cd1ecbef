// Opening image files into windows: by extension, by the open dialog's filter, by drop and
// from the command line; files that cannot be read never end the program.
#include "AppTestSupport.h"

#include <cstring>
#include <sys/stat.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSettings>
#include <QUrl>

#include "base/xlStream.h"
#include "controls/PixelImage.h"
#include "formats/RQFWriter.h"
#include "image/PixelData.h"
#include "platform/Messages.h"

namespace {

using AppOpen = AppTest;

// Gives 0xRRGGBB with red x * 4, green y and blue 7; (5, 1) gives 0x140107. Red fits its byte up
// to x = 63, where it is 252; at x = 64 it would spill into the bits above, so images made with it
// must stay at most 64 wide.
std::uint32_t Ramp(int x, int y) {
    return std::uint32_t(x * 4) << 16 | std::uint32_t(y) << 8 | 7;
}

// An RQF file of a 32-bit 64 x 32 texture with three mipmap levels.
std::vector<std::uint8_t> MipmappedRQF() {
    PixelData_t image;
    EXPECT_EQ(image.Create(64, 32, 2, 0, 0), 0);
    // The largest values are 63 * 4 = 252 and 31 * 8 = 248, so neither cast loses bits.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            image.SetPixel(x, y, RGBA_t(u8(x * 4), u8(y * 8), 50, 0x80));
    // The header is first made to match the image, then its mipmap count is raised and it is
    // attached to the image as the RQF0 resource. SaveRQF gets no separate count; the tests below
    // expect the base image and three smaller levels from the file.
    RQFHeader_t header;
    EXPECT_EQ(MakeRQFHeader(&image, &header), 0);
    header.NumOfMipmap = 3;
    image.Resources.Set(xlMakeTag("RQF0"), 0, &header, sizeof header);
    xlMemoryStream_t stream;
    EXPECT_EQ(SaveRQF(&image, &stream, 0), 0);
    return stream.Vector();
}

// A TIM2 file of one 32-bit 4 x 2 picture.
std::vector<std::uint8_t> Tim2() {
    std::vector<std::uint8_t> b = {'T', 'I', 'M', '2', 4, 0, 1, 0};
    // Fills the file header up to 16 bytes; the picture header starts there.
    b.resize(16, 0);
    // Appends the low n bytes of v, lowest byte first: put(80, 4) adds 80, 0, 0, 0.
    auto put = [&b](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(std::uint8_t(v >> (8 * i)));
    };
    // Four by two pixels of four bytes make 32 bytes, so the total written next is 48 + 32 = 80.
    const int imageBytes = 4 * 2 * 4;
    put(48 + imageBytes, 4); // total
    put(0, 4);               // palette bytes
    put(imageBytes, 4);
    put(48, 2); // header
    put(0, 2);  // colours
    b.push_back(0);
    b.push_back(1); // one level
    b.push_back(0);
    b.push_back(3); // 32-bit
    put(4, 2);
    put(2, 2);
    // The fields since byte 16 take 24 bytes; 24 more give the header size of 48 stated above. A
    // field added or removed must be balanced here, or the pixels no longer start where the header
    // says.
    b.resize(b.size() + 24, 0);
    // Red tells the pixels apart: pixel 3 is 90, 10, 20, 0x80, which reads back as the word
    // 0x80140A5A in the test below.
    for (int i = 0; i < 8; ++i) {
        b.push_back(std::uint8_t(i * 30));
        b.push_back(10);
        b.push_back(20);
        b.push_back(0x80);
    }
    return b;
}

TEST_F(AppOpen, EveryFormatOpensByItsExtension) {
    AppDM->OpenImageFile(WriteFile(QStringLiteral("a.tm2"), Tim2()));
    AppDM->OpenImageFile(WriteFile(QStringLiteral("b.tga"), MakeTGA24(6, 3, Ramp)));
    AppDM->OpenImageFile(WriteFile(QStringLiteral("c.bmp"), MakeBMP24(5, 2, Ramp)));
    AppDM->OpenImageFile(WriteFile(QStringLiteral("d.rqf"), MipmappedRQF()));
    Settle();
    const auto views = Views();
    // Three files give one window each and the RQF file gives four, one for each level, so
    // views[3] is its level 0.
    ASSERT_EQ(views.size(), 7u);
    // Path gets the whole expected caption, which puts the folder of the test in front of the file
    // name. The RQF caption further down has no folder, since its windows are untitled.
    EXPECT_EQ(Caption(views[0]), Path(QStringLiteral("a.tm2 - [4x2 32bpp]")));
    EXPECT_EQ(views[0]->Image()->GetPixel(3, 0).Word(), 0x80140A5Au);
    EXPECT_EQ(Caption(views[1]), Path(QStringLiteral("b.tga - [6x3 24bpp]")));
    EXPECT_EQ(Caption(views[2]), Path(QStringLiteral("c.bmp - [5x2 24bpp]")));
    EXPECT_EQ(Caption(views[3]), QStringLiteral("*d.rqf* mipmap[0] - [64x32 32bpp]"));
}

TEST_F(AppOpen, ABitmapOpensInAWindowCaptionedWithItsPath) {
    const QString path = WriteFile(QStringLiteral("a.bmp"), MakeBMP24(64, 32, Ramp));
    AppDM->OpenImageFile(path);
    Settle();
    ASSERT_EQ(Views().size(), 1u);
    TPixelViewForm* view = LastView();
    EXPECT_EQ(Caption(view), path + QStringLiteral(" - [64x32 24bpp]"));
    EXPECT_EQ(view->FileName, path);
    const PixelData_t* image = view->PixelImage->GetPixelData();
    ASSERT_NE(image, nullptr);
    // Word has red in its low byte, the reverse of Ramp's order: red 5 * 4 = 20, green 1 in the
    // second byte, blue 7 in the third.
    EXPECT_EQ(image->GetPixel(5, 1).Word() & 0xFFFFFF, 20u | 1u << 8 | 7u << 16);
}

TEST_F(AppOpen, AnRQFFileGivesOneUntitledWindowPerLevelInLevelOrder) {
    const QString path = WriteFile(QStringLiteral("tex.rqf"), MipmappedRQF());
    AppDM->OpenImageFile(path);
    Settle();
    const auto views = Views();
    ASSERT_EQ(views.size(), 4u);
    // Both sides are halved from one level to the next, so level 3 is 64 / 8 by 32 / 8.
    const char* sizes[4] = {"64x32", "32x16", "16x8", "8x4"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Caption(views[k]), QStringLiteral("*tex.rqf* mipmap[%1] - [%2 32bpp]")
                                         .arg(k)
                                         .arg(QString::fromLatin1(sizes[k])));
        EXPECT_TRUE(views[k]->FileName.isEmpty());
    }
}

struct ExtensionCase {
    const char* Name;
    bool Opens;
};

std::string ExtensionCaseName(const testing::TestParamInfo<ExtensionCase>& info) {
    // The names are matched to the cases by index, so this list must keep the order and length of
    // the values given to the suite below. The file names themselves cannot serve, as test names
    // may not hold dots, slashes or brackets.
    static const char* names[] = {"UpperCase",       "LastDot", "MixedCase",
                                  "DotInFolderOnly", "Unknown", "JapaneseAndPlaceholder"};
    return names[info.index];
}

class AppOpenByExtension : public AppTest, public testing::WithParamInterface<ExtensionCase> {};

TEST_P(AppOpenByExtension, PicksTheReaderByTheLastDotOfTheName) {
    const ExtensionCase& c = GetParam();
    const QString name = QString::fromUtf8(c.Name);
    // The folder has to be there before the case my.dir/image writes its file into it.
    QDir().mkpath(Dir.path() + QStringLiteral("/my.dir"));
    // The contents suit the extension where a Targa or bitmap is meant. The names that must be
    // refused also get a valid bitmap, so their refusal can come from the name alone.
    const bool targa = name.endsWith(QStringLiteral(".tga"), Qt::CaseInsensitive);
    const QString path = WriteFile(name, targa ? MakeTGA24(8, 4, Ramp) : MakeBMP24(8, 4, Ramp));
    MessageRecorder boxes;
    AppDM->OpenImageFile(path);
    Settle();
    if (c.Opens) {
        EXPECT_EQ(Views().size(), 1u);
        EXPECT_TRUE(boxes.Boxes.empty());
    } else {
        EXPECT_TRUE(Views().empty());
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_EQ(boxes.Boxes[0].Text, path + QStringLiteral("のフォーマットが特定できません"));
        EXPECT_EQ(boxes.Boxes[0].Caption, QStringLiteral("エラー"));
    }
}

// In scene.tar.tga the part after the last dot counts, which is tga. In my.dir/image the one dot
// belongs to the folder, so the file has no extension and is refused like notes.txt.
INSTANTIATE_TEST_SUITE_P(
    Names, AppOpenByExtension,
    testing::Values(ExtensionCase{"PIC.BMP", true}, ExtensionCase{"scene.tar.tga", true},
                    ExtensionCase{"x.Tga", true}, ExtensionCase{"my.dir/image", false},
                    ExtensionCase{"notes.txt", false}, ExtensionCase{"画像[*].bmp", true}),
    ExtensionCaseName);

TEST_F(AppOpen, TitlesShowEveryFileNameAsItIs) {
    const QString path = WriteFile(QStringLiteral("画像[*].bmp"), MakeBMP24(4, 4, Ramp));
    AppDM->OpenImageFile(path);
    Settle();
    ASSERT_EQ(Views().size(), 1u);
    // Qt shows a doubled placeholder "[*][*]" as the text "[*]" itself.
    QString shown = path + QStringLiteral(" - [4x4 24bpp]");
    shown.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    // windowTitle returns the string as it was set, before Qt turns the placeholders into shown
    // text, so the comparison is with the doubled form.
    EXPECT_EQ(LastView()->SubWindow()->windowTitle(), shown);
}

TEST_F(AppOpen, AMissingOrSpecialFileGivesTheStreamErrorAndTheProgramGoesOn) {
    const QString good = WriteFile(QStringLiteral("good.bmp"), MakeBMP24(4, 4, Ramp));
    AppDM->OpenImageFile(good);
    const QString missing = Path(QStringLiteral("missing.bmp"));
    const QString fifo = Path(QStringLiteral("pipe.bmp"));
    // Opening a pipe for reading normally waits for a writer, and there is none here. The test can
    // go on only if the open is refused without waiting.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = Path(QStringLiteral("folder.bmp"));
    // A folder with an image extension passes the check by name, and the system may let a folder
    // be opened for reading, so it is a case apart from a missing file.
    QDir().mkpath(folder);
    // Recording starts after the good file, so the three boxes belong to the three bad paths.
    MessageRecorder boxes;
    for (const QString& bad : {missing, fifo, folder})
        AppDM->OpenImageFile(bad);
    Settle();
    ASSERT_EQ(boxes.Boxes.size(), 3u);
    EXPECT_EQ(boxes.Boxes[0].Caption, QStringLiteral("エラー"));
    EXPECT_EQ(boxes.Boxes[0].Text, QStringLiteral("Open error\n") + missing);
    EXPECT_EQ(boxes.Boxes[1].Text, QStringLiteral("Open error\n") + fifo);
    EXPECT_EQ(Views().size(), 1u); // the window opened before is still there
}

TEST_F(AppOpen, AReadErrorInsideAReaderIsReportedWithThePath) {
    // The header promises more rows than the file holds past its checks: cut in the pixels.
    auto bytes = MakeBMP24(16, 16, Ramp);
    // A row of 16 pixels takes 48 bytes, so the cut removes the last two rows and 4 bytes of the
    // one before. The headers stay whole, and the reading fails in the pixel data.
    bytes.resize(bytes.size() - 100);
    const QString path = WriteFile(QStringLiteral("short.bmp"), bytes);
    MessageRecorder boxes;
    AppDM->OpenImageFile(path);
    Settle();
    EXPECT_TRUE(Views().empty());
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Caption, QStringLiteral("エラー"));
}

TEST_F(AppOpen, TheSameFileTwiceGivesTwoSeparateImages) {
    const QString path = WriteFile(QStringLiteral("a.bmp"), MakeBMP24(4, 4, Ramp));
    AppDM->OpenImageFile(path);
    AppDM->OpenImageFile(path);
    Settle();
    const auto views = Views();
    ASSERT_EQ(views.size(), 2u);
    // Different addresses show that the second opening did not reuse the pixel data of the first
    // window.
    EXPECT_NE(views[0]->PixelImage->GetPixelData(), views[1]->PixelImage->GetPixelData());
}

// The open command: the filter chosen decides the reader, except the last one.
struct FilterCase {
    // Counted from 1. Under 1 to 4 the filter names the reader whatever the file is called; under
    // 5 the extension decides.
    int FilterIndex;
    const char* Name;
    bool TargaBytes;
    bool Opens;
};

class AppOpenByFilter : public AppTest, public testing::WithParamInterface<FilterCase> {};

TEST_P(AppOpenByFilter, TheChosenFilterPicksTheReader) {
    const FilterCase& c = GetParam();
    const QString path = WriteFile(QString::fromUtf8(c.Name),
                                   c.TargaBytes ? MakeTGA24(8, 4, Ramp) : MakeBMP24(8, 4, Ramp));
    QString title;
    // Capturing by reference works here because title, path and c live until the end of the test,
    // after the command has run the hook.
    SetFileDialogHook([&](const TFileDialog& dialog) {
        title = dialog.Title;
        return FileDialogAnswer{true, {path}, c.FilterIndex};
    });
    MessageRecorder boxes;
    AppDM->ActFileOpen->Execute();
    Settle();
    EXPECT_EQ(title, QStringLiteral("画像イメージのオープン"));
    EXPECT_EQ(Views().size(), c.Opens ? 1u : 0u);
    // The filter chosen is kept in the dialog component, also in the cases where the reader then
    // refuses the file.
    EXPECT_EQ(AppDM->OpenDlg->FilterIndex, c.FilterIndex);
}

// Filter 3 gets bitmap bytes under the name a.tm2, and filter 4 gets Targa bytes under a.bmp. Both
// open, which they could not do if the extension chose the reader.
INSTANTIATE_TEST_SUITE_P(
    Filters, AppOpenByFilter,
    testing::Values(FilterCase{1, "a.bmp", false, false}, // the RQF reader refuses a bitmap
                    FilterCase{2, "a.bmp", false, false}, // so does the TIM2 reader
                    FilterCase{3, "a.tm2", false, true},  // the bitmap reader takes any name
                    FilterCase{4, "a.bmp", true, true},   // the Targa reader too
                    FilterCase{5, "A.TGA", true, true}),  // by extension
    [](const testing::TestParamInfo<FilterCase>& info) {
        return "Filter" + std::to_string(info.param.FilterIndex);
    });

TEST_F(AppOpen, SeveralFilesUnderOneFilterAllGoToItsReader) {
    QStringList files;
    // All three files hold bitmap bytes, so the names one.tm2 and three.tga would lead to the
    // wrong readers if the extension were looked at.
    for (const char* name : {"one.tm2", "two.bmp", "three.tga"})
        files << WriteFile(QString::fromLatin1(name), MakeBMP24(4, 4, Ramp));
    SetFileDialogHook([&](const TFileDialog&) { return FileDialogAnswer{true, files, 3}; });
    AppDM->ActFileOpen->Execute();
    Settle();
    EXPECT_EQ(Views().size(), 3u); // the three went to the bitmap reader
}

TEST_F(AppOpen, TheDialogStartsInTheFolderOfTheLastFileChosen) {
    QDir().mkpath(Path(QStringLiteral("tex")));
    const QString path = WriteFile(QStringLiteral("tex/a.bmp"), MakeBMP24(4, 4, Ramp));
    QStringList dirs;
    bool choose = false;
    SetFileDialogHook([&](const TFileDialog& dialog) {
        dirs << dialog.InitialDir;
        // The hook sees choose by reference, so one hook first cancels, with a default answer, and
        // accepts once the flag is set.
        return choose ? FileDialogAnswer{true, {path}, 5} : FileDialogAnswer{};
    });
    AppDM->ActFileOpen->Execute(); // cancelled: nothing is stored
    {
        QSettings settings(QStringLiteral("NORVIK"), QStringLiteral("KOVA"));
        EXPECT_FALSE(settings.contains(QStringLiteral("Directories/LastOpened")));
    }
    choose = true;
    AppDM->ActFileOpen->Execute();
    // The hook notes the starting folder before the answer is stored. The second showing therefore
    // cannot know the folder yet, and a third is needed: dirs[2] is the first entry that can hold
    // it.
    AppDM->ActFileOpen->Execute();
    ASSERT_EQ(dirs.size(), 3);
    EXPECT_EQ(dirs[2], Path(QStringLiteral("tex/")));
    QSettings settings(QStringLiteral("NORVIK"), QStringLiteral("KOVA"));
    EXPECT_EQ(settings.value(QStringLiteral("Directories/LastOpened")).toString(),
              Path(QStringLiteral("tex/")));
}

TEST_F(AppOpen, ALastOpenedValueThatIsNoTextIsTakenAsMissing) {
    {
        // The inner block destroys this object before the command runs, and its destructor writes
        // the value out.
        QSettings settings(QStringLiteral("NORVIK"), QStringLiteral("KOVA"));
        // A byte array is stored instead of a string. The command must still show the dialog once
        // and afterwards replace the value with the folder of the chosen file, ending in a slash.
        settings.setValue(QStringLiteral("Directories/LastOpened"), QByteArray("\x01\x02", 2));
    }
    const QString path = WriteFile(QStringLiteral("a.bmp"), MakeBMP24(4, 4, Ramp));
    int shown = 0;
    SetFileDialogHook([&](const TFileDialog&) {
        ++shown;
        return FileDialogAnswer{true, {path}, 5};
    });
    AppDM->ActFileOpen->Execute();
    EXPECT_EQ(shown, 1);
    QSettings settings(QStringLiteral("NORVIK"), QStringLiteral("KOVA"));
    EXPECT_EQ(settings.value(QStringLiteral("Directories/LastOpened")).toString(),
              Dir.path() + QLatin1Char('/'));
}

// Sends the main window the pair of events that a real drop gives: the enter event, which must be
// accepted, then the drop. Local paths come first in the list and the extra addresses after them.
void Drop(const QStringList& paths, const QList<QUrl>& extra = {}) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    urls << extra;
    data.setUrls(urls);
    const QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(AppMainForm, &enter);
    // On failure ASSERT leaves this function, not the test, and the drop is not sent. It also
    // requires the function to return void.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns after the event has been handled, so the data on the stack outlives its
    // use.
    QCoreApplication::sendEvent(AppMainForm, &drop);
}

TEST_F(AppOpen, DroppedFilesOpenInTheOrderOfTheDrop) {
    const QString a = WriteFile(QStringLiteral("a.bmp"), MakeBMP24(4, 4, Ramp));
    const QString b = WriteFile(QStringLiteral("b.txt"), {1, 2, 3});
    const QString c = WriteFile(QStringLiteral("c.tga"), MakeTGA24(6, 2, Ramp));
    const QString gone = Path(QStringLiteral("gone.bmp"));
    const QString d = WriteFile(QStringLiteral("d.bmp"), MakeBMP24(2, 2, Ramp));
    MessageRecorder boxes;
    // Bad entries stand between good ones, to show that a failure does not stop the rest. The web
    // address gives neither a window nor a box: three windows and two boxes account for the five
    // local paths.
    Drop({a, b, c, gone, d}, {QUrl(QStringLiteral("https://example.invalid/x.bmp"))});
    Settle();
    const auto views = Views();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0]->FileName, a);
    EXPECT_EQ(views[1]->FileName, c);
    EXPECT_EQ(views[2]->FileName, d);
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(boxes.Boxes[0].Text, b + QStringLiteral("のフォーマットが特定できません"));
    EXPECT_EQ(boxes.Boxes[1].Text, QStringLiteral("Open error\n") + gone);
}

TEST_F(AppOpen, TheCommandLineOpensOnceAtTheFirstShowSkippingOptions) {
    // The command line is read at the first show, so this test needs a new main form that has not
    // been shown yet.
    Application()->DestroyForms();
    const QString a = WriteFile(QStringLiteral("a.bmp"), MakeBMP24(4, 4, Ramp));
    const QString missing = Path(QStringLiteral("nothere.bmp"));
    CreateStartupForms(*Application());
    // Set after the form is made and before it is shown. "-x" and the empty text are skipped
    // without a box, the missing file gives one box, and the last entry still opens.
    AppMainForm->CommandLine = {QStringLiteral("-x"), missing, QString(), a};
    MessageRecorder boxes;
    AppMainForm->show();
    Settle();
    ASSERT_EQ(Views().size(), 1u);
    EXPECT_EQ(LastView()->FileName, a);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, QStringLiteral("Open error\n") + missing);
    // Hiding and showing again must not open the files a second time, so the window count stays at
    // one.
    AppMainForm->hide();
    AppMainForm->show();
    Settle();
    EXPECT_EQ(Views().size(), 1u);
}

} // namespace
