#include "dialogs/ProgressDlg.h"

#include <algorithm>
#include <utility>

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QWindow>

TProgressForm* ProgressForm = nullptr;

namespace {

ProgressHook_t& Hook() {
    static ProgressHook_t hook;
    return hook;
}

int SessionDepth = 0; // sessions alive; only the outermost disables and enables the frame

// Events are handled at the first report of an operation and then at most once per interval:
// about as often as a screen refreshes, not thousands of times a second; each round repaints
// the bar, which costs the style a good part of a millisecond.
constexpr qint64 EventInterval = 16; // milliseconds
QElapsedTimer SinceEvents;           // invalid: handle them at the next report

} // namespace

TProgressForm::TProgressForm(QWidget* owner) : TForm(nullptr), Owner(owner) {
    setObjectName(QStringLiteral("ProgressForm"));
    setWindowTitle(QStringLiteral("Progress"));
    // Shown beside the running operation, never as a modal loop of its own.
    setModal(false);
    Position = poDesktopCenter;
    setFixedSize(472, 79);

    InfoPanel = new QLabel(this);
    InfoPanel->setObjectName(QStringLiteral("InfoPanel"));
    InfoPanel->setGeometry(16, 12, 337, 25);
    InfoPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
    InfoPanel->setIndent(4);
    InfoPanel->setAutoFillBackground(true);
    InfoPanel->setBackgroundRole(QPalette::Base);

    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(369, 12, 88, 25);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(16, 51, 441, 16);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    // The bar shows no text: it need not format one in the user's locale at every step.
    ProgressBar->setFormat(QString());
    ProgressBar->setLocale(QLocale::c());

    SetDefaultButton(CancelButton);
    // No close box: Escape, Enter and close requests are ignored as well.
    SetCloseBox(false);
}

void TProgressForm::SetInfo(const QString& text) {
    InfoPanel->setText(text);
}

void TProgressForm::FormShow() {
    Cancelled = false;
}

void TProgressForm::showEvent(QShowEvent* event) {
    // Kept above the frame by the window system, as a dialog of it.
    if (Owner && windowHandle())
        if (QWindow* frame = Owner->window()->windowHandle())
            windowHandle()->setTransientParent(frame);
    TForm::showEvent(event);
}

bool ProgressCallBack(int pos, int max) {
    QProgressBar* bar = ProgressForm ? ProgressForm->ProgressBar : nullptr;
    if (!SinceEvents.isValid() || SinceEvents.elapsed() >= EventInterval) {
        // The bar is drawn with the value it was given last, with everything else waiting.
        if (bar)
            bar->setUpdatesEnabled(true);
        TApplication::ProcessMessages();
        SinceEvents.start();
    }
    bool cancelled = false;
    if (bar) {
        // Not drawn at once for every step it moves: at the next round of events.
        bar->setUpdatesEnabled(false);
        // An empty range would show Qt's busy animation instead of an empty bar.
        const int range = std::max(max, 1);
        if (bar->maximum() != range)
            bar->setRange(0, range);
        // Qt ignores a value outside the range; the bar keeps to its ends instead.
        bar->setValue(std::clamp(pos, 0, range));
        cancelled = ProgressForm->Cancelled;
    }
    if (Hook())
        Hook()(pos, max);
    return cancelled;
}

ProgressHook_t SetProgressHook(ProgressHook_t hook) {
    return std::exchange(Hook(), std::move(hook));
}

TProgressSession::TProgressSession() {
    if (SessionDepth++ > 0)
        return;
    SinceEvents.invalidate();
    if (TApplication* app = Application())
        Frame = app->MainForm();
    if (Frame)
        Frame->setEnabled(false);
    if (ProgressForm) {
        ProgressForm->SetInfo(QString());
        ProgressForm->CancelButton->setEnabled(false);
        ProgressForm->show();
    }
}

TProgressSession::~TProgressSession() {
    if (--SessionDepth > 0)
        return;
    if (ProgressForm) {
        ProgressForm->setVisible(false);
        ProgressForm->ProgressBar->setUpdatesEnabled(true);
    }
    if (Frame)
        Frame->setEnabled(true);
}
