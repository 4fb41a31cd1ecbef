// Palette set commands: switching, loading, appending and deleting sets, counting colours.
#include "app/PixelView.h"

#include <vector>

#include "app/AppDAT.h"
#include "app/AppMain.h"
#include "base/xlError.h"
#include "colour/xlCountColor.h"
#include "controls/CLUTImage.h"
#include "controls/PixelImage.h"
#include "formats/BMP.h"
#include "formats/TIM2.h"
#include "image/CLUT.h"
#include "image/PixelData.h"
#include "platform/ActionList.h"
#include "platform/FileDialog.h"
#include "platform/Messages.h"
#include "platform/Paths.h"

namespace {

using PaletReader_t = CLUT_t* (*)(xlStream_t*);

// Reads a palette with reader; a file that cannot be opened or read gives the stream's box.
std::unique_ptr<CLUT_t> ReadPalet(const QString& path, PaletReader_t reader) {
    try {
        // Only regular files: a FIFO or device behind the name could block the program.
        if (!IsRegularFile(path))
            xlFatalError("Open error");
        xlFileStream_t stream(ToStreamName(path).c_str(), 1);
        return std::unique_ptr<CLUT_t>(reader(&stream));
    } catch (const xlError_t& error) {
        ShowFileErrorBox(QString::fromUtf8(error.what()), path);
        return nullptr;
    }
}

} // namespace

void TPixelViewForm::ActPaletNumUpUpdate(TAction* sender) {
    sender->SetEnabled(GetPaletNum() + 1 < GetPaletCount());
}
void TPixelViewForm::ActPaletNumUpExecute(TAction*) {
    SetPaletNum(GetPaletNum() + 1);
}
void TPixelViewForm::ActPaletNumDownUpdate(TAction* sender) {
    sender->SetEnabled(GetPaletNum() > 0);
}
void TPixelViewForm::ActPaletNumDownExecute(TAction*) {
    SetPaletNum(GetPaletNum() - 1);
}
void TPixelViewForm::ActPaletDeleteUpdate(TAction* sender) {
    sender->SetEnabled(GetPaletCount() >= 2);
}
void TPixelViewForm::ActPaletLoadUpdate(TAction* sender) {
    sender->SetEnabled(GetCLUT() != nullptr);
}

namespace {

// After a palette change: the display bitmap, the view, the grid and the set indicator.
void RefreshPalet(TPixelViewForm* view) {
    view->PixelImage->BuildDispImage();
    view->PixelImage->update();
    view->CLUTImage->update();
    view->UpdatePaletNumInfo();
}

} // namespace

void TPixelViewForm::ActPaletDeleteExecute(TAction*) {
    CLUT_t* clut = GetCLUT();
    if (!clut)
        return;
    const int cur = GetPaletNum();
    const int p = clut->PaletSize;
    // The last set stays: an indexed image always keeps a palette to show.
    if (clut->GetPaletCount() < 2)
        return;
    clut->DeleteColors(cur * p, p);
    if (cur >= clut->GetPaletCount())
        clut->SetPaletNum(clut->GetPaletCount() - 1);
    RefreshPalet(this);
}

std::unique_ptr<CLUT_t> TPixelViewForm::LoadPaletFile() {
    if (!AppDM || !AppDM->OpenPaletDlg)
        return nullptr;
    TFileDialog& dialog = *AppDM->OpenPaletDlg;
    if (!dialog.Execute(AppMainForm))
        return nullptr;
    const QString file = dialog.FileName;
    PaletReader_t reader = nullptr;
    switch (dialog.FilterIndex) {
    case 1:
        reader = LoadCLUT2;
        break;
    case 2:
        reader = LoadBMPCLUT;
        break;
    default: {
        const QString ext = ExtractFileExt(file);
        if (SameExtension(ext, QStringLiteral(".cl2")))
            reader = LoadCLUT2;
        else if (SameExtension(ext, QStringLiteral(".bmp")))
            reader = LoadBMPCLUT;
        break;
    }
    }
    if (!reader) {
        MessageDlg(file + QStringLiteral("のフォーマットが特定できません"), mtError, mbOK);
        return nullptr;
    }
    return ReadPalet(file, reader);
}

bool TPixelViewForm::CheckPaletSize(const CLUT_t* loaded) {
    const CLUT_t* clut = GetCLUT();
    if (!clut || !loaded)
        return false;
    const int cur = clut->PaletSize;
    const int size = loaded->PaletSize;
    if (cur > size) {
        MessageDlg(QString::number(cur) + QStringLiteral("色のパレットに") + QString::number(size) +
                       QStringLiteral("色のパレットは読み込めません"),
                   mtError, mbOK);
        return false;
    }
    if (cur < size)
        MessageDlg(QString::number(cur) + QStringLiteral("色のパレットに") + QString::number(size) +
                       QStringLiteral("色のパレットを読み込みます"),
                   mtInformation, mbOK);
    return true;
}

namespace {

// Copies every set of loaded, p colours each, into clut from set first on; the palette must
// already hold them.
void CopySets(CLUT_t* clut, CLUT_t* loaded, int first) {
    const int p = clut->PaletSize;
    for (int i = 0; i < loaded->GetPaletCount(); ++i) {
        clut->SetPaletNum(first + i);
        loaded->SetPaletNum(i);
        clut->CopyColors(loaded, p);
    }
}

// Gives clut the colours, count and current set of sets; nothing here can fail.
void TakeColors(CLUT_t* clut, CLUT_t& sets) {
    clut->R = std::move(sets.R);
    clut->G = std::move(sets.G);
    clut->B = std::move(sets.B);
    clut->A = std::move(sets.A);
    clut->Count = sets.Count;
    clut->Start = sets.Start;
    sets.Count = 0;
}

} // namespace

void TPixelViewForm::ActPaletLoadExecute(TAction*) {
    std::unique_ptr<CLUT_t> loaded = LoadPaletFile();
    CLUT_t* clut = GetCLUT();
    if (!loaded || !clut || !CheckPaletSize(loaded.get()))
        return;
    const int n = loaded->GetPaletCount();
    // A palette without a whole set would leave the image none.
    if (n < 1)
        return;
    const int p = clut->PaletSize;
    // Made whole before the image's palette changes, so a failed allocation changes nothing.
    CLUT_t sets(*clut);
    sets.SetCount(p * n);
    CopySets(&sets, loaded.get(), 0);
    sets.SetPaletNum(0);
    TakeColors(clut, sets);
    RefreshPalet(this);
}

void TPixelViewForm::ActPaletAppendExecute(TAction*) {
    std::unique_ptr<CLUT_t> loaded = LoadPaletFile();
    CLUT_t* clut = GetCLUT();
    if (!loaded || !clut || !CheckPaletSize(loaded.get()))
        return;
    const int old = clut->GetPaletCount();
    const int p = clut->PaletSize;
    CLUT_t sets(*clut);
    sets.SetCount((loaded->GetPaletCount() + old) * p);
    CopySets(&sets, loaded.get(), old);
    sets.SetPaletNum(old);
    TakeColors(clut, sets);
    RefreshPalet(this);
}

void TPixelViewForm::ActPaletCountUseColorExecute(TAction*) {
    const PixelData_t* image = Image();
    if (!image)
        return;
    xlCountColor_t counter;
    counter.Init(image->Width, image->Height, image->HasAlpha());
    std::vector<RGBA_t> row(std::size_t(image->Width));
    for (int y = 0; y < image->Height; ++y) {
        for (int x = 0; x < image->Width; ++x)
            row[std::size_t(x)] = image->GetPixel(x, y);
        counter.AddColors(row.data(), image->Width);
    }
    const int n = counter.GetColorCount();
    counter.Clear();
    ShowMessage(QStringLiteral("使用している色数 = ") + QString::number(n));
}
