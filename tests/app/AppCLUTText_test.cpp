// Palette text files: Export CLUT writes one, Adjust CLUT re-points the pixels to its colours.
#include "CommandTestSupport.h"

#include <string>

#include <QDir>
#include <QFile>

#include "platform/ActionList.h"

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The marker text keeps a file that cannot be opened apart from an empty one in a comparison.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A 4-bit image of 16 x 2 pixels naming every entry of the first set.
template <class ColourFn> std::unique_ptr<PixelData_t> Image16(int sets, ColourFn colour) {
    // Row 0 names entries 0 to 15 and row 1 runs from 5 to 15 and then 0 to 4, so each entry is
    // named by exactly two pixels.
    return MakeIndexed(PF_INDEX4, 16, 2, CF_RGBA32, sets, colour,
                       [](int x, int y) { return (x + y * 5) % 16; });
}

// Red steps by 13, which is odd, so its low 8 bits differ for all i from 0 to 255: 19 gives 247
// and 20 wraps to 4. From 256 on the colours repeat. Tests that expect an entry to find itself
// again rely on this.
RGBA_t Distinct(int i) {
    return RGBA_t(std::uint8_t(i * 13), std::uint8_t(200 - i), std::uint8_t(i * 5),
                  std::uint8_t(i % 2 ? 0x80 : i));
}

// The palette text of colours as the format has it, lines ended with CR LF.
std::string TextOf(const std::vector<RGBA_t>& colours) {
    // The count is that of all entries, so two sets of 16 start with "32".
    std::string text = std::to_string(colours.size()) + "\r\n";
    for (const RGBA_t& c : colours)
        text += std::to_string(c.R) + " " + std::to_string(c.G) + " " + std::to_string(c.B) + " " +
                std::to_string(c.A) + "\r\n";
    return text;
}

using AppCLUTText = CommandTest;

TEST_F(AppCLUTText, ExportWritesEveryEntryOfEverySetWithCRLF) {
    struct Case {
        const char* Name;
        int Sets, Current;
        const char* Answer; // the name the dialog gives
        const char* Written;
    };
    // The second case makes set 1 current and still expects both sets in the file. The third
    // expects ".txt" to be added to a bare name, and the last expects the old contents to be
    // replaced completely.
    const Case cases[] = {
        {"16 entries", 1, 0, "pal.txt", "pal.txt"},
        {"two sets from the second", 2, 1, "two.txt", "two.txt"},
        {"a name without extension", 1, 0, "plain", "plain.txt"},
        {"over an old file", 1, 0, "old.txt", "old.txt"},
    };
    WriteFile(QStringLiteral("old.txt"), Bytes("old contents"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPixelViewForm* view = OpenImage(Image16(c.Sets, Distinct));
        view->SetPaletNum(c.Current);
        // Taken after SetPaletNum, so the comparison at the end of the loop shows what the export
        // itself changed, which must be nothing.
        const ImageSnapshot before = Snapshot(view->Image());
        AnswerFileDialogs dialogs(Path(QString::fromUtf8(c.Answer)));
        MessageRecorder boxes;
        view->ActionExportCLUT->Execute();
        EXPECT_TRUE(boxes.Boxes.empty());
        EXPECT_EQ(dialogs.Titles.value(0), QStringLiteral("ExportCLUT"));
        std::vector<RGBA_t> colours;
        // The expected colours come from Distinct and not from the image, so an error in reading
        // the palette cannot hide on both sides of the comparison.
        for (int i = 0; i < 16 * c.Sets; ++i)
            colours.push_back(Distinct(i));
        EXPECT_EQ(ReadAll(Path(QString::fromUtf8(c.Written))).toStdString(), TextOf(colours));
        EXPECT_EQ(Snapshot(view->Image()), before);
    }
    // Nothing but the written files is left in the folder.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

TEST_F(AppCLUTText, AnExportThatCannotBeWrittenShowsTheBoxAndLeavesWhatWasThere) {
    // The two targets fail for different reasons: "missing" is a folder that does not exist, and
    // "taken.txt" is a folder with a file in it, which a written file cannot replace.
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("taken.txt"))));
    WriteFile(QStringLiteral("taken.txt/inside"), Bytes("kept"));
    for (const char* target : {"missing/pal.txt", "taken.txt"}) {
        SCOPED_TRACE(target);
        TPixelViewForm* view = OpenImage(Image16(1, Distinct));
        AnswerFileDialogs dialogs(Path(QString::fromUtf8(target)));
        MessageRecorder boxes;
        view->ActionExportCLUT->Execute();
        EXPECT_EQ(OnlyBox(boxes), QStringLiteral("Invalid File|File"));
    }
    EXPECT_EQ(ReadAll(Path(QStringLiteral("taken.txt/inside"))), QByteArray("kept"));
    // Folders are not counted, so 0 means that neither attempt left a file behind at the top
    // level, hidden ones included.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(AppCLUTText, OnADirectImageBothStopAfterTheDialogAndKeepTheFolder) {
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("pals"))));
    const QString old = WriteFile(QStringLiteral("pals/in.txt"), Bytes(TextOf({Distinct(1)})));
    TPixelViewForm* view =
        OpenImage(MakeDirect(PF_RGB24, 2, 1, [](int, int) { return RGBA_t(4, 5, 6, 0); }));
    // Brings the enabled states up to date before they are read. Both actions are expected to be
    // enabled although a direct image has no palette; the refusal comes after the dialog.
    view->LocalActList->UpdateActions();
    EXPECT_TRUE(view->ActionExportCLUT->isEnabled());
    EXPECT_TRUE(view->ActionAdjustCLUT->isEnabled());
    const ImageSnapshot before = Snapshot(view->Image());
    AnswerFileDialogs dialogs(Path(QStringLiteral("pals/out.txt")));
    view->ActionExportCLUT->Execute();
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("pals/out.txt"))));
    AnswerFileDialogs adjust(old);
    view->ActionAdjustCLUT->Execute();
    view->ActionAdjustCLUT->Execute();
    // The first Adjust dialog must start in the folder answered to the export before it, even
    // though that export wrote no file.
    EXPECT_EQ(adjust.InitialDirs.value(0), Path(QStringLiteral("pals/")));
    EXPECT_EQ(Snapshot(view->Image()), before);
}

TEST_F(AppCLUTText, AdjustMovesEveryPixelToTheNearestNewColour) {
    // One palette, one text file and what Adjust must make of them. Map gives the new index for
    // each old one, and Total is the figure in the closing message.
    struct Case {
        const char* Name;
        std::vector<RGBA_t> Old;
        std::string File;
        std::vector<int> Map; // old entry -> new entry
        const char* Total;
    };
    std::vector<RGBA_t> distinct, reversed, equal = {}, steps, shifted;
    std::vector<int> identity, reverse, equalMap, stepMap;
    for (int i = 0; i < 16; ++i) {
        distinct.push_back(Distinct(i));
        reversed.push_back(Distinct(15 - i));
        identity.push_back(i);
        reverse.push_back(15 - i);
        // Entry 7 repeats the colour of entry 3. Pixels that named 7 must end at 3, because the
        // lower of two equally near entries is taken.
        equal.push_back(i == 7 ? Distinct(3) : Distinct(i));
        equalMap.push_back(i == 7 ? 3 : i);
        // Old reds are 0, 16, 32 and so on, new reds 8, 24, 40. Old entry 1 (red 16) lies 8 from
        // new 0 and new 1 and goes to 0. Old entry 0 has just new 0 at that distance, which is why
        // stepMap starts with 0 twice.
        steps.push_back(RGBA_t(std::uint8_t(i * 16), 0, 0, 0x80));
        shifted.push_back(RGBA_t(std::uint8_t(i * 16 + 8), 0, 0, 0x80));
        stepMap.push_back(i == 0 ? 0 : i - 1);
    }
    // The same numbers parted by tabs, line feeds and double blanks, with a plus sign before
    // alpha: values may be split in any of these ways and need not stand one colour to a line.
    std::string loose = "16";
    for (const RGBA_t& c : distinct)
        loose += "\t" + std::to_string(c.R) + "\n" + std::to_string(c.G) + "  " +
                 std::to_string(c.B) + " +" + std::to_string(c.A);
    // Total adds the squared distance once per palette entry, however many pixels name it: the
    // ties give 16 x 8^2 = 1024, although 32 pixels move.
    const Case cases[] = {
        {"its own export", distinct, TextOf(distinct), identity, "0"},
        {"free-form white space", distinct, loose + " trailing words ignored", identity, "0"},
        {"equal entries 3 and 7", equal, TextOf(equal), equalMap, "0"},
        {"reversed order", distinct, TextOf(reversed), reverse, "0"},
        // Every old entry lies 8 from two new ones: the lower wins.
        {"ties", steps, TextOf(shifted), stepMap, "1024"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = WriteFile(QStringLiteral("adjust%1.txt").arg(n++), Bytes(c.File));
        TPixelViewForm* view = OpenImage(Image16(1, [&](int i) { return c.Old[std::size_t(i)]; }));
        const ImageSnapshot before = Snapshot(view->Image());
        // Worked out from the old palette before Adjust runs, since afterwards the image holds the
        // new palette.
        std::vector<RGBA_t> looks; // the colour of each pixel
        for (std::uint32_t p : before.Pixels)
            looks.push_back(c.Old[p]);
        AnswerFileDialogs dialogs(path);
        MessageRecorder boxes;
        view->ActionAdjustCLUT->Execute();
        EXPECT_EQ(OnlyBox(boxes),
                  QStringLiteral("Error Rate|Total squared diff : ") + QString::fromUtf8(c.Total));
        const ImageSnapshot after = Snapshot(view->Image());
        for (std::size_t i = 0; i < before.Pixels.size(); ++i)
            ASSERT_EQ(after.Pixels[i], std::uint32_t(c.Map[before.Pixels[i]])) << i;
        // A total of 0 means that each old colour was found exactly, so pixels may change their
        // index, as 7 does to 3, but not their colour.
        if (std::string(c.Total) == "0") { // the picture looks the same
            for (std::size_t i = 0; i < after.Pixels.size(); ++i)
                ASSERT_EQ(view->Image()->GetPixel(int(i % 16), int(i / 16)), looks[i]) << i;
        }
    }
}

TEST_F(AppCLUTText, AdjustTakesValuesAsReadAndStoresTheirLowBits) {
    // Distances on the values as read, the palette gets their low 8 bits; all 16 new entries
    // are as far from every old one, so entry 0 takes every pixel.
    std::string text = "16\n";
    // The lowest 32-bit number has zeros in its low 8 bits, so the stored palette must come out as
    // 0. The distance for one entry is already above 2^64, so a 64-bit sum would not give the
    // expected figure.
    for (int i = 0; i < 16; ++i)
        text += "-2147483648 -2147483648 -2147483648 -2147483648\n";
    text += "300"; // beyond the 4N values: ignored
    TPixelViewForm* view = OpenImage(Image16(1, [](int) { return RGBA_t(255, 255, 255, 128); }));
    AnswerFileDialogs dialogs(WriteFile(QStringLiteral("huge.txt"), Bytes(text)));
    MessageRecorder boxes;
    view->ActionAdjustCLUT->Execute();
    // 16 x (3 x (255 + 2^31)^2 + (128 + 2^31)^2), exactly.
    EXPECT_EQ(OnlyBox(boxes),
              QStringLiteral("Error Rate|Total squared diff : 295147966545848934448"));
    const ImageSnapshot after = Snapshot(view->Image());
    for (std::uint32_t c : after.Colours)
        EXPECT_EQ(c, 0u);
    for (std::uint32_t p : after.Pixels)
        EXPECT_EQ(p, 0u);

    // The values 256 + i and -256 have the low bytes i and 0, so the stored palette equals the old
    // one. A total of 0 would therefore show that distances were measured on the cut values
    // instead of those read.
    TPixelViewForm* wide =
        OpenImage(Image16(1, [](int i) { return RGBA_t(std::uint8_t(i), 0, 0, 0); }));
    std::string big = "16\n";
    for (int i = 0; i < 16; ++i)
        big += std::to_string(256 + i) + " 0 0 " + std::to_string(-256) + "\n";
    AnswerFileDialogs more(WriteFile(QStringLiteral("big.txt"), Bytes(big)));
    MessageRecorder boxes2;
    wide->ActionAdjustCLUT->Execute();
    const ImageSnapshot low = Snapshot(wide->Image());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(low.Colours[std::size_t(i)], RGBA_t(std::uint8_t(i), 0, 0, 0).Word()) << i;
    // Old entry i is nearest new entry 0 (red 256), at 256 - i in red and 256 in alpha.
    long long total = 0;
    // Entry 0 adds 256^2 + 256^2 = 131072 and entry 15 adds 241^2 + 256^2 = 123617.
    for (int i = 0; i < 16; ++i)
        total += (256LL - i) * (256 - i) + 256LL * 256;
    EXPECT_EQ(OnlyBox(boxes2),
              QStringLiteral("Error Rate|Total squared diff : ") + QString::number(total));
}

TEST_F(AppCLUTText, AdjustMatchesEntriesPixelsNameOnlyWithinTheFirstSet) {
    // Old entry 2 equals new entry 20 of the second set, but may only go to entry 4.
    std::vector<RGBA_t> old, fresh;
    for (int i = 0; i < 32; ++i)
        old.push_back(RGBA_t(std::uint8_t(i * 8), 0, 0, 0x80));
    fresh = old;
    // Takes old entry 2's colour (red 16) out of the first set and puts it at 20. Within the first
    // set new 4 is then nearest, 4 away, against 8 for new 1 and new 3. Without the limit to the
    // set, the exact match at 20 would win with a distance of 0.
    fresh[2] = RGBA_t(255, 255, 0, 0x80);
    fresh[20] = old[2];
    fresh[4] = RGBA_t(20, 0, 0, 0x80);
    TPixelViewForm* view = OpenImage(Image16(2, [&](int i) { return old[std::size_t(i)]; }));
    const ImageSnapshot before = Snapshot(view->Image());
    AnswerFileDialogs dialogs(WriteFile(QStringLiteral("sets.txt"), Bytes(TextOf(fresh))));
    MessageRecorder boxes;
    view->ActionAdjustCLUT->Execute();
    const ImageSnapshot after = Snapshot(view->Image());
    // Old 2 (red 16) goes to new 4 (red 20), old 4 (red 32) to new 3 (red 24, before 5 at
    // the same distance); the second set's old 20 (red 160) searches every entry: new 19.
    for (std::size_t i = 0; i < before.Pixels.size(); ++i) {
        const std::uint32_t p = before.Pixels[i];
        // Pixels name entries of the first set here, so the move of old entry 20 to 19 shows in
        // the total and not in the pixels.
        EXPECT_EQ(after.Pixels[i], p == 2 ? 4u : p == 4 ? 3u : p) << i;
    }
    // Total: (16 - 20)^2 + (32 - 24)^2 + (160 - 152)^2.
    EXPECT_EQ(OnlyBox(boxes), QStringLiteral("Error Rate|Total squared diff : 144"));
}

TEST_F(AppCLUTText, AdjustRefusesBadFilesBeforeTouchingThePalette) {
    std::vector<RGBA_t> distinct;
    for (int i = 0; i < 16; ++i)
        distinct.push_back(Distinct(i));
    // The bad files are cut from this good one. It starts with "16" and CR LF, so substr(2) drops
    // just the count, and a search from position 4 finds the end of the first colour's line,
    // letting a case replace that line. Cutting at the last blank loses the final alpha value.
    const std::string good = TextOf(distinct);
    struct Case {
        const char* Name;
        int Sets;         // 16-entry sets; 0: two sets of 256
        std::string File; // empty with Folder: a folder in place of the file
        bool Folder;
        const char* Box;
    };
    // 2147483648 is one more than a signed 32-bit value can hold. The last case also puts a folder
    // at the path, yet expects the message about the size: the limit of 256 entries is tested
    // before the file is opened.
    const Case cases[] = {
        {"a count one too many", 1, "17" + good.substr(2), false,
         "Data Num != CLUT Count|Wrong Data"},
        {"a count one too few", 1, "15" + good.substr(2), false,
         "Data Num != CLUT Count|Wrong Data"},
        {"no count", 1, "", false, "Data Num != CLUT Count|Wrong Data"},
        {"a count that is no integer", 1, "sixteen", false, "Data Num != CLUT Count|Wrong Data"},
        {"ends before the last value", 1, good.substr(0, good.rfind(' ')), false,
         "Data Num != CLUT Count|Wrong Data"},
        {"a letter among the values", 1, "16\r\n1 2 3 x" + good.substr(good.find("\r\n", 4)), false,
         "Data Num != CLUT Count|Wrong Data"},
        {"a value beyond 32 bits", 1, "16 1 2 3 2147483648" + good.substr(good.find("\r\n", 4)),
         false, "Data Num != CLUT Count|Wrong Data"},
        {"a folder in place of the file", 1, "", true, "Invalid File|File"},
        {"512 entries in all", 0, "", true, "Data Num > 256|Wrong Data"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QString path = Path(QStringLiteral("bad%1.txt").arg(n++));
        if (c.Folder)
            ASSERT_TRUE(QDir().mkpath(path));
        else
            WriteFile(QFileInfo(path).fileName(), Bytes(c.File));
        TPixelViewForm* view = c.Sets == 0
                                   ? OpenImage(MakeIndexed(PF_INDEX8, 4, 4, CF_RGBA32, 2, Distinct,
                                                           [](int x, int) { return x; }))
                                   : OpenImage(Image16(c.Sets, Distinct));
        const ImageSnapshot before = Snapshot(view->Image());
        AnswerFileDialogs dialogs(path);
        MessageRecorder boxes;
        view->ActionAdjustCLUT->Execute();
        EXPECT_EQ(OnlyBox(boxes), QString::fromUtf8(c.Box));
        EXPECT_EQ(boxes.Boxes[0].Kind, MessageKind::MessageBox);
        // Palette and pixels must both be as before; a file that turns bad after many good values
        // must not leave half of them stored.
        EXPECT_EQ(Snapshot(view->Image()), before);
    }
}

TEST_F(AppCLUTText, ExportedFilesReadBackThroughAdjust) {
    struct Case {
        const char* Name;
        int Entries; // 0: an empty palette
        int Sets;
    };
    // The last case has exactly 256 entries, the largest palette that Adjust accepts; the first
    // has none, for which the file is a count and nothing more.
    for (const Case& c : {Case{"an empty palette", 0, 1}, Case{"16 entries", 16, 1},
                          Case{"two sets", 16, 2}, Case{"256 entries", 256, 1}}) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<PixelData_t> image;
        if (c.Entries == 0) {
            image = std::make_unique<PixelData_t>();
            ASSERT_EQ(image->Create(3, 2, PF_INDEX4, CF_RGB24, 0), 0);
        } else {
            image = MakeIndexed(c.Entries == 256 ? PF_INDEX8 : PF_INDEX4, 9, 4, CF_RGBA32, c.Sets,
                                Distinct, [](int x, int y) { return x * 4 + y; });
        }
        TPixelViewForm* view = OpenImage(std::move(image));
        const ImageSnapshot before = Snapshot(view->Image());
        // Both actions get this same path from the dialog, so Adjust reads what Export has just
        // written. Later cases write over the file of the earlier ones.
        const QString path = Path(QStringLiteral("round.txt"));
        AnswerFileDialogs dialogs(path);
        MessageRecorder boxes;
        view->ActionExportCLUT->Execute();
        view->ActionAdjustCLUT->Execute();
        // A single box is expected for the two actions: Export succeeds silently and Adjust
        // reports its total.
        EXPECT_EQ(OnlyBox(boxes), QStringLiteral("Error Rate|Total squared diff : 0"));
        if (c.Entries == 0) {
            EXPECT_EQ(ReadAll(path), QByteArray("0\r\n"));
        }
        // Equal colours in the second set can only move pixels of the first set to themselves.
        EXPECT_EQ(Snapshot(view->Image()), before);
    }
}

} // namespace
