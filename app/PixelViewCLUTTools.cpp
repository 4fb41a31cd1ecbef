// Palette index tools: moving the transparent entry to 1, rearranging by an index-order file.
#include "app/PixelView.h"

#include <vector>

#include "app/AppDAT.h"
#include "app/IntegerText.h"
#include "controls/CLUTImage.h"
#include "controls/PixelImage.h"
#include "image/PixelData.h"
#include "platform/ActionList.h"
#include "platform/FileDialog.h"
#include "platform/Messages.h"

namespace {

// Narrow text goes through fromUtf8 here so that callers can pass plain literals for both the text
// and the caption.
void Box(const char* text, const char* caption) {
    MessageBoxA(nullptr, QString::fromUtf8(text), QString::fromUtf8(caption), MB_OK);
}

// After palette and pixels were renumbered: re-fitted, rebuilt and repainted.
void RefreshRenumbered(TPixelViewForm* view) {
    view->SetPixelData(view->Image());
    view->PixelImage->BuildDispImage();
    view->PixelImage->update();
    view->CLUTImage->update();
}

// Every pixel index p below the table's size becomes table[p].
void RenumberPixels(PixelData_t* image, const std::vector<int>& table) {
    for (int y = 0; y < image->Height; ++y)
        for (int x = 0; x < image->Width; ++x) {
            // Each pixel is looked up once by its old index, so a swap such as 1 to 5 and 5 to 1
            // cannot undo itself, as two passes over the image would.
            const int p = image->GetIndex(x, y);
            if (p >= 0 && p < int(table.size()))
                image->SetIndex(x, y, u8(table[std::size_t(p)]));
        }
}

} // namespace

void TPixelViewForm::ActAlphaTo1Update(TAction* sender) {
    sender->SetEnabled(Image() && PixelData_t::IsIndexFormat(Image()->Format));
}

void TPixelViewForm::ActAlphaTo1Execute(TAction*) {
    AlphaTo1();
}

// Swaps entry 1 with the first entry whose alpha is 0, then renumbers the pixels to match. When
// entry 1 is itself that entry, the swap and the table change nothing.
void TPixelViewForm::AlphaTo1() {
    PixelData_t* image = Image();
    if (!image || !PixelData_t::IsIndexFormat(image->Format) || !image->CLUT) {
        Box("Is Not Indexed Image", "Error");
        return;
    }
    CLUT_t* clut = image->CLUT.get();
    int found = -1;
    // The scan runs over the absolute entries of all sets and stops at the first hit, so found can
    // lie beyond the first set; the test below refuses that.
    for (int i = 0; i < clut->Count && found < 0; ++i)
        if (clut->GetColorAbs(i).A == 0)
            found = i;
    // Entry 1 must exist, and an entry beyond the first set is no pixel's index.
    if (clut->Count < 2 || found < 0 || found >= clut->PaletSize) {
        Box("No Exist Transparent Index", "Error");
        return;
    }
    const RGBA_t kept = clut->GetColorAbs(1);
    clut->SetColorAbs(1, clut->GetColorAbs(found));
    clut->SetColorAbs(found, kept);
    std::vector<int> table(std::size_t(clut->PaletSize));
    // With found = 5, index 5 goes to 1, 1 goes to 5 and every other index maps to itself.
    for (int p = 0; p < int(table.size()); ++p)
        table[std::size_t(p)] = p == found ? 1 : p == 1 ? found : p;
    RenumberPixels(image, table);
    RefreshRenumbered(this);
}

void TPixelViewForm::ActArrangeCLUTUpdate(TAction* sender) {
    ActAlphaTo1Update(sender);
}

void TPixelViewForm::ActArrangeCLUTExcute(TAction*) {
    if (AppDM)
        AppDM->ReadLastOpened(*OpenDlg);
    if (!OpenDlg->Execute(this))
        return;
    if (AppDM)
        AppDM->WriteLastOpened(OpenDlg->FileName);
    const PixelData_t* image = Image();
    if (!image || !PixelData_t::IsIndexFormat(image->Format))
        return;

    TIntegerTextReader file(OpenDlg->FileName);
    if (!file.Opened()) {
        Box("File", "Invalid File");
        return;
    }
    // Filled only up to n. ArrangeCLUT refuses a count below the palette's, so it does not reach
    // the unset rest.
    std::int32_t order[256];
    int n = 0;
    // The file is read to its end before the palette is touched, so a bad value anywhere leaves
    // the image as it was.
    for (;;) {
        std::int32_t value = 0;
        const TIntegerTextReader::Result result = file.Next(value);
        if (result == TIntegerTextReader::End)
            break;
        if (result == TIntegerTextReader::ReadError) {
            Box("File", "Invalid File");
            return;
        }
        if (result == TIntegerTextReader::NotInteger) {
            Box("Wrong Data", "Invalid Data");
            return;
        }
        // Tested only once another integer has arrived: 256 numbers pass, and the 257th is refused
        // before it could be written past order.
        if (n == 256) {
            Box("Wrong Data", "Data Num > 256");
            return;
        }
        order[n++] = value;
    }
    ArrangeCLUT(n, order);
}

// table[k] is the new place of entry k. With 2, 0, 1 the colour of entry 0 moves to 2, that of 1
// to 0 and that of 2 to 1, and a pixel of index 0 becomes 2. The checks that refuse a table come
// before the first write.
void TPixelViewForm::ArrangeCLUT(int count, const std::int32_t* table) {
    PixelData_t* image = Image();
    if (!image || !image->CLUT)
        return;
    CLUT_t* clut = image->CLUT.get();
    const int total = clut->Count;
    // Must precede the loop below, which reads table[0] to table[total - 1].
    if (count < total) {
        Box("Error", "Data Num < CLUT Count");
        return;
    }
    // Every number used must be an entry, and an entry pixels name must stay one they can name.
    for (int k = 0; k < total; ++k)
        if (table[k] < 0 || table[k] >= total ||
            (k < clut->PaletSize && table[k] >= clut->PaletSize)) {
            Box("Wrong Data", "Invalid Index");
            return;
        }
    // Surplus numbers bring only a warning: with 16 entries and 20 numbers, the last four are
    // neither checked nor used.
    if (count > total)
        Box("Warning", "Data Num != CLUT Count");
    // The old colours are copied out first because a write can land on an entry not yet moved:
    // with 1, 0 the colour of entry 0 would overwrite entry 1.
    std::vector<RGBA_t> colours(static_cast<std::size_t>(total));
    for (int k = 0; k < total; ++k)
        colours[std::size_t(k)] = clut->GetColorAbs(k);
    // When two entries are given the same number, the colour of the later one stays there.
    for (int k = 0; k < total; ++k)
        clut->SetColorAbs(table[k], colours[std::size_t(k)]);
    // Indices at or above total have no number in use and stay.
    RenumberPixels(image, std::vector<int>(table, table + total));
    RefreshRenumbered(this);
}
