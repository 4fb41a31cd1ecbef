#pragma once
// RQF save options of a direct-colour image: the pixel code, the comment and the way to the
// detail dialog.
#include "base/xlTypes.h"
#include "dialogs/RQFOption.h"
#include "formats/RQFFormat.h"
#include "platform/Form.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TRadioGroup;

class TRQFDirectColorOptDlg : public TForm {
    Q_OBJECT
public:
    explicit TRQFDirectColorOptDlg(QWidget* owner = nullptr);
    ~TRQFDirectColorOptDlg() override;

    QLabel* FileTypeInfoLabel = nullptr;
    QFrame* ClientFrameBevel = nullptr;
    TRadioGroup* PixelFormatGroup = nullptr;
    QLabel* CommentTag = nullptr;
    QLineEdit* CommentEdit = nullptr;
    QPushButton* DetailButton = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    RQFHeader_t* Header = nullptr; // the copy being edited, while shown
    u32 SaveOption = 0;            // the writer's option word, handed back unchanged

    void FormShow() override;
    void DetailButtonClick();
    void OKButtonClick();

private:
    TRQFCommentField Comment;
};

extern TRQFDirectColorOptDlg* RQFDirectColorOptDlg;
