#pragma once
// The zoom-rate dialog: a track bar from 1x to 16x applied live to one image view; Cancel (or
// Escape) puts back the rate the view had.
#include <QPointer>

#include "platform/Form.h"

class QLabel;
class QPushButton;
class QSlider;
class TPixelImage;

class TZoomRateSetDlg : public TForm {
    Q_OBJECT
public:
    explicit TZoomRateSetDlg(QWidget* owner = nullptr);

    QSlider* ZoomRateTrackBar = nullptr;
    QLabel* ZoomRateInfo = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    int OrgZoomRate = 4096;
    int ZoomRate = 4096;
    QPointer<TPixelImage> PixelImage; // the view to zoom; set before each showing

    void FormShow() override;
    void SetZoomRate(int zoom);
    void ZoomRateTrackBarChange();
    void CancelButtonClick();
};

extern TZoomRateSetDlg* ZoomRateSetDlg;
