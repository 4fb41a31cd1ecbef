// Colour reduction of a direct-colour image into a new indexed image window.
#include "app/PixelView.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include <QSlider>

#include "colour/xlCountColor.h"
#include "colour/xlReduceColor.h"
#include "colour/xlReduceColorChoose.h"
#include "colour/xlReduceColorSelect.h"
#include "dialogs/ProgressDlg.h"
#include "dialogs/ReduceColorOptDlg.h"
#include "image/PixelData.h"
#include "platform/ActionList.h"
#include "platform/Messages.h"
#include "platform/RadioGroup.h"

namespace {

void SetPhase(const QString& text) {
    // Without a progress form only the text is dropped; the reduction itself still runs.
    if (ProgressForm)
        ProgressForm->SetInfo(text);
}

// The settings every reduction reads from the options dialog as it stands.
struct ReduceSettings {
    // These defaults hold when there is no options dialog to read.
    bool Diffuse = false;
    int DiffusePower = 6;
    int Priority[4] = {8, 8, 8, 8};
};

ReduceSettings ReadSettings() {
    ReduceSettings s;
    if (const TReduceColorOptForm* opt = ReduceColorOptForm) {
        // Item 0 means plain mapping; any other item turns error diffusion on.
        s.Diffuse = opt->MethodGroupBox->ItemIndex() != 0;
        s.DiffusePower = opt->DiffusePowerTrack->value();
        s.Priority[0] = opt->RedPrioBar->value();
        s.Priority[1] = opt->GreenPrioBar->value();
        s.Priority[2] = opt->BluePrioBar->value();
        s.Priority[3] = opt->AlphaPrioBar->value();
    }
    return s;
}

} // namespace

void TPixelViewForm::ActImageCnvIndexUpdate(TAction* sender) {
    sender->SetEnabled(Image() && !PixelData_t::IsIndexFormat(Image()->Format));
}

void TPixelViewForm::ActImageCnvIndexExecute(TAction*) {
    if (!ReduceColorOptForm || ReduceColorOptForm->ShowModal() != mrOk)
        return;
    // The first format item gives a 4-bit image, any other an 8-bit one. ColorCount may exceed
    // what that format holds, since ReduceColor caps it.
    ReduceColor(ReduceColorOptForm->FormatGroupBox->ItemIndex() == 0 ? PF_INDEX4 : PF_INDEX8,
                ReduceColorOptForm->ColorCount);
}

void TPixelViewForm::ActImageCnv256ColorExecute(TAction*) {
    // Runs without showing the options dialog, but ReduceColor still takes diffusion and
    // priorities from its controls. The format goes in as a plain number, and ReduceColor returns
    // at once unless it equals PF_INDEX8 or PF_INDEX4.
    ReduceColor(4, 256);
}

void TPixelViewForm::ActImageCnv16ColorExecute(TAction*) {
    ReduceColor(5, 16);
}

// Works in three stages: count the source's colours, choose a palette from the counts, then map
// every pixel to that palette. The result goes to a new window.
void TPixelViewForm::ReduceColor(char format, int colorCount) {
    PixelData_t* src = Image();
    if (!src || (format != PF_INDEX8 && format != PF_INDEX4))
        return;
    // For PF_INDEX4 a request for 256 colours is cut to 16, while a request for 10 stays 10 and
    // the palette is still created with 16 entries.
    const int entries = format == PF_INDEX8 ? 256 : 16;
    // More colours than the palette holds would give indices beyond it.
    colorCount = std::min(colorCount, entries);
    const ReduceSettings settings = ReadSettings();

    TProgressSession session;
    // This one flag picks the palette format, the counter's mode, the chooser and the selector,
    // which have to agree on whether alpha counts.
    const bool alpha = src->HasAlpha();
    // Owned here until the window takes it, so an exception in any stage frees the half-made
    // image.
    auto dst = std::make_unique<PixelData_t>();
    if (dst->Create(src->Width, src->Height, PixelFormat_t(format), alpha ? CF_RGBA32 : CF_RGB24,
                    entries) != 0)
        throw std::bad_alloc();

    ProgressCallBack(0, 100);
    SetPhase(QStringLiteral("使用色数カウント中"));
    xlCountColor_t counter;
    counter.Init(src->Width, src->Height, alpha);
    // The whole image at once: the counter's fastest road, a fraction of a second even for
    // large photographs, so the bar moves only before and after it.
    ProgressCallBack(0, src->Height);
    counter.AddImage(*src);
    ProgressCallBack(src->Height, src->Height);

    ProgressCallBack(0, 100);
    SetPhase(QStringLiteral("パレット作成中"));
    int n = 0;
    {
        std::unique_ptr<xlReduceColorChoose_t> chooser;
        if (alpha)
            chooser = std::make_unique<xlReduceColorChooseAlpha_t>();
        else
            chooser = std::make_unique<xlReduceColorChoose_t>();
        chooser->ProgressFunc = ProgressCallBack;
        chooser->Choose(colorCount, &counter);
        // The number of boxes the chooser reports, not the number asked for, is what the sort and
        // the mapping work with.
        n = chooser->BoxCount;
        chooser->MakeCLUT(dst->CLUT.get());
    }
    // The counted colours are not needed for the mapping: their memory goes back first.
    counter.Clear();
    // Sorting has to come before the mapping: the pixels get their indices from the palette's
    // order, and moving entries afterwards would change their colours.
    dst->CLUT->Sort(0, n);

    ProgressCallBack(0, 100);
    SetPhase(QStringLiteral("インデックス画像生成中"));
    {
        std::unique_ptr<xlReduceColorSelect_t> select;
        if (alpha)
            select = std::make_unique<xlReduceColorSelectAlpha_t>();
        else
            select = std::make_unique<xlReduceColorSelect_t>();
        // Priority is in the order red, green, blue, alpha, as ReadSettings fills it.
        std::copy(std::begin(settings.Priority), std::end(settings.Priority), select->Priority);
        std::unique_ptr<xlReduceColor_t> reducer;
        if (settings.Diffuse) {
            auto errorDiff = std::make_unique<xlReduceColorErrorDiff_t>();
            // Set while the pointer still has the derived type, before it moves into the base
            // pointer.
            errorDiff->DiffusePower = settings.DiffusePower;
            reducer = std::move(errorDiff);
        } else {
            reducer = std::make_unique<xlReduceColor_t>();
        }
        reducer->ProgressFunc = ProgressCallBack;
        reducer->Reduce(dst.get(), src, select.get(), n);
    }
    OpenNewImageWindow(std::move(dst));
}
