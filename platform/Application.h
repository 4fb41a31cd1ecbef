#pragma once
// The application object: every exception that leaves an event handler is shown in an error box
// and the event loop goes on, as the readers' and streams' errors expect.
#include <functional>
#include <vector>

#include <QApplication>
#include <QPointer>

#include "platform/Form.h"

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

    // Makes a start-up form: stores it in its global, runs its create handler (an exception
    // there is shown and start-up goes on) and keeps it until DestroyForms. The first widget
    // made becomes the main form. An exception from the constructor passes to the caller.
    template <class T> T* CreateForm(T*& global) {
        global = nullptr;
        T* form = new T(static_cast<QWidget*>(MainForm()));
        global = form;
        Forms.push_back([form, &global] {
            global = nullptr;
            delete form;
        });
        if constexpr (std::is_base_of_v<QWidget, T>)
            if (!MainForm())
                SetMainForm(form);
        if constexpr (requires { form->FormCreate(); })
            CatchToErrorBox([form] { form->FormCreate(); });
        else if constexpr (requires { form->DataModuleCreate(); })
            CatchToErrorBox([form] { form->DataModuleCreate(); });
        return form;
    }
    // Destroys the start-up forms, the last made first.
    void DestroyForms();

private:
    QPointer<QWidget> Main;
    std::vector<std::function<void()>> Forms;
};

// While one lives a long operation runs: the frame and the image windows refuse to close, and
// a quit asked for meanwhile happens once the last guard has gone.
class TBusyGuard {
public:
    TBusyGuard();
    ~TBusyGuard();
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

    static bool Active();
    // Remembers that the main form was asked to close while busy.
    static void RequestClose();
};

// The running application object; null when the program made a plain QApplication.
TApplication* Application();
