#pragma once

// Linux input key codes (the X keycode minus 8) and the Windows virtual-key
// code, set-1 scan code and extended flag the receiving code expects of a
// key. Positions follow the US layout, as Windows reports them with it.

#include <cstdint>
#include <span>

namespace nurak::panels {

struct KeyCodeEntry {
    uint16_t evdev = 0;
    uint8_t vk = 0;
    uint8_t scan = 0;
    bool extended = false;  // sent with the E0 prefix
};

// Every known key, in ascending order of evdev code.
std::span<const KeyCodeEntry> KeyCodeTable();

// The entry of a Linux input key code; nullptr for a key we do not know.
const KeyCodeEntry* LookupEvdevKey(uint32_t evdev);

// The Linux input key code of a virtual key, 0 for none. Where several keys
// share a virtual key (Enter and keypad Enter) the one whose extended flag
// matches wins, else the main block's key.
uint32_t EvdevKeyOfVirtualKey(uint32_t vk, bool extended = false);

}  // namespace nurak::panels
