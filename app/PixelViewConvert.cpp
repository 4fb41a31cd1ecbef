// Making an image opaque, and converting an indexed image to 32 bits in a new window.
#include "app/PixelView.h"

#include "image/PixelData.h"
#include "platform/ActionList.h"

void TPixelViewForm::ActImageSetOpaqueUpdate(TAction* sender) {
    sender->SetEnabled(Image() && Image()->HasAlpha());
}
void TPixelViewForm::ActImageSetOpaqueExecute(TAction*) {}
void TPixelViewForm::ActImageCnvRGBAUpdate(TAction* sender) {
    sender->SetEnabled(Image() && PixelData_t::IsIndexFormat(Image()->Format));
}
void TPixelViewForm::ActImageCnvRGBAExecute(TAction*) {
    ConvertToRGBA();
}
void TPixelViewForm::ConvertToRGBA() {}
