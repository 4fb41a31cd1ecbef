#include "dialogs/ImageInfo.h"

TImageInfoForm* ImageInfoForm = nullptr;

TImageInfoForm::TImageInfoForm(QWidget* owner) : TForm(owner) {}
int TImageInfoForm::ShowInfo(TPixelViewForm*) {
    return ShowModal();
}
void TImageInfoForm::CloseButtonClick() {}
QString TImageInfoForm::GetCLUTFormatText(int) {
    return {};
}
QString TImageInfoForm::GetPixelFormatText(int) {
    return {};
}
