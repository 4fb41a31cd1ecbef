// Writes pictures of the progress window during a reduction and of an image window with
// several palette sets, for a reviewer: build/.../screenshots/.
#include "CommandTestSupport.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProgressBar>

#include "dialogs/ProgressDlg.h"
#include "platform/ActionList.h"

namespace {

QString ScreenshotPath(const char* name) {
    const QString dir = QStringLiteral(KOVA_BINARY_DIR "/screenshots");
    // EXPECT and not ASSERT, because ASSERT returns without a value and needs a void function. An
    // existing folder is no failure for mkpath.
    EXPECT_TRUE(QDir().mkpath(dir));
    return dir + QLatin1Char('/') + QString::fromLatin1(name);
}

using AppCommandScreenshots = CommandTest;

TEST_F(AppCommandScreenshots, TheProgressWindowDuringAReduction) {
    // Red and green together make each of the 51200 pixels a different colour, so the reduction to
    // 256 has real work to do.
    TPixelViewForm* source = OpenImage(MakeDirect(PF_RGB24, 256, 200, [](int x, int y) {
        return RGBA_t(std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y), 0);
    }));
    QImage shot;
    // Takes one picture, at the first report of this phase that is at least three fifths through:
    // with a maximum of 200 that is position 120. The null test keeps later reports from replacing
    // it.
    SetProgressHook([&](int pos, int max) {
        if (shot.isNull() &&
            ProgressForm->InfoPanel->text() == QStringLiteral("インデックス画像生成中") &&
            pos * 5 >= max * 3) {
            // The bar as the next round of events draws it.
            ProgressForm->ProgressBar->setUpdatesEnabled(true);
            shot = ProgressForm->grab().toImage();
        }
    });
    source->ActImageCnv256Color->Execute();
    // The hook refers to the local shot, so it has to be removed before the test returns.
    SetProgressHook({});
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(ScreenshotPath("progress.png")));
}

TEST_F(AppCommandScreenshots, AnImageWindowAfterLoadingThreePaletteSets) {
    // Columns of 12 pixels give 0 to 7 and rows of 16 add 0 or 8 in turn, so the picture shows all
    // 16 entries.
    TPixelViewForm* view = OpenImage(MakeIndexed(
        PF_INDEX4, 96, 64, CF_RGBA32, 1,
        [](int i) { return RGBA_t(std::uint8_t(i * 16), 0, 0, 0x80); },
        [](int x, int y) { return (x / 12 + y / 16 * 8) % 16; }));
    // The three ramps differ clearly, so the picture tells which set is in use.
    std::vector<RGBA_t> sets;
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < 16; ++i)
            sets.push_back(
                s == 0   ? RGBA_t(std::uint8_t(i * 17), std::uint8_t(255 - i * 17), 40, 0x80)
                : s == 1 ? RGBA_t(30, std::uint8_t(i * 17), std::uint8_t(200 - i * 8), 0x80)
                         : RGBA_t(std::uint8_t(i * 16), std::uint8_t(i * 16), std::uint8_t(i * 16),
                                  std::uint8_t(i * 8)));
    // The CLUT2 file: header, picture header, 48 unswizzled 32-bit entries.
    std::vector<std::uint8_t> b = {'C', 'L', 'T', '2', 4, 0, 1, 0};
    b.resize(16, 0);
    // Writes the lowest byte first, whatever the byte order of the machine.
    auto put32 = [&b](std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b.push_back(std::uint8_t(v >> (8 * k)));
    };
    // 192 is the size of the 48 entries at 4 bytes each. The sum adds the 48 bytes of the picture
    // header.
    put32(48 + 192);
    put32(192);
    put32(0);
    b.insert(b.end(), {48, 0, 48, 0, 0, 0, 0x83, 4, 0, 0, 0, 0});
    // The 16 bytes of the first header and the 48 of the second end at 64, where the entries must
    // start.
    b.resize(64, 0);
    for (const RGBA_t& c : sets)
        put32(c.Word());
    AnswerFileDialogs dialogs(WriteFile(QStringLiteral("three.cl2"), b));
    view->ActPaletLoad->Execute();
    // Steps from set 0 to set 1, so the picture shows a set other than the first. The label counts
    // from 0 and gives the total in brackets.
    view->ActPaletNumUp->Execute();
    Settle();
    ASSERT_EQ(view->PaletNumInfo->text(), QStringLiteral("1 (3)"));
    const QImage shot = AppMainForm->grab().toImage();
    ASSERT_TRUE(shot.save(ScreenshotPath("palette-sets.png")));
}

} // namespace
