// Colour reduction of direct images into new indexed windows, with the options dialog, the
// progress window and the colour library's own results as the expectation.
#include "CommandTestSupport.h"

#include <algorithm>
#include <new>
#include <set>
#include <stdexcept>

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "app/AppMain.h"
#include "colour/xlCountColor.h"
#include "colour/xlReduceColor.h"
#include "colour/xlReduceColorChoose.h"
#include "colour/xlReduceColorSelect.h"
#include "dialogs/ProgressDlg.h"
#include "dialogs/ReduceColorOptDlg.h"
#include "platform/ActionList.h"
#include "platform/RadioGroup.h"

namespace {

// Installs a progress hook for the lifetime of the object. The destructor puts an empty hook in
// its place, so a lambda that captures a test's locals by reference cannot be called after they
// are gone, even when an ASSERT leaves the test early. It does not bring back an earlier hook, so
// two of these cannot be nested.
class ProgressHook {
public:
    explicit ProgressHook(ProgressHook_t hook) { SetProgressHook(std::move(hook)); }
    ~ProgressHook() { SetProgressHook({}); }
};

// The defaults stand for an untouched dialog, and tests override just the fields they change.
// Format and Colours must fit together, since PF_INDEX4 gets a palette of 16 entries. Rate is read
// only when Diffuse is set. In Priority, index 1 is matched with the dialog's green bar and index
// 3 with its alpha bar.
struct RoadSettings {
    PixelFormat_t Format = PF_INDEX8;
    int Colours = 256;
    bool Diffuse = false;
    int Rate = 6;
    int Priority[4] = {8, 8, 8, 8};
};

// The colour library driven step by step as the reduction is described, one AddColor per
// pixel: what the new window's image must be.
std::unique_ptr<PixelData_t> LibraryRoad(const PixelData_t& source, const RoadSettings& s) {
    // Reduce is handed this plain pointer; the function itself writes to dst and not to the
    // source.
    PixelData_t* src = const_cast<PixelData_t*>(&source);
    const bool alpha = src->HasAlpha();
    auto dst = std::make_unique<PixelData_t>();
    // The table size follows the format and not s.Colours: 200 colours in 8 bits still make a
    // table of 256. EXPECT is used because ASSERT needs a function returning void.
    EXPECT_EQ(dst->Create(src->Width, src->Height, s.Format, alpha ? CF_RGBA32 : CF_RGB24,
                          s.Format == PF_INDEX8 ? 256 : 16),
              0);
    xlCountColor_t counter;
    counter.Init(src->Width, src->Height, alpha);
    for (int y = 0; y < src->Height; ++y)
        for (int x = 0; x < src->Width; ++x)
            counter.AddColor(src->GetPixel(x, y), 1);
    // The chooser and the later selector are picked by the same alpha flag and must stay a
    // matching pair, as the table one of them makes is searched by the other.
    std::unique_ptr<xlReduceColorChoose_t> chooser;
    if (alpha)
        chooser = std::make_unique<xlReduceColorChooseAlpha_t>();
    else
        chooser = std::make_unique<xlReduceColorChoose_t>();
    chooser->Choose(s.Colours, &counter);
    // Read before chooser is released. It can be lower than the number asked for: 12 distinct
    // colours with 100 wanted give 12, and this number then bounds both the sort and the
    // reduction.
    const int n = chooser->BoxCount;
    chooser->MakeCLUT(dst->CLUT.get());
    chooser.reset();
    // Sorts the n chosen entries and leaves the unfilled ones behind them. It has to come before
    // Reduce, because the pixels store positions in this table and a later sort would make them
    // point at other colours.
    dst->CLUT->Sort(0, n);
    std::unique_ptr<xlReduceColorSelect_t> select;
    if (alpha)
        select = std::make_unique<xlReduceColorSelectAlpha_t>();
    else
        select = std::make_unique<xlReduceColorSelect_t>();
    std::copy(std::begin(s.Priority), std::end(s.Priority), select->Priority);
    std::unique_ptr<xlReduceColor_t> reducer;
    if (s.Diffuse) {
        // Built through its own type first because DiffusePower is set on the error diffusion
        // class; after that the base pointer is enough for the shared Reduce call.
        auto diff = std::make_unique<xlReduceColorErrorDiff_t>();
        diff->DiffusePower = s.Rate;
        reducer = std::move(diff);
    } else {
        reducer = std::make_unique<xlReduceColor_t>();
    }
    reducer->Reduce(dst.get(), src, select.get(), n);
    return dst;
}

// An image of exactly colours distinct colours in a 20-wide grid, with or without alpha.
std::unique_ptr<PixelData_t> MakeColourful(int colours, bool alpha, int height = 0) {
    const int width = 20;
    // Rounds up to whole rows: 300 colours give (300 + 19) / 20 = 15 rows, and 7 colours give one
    // row of 20 pixels in which the colours repeat. A caller's own height must leave at least as
    // many pixels as colours.
    if (height == 0)
        height = (colours + width - 1) / width;
    return MakeDirect(alpha ? PF_RGBA32 : PF_RGB24, width, height, [=](int x, int y) {
        const int i = (x + y * width) % colours;
        // Distinct for up to 512 colours. 37 is odd, so the first component repeats only after 256
        // steps, and by then the third has dropped by 128: i = 0 gives (0, 0, 255) and i = 256
        // gives (0, 32, 127). With alpha, the fourth runs from 0 to 128.
        return RGBA_t(std::uint8_t(i * 37), std::uint8_t(i * 11 + (i >> 3)),
                      std::uint8_t(255 - i / 2), alpha ? std::uint8_t(i % 129) : 0);
    });
}

// The option dialog as the user leaves it: format item, count text, method, rate; then OK or
// Cancel.
struct DialogAnswer {
    // Item 0 is the 4-bit format and item 1 the 8-bit one.
    int Format = 1;
    const char* Count = "256";
    // Item 1 is error diffusion, the case in which Rate matters.
    int Method = 0;
    int Rate = 6;
    bool Ok = true;
};

// Installs the answer for the next dialog and returns at once. The answer is captured by value
// because callers pass temporaries that are gone when the dialog opens. The hook stays until the
// caller clears it with SetModalHook({}).
void AnswerOptions(const DialogAnswer& a) {
    SetModalHook([a](TForm* form) {
        auto* opt = qobject_cast<TReduceColorOptForm*>(form);
        EXPECT_NE(opt, nullptr);
        if (!opt)
            return int(mrCancel);
        // The count is typed after the format is clicked, so a.Count is the text that stands when
        // the button is pressed.
        opt->FormatGroupBox->Button(a.Format)->click();
        opt->ColorCountEdit->setText(QString::fromUtf8(a.Count));
        opt->MethodGroupBox->Button(a.Method)->click();
        opt->DiffusePowerTrack->setValue(a.Rate);
        (a.Ok ? opt->OkButton : opt->CancelButton)->click();
        // The click above has already answered the dialog, so the hook adds no result of its own.
        return int(mrNone);
    });
}

using AppReduce = CommandTest;

TEST_F(AppReduce, TheNewWindowHoldsWhatTheColourLibraryGives) {
    struct Case {
        const char* Name;
        int Colours;
        bool Alpha;
        DialogAnswer Dialog;
        // The smaller of the image's colours and the count asked for, as in 12 for the row that
        // asks for 100.
        int Chosen; // palette colours chosen
    };
    const Case cases[] = {
        {"300 colours to 256", 300, false, {1, "256", 0, 6, true}, 256},
        {"300 colours to 200", 300, false, {1, "200", 0, 6, true}, 200},
        {"300 colours to 16, diffused at 2", 300, false, {0, "16", 1, 2, true}, 16},
        {"300 colours with alpha to 256, diffused", 300, true, {1, "256", 1, 8, true}, 256},
        {"40 colours with alpha to 16", 40, true, {0, "16", 0, 6, true}, 16},
        {"12 colours to 100", 12, false, {1, "100", 1, 6, true}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPixelViewForm* source = OpenImage(MakeColourful(c.Colours, c.Alpha));
        // Compared after LibraryRoad has run too, so it covers both the command and the direct
        // library calls on the same source.
        const ImageSnapshot before = Snapshot(source->Image());
        AnswerOptions(c.Dialog);
        source->ActImageCnvIndex->Execute();
        SetModalHook({});
        Settle();
        // Fatal, because with a single window LastView would return the source and the comparisons
        // below would test the wrong image.
        ASSERT_EQ(Views().size(), 2u);
        TPixelViewForm* result = LastView();

        // Priority is left at its defaults, so the comparison also relies on the dialog's four
        // priority bars standing at 8.
        RoadSettings s;
        s.Format = c.Dialog.Format == 0 ? PF_INDEX4 : PF_INDEX8;
        s.Colours = std::atoi(c.Dialog.Count);
        s.Diffuse = c.Dialog.Method == 1;
        s.Rate = c.Dialog.Rate;
        const std::unique_ptr<PixelData_t> expected = LibraryRoad(*source->Image(), s);
        EXPECT_EQ(Snapshot(result->Image()), Snapshot(expected.get()));
        EXPECT_EQ(Snapshot(source->Image()), before);

        const CLUT_t* clut = result->GetCLUT();
        EXPECT_EQ(clut->Format, c.Alpha ? CF_RGBA32 : CF_RGB24);
        EXPECT_EQ(clut->Count, s.Format == PF_INDEX8 ? 256 : 16);
        // A set, so that a colour chosen twice makes it smaller than c.Chosen.
        std::set<std::uint32_t> chosen;
        for (int i = 0; i < c.Chosen; ++i)
            chosen.insert(clut->GetColorAbs(i).Word());
        EXPECT_EQ(int(chosen.size()), c.Chosen);
        // Entries past the chosen ones hold the filler colour: 200 to 255 for 200 colours, 12 to
        // 255 for 12. When the table is full the loop does nothing.
        for (int i = c.Chosen; i < clut->Count; ++i)
            EXPECT_EQ(clut->GetColorAbs(i), RGBA_t(0, 0, 0, 0x80)) << i;
        if (!c.Alpha) {
            for (int i = 0; i < c.Chosen; ++i)
                EXPECT_EQ(clut->GetColorAbs(i).A, 0) << i;
        }
        const QString depth =
            s.Format == PF_INDEX8 ? QStringLiteral("8bpp") : QStringLiteral("4bpp");
        EXPECT_EQ(
            Caption(result),
            QStringLiteral("*新規イメージ* - [20x%1 %2]").arg(source->Image()->Height).arg(depth));
        // Both windows go before the next case, which again expects exactly two.
        delete result->SubWindow();
        Settle();
        delete source->SubWindow();
        Settle();
    }
}

TEST_F(AppReduce, FewerColoursThanWantedAreKeptExactlyAndSorted) {
    TPixelViewForm* source = OpenImage(MakeColourful(7, false));
    source->ActImageCnv256Color->Execute();
    Settle();
    ASSERT_EQ(Views().size(), 2u);
    const PixelData_t* result = LastView()->Image();
    const CLUT_t* clut = result->CLUT.get();
    // Ascending by the brightest channel, then blue, green, red.
    std::vector<RGBA_t> colours;
    // The image is a single row of 20 pixels, so its first seven hold the seven colours once each,
    // in the order they were made.
    for (int i = 0; i < 7; ++i)
        colours.push_back(source->Image()->GetPixel(i, 0));
    // For these seven colours the order is 6, 4, 5, 2, 3, 0, 1. Colours 0 and 1 tie at 255 in both
    // the brightest channel and blue, so green decides, 0 before 11.
    std::stable_sort(colours.begin(), colours.end(), [](RGBA_t a, RGBA_t b) {
        auto key = [](RGBA_t c) {
            return std::make_tuple(std::max({c.R, c.G, c.B}), c.B, c.G, c.R);
        };
        return key(a) < key(b);
    });
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(clut->GetColorAbs(i), colours[std::size_t(i)]) << i;
    EXPECT_EQ(clut->GetColorAbs(7), RGBA_t(0, 0, 0, 0x80));
    for (int y = 0; y < result->Height; ++y)
        for (int x = 0; x < result->Width; ++x)
            EXPECT_EQ(result->GetPixel(x, y).Word() & 0xFFFFFF,
                      source->Image()->GetPixel(x, y).Word() & 0xFFFFFF);
}

TEST_F(AppReduce, TheQuickActionsUseTheDialogsMethodRateAndPrioritiesAfterCancel) {
    TPixelViewForm* source = OpenImage(MakeColourful(300, false, 30));
    // Leaves 4 bits, 16 colours, diffusion and rate 3 in the dialog, then cancels. Method and rate
    // are expected to carry over to the quick actions, although the dialog was not accepted.
    AnswerOptions({0, "16", 1, 3, false});
    source->ActImageCnvIndex->Execute();
    SetModalHook({});
    EXPECT_EQ(Views().size(), 1u); // Cancel reduces nothing
    // Moved on the form itself with no dialog open, so the quick actions must take the values the
    // bars hold when they run.
    ReduceColorOptForm->GreenPrioBar->setValue(20);
    ReduceColorOptForm->AlphaPrioBar->setValue(5);

    struct Case {
        TAction* Action;
        PixelFormat_t Format;
        int Colours;
    };
    for (const Case& c : {Case{source->ActImageCnv256Color, PF_INDEX8, 256},
                          Case{source->ActImageCnv16Color, PF_INDEX4, 16}}) {
        SCOPED_TRACE(c.Colours);
        c.Action->Execute();
        Settle();
        RoadSettings s;
        s.Format = c.Format;
        s.Colours = c.Colours;
        s.Diffuse = true;
        s.Rate = 3;
        s.Priority[1] = 20;
        s.Priority[3] = 5;
        const auto expected = LibraryRoad(*source->Image(), s);
        EXPECT_EQ(Snapshot(LastView()->Image()), Snapshot(expected.get()));
        // Not what the dialog's defaults would give, where diffusion shows.
        if (c.Colours == 16) {
            // The two named fields leave the rest at the defaults: no diffusion, rate 6 and
            // priorities of 8. Equal pixels here would mean that the dialog's settings had no
            // effect.
            const auto plain = LibraryRoad(*source->Image(), RoadSettings{c.Format, c.Colours});
            EXPECT_NE(Snapshot(LastView()->Image()).Pixels, Snapshot(plain.get()).Pixels);
        }
    }
    // The format and count the dialog was left with are not the quick actions'.
    EXPECT_EQ(ReduceColorOptForm->ColorCount, 256);
}

TEST_F(AppReduce, ThePhasesAreShownInOrderWhileTheFrameIsDisabled) {
    TPixelViewForm* source = OpenImage(MakeColourful(300, true, 15));
    QStringList texts;
    // Reports within one phase share a text, so a text is added only when it changes and the list
    // becomes the sequence of phases. If the hook did not run, the list would be empty and the
    // comparison below would fail.
    ProgressHook hook([&](int, int) {
        EXPECT_FALSE(AppMainForm->isEnabled());
        EXPECT_TRUE(ProgressForm->isVisible());
        EXPECT_FALSE(ProgressForm->CancelButton->isEnabled());
        const QString text = ProgressForm->InfoPanel->text();
        if (texts.isEmpty() || texts.back() != text)
            texts << text;
    });
    source->ActImageCnv256Color->Execute();
    // The first entry is empty because a report comes before the first phase has set its text.
    EXPECT_EQ(texts, QStringList({QString(), QStringLiteral("使用色数カウント中"),
                                  QStringLiteral("パレット作成中"),
                                  QStringLiteral("インデックス画像生成中")}));
    EXPECT_TRUE(AppMainForm->isEnabled());
    EXPECT_FALSE(ProgressForm->isVisible());
}

TEST_F(AppReduce, TheReductionsAreDisabledOnIndexedImages) {
    struct Case {
        const char* Name;
        // Owning the image makes Case movable but not copyable, so the cases are pushed one by one
        // and the loop takes them by non-const reference to move the image out.
        std::unique_ptr<PixelData_t> Image;
        bool Enabled;
    };
    std::vector<Case> cases;
    for (PixelFormat_t f : {PF_RGB24, PF_RGBA32, PF_RGBA5551})
        cases.push_back({"direct", MakeDirect(f, 2, 2, [](int, int) { return RGBA_t(); }), true});
    for (PixelFormat_t f : {PF_INDEX8, PF_INDEX4})
        cases.push_back(
            {"indexed",
             MakeIndexed(
                 f, 2, 2, CF_RGB24, 1, [](int) { return RGBA_t(); }, [](int, int) { return 0; }),
             false});
    for (Case& c : cases) {
        SCOPED_TRACE(int(c.Image->Format));
        TPixelViewForm* view = OpenImage(std::move(c.Image));
        // Brings the enabled states up to date for this image before they are read.
        view->LocalActList->UpdateActions();
        EXPECT_EQ(view->ActImageCnvIndex->isEnabled(), c.Enabled);
        EXPECT_EQ(view->ActImageCnv256Color->isEnabled(), c.Enabled);
        EXPECT_EQ(view->ActImageCnv16Color->isEnabled(), c.Enabled);
    }
}

TEST_F(AppReduce, ClosingWhileItRunsWaitsUntilTheReductionHasEnded) {
    TPixelViewForm* source = OpenImage(MakeColourful(300, false, 30));
    // Becomes null if the subwindow is deleted, so the checks in the hook and after the run do not
    // touch a dead window.
    QPointer<QMdiSubWindow> sub = source->SubWindow();
    bool asked = false;
    ProgressHook hook([&](int, int) {
        if (asked)
            return;
        // Set before the close calls, so that a report arriving while Settle runs inside the hook
        // does not ask again.
        asked = true;
        sub->close();
        AppMainForm->close();
        Settle();
        EXPECT_TRUE(sub && sub->isVisible());
        EXPECT_TRUE(AppMainForm->isVisible());
    });
    source->ActImageCnv256Color->Execute();
    EXPECT_TRUE(asked);
    ASSERT_TRUE(sub);
    // The result window still opens although closing was requested halfway through.
    EXPECT_EQ(Views().size(), 2u);
    // The quit asked for meanwhile comes once the reduction is over.
    Settle();
    EXPECT_FALSE(AppMainForm->isVisible());
}

TEST_F(AppReduce, AnExceptionInAnyPhaseIsShownOnceAndOpensNothing) {
    // Call: the phase's report that fails; counting reports when it starts and when the
    // counter is full, before the palette is chosen.
    struct Case {
        const char* Phase;
        int Call;
        bool BadAlloc;
        const char* Text;
    };
    const Case cases[] = {
        {"使用色数カウント中", 2, false, "injected failure"},
        {"パレット作成中", 3, false, "injected failure"},
        {"インデックス画像生成中", 3, false, "injected failure"},
        {"インデックス画像生成中", 3, true, "std::bad_alloc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Phase);
        TPixelViewForm* source = OpenImage(MakeColourful(300, true, 30));
        const ImageSnapshot before = Snapshot(source->Image());
        // Counts only reports made under the phase's own text. Once it has passed c.Call the
        // condition cannot hold again, so one run throws at most once.
        int calls = 0;
        ProgressHook hook([&](int, int) {
            if (ProgressForm->InfoPanel->text() == QString::fromUtf8(c.Phase) &&
                ++calls == c.Call) {
                if (c.BadAlloc)
                    throw std::bad_alloc();
                throw std::runtime_error("injected failure");
            }
        });
        MessageRecorder boxes;
        source->ActImageCnv256Color->Execute();
        Settle();
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_EQ(boxes.Boxes[0].Kind, MessageKind::Exception);
        // The box shows what() of the exception. For std::bad_alloc that text comes from the
        // standard library and not from the test.
        EXPECT_EQ(boxes.Boxes[0].Text, QString::fromUtf8(c.Text));
        EXPECT_EQ(Views().size(), 1u);
        EXPECT_TRUE(AppMainForm->isEnabled());
        EXPECT_FALSE(ProgressForm->isVisible());
        EXPECT_EQ(Snapshot(source->Image()), before);
        delete source->SubWindow();
        Settle();
    }
}

// The photograph through the dialog with error diffusion, then to 32 bits.
TEST_F(AppReduce, ThePhotographReducedWithDiffusionThenConvertedTo32Bits) {
    const QString photo = QStringLiteral("/work/shared/bench/photo2048.bmp");
    if (!QFileInfo::exists(photo))
        GTEST_SKIP() << "no photograph at " << photo.toStdString();
    AppDM->OpenImageFile(photo);
    Settle();
    ASSERT_EQ(Views().size(), 1u);
    TPixelViewForm* source = LastView();
    ASSERT_EQ(source->Image()->Format, PF_RGB24);
    AnswerOptions({1, "256", 1, 6, true});
    source->ActImageCnvIndex->Execute();
    SetModalHook({});
    Settle();
    ASSERT_EQ(Views().size(), 2u);
    TPixelViewForm* reduced = LastView();
    // Format, count and rate already equal the answer given to the dialog, so only diffusion has
    // to be switched on.
    RoadSettings s;
    s.Diffuse = true;
    const auto expected = LibraryRoad(*source->Image(), s);
    ASSERT_EQ(Snapshot(reduced->Image()), Snapshot(expected.get()));
    EXPECT_EQ(Caption(reduced), QStringLiteral("*新規イメージ* - [2048x2048 8bpp]"));

    reduced->ActImageCnvRGBA->Execute();
    Settle();
    ASSERT_EQ(Views().size(), 3u);
    const PixelData_t* rgba = LastView()->Image();
    ASSERT_EQ(rgba->Format, PF_RGBA32);
    const PixelData_t* indexed = reduced->Image();
    // An int could overflow: 2048 x 2048 pixels with three channels of up to 255 add up to
    // 3,208,642,560. The limit of 8 per channel below allows a total of about 100 million.
    long long error = 0;
    for (int y = 0; y < rgba->Height; ++y)
        for (int x = 0; x < rgba->Width; ++x) {
            // The expected pixel is the palette colour its index points to, with alpha forced to
            // 0x80, since the palette of a source without alpha holds 0 there.
            RGBA_t c = indexed->CLUT->GetColorAbs(indexed->GetIndex(x, y));
            c.A = 0x80;
            ASSERT_EQ(rgba->GetPixel(x, y), c) << x << "," << y;
            const RGBA_t o = source->Image()->GetPixel(x, y);
            error += std::abs(int(o.R) - c.R) + std::abs(int(o.G) - c.G) + std::abs(int(o.B) - c.B);
        }
    // 256 colours stay close to the photograph: a few levels per channel on average.
    EXPECT_LT(double(error) / (3.0 * rgba->Width * rgba->Height), 8.0);
}

} // namespace
