// Writes a picture of the palette-entry editor for a reviewer: build/.../screenshots/.
#include "dialogs/PaletColorEdit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSlider>

#include "image/RGBA.h"

namespace {

TEST(PaletColorEditScreenshot, EditingAnEntry) {
    TPaletColorEditDlg dlg;
    dlg.OrgColor = RGBA_t(255, 0, 128, 128).Word();
    dlg.FormShow();
    dlg.RedTrackBar->setValue(40); // the left halves show the new value, the right the old
    dlg.AlphaTrackBar->setValue(200);
    const QImage img = dlg.grab().toImage();
    ASSERT_EQ(img.size(), QSize(438, 135));

    const QString dir = QStringLiteral(KOVA_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QStringLiteral("/palet-color-edit.png");
    ASSERT_TRUE(img.save(file)) << file.toStdString();
}

} // namespace
