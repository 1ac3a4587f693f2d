/*
 * Converts the raw events a capture backend reports into the Windows-style message numbers and
 * records the receiving code expects. Key keeps the held state of both Alts and both Ctrls, looks
 * the code up in the key code table and picks the system variant when Alt is held without Ctrl.
 * Mouse is stateless: it copies position and time and packs wheel deltas and X button numbers into
 * the high word of mouseData. Reset clears the modifier state between captures.
 */
#include "panels/input_translator.h"

#include <linux/input-event-codes.h>

#include <algorithm>

#include "panels/key_codes.h"
#include "ui/window_messages.h"

namespace nurak::panels {

void InputTranslator::Reset() {
    leftAlt_ = rightAlt_ = leftCtrl_ = rightCtrl_ = false;
}

std::optional<KeyMessage> InputTranslator::Key(const RawInputEvent& event) {
    if (!event.IsKey()) return std::nullopt;
    const bool down = event.kind == RawInputEvent::Kind::KeyDown;
    // The modifier state changes before the lookup, so it is kept even for a modifier with no
    // table entry, for which nothing is returned.
    switch (event.code) {
        case KEY_LEFTALT:
            leftAlt_ = down;
            break;
        case KEY_RIGHTALT:
            rightAlt_ = down;
            break;
        case KEY_LEFTCTRL:
            leftCtrl_ = down;
            break;
        case KEY_RIGHTCTRL:
            rightCtrl_ = down;
            break;
        default:
            break;
    }
    const KeyCodeEntry* key = LookupEvdevKey(event.code);
    if (key == nullptr) return std::nullopt;

    // Alt's own press already counts as held, its release no longer does;
    // with Ctrl held (AltGr) Windows reports plain key messages.
    const bool system = altHeld() && !ctrlHeld();
    KeyMessage out;
    out.message =
        down ? (system ? ui::WM_SYSKEYDOWN : ui::WM_KEYDOWN) : (system ? ui::WM_SYSKEYUP : ui::WM_KEYUP);
    out.record.vkCode = key->vk;
    out.record.scanCode = key->scan;
    // Example: an extended key released while Alt is held gives 0x01 | 0x20 | 0x80 = 0xA1.
    out.record.flags =
        (key->extended ? kKeyFlagExtended : 0) | (altHeld() ? kKeyFlagAltDown : 0) | (down ? 0 : kKeyFlagUp);
    out.record.time = event.time;
    return out;
}

std::optional<MouseMessage> InputTranslator::Mouse(const RawInputEvent& event) {
    MouseMessage out;
    out.record.x = event.x;
    out.record.y = event.y;
    out.record.time = event.time;
    using Kind = RawInputEvent::Kind;
    switch (event.kind) {
        case Kind::Move:
            out.message = ui::WM_MOUSEMOVE;
            return out;
        case Kind::Wheel:
        case Kind::HWheel: {
            // A zero delta produces no message at all.
            if (event.delta == 0) return std::nullopt;
            out.message = event.kind == Kind::Wheel ? ui::WM_MOUSEWHEEL : WM_MOUSEHWHEEL;
            // The high word holds the signed delta.
            const auto delta = static_cast<int16_t>(std::clamp(event.delta, -32768, 32767));
            out.record.mouseData = static_cast<uint32_t>(static_cast<uint16_t>(delta)) << 16;
            return out;
        }
        case Kind::ButtonDown:
        case Kind::ButtonUp: {
            const bool down = event.kind == Kind::ButtonDown;
            switch (event.code) {
                case 1:
                    out.message = down ? ui::WM_LBUTTONDOWN : ui::WM_LBUTTONUP;
                    break;
                case 2:
                    out.message = down ? ui::WM_MBUTTONDOWN : ui::WM_MBUTTONUP;
                    break;
                case 3:
                    out.message = down ? ui::WM_RBUTTONDOWN : ui::WM_RBUTTONUP;
                    break;
                case 8:
                case 9:
                    out.message = down ? ui::WM_XBUTTONDOWN : ui::WM_XBUTTONUP;
                    // Back (8) becomes X button 1 and forward (9) becomes X button 2, giving
                    // mouseData 0x00010000 or 0x00020000.
                    out.record.mouseData = (event.code - 7u) << 16;
                    break;
                default:
                    return std::nullopt;
            }
            return out;
        }
        // Key events have no mouse message and fall through to the empty result.
        case Kind::KeyDown:
        case Kind::KeyUp:
            break;
    }
    return std::nullopt;
}

}  // namespace nurak::panels
