#pragma once

// The records a capture hands to its target window, laid out like the
// records of the Windows low-level hooks the receiving code was written
// against, and the raw events the capture backends report.

#include <cstdint>

namespace nurak::panels {

// lParam of a keyboard capture message, valid while the message is handled.
struct KeyboardEventRecord {
    uint32_t vkCode = 0;
    uint32_t scanCode = 0;
    uint32_t flags = 0;
    uint32_t time = 0;
    uintptr_t extraInfo = 0;
};

// KeyboardEventRecord::flags
inline constexpr uint32_t kKeyFlagExtended = 0x01;
inline constexpr uint32_t kKeyFlagAltDown = 0x20;
inline constexpr uint32_t kKeyFlagUp = 0x80;

// lParam of a mouse capture message, valid while the message is handled.
struct MouseEventRecord {
    int32_t x = 0;  // screen coordinates
    int32_t y = 0;
    // High word: X button 1 or 2 for WM_XBUTTONDOWN/UP, the signed wheel
    // delta for the wheel messages.
    uint32_t mouseData = 0;
    uint32_t flags = 0;
    uint32_t time = 0;
};

// Horizontal wheel; the vertical one and the buttons are in ui/window_messages.h.
inline constexpr uint32_t WM_MOUSEHWHEEL = 0x020E;
inline constexpr int32_t kWheelDelta = 120;

// One input event as a backend saw it, before it becomes a message.
struct RawInputEvent {
    enum class Kind : uint8_t { KeyDown, KeyUp, ButtonDown, ButtonUp, Move, Wheel, HWheel };

    Kind kind = Kind::Move;
    // Keys: the Linux input key code (KEY_*, the X keycode minus 8).
    // Buttons: 1 left, 2 middle, 3 right, 8 back, 9 forward (X numbering).
    uint32_t code = 0;
    int32_t x = 0;  // pointer position on the screen
    int32_t y = 0;
    // Wheels: 120 a notch; away from the user and to the right are positive.
    int32_t delta = 0;
    uint32_t time = 0;  // milliseconds, as the source counts them

    bool IsKey() const { return kind == Kind::KeyDown || kind == Kind::KeyUp; }
};

}  // namespace nurak::panels
