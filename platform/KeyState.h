#pragma once
// Whether a modifier key is held down right now.
#include <functional>

enum : int { VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12 };

// Negative while the key is down, 0 otherwise.
short GetKeyState(int virtualKey);

// Tests decide which keys count as down; an empty hook asks the keyboard again.
using KeyStateHook_t = std::function<bool(int virtualKey)>;
KeyStateHook_t SetKeyStateHook(KeyStateHook_t hook);
