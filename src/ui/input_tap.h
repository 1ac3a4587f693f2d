#pragma once

// Watches the key and mouse input that reaches the program's own windows,
// for input capture where the desktop gives no global view of it (Wayland
// without X access, no display). Events come as plain records; a handler
// may keep an event from the window it was meant for.

#include <cstdint>
#include <functional>
#include <memory>

namespace nurak::ui {

struct InputTapEvent {
    enum class Kind : uint8_t { KeyDown, KeyUp, ButtonDown, ButtonUp, Move, Wheel, HWheel };

    Kind kind = Kind::Move;
    uint32_t keyCode = 0;  // Linux input key code (KEY_*); 0 when the key is unknown
    int button = 0;        // 1 left, 2 middle, 3 right, 8 back, 9 forward
    int x = 0;             // screen position of the pointer
    int y = 0;
    int delta = 0;      // wheels: 120 a notch; away from the user and to the right are positive
    uint32_t time = 0;  // milliseconds
};

class InputTap {
  public:
    // Gives true to keep the event from its window.
    using Handler = std::function<bool(const InputTapEvent&)>;

    InputTap();
    ~InputTap();
    InputTap(const InputTap&) = delete;
    InputTap& operator=(const InputTap&) = delete;

    // Starts watching every window of the program; replaces the handler of
    // a running tap. False when there is no GUI application. UI thread only.
    bool Start(Handler handler);
    void Stop();
    bool IsActive() const;

  private:
    class Filter;
    std::unique_ptr<Filter> filter_;
};

}  // namespace nurak::ui
