#pragma once

// The keyboard keys a key can be assigned to, as data: each key's language
// key, Windows virtual-key code, assignment bytes and set-1 scan code. The
// first 113 rows (modifiers and ordinary keys) double as the table that turns
// a captured keystroke into a row. Qt-free: the key panel, the macro editor
// and nurakctl read the same rows.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "devices/key_positions.h"

namespace nurak::devices {

// Function types (byte 2 of an assignment record).
inline constexpr uint8_t kKeyTypeMouseButton = 0x10;
inline constexpr uint8_t kKeyTypeTilt = 0x11;
inline constexpr uint8_t kKeyTypeWheel = 0x12;
inline constexpr uint8_t kKeyTypeDpi = 0x13;
inline constexpr uint8_t kKeyTypeFire = 0x14;
inline constexpr uint8_t kKeyTypeKeyboard = 0x20;
inline constexpr uint8_t kKeyTypeMedia = 0x30;
inline constexpr uint8_t kKeyTypeSystem = 0x40;
inline constexpr uint8_t kKeyTypeMacro = 0x70;
inline constexpr uint8_t kKeyTypeMacroRepeat = 0x71;
inline constexpr uint8_t kKeyTypeGun = 0x72;
inline constexpr uint8_t kKeyTypeFnKey = 0xA0;
inline constexpr uint8_t kKeyTypeCombinationRead = 0xB0;
inline constexpr uint8_t kKeyTypeMKey = 0xD0;

// Windows codes of keys without an ordinary virtual key.
inline constexpr uint16_t kVkNone = 0xFF;
inline constexpr uint16_t kVkNumEnter = 0x101;

struct KeyNameRow {
    const char* nameKey;   // language key: "keyboard_key_A"
    uint16_t virtualKey;   // Windows virtual-key code (see kVkNone, kVkNumEnter)
    KeyFunction function;  // type, byte 3, byte 4 of the assignment
    uint8_t scanCode;      // set-1 scan code; rows past the capture table have none (0)
    bool extended;         // the scan code comes with the E0 prefix
    const char* word;      // nurakctl's name: "a", "f1", "lctrl", "num+", "volume-up"
};

inline constexpr size_t kModifierRows = 8;      // rows 0-7: LCtrl ... RWin
inline constexpr size_t kKeyCaptureRows = 113;  // rows 0-112: modifiers and ordinary keys
inline constexpr size_t kKeyNameRows = 141;
inline constexpr size_t kKeyLabelCount = 176;  // KeyLabelKeys(): the rows' keys and the labels after them

// `KeyNameTable`: 141 rows. 0-7 modifiers (byte 3 the HID modifier bit),
// 8-112 ordinary keys (byte 4 the HID keyboard usage; usage 0x32 has no
// row), 113-130 media keys (consumer usage, little-endian), 131-133 power,
// sleep, wake, 134-138 M1-M5, 139-140 FN and GM.
std::span<const KeyNameRow> KeyNameTable();

// `KeyCaptureTable`: rows 0-112 of the key name table.
std::span<const KeyNameRow> KeyCaptureTable();

// The language keys of the key name table followed by "keyboard_key_COLOR"
// (141), the mouse event labels of the macro editor (142-157) and the 18
// media labels (158-175).
std::span<const char* const> KeyLabelKeys();

// The capture row of a keystroke: the first row with this scan code and
// extended flag; -1 when none.
int FindCaptureRow(uint8_t scanCode, bool extended);

// The ordinary key (rows 8-112) whose HID keyboard usage this is; -1 when
// none.
int FindKeyboardKeyRow(uint8_t usage);

// The key panel's modifier options: 0 none, 1 Ctrl, 2 Shift, 3 Alt, 4 Win
// (-1: none selected).
inline constexpr int kModifierOptionNone = 0;
inline constexpr int kModifierOptionCount = 5;

// The option of modifier row 0-7: left and right of one modifier give the
// same option. -1 for another row.
int ModifierOptionOfRow(int row);

// Byte 3 of a keyboard record for an option: the left modifier's bit; 0 for
// option 0, none selected (-1) and anything else.
uint8_t ModifierBitOfOption(int option);

// The option whose bit byte 3 is exactly (left modifiers only); -1 when
// byte 3 is 0, a right modifier or several bits.
int ModifierOptionOfBits(uint8_t bits);

}  // namespace nurak::devices
