#include "dialogs/NewImageParam.h"

TNewImageParamDlg* NewImageParamDlg = nullptr;

TNewImageParamDlg::TNewImageParamDlg(QWidget* owner) : TForm(owner) {}
void TNewImageParamDlg::FormCreate() {}
void TNewImageParamDlg::FormShow() {}
