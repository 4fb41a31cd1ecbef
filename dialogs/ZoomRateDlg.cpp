/*
 * Lets the user pick a whole zoom factor on a slider and see it at once in the attached image
 * view. Rates are fixed point with 12 fraction bits, so 4096 is x1 and 65536 is x16. Showing the
 * form saves the view's rate and loads the controls from it; a slider move then updates both the
 * label and the view. OK leaves the last applied rate in place, while Cancel writes the saved one
 * back.
 */
#include "dialogs/ZoomRateDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "controls/PixelImage.h"
#include "platform/Messages.h"

TZoomRateSetDlg* ZoomRateSetDlg = nullptr;

TZoomRateSetDlg::TZoomRateSetDlg(QWidget* owner)
    : TForm(owner,
            Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("ZoomRateSetDlg"));
    setWindowTitle(QStringLiteral("Zoom Rate Setting"));
    Position = poDesktopCenter;

    ZoomRateTrackBar = new QSlider(Qt::Horizontal, this);
    ZoomRateTrackBar->setObjectName(QStringLiteral("ZoomRateTrackBar"));
    ZoomRateTrackBar->setRange(1, 16);
    ZoomRateTrackBar->setSingleStep(1);
    // Qt's default page step of 10 would skip over factors when the groove is clicked.
    ZoomRateTrackBar->setPageStep(1);
    ZoomRateTrackBar->setTickInterval(1);
    ZoomRateTrackBar->setTickPosition(QSlider::TicksBelow);
    ZoomRateTrackBar->setValue(1);

    ZoomRateInfo = new QLabel(QStringLiteral("x1"), this);
    ZoomRateInfo->setObjectName(QStringLiteral("ZoomRateInfo"));
    ZoomRateInfo->setFrameStyle(QFrame::Box | QFrame::Plain);
    ZoomRateInfo->setAlignment(Qt::AlignCenter);
    ZoomRateInfo->setAutoFillBackground(true);
    ZoomRateInfo->setBackgroundRole(QPalette::Base);
    // Room for the widest factor, so the panel keeps its size while the bar moves.
    ZoomRateInfo->setMinimumWidth(
        ZoomRateInfo->fontMetrics().horizontalAdvance(QStringLiteral("x16")) + 16);
    ZoomRateInfo->setMinimumHeight(ZoomRateInfo->fontMetrics().height() + 8);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));

    auto* rate = new QHBoxLayout;
    rate->addWidget(ZoomRateTrackBar, 1);
    rate->addWidget(ZoomRateInfo, 0, Qt::AlignVCenter);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(8, 6, 8, 6);
    top->addLayout(rate, 1);
    top->addSpacing(4);
    top->addLayout(buttons);

    SetDefaultButton(OKButton);
    SetCancelButton(CancelButton);
    BindButton(OKButton, mrOk);
    BindButton(CancelButton, mrCancel, [this] { CancelButtonClick(); });
    // Connected last, so the setValue call above runs no handler and the label already exists when
    // the first change arrives.
    connect(ZoomRateTrackBar, &QSlider::valueChanged, this,
            [this] { CatchToErrorBox([this] { ZoomRateTrackBarChange(); }); });

    setFixedSize(QSize(302, 67).expandedTo(minimumSizeHint()));
}

void TZoomRateSetDlg::FormShow() {
    OrgZoomRate = PixelImage ? PixelImage->ZoomRate : 4096;
    SetZoomRate(OrgZoomRate);
}

void TZoomRateSetDlg::SetZoomRate(int zoom) {
    // Set first, so the bar's change handler that the move runs finds nothing to do.
    ZoomRate = zoom;
    // The slider starts at 1, so a rate under 4096 is stored but leaves slider and label as they
    // were. For 12288 the shift gives position 3 and the text x3.
    if (zoom >= 4096) {
        ZoomRateTrackBar->setValue(zoom >> 12);
        ZoomRateInfo->setText(QStringLiteral("x") + QString::number(zoom >> 12));
    }
}

void TZoomRateSetDlg::ZoomRateTrackBarChange() {
    const int zoom = ZoomRateTrackBar->value() << 12;
    // Ends the nested call when SetZoomRate itself has moved the slider to this rate.
    if (zoom == ZoomRate)
        return;
    SetZoomRate(zoom);
    if (PixelImage)
        PixelImage->SetZoomRate(zoom);
}

void TZoomRateSetDlg::CancelButtonClick() {
    // PixelImage is a QPointer and turns null if the view is destroyed while the form is open.
    if (PixelImage)
        PixelImage->SetZoomRate(OrgZoomRate);
}
