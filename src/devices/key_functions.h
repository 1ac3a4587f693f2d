#pragma once

// What a mouse or keyboard key can be told to do: the function families of
// the key assignment panel with their item tables, and the conversions
// between an assignment record and what the panel's controls show. Plain
// functions over a plain struct, so the panel, nurakctl and the tests share
// them and none of them needs a screen.
//
// The panel keeps a KeyPanelState beside its controls:
//   SetKeyAssignment / ShowCurrent / ShowDefault:
//       state = ShowRecord(record, defaults, state); put state into the controls
//   Apply (any change of a control):
//       read the controls into state; built = BuildRecord(state, current, defaults);
//       current = built.record; put built.shown back when built.clamped
//   single-key capture:
//       captured = CaptureKey(state, current, scan, flags); if any: take it, then Apply
//
// ShowRecord shows a family only when that family's controls give the record
// back unchanged. Any other record (a type no family has, bytes no item row
// holds, a right-hand or several modifiers) is shown as the raw family and
// kept as it is until the user picks another function.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devices/key_names.h"
#include "devices/key_positions.h"
#include "platform/result.h"
#include "profile/basic_profile_data.h"

namespace nurak::devices {

// Families: the user data of the "keyset_function_combo" items and the page
// numbers of "function_switch_tablayout".
enum KeyFamily : int {
    kFamilyDefault = 0,       // the default record, whole
    kFamilyMouseButton = 1,   // 0x10, "keyset_mousekey_combo"
    kFamilyTilt = 2,          // 0x11, direction combo and three edits
    kFamilyWheel = 3,         // 0x12, direction combo and three edits
    kFamilyDpi = 4,           // 0x13, "keyset_mousedpi_combo"
    kFamilyFire = 5,          // 0x14, interval and count edits
    kFamilyKeyboard = 6,      // 0x20, modifier options and the captured key
    kFamilyMedia = 7,         // 0x30, "keyset_media_combo"
    kFamilySystem = 8,        // 0x40, "keyset_system_combo"
    kFamilyMacro = 9,         // 0x70 / 0x71, macro and end mode combos, repeat edit
    kFamilyGun = 10,          // 0x72, "keyset_gunkey_combo"
    kFamilyCombination = 11,  // 0x20 written, 0xB0 read; "keyset_combokey_combo"
    kFamilyRaw = 12,          // a record no family above shows exactly: its bytes
};
inline constexpr int kKeyFamilyCount = 13;

// One row of an item table: item i of a combo is row i.
struct KeyItem {
    const char* nameKey;   // language key of the label ("mouse_key_left")
    const char* word;      // nurakctl's word ("left")
    KeyFunction function;  // type, byte 3, byte 4
};

// The fixed item tables.
std::span<const KeyItem> MouseButtonItems();  // 5: left, middle, right, forward, back
std::span<const KeyItem> DpiItems();          // 3: up, down, loop
std::span<const KeyItem> MediaItems();        // 18, consumer usages little-endian
std::span<const KeyItem> SystemItems();       // 3: power, sleep, wake
std::span<const KeyItem> CombinationItems();  // 11: Ctrl + O N Z S C X V F A - =
// The table of family 1, 4, 7, 8 or 11; empty for the others.
std::span<const KeyItem> FamilyItems(int family);

// The combos whose items the skin labels.
inline constexpr int kTiltDirections = 2;   // 0 left, 1 right
inline constexpr int kWheelDirections = 2;  // 0 up, 1 down
inline constexpr int kMacroEndModes = 5;    // 0-3 end modes, 4 repeat count
inline constexpr int kMacroRepeatEndMode = 4;
inline constexpr int kGunItems = 4;
// "gun_1_txt" ... "gun_4_txt" for items 0-3; nullptr outside.
const char* GunItemNameKey(int item);

struct KeyFamilyInfo {
    KeyFamily family;
    const char* word;  // nurakctl's word: "default", "mouse", "tilt", ...
    const char* name;  // English: "default function", "mouse button", ...
};
// Row f describes family f.
std::span<const KeyFamilyInfo> KeyFamilies();

// What the panel's controls show. A combo index of -1 is no selection; the
// numbers are what the edits hold (EditNumber reads an edit's text).
struct KeyPanelState {
    int family = -1;  // user data of the selected "keyset_function_combo" item (KeyFamily)

    int mouseButtonItem = -1;  // "keyset_mousekey_combo", MouseButtonItems()

    int tiltDirection = -1;  // "keyset_mouseswing_combo": 0 left, 1 right
    int tiltCount = 0;       // "keyset_mouseswing_num_edit"
    int tiltDelay = 0;       // "keyset_mouseswing_delay_edit"
    int tiltSpeed = 0;       // "keyset_mouseswing_speed_edit"

    int wheelDirection = -1;  // "keyset_mousewheel_combo": 0 up, 1 down
    int wheelCount = 0;       // "keyset_mousewheel_num_edit"
    int wheelDelay = 0;       // "keyset_mousewheel_delay_edit"
    int wheelSpeed = 0;       // "keyset_mousewheel_speed_edit"

    int dpiItem = -1;  // "keyset_mousedpi_combo", DpiItems()

    int fireInterval = 0;  // "keyset_mousefire_interval_edit"
    int fireCount = 0;     // "keyset_mousefire_num_edit"

    // "key_ComBox_check_0" ... "_4": 0 none, 1 Ctrl, 2 Shift, 3 Alt, 4 Win;
    // -1 none selected.
    int modifierOption = -1;
    // The KeyNameTable() row whose name "keyset_keyboard_text_edit" shows;
    // -1 for empty text.
    int keyRow = -1;

    int mediaItem = -1;   // "keyset_media_combo", MediaItems()
    int systemItem = -1;  // "keyset_system_combo", SystemItems()

    int macroItem = -1;             // "keyset_macro_combo"
    int macroItemCount = 0;         // its items: the macro names
    int macroEndMode = -1;          // "keyset_macro_over_combo": 0-3, 4 repeat count
    int macroRepeatCount = 0;       // "keyset_macro_cycle_edit"
    bool repeatCountShown = false;  // "keyset_macro_cycle_layout" visible

    int gunItem = -1;          // "keyset_gunkey_combo", 0-3
    int combinationItem = -1;  // "keyset_combokey_combo", CombinationItems()

    KeyFunction raw{};  // what the raw family shows

    bool operator==(const KeyPanelState&) const = default;
};

// An edit's number: its leading decimal digits after any spaces, 0 when
// there are none; at most INT_MAX.
int EditNumber(std::string_view text);

// Bytes 2-4 of a record, and a record with other bytes 2-4.
KeyFunction FunctionOf(const profile::KeyCode& record);
profile::KeyCode WithFunction(profile::KeyCode record, KeyFunction function);

struct KeyBuildResult {
    profile::KeyCode record;  // the new current record
    KeyPanelState shown;      // the state with each number as the record holds it
    bool clamped = false;     // a number did not fit: the edits should show `shown`
};

// `BuildRecord`: the record the controls describe.
// - Family 0: the default record, whole.
// - A family outside 0-12, the raw family, or a combo index outside its
//   table (nothing selected, a macro beyond the names, ...): the current
//   record, unchanged.
// - Numbers are clamped to what the record holds: tilt count 0-127, wheel
//   up 0-127, wheel down 1-128, delays and speeds 0-15, fire interval and
//   count 0-255, repeat count 0-255.
// - Keyboard: byte 3 the option's left modifier bit, byte 4 the usage of
//   keyRow (an ordinary key, rows 8-112), 0 for empty text.
// - The key index is the current record's, the default's in family 0.
KeyBuildResult BuildRecord(const KeyPanelState& state, const profile::KeyCode& current,
                           const profile::KeyCode& defaults);

// `ShowRecord`: the controls after showing `record`; what the record does not
// concern stays as in `before`. macroItemCount comes from `before`.
KeyPanelState ShowRecord(const profile::KeyCode& record, const profile::KeyCode& defaults,
                         const KeyPanelState& before);

struct KeyCaptureResult {
    KeyPanelState state;       // option and key text after the keystroke
    profile::KeyCode current;  // the current record the keystroke makes
};

// Single-key capture of a keystroke (its set-1 scan code; bit 0 of flags the
// extended flag) while the keyboard family's key text has the focus. None
// for a key the capture table does not hold; the panel then Applies.
std::optional<KeyCaptureResult> CaptureKey(const KeyPanelState& state, const profile::KeyCode& current,
                                           uint8_t scanCode, uint32_t flags);


// Where keys are in the device's key table. The factory search
// (FindKeyPositions) loses a key once its function was changed on the
// device; this finds such keys again by the function the profile gives them
// now. Each key still absent whose current function differs from its default
// takes the first position holding that function that no key holds.
void FindAssignedKeyPositions(std::span<const uint8_t> keyTable,
                              const std::vector<profile::KeyAssignmentRecord>& keyList,
                              std::vector<int>& positions);

// English for nurakctl: "left button", "tilt right count 5 delay 0 speed 3",
// "dpi loop", "keyboard ctrl+c", "media volume-up", "macro 2 (NAME) mode 0",
// "gun 1", "raw 0x16 0x1b 0x00". Macros are named when their names are given.
std::string DescribeKeyFunction(KeyFunction function, std::span<const std::string> macroNames = {});

// What nurakctl's words ask for. `useDefault`: the key's default record.
struct ParsedKeyFunction {
    bool useDefault = false;
    KeyFunction function{};
    bool operator==(const ParsedKeyFunction&) const = default;
};

// The words after the key of `nurakctl mouse key KEY ...`:
//   default
//   mouse left|middle|right|forward|back      (also: left button, ...)
//   tilt left|right [count 0-127] [delay 0-15] [speed 0-15]
//   wheel up|down [count N] [delay 0-15] [speed 0-15]   (up 0-127, down 1-128)
//   dpi up|down|loop
//   fire interval 0-255 count 0-255
//   keyboard [MODIFIER+]...KEY | keyboard MODIFIER[+MODIFIER...] | keyboard none
//   combo ctrl+o|n|z|s|c|x|v|f|a|-|=
//   media WORD | system power|sleep|wake
//   macro NAME|INDEX [(NAME)] [mode 0-3 | repeat 0-255]
//   gun 1-4
//   raw TYPE BYTE3 BYTE4
// Counts default to 1, delays and speeds to 0, the macro end mode to 0.
// Errors say what was expected.
Result<ParsedKeyFunction> ParseKeyFunction(std::span<const std::string> words,
                                           std::span<const std::string> macroNames = {});

}  // namespace nurak::devices
