#pragma once
// The RQF save options: picks the direct-colour or the indexed dialog by the header's pixel
// code, and the comment field both dialogs share.
#include <QByteArray>
#include <QString>

#include "base/xlTypes.h"
#include "formats/RQFFormat.h"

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
