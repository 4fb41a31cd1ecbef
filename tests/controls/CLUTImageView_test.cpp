// The palette grid linked to an image view: a changed entry rebuilds and repaints the view.
#include "controls/CLUTImage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <memory>

#include "controls/PixelImage.h"
#include "dialogs/PaletColorEdit.h"
#include "image/PixelData.h"

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A 4 x 2 indexed image whose every pixel is entry 5, shown by a view linked to a grid.
class CLUTImageView : public testing::Test {
protected:
    TPixelImage view;
    TCLUTImage grid;
    CLUT_t* clut = nullptr;

    void SetUp() override {
        auto image = std::make_unique<PixelData_t>();
        ASSERT_EQ(image->Create(4, 2, PF_INDEX8, CF_RGBA32, 256), 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                image->SetIndex(x, y, 5);
        clut = image->CLUT.get();
        clut->SetColor(5, RGBA_t(10, 20, 30, 128));
        view.SetPixelData(image.release(), -1);
        grid.PixelImage = &view;
        grid.SetCLUT(clut);
    }

    // Blue, green, red of the first display-bitmap pixel.
    RGBA_t Shown() const {
        const u8* p = view.DispImageBits.get();
        return RGBA_t(p[2], p[1], p[0], 0);
    }
};

TEST_F(CLUTImageView, UpdateImageRebuildsAndRepaintsTheView) {
    ASSERT_EQ(Shown(), RGBA_t(10, 20, 30, 0));
    view.show();
    QApplication::processEvents();
    PaintCounter counter;
    view.installEventFilter(&counter);
    grid.UpdateImage(5, RGBA_t(200, 100, 50, 128).Word());
    EXPECT_EQ(clut->GetColor(5), RGBA_t(200, 100, 50, 128));
    EXPECT_EQ(Shown(), RGBA_t(200, 100, 50, 0));
    QApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
}

TEST_F(CLUTImageView, UnchangedEntryDoesNotRebuildTheView) {
    // Change the palette behind the view's back: only a rebuild would show it.
    clut->SetColor(5, RGBA_t(1, 2, 3, 128));
    view.show();
    QApplication::processEvents();
    PaintCounter counter;
    view.installEventFilter(&counter);
    grid.UpdateImage(5, RGBA_t(1, 2, 3, 128).Word());
    QApplication::processEvents();
    EXPECT_EQ(Shown(), RGBA_t(10, 20, 30, 0));
    EXPECT_EQ(counter.paints, 0);
}

TEST_F(CLUTImageView, EditorPreviewShowsInTheViewAndCancelRestores) {
    TPaletColorEditDlg editor;
    PaletColorEditDlg = &editor;
    grid.SelectedIndex = 5;
    bool ran = false;
    QTimer::singleShot(0, &editor, [&] {
        ran = true;
        editor.RedTrackBar->setValue(0);
        EXPECT_EQ(Shown(), RGBA_t(0, 20, 30, 0)); // live in the view
        editor.close();
    });
    grid.DblClick();
    EXPECT_TRUE(ran);
    EXPECT_EQ(Shown(), RGBA_t(10, 20, 30, 0));
    EXPECT_EQ(clut->GetColor(5), RGBA_t(10, 20, 30, 128));

    editor.UpdateCheckBox->setChecked(false);
    QTimer::singleShot(0, &editor, [&] {
        editor.BlueTrackBar->setValue(255);
        EXPECT_EQ(Shown(), RGBA_t(10, 20, 30, 0)); // without preview the view waits for OK
        editor.OkButton->click();
    });
    grid.DblClick();
    EXPECT_EQ(Shown(), RGBA_t(10, 20, 255, 0));
    PaletColorEditDlg = nullptr;
}

} // namespace
