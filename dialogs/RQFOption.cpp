/*
 * Runs the RQF option dialogs on copies of a header and converts the header's fixed-size comment
 * to and from text. A copy is bound to the dialog's Header during ShowModal and replaces the
 * caller's record only after mrOk, so cancelling leaves the record untouched. The comment is
 * handled as Shift-JIS bytes that need no terminating 0 when they fill the whole field.
 */
#include "dialogs/RQFOption.h"

#include <cstring>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/RQFDetailOpt.h"
#include "dialogs/RQFDirectColorOpt.h"
#include "dialogs/RQFIndexColorOpt.h"
#include "platform/Form.h"
#include "platform/Messages.h"
#include "platform/ShiftJis.h"

namespace {

// The gap from 0xA0 to 0xDF is treated as single bytes; in Shift-JIS the half-width katakana lie
// there.
bool IsLeadByte(u8 b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFE);
}

bool IsDirectCode(u8 psm) {
    return psm == PSMCT32 || psm == PSMCT24 || psm == PSMCT16 || psm == PSMCT16S;
}

// Points a dialog's Header at a record for as long as it is shown.
template <class Dialog> class HeaderBinding {
public:
    HeaderBinding(Dialog* dialog, RQFHeader_t* header) : Form(dialog) { Form->Header = header; }
    // This also runs when an exception leaves ShowModal, so the dialog does not keep a pointer to
    // a local record that is gone.
    ~HeaderBinding() { Form->Header = nullptr; }
    HeaderBinding(const HeaderBinding&) = delete;
    HeaderBinding& operator=(const HeaderBinding&) = delete;

private:
    Dialog* Form;
};

} // namespace

u16 ShowRQFSaveOptionDlg(RQFHeader_t* header, u32* saveOption) {
    RQFHeader_t local;
    std::memcpy(&local, header, sizeof local);
    int result = mrCancel;
    if (IsDirectCode(local.PixelFormat)) {
        if (!RQFDirectColorOptDlg)
            return 2;
        HeaderBinding binding(RQFDirectColorOptDlg, &local);
        RQFDirectColorOptDlg->SaveOption = *saveOption;
        result = RQFDirectColorOptDlg->ShowModal();
        *saveOption = RQFDirectColorOptDlg->SaveOption;
    } else if (RQFIsIndexed(local.PixelFormat)) {
        // The direct dialog must exist here too, although it is not shown, because its SaveOption
        // carries the word.
        if (!RQFIndexColorOptDlg || !RQFDirectColorOptDlg)
            return 2;
        // The option word lives in the direct dialog for both.
        HeaderBinding binding(RQFIndexColorOptDlg, &local);
        RQFDirectColorOptDlg->SaveOption = *saveOption;
        result = RQFIndexColorOptDlg->ShowModal();
        *saveOption = RQFDirectColorOptDlg->SaveOption;
    } else {
        return 12;
    }
    if (result != mrOk)
        return 2;
    std::memcpy(header, &local, sizeof local);
    return 0;
}

void ShowRQFDetailDlg(RQFHeader_t* header) {
    if (!header || !RQFDetailOptDlg)
        return;
    RQFHeader_t copy;
    std::memcpy(&copy, header, sizeof copy);
    int result = mrCancel;
    {
        HeaderBinding binding(RQFDetailOptDlg, &copy);
        result = RQFDetailOptDlg->ShowModal();
    }
    if (result == mrOk)
        std::memcpy(header, &copy, sizeof copy);
}

QByteArray RQFCommentBytes(const RQFHeader_t& header) {
    const char* bytes = reinterpret_cast<const char*>(header.Comment);
    // The search is bounded by the field size, since a comment that fills the field has no 0 to
    // stop at.
    const void* end = std::memchr(bytes, 0, RQF_COMMENT_SIZE);
    return QByteArray(bytes, end ? static_cast<const char*>(end) - bytes : RQF_COMMENT_SIZE);
}

QString RQFCommentText(const RQFHeader_t& header) {
    return FromShiftJis(RQFCommentBytes(header));
}

// Copies byte by byte while tracking character boundaries. With 27 single-byte characters followed
// by a two-byte one, the lead byte lands at index 27 and the loop ends with it pending; i steps
// back to 27 and the final fill overwrites that byte with 0.
void StoreRQFComment(RQFHeader_t* header, const QByteArray& bytes) {
    int i = 0;
    bool leadPending = false;
    while (i < RQF_COMMENT_SIZE && i < bytes.size()) {
        const u8 b = u8(bytes[i]);
        if (b == 0)
            break;
        header->Comment[i] = b;
        // A second byte is not tested as a lead byte, because the two ranges overlap and the
        // pairing would otherwise slip by one.
        if (leadPending)
            leadPending = false;
        else if (IsLeadByte(b))
            leadPending = true;
        ++i;
    }
    // A lead byte whose second byte did not fit is dropped.
    if (leadPending)
        --i;
    std::memset(header->Comment + i, 0, std::size_t(RQF_COMMENT_SIZE - i));
}

QString TRQFCommentField::Show(const RQFHeader_t& header) {
    ShownBytes = RQFCommentBytes(header);
    ShownText = FromShiftJis(ShownBytes);
    return ShownText;
}

void TRQFCommentField::Store(RQFHeader_t* header, const QString& text) const {
    if (text == ShownText) {
        const QByteArray bytes = ShownBytes;
        // ShownBytes comes from RQFCommentBytes and so holds at most RQF_COMMENT_SIZE bytes, which
        // fits the field.
        std::memset(header->Comment, 0, RQF_COMMENT_SIZE);
        std::memcpy(header->Comment, bytes.constData(), std::size_t(bytes.size()));
        return;
    }
    StoreRQFComment(header, ToShiftJis(text));
}

// Installs the top-level layouts of bevel and dlg. A widget can have only one layout, so this is
// called once per dialog, after its controls exist.
void LayOutRQFOptionDlg(TForm* dlg, QLabel* fileTypeInfo, QFrame* bevel, QLayout* groups,
                        QLabel* commentTag, QLineEdit* commentEdit, QPushButton* detail,
                        QPushButton* ok, QPushButton* cancel) {
    auto* comment = new QHBoxLayout;
    comment->addWidget(commentTag);
    comment->addWidget(commentEdit, 1);
    auto* inner = new QVBoxLayout(bevel);
    inner->addLayout(groups);
    inner->addLayout(comment);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(detail);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* outer = new QVBoxLayout(dlg);
    outer->addWidget(fileTypeInfo);
    outer->addWidget(bevel);
    outer->addLayout(buttons);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    dlg->SetDefaultButton(ok);
    dlg->SetCancelButton(cancel);
}
