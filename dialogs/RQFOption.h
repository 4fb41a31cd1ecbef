#pragma once
// The RQF save options: picks the direct-colour or the indexed dialog by the header's pixel
// code, and the comment field both dialogs share.
#include <QByteArray>
#include <QString>

#include <cstddef>

#include "base/xlTypes.h"
#include "formats/RQFFormat.h"
#include "platform/RadioGroup.h"

class QFrame;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class TForm;

// Lets the user edit a copy of header; the copy replaces header only when the dialog ends with
// OK. saveOption goes to the dialog and comes back. 0 after OK; 2 when the dialog ended
// otherwise; 12 when PixelFormat is no PSM code (no dialog shown).
u16 ShowRQFSaveOptionDlg(RQFHeader_t* header, u32* saveOption);

// The detail dialog on a copy of header, copied back only when it ends with OK.
void ShowRQFDetailDlg(RQFHeader_t* header);

// The stored comment: its bytes up to the first 0 (all 28 when there is none).
QByteArray RQFCommentBytes(const RQFHeader_t& header);
// The stored comment as text, for the comment edit.
QString RQFCommentText(const RQFHeader_t& header);
// Stores Shift-JIS bytes as the comment: at most 28, never the lead byte of a character whose
// second byte does not fit, the rest 0.
void StoreRQFComment(RQFHeader_t* header, const QByteArray& bytes);

// Remembers the comment a dialog showed, so that OK can tell whether the user changed it.
class TRQFCommentField {
public:
    // The text to show for header's comment.
    QString Show(const RQFHeader_t& header);
    // Writes text into header: unchanged since Show, the stored bytes stay as they were, also
    // bytes that are no valid Shift-JIS; otherwise the text's Shift-JIS bytes.
    void Store(RQFHeader_t* header, const QString& text) const;

private:
    QString ShownText;
    QByteArray ShownBytes;
};

// Selects the item of group whose code is code; leaves the group as it is when none is.
template <std::size_t N> void SelectRQFCode(TRadioGroup* group, const u8 (&codes)[N], u8 code) {
    for (int i = 0; i < int(N); ++i)
        if (codes[i] == code)
            group->SetItemIndex(i);
}

// The code of group's selected item into *code; nothing when no item is selected.
template <std::size_t N>
void TakeRQFCode(const TRadioGroup* group, const u8 (&codes)[N], u8* code) {
    const int item = group->ItemIndex();
    if (item >= 0 && item < int(N))
        *code = codes[item];
}

// The layout both option dialogs share: the file-kind label, the bevel with the format groups
// above the comment row, then Detail on the left and OK and Cancel on the right; OK is the
// default button, Cancel the cancel button. The dialog keeps the size its contents need.
void LayOutRQFOptionDlg(TForm* dlg, QLabel* fileTypeInfo, QFrame* bevel, QLayout* groups,
                        QLabel* commentTag, QLineEdit* commentEdit, QPushButton* detail,
                        QPushButton* ok, QPushButton* cancel);
