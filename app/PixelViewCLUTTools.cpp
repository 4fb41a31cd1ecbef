// Palette index tools: moving the transparent entry to 1, rearranging by an index-order file.
#include "app/PixelView.h"

#include "image/PixelData.h"
#include "platform/ActionList.h"

void TPixelViewForm::ActAlphaTo1Update(TAction* sender) {
    sender->SetEnabled(Image() && PixelData_t::IsIndexFormat(Image()->Format));
}
void TPixelViewForm::ActAlphaTo1Execute(TAction*) {
    AlphaTo1();
}
void TPixelViewForm::AlphaTo1() {}
void TPixelViewForm::ActArrangeCLUTUpdate(TAction* sender) {
    ActAlphaTo1Update(sender);
}
void TPixelViewForm::ActArrangeCLUTExcute(TAction*) {}
void TPixelViewForm::ArrangeCLUT(int, const std::int32_t*) {}
