#pragma once
// The base of every dialog and window form: a modal loop with numbered results, the create and
// show hooks, where the form appears, the default and cancel buttons, the close box, and the
// one form font of the program.
#include <functional>

#include <QDialog>
#include <QFont>

class QAbstractButton;
class QPushButton;

// The form font: the proportional Japanese gothic the forms were designed with, 12 pixels high.
QFont FormFont();
// Makes "ＭＳ Ｐゴシック" resolve to the installed gothic and sets the form font as the
// application's default, whatever the desktop's size.
void InstallFormFont();

// Where a form appears each time it is shown.
enum TPosition {
    poDesigned,        // where it was put (or where the window system puts it)
    poDesktopCenter,   // the centre of the screen
    poMainFormCenter,  // centred on the main form
    poOwnerFormCenter, // centred on the owner widget's window
};

class TForm : public QDialog {
    Q_OBJECT
public:
    explicit TForm(QWidget* owner = nullptr, Qt::WindowFlags flags = {});
    ~TForm() override;

    // Shows the form modally (or hands it to the modal hook) and gives its modal result: the
    // number a button or handler set, mrCancel when it was closed otherwise.
    int ShowModal();
    int ModalResult() const { return Result; }
    // Setting a result other than mrNone ends the modal loop with it.
    void SetModalResult(int result);

    // OnCreate and OnShow. FormCreate runs once, after the constructor (CreateForm calls it);
    // FormShow each time the form is shown.
    virtual void FormCreate() {}
    virtual void FormShow() {}

    TPosition Position = poDesigned;

    // The button Enter presses (it keeps the default look); the button Escape presses.
    void SetDefaultButton(QPushButton* button);
    void SetCancelButton(QPushButton* button);
    QPushButton* DefaultButton() const { return Default; }
    QPushButton* CancelButton() const { return Cancel; }
    // Without the close box the form also ignores Escape and Enter and every close request.
    void SetCloseBox(bool shown);
    bool HasCloseBox() const { return CloseBox; }

    // Binds a button: a click runs onClick, then, when modalResult is not mrNone, ends the loop
    // with it. An exception from onClick goes to the application's error box and the form stays
    // open.
    void BindButton(QAbstractButton* button, int modalResult, std::function<void()> onClick = {});

    // The control that gets the focus when the form shows next; null keeps Qt's choice.
    void SetActiveControl(QWidget* control);

public slots:
    // The close box (and any programmatic reject) ends with mrCancel without pressing a button.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void DoShow();
    void PlaceForm();

    int Result = 0;
    bool Hooked = false; // shown through the modal hook, not on screen
    bool CloseBox = true;
    QPushButton* Default = nullptr;
    QPushButton* Cancel = nullptr;
    QWidget* Active = nullptr;
};

// A test hook that stands in for the modal loop: it gets the form after its show handler ran,
// may set controls and call handlers, and gives the modal result (mrNone takes the result the
// form was given, or mrCancel).
using ModalHook_t = std::function<int(TForm* form)>;
ModalHook_t SetModalHook(ModalHook_t hook);

// Runs fn; an exception it raises goes to the application's error box. False when one did.
bool CatchToErrorBox(const std::function<void()>& fn);
// Shows the text of the exception being handled in the application's error box.
void ShowCurrentException();
