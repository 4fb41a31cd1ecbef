#pragma once
// The transparency settings of 16-bit pixels: whether 0x0000 is transparent, and the alpha of
// pixels with the top bit clear and set.
#include "platform/Form.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class TOptSetTransDlg : public TForm {
    Q_OBJECT
public:
    explicit TOptSetTransDlg(QWidget* owner = nullptr);

    QCheckBox* CheckMSB_control = nullptr;
    QLabel* LabelAlphaValue0 = nullptr;
    QLineEdit* EditAlphaValue0 = nullptr;
    QLabel* LabelAlphaValue1 = nullptr;
    QLineEdit* EditAlphaValue1 = nullptr;
    QFrame* BaseBevel = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

    void FormShow() override;
    void OkButtonClick();
};

extern TOptSetTransDlg* OptSetTransDlg;
