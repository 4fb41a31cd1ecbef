#pragma once
// The 44-byte window-placement record kept for the frame between runs: length, flags, show
// state, the minimised and maximised positions and the restored window's rectangle, each field
// a little-endian signed 32-bit word.
#include <array>
#include <cstdint>

class QWidget;

struct WindowPlacement_t {
    static constexpr int Size = 44;
    enum : std::int32_t { SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3 };

    std::int32_t length = Size;
    std::int32_t flags = 0;
    std::int32_t showCmd = SW_SHOWNORMAL;
    std::int32_t ptMinPosition[2] = {-1, -1};
    std::int32_t ptMaxPosition[2] = {-1, -1};
    std::int32_t rcNormalPosition[4] = {0, 0, 0, 0}; // left, top, right, bottom

    std::array<std::uint8_t, Size> ToBytes() const;
    static WindowPlacement_t FromBytes(const std::uint8_t* bytes);
};

// The record of a top-level window: its normal geometry and its state.
WindowPlacement_t GetWindowPlacement(const QWidget* window);
// Puts the window at the record's normal rectangle and state; a rectangle wholly outside every
// screen is moved onto the primary screen.
void SetWindowPlacement(QWidget* window, const WindowPlacement_t& placement);
