// Save As: writes the window's image as an RQF texture.
#include "app/PixelView.h"

#include "app/AppDAT.h"
#include "base/xlError.h"
#include "dialogs/RQFOption.h"
#include "formats/RQFWriter.h"
#include "image/PixelData.h"
#include "platform/Application.h"
#include "platform/FileDialog.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/SaveFile.h"

namespace {

constexpr u32 TAG_RQF0 = xlMakeTag("RQF0");

// Why the writer refused the image under header, where the reader has words for it.
QString RefusalReason(const PixelData_t* image, const RQFHeader_t& header) {
    if (RQFIs4Bit(header.PixelFormat) && image->Width % 2 != 0)
        return QStringLiteral("16色ファイルでは奇数ドット幅は使用できません");
    if (!RQFIsWrapMode(header.WrapMode))
        return QStringLiteral("ラップモード設定値が不正です");
    return {};
}

void ShowSaveError(const QString& path, const QString& reason) {
    QString text = path + QStringLiteral("に保存できませんでした");
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    MessageDlg(text, mtError, mbOK);
}

// Writes image to path through a temporary file that replaces path only when everything was
// written; false after the error box.
bool WriteRQFFile(PixelData_t* image, const RQFHeader_t& header, const QString& path,
                  u32 saveOption) {
    try {
        TSaveFileStream stream(path);
        if (SaveRQF(image, &stream, saveOption) != 0) {
            ShowSaveError(path, RefusalReason(image, header));
            return false;
        }
        stream.Commit();
    } catch (const xlError_t& error) {
        ShowSaveError(path, QString::fromUtf8(error.what()));
        return false;
    }
    return true;
}

} // namespace

void TPixelViewForm::ActFileSaveAsExecute(TAction*) {
    PixelData_t* image = Image();
    if (!image || !AppDM || !AppDM->SaveDlg)
        return;
    // The window stays while its dialogs run.
    TBusyGuard busy;
    TFileDialog& dialog = *AppDM->SaveDlg;
    const QString baseName = ExtractBaseName(FileName);
    dialog.InitialDir = ExtractFilePath(FileName);
    dialog.FileName = baseName;
    MessageBoxA(nullptr, baseName, baseName, MB_OK);
    if (!dialog.Execute(this))
        return;
    // RQF is the only format written, whichever filter listed the files.
    const QString path = dialog.FileName;

    u32 saveOption = 0;
    RQFHeader_t header;
    if (MakeRQFHeader(image, &header) != 0)
        return;
    if (ShowRQFSaveOptionDlg(&header, &saveOption) != 0)
        return;
    // The edited settings stay with the image even when the writing fails.
    image->Resources.Set(TAG_RQF0, 0, &header, RQF_HEADER_SIZE);
    if (!WriteRQFFile(image, header, path, saveOption))
        return;
    SetFileName(path);
}
