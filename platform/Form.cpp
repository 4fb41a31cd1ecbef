/*
 * Implements the modal form base: showing, placing, closing and reporting a numbered result.
 * ShowModal either runs Qt's modal loop, where showEvent triggers the show steps, or calls those
 * steps itself and lets the hook stand in for the loop. Buttons, the close box and Escape end in
 * SetModalResult or reject, which record Result and finish the dialog unless it is hooked.
 * Exceptions from show and click handlers become an error box instead of reaching Qt's event code.
 */
#include "platform/Form.h"

#include <exception>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "platform/Application.h"
#include "platform/Messages.h"

namespace {

ModalHook_t& Hook() {
    static ModalHook_t hook;
    return hook;
}

const QString DesignFontName = QStringLiteral("ＭＳ Ｐゴシック");

} // namespace

QFont FormFont() {
    QFont font(DesignFontName);
    // A size in pixels keeps the text height independent of the screen's DPI.
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void InstallFormFont() {
    // The substitutes are tried in this order when the design font is not installed.
    QFont::insertSubstitutions(DesignFontName,
                               {QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック"),
                                QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP")});
    QApplication::setFont(FormFont());
}

ModalHook_t SetModalHook(ModalHook_t hook) {
    return std::exchange(Hook(), std::move(hook));
}

// Call this only while an exception is being handled: the bare throw below rethrows it to learn
// its type, and with none active it would end the program.
void ShowCurrentException() {
    QString text;
    try {
        throw;
    } catch (const std::exception& error) {
        text = QString::fromUtf8(error.what());
    } catch (...) {
        text = QStringLiteral("Unknown exception");
    }
    if (TApplication* app = Application()) {
        app->ShowException(text);
    } else {
        MessageBoxInfo box;
        box.Kind = MessageKind::Exception;
        box.Caption = QCoreApplication::applicationName();
        box.Text = text;
        box.Icon = QMessageBox::Critical;
        ShowMessageBox(box);
    }
}

bool CatchToErrorBox(const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}

// ---------------------------------------------------------------------------------------------

TForm::TForm(QWidget* owner, Qt::WindowFlags flags)
    : QDialog(owner, flags ? flags
                           : Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                 Qt::WindowCloseButtonHint) {
    setFont(FormFont());
    setModal(true);
}

TForm::~TForm() = default;

int TForm::ShowModal() {
    // Clears the result of an earlier showing, so it cannot be returned again.
    Result = mrNone;
    if (Hook()) {
        // Set before the show steps, so that a result given in FormShow is only recorded; there is
        // no loop to end.
        Hooked = true;
        DoShow();
        int result = mrNone;
        try {
            result = Hook()(this);
        } catch (...) {
            // A reused form must not stay marked as hooked, or its buttons would no longer close
            // it.
            Hooked = false;
            throw;
        }
        Hooked = false;
        // The hook's own number comes first, then a result set by a handler, then mrCancel.
        if (result == mrNone)
            result = Result != mrNone ? Result : int(mrCancel);
        Result = result;
        return result;
    }
    const int result = exec();
    Result = result == mrNone ? int(mrCancel) : result;
    return Result;
}

void TForm::SetModalResult(int result) {
    Result = result;
    if (result != mrNone && !Hooked)
        done(result);
}

// Call this after the buttons are created. Push buttons in a dialog are auto-default, so a focused
// one would take Enter from the default button; only those that already exist are switched off
// here.
void TForm::SetDefaultButton(QPushButton* button) {
    Default = button;
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    if (button)
        button->setDefault(true);
}

void TForm::SetCancelButton(QPushButton* button) {
    Cancel = button;
}

void TForm::SetCloseBox(bool shown) {
    CloseBox = shown;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowCloseButtonHint, shown);
    flags.setFlag(Qt::WindowSystemMenuHint, shown);
    // Without the customize hint Qt may add the default title bar buttons again.
    flags.setFlag(Qt::CustomizeWindowHint, !shown);
    // Changing the flags hides a window that is already visible, so it then has to be shown again.
    setWindowFlags(flags);
}

void TForm::BindButton(QAbstractButton* button, int modalResult, std::function<void()> onClick) {
    connect(button, &QAbstractButton::clicked, this,
            [this, modalResult, onClick = std::move(onClick)] {
                // A handler that throws keeps the form open, because the modal result is applied
                // only after it succeeds.
                if (onClick && !CatchToErrorBox(onClick))
                    return;
                if (modalResult != mrNone)
                    SetModalResult(modalResult);
            });
}

// A hidden form only remembers the control, and DoShow focuses it later. The pointer is not owned
// and must stay valid until then.
void TForm::SetActiveControl(QWidget* control) {
    Active = control;
    if (control && isVisible())
        control->setFocus(Qt::OtherFocusReason);
}

// QDialog's close handling also calls this, so the close box ends here with mrCancel.
void TForm::reject() {
    if (!CloseBox)
        return;
    Result = mrCancel;
    if (!Hooked)
        done(mrCancel);
}

void TForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window, and
    // must not run FormShow again. For a hooked form ShowModal has already called DoShow.
    if (!event->spontaneous() && !Hooked)
        DoShow();
}

// Position is read before FormShow runs, so a change made there counts from the next showing.
// Focus comes last, so a control chosen in FormShow gets it. An error in FormShow is reported and
// the form still appears.
void TForm::DoShow() {
    PlaceForm();
    CatchToErrorBox([this] { FormShow(); });
    if (Active)
        Active->setFocus(Qt::OtherFocusReason);
}

void TForm::PlaceForm() {
    QWidget* centre = nullptr;
    QRect area;
    switch (Position) {
    case poDesigned:
        return;
    case poDesktopCenter:
        if (QScreen* screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
        break;
    case poMainFormCenter:
        centre = Application() ? Application()->MainForm() : nullptr;
        break;
    case poOwnerFormCenter:
        centre = parentWidget() ? parentWidget()->window() : nullptr;
        break;
    }
    if (centre)
        area = centre->frameGeometry();
    // With no screen, main form or owner to centre on, the form stays where it is.
    if (area.isEmpty())
        return;
    QRect frame = frameGeometry();
    // The frame includes the title bar, and move() places the frame's corner. A 400 by 300 frame
    // in a 1000 by 800 area at the origin goes to (300, 250).
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

void TForm::keyPressEvent(QKeyEvent* event) {
    // The Enter key of the number pad carries KeypadModifier, so it counts as plain.
    const bool plain =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && event->key() == Qt::Key_Escape) {
        // Escape presses the cancel button, so its handler runs; a form without one stays.
        if (CloseBox && Cancel && Cancel->isEnabled())
            Cancel->click();
        // Accepted even when no button was pressed; QDialog would otherwise reject the form on
        // Escape.
        event->accept();
        return;
    }
    // With a close box Enter goes on to QDialog, which presses the default button.
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !CloseBox) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm::closeEvent(QCloseEvent* event) {
    if (!CloseBox) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
