/*
 * Tests the palette grid control by comparing its grabbed picture with one computed from the
 * palette, and by feeding it coordinates, mouse events and editor actions. MakePalette fills a
 * palette with predictable colours, and ExpectGrid then checks the boxes by arithmetic and the
 * numbers by drawing them again with DrawTextA. The editing tests share a fixture that points the
 * global PaletColorEditDlg at its own dialog. Because DblClick blocks while that dialog is open,
 * those tests queue their actions with WhileOpen before calling it.
 */
#include "controls/CLUTImage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <functional>
#include <memory>

#include "dialogs/PaletColorEdit.h"
#include "image/CLUT.h"
#include "platform/Drawing.h"

namespace {

constexpr QRgb White = 0xFFFFFFFF;

// RGB32 pixels read back with alpha 255, so they compare directly with White and with the results
// of qRgb.
QImage Grab(QWidget* w) {
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Entry i of set s: a colour that differs from every other entry and from white.
RGBA_t EntryColour(int i, int s = 0) {
    // Red and green add up to 255, so no entry can be white. Entry 17 of set 0 is (17, 238, 119,
    // 51).
    return RGBA_t(u8(i), u8(255 - i), u8(40 * s + (i * 7) % 200), u8((i * 3 + s) & 0xFF));
}

// The count covers all sets together: 48 entries make three sets of 16.
std::unique_ptr<CLUT_t> MakePalette(CLUTFormat_t format, int count) {
    auto clut = std::make_unique<CLUT_t>(format, count);
    // SetColorAbs counts through all sets, so with sets of 16 the absolute entry 33 gets the
    // colour of entry 1 in set 2.
    for (int i = 0; i < count; ++i)
        clut->SetColorAbs(i, EntryColour(i % clut->PaletSize, i / clut->PaletSize));
    return clut;
}

// The rectangles that hold text: the 16 column headings and the label of each row.
bool InText(int x, int y, int rows) {
    // The headings start at x 25 but the row labels end at x 23, so column 24 belongs to neither
    // and is still compared as white.
    if (y < 13)
        return x >= 25 && x < 25 + 16 * 18;
    return x < 24 && y < 13 + 18 * rows;
}

// What the grid paints at (x, y) outside the text rectangles.
QRgb ExpectedGridPixel(const CLUT_t* clut, int x, int y) {
    // Without a palette there are no rows, so the range test below makes every pixel white.
    const int rows = clut ? clut->PaletSize / 16 : 0;
    if (x < 25 || x >= 25 + 16 * 18 || y < 13 || y >= 13 + 18 * rows)
        return White;
    // Box and position within it: (50, 40) gives column 1, row 1, and the offset (7, 9) inside
    // that box.
    const int c = (x - 25) / 18, r = (y - 13) / 18;
    const int bx = (x - 25) % 18, by = (y - 13) % 18;
    // Of the 18 pixels each way the outline takes 0 and 17, which leaves 16 x 16 for the colour.
    if (bx == 0 || by == 0 || bx == 17 || by == 17)
        return White; // the outline of the box
    const RGBA_t e = clut->GetColor(16 * r + c);
    // Offsets 12 to 16 show alpha as a grey level; offsets 1 to 11 above them keep the colour.
    if (CLUT_t::HasAlpha(clut) && by >= 12)
        return qRgb(e.A, e.A, e.A);
    return qRgb(e.R, e.G, e.B);
}

// Compares every pixel outside the text with the expected grid; in each text rectangle that
// should hold a number, some pixel must be dark.
void ExpectGrid(const TCLUTImage& grid, const QImage& img) {
    // Sixteen boxes of 18 pixels end at 25 + 288 = 313 and 13 + 288 = 301, so one white column and
    // one white row remain at the far edges.
    ASSERT_EQ(img.size(), QSize(314, 302));
    const CLUT_t* clut = grid.CLUT;
    const int rows = clut ? clut->PaletSize / 16 : 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // The text areas are skipped only when there is a palette; without one they must be
            // white like the rest.
            if (clut && InText(x, y, rows))
                continue;
            // The assertion leaves the function at the first wrong pixel, so a shifted grid gives
            // one message instead of thousands.
            ASSERT_EQ(img.pixel(x, y), ExpectedGridPixel(clut, x, y)) << x << "," << y;
        }
    // Guards against an empty match: if both the grid and the reference drew no text, the picture
    // comparison alone would pass. QRect's right and bottom are inclusive, hence the <= in the
    // loops.
    auto hasInk = [&](QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(img.pixel(x, y)) < 160)
                    return true;
        return false;
    };
    if (!clut)
        return;
    // The number centred in its rectangle, in the control's font, black on white.
    auto expectNumber = [&](QRect r, int number) {
        EXPECT_TRUE(hasInk(r)) << number;
        QImage want(r.size(), QImage::Format_RGB32);
        // A new QImage has undefined contents, so the background must be filled before the text is
        // drawn.
        want.fill(Qt::white);
        {
            // The inner scope ends the painter before the picture is compared.
            QPainter p(&want);
            p.setFont(grid.font());
            DrawTextA(p, QRect(QPoint(0, 0), r.size()), QString::number(number),
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE, Qt::black, QColor(Qt::white));
        }
        EXPECT_EQ(img.copy(r), want) << "text " << number << " at " << r.x() << "," << r.y();
    };
    for (int c = 0; c < 16; ++c)
        expectNumber(QRect(25 + 18 * c, 0, 18, 13), c);
    // Each label is the index of the first entry in its row: 0, 16, 32 and so on up to 240.
    for (int r = 0; r < rows; ++r)
        expectNumber(QRect(0, 13 + 18 * r, 24, 18), 16 * r);
}

TEST(CLUTImage, NewControl) {
    TCLUTImage grid;
    EXPECT_EQ(grid.size(), QSize(314, 302));
    EXPECT_EQ(grid.sizeHint(), QSize(314, 302));
    EXPECT_EQ(grid.CLUT, nullptr);
    EXPECT_EQ(grid.SelectedIndex, -1);
    EXPECT_EQ(grid.PixelImage, nullptr);
}

// With no palette ExpectGrid compares the complete picture, headings and labels included.
TEST(CLUTImage, WithoutPaletteAllWhite) {
    TCLUTImage grid;
    ExpectGrid(grid, Grab(&grid));
}

// One painted palette. The name becomes part of the generated test name, so it must be unique and
// made of letters and digits; count is the total over all sets, and set is the one made current.
struct PaintCase {
    const char* name;
    CLUTFormat_t format;
    int count;
    int set;
};

class CLUTImagePaint : public testing::TestWithParam<PaintCase> {};

TEST_P(CLUTImagePaint, BoxesPixelForPixel) {
    const PaintCase& pc = GetParam();
    auto clut = MakePalette(pc.format, pc.count);
    clut->SetPaletNum(pc.set);
    TCLUTImage grid;
    grid.SetCLUT(clut.get());
    ExpectGrid(grid, Grab(&grid));
}

INSTANTIATE_TEST_SUITE_P(
    CLUTImage, CLUTImagePaint,
    testing::Values(PaintCase{"Rgb16", CF_RGB24, 16, 0},       // one row, white below y 31
                    PaintCase{"Rgba16", CF_RGBA32, 16, 0},     // colour over a 5-row alpha part
                    PaintCase{"Rgb256", CF_RGB565, 256, 0},    // a full grid without alpha
                    PaintCase{"Rgba256", CF_RGBA32, 256, 0},   // a full grid with alpha
                    PaintCase{"Second16", CF_RGBA5551, 48, 1}, // the current set, not the first
                    PaintCase{"Third256", CF_RGBA4444, 768, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses written-out coordinates instead of ExpectedGridPixel, so an error in that helper's
// arithmetic cannot hide the same error in the control.
TEST(CLUTImage, AlphaBoxByHand) {
    // Entry 17 (row 1, column 1) sits at (43, 31): colour rows 32..42, alpha rows 43..47.
    CLUT_t clut(CF_RGBA32, 256);
    clut.SetColor(17, RGBA_t(10, 20, 30, 0x80));
    TCLUTImage grid;
    grid.SetCLUT(&clut);
    const QImage img = Grab(&grid);
    for (int x = 43; x <= 60; ++x) {
        EXPECT_EQ(img.pixel(x, 31), White) << x;
        EXPECT_EQ(img.pixel(x, 48), White) << x;
    }
    for (int y = 31; y <= 48; ++y) {
        EXPECT_EQ(img.pixel(43, y), White) << y;
        EXPECT_EQ(img.pixel(60, y), White) << y;
    }
    for (int x = 44; x <= 59; ++x) {
        for (int y = 32; y <= 42; ++y)
            EXPECT_EQ(img.pixel(x, y), qRgb(10, 20, 30)) << x << "," << y;
        // The alpha value is used unscaled as the grey level, so 0x80 gives (128, 128, 128).
        for (int y = 43; y <= 47; ++y)
            EXPECT_EQ(img.pixel(x, y), qRgb(0x80, 0x80, 0x80)) << x << "," << y;
    }
}

// Goes from one row without alpha to a full grid with alpha and then to no palette. The selection
// survives each change, so an index can be left over when there is no palette to apply it to.
TEST(CLUTImage, SetCLUTRepaintsAndKeepsSelection) {
    auto a = MakePalette(CF_RGB24, 16);
    auto b = MakePalette(CF_RGBA32, 256);
    TCLUTImage grid;
    grid.SetCLUT(a.get());
    grid.SelectedIndex = 3;
    grid.SetCLUT(b.get());
    EXPECT_EQ(grid.CLUT, b.get());
    EXPECT_EQ(grid.SelectedIndex, 3);
    ExpectGrid(grid, Grab(&grid));
    grid.SetCLUT(nullptr);
    EXPECT_EQ(grid.SelectedIndex, 3);
    ExpectGrid(grid, Grab(&grid));
}

// ---------------------------------------------------------------------------------------------
// Hit test

struct HitCase {
    int entries; // 0 for no palette
    int x, y;
    int index;
};

// GoogleTest finds this overload by argument type and prints the case in words when a test fails.
void PrintTo(const HitCase& hc, std::ostream* os) {
    *os << hc.entries << " entries, (" << hc.x << ", " << hc.y << ") -> " << hc.index;
}

class CLUTImageHit : public testing::TestWithParam<HitCase> {};

TEST_P(CLUTImageHit, CheckPaletPos) {
    const HitCase& hc = GetParam();
    // Stays null for zero entries, and is declared before the grid so that the palette outlives
    // it.
    std::unique_ptr<CLUT_t> clut;
    if (hc.entries)
        clut = MakePalette(CF_RGB24, hc.entries);
    TCLUTImage grid;
    grid.SetCLUT(clut.get());
    EXPECT_EQ(grid.CheckPaletPos(hc.x, hc.y), hc.index);
}

// The expected index is 16 * ((y - 12) / 18) + (x - 24) / 18, or -1 when the column or row is out
// of range. The hit area thus starts one pixel left of and above the painted box: (42, 13) gives
// 18 / 18 = 1, though box 1 is painted from x 43.
INSTANTIATE_TEST_SUITE_P(
    CLUTImage, CLUTImageHit,
    testing::Values(HitCase{256, 25, 13, 0}, HitCase{256, 24, 12, 0}, // the hit origin
                    HitCase{256, 7, 20, 0},   // truncation toward zero: 17 pixels before
                    HitCase{256, 30, 5, 0},   // the heading band counts for row 0
                    HitCase{256, 6, 20, -1},  // (6 - 24) / 18 = -1
                    HitCase{256, 30, -6, -1}, // (-6 - 12) / 18 = -1
                    HitCase{256, 30, -5, 0},  // (-5 - 12) / 18 = 0
                    HitCase{256, 30, 310, -1}, HitCase{256, 42, 13, 1},
                    HitCase{256, 41, 13, 0}, // the rightmost pixel column goes to the next box
                    HitCase{256, 311, 13, 15}, HitCase{256, 312, 13, -1}, HitCase{256, 30, 29, 0},
                    HitCase{256, 30, 30, 16}, HitCase{256, 311, 299, 255},
                    HitCase{256, 100, 300, -1}, HitCase{16, 30, 20, 0}, HitCase{16, 311, 29, 15},
                    HitCase{16, 30, 40, -1}, // a 16-entry palette has one row
                    HitCase{0, 30, 20, -1}));

// ---------------------------------------------------------------------------------------------
// Mouse

void SendMouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button) {
    // Qt reports the buttons still held after the event, so a release must not list its own
    // button.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
    // sendEvent delivers at once, so the caller can check the result without running the event
    // loop.
    QApplication::sendEvent(w, &e);
}

void Click(QWidget* w, QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    SendMouse(w, QEvent::MouseButtonPress, p, button);
    SendMouse(w, QEvent::MouseButtonRelease, p, button);
}

// (42, 13) hits column 1 of row 0. (311, 299) gives 287 / 18 = 15 both ways, which is entry 255.
TEST(CLUTImage, ReleaseSelectsAnyButton) {
    auto clut = MakePalette(CF_RGB24, 256);
    TCLUTImage grid;
    grid.SetCLUT(clut.get());
    Click(&grid, QPoint(42, 13));
    EXPECT_EQ(grid.SelectedIndex, 1);
    Click(&grid, QPoint(311, 299), Qt::RightButton);
    EXPECT_EQ(grid.SelectedIndex, 255);
    Click(&grid, QPoint(6, 20)); // outside the boxes clears the selection
    EXPECT_EQ(grid.SelectedIndex, -1);
    SendMouse(&grid, QEvent::MouseButtonPress, QPoint(42, 13), Qt::LeftButton);
    EXPECT_EQ(grid.SelectedIndex, -1); // a press alone selects nothing
}

// The click lands on entry 68: (100 - 24) / 18 = 4 and (100 - 12) / 18 = 4. The check that
// something was selected keeps the picture comparison from passing on a missed click.
TEST(CLUTImage, SelectionDrawsNothing) {
    auto clut = MakePalette(CF_RGBA32, 256);
    TCLUTImage grid;
    grid.SetCLUT(clut.get());
    const QImage before = Grab(&grid);
    Click(&grid, QPoint(100, 100));
    EXPECT_NE(grid.SelectedIndex, -1);
    EXPECT_EQ(Grab(&grid), before);
}

// ---------------------------------------------------------------------------------------------
// Editing through the palette-entry editor

class CLUTImageEdit : public testing::Test {
protected:
    // Members are destroyed in reverse order, so the palette outlives both the grid and the editor
    // that work on it.
    std::unique_ptr<CLUT_t> clut = MakePalette(CF_RGBA32, 256);
    TCLUTImage grid;
    std::unique_ptr<TPaletColorEditDlg> editor = std::make_unique<TPaletColorEditDlg>();
    // Counts the callbacks that really ran with the editor up. Tests check it because expectations
    // inside a callback that never runs cannot fail.
    int shown = 0;

    void SetUp() override {
        PaletColorEditDlg = editor.get();
        grid.SetCLUT(clut.get());
    }
    // Clears the global pointer before the editor it points to is destroyed, so that the next test
    // does not inherit it.
    void TearDown() override { PaletColorEditDlg = nullptr; }

    // Runs `inside` once the editor is up; it must end the dialog.
    void WhileOpen(std::function<void()> inside) {
        // The zero timer fires inside the dialog's own event loop, after DblClick has opened it.
        // The callback is captured by value because WhileOpen returns before it runs.
        QTimer::singleShot(0, editor.get(), [this, inside] {
            if (QApplication::activeModalWidget() == editor.get() || editor->isVisible()) {
                ++shown;
                inside();
            }
        });
    }

    QRgb GridPixel(int index) {
        const QImage img = Grab(&grid);
        // Takes offset (8, 5) in the box, inside the colour part and clear of the alpha rows.
        // Entry 18 is read at (69, 36).
        return img.pixel(25 + 18 * (index % 16) + 8, 13 + 18 * (index / 16) + 5);
    }
};

TEST_F(CLUTImageEdit, DoubleClickWithoutSelectionOpensNothing) {
    bool modal = false;
    // Closes a dialog that should not be there, since its event loop would otherwise keep the test
    // from ending.
    QTimer::singleShot(0, [&] {
        if (QApplication::activeModalWidget()) {
            modal = true;
            QApplication::activeModalWidget()->close();
        }
    });
    Click(&grid, QPoint(6, 20));
    SendMouse(&grid, QEvent::MouseButtonDblClick, QPoint(6, 20), Qt::LeftButton);
    // Lets the timer fire before the test returns, as its callback refers to the local flag.
    QApplication::processEvents();
    EXPECT_FALSE(modal);
    EXPECT_FALSE(editor->isVisible());
}

// The point (64, 34) gives column 40 / 18 = 2 and row 22 / 18 = 1, hence entry 18.
TEST_F(CLUTImageEdit, DoubleClickOpensTheEditorOnTheEntry) {
    const RGBA_t before = clut->GetColor(18);
    WhileOpen([this, before] {
        EXPECT_EQ(editor->PaletIndex, 18);
        EXPECT_EQ(editor->OrgColor, before.Word());
        EXPECT_EQ(editor->RedTrackBar->value(), before.R);
        EXPECT_EQ(editor->AlphaTrackBar->value(), before.A);
        EXPECT_TRUE(editor->OnUpdate);
        editor->close();
    });
    // The press and release of the first click select; the second press is the double click.
    Click(&grid, QPoint(25 + 18 * 2 + 3, 13 + 18 + 3));
    SendMouse(&grid, QEvent::MouseButtonDblClick, QPoint(25 + 18 * 2 + 3, 13 + 18 + 3),
              Qt::LeftButton);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(clut->GetColor(18), before);
}

TEST_F(CLUTImageEdit, PreviewThenOkKeepsTheNewColour) {
    grid.SelectedIndex = 5;
    WhileOpen([this] {
        editor->RedTrackBar->setValue(0);
        editor->GreenTrackBar->setValue(0);
        editor->BlueTrackBar->setValue(255);
        // The preview wrote the entry and the grid shows it at once.
        EXPECT_EQ(clut->GetColor(5).B, 255);
        EXPECT_EQ(GridPixel(5), qRgb(0, 0, 255));
        editor->OkButton->click();
    });
    grid.DblClick();
    EXPECT_EQ(shown, 1);
    // Alpha was not touched, so it must still be the 15 that EntryColour gives entry 5.
    EXPECT_EQ(clut->GetColor(5), RGBA_t(0, 0, 255, EntryColour(5).A));
    EXPECT_EQ(GridPixel(5), qRgb(0, 0, 255));
}

// Entry 200 starts with green 55 and alpha 88. Both are previewed with other values, and closing
// without OK must bring back the whole entry and its box.
TEST_F(CLUTImageEdit, CloseBoxRestoresAfterPreview) {
    grid.SelectedIndex = 200;
    const RGBA_t before = clut->GetColor(200);
    WhileOpen([this] {
        editor->GreenTrackBar->setValue(1);
        editor->AlphaTrackBar->setValue(2);
        EXPECT_EQ(clut->GetColor(200).G, 1);
        editor->close();
    });
    grid.DblClick();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(clut->GetColor(200), before);
    EXPECT_EQ(GridPixel(200), qRgb(before.R, before.G, before.B));
}

TEST_F(CLUTImageEdit, WithoutPreviewTheEntryChangesOnlyOnOk) {
    grid.SelectedIndex = 0;
    const RGBA_t before = clut->GetColor(0);
    // With the box unchecked the sliders change only the editor's own colour until OK is clicked.
    editor->UpdateCheckBox->setChecked(false);
    WhileOpen([this, before] {
        editor->RedTrackBar->setValue(99);
        EXPECT_EQ(clut->GetColor(0), before);
        editor->OkButton->click();
    });
    grid.DblClick();
    EXPECT_EQ(clut->GetColor(0).R, 99);
    editor->UpdateCheckBox->setChecked(true); // the box keeps its state between showings
}

// Index 1 of set 2 is the absolute entry 2 * 16 + 1 = 33. The same index in the other sets,
// entries 1 and 17, must keep its colour.
TEST_F(CLUTImageEdit, EditsTheCurrentSet) {
    auto sets = MakePalette(CF_RGBA32, 48);
    sets->SetPaletNum(2);
    grid.SetCLUT(sets.get());
    grid.SelectedIndex = 1;
    WhileOpen([this] {
        editor->RedTrackBar->setValue(7);
        editor->OkButton->click();
    });
    grid.DblClick();
    EXPECT_EQ(sets->GetColorAbs(33).R, 7);
    EXPECT_EQ(sets->GetColorAbs(1), EntryColour(1, 0));
    EXPECT_EQ(sets->GetColorAbs(17), EntryColour(1, 1));
}

// DblClick needs both a palette and the global editor, even with an entry selected, and must
// return without opening anything when either is null.
TEST_F(CLUTImageEdit, NoEditorWithoutPaletteOrForm) {
    grid.SelectedIndex = 4;
    grid.SetCLUT(nullptr); // a selection left over from an earlier palette
    grid.DblClick();
    grid.SetCLUT(clut.get());
    PaletColorEditDlg = nullptr;
    grid.DblClick();
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(editor->isVisible());
}

// The hook set by DblClick stays in the editor after the dialog closes and the grid is gone. The
// palette is still alive here, so a write through the old hook would show up in entry 9.
TEST_F(CLUTImageEdit, HookOutlivingTheGridDoesNothing) {
    auto other = std::make_unique<TCLUTImage>();
    other->SetCLUT(clut.get());
    other->SelectedIndex = 9;
    WhileOpen([this] { editor->close(); });
    other->DblClick();
    other.reset();
    const RGBA_t before = clut->GetColor(9);
    editor->OnUpdate(9, 0x12345678u);
    EXPECT_EQ(clut->GetColor(9), before);
}

} // namespace

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Returning false passes the event on, so the widget still paints while it is being counted.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST(CLUTImage, UpdateImageRepaintsOnlyOnAChange) {
    auto clut = MakePalette(CF_RGBA32, 256);
    TCLUTImage grid; // no linked view: only the grid refreshes
    grid.SetCLUT(clut.get());
    grid.show();
    // Handles the first paints of the shown window before the counter is installed, so that they
    // are not counted.
    QApplication::processEvents();
    PaintCounter counter;
    grid.installEventFilter(&counter);

    grid.UpdateImage(10, clut->GetColor(10).Word());
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);

    // One byte differing, alpha only, is a change.
    RGBA_t c = clut->GetColor(10);
    // Flips the lowest bit, so alpha goes from 30 to 31 and the colour bytes stay equal.
    c.A ^= 1;
    grid.UpdateImage(10, c.Word());
    QApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
    EXPECT_EQ(clut->GetColor(10), c);
}

TEST(CLUTImage, UpdateImageWithoutPaletteOrOutsideIt) {
    TCLUTImage grid;
    grid.UpdateImage(0, 0x12345678u); // nothing to write
    auto clut = MakePalette(CF_RGB24, 16);
    grid.SetCLUT(clut.get());
    // Index 16 is the first one past a set of 16 and -1 the last one before it; neither may change
    // an entry.
    grid.UpdateImage(16, 0x12345678u); // beyond the set: the palette ignores it
    grid.UpdateImage(-1, 0x12345678u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(clut->GetColor(i), EntryColour(i)) << i;
}

} // namespace
