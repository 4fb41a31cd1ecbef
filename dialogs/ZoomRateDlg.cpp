#include "dialogs/ZoomRateDlg.h"

TZoomRateSetDlg* ZoomRateSetDlg = nullptr;

TZoomRateSetDlg::TZoomRateSetDlg(QWidget* owner) : TForm(owner) {}
void TZoomRateSetDlg::FormShow() {}
void TZoomRateSetDlg::SetZoomRate(int) {}
void TZoomRateSetDlg::ZoomRateTrackBarChange() {}
void TZoomRateSetDlg::CancelButtonClick() {}
