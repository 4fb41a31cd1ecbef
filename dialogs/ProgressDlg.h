#pragma once
// The progress window of long operations: a phase text, a bar and a Cancel button that stays
// disabled; ProgressCallBack moves the bar and keeps the windows painting meanwhile.
#include <functional>

#include <QPointer>
#include <QString>

#include "platform/Application.h"
#include "platform/Form.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TProgressForm : public TForm {
    Q_OBJECT
public:
    // A window of its own: owner (the frame) only keeps it in front as its transient parent,
    // since a child of the frame would be disabled with the frame.
    explicit TProgressForm(QWidget* owner = nullptr);

    QLabel* InfoPanel = nullptr;
    QPushButton* CancelButton = nullptr;
    QProgressBar* ProgressBar = nullptr;

    bool Cancelled = false; // cleared at each showing; nothing sets it

    void SetInfo(const QString& text);
    void FormShow() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<QWidget> Owner;
};

extern TProgressForm* ProgressForm;

// The progress hook of the reductions and conversions: handles the waiting events, then shows
// pos of max on the bar (pos kept within 0 .. max). Gives Cancelled, which is false.
bool ProgressCallBack(int pos, int max);

// A test hook run at the end of every ProgressCallBack; it may look at the windows or raise.
using ProgressHook_t = std::function<void(int pos, int max)>;
ProgressHook_t SetProgressHook(ProgressHook_t hook);

// One long operation: while it lives the frame is disabled, the windows refuse to close and the
// progress window shows (text empty, Cancel disabled); however the operation ends, the window
// is hidden and the frame enabled again.
class TProgressSession {
public:
    TProgressSession();
    ~TProgressSession();
    TProgressSession(const TProgressSession&) = delete;
    TProgressSession& operator=(const TProgressSession&) = delete;

private:
    TBusyGuard Busy;
    QPointer<QWidget> Frame;
};
