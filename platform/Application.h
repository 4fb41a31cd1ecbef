#pragma once
// The application object: every exception that leaves an event handler is shown in an error box
// and the event loop goes on, as the readers' and streams' errors expect.
#include <QApplication>
#include <QPointer>

class QWidget;

class TApplication : public QApplication {
    Q_OBJECT
public:
    // Also makes xlShowError show its modal box.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // The box of an exception: the text with the error icon, captioned with the application's
    // name, owned by the main form.
    void ShowException(const QString& text);

    // The main form owns the error boxes.
    QWidget* MainForm() const { return Main.data(); }
    void SetMainForm(QWidget* form);

    // Handles the events waiting now (long operations keep the windows drawn with it).
    static void ProcessMessages();

private:
    QPointer<QWidget> Main;
};

// The running application object; null when the program made a plain QApplication.
TApplication* Application();
