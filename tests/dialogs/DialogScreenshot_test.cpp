// Writes pictures of the dialogs, filled as a user sees them, for a reviewer:
// build/.../screenshots/.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>

#include "DialogTestSupport.h"
#include "dialogs/ImageInfo.h"
#include "dialogs/NewImageParam.h"
#include "dialogs/OptSetTrans.h"
#include "dialogs/ZoomRateDlg.h"
#include "image/PixelLine.h"
#include "platform/Form.h"
#include "platform/Messages.h"

namespace {

// Shows the form through the modal hook and saves what it shows under name.
void ShootModal(const char* name, const std::function<void()>& fill,
                const std::function<int()>& show) {
    // Filled by the hook, so an image that is still null afterwards means the form was never
    // shown.
    QImage img;
    // Fill runs inside the hook, so nothing that show sets up beforehand can overwrite its values.
    // The previous hook is put back below, since this one refers to locals of this call.
    const ModalHook_t previous = SetModalHook([&](TForm* shown) {
        if (fill)
            fill();
        // Taken before the layout check, whose failures do not stop the hook, so the picture is
        // saved even for a clipped form.
        img = shown->grab().toImage();
        ExpectNothingClipped(shown);
        return int(mrCancel);
    });
    show();
    SetModalHook(previous);
    ASSERT_FALSE(img.isNull());
    const QString dir = QStringLiteral(KOVA_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file =
        dir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    ASSERT_TRUE(img.save(file)) << file.toStdString();
}

TEST(DialogScreenshot, NewImage) {
    TNewImageParamDlg dlg;
    dlg.FormCreate();
    ShootModal(
        "new-image",
        [&] {
            dlg.WidthEdit->setText(QStringLiteral("512"));
            dlg.HeightEdit->setText(QStringLiteral("256"));
            dlg.ColorCountComboBox->setCurrentIndex(2);
        },
        [&] { return dlg.ShowModal(); });
}

TEST(DialogScreenshot, ZoomRate) {
    auto view = MakeView(64, 48, 1);
    ASSERT_TRUE(view);
    view->PixelImage->SetZoomRate(6 * 4096);
    TZoomRateSetDlg dlg;
    // The dialog gets a plain pointer into the view, which is declared first and so outlives it.
    dlg.PixelImage = view->PixelImage;
    ShootModal("zoom-rate", {}, [&] { return dlg.ShowModal(); });
}

TEST(DialogScreenshot, TransparencySetting) {
    TOptSetTransDlg dlg;
    // Transparent16 is shared by the whole program, so its value is put back for later tests.
    const bool saved = Transparent16;
    Transparent16 = true;
    ShootModal(
        "opt-set-trans", [&] { dlg.EditAlphaValue1->setText(QStringLiteral("200")); },
        [&] { return dlg.ShowModal(); });
    Transparent16 = saved;
}

TEST(DialogScreenshot, ImageProperties) {
    // The 4 x 256 entries of an 8-bit image make four palette sets.
    auto view = MakeView(256, 128, 4, CF_RGBA32, 4 * 256,
                         QStringLiteral("/home/artist/テクスチャ/キャラクター/face_01.rqf"));
    ASSERT_TRUE(view);
    TImageInfoForm dlg;
    ShootModal("image-info", {}, [&] { return dlg.ShowInfo(view.get()); });
}

} // namespace
