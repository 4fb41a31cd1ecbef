#pragma once
// The image properties of one image window: file name, kind, size, pixel format, palette sets
// and palette entry format.
#include "platform/Form.h"

class QFrame;
class QLabel;
class QPushButton;
class TPixelViewForm;

class TImageInfoForm : public TForm {
    Q_OBJECT
public:
    explicit TImageInfoForm(QWidget* owner = nullptr);

    QFrame* ClientPanel = nullptr;
    QFrame* BottomPanel = nullptr;
    QLabel* FileNameTag = nullptr;
    QLabel* FileNameLabel = nullptr;
    QLabel* TypeTag = nullptr;
    QLabel* TypeLabel = nullptr;
    QLabel* WidthTag = nullptr;
    QLabel* WidthLabel = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* HeightLabel = nullptr;
    QLabel* ColorDepthTag = nullptr;
    QLabel* ColorDepthLabel = nullptr;
    QLabel* NumPaletTag = nullptr;
    QLabel* NumPaletLabel = nullptr;
    QLabel* PaletColorDepthTag = nullptr;
    QLabel* PaletColorDepthLabel = nullptr;
    QPushButton* CloseButton = nullptr;

    // Fills the labels from the window and shows the dialog modally; gives the modal result.
    int ShowInfo(TPixelViewForm* view);
    void CloseButtonClick();

    static QString GetCLUTFormatText(int code);
    static QString GetPixelFormatText(int code);
};

extern TImageInfoForm* ImageInfoForm;
