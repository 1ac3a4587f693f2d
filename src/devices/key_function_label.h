#pragma once

// What a key does, in the user's language: the text of the mouse page's key
// list and of the key buttons' tooltips, and the language keys the key
// panel's skin labels its families, directions, end modes and modifier
// options with. Qt-free: the caller hands in its translation.

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "profile/basic_profile_data.h"

namespace nurak::devices {

// "keyset_family_0" ... "keyset_family_12", by KeyFamily; nullptr outside.
const char* KeyFamilyNameKey(int family);
// Items of "keyset_mouseswing_combo" (0 left, 1 right) and
// "keyset_mousewheel_combo" (0 up, 1 down); nullptr outside.
const char* TiltDirectionNameKey(int item);
const char* WheelDirectionNameKey(int item);
// Items of "keyset_macro_over_combo": end modes 0-3 and 4 (repeat count).
const char* MacroEndModeNameKey(int mode);
// Texts of the options "key_ComBox_check_0" ... "_4": none, Ctrl, Shift,
// Alt, Win.
const char* ModifierOptionNameKey(int option);

// Language keys of the texts with numbers in them.
inline constexpr const char* kKeyLabelTimesKey = "keyset_label_times";        // "count %d"
inline constexpr const char* kKeyLabelFireKey = "keyset_label_fire";          // count, then interval
inline constexpr const char* kKeyLabelMissingMacroKey = "keyset_label_macro_missing";  // macro number
inline constexpr const char* kKeyLabelNoKeyKey = "keyset_label_no_key";       // a keyboard record without key

// "Family: item", e.g. "Mouse button: Left button", "Wheel up/down: Down,
// 3 times", "Keyboard key: Left Ctrl + C", "Macro: Reload, Repeat while
// held". A record equal by function to the key's default reads as the
// default family; a record no family shows whole reads as the raw family
// with its three bytes.
std::string KeyFunctionLabel(const profile::KeyAssignmentRecord& record,
                             const std::vector<std::string>& macroNames,
                             const std::function<std::string(const std::string&)>& translate);

// Every language key KeyFunctionLabel may look up.
std::vector<std::string> KeyFunctionLabelKeys();

}  // namespace nurak::devices
