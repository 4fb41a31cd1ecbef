// Colour reduction of a direct-colour image into a new indexed image window.
#include "app/PixelView.h"

#include "image/PixelData.h"
#include "platform/ActionList.h"

void TPixelViewForm::ActImageCnvIndexUpdate(TAction* sender) {
    sender->SetEnabled(Image() && !PixelData_t::IsIndexFormat(Image()->Format));
}
void TPixelViewForm::ActImageCnvIndexExecute(TAction*) {}
void TPixelViewForm::ActImageCnv256ColorExecute(TAction*) {
    ReduceColor(4, 256);
}
void TPixelViewForm::ActImageCnv16ColorExecute(TAction*) {
    ReduceColor(5, 16);
}
void TPixelViewForm::ReduceColor(char, int) {}
