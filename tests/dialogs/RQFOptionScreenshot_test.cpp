// Writes pictures of the three RQF save dialogs for a reviewer: build/.../screenshots/.
#include "RQFDialogSupport.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>

namespace {

using RQFOptionScreenshot = RQFDialogTest;

// The dialog's Header has to be set beforehand, because showing the form fills its controls from
// it. Events are processed so that the form is laid out before the grab, and it is hidden before
// the checks, so a failed one leaves no window open. The ASSERT macros end this helper alone, not
// the test that calls it.
void Save(TForm* form, const char* name) {
    form->show();
    QApplication::processEvents();
    const QImage img = form->grab().toImage();
    form->hide();
    EXPECT_GT(img.width(), 200);
    EXPECT_GT(img.height(), 100);
    const QString dir = QStringLiteral(KOVA_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file =
        dir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    ASSERT_TRUE(img.save(file)) << file.toStdString();
}

TEST_F(RQFOptionScreenshot, DirectColourOptions) {
    RQFHeader_t header = NewHeader(PSMCT16S);
    SetComment(&header, "\x91\x90\x8C\xB4\x82\xCC\x83\x65\x83\x4E\x83\x58\x83\x60\x83\x83");
    Direct->Header = &header;
    Save(Direct.get(), "rqf-direct-option");
    // Sixteen stored bytes give eight characters. The edit keeps its text after the form is
    // hidden.
    EXPECT_EQ(Direct->CommentEdit->text(), QStringLiteral("草原のテクスチャ"));
    Direct->Header = nullptr;
}

TEST_F(RQFOptionScreenshot, IndexedColourOptions) {
    RQFHeader_t header = NewHeader(PSMT4, PSMCT16);
    SetComment(&header, QByteArray("\xB6\xC5\x82\xC6\x8A\xBF\x8E\x9A ABC"));
    Index->Header = &header;
    Save(Index.get(), "rqf-index-option");
    Index->Header = nullptr;
}

TEST_F(RQFOptionScreenshot, DetailOptions) {
    RQFHeader_t header = NewHeader(PSMT8);
    header.OptID = 0xAB;
    header.WrapMode = 1;
    header.NumOfMipmap = 2;
    header.MipmapKL = 0x1FF0;
    header.TexID = 0x80000000u;
    header.CLUTID = 12345;
    // Set before the form is shown, so the user ID appears as 00AB. MipmapKL 0x1FF0 appears as K
    // -1 and L 1.
    AppDM->HexUserID = true;
    Detail->Header = &header;
    Save(Detail.get(), "rqf-detail-option");
    Detail->Header = nullptr;
}

} // namespace
