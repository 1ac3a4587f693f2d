#pragma once

// Turns raw capture events into the message parameters the receiving code
// expects: the keyboard and mouse message numbers and their records.

#include <optional>

#include "panels/input_records.h"

namespace nurak::panels {

struct KeyMessage {
    uint32_t message = 0;  // WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP
    KeyboardEventRecord record;
};

struct MouseMessage {
    uint32_t message = 0;  // WM_MOUSEMOVE ... WM_XBUTTONUP, WM_MOUSEHWHEEL
    MouseEventRecord record;
};

// Keeps the state of Alt and Ctrl across key events, since Windows tells a
// key pressed with Alt (and without Ctrl) as a system key.
class InputTranslator {
  public:
    // Forgets which modifiers are held (a new capture starts).
    void Reset();

    // Nothing for keys without a virtual key and for non-key events.
    std::optional<KeyMessage> Key(const RawInputEvent& event);

    // Nothing for key events, for button releases of wheels and for buttons
    // Windows has no message for.
    static std::optional<MouseMessage> Mouse(const RawInputEvent& event);

  private:
    bool altHeld() const { return leftAlt_ || rightAlt_; }
    bool ctrlHeld() const { return leftCtrl_ || rightCtrl_; }

    bool leftAlt_ = false;
    bool rightAlt_ = false;
    bool leftCtrl_ = false;
    bool rightCtrl_ = false;
};

}  // namespace nurak::panels
