#pragma once
// Driving a shown form as a user does: keys to the focused control, mouse clicks on buttons, and
// a modal loop run with something to do inside it.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include "platform/Form.h"

// Qt's own entry for a key that may be a shortcut (a mnemonic, say), as its test library uses it.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString& text,
                                               bool autorep, ushort count);

// A key press and release, sent where the keyboard would send it: first to the shortcuts, then
// to the form's focused control, from which an unused key goes on to the form.
inline void PressKey(QWidget* form, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // A shown modal form is the active window; shortcuts act in the active window only.
    if (form->isVisible() && !form->isActiveWindow()) {
        form->activateWindow();
        QApplication::processEvents();
    }
    QWidget* target = form->focusWidget() ? form->focusWidget() : form;
    const QString text = key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde
                             ? QString(QChar(key)).toLower()
                             : QString();
    if (qt_sendShortcutOverrideEvent(target, 0, key, modifiers, text, false, 1))
        return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

// A left click in the middle of the button.
inline void ClickMouse(QAbstractButton* button) {
    const QPointF centre = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(button, &release);
}

// Shows the form with its real modal loop (or lets show do it, as the command that shows it)
// and runs inside once the loop runs; a form still open after a few seconds fails the test and
// is ended, so no test waits for ever.
inline int RunModal(TForm* form, const std::function<void()>& inside,
                    const std::function<void()>& show = {}) {
    QTimer::singleShot(0, form, inside);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, form, [form] {
        ADD_FAILURE() << "the form stayed open";
        form->done(-1);
    });
    guard.start(5000);
    if (!show)
        return form->ShowModal();
    show();
    return form->ModalResult();
}
