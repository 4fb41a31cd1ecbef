#pragma once
// RQF header fields behind the Detail button: user ID (decimal or hexadecimal), wrap modes,
// mipmap count, K and L, texture and palette IDs.
#include "formats/RQFFormat.h"
#include "platform/Form.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TRadioGroup;

class TRQFDetailOptDlg : public TForm {
    Q_OBJECT
public:
    explicit TRQFDetailOptDlg(QWidget* owner = nullptr);
    ~TRQFDetailOptDlg() override;

    QFrame* ClientFrameBevel = nullptr;
    QLabel* OptIDTag = nullptr;
    QLineEdit* OptIDEdit = nullptr;
    QCheckBox* HexUserIDCheck = nullptr;
    QCheckBox* WrapModeCheck = nullptr;
    TRadioGroup* HWrapModeGroup = nullptr;
    TRadioGroup* VWrapModeGroup = nullptr;
    QLabel* NumOfMipmapTag = nullptr;
    QLineEdit* NumOfMipmapEdit = nullptr;
    QLabel* MipmapKTag = nullptr;
    QLineEdit* MipmapKEdit = nullptr;
    QLabel* MipmapLTag = nullptr;
    QLineEdit* MipmapLEdit = nullptr;
    QLabel* TextureIDTag = nullptr;
    QLineEdit* TexIDEdit = nullptr;
    QLabel* CLUTIDTag = nullptr;
    QLineEdit* CLUTIDEdit = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    RQFHeader_t* Header = nullptr; // the copy being edited, while shown

    void FormShow() override;
    void WrapModeCheckClick();
    void HexUserIDCheckClick();
    void OKButtonClick();
    void EnableWrapModeGroups(bool enabled);

    // Bits 0-11 of MipmapKL for a K value: value × 16 truncated toward zero, modulo 4096.
    static u16 MipmapKBits(double value);
    // The K value of bits 0-11 of MipmapKL, a signed 12-bit number of sixteenths.
    static double MipmapKValue(u16 mipmapKL);
};

extern TRQFDetailOptDlg* RQFDetailOptDlg;
