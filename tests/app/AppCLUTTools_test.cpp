// Palette index tools: Alpha to 1 and Arrange CLUT renumber palette and pixels together.
#include "CommandTestSupport.h"

#include <string>

#include <QDir>

#include "platform/ActionList.h"

namespace {

// Copies the characters one for one and adds no terminator, so empty text makes a file of zero
// bytes, which the empty file case below depends on.
std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Both ends are included, and a separator follows each number, the last one too, so the cases can
// append another word directly. A line ends after numbers that leave 7 when divided by 8:
// Numbers(2, 15) breaks after 7 and after 15. This puts spaces and line ends in the same file.
std::string Numbers(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i)
        text += std::to_string(i) + (i % 8 == 7 ? "\n" : " ");
    return text;
}

using AppCLUTTools = CommandTest;

// A 4-bit image of 8 x 2 pixels naming every entry, alpha of entry i from alpha(i).
template <class AlphaFn> std::unique_ptr<PixelData_t> Image16(int sets, AlphaFn alpha) {
    // The 16 pixels hold 0 to 15 in reading order, so a wrong renumbering of any first-set entry
    // shows up in the pixels. With two sets, i runs on to 31 for the palette while the pixels
    // still stop at 15.
    return MakeIndexed(
        PF_INDEX4, 8, 2, CF_RGBA32, sets,
        [&](int i) {
            return RGBA_t(std::uint8_t(i * 10), std::uint8_t(255 - i), std::uint8_t(i),
                          std::uint8_t(alpha(i)));
        },
        [](int x, int y) { return x + 8 * y; });
}

// before with entries a and b exchanged, and pixel indices a and b exchanged.
ImageSnapshot Swapped(ImageSnapshot s, int a, int b) {
    // The snapshot came by value, so the caller's copy stays as it was and can be compared again.
    std::swap(s.Colours[std::size_t(a)], s.Colours[std::size_t(b)]);
    // One expression decides each pixel once. Two separate replacements, a to b and then b to a,
    // would send the pixels that began as a back again. With a equal to b nothing changes, which
    // is what the case "already at 1" expects.
    for (std::uint32_t& p : s.Pixels)
        p = p == std::uint32_t(a) ? b : p == std::uint32_t(b) ? a : p;
    return s;
}

// The lowest entry of the first set with alpha exactly 0 trades places with entry 1, and the
// pixels are renumbered with it, so the picture looks the same. Where no such entry exists, an
// error box appears and the image stays as it was.
TEST_F(AppCLUTTools, AlphaTo1MovesTheFirstTransparentEntryToOne) {
    struct Case {
        const char* Name;
        int Sets;
        std::vector<int> Transparent; // entries with alpha 0
        int AlphaOne;                 // an entry with alpha 1, or -1
        int Found;                    // the entry moved to 1; -1: refused
    };
    // With {5, 3, 9} the answer is 3, the lowest index and not the first one listed. With two
    // sets, entries 16 to 31 belong to the second: {7, 20} moves 7 alone, and {20} is refused
    // because nothing in the first set has alpha 0.
    const Case cases[] = {
        {"entry 0", 1, {0}, -1, 0},
        {"already at 1", 1, {1}, -1, 1},
        {"several, alpha 1 not counted", 1, {5, 3, 9}, 2, 3},
        {"the first set's of two", 2, {7, 20}, -1, 7},
        {"none", 1, {}, 4, -1},
        {"only beyond the first set", 2, {20}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Listed entries get alpha 0, AlphaOne gets 1, and the others 0x80. The 1 checks that the
        // search wants exactly 0 and not merely a low alpha.
        TPixelViewForm* view = OpenImage(Image16(c.Sets, [&](int i) {
            for (int t : c.Transparent)
                if (t == i)
                    return 0;
            return i == c.AlphaOne ? 1 : 0x80;
        }));
        const ImageSnapshot before = Snapshot(view->Image());
        // A new recorder for each case keeps the boxes of one case out of the count of the next.
        MessageRecorder boxes;
        view->ActAlphaTo1->Execute();
        if (c.Found < 0) {
            EXPECT_EQ(OnlyBox(boxes), QStringLiteral("Error|No Exist Transparent Index"));
            EXPECT_EQ(boxes.Boxes[0].Kind, MessageKind::MessageBox);
            EXPECT_EQ(boxes.Boxes[0].Owner, nullptr);
            EXPECT_EQ(Snapshot(view->Image()), before);
            continue;
        }
        EXPECT_TRUE(boxes.Boxes.empty());
        // The whole snapshot is compared, so in the two-set case this also proves that the second
        // set's colours did not move when entries 1 and 7 did.
        EXPECT_EQ(Snapshot(view->Image()), Swapped(before, 1, c.Found));
    }
}

TEST_F(AppCLUTTools, AlphaTo1RefusesPalettesWithoutEntryOneAndDirectImages) {
    auto tiny = std::make_unique<PixelData_t>();
    ASSERT_EQ(tiny->Create(2, 1, PF_INDEX4, CF_RGBA32, 1), 0);
    // Entry 0 has alpha 0 and would qualify, so the refusal has to come from the lack of an entry
    // 1 to exchange it with.
    tiny->CLUT->SetColorAbs(0, RGBA_t(1, 2, 3, 0));
    TPixelViewForm* view = OpenImage(std::move(tiny));
    ImageSnapshot before = Snapshot(view->Image());
    {
        // The inner block ends this recorder before the second one below is made.
        MessageRecorder boxes;
        view->AlphaTo1();
        EXPECT_EQ(OnlyBox(boxes), QStringLiteral("Error|No Exist Transparent Index"));
        EXPECT_EQ(Snapshot(view->Image()), before);
    }
    view = OpenImage(MakeDirect(PF_RGBA32, 2, 1, [](int, int) { return RGBA_t(); }));
    before = Snapshot(view->Image());
    // The enabled states are worked out during the update, so they are read only after it.
    view->LocalActList->UpdateActions();
    EXPECT_FALSE(view->ActAlphaTo1->isEnabled());
    EXPECT_FALSE(view->ActionArrangeCLUT->isEnabled());
    MessageRecorder boxes;
    // The action is disabled here, so the method is called directly to reach its own check for an
    // indexed image.
    view->AlphaTo1();
    EXPECT_EQ(OnlyBox(boxes), QStringLiteral("Error|Is Not Indexed Image"));
    EXPECT_EQ(Snapshot(view->Image()), before);
}

// The integer at position k in the file is the new index of entry k. Colours and pixels must both
// follow it, and a file that is refused must leave both untouched.
TEST_F(AppCLUTTools, ArrangeMovesEveryEntryWhereTheFileSays) {
    struct Case {
        const char* Name;
        PixelFormat_t Format;
        int Sets;
        std::string File;
        const char* Box;        // "" none; caption|text
        // Order[k] is the place entry k goes to, the same direction as in the file.
        std::vector<int> Order; // empty: refused, nothing changes; else order of entries
    };
    std::vector<int> swap01 = {1, 0};
    for (int i = 2; i < 16; ++i)
        swap01.push_back(i);
    // Entries 0 to 15 stay, and entry 16 goes to 31, 17 to 30 and so on. Pixels name only the
    // first 16 entries, so here the colours of the second set change and no pixel does.
    std::vector<int> secondReversed;
    for (int i = 0; i < 16; ++i)
        secondReversed.push_back(i);
    for (int i = 31; i >= 16; --i)
        secondReversed.push_back(i);
    std::vector<int> identity256;
    for (int i = 0; i < 256; ++i)
        identity256.push_back(i);
    // Tabs serve as separators here, beside the spaces and line ends of the other cases.
    std::string reversedText;
    for (int k : secondReversed)
        reversedText += std::to_string(k) + "\t";
    // Too many integers up to 256 only warn: with 20 on 16 entries the first 16 are applied and
    // 99, -7 and 300 are not held against the range. Over 256 is refused whatever the palette
    // size. 4294967311 is 2^32 + 15, so cut to 32 bits it would pass as a valid 15. An entry that
    // pixels can name may not go to 20, since a 4-bit pixel cannot hold that.
    const Case cases[] = {
        {"0 to 255 on 256 entries", PF_INDEX8, 1, Numbers(0, 255), "", identity256},
        {"entries 0 and 1 exchanged", PF_INDEX4, 1, "1 0\r\n" + Numbers(2, 15), "", swap01},
        {"signs and line ends", PF_INDEX4, 1, "+1\n\n-0 " + Numbers(2, 15) + "\n\n", "", swap01},
        {"20 integers on 16 entries", PF_INDEX4, 1, "1 0 " + Numbers(2, 15) + " 99 -7 300 1",
         "Data Num != CLUT Count|Warning", swap01},
        {"the second set reversed", PF_INDEX4, 2, reversedText, "", secondReversed},
        {"257 integers", PF_INDEX8, 1, Numbers(0, 256), "Data Num > 256|Wrong Data", {}},
        {"257 integers on 16 entries",
         PF_INDEX4,
         1,
         Numbers(0, 256),
         "Data Num > 256|Wrong Data",
         {}},
        {"an empty file", PF_INDEX4, 1, "", "Data Num < CLUT Count|Error", {}},
        {"15 integers", PF_INDEX4, 1, Numbers(0, 14), "Data Num < CLUT Count|Error", {}},
        {"16 beyond 16 entries", PF_INDEX4, 1, Numbers(1, 16), "Invalid Index|Wrong Data", {}},
        {"a negative number", PF_INDEX4, 1, "-1 " + Numbers(1, 15), "Invalid Index|Wrong Data", {}},
        {"a pixel entry into the second set",
         PF_INDEX4,
         2,
         "20 " + Numbers(1, 31),
         "Invalid Index|Wrong Data",
         {}},
        {"a word that is no integer",
         PF_INDEX4,
         1,
         Numbers(0, 7) + " 12abc " + Numbers(9, 15),
         "Invalid Data|Wrong Data",
         {}},
        {"hexadecimal", PF_INDEX4, 1, "0x0 " + Numbers(1, 15), "Invalid Data|Wrong Data", {}},
        {"beyond 32 bits",
         PF_INDEX4,
         1,
         Numbers(0, 14) + " 4294967311",
         "Invalid Data|Wrong Data",
         {}},
        {"a sign alone", PF_INDEX4, 1, Numbers(0, 14) + " - 15", "Invalid Data|Wrong Data", {}},
        {"a bad word after 256 integers",
         PF_INDEX8,
         1,
         Numbers(0, 255) + " x",
         "Invalid Data|Wrong Data",
         {}},
    };
    // Each case writes a file under its own number, so no case can read the text of an earlier
    // one.
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = WriteFile(QStringLiteral("order%1.txt").arg(file++), Bytes(c.File));
        // Red is the entry number, so no two entries share a colour and a misplaced one is
        // noticed. The 48 pixels hold 0 to 47 with 8 bits, and 0 to 15 three times over with 4
        // bits.
        TPixelViewForm* view = OpenImage(MakeIndexed(
            c.Format, 16, 3, CF_RGBA32, c.Sets,
            [](int i) { return RGBA_t(std::uint8_t(i), std::uint8_t(i * 7), 3, 0x80); },
            [&](int x, int y) { return (x + 16 * y) % (c.Format == PF_INDEX8 ? 256 : 16); }));
        const ImageSnapshot before = Snapshot(view->Image());
        AnswerFileDialogs dialogs(path);
        MessageRecorder boxes;
        view->ActionArrangeCLUT->Execute();
        // The dialog comes up exactly once in refused cases too, because the file is judged only
        // after it has been chosen.
        EXPECT_EQ(dialogs.Shown, 1);
        EXPECT_EQ(dialogs.Titles.value(0), QStringLiteral("画像イメージのオープン"));
        if (*c.Box)
            EXPECT_EQ(OnlyBox(boxes), QString::fromUtf8(c.Box));
        else
            EXPECT_TRUE(boxes.Boxes.empty());
        if (c.Order.empty()) {
            EXPECT_EQ(Snapshot(view->Image()), before);
            continue;
        }
        ImageSnapshot expected = before;
        // Colours are read from before and written to expected, so an exchange needs no temporary:
        // for "1 0" the colour of 0 lands in 1 and the colour of 1 in 0.
        for (std::size_t k = 0; k < c.Order.size(); ++k)
            expected.Colours[std::size_t(c.Order[k])] = before.Colours[k];
        // The pixels go through the same table as the colours. A pixel of 0 becomes 1 when entry 0
        // moves to 1, and so still shows its old colour.
        for (std::uint32_t& p : expected.Pixels)
            p = std::uint32_t(c.Order[p]);
        EXPECT_EQ(Snapshot(view->Image()), expected);
    }
}

TEST_F(AppCLUTTools, ArrangeWithTwoIntegersForOneEntryTakesTheLater) {
    // Entries 0 and 1 both go to 0: 0 gets entry 1's colour, entry 1 keeps its own.
    const QString path = WriteFile(QStringLiteral("dup.txt"), Bytes("0 0 " + Numbers(2, 15)));
    TPixelViewForm* view = OpenImage(Image16(1, [](int) { return 0x80; }));
    const ImageSnapshot before = Snapshot(view->Image());
    AnswerFileDialogs dialogs(path);
    view->ActionArrangeCLUT->Execute();
    const ImageSnapshot after = Snapshot(view->Image());
    EXPECT_EQ(after.Colours[0], before.Colours[1]);
    EXPECT_EQ(after.Colours[1], before.Colours[1]);
    // The pixels that held 0 and 1 are now both 0, so two colours of the picture have become one.
    // A repeated target is accepted and cannot be undone from the result.
    EXPECT_EQ(after.Pixels[0], 0u);
    EXPECT_EQ(after.Pixels[1], 0u);
    EXPECT_EQ(after.Pixels[2], 2u);
}

// The folder of the chosen file is remembered before the image type matters, so it is stored even
// though a direct image cannot be arranged.
TEST_F(AppCLUTTools, ArrangeStoresTheFolderEvenForADirectImageAndNothingWhenCancelled) {
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("orders"))));
    const QString path = WriteFile(QStringLiteral("orders/o.txt"), Bytes(Numbers(0, 15)));
    TPixelViewForm* direct =
        OpenImage(MakeDirect(PF_RGB24, 2, 1, [](int, int) { return RGBA_t(1, 2, 3, 0); }));
    const ImageSnapshot before = Snapshot(direct->Image());
    {
        AnswerFileDialogs cancel(path, 1, false);
        // The handler is called directly, since the action is disabled for a direct image. It runs
        // twice because what the first dialog stored can only be seen in the folder where the
        // second one starts.
        direct->ActArrangeCLUTExcute(direct->ActionArrangeCLUT);
        direct->ActArrangeCLUTExcute(direct->ActionArrangeCLUT);
        EXPECT_EQ(cancel.InitialDirs.value(1), cancel.InitialDirs.value(0));
    }
    AnswerFileDialogs dialogs(path);
    direct->ActArrangeCLUTExcute(direct->ActionArrangeCLUT);
    direct->ActArrangeCLUTExcute(direct->ActionArrangeCLUT);
    // The folder is handed back with its closing slash. The start folder of the first dialog is
    // left unchecked, as it depends on what was stored before.
    EXPECT_EQ(dialogs.InitialDirs.value(1), Path(QStringLiteral("orders/")));
    EXPECT_EQ(Snapshot(direct->Image()), before);
}

TEST_F(AppCLUTTools, AnOrderFileThatCannotBeReadIsRefused) {
    // A folder with a file's name gives a path that exists but cannot be read as a file, so the
    // failure comes from opening it and not from its contents.
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("folder.txt"))));
    TPixelViewForm* view = OpenImage(Image16(1, [](int) { return 0x80; }));
    const ImageSnapshot before = Snapshot(view->Image());
    AnswerFileDialogs dialogs(Path(QStringLiteral("folder.txt")));
    MessageRecorder boxes;
    view->ActionArrangeCLUT->Execute();
    EXPECT_EQ(OnlyBox(boxes), QStringLiteral("Invalid File|File"));
    EXPECT_EQ(Snapshot(view->Image()), before);
}

} // namespace
