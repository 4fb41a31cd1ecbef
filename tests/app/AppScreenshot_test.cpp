// Pictures of the frame for a reviewer: build/.../screenshots/.
#include "AppTestSupport.h"

#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

#include "controls/PixelImage.h"
#include "image/PixelData.h"

namespace {

using AppScreenshot = AppTest;

// KOVA_BINARY_DIR must be a string literal macro, as it is joined to the folder name at compile
// time. mkpath also succeeds when the folder is already there, so it can run on each call.
QString ShotPath(const char* name) {
    const QString dir = QStringLiteral(KOVA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + QString::fromLatin1(name);
}

TEST_F(AppScreenshot, FrameWithAnIndexedAndADirectImage) {
    std::vector<std::uint32_t> palette;
    // Hue runs from 0 to 359 and value from 40 to 240. The mask drops the 0xFF alpha that rgb()
    // sets, leaving 0xRRGGBB.
    for (int i = 0; i < 256; ++i)
        palette.push_back(
            std::uint32_t(QColor::fromHsv(i * 359 / 255, 200, 40 + i * 200 / 255).rgb()) &
            0xFFFFFF);
    // The picture is a chart of 16 by 16 cells, each 8 by 6 pixels, with one palette entry per
    // cell: pixel (127, 95) gives 15 + 15 * 16 = 255.
    const QString indexed = WriteFile(
        QStringLiteral("パレット.bmp"),
        MakeBMP8(128, 96, palette, [](int x, int y) { return (x / 8 + (y / 6) * 16) & 0xFF; }));
    const QString direct = WriteFile(
        QStringLiteral("gradient.tga"), MakeTGA24(160, 120, [](int x, int y) {
            // Red grows from 0 at the left to 255 at x = 159, green from 0 at the top to 255 at y
            // = 119, and blue stays at 0x60.
            return std::uint32_t(x * 255 / 159) << 16 | std::uint32_t(y * 255 / 119) << 8 | 0x60;
        }));
    AppMainForm->resize(1100, 620);
    AppDM->OpenImageFile(indexed);
    AppDM->OpenImageFile(direct);
    Settle();
    const auto views = Views();
    // Stops the test here, since the lines below index both views.
    ASSERT_EQ(views.size(), 2u);
    views[0]->SubWindow()->move(0, 0);
    views[1]->SubWindow()->move(views[0]->SubWindow()->width() + 8, 0);
    views[1]->PixelImage->SetZoomRate(2 << 12);
    views[1]->FitWindowSize();
    Settle();
    const QImage frame = AppMainForm->grab().toImage();
    ASSERT_TRUE(frame.save(ShotPath("frame.png")));

    // The menu bar with the image window's View menu open.
    QMenu* viewMenu = nullptr;
    for (QAction* a : AppMainForm->menuBar()->actions())
        if (a->text() == QStringLiteral("&View"))
            viewMenu = a->menu();
    ASSERT_NE(viewMenu, nullptr);
    // popup returns at once, where exec would wait for the user, so the test can go on and grab
    // the open menu.
    viewMenu->popup(AppMainForm->mapToGlobal(QPoint(0, 0)));
    Settle();
    const QImage menu = viewMenu->grab().toImage();
    const QImage bar = AppMainForm->menuBar()->grab().toImage();
    QImage both(std::max(bar.width(), menu.width()), bar.height() + menu.height(),
                QImage::Format_RGB32);
    both.fill(Qt::white);
    QPainter p(&both);
    p.drawImage(0, 0, bar);
    // The menu goes below the bar, with its left edge under its own title.
    p.drawImage(AppMainForm->menuBar()->actionGeometry(viewMenu->menuAction()).left(), bar.height(),
                menu);
    p.end();
    viewMenu->hide();
    ASSERT_TRUE(both.save(ShotPath("menu-bar.png")));
}

} // namespace
