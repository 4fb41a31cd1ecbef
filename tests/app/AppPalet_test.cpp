// Palette set commands of the image window: loading, appending, deleting and switching sets,
// and the colour count.
#include "CommandTestSupport.h"

#include <QDir>
#include <QLabel>

#include "base/xlStream.h"
#include "formats/BMP.h"
#include "formats/TIM2.h"
#include "platform/ActionList.h"

namespace {

// A CLUT2 file of 4-bit (16-entry) or 8-bit (256-entry) sets, unswizzled 32-bit entries.
std::vector<std::uint8_t> MakeCLUT2(int imageType, const std::vector<RGBA_t>& colours) {
    std::vector<std::uint8_t> b;
    const std::uint32_t clutBytes = std::uint32_t(colours.size() * 4);
    // Rounds up to a multiple of 16: 5 colours are 20 bytes and take 32, while 16 colours are 64
    // bytes and stay 64.
    const std::uint32_t clutAligned = (clutBytes + 15) & ~15u;
    for (char c : {'C', 'L', 'T', '2'})
        b.push_back(std::uint8_t(c));
    b.push_back(4); // version
    b.push_back(0); // 16-byte alignment
    PutLE16(b, 1);  // one picture
    b.resize(16, 0);
    // Covers the 48-byte picture header and the padded colours; there is no image data. For 48
    // colours it is 48 + 192 = 240.
    PutLE32(b, 48 + clutAligned); // total size
    PutLE32(b, clutAligned);      // CLUT data size
    PutLE32(b, 0);                // image data size
    PutLE16(b, 48);               // header size
    // Counts the entries of all sets together. With image type 4, 48 entries mean three sets of
    // 16.
    PutLE16(b, unsigned(colours.size()));
    b.push_back(0);    // picture format
    b.push_back(0);    // mipmaps
    b.push_back(0x83); // linear 32-bit entries
    b.push_back(std::uint8_t(imageType));
    PutLE16(b, 0);
    PutLE16(b, 0);
    // The file header of 16 and the picture header of 48 end at byte 64, where the colours must
    // begin.
    b.resize(64, 0);
    for (const RGBA_t& c : colours)
        PutLE32(b, c.Word());
    // Pads the colours to the length stated in the header, which may be more than their own bytes.
    b.resize(64 + clutAligned, 0);
    return b;
}

// A 4-bit BMP of one pixel whose table has the 16 given colours (0xRRGGBB).
std::vector<std::uint8_t> MakeBMP4Table(const std::vector<std::uint32_t>& palette) {
    std::vector<std::uint8_t> b;
    // File header 14 and info header 40 make 54, and 16 table entries of 4 bytes make 64, so the
    // pixels start at 118. The palette must have exactly 16 colours for this to hold.
    const int offset = 54 + 64;
    b.push_back('B');
    b.push_back('M');
    PutLE32(b, std::uint32_t(offset + 4));
    PutLE32(b, 0);
    PutLE32(b, std::uint32_t(offset));
    PutLE32(b, 40);
    PutLE32(b, 1);
    PutLE32(b, 1);
    PutLE16(b, 1);
    PutLE16(b, 4);
    PutLE32(b, 0);
    // The one pixel needs half a byte, but a BMP row is padded to 4 bytes.
    PutLE32(b, 4);
    PutLE32(b, 2835);
    PutLE32(b, 2835);
    PutLE32(b, 16);
    PutLE32(b, 0);
    // BMP table entries are stored as blue, green, red and a spare byte, so the low byte goes
    // first: 0x0F0D0B becomes 0B 0D 0F 00.
    for (std::uint32_t c : palette) {
        b.push_back(std::uint8_t(c));
        b.push_back(std::uint8_t(c >> 8));
        b.push_back(std::uint8_t(c >> 16));
        b.push_back(0);
    }
    PutLE32(b, 0);
    return b;
}

// Makes n repeatable colours that differ by seed. Red, green and blue wrap within a byte, and
// alpha stays within 0 to 128. Entry 1 with seed 3 is 10, 18, 251, 4.
std::vector<RGBA_t> Colours(int n, int seed) {
    std::vector<RGBA_t> c;
    for (int i = 0; i < n; ++i)
        c.push_back(RGBA_t(std::uint8_t(i * 7 + seed), std::uint8_t(i * 3 + seed * 5),
                           std::uint8_t(255 - i - seed), std::uint8_t((i + seed) % 129)));
    return c;
}

// What a reader gives for the bytes, read from memory: the expectation of a load.
std::unique_ptr<CLUT_t> ReadExpected(const std::vector<std::uint8_t>& bytes, bool bmp) {
    // The tests compare with what the reader makes of the bytes rather than with the colours put
    // in, so a conversion done by the reader is part of the expectation too. The unique_ptr takes
    // over the CLUT the reader returns.
    xlMemoryStream_t stream(bytes.data(), bytes.size());
    return std::unique_ptr<CLUT_t>(bmp ? LoadBMPCLUT(&stream) : LoadCLUT2(&stream));
}

// A 16- or 256-colour image of 4 x 2 pixels with sets sets, entry i coloured from i.
TPixelViewForm* OpenIndexed(PixelFormat_t format, int sets, int current = 0) {
    // Red and green together hold the entry number, so entries past 255 stay distinct: entry 300
    // has red 44 and green 1. The pixels use the indices 0 to 7, which fit both formats.
    TPixelViewForm* view = OpenNewImageWindow(MakeIndexed(
        format, 4, 2, CF_RGBA32, sets,
        [](int i) { return RGBA_t(std::uint8_t(i), std::uint8_t(i >> 8), 9, 0x80); },
        [](int x, int y) { return x + 4 * y; }));
    view->SetPaletNum(current);
    return view;
}

// Copies the colours of one set as words. GetColorAbs counts from the start of the whole table and
// not from the current set, so set 2 of 16 entries begins at 32.
std::vector<std::uint32_t> SetColours(const CLUT_t* clut, int set) {
    std::vector<std::uint32_t> c;
    for (int i = 0; i < clut->PaletSize; ++i)
        c.push_back(clut->GetColorAbs(set * clut->PaletSize + i).Word());
    return c;
}

using AppPalet = CommandTest;

TEST_F(AppPalet, LoadingReplacesEverySetWithTheFilesOrRefusesASmallerSet) {
    // Current is the set shown before the load. Indicator is the text expected afterwards, the
    // current set followed by the number of sets in brackets.
    struct Case {
        const char* Name;
        PixelFormat_t Format;
        int Sets, Current;
        const char* File;
        int Filter;
        bool Bmp;
        int FileEntries; // CLUT2: entries (16-entry sets); BMP: 16 or 256
        const char* Box; // "" none
        int SetsAfter;
        const char* Indicator;
    };
    // The two size mismatches are treated differently: a 256 table goes into a 16-colour image
    // after a notice, while a 16 table for a 256-colour image is refused. The 48 entries of
    // three.cl2 are three sets of 16.
    const Case cases[] = {
        {"three CLUT2 sets into one", PF_INDEX4, 1, 0, "three.cl2", 1, false, 48, "", 3, "0 (3)"},
        {"three sets replace two, from set 1", PF_INDEX4, 2, 1, "three.cl2", 1, false, 48, "", 3,
         "0 (3)"},
        {"a 256 table into 16 colours", PF_INDEX4, 1, 0, "table.bmp", 2, true, 256,
         "情報|16色のパレットに256色のパレットを読み込みます", 1, "0 (1)"},
        {"a 16 table into 256 colours", PF_INDEX8, 1, 0, "small.bmp", 2, true, 16,
         "エラー|256色のパレットに16色のパレットは読み込めません", 1, "0 (1)"},
        {"X.CL2 under all files", PF_INDEX4, 1, 0, "X.CL2", 3, false, 32, "", 2, "0 (2)"},
        {"x.Bmp under all files", PF_INDEX8, 2, 1, "x.Bmp", 3, true, 256, "", 1, "0 (1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint8_t> bytes;
        if (c.Bmp && c.FileEntries == 16) {
            std::vector<std::uint32_t> table;
            // The largest entry is 15 * 0x0F0D0B = 0xE1C3A5, so no channel carries into the next.
            for (int i = 0; i < 16; ++i)
                table.push_back(std::uint32_t(i * 0x0F0D0B));
            bytes = MakeBMP4Table(table);
        } else if (c.Bmp) {
            std::vector<std::uint32_t> table;
            // The subtraction borrows across the channels, and from i = 254 on it goes below zero
            // and wraps in the cast. No colour is worked out by hand, because the expectation is
            // read from the same bytes.
            for (int i = 0; i < 256; ++i)
                table.push_back(std::uint32_t(0xFF0000 - i * 0x010203));
            bytes = MakeBMP8(1, 1, table, [](int, int) { return 0; });
        } else {
            bytes = MakeCLUT2(4, Colours(c.FileEntries, 3));
        }
        const QString path = WriteFile(QString::fromUtf8(c.File), bytes);
        TPixelViewForm* view = OpenIndexed(c.Format, c.Sets, c.Current);
        // Taken before the command runs: the refused case must equal it completely, the others in
        // pixels, set size and colour format.
        const ImageSnapshot before = Snapshot(view->Image());
        AnswerFileDialogs dialogs(path, c.Filter);
        MessageRecorder boxes;
        view->ActPaletLoad->Execute();

        EXPECT_EQ(dialogs.Shown, 1);
        EXPECT_EQ(dialogs.Titles.value(0), QStringLiteral("パレットファイルのオープン"));
        const CLUT_t* clut = view->GetCLUT();
        if (*c.Box)
            EXPECT_EQ(OnlyBox(boxes), QString::fromUtf8(c.Box));
        else
            EXPECT_TRUE(boxes.Boxes.empty());
        EXPECT_EQ(clut->GetPaletCount(), c.SetsAfter);
        EXPECT_EQ(view->PaletNumInfo->text(), QString::fromUtf8(c.Indicator));
        // This is the refused case. The whole image must be as before, and there are no loaded
        // colours to compare, so the remaining checks are skipped.
        if (c.Format == PF_INDEX8 && c.FileEntries == 16) {
            EXPECT_EQ(Snapshot(view->Image()), before);
            continue;
        }
        // The first set becomes current after a load, also where set 1 was shown before.
        EXPECT_EQ(view->GetPaletNum(), 0);
        EXPECT_EQ(clut->PaletSize, before.PaletSize);
        EXPECT_EQ(clut->Format, before.ClutFormat);
        std::unique_ptr<CLUT_t> expected = ReadExpected(bytes, c.Bmp);
        ASSERT_NE(expected, nullptr);
        // Each table is stepped through by its own set size. They differ where a 256 table went
        // into 16 colours: there the first 16 entries of the file are compared with the 16 of the
        // image.
        for (int s = 0; s < c.SetsAfter; ++s)
            for (int i = 0; i < clut->PaletSize; ++i)
                EXPECT_EQ(clut->GetColorAbs(s * clut->PaletSize + i).Word(),
                          expected->GetColorAbs(s * expected->PaletSize + i).Word())
                    << "set " << s << " entry " << i;
        // Loading changes the colours behind the indices; the indices themselves are not remapped.
        EXPECT_EQ(Snapshot(view->Image()).Pixels, before.Pixels);
    }
}

TEST_F(AppPalet, AppendingAddsTheFilesSetsAfterTheImagesAndShowsTheFirstOfThem) {
    // 32 entries are two sets of 16, so three sets become five and the first new one is number 3.
    const std::vector<RGBA_t> file = Colours(32, 11);
    const QString path = WriteFile(QStringLiteral("two.cl2"), MakeCLUT2(4, file));
    TPixelViewForm* view = OpenIndexed(PF_INDEX4, 3, 1);
    const ImageSnapshot before = Snapshot(view->Image());
    AnswerFileDialogs dialogs(path, 1);
    view->ActPaletAppend->Execute();

    const CLUT_t* clut = view->GetCLUT();
    EXPECT_EQ(clut->GetPaletCount(), 5);
    EXPECT_EQ(view->GetPaletNum(), 3);
    EXPECT_EQ(view->PaletNumInfo->text(), QStringLiteral("3 (5)"));
    // The three old sets take entries 0 to 47 and must be unchanged; the entries of the file
    // follow from 48.
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(clut->GetColorAbs(i).Word(), before.Colours[std::size_t(i)]) << i;
    std::unique_ptr<CLUT_t> expected = ReadExpected(MakeCLUT2(4, file), false);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(clut->GetColorAbs(48 + i).Word(), expected->GetColorAbs(i).Word()) << i;
}

TEST_F(AppPalet, RefusedOrFailedLoadsChangeNothing) {
    struct Case {
        const char* Name;
        const char* File; // written unless it names a folder
        std::vector<std::uint8_t> Bytes;
        int Filter;
        bool Accept;
        // Not looked at where Box is empty, as in the cancelled case.
        MessageKind Kind;
        QString Box; // caption|text; %1 the path
    };
    // Nine bytes, shorter than the 16-byte file header and without its CLT2 tag.
    const std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'a', 'l'};
    // The cancelled file and foo.pal hold a valid CLUT2 set, so what stops them is the cancel and
    // the extension, not the contents.
    const Case cases[] = {
        {"dialog cancelled", "c.cl2", MakeCLUT2(4, Colours(16, 1)), 1, false,
         MessageKind::ShowMessage, QString()},
        {"unknown extension under all files", "foo.pal", MakeCLUT2(4, Colours(16, 1)), 3, true,
         MessageKind::MessageDlg, QStringLiteral("エラー|%1のフォーマットが特定できません")},
        {"no CLUT2 file", "bad.cl2", garbage, 1, true, MessageKind::ShowError,
         QStringLiteral("エラー|CLUT2ファイルではありません")},
        {"a folder in place of the file",
         "dir.cl2",
         {},
         1,
         true,
         MessageKind::ShowError,
         QStringLiteral("エラー|Open error\n%1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QString path = Path(QString::fromUtf8(c.File));
        // An empty byte list stands for the folder case: a folder is made at the path instead of a
        // file.
        if (c.Bytes.empty())
            ASSERT_TRUE(QDir().mkpath(path));
        else
            path = WriteFile(QString::fromUtf8(c.File), c.Bytes);
        TPixelViewForm* view = OpenIndexed(PF_INDEX4, 2, 1);
        const ImageSnapshot before = Snapshot(view->Image());
        AnswerFileDialogs dialogs(path, c.Filter, c.Accept);
        MessageRecorder boxes;
        // Loading and appending run one after the other on the same window. The single snapshot
        // comparison after them shows that neither changed the image.
        view->ActPaletLoad->Execute();
        view->ActPaletAppend->Execute();
        EXPECT_EQ(Snapshot(view->Image()), before);
        EXPECT_EQ(view->PaletNumInfo->text(), QStringLiteral("1 (2)"));
        if (c.Box.isEmpty()) {
            EXPECT_TRUE(boxes.Boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.Boxes.size(), 2u); // one for each command
        EXPECT_EQ(boxes.Boxes[0].Kind, c.Kind);
        // The copy is needed because replace works in place and the case is const.
        EXPECT_EQ(boxes.Boxes[0].Caption + QLatin1Char('|') + boxes.Boxes[0].Text,
                  QString(c.Box).replace(QStringLiteral("%1"), path));
    }
}

TEST_F(AppPalet, DeletingASetKeepsTheNumberOrMovesToTheLastSet) {
    struct Case {
        int Current;
        int ShownAfter; // the old set now current
        const char* Indicator;
    };
    // With sets 0, 1 and 2, deleting 1 leaves the old 0 and 2, and number 1 now shows the old 2.
    // Deleting 2 leaves no number 2, so the view moves to 1. Deleting 0 keeps number 0, which
    // shows the old 1.
    const Case cases[] = {{1, 2, "1 (2)"}, {2, 1, "1 (2)"}, {0, 1, "0 (2)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Current);
        TPixelViewForm* view = OpenIndexed(PF_INDEX4, 3, c.Current);
        // Must be copied before the command, since deleting a set renumbers those after it.
        const std::vector<std::uint32_t> shown = SetColours(view->GetCLUT(), c.ShownAfter);
        view->ActPaletDelete->Execute();
        EXPECT_EQ(view->GetPaletCount(), 2);
        EXPECT_EQ(view->PaletNumInfo->text(), QString::fromUtf8(c.Indicator));
        EXPECT_EQ(SetColours(view->GetCLUT(), view->GetPaletNum()), shown);
    }
}

TEST_F(AppPalet, SetCommandsAreEnabledByTheSetsThereAre) {
    struct Case {
        const char* Name;
        int Sets, Current;
        bool Up, Down, Delete, Load;
    };
    // Up raises the set number, so it is enabled on the first set and disabled on the last; Down
    // is the opposite. Delete needs more than one set. Zero sets stands for an image without a
    // colour table.
    const Case cases[] = {
        {"one set", 1, 0, false, false, false, true},
        {"first of three", 3, 0, true, false, true, true},
        {"middle of three", 3, 1, true, true, true, true},
        {"last of three", 3, 2, false, true, true, true},
        {"direct image", 0, 0, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPixelViewForm* view =
            c.Sets == 0 ? OpenImage(MakeDirect(PF_RGB24, 2, 2, [](int, int) { return RGBA_t(); }))
                        : OpenIndexed(PF_INDEX8, c.Sets, c.Current);
        // Brings the enabled states up to date with the image and set now shown before they are
        // read.
        view->LocalActList->UpdateActions();
        EXPECT_EQ(view->ActPaletNumUp->isEnabled(), c.Up);
        EXPECT_EQ(view->ActPaletNumDown->isEnabled(), c.Down);
        EXPECT_EQ(view->ActPaletDelete->isEnabled(), c.Delete);
        EXPECT_EQ(view->ActPaletLoad->isEnabled(), c.Load);
        // Appending is expected to follow the same rule as loading, so both use the Load column.
        EXPECT_EQ(view->ActPaletAppend->isEnabled(), c.Load);
        EXPECT_TRUE(view->ActPaletCountUseColor->isEnabled());
    }
}

TEST_F(AppPalet, UpAndDownMoveOneSetAndStopAtTheEnds) {
    TPixelViewForm* view = OpenIndexed(PF_INDEX4, 3, 0);
    // At the first set Down leaves the number at 0 instead of wrapping to the last; the third Up
    // below stops at 2 in the same way.
    view->ActPaletNumDown->Execute();
    EXPECT_EQ(view->PaletNumInfo->text(), QStringLiteral("0 (3)"));
    view->ActPaletNumUp->Execute();
    view->ActPaletNumUp->Execute();
    EXPECT_EQ(view->PaletNumInfo->text(), QStringLiteral("2 (3)"));
    view->ActPaletNumUp->Execute();
    EXPECT_EQ(view->PaletNumInfo->text(), QStringLiteral("2 (3)"));
    view->ActPaletNumDown->Execute();
    EXPECT_EQ(view->PaletNumInfo->text(), QStringLiteral("1 (3)"));
    // Start is the first table entry of the current set: set 1 of 16 entries starts at 16.
    EXPECT_EQ(view->GetCLUT()->Start, 16);
}

TEST_F(AppPalet, CountingShowsTheDistinctColoursInUse) {
    struct Case {
        const char* Name;
        std::unique_ptr<PixelData_t> Image;
        const char* Text;
    };
    const RGBA_t red(255, 0, 0, 0x80), blue(0, 0, 255, 0x80), green(0, 255, 0, 0x80);
    // The cases own their images through unique_ptr and cannot be copied, so they are pushed in
    // one by one instead of coming from an initializer list.
    std::vector<Case> cases;
    cases.push_back({"red, red, blue, green",
                     MakeDirect(PF_RGB24, 2, 2,
                                [&](int x, int y) {
                                    // Pixels are taken row by row: the upper row is red and red,
                                    // the lower blue and green.
                                    const RGBA_t c[] = {red, red, blue, green};
                                    return c[x + 2 * y];
                                }),
                     "使用している色数 = 3"});
    // Alpha tells colours apart only in an image that has it.
    cases.push_back(
        {"alpha counts with alpha",
         MakeDirect(PF_RGBA32, 2, 1, [](int x, int) { return RGBA_t(1, 2, 3, std::uint8_t(x)); }),
         "使用している色数 = 2"});
    // Two entries of one colour count once; the current set's colours are counted.
    cases.push_back(
        {"equal entries",
         MakeIndexed(
             PF_INDEX4, 3, 1, CF_RGB24, 1, [](int i) { return RGBA_t(i < 2 ? 5 : 6, 0, 0, 0); },
             [](int x, int) { return x; }),
         "使用している色数 = 2"});
    // Not const, because the image is moved out of the case into the window. In the last case the
    // pixels 0, 1 and 2 have the reds 5, 5 and 6, which makes two colours from three entries.
    for (Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPixelViewForm* view = OpenImage(std::move(c.Image));
        MessageRecorder boxes;
        view->ActPaletCountUseColor->Execute();
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_EQ(boxes.Boxes[0].Kind, MessageKind::ShowMessage);
        EXPECT_EQ(boxes.Boxes[0].Text, QString::fromUtf8(c.Text));
    }
}

} // namespace
