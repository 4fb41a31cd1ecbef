/*
 * Tells whether Shift, Ctrl or Alt is down, asking the hook when one is set and otherwise the live
 * keyboard state.
 */
#include "platform/KeyState.h"

#include <utility>

#include <QGuiApplication>

namespace {

KeyStateHook_t& Hook() {
    static KeyStateHook_t hook;
    return hook;
}

Qt::KeyboardModifier ModifierOf(int virtualKey) {
    switch (virtualKey) {
    case VK_SHIFT:
        return Qt::ShiftModifier;
    case VK_CONTROL:
        return Qt::ControlModifier;
    case VK_MENU:
        return Qt::AltModifier;
    default:
        return Qt::NoModifier;
    }
}

} // namespace

short GetKeyState(int virtualKey) {
    bool down = false;
    if (Hook()) {
        down = Hook()(virtualKey);
    } else {
        const Qt::KeyboardModifier modifier = ModifierOf(virtualKey);
        down = modifier != Qt::NoModifier && (QGuiApplication::queryKeyboardModifiers() & modifier);
    }
    // Setting the top bit of a 16-bit short makes it negative, -32768, so callers can test for a
    // value below 0.
    return down ? short(0x8000) : short(0);
}

KeyStateHook_t SetKeyStateHook(KeyStateHook_t hook) {
    return std::exchange(Hook(), std::move(hook));
}
