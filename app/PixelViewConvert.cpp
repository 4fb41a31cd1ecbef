// Making an image opaque, and converting an indexed image to 32 bits in a new window.
#include "app/PixelView.h"

#include <cstring>
#include <new>

#include "controls/CLUTImage.h"
#include "controls/PixelImage.h"
#include "dialogs/ProgressDlg.h"
#include "image/PixelData.h"
#include "platform/ActionList.h"

namespace {

void SetPhase(const QString& text) {
    if (ProgressForm)
        ProgressForm->SetInfo(text);
}

} // namespace

void TPixelViewForm::ActImageSetOpaqueUpdate(TAction* sender) {
    sender->SetEnabled(Image() && Image()->HasAlpha());
}

void TPixelViewForm::ActImageSetOpaqueExecute(TAction*) {
    PixelData_t* image = Image();
    if (!image)
        return;
    if (PixelData_t::IsIndexFormat(image->Format)) {
        // Every set's entries, whichever set is shown; the pixels keep their indices.
        if (CLUT_t* clut = image->CLUT.get())
            for (int i = 0; i < clut->Count; ++i) {
                RGBA_t c = clut->GetColorAbs(i);
                c.A = ALPHA_OPAQUE;
                clut->SetColorAbs(i, c);
            }
        PixelImage->BuildDispImage();
        PixelImage->update();
        CLUTImage->update();
        return;
    }
    // The alpha plane of a direct image holds nothing else: filled as SetPixel would fill it.
    if (xlPixelPlane_t* alpha = image->Planes[3].get())
        std::memset(alpha->Data.get(), ALPHA_OPAQUE,
                    std::size_t(image->Width) * std::size_t(image->Height));
    PixelImage->BuildDispImage();
    PixelImage->update();
}

void TPixelViewForm::ActImageCnvRGBAUpdate(TAction* sender) {
    sender->SetEnabled(Image() && PixelData_t::IsIndexFormat(Image()->Format));
}

void TPixelViewForm::ActImageCnvRGBAExecute(TAction*) {
    ConvertToRGBA();
}

void TPixelViewForm::ConvertToRGBA() {
    PixelData_t* src = Image();
    if (!src || !PixelData_t::IsIndexFormat(src->Format) || !src->CLUT)
        return;
    TProgressSession session;
    auto dst = std::make_unique<PixelData_t>();
    if (dst->Create(src->Width, src->Height, PF_RGBA32, 0, 0) != 0)
        throw std::bad_alloc();
    ProgressCallBack(0, 100);
    SetPhase(QStringLiteral("Convert 32bit Image"));
    // The colour of every index of the current set, as GetPixel gives it.
    const bool keepAlpha = src->HasAlpha();
    RGBA_t colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i] = src->CLUT->GetColor(i);
        if (!keepAlpha)
            colours[i].A = ALPHA_OPAQUE;
    }
    const std::size_t width = std::size_t(src->Width);
    for (int y = 0; y < src->Height; ++y) {
        const std::size_t row = std::size_t(y) * width;
        const u8* index = src->Planes[0]->Data.get() + row;
        u8* r = dst->Planes[0]->Data.get() + row;
        u8* g = dst->Planes[1]->Data.get() + row;
        u8* b = dst->Planes[2]->Data.get() + row;
        u8* a = dst->Planes[3]->Data.get() + row;
        for (std::size_t x = 0; x < width; ++x) {
            const RGBA_t c = colours[index[x]];
            r[x] = c.R;
            g[x] = c.G;
            b[x] = c.B;
            a[x] = c.A;
        }
        ProgressCallBack(y, src->Height);
    }
    ProgressCallBack(0, 100);
    SetPhase(QStringLiteral("Done"));
    OpenNewImageWindow(std::move(dst));
}
