#include "dialogs/OptSetTrans.h"

TOptSetTransDlg* OptSetTransDlg = nullptr;

TOptSetTransDlg::TOptSetTransDlg(QWidget* owner) : TForm(owner) {}
void TOptSetTransDlg::FormShow() {}
void TOptSetTransDlg::OkButtonClick() {}
