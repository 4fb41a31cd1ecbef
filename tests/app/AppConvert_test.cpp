// Making images opaque, and converting indexed images to 32 bits in new windows.
#include "CommandTestSupport.h"

#include <stdexcept>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/AppMain.h"
#include "dialogs/ProgressDlg.h"
#include "platform/ActionList.h"

namespace {

using AppConvert = CommandTest;

// Runs the progress hook for the life of the object.
class ProgressHook {
public:
    // An object is used so that the hook is also removed when an ASSERT returns early or an
    // exception passes. The hooks here refer to locals of the test, which would be gone by the
    // next report.
    explicit ProgressHook(ProgressHook_t hook) { SetProgressHook(std::move(hook)); }
    // Leaves no hook at all and does not bring back an earlier one, so two of these must not
    // overlap.
    ~ProgressHook() { SetProgressHook({}); }
};

TEST_F(AppConvert, MakeOpaqueSetsEveryAlphaTo0x80AndKeepsTheRest) {
    // Indexed: every entry of all three sets, whichever is current; the indices stay.
    {
        TPixelViewForm* view = OpenImage(MakeIndexed(
            PF_INDEX8, 3, 2, CF_RGBA32, 3,
            [](int i) {
                // i / 256 is the set number, so each set starts with an alpha of its own: entry
                // 300 is in set 1 and gets 0x40.
                const std::uint8_t alpha[] = {0, 0x40, 0x80};
                return RGBA_t(std::uint8_t(i), 1, 2, alpha[i / 256]);
            },
            [](int x, int y) { return x * 40 + y; }));
        // A middle set is current, so a command that changed only the current set, or only the
        // first, would fail.
        view->SetPaletNum(1);
        const ImageSnapshot before = Snapshot(view->Image());
        view->ActImageSetOpaque->Execute();
        const ImageSnapshot after = Snapshot(view->Image());
        EXPECT_EQ(after.Pixels, before.Pixels);
        ASSERT_EQ(after.Colours.size(), 768u);
        // The alpha is the top byte of the word. The mask keeps the three colour bytes and the new
        // alpha is put over the old one.
        for (std::size_t i = 0; i < 768; ++i)
            EXPECT_EQ(after.Colours[i], (before.Colours[i] & 0xFFFFFF) | 0x80000000u) << i;
    }
    // Direct images with alpha: every pixel, the colour kept.
    for (PixelFormat_t format : {PF_RGBA32, PF_RGBA5551}) {
        SCOPED_TRACE(int(format));
        TPixelViewForm* view = OpenImage(MakeDirect(format, 3, 2, [](int x, int y) {
            return x == 0 && y == 0
                       ? RGBA_t(0x40, 0x80, 0xFF, 0)
                       : RGBA_t(std::uint8_t(x), std::uint8_t(y), 7, std::uint8_t(x * 60 + y));
        }));
        // The values are read back from the image, so what a 16-bit pixel loses when it is stored
        // is already in before and is not blamed on the command.
        const ImageSnapshot before = Snapshot(view->Image());
        view->ActImageSetOpaque->Execute();
        const ImageSnapshot after = Snapshot(view->Image());
        EXPECT_EQ(view->Image()->GetPixel(0, 0), RGBA_t(0x40, 0x80, 0xFF, 0x80));
        for (std::size_t i = 0; i < after.Pixels.size(); ++i)
            EXPECT_EQ(after.Pixels[i], (before.Pixels[i] & 0xFFFFFF) | 0x80000000u) << i;
    }
}

// Opaque depends on alpha being stored, in the pixels or in the palette. Conversion depends only
// on there being a palette. The four images cover all four combinations.
TEST_F(AppConvert, MakeOpaqueNeedsAlphaAnd32BitConversionAnIndexedImage) {
    struct Case {
        const char* Name;
        std::unique_ptr<PixelData_t> Image;
        bool Opaque, Convert;
    };
    auto black = [](int) { return RGBA_t(); };
    auto zero = [](int, int) { return 0; };
    // Case owns its image through a unique_ptr and cannot be copied, and an initializer list would
    // copy. The cases are therefore moved in one by one.
    std::vector<Case> cases;
    cases.push_back(
        {"24-bit", MakeDirect(PF_RGB24, 2, 2, [](int, int) { return RGBA_t(); }), false, false});
    cases.push_back(
        {"32-bit", MakeDirect(PF_RGBA32, 2, 2, [](int, int) { return RGBA_t(); }), true, false});
    cases.push_back({"8-bit, 24-bit palette",
                     MakeIndexed(PF_INDEX8, 2, 2, CF_RGB24, 1, black, zero), false, true});
    cases.push_back({"4-bit, alpha palette",
                     MakeIndexed(PF_INDEX4, 2, 2, CF_RGBA32, 1, black, zero), true, true});
    // A reference that is not const, because the image is moved out of the case into the window.
    for (Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPixelViewForm* view = OpenImage(std::move(c.Image));
        view->LocalActList->UpdateActions();
        EXPECT_EQ(view->ActImageSetOpaque->isEnabled(), c.Opaque);
        EXPECT_EQ(view->ActImageCnvRGBA->isEnabled(), c.Convert);
    }
}

TEST_F(AppConvert, ConversionOpensA32BitCopyOfTheCurrentSetsColours) {
    struct Case {
        const char* Name;
        PixelFormat_t Format;
        CLUTFormat_t ClutFormat;
        int Sets, Current;
        bool KeepsAlpha;
    };
    const Case cases[] = {
        {"4-bit, 24-bit palette with alpha bytes 0", PF_INDEX4, CF_RGB24, 1, 0, false},
        {"8-bit, alpha palette", PF_INDEX8, CF_RGBA32, 1, 0, true},
        {"4-bit, alpha palette, set 2 of 3", PF_INDEX4, CF_RGBA32, 3, 2, true},
        {"8-bit, 16-bit palette, set 1 of 2", PF_INDEX8, CF_RGBA5551, 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The alphas are 0 for each third entry and otherwise 0x41 to 0x7F, never 0x80. A copied
        // alpha can so be told from one that was filled in.
        TPixelViewForm* source = OpenImage(MakeIndexed(
            c.Format, 7, 5, c.ClutFormat, c.Sets,
            [](int i) {
                return RGBA_t(std::uint8_t(i * 3), std::uint8_t(i * 5), std::uint8_t(i >> 4),
                              std::uint8_t(i % 3 == 0 ? 0 : 0x40 + i % 64));
            },
            [&](int x, int y) { return (x * 5 + y * 3) % (c.Format == PF_INDEX4 ? 16 : 256); }));
        // The set is chosen before the command runs, as the copy takes the colours of the set that
        // is current at that moment.
        source->SetPaletNum(c.Current);
        const ImageSnapshot before = Snapshot(source->Image());
        // The windows of earlier cases stay open, so the test looks for one more and not for a
        // fixed number.
        const std::size_t windows = Views().size();
        source->ActImageCnvRGBA->Execute();
        Settle();

        ASSERT_EQ(Views().size(), windows + 1);
        TPixelViewForm* copy = LastView();
        const PixelData_t* image = copy->Image();
        ASSERT_EQ(image->Format, PF_RGBA32);
        EXPECT_EQ(image->CLUT, nullptr);
        EXPECT_EQ(Caption(copy), QStringLiteral("*新規イメージ* - [7x5 32bpp]"));
        EXPECT_FALSE(copy->CLUTPanel->isVisibleTo(copy));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                // The pixel's index counts within the current set, so with set 2 a pixel of 5
                // shows entry 37 of the whole palette. A palette without alpha gives opaque pixels
                // of 0x80, whatever its alpha bytes hold.
                RGBA_t expected = source->GetCLUT()->GetColor(source->Image()->GetIndex(x, y));
                if (!c.KeepsAlpha)
                    expected.A = 0x80;
                ASSERT_EQ(image->GetPixel(x, y), expected) << x << "," << y;
            }
        EXPECT_EQ(Snapshot(source->Image()), before);
        EXPECT_TRUE(AppMainForm->isEnabled());
        EXPECT_FALSE(ProgressForm->isVisible());
    }
}

TEST_F(AppConvert, AnotherSetGivesAnotherWindow) {
    // Red is the entry's number in the whole palette, so the same pixel of 1 gives red 1 from set
    // 0 and 16 + 1 = 17 from set 1.
    TPixelViewForm* source = OpenImage(MakeIndexed(
        PF_INDEX4, 2, 1, CF_RGBA32, 2, [](int i) { return RGBA_t(std::uint8_t(i), 0, 0, 0x80); },
        [](int x, int) { return x; }));
    source->ActImageCnvRGBA->Execute();
    source->ActPaletNumUp->Execute();
    source->ActImageCnvRGBA->Execute();
    Settle();
    // The source comes first and the copies follow in the order they were opened. The first copy
    // must keep its colours after the source has changed its set.
    const auto views = Views();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[1]->Image()->GetPixel(1, 0), RGBA_t(1, 0, 0, 0x80));
    EXPECT_EQ(views[2]->Image()->GetPixel(1, 0), RGBA_t(17, 0, 0, 0x80));
}

TEST_F(AppConvert, TheProgressWindowShowsWhileTheFrameIsDisabled) {
    TPixelViewForm* source = OpenImage(MakeIndexed(
        PF_INDEX8, 3, 40, CF_RGB24, 1, [](int i) { return RGBA_t(std::uint8_t(i), 0, 0, 0); },
        [](int x, int y) { return x + y; }));
    int calls = 0;
    QStringList texts;
    // These checks run inside the conversion, the only time at which the disabled frame and the
    // visible window can be seen. Cancel is disabled because this conversion offers no way to
    // stop.
    ProgressHook hook([&](int pos, int max) {
        ++calls;
        EXPECT_FALSE(AppMainForm->isEnabled());
        EXPECT_TRUE(ProgressForm->isVisible());
        EXPECT_TRUE(ProgressForm->isEnabled());
        EXPECT_FALSE(ProgressForm->CancelButton->isEnabled());
        EXPECT_EQ(ProgressForm->ProgressBar->maximum(), max);
        EXPECT_EQ(ProgressForm->ProgressBar->value(), pos);
        // A text is noted only when it differs from the last, so 42 reports shrink to the sequence
        // of texts.
        if (texts.isEmpty() || texts.back() != ProgressForm->InfoPanel->text())
            texts << ProgressForm->InfoPanel->text();
    });
    source->ActImageCnvRGBA->Execute();
    // One report for each of the 40 rows, one before them and one after. "Done" is set after the
    // last report, which is why it is missing from the list and read from the window instead.
    EXPECT_EQ(calls, 1 + 40 + 1);
    EXPECT_EQ(texts, QStringList({QString(), QStringLiteral("Convert 32bit Image")}));
    EXPECT_EQ(ProgressForm->InfoPanel->text(), QStringLiteral("Done"));
    EXPECT_TRUE(AppMainForm->isEnabled());
    EXPECT_FALSE(ProgressForm->isVisible());
}

TEST_F(AppConvert, AnExceptionDuringTheConversionIsShownOnceAndLeavesNothing) {
    TPixelViewForm* source = OpenImage(MakeIndexed(
        PF_INDEX8, 3, 40, CF_RGB24, 1, [](int i) { return RGBA_t(std::uint8_t(i), 0, 0, 0); },
        [](int x, int y) { return x + y; }));
    const ImageSnapshot before = Snapshot(source->Image());
    // Throws halfway, when the progress window is up, the frame is disabled and part of the copy
    // exists, so all three have to be undone.
    ProgressHook hook([](int pos, int max) {
        if (pos == 20 && max == 40)
            throw std::runtime_error("injected failure");
    });
    MessageRecorder boxes;
    source->ActImageCnvRGBA->Execute();
    Settle();
    // Execute returns normally: the exception ends in one box of its own kind and does not reach
    // the caller.
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Kind, MessageKind::Exception);
    EXPECT_EQ(boxes.Boxes[0].Text, QStringLiteral("injected failure"));
    // Only the source window is left, so the unfinished copy was never shown as an image.
    EXPECT_EQ(Views().size(), 1u);
    EXPECT_TRUE(AppMainForm->isEnabled());
    EXPECT_FALSE(ProgressForm->isVisible());
    EXPECT_EQ(Snapshot(source->Image()), before);
}

} // namespace
