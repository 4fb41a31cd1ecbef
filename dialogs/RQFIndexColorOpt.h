#pragma once
// RQF save options of an indexed image: the pixel and palette-entry codes, the comment and the
// way to the detail dialog.
#include "dialogs/RQFOption.h"
#include "formats/RQFFormat.h"
#include "platform/Form.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TRadioGroup;

class TRQFIndexColorOptDlg : public TForm {
    Q_OBJECT
public:
    explicit TRQFIndexColorOptDlg(QWidget* owner = nullptr);
    ~TRQFIndexColorOptDlg() override;

    QLabel* FileTypeInfoLabel = nullptr;
    QFrame* ClientFrameBevel = nullptr;
    TRadioGroup* PixelFormatGroup = nullptr;
    TRadioGroup* CLUTFormatGroup = nullptr;
    QLabel* CommentTag = nullptr;
    QLineEdit* CommentEdit = nullptr;
    QPushButton* DetailButton = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    RQFHeader_t* Header = nullptr; // the copy being edited, while shown

    void FormShow() override;
    void DetailButtonClick();
    void OKButtonClick();

private:
    TRQFCommentField Comment;
};

extern TRQFIndexColorOptDlg* RQFIndexColorOptDlg;
