// Save As: the option dialogs' choices reach an RQF file that reads back with the same pixels;
// a refused or failed save leaves the old file, no temporary file and the window's name alone.
#include "AppTestSupport.h"

#include <cstring>
#include <functional>
#include <memory>
#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "base/xlStream.h"
#include "dialogs/RQFDetailOpt.h"
#include "dialogs/RQFDirectColorOpt.h"
#include "dialogs/RQFIndexColorOpt.h"
#include "formats/RQFReader.h"
#include "formats/RQFWriter.h"
#include "image/PixelData.h"
#include "platform/ActionList.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/RadioGroup.h"

namespace {

// Tag under which the image's resources are searched for a kept RQF header; Find gives -1 when
// there is none.
constexpr u32 TAG_RQF0 = xlMakeTag("RQF0");

// What the user does in the option dialogs of one Save As.
struct Choice {
    int PixelItem = -1; // -1: leave the selection
    // -1 leaves this selection too. The value is ignored in a dialog that has no palette group.
    int CLUTItem = -1;
    // Separates leaving the comment as it is from setting it to an empty text.
    bool SetComment = false;
    QString Comment;
    // An empty function keeps the detail dialog closed. A lambda with an empty body still opens it
    // and presses OK, which is how a test reads its values without changing them.
    std::function<void(TRQFDetailOptDlg*)> Detail; // opens the detail dialog and presses OK
    bool OK = true;
};

// What the dialogs showed when they opened.
struct Seen {
    QString Dialog;
    int PixelItem = -1;
    // Stays -1 when the dialog has no palette group, as with direct colour images.
    int CLUTItem = -1;
    QString Comment;
    QString TexID; // in the detail dialog, when opened
    QString InitialDir;
    QString FileName;
    bool FileDialogShown = false;
    // In the order they appeared. Each Save As here yields one box before the file dialog's answer
    // is used, so an error is found at index 1.
    std::vector<MessageBoxInfo> Boxes;
};

class AppSave : public AppTest {
protected:
    // A fatal failure here keeps the test body from running, so the tests can take the folder for
    // granted.
    void SetUp() override {
        AppTest::SetUp();
        Out = Path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(Out));
    }

    // Runs Save As on view, answering the save dialog with files and filterIndex.
    static Seen SaveAs(TPixelViewForm* view, const QStringList& files, const Choice& choice,
                       int filterIndex = 1) {
        Seen seen;
        MessageRecorder boxes;
        // Both hooks capture locals of this call by reference, so they have to be removed before
        // it returns.
        SetFileDialogHook([&](const TFileDialog& dialog) {
            seen.FileDialogShown = true;
            seen.InitialDir = dialog.InitialDir;
            seen.FileName = dialog.FileName;
            // An empty file list plays the user cancelling the file dialog.
            return FileDialogAnswer{!files.isEmpty(), files, filterIndex};
        });
        // Serves two levels of dialog. The option dialog comes first; clicking its DetailButton
        // opens the detail dialog, which enters this same hook again, takes the branch below and
        // returns before the outer call presses its own button.
        SetModalHook([&](TForm* form) {
            if (auto* detail = qobject_cast<TRQFDetailOptDlg*>(form)) {
                seen.TexID = detail->TexIDEdit->text();
                if (choice.Detail)
                    choice.Detail(detail);
                detail->OKButton->click();
                return int(mrNone);
            }
            seen.Dialog = form->objectName();
            // Controls are looked up by object name, so one piece of code handles both the indexed
            // and the direct colour dialog. The palette group is the one control that may be
            // absent.
            auto* pixel = form->findChild<TRadioGroup*>(QStringLiteral("PixelFormatGroup"));
            auto* clut = form->findChild<TRadioGroup*>(QStringLiteral("CLUTFormatGroup"));
            auto* comment = form->findChild<QLineEdit*>(QStringLiteral("CommentEdit"));
            // The opening state is recorded before any click, so Seen tells what the dialog
            // offered and not what the test chose.
            seen.PixelItem = pixel->ItemIndex();
            seen.CLUTItem = clut ? clut->ItemIndex() : -1;
            seen.Comment = comment->text();
            if (choice.PixelItem >= 0)
                pixel->Button(choice.PixelItem)->click();
            if (clut && choice.CLUTItem >= 0)
                clut->Button(choice.CLUTItem)->click();
            if (choice.SetComment)
                comment->setText(choice.Comment);
            // Comes after the format clicks, so the detail dialog opens with the new formats
            // already selected.
            if (choice.Detail)
                form->findChild<QPushButton*>(QStringLiteral("DetailButton"))->click();
            const char* button = choice.OK ? "OKButton" : "CancelButton";
            form->findChild<QPushButton*>(QString::fromLatin1(button))->click();
            return int(mrNone);
        });
        view->ActFileSaveAs->Execute();
        SetModalHook({});
        SetFileDialogHook({});
        // Copied out because the recorder ends with this call.
        seen.Boxes = boxes.Boxes;
        return seen;
    }

    // A file that cannot be opened gives an empty array, which HeaderOf turns into a zeroed
    // header. A missing file therefore shows up as failed comparisons.
    static QByteArray ReadAll(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }
    // Bytes shorter than a header give an all-zero result instead of a partial copy. The copy
    // itself takes sizeof h bytes, so the struct must not be larger than RQF_HEADER_SIZE.
    static RQFHeader_t HeaderOf(const QByteArray& bytes) {
        RQFHeader_t h;
        std::memset(&h, 0, sizeof h);
        if (bytes.size() >= RQF_HEADER_SIZE)
            std::memcpy(&h, bytes.constData(), sizeof h);
        return h;
    }
    // Takes the whole fixed-size field with its zero tail, so stray bytes behind the text are
    // noticed as well.
    static QByteArray CommentOf(const RQFHeader_t& h) {
        return QByteArray(reinterpret_cast<const char*>(h.Comment), RQF_COMMENT_SIZE);
    }
    // Extends the expected text with zeros to the field's length, to match CommentOf. The text
    // must not be longer than the field.
    static QByteArray Padded(const QByteArray& bytes) {
        return bytes + QByteArray(RQF_COMMENT_SIZE - bytes.size(), '\0');
    }
    // The levels of an RQF file, read by the program's reader.
    static std::vector<std::unique_ptr<PixelData_t>> Load(const QString& path) {
        std::vector<std::unique_ptr<PixelData_t>> result;
        xlFileStream_t stream(ToStreamName(path).c_str(), 1);
        // The reader fills plain pointers, and each one within count is passed to a unique_ptr
        // that frees it. A failed load gives an empty list, which the tests catch by asking for
        // exactly one level.
        PixelData_t* levels[8] = {};
        int count = 0;
        if (LoadRQF(&stream, levels, &count))
            for (int i = 0; i < count; ++i)
                result.emplace_back(levels[i]);
        return result;
    }
    // Every name in a folder, hidden ones included.
    static QStringList Entries(const QString& folder) {
        // Sorted by name, so results can be compared with literal lists. A folder that does not
        // exist gives an empty list, which the failure test relies on.
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    static std::unique_ptr<PixelData_t> MakeIndexed(PixelFormat_t format, int width, int height) {
        auto image = std::make_unique<PixelData_t>();
        const int entries = format == PF_INDEX8 ? 256 : 16;
        EXPECT_EQ(image->Create(width, height, format, CF_RGB24, entries), 0);
        // Gives each entry its own colour: entry 5 is (5, 250, 15). A palette written in another
        // order would therefore not compare equal.
        for (int i = 0; i < entries; ++i)
            image->CLUT->SetColorAbs(i, RGBA_t(u8(i), u8(255 - i), u8(i * 3), ALPHA_OPAQUE));
        // Neighbouring pixels differ along both axes, so swapped or shifted rows are noticed.
        // Pixel (3, 1) is 3 * 7 + 1 * 3 = 24, which stays 24 with 256 entries and becomes 8 with
        // 16.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image->SetIndex(x, y, u8((x * 7 + y * 3) % entries));
        return image;
    }
    // Packs 9x, 20y and x + y into the high, middle and low byte. It holds for x up to 28 and y up
    // to 12; beyond that a product passes 255 and runs into the byte above.
    static std::uint32_t BmpPixel(int x, int y) {
        return std::uint32_t(x * 9) << 16 | std::uint32_t(y * 20) << 8 | std::uint32_t(x + y);
    }

    QString Out; // the folder files are saved into
};

// "草原のテクスチャ" in code page 932.
const QByteArray MeadowBytes("\x91\x90\x8C\xB4\x82\xCC\x83\x65\x83\x4E\x83\x58\x83\x60\x83\x83");
// The expected bytes are written out separately from this text, so the test does not lean on the
// program's own conversion to check it.
const QString Meadow = QStringLiteral("草原のテクスチャ");

TEST_F(AppSave, NewIndexedImageIsWrittenWithTheChosenCodes) {
    // Pairs the position of a radio button with the code expected in the header. Reordering the
    // buttons in the dialog breaks these rows even if the writer is unchanged.
    const struct {
        int PixelItem, CLUTItem;
        u8 PixelFormat, CLUTFormat;
    } cases[] = {{0, 0, PSMT8, PSMCT32}, {1, 2, PSMT8H, PSMCT16S}, {1, 1, PSMT8H, PSMCT16}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "pixel item " << c.PixelItem << ", palette item " << c.CLUTItem);
        TPixelViewForm* view = OpenNewImageWindow(MakeIndexed(PF_INDEX8, 12, 6));
        Settle();
        const QString untitled = Caption(view);
        const QString path = Out + QStringLiteral("/new%1.rqf").arg(n++);
        Choice choice;
        choice.PixelItem = c.PixelItem;
        choice.CLUTItem = c.CLUTItem;
        choice.SetComment = true;
        choice.Comment = Meadow;
        // Values chosen to show how the fields are stored: 4660 needs more than one byte, and -2
        // typed as the palette ID comes back as 0xFFFFFFFE, its 32-bit unsigned form. Ticking the
        // wrap check and picking item 1 gives WrapMode 1; an untouched header holds
        // RQF_WRAP_UNUSED.
        choice.Detail = [](TRQFDetailOptDlg* d) {
            d->OptIDEdit->setText(QStringLiteral("171"));
            d->WrapModeCheck->click();
            d->HWrapModeGroup->Button(1)->click();
            d->TexIDEdit->setText(QStringLiteral("4660"));
            d->CLUTIDEdit->setText(QStringLiteral("-2"));
        };
        const Seen seen = SaveAs(view, {path}, choice);

        // An untitled window: an empty box, a dialog without folder or name.
        ASSERT_EQ(seen.Boxes.size(), 1u);
        EXPECT_EQ(seen.Boxes[0].Kind, MessageKind::MessageBox);
        EXPECT_EQ(seen.Boxes[0].Text, QString());
        EXPECT_EQ(seen.Boxes[0].Caption, QString());
        EXPECT_EQ(seen.Boxes[0].Owner, nullptr);
        EXPECT_EQ(seen.InitialDir, QString());
        EXPECT_EQ(seen.FileName, QString());
        EXPECT_EQ(seen.Dialog, QStringLiteral("RQFIndexColorOptDlg"));
        // The positions shown on opening. They are 0 in all three cases because each case uses a
        // fresh window without a kept header.
        EXPECT_EQ(seen.PixelItem, 0);
        EXPECT_EQ(seen.CLUTItem, 0);

        const QByteArray bytes = ReadAll(path);
        const RQFHeader_t h = HeaderOf(bytes);
        EXPECT_EQ(h.PixelFormat, c.PixelFormat);
        EXPECT_EQ(h.CLUTFormat, c.CLUTFormat);
        // Compared as hex so that a mismatch prints readable bytes.
        EXPECT_EQ(CommentOf(h).toHex(' '), Padded(MeadowBytes).toHex(' '));
        EXPECT_EQ(h.OptID, 171);
        EXPECT_EQ(h.WrapMode, 1);
        EXPECT_EQ(h.TexID, 4660u);
        EXPECT_EQ(h.CLUTID, 0xFFFFFFFEu);
        EXPECT_EQ(h.FileSize, u32(bytes.size()));

        const auto levels = Load(path);
        ASSERT_EQ(levels.size(), 1u);
        const PixelData_t* image = view->Image();
        ASSERT_EQ(levels[0]->Width, 12);
        ASSERT_EQ(levels[0]->Height, 6);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(levels[0]->GetIndex(x, y), image->GetIndex(x, y)) << x << "," << y;
        // The 16-bit palette codes keep fewer bits per channel, so exact colours are asked only of
        // PSMCT32.
        if (c.CLUTFormat == PSMCT32) {
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(levels[0]->CLUT->GetColorAbs(i).Word(),
                          image->CLUT->GetColorAbs(i).Word())
                    << i;
        }

        // The same bytes as the writer gives for the image and its kept header.
        xlMemoryStream_t again;
        ASSERT_EQ(SaveRQF(view->Image(), &again, 0), 0);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(again.Bytes()), qsizetype(again.Size())),
                  bytes);

        EXPECT_EQ(view->FileName, path);
        EXPECT_NE(Caption(view), untitled);
        EXPECT_TRUE(Caption(view).startsWith(path + QStringLiteral(" - [12x6")))
            << Caption(view).toStdString();
        // Filters for names with .new in them, so a temporary file left beside the target fails
        // the case.
        EXPECT_EQ(Entries(Out).filter(QStringLiteral(".new")).size(), 0);
    }
    EXPECT_EQ(Entries(Out), (QStringList{"new0.rqf", "new1.rqf", "new2.rqf"}));
}

TEST_F(AppSave, OpenedBitmapIsSavedBesideItself) {
    const struct {
        int PixelItem;
        u8 PixelFormat;
        PixelFormat_t Format;
    } cases[] = {{1, PSMCT24, PF_RGB24}, {0, PSMCT32, PF_RGBA32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel item " << c.PixelItem);
        // A folder for each case, so that the second save does not meet the first one's a.rqf.
        const QString folder = Out + QStringLiteral("/tex%1").arg(c.PixelItem);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString bmp = folder + QStringLiteral("/a.bmp");
        {
            // The inner scope closes the file, and so flushes it, before the program opens it.
            QFile file(bmp);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            const auto bytes = MakeBMP24(20, 10, BmpPixel);
            file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        }
        AppDM->OpenImageFile(bmp);
        Settle();
        TPixelViewForm* view = LastView();
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->FileName, bmp);

        Choice choice;
        choice.PixelItem = c.PixelItem;
        choice.SetComment = true;
        // The two half-width letters become one byte each in code page 932 and the rest two bytes
        // each, so the comment mixes both lengths.
        choice.Comment = QStringLiteral("ｶﾅ") + Meadow;
        // Answered without an extension: the default one is added.
        const Seen seen = SaveAs(view, {folder + QStringLiteral("/a")}, choice);
        ASSERT_EQ(seen.Boxes.size(), 1u);
        EXPECT_EQ(seen.Boxes[0].Text, QStringLiteral("a"));
        EXPECT_EQ(seen.Boxes[0].Caption, QStringLiteral("a"));
        // The folder comes with its trailing slash and the name without its extension, which is
        // why the box and the dialog both say just a.
        EXPECT_EQ(seen.InitialDir, folder + QLatin1Char('/'));
        EXPECT_EQ(seen.FileName, QStringLiteral("a"));
        EXPECT_EQ(seen.Dialog, QStringLiteral("RQFDirectColorOptDlg"));
        EXPECT_EQ(seen.PixelItem, 0) << "a bitmap has no kept header: PSMCT32";

        const QString path = folder + QStringLiteral("/a.rqf");
        const RQFHeader_t h = HeaderOf(ReadAll(path));
        EXPECT_EQ(h.PixelFormat, c.PixelFormat);
        EXPECT_EQ(CommentOf(h).toHex(' '), Padded("\xB6\xC5" + MeadowBytes).toHex(' '));
        EXPECT_EQ(h.WrapMode, RQF_WRAP_UNUSED);
        const auto levels = Load(path);
        ASSERT_EQ(levels.size(), 1u);
        EXPECT_EQ(levels[0]->Format, c.Format);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                const std::uint32_t rgb = BmpPixel(x, y);
                // Swaps the high and low bytes to match the order of Word(). Pixel (1, 1) is
                // 0x091402 in the bitmap and 0x021409 here. The top byte is masked off below, so
                // one check fits both formats.
                const std::uint32_t expected =
                    (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
                ASSERT_EQ(levels[0]->GetPixel(x, y).Word() & 0xFFFFFF, expected) << x << "," << y;
            }
        EXPECT_EQ(view->FileName, path);
        EXPECT_TRUE(Caption(view).startsWith(path + QStringLiteral(" - [20x10")));
        EXPECT_EQ(Entries(folder), (QStringList{"a.bmp", "a.rqf"}));
    }
}

TEST_F(AppSave, SecondSaveAsStartsFromTheKeptHeader) {
    // The width is even because a 4-bit image of odd width is refused under PSMT4, as the failure
    // test shows.
    TPixelViewForm* view = OpenNewImageWindow(MakeIndexed(PF_INDEX4, 8, 4));
    Settle();
    Choice first;
    first.PixelItem = 3; // PSMT4HL
    first.CLUTItem = 1;  // PSMCT16
    first.SetComment = true;
    first.Comment = QStringLiteral("一回目");
    first.Detail = [](TRQFDetailOptDlg* d) { d->TexIDEdit->setText(QStringLiteral("99")); };
    const QString firstPath = Out + QStringLiteral("/first.rqf");
    const Seen one = SaveAs(view, {firstPath}, first);
    EXPECT_EQ(one.PixelItem, 2) << "a new 4-bit image starts as PSMT4";
    EXPECT_EQ(one.TexID, QStringLiteral("0"));
    ASSERT_EQ(view->FileName, firstPath);
    const QByteArray firstBytes = ReadAll(firstPath);

    // Looked at, then cancelled: nothing is written and the window keeps its name.
    Choice look;
    // Does nothing on purpose: its presence alone opens the detail dialog, so that the kept TexID
    // can be read.
    look.Detail = [](TRQFDetailOptDlg*) {};
    look.OK = false;
    const QString caption = Caption(view);
    const Seen two = SaveAs(view, {Out + QStringLiteral("/cancelled.rqf")}, look);
    EXPECT_EQ(two.Boxes.size(), 1u);
    EXPECT_EQ(two.Boxes[0].Text, QStringLiteral("first"));
    EXPECT_EQ(two.Boxes[0].Caption, QStringLiteral("first"));
    EXPECT_EQ(two.InitialDir, Out + QLatin1Char('/'));
    EXPECT_EQ(two.FileName, QStringLiteral("first"));
    EXPECT_EQ(two.PixelItem, 3);
    EXPECT_EQ(two.CLUTItem, 1);
    EXPECT_EQ(two.Comment, QStringLiteral("一回目"));
    EXPECT_EQ(two.TexID, QStringLiteral("99"));
    EXPECT_FALSE(QFile::exists(Out + QStringLiteral("/cancelled.rqf")));
    EXPECT_EQ(Caption(view), caption);

    // Saved again under a new name with the kept values.
    const QString secondPath = Out + QStringLiteral("/second.rqf");
    // A default Choice changes nothing, so whatever reaches the file comes from the header kept by
    // the first save.
    const Seen three = SaveAs(view, {secondPath}, Choice{});
    EXPECT_EQ(three.PixelItem, 3);
    const RQFHeader_t h = HeaderOf(ReadAll(secondPath));
    EXPECT_EQ(h.PixelFormat, PSMT4HL);
    EXPECT_EQ(h.CLUTFormat, PSMCT16);
    EXPECT_EQ(h.TexID, 99u);
    EXPECT_EQ(CommentOf(h), Padded(QByteArray("\x88\xEA\x89\xF1\x96\xDA")));
    // Equal to the last byte, so neither the file's name nor the cancelled attempt in between has
    // left a trace in the data.
    EXPECT_EQ(ReadAll(secondPath), firstBytes);
    EXPECT_EQ(view->FileName, secondPath);

    // Saved over the file the window names: rewritten, the caption stays.
    const QString named = Caption(view);
    // Changes just the TexID, from 99 to 7, which is enough to tell the rewritten file from the
    // one it replaces.
    Choice mipmaps;
    mipmaps.Detail = [](TRQFDetailOptDlg* d) { d->TexIDEdit->setText(QStringLiteral("7")); };
    SaveAs(view, {secondPath}, mipmaps);
    EXPECT_EQ(HeaderOf(ReadAll(secondPath)).TexID, 7u);
    EXPECT_EQ(Caption(view), named);
    EXPECT_EQ(Entries(Out), (QStringList{"first.rqf", "second.rqf"}));
}

TEST_F(AppSave, EveryFilterWritesRQF) {
    TPixelViewForm* view = OpenNewImageWindow(MakeIndexed(PF_INDEX8, 4, 4));
    Settle();
    const QString path = Out + QStringLiteral("/b.tex");
    // The second filter is picked and the name already has an extension, so the path must be used
    // as given and the content still be RQF.
    SaveAs(view, {path}, Choice{}, 2);
    const auto levels = Load(path);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0]->GetIndex(3, 1), view->Image()->GetIndex(3, 1));
    EXPECT_EQ(view->FileName, path);
}

TEST_F(AppSave, CancelledDialogsChangeNothing) {
    TPixelViewForm* view = OpenNewImageWindow(MakeIndexed(PF_INDEX8, 4, 4));
    Settle();
    const QString caption = Caption(view);
    const Seen noFile = SaveAs(view, {}, Choice{});
    EXPECT_TRUE(noFile.FileDialogShown);
    EXPECT_TRUE(noFile.Dialog.isEmpty()) << "no option dialog after a cancelled file dialog";
    // The comment is typed before Cancel is pressed, so this shows that edits are dropped and not
    // merely that nothing was written.
    Choice cancel;
    cancel.SetComment = true;
    cancel.Comment = QStringLiteral("x");
    cancel.OK = false;
    SaveAs(view, {Out + QStringLiteral("/c.rqf")}, cancel);
    EXPECT_EQ(view->Image()->Resources.Find(TAG_RQF0, 0), -1) << "no header kept";
    EXPECT_EQ(Caption(view), caption);
    EXPECT_TRUE(view->FileName.isEmpty());
    EXPECT_TRUE(Entries(Out).isEmpty());
}

struct FailureCase {
    const char* Name;
    bool FourBitOddWidth; // else an opened 24-bit bitmap
    // Makes what stands in the way in folder; gives the target.
    std::function<QString(const QString& folder)> Prepare;
    // The second line of the error box, after the line that names the target.
    const char* Reason;
    const char* Kept; // a file in folder that must stay byte for byte, or null
};

TEST_F(AppSave, FailedSaveIsReportedAndChangesNoFile) {
    const QByteArray old("old file bytes that must survive");
    // The lambdas in the table hold this helper by reference, which works because they are called
    // within the same test body.
    auto writeOld = [&old](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    };
    std::vector<FailureCase> cases = {
        {"4-bit image of odd width under PSMT4", true,
         [&](const QString& folder) {
             // A file already stands at the target, so the case also shows that a refused save
             // does not empty it.
             writeOld(folder + QStringLiteral("/odd.rqf"));
             return folder + QStringLiteral("/odd.rqf");
         },
         "16色ファイルでは奇数ドット幅は使用できません", "odd.rqf"},
        {"folder that is a regular file", false,
         [&](const QString& folder) {
             // The target lies below a regular file, so it cannot be opened whatever the user's
             // rights are.
             writeOld(folder + QStringLiteral("/old.rqf"));
             return folder + QStringLiteral("/old.rqf/new.rqf");
         },
         "Open error", "old.rqf"},
        {"folder that does not exist", false,
         [](const QString& folder) { return folder + QStringLiteral("/missing/new.rqf"); },
         "Open error", nullptr},
        {"folder that takes no new files", false,
         [](const QString&) { return QStringLiteral("/sys/kova-save-test.rqf"); }, "Open error",
         nullptr},
        {"target that is a folder", false,
         [&](const QString& folder) {
             // The expected reason is a write error and not an open error. The file put inside
             // lets the test see that the folder's contents stay.
             EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/taken.rqf")));
             writeOld(folder + QStringLiteral("/taken.rqf/inside.rqf"));
             return folder + QStringLiteral("/taken.rqf");
         },
         "Write error", nullptr},
    };
    // Root writes into folders whatever their permissions say.
    if (::geteuid() != 0)
        cases.push_back({"folder without write permission", false,
                         [&](const QString& folder) {
                             // Written while the folder still allows it; taking the permission
                             // away first would make this step fail.
                             writeOld(folder + QStringLiteral("/ro.rqf"));
                             QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
                             return folder + QStringLiteral("/ro.rqf");
                         },
                         "Open error", "ro.rqf"});
    int n = 0;
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = Out + QStringLiteral("/case%1").arg(n++);
        ASSERT_TRUE(QDir().mkpath(folder));
        TPixelViewForm* view = nullptr;
        if (c.FourBitOddWidth) {
            view = OpenNewImageWindow(MakeIndexed(PF_INDEX4, 5, 3));
        } else {
            // Kept outside the case's folder, so the listing there holds just what Prepare made.
            const QString bmp = Path(QStringLiteral("b%1.bmp").arg(n));
            QFile file(bmp);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            const auto bytes = MakeBMP24(6, 4, BmpPixel);
            file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
            file.close();
            AppDM->OpenImageFile(bmp);
            view = LastView();
        }
        Settle();
        ASSERT_NE(view, nullptr);
        const QString target = c.Prepare(folder);
        const QString caption = Caption(view);
        const QString name = view->FileName;
        const QStringList before = Entries(folder);
        // Filled only in the case whose target is a folder; elsewhere the path is missing or a
        // plain file, and both listings are empty.
        const QStringList inside = Entries(folder + QStringLiteral("/taken.rqf"));

        Choice choice;
        choice.SetComment = true;
        choice.Comment = QStringLiteral("保存");
        const Seen seen = SaveAs(view, {target}, choice);
        // Restores the permissions before the checks that may end the test, so the folder can be
        // cleaned up and the later save into it can succeed.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // The first box is the one each Save As shows; the second is the error.
        ASSERT_EQ(seen.Boxes.size(), 2u);
        const MessageBoxInfo& box = seen.Boxes[1];
        EXPECT_EQ(box.Kind, MessageKind::MessageDlg);
        EXPECT_EQ(box.Icon, QMessageBox::Critical);
        EXPECT_EQ(box.Caption, QStringLiteral("エラー"));
        EXPECT_EQ(box.Buttons, QMessageBox::Ok);
        EXPECT_EQ(box.Text, target + QStringLiteral("に保存できませんでした\n") +
                                QString::fromUtf8(c.Reason));
        EXPECT_EQ(Entries(folder), before) << "no temporary file left";
        EXPECT_EQ(Entries(folder + QStringLiteral("/taken.rqf")), inside);
        if (c.Kept) {
            EXPECT_EQ(ReadAll(folder + QLatin1Char('/') + QString::fromLatin1(c.Kept)), old);
        }
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/sys/kova-save-test.rqf")));
        EXPECT_EQ(Caption(view), caption);
        EXPECT_EQ(view->FileName, name);

        // The edited header stays with the image, and the program goes on saving.
        RQFHeader_t kept;
        // Builds the header from what the image keeps. Finding the typed comment in it shows that
        // a failed save, unlike a cancelled one, retains the edits.
        ASSERT_EQ(MakeRQFHeader(view->Image(), &kept), 0);
        EXPECT_EQ(CommentOf(kept), Padded("\x95\xDB\x91\xB6"));
        // The odd-width image would be refused again for the same reason, so only the bitmap cases
        // go on to save. The default Choice leaves the comment alone, so good.rqf must carry the
        // one kept from the failed attempt.
        if (!c.FourBitOddWidth) {
            const QString good = folder + QStringLiteral("/good.rqf");
            SaveAs(view, {good}, Choice{});
            EXPECT_EQ(view->FileName, good);
            EXPECT_EQ(CommentOf(HeaderOf(ReadAll(good))), Padded("\x95\xDB\x91\xB6"));
        }
    }
}

} // namespace
