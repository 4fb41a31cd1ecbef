#pragma once
// The colour-reduction options: target format and colour count, asked before each reduction
// from the menu, and the method, diffusion rate and channel priorities, which every reduction
// reads from the controls as they stand.
#include "platform/Form.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class TRadioGroup;

class TReduceColorOptForm : public TForm {
    Q_OBJECT
public:
    explicit TReduceColorOptForm(QWidget* owner = nullptr);

    TRadioGroup* FormatGroupBox = nullptr;
    QLabel* ColorCountLabel = nullptr;
    QLineEdit* ColorCountEdit = nullptr;
    TRadioGroup* MethodGroupBox = nullptr;
    QLabel* DiffusePowerLabel = nullptr;
    QSlider* DiffusePowerTrack = nullptr;
    QLabel* RedPrioTag = nullptr;
    QSlider* RedPrioBar = nullptr;
    QLabel* GreenPrioTag = nullptr;
    QSlider* GreenPrioBar = nullptr;
    QLabel* BluePrioTag = nullptr;
    QSlider* BluePrioBar = nullptr;
    QLabel* AlphaPrioTag = nullptr;
    QSlider* AlphaPrioBar = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

    int ColorCount = 256; // the validated count, set by OK

    void FormCreate() override;
    void FormatGroupBoxClick();
    void MethodGroupBoxClick();
    void OkButtonClick();
};

extern TReduceColorOptForm* ReduceColorOptForm;
