/*
 * Exposes the dialog's input through its public widgets, as the class has no result fields of its
 * own: the sizes are text in two edits and the format is the combo box's index.
 */
#pragma once
// The new-image dialog: width, height and the kind of a new, empty image.
#include "platform/Form.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class TNewImageParamDlg : public TForm {
    Q_OBJECT
public:
    explicit TNewImageParamDlg(QWidget* owner = nullptr);

    QLabel* WidthTag = nullptr;
    QLineEdit* WidthEdit = nullptr;
    QLabel* HeightTag = nullptr;
    QLineEdit* HeightEdit = nullptr;
    QLabel* ColorCountTag = nullptr;
    QComboBox* ColorCountComboBox = nullptr;
    QFrame* SeparateBevel = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

    void FormCreate() override;
    void FormShow() override;
};

extern TNewImageParamDlg* NewImageParamDlg;
