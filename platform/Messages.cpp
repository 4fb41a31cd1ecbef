/*
 * Turns several styles of message call into one MessageBoxInfo and sends it through
 * ShowMessageBox, which either hands it to the hook or shows a modal QMessageBox. The callers
 * translate their own button and icon codes on the way in, and MessageDlg and MessageBoxA
 * translate the pressed button back on the way out. Error boxes belong to the registered main
 * window, while dialogs and plain messages belong to whichever window is active. The hook and the
 * main window are state shared by the whole program.
 */
#include "platform/Messages.h"

#include <utility>

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "base/xlError.h"

namespace {

MessageHook_t& Hook() {
    static MessageHook_t hook;
    return hook;
}

QPointer<QWidget>& MainWindow() {
    // QPointer turns null when the window is destroyed, so a later error box simply has no owner
    // instead of a dangling one.
    static QPointer<QWidget> window;
    return window;
}

QString ApplicationTitle() {
    return QCoreApplication::applicationName();
}

// The button a recorder answers with when the test named none.
QMessageBox::StandardButton DefaultAnswer(QMessageBox::StandardButtons buttons) {
    if (buttons & QMessageBox::Ok)
        return QMessageBox::Ok;
    if (buttons & QMessageBox::Yes)
        return QMessageBox::Yes;
    // Here the first button is the one with the lowest flag value, not the leftmost on screen:
    // Abort, Retry and Ignore give Abort, Retry and Cancel give Retry.
    for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1)
        if (buttons & bit)
            return QMessageBox::StandardButton(bit);
    return QMessageBox::NoButton;
}

struct ButtonResult {
    TMsgDlgButtons Flag;
    QMessageBox::StandardButton Button;
    int ModalResult;
};

// MessageDlg reads this table in both directions: from the requested flags to Qt's buttons, then
// from the pressed button to the modal result.
constexpr ButtonResult DialogButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbAll, QMessageBox::YesAll, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
};

struct TypeLook {
    QMessageBox::Icon Icon;
    const char* Caption; // null: the application's name
};

TypeLook LookOf(TMsgDlgType type) {
    switch (type) {
    case mtWarning:
        return {QMessageBox::Warning, "警告"};
    case mtError:
        return {QMessageBox::Critical, "エラー"};
    case mtInformation:
        return {QMessageBox::Information, "情報"};
    case mtConfirmation:
        return {QMessageBox::Question, "確認"};
    case mtCustom:
        break;
    }
    return {QMessageBox::NoIcon, nullptr};
}

// Style 0x24 has 4 in its low four bits, giving Yes and No here, and 0x20 in the next four, giving
// the question icon in StyleIcon. An unlisted button value falls back to OK, an unlisted icon
// value to no icon.
QMessageBox::StandardButtons StyleButtons(unsigned style) {
    switch (style & 0x0F) {
    case MB_OKCANCEL:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_ABORTRETRYIGNORE:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case MB_YESNOCANCEL:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO:
        return QMessageBox::Yes | QMessageBox::No;
    case MB_RETRYCANCEL:
        return QMessageBox::Retry | QMessageBox::Cancel;
    default:
        return QMessageBox::Ok;
    }
}

QMessageBox::Icon StyleIcon(unsigned style) {
    switch (style & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int ButtonID(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    // Covers OK and any button without an ID of its own; MessageBoxA deals with NoButton before it
    // calls this.
    default:
        return IDOK;
    }
}

} // namespace

MessageHook_t SetMessageHook(MessageHook_t hook) {
    return std::exchange(Hook(), std::move(hook));
}

QMessageBox::StandardButton ShowMessageBox(const MessageBoxInfo& box) {
    if (Hook())
        return Hook()(box);
    // A disabled owner (the frame during a long operation) would disable its box too.
    QWidget* owner = box.Owner && box.Owner->isEnabled() ? box.Owner : nullptr;
    QMessageBox dialog(box.Icon, box.Caption, box.Text, box.Buttons, owner);
    // Application modality blocks the program's other windows even when the box has no owner.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.exec();
    auto* clicked = dialog.clickedButton();
    // No button is known when the box ended without one; MessageDlg and MessageBoxA each turn
    // NoButton into a result of their own.
    if (!clicked)
        return QMessageBox::NoButton;
    return dialog.standardButton(clicked);
}

MessageRecorder::MessageRecorder(QMessageBox::StandardButton answer) : Answer(answer) {
    // The hook holds this, so the recorder must stay at one address, which its deleted copy
    // operations ensure. Nested recorders must be destroyed in reverse order, since each puts back
    // the hook it found.
    Previous = SetMessageHook([this](const MessageBoxInfo& box) {
        Boxes.push_back(box);
        return Answer != QMessageBox::NoButton ? Answer : DefaultAnswer(box.Buttons);
    });
}

MessageRecorder::~MessageRecorder() {
    SetMessageHook(std::move(Previous));
}

void SetMessageMainWindow(QWidget* window) {
    MainWindow() = window;
}

QWidget* MessageMainWindow() {
    return MainWindow().data();
}

void ShowErrorBox(const QString& text) {
    MessageBoxInfo box;
    box.Kind = MessageKind::ShowError;
    box.Caption = QStringLiteral("エラー");
    box.Text = text;
    box.Icon = QMessageBox::Critical;
    box.Buttons = QMessageBox::Ok;
    box.Owner = MessageMainWindow();
    ShowMessageBox(box);
}

void ShowFileErrorBox(const QString& streamText, const QString& path) {
    ShowErrorBox(streamText + QLatin1Char('\n') + path);
}

void InstallShowErrorBox() {
    xlSetShowErrorHandler([](const char* text) { ShowErrorBox(QString::fromUtf8(text)); });
}

int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, int) {
    const TypeLook look = LookOf(type);
    MessageBoxInfo box;
    box.Kind = MessageKind::MessageDlg;
    box.Caption = look.Caption ? QString::fromUtf8(look.Caption) : ApplicationTitle();
    box.Text = text;
    box.Icon = look.Icon;
    box.Buttons = QMessageBox::NoButton;
    // Flag bits outside the table are ignored, so a set made only of such bits ends up as a plain
    // OK box below.
    for (const auto& b : DialogButtons)
        if (buttons & b.Flag)
            box.Buttons |= b.Button;
    if (box.Buttons == QMessageBox::NoButton)
        box.Buttons = QMessageBox::Ok; // a box nobody can close helps no one
    box.Owner = QApplication::activeWindow();
    const QMessageBox::StandardButton pressed = ShowMessageBox(box);
    for (const auto& b : DialogButtons)
        if (b.Button == pressed)
            return b.ModalResult;
    // Reached when no table row matches, as with NoButton or a hook's answer such as Save: the
    // result is mrCancel if the box offered Cancel, otherwise mrNone.
    return (box.Buttons & QMessageBox::Cancel) ? mrCancel : mrNone;
}

void ShowMessage(const QString& text) {
    MessageBoxInfo box;
    box.Kind = MessageKind::ShowMessage;
    box.Caption = ApplicationTitle();
    box.Text = text;
    box.Buttons = QMessageBox::Ok;
    box.Owner = QApplication::activeWindow();
    ShowMessageBox(box);
}

int MessageBoxA(QWidget* owner, const QString& text, const QString& caption, unsigned style) {
    MessageBoxInfo box;
    box.Kind = MessageKind::MessageBox;
    box.Caption = caption;
    box.Text = text;
    box.Icon = StyleIcon(style);
    box.Buttons = StyleButtons(style);
    box.Owner = owner;
    const QMessageBox::StandardButton pressed = ShowMessageBox(box);
    // A lone OK button counts as pressed, while every other set gives IDCANCEL, even one without a
    // Cancel button: MB_YESNO closed this way gives IDCANCEL, not IDNO.
    if (pressed == QMessageBox::NoButton) // closed by its close box
        return (box.Buttons & QMessageBox::Cancel) ? IDCANCEL
               : box.Buttons == QMessageBox::Ok    ? IDOK
                                                   : IDCANCEL;
    return ButtonID(pressed);
}
