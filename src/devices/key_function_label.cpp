/*
 * Turns a key's assignment record into the one-line label the key list shows, and lists every
 * translation key such labels can use. A label starts from the panel state ShowRecord derives, so
 * it reads as the key panel does, then adds details from the function's bytes. The tables here map
 * family, tilt, wheel, macro end mode and modifier indexes to translation keys.
 */
#include "devices/key_function_label.h"

#include <cstdio>
#include <iterator>

#include "devices/key_functions.h"
#include "devices/key_names.h"
#include "devices/message_text.h"

namespace nurak::devices {

namespace {

constexpr const char* kFamilyKeys[] = {
    "keyset_family_0", "keyset_family_1", "keyset_family_2",  "keyset_family_3", "keyset_family_4",
    "keyset_family_5", "keyset_family_6", "keyset_family_7",  "keyset_family_8", "keyset_family_9",
    "keyset_family_10", "keyset_family_11", "keyset_family_12",
};
// Families index this table by number, so it must hold one key per family.
static_assert(std::size(kFamilyKeys) == kKeyFamilyCount);

constexpr const char* kTiltKeys[kTiltDirections] = {"keyset_tilt_left", "keyset_tilt_right"};
constexpr const char* kWheelKeys[kWheelDirections] = {"keyset_wheel_up", "keyset_wheel_down"};
constexpr const char* kEndModeKeys[kMacroEndModes] = {"keyset_macro_mode_0", "keyset_macro_mode_1",
                                                      "keyset_macro_mode_2", "keyset_macro_mode_3",
                                                      "keyset_macro_mode_4"};
constexpr const char* kModifierKeys[kModifierOptionCount] = {"keyset_modifier_0", "keyset_modifier_1",
                                                             "keyset_modifier_2", "keyset_modifier_3",
                                                             "keyset_modifier_4"};

template <size_t N>
const char* At(const char* const (&keys)[N], int index) {
    // An index below 0, or at N or above, gives nullptr instead of reading outside the table.
    return index >= 0 && static_cast<size_t>(index) < N ? keys[index] : nullptr;
}

std::string Bytes(const KeyFunction& f) {
    char text[16];
    // Writes three bytes as two-digit upper-case hex: type 0x01, byte3 0x02 and byte4 0x1E give
    // "01 02 1E", which is nine bytes with the terminator.
    std::snprintf(text, sizeof text, "%02X %02X %02X", unsigned{f.type}, unsigned{f.byte3}, unsigned{f.byte4});
    return text;
}

// "Left Ctrl + Left Shift + A": the modifier bits by their keys' names,
// then the key; empty when the usage has no key.
std::string KeysText(uint8_t bits, uint8_t usage, const std::function<std::string(const std::string&)>& tr) {
    const auto rows = KeyNameTable();
    std::string text;
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : " + ") + part; };
    // Each of the first kModifierRows rows whose byte3 shares a bit with bits is named, in table
    // order.
    for (size_t row = 0; row < kModifierRows; ++row)
        if (bits & rows[row].function.byte3) add(tr(rows[row].nameKey));
    if (usage != 0) {
        const int row = FindKeyboardKeyRow(usage);
        // A usage with no keyboard row empties the whole text, even after modifiers were named, so
        // callers can fall back.
        if (row < 0) return {};
        add(tr(rows[static_cast<size_t>(row)].nameKey));
    }
    return text;
}

}  // namespace

const char* KeyFamilyNameKey(int family) {
    return At(kFamilyKeys, family);
}
const char* TiltDirectionNameKey(int item) {
    return At(kTiltKeys, item);
}
const char* WheelDirectionNameKey(int item) {
    return At(kWheelKeys, item);
}
const char* MacroEndModeNameKey(int mode) {
    return At(kEndModeKeys, mode);
}
const char* ModifierOptionNameKey(int option) {
    return At(kModifierKeys, option);
}

std::string KeyFunctionLabel(const profile::KeyAssignmentRecord& record,
                             const std::vector<std::string>& macroNames,
                             const std::function<std::string(const std::string&)>& translate) {
    // Adapts the char pointer keys used here to translate's string parameter.
    const auto tr = [&translate](const char* key) { return translate(key); };
    const auto times = [&](int count) { return TextWithNumber(tr(kKeyLabelTimesKey), count); };
    // Read as the key panel shows it, so the list and the panel agree.
    KeyPanelState before;
    // Only the macro count is set, taken from macroNames, which s.macroItem indexes below.
    before.macroItemCount = static_cast<int>(macroNames.size());
    const KeyPanelState s = ShowRecord(record.current, record.defaults, before);
    const KeyFunction f = FunctionOf(record.current);
    const std::string family = tr(KeyFamilyNameKey(s.family));
    const auto with = [&family](const std::string& detail) { return family + ": " + detail; };
    const auto raw = [&] { return tr(KeyFamilyNameKey(kFamilyRaw)) + ": " + Bytes(f); };

    switch (s.family) {
        case kFamilyDefault:
            return family;
        case kFamilyMouseButton:
        case kFamilyDpi:
        case kFamilyMedia:
        case kFamilySystem: {
            // Each of these four families keeps its chosen item in its own field, and that index
            // names the item from FamilyItems.
            const int item = s.family == kFamilyMouseButton ? s.mouseButtonItem
                             : s.family == kFamilyDpi       ? s.dpiItem
                             : s.family == kFamilyMedia     ? s.mediaItem
                                                            : s.systemItem;
            return with(tr(FamilyItems(s.family)[static_cast<size_t>(item)].nameKey));
        }
        case kFamilyTilt:
            return with(tr(TiltDirectionNameKey(s.tiltDirection)) + ", " + times(s.tiltCount));
        case kFamilyWheel:
            return with(tr(WheelDirectionNameKey(s.wheelDirection)) + ", " + times(s.wheelCount));
        case kFamilyFire:
            // TextWithNumber is applied twice to the fire text, with the count first and the
            // interval second.
            return with(TextWithNumber(TextWithNumber(tr(kKeyLabelFireKey), s.fireCount), s.fireInterval));
        case kFamilyKeyboard: {
            // byte3 carries the modifier bits and byte4 the key usage.
            const std::string keys = KeysText(f.byte3, f.byte4, translate);
            return with(keys.empty() ? tr(kKeyLabelNoKeyKey) : keys);
        }
        case kFamilyCombination: {
            const std::string keys = KeysText(f.byte3, f.byte4, translate);
            // A combination that no key names falls back to the raw bytes rather than an empty
            // detail.
            return keys.empty() ? raw() : with(keys);
        }
        case kFamilyMacro: {
            if (s.macroItem < 0)
                return with(TextWithNumber(tr(kKeyLabelMissingMacroKey), f.byte3 + 1));
            const std::string& name = macroNames[static_cast<size_t>(s.macroItem)];
            // The repeating end mode shows its count instead of the mode's name.
            if (s.macroEndMode == kMacroRepeatEndMode) return with(name + ", " + times(s.macroRepeatCount));
            return with(name + ", " + tr(MacroEndModeNameKey(s.macroEndMode)));
        }
        case kFamilyGun:
            return with(tr(GunItemNameKey(s.gunItem)));
        default:
            return raw();
    }
}

// Collects, in order, the family, direction, end mode and modifier keys, the four label texts, the
// item names of four families, the gun items and the capture table's names; duplicates are kept.
std::vector<std::string> KeyFunctionLabelKeys() {
    std::vector<std::string> keys(std::begin(kFamilyKeys), std::end(kFamilyKeys));
    // Both array pointers go into one initializer list, which needs a single type, so this
    // compiles only while the tilt and wheel tables have the same length.
    for (const auto* table : {&kTiltKeys, &kWheelKeys})
        keys.insert(keys.end(), std::begin(*table), std::end(*table));
    keys.insert(keys.end(), std::begin(kEndModeKeys), std::end(kEndModeKeys));
    keys.insert(keys.end(), std::begin(kModifierKeys), std::end(kModifierKeys));
    for (const char* key : {kKeyLabelTimesKey, kKeyLabelFireKey, kKeyLabelMissingMacroKey, kKeyLabelNoKeyKey})
        keys.emplace_back(key);
    for (int family : {kFamilyMouseButton, kFamilyDpi, kFamilyMedia, kFamilySystem})
        for (const KeyItem& item : FamilyItems(family)) keys.emplace_back(item.nameKey);
    for (int gun = 0; gun < kGunItems; ++gun) keys.emplace_back(GunItemNameKey(gun));
    for (const KeyNameRow& row : KeyCaptureTable()) keys.emplace_back(row.nameKey);
    return keys;
}

}  // namespace nurak::devices
