#pragma once
// The single entry point for every message box of the program: the readers' error box, the
// message dialogs, plain messages and Win32-style boxes. A test hook records boxes instead of
// showing them, so that no test ever waits for a user.
#include <functional>
#include <vector>

#include <QMessageBox>
#include <QString>

class QWidget;

// Where a box comes from; lets a test tell the kinds apart.
enum class MessageKind {
    ShowError,   // xlShowError: the readers' error box
    Exception,   // an exception shown by the application object
    MessageDlg,  // a message dialog of a given type
    ShowMessage, // a plain message with an OK button
    MessageBox,  // a Win32-style box with a style word
};

// Everything a box shows.
struct MessageBoxInfo {
    MessageKind Kind = MessageKind::ShowMessage;
    QString Caption;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
    QWidget* Owner = nullptr; // null: a box of its own on the desktop
};

// Gives the button that closed the box.
using MessageHook_t = std::function<QMessageBox::StandardButton(const MessageBoxInfo& box)>;

// Replaces the hook that every box goes to instead of the screen; gives the previous one. An
// empty hook shows the boxes again.
MessageHook_t SetMessageHook(MessageHook_t hook);

// Shows the box modally (or hands it to the hook) and gives the button that closed it; closing
// a box with its close box counts as its escape button.
QMessageBox::StandardButton ShowMessageBox(const MessageBoxInfo& box);

// Records every box while it lives and answers each one with Answer; without an answer it takes
// OK, else Yes, else the box's first button. Restores the previous hook when destroyed.
class MessageRecorder {
public:
    explicit MessageRecorder(QMessageBox::StandardButton answer = QMessageBox::NoButton);
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<MessageBoxInfo> Boxes;
    QMessageBox::StandardButton Answer;

private:
    MessageHook_t Previous;
};

// The main window that owns the error boxes; null until the program has one.
void SetMessageMainWindow(QWidget* window);
QWidget* MessageMainWindow();

// The error box of the readers: modal, owned by the main window, captioned "エラー", with the
// error icon and an OK button.
void ShowErrorBox(const QString& text);
// The box of a file that could not be opened or read: the stream's text, then the file's path,
// captioned "エラー" like the readers' box.
void ShowFileErrorBox(const QString& streamText, const QString& path);
// Makes xlShowError show ShowErrorBox.
void InstallShowErrorBox();

// Message dialogs: a type picks icon and caption, a set of buttons, a modal result.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
using TMsgDlgButtons = unsigned;
enum : TMsgDlgButtons {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
};
// Modal results, numbered as the forms number them.
enum : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};
// Shows a message dialog owned by the active window; gives the modal result of the button.
int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
// A plain message captioned with the application's name, with an OK button.
void ShowMessage(const QString& text);

// Win32-style boxes: the low four bits of the style choose the buttons, the next four the icon.
enum : unsigned {
    MB_OK = 0x00,
    MB_OKCANCEL = 0x01,
    MB_ABORTRETRYIGNORE = 0x02,
    MB_YESNOCANCEL = 0x03,
    MB_YESNO = 0x04,
    MB_RETRYCANCEL = 0x05,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };
// Shows the box (owned by owner, none when null) and gives the ID of the button that closed it.
int MessageBoxA(QWidget* owner, const QString& text, const QString& caption, unsigned style);
