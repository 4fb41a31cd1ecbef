// Palette set commands: switching, loading, appending and deleting sets, counting colours.
#include "app/PixelView.h"

#include "image/CLUT.h"
#include "platform/ActionList.h"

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
void TPixelViewForm::ActPaletDeleteExecute(TAction*) {}
void TPixelViewForm::ActPaletLoadUpdate(TAction* sender) {
    sender->SetEnabled(GetCLUT() != nullptr);
}
void TPixelViewForm::ActPaletLoadExecute(TAction*) {}
void TPixelViewForm::ActPaletAppendExecute(TAction*) {}
void TPixelViewForm::ActPaletCountUseColorExecute(TAction*) {}
std::unique_ptr<CLUT_t> TPixelViewForm::LoadPaletFile() {
    return nullptr;
}
bool TPixelViewForm::CheckPaletSize(const CLUT_t*) {
    return false;
}
