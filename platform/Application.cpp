/*
 * Runs the event loop behind an exception barrier, owns the start-up forms and delays closing
 * during long operations. Events pass through notify, which turns an escaping exception into a box
 * owned by the main form. Busy guards share one counter and one close flag, and the last guard to
 * go posts the remembered close.
 */
#include "platform/Application.h"

#include <exception>

#include <QWidget>

#include "platform/Messages.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    InstallShowErrorBox();
    InstallFormFont();
}

TApplication::~TApplication() {
    DestroyForms();
    SetMessageMainWindow(nullptr);
}

void TApplication::DestroyForms() {
    while (!Forms.empty()) {
        // Taken off the list before it runs, so the vector is already consistent if a form's
        // destructor gets back here. Going backwards keeps the main form alive until the forms
        // constructed with it have gone.
        auto destroy = std::move(Forms.back());
        Forms.pop_back();
        destroy();
    }
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    // An exception must not unwind into Qt's event loop: show it here and let the loop go on.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowException(QStringLiteral("Unknown exception"));
    }
    return false;
}

void TApplication::ShowException(const QString& text) {
    MessageBoxInfo box;
    box.Kind = MessageKind::Exception;
    box.Caption = applicationName();
    box.Text = text;
    box.Icon = QMessageBox::Critical;
    box.Buttons = QMessageBox::Ok;
    box.Owner = MainForm();
    ShowMessageBox(box);
}

void TApplication::SetMainForm(QWidget* form) {
    Main = form;
    SetMessageMainWindow(form);
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents();
}

namespace {
int BusyCount = 0;
bool CloseRequested = false;
} // namespace

TBusyGuard::TBusyGuard() {
    ++BusyCount;
}

TBusyGuard::~TBusyGuard() {
    // With two nested guards the inner one brings the count from 2 to 1 and does nothing; the
    // outer one reaches 0 and posts the close.
    if (--BusyCount == 0 && CloseRequested) {
        CloseRequested = false;
        // Closed once the operation's own handler has returned.
        if (TApplication* app = Application())
            if (QWidget* main = app->MainForm())
                QMetaObject::invokeMethod(main, &QWidget::close, Qt::QueuedConnection);
    }
}

bool TBusyGuard::Active() {
    return BusyCount > 0;
}

void TBusyGuard::RequestClose() {
    CloseRequested = true;
}

TApplication* Application() {
    return qobject_cast<TApplication*>(QCoreApplication::instance());
}
