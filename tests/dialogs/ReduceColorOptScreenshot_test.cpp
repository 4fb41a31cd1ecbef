// Writes a picture of the reduction options dialog for a reviewer: build/.../screenshots/.
#include "dialogs/ReduceColorOptDlg.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLayout>

namespace {

TEST(ReduceColorOptScreenshot, FirstShowing) {
    TReduceColorOptForm dlg;
    dlg.FormCreate();
    dlg.layout()->activate();
    const QImage img = dlg.grab().toImage();
    ASSERT_FALSE(img.isNull());
    const QString dir = QStringLiteral(KOVA_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QStringLiteral("/reduce-color-options.png");
    ASSERT_TRUE(img.save(file)) << file.toStdString();
}

} // namespace
