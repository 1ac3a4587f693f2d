/*
 * Holds the key name rows as one constexpr table and answers lookups against it. Rows are built
 * with the Mod, Key and Media helpers, so each row's assignment bytes follow the layout of its
 * group. The label list is the rows' language keys followed by the extra labels, assembled at
 * compile time. The static_asserts tie both arrays to the counts the header promises. The lookup
 * functions read the same table, so a row added or moved in the modifier or ordinary-key block
 * changes capture, usage lookup and modifier options together.
 */
#include "devices/key_names.h"

#include <array>

namespace nurak::devices {

namespace {

// Short names for the extended column of the rows below, so each row stays on one line.
constexpr bool E = true;   // extended
constexpr bool N = false;  // not extended

// A modifier row's bytes: byte 3 carries the modifier bit and byte 4 stays 0, which is what
// ModifierOptionOfBits later compares against.
constexpr KeyFunction Mod(uint8_t bit) {
    return {kKeyTypeKeyboard, bit, 0};
}
// An ordinary key's bytes: byte 3 is 0 and byte 4 the usage; FindKeyboardKeyRow matches exactly
// this shape.
constexpr KeyFunction Key(uint8_t usage) {
    return {kKeyTypeKeyboard, 0, usage};
}
// Splits a 16-bit usage low byte first, so Media(0x0192) gives byte 3 0x92 and byte 4 0x01.
constexpr KeyFunction Media(uint16_t usage) {
    return {kKeyTypeMedia, static_cast<uint8_t>(usage & 0xFF), static_cast<uint8_t>(usage >> 8)};
}

// clang-format off
constexpr KeyNameRow kRows[] = {
    // 0-7: modifiers
    {"keyboard_key_LCtrl", 0xA2, Mod(0x01), 0x1D, N, "lctrl"},
    {"keyboard_key_LShift", 0xA0, Mod(0x02), 0x2A, N, "lshift"},
    {"keyboard_key_LAlt", 0xA4, Mod(0x04), 0x38, N, "lalt"},
    {"keyboard_key_LWin", 0x5B, Mod(0x08), 0x5B, E, "lwin"},
    {"keyboard_key_RCtrl", 0xA3, Mod(0x10), 0x1D, E, "rctrl"},
    {"keyboard_key_RShift", 0xA1, Mod(0x20), 0x36, N, "rshift"},
    {"keyboard_key_RAlt", 0xA5, Mod(0x40), 0x38, E, "ralt"},
    {"keyboard_key_RWin", 0x5C, Mod(0x80), 0x5C, E, "rwin"},
    // 8-112: ordinary keys
    {"keyboard_key_A", 0x41, Key(0x04), 0x1E, N, "a"},
    {"keyboard_key_B", 0x42, Key(0x05), 0x30, N, "b"},
    {"keyboard_key_C", 0x43, Key(0x06), 0x2E, N, "c"},
    {"keyboard_key_D", 0x44, Key(0x07), 0x20, N, "d"},
    {"keyboard_key_E", 0x45, Key(0x08), 0x12, N, "e"},
    {"keyboard_key_F", 0x46, Key(0x09), 0x21, N, "f"},
    {"keyboard_key_G", 0x47, Key(0x0A), 0x22, N, "g"},
    {"keyboard_key_H", 0x48, Key(0x0B), 0x23, N, "h"},
    {"keyboard_key_I", 0x49, Key(0x0C), 0x17, N, "i"},
    {"keyboard_key_J", 0x4A, Key(0x0D), 0x24, N, "j"},
    {"keyboard_key_K", 0x4B, Key(0x0E), 0x25, N, "k"},
    {"keyboard_key_L", 0x4C, Key(0x0F), 0x26, N, "l"},
    {"keyboard_key_M", 0x4D, Key(0x10), 0x32, N, "m"},
    {"keyboard_key_N", 0x4E, Key(0x11), 0x31, N, "n"},
    {"keyboard_key_O", 0x4F, Key(0x12), 0x18, N, "o"},
    {"keyboard_key_P", 0x50, Key(0x13), 0x19, N, "p"},
    {"keyboard_key_Q", 0x51, Key(0x14), 0x10, N, "q"},
    {"keyboard_key_R", 0x52, Key(0x15), 0x13, N, "r"},
    {"keyboard_key_S", 0x53, Key(0x16), 0x1F, N, "s"},
    {"keyboard_key_T", 0x54, Key(0x17), 0x14, N, "t"},
    {"keyboard_key_U", 0x55, Key(0x18), 0x16, N, "u"},
    {"keyboard_key_V", 0x56, Key(0x19), 0x2F, N, "v"},
    {"keyboard_key_W", 0x57, Key(0x1A), 0x11, N, "w"},
    {"keyboard_key_X", 0x58, Key(0x1B), 0x2D, N, "x"},
    {"keyboard_key_Y", 0x59, Key(0x1C), 0x15, N, "y"},
    {"keyboard_key_Z", 0x5A, Key(0x1D), 0x2C, N, "z"},
    {"keyboard_key_1", 0x31, Key(0x1E), 0x02, N, "1"},
    {"keyboard_key_2", 0x32, Key(0x1F), 0x03, N, "2"},
    {"keyboard_key_3", 0x33, Key(0x20), 0x04, N, "3"},
    {"keyboard_key_4", 0x34, Key(0x21), 0x05, N, "4"},
    {"keyboard_key_5", 0x35, Key(0x22), 0x06, N, "5"},
    {"keyboard_key_6", 0x36, Key(0x23), 0x07, N, "6"},
    {"keyboard_key_7", 0x37, Key(0x24), 0x08, N, "7"},
    {"keyboard_key_8", 0x38, Key(0x25), 0x09, N, "8"},
    {"keyboard_key_9", 0x39, Key(0x26), 0x0A, N, "9"},
    {"keyboard_key_0", 0x30, Key(0x27), 0x0B, N, "0"},
    {"keyboard_key_Enter", 0x0D, Key(0x28), 0x1C, N, "enter"},
    {"keyboard_key_Esc", 0x1B, Key(0x29), 0x01, N, "esc"},
    {"keyboard_key_BackSpace", 0x08, Key(0x2A), 0x0E, N, "backspace"},
    {"keyboard_key_Tab", 0x09, Key(0x2B), 0x0F, N, "tab"},
    {"keyboard_key_Space", 0x20, Key(0x2C), 0x39, N, "space"},
    {"keyboard_key_-", 0xBD, Key(0x2D), 0x0C, N, "-"},
    {"keyboard_key_=", 0xBB, Key(0x2E), 0x0D, N, "="},
    {"keyboard_key_[", 0xDB, Key(0x2F), 0x1A, N, "["},
    {"keyboard_key_]", 0xDD, Key(0x30), 0x1B, N, "]"},
    {"keyboard_key_xiegang", 0xDC, Key(0x31), 0x2B, N, "\\"},
    {"keyboard_key_;", 0xBA, Key(0x33), 0x27, N, ";"},
    {"keyboard_key_'", 0xDE, Key(0x34), 0x28, N, "'"},
    {"keyboard_key_`", 0xC0, Key(0x35), 0x29, N, "`"},
    {"keyboard_key_<", 0xBC, Key(0x36), 0x33, N, ","},
    {"keyboard_key_.", 0xBE, Key(0x37), 0x34, N, "."},
    {"keyboard_key_/", 0xBF, Key(0x38), 0x35, N, "/"},
    {"keyboard_key_Caplk", 0x14, Key(0x39), 0x3A, N, "capslock"},
    {"keyboard_key_F1", 0x70, Key(0x3A), 0x3B, N, "f1"},
    {"keyboard_key_F2", 0x71, Key(0x3B), 0x3C, N, "f2"},
    {"keyboard_key_F3", 0x72, Key(0x3C), 0x3D, N, "f3"},
    {"keyboard_key_F4", 0x73, Key(0x3D), 0x3E, N, "f4"},
    {"keyboard_key_F5", 0x74, Key(0x3E), 0x3F, N, "f5"},
    {"keyboard_key_F6", 0x75, Key(0x3F), 0x40, N, "f6"},
    {"keyboard_key_F7", 0x76, Key(0x40), 0x41, N, "f7"},
    {"keyboard_key_F8", 0x77, Key(0x41), 0x42, N, "f8"},
    {"keyboard_key_F9", 0x78, Key(0x42), 0x43, N, "f9"},
    {"keyboard_key_F10", 0x79, Key(0x43), 0x44, N, "f10"},
    {"keyboard_key_F11", 0x7A, Key(0x44), 0x57, N, "f11"},
    {"keyboard_key_F12", 0x7B, Key(0x45), 0x58, N, "f12"},
    {"keyboard_key_Print Scr", 0x2C, Key(0x46), 0x37, E, "printscreen"},
    {"keyboard_key_Scroll Lock", 0x91, Key(0x47), 0x46, N, "scrolllock"},
    {"keyboard_key_Pause", 0x13, Key(0x48), 0x45, N, "pause"},
    {"keyboard_key_Insert", 0x2D, Key(0x49), 0x52, E, "insert"},
    {"keyboard_key_Home", 0x24, Key(0x4A), 0x47, E, "home"},
    {"keyboard_key_Page Up", 0x21, Key(0x4B), 0x49, E, "pageup"},
    {"keyboard_key_Delete", 0x2E, Key(0x4C), 0x53, E, "delete"},
    {"keyboard_key_End", 0x23, Key(0x4D), 0x4F, E, "end"},
    {"keyboard_key_Page Down", 0x22, Key(0x4E), 0x51, E, "pagedown"},
    {"keyboard_key_Right", 0x27, Key(0x4F), 0x4D, E, "right"},
    {"keyboard_key_Left", 0x25, Key(0x50), 0x4B, E, "left"},
    {"keyboard_key_Down", 0x28, Key(0x51), 0x50, E, "down"},
    {"keyboard_key_Up", 0x26, Key(0x52), 0x48, E, "up"},
    {"keyboard_key_Num Lock", 0x90, Key(0x53), 0x45, E, "numlock"},
    {"keyboard_key_Num /", 0x6F, Key(0x54), 0x35, E, "num/"},
    {"keyboard_key_Num *", 0x6A, Key(0x55), 0x37, N, "num*"},
    {"keyboard_key_Num -", 0x6D, Key(0x56), 0x4A, N, "num-"},
    {"keyboard_key_Num +", 0x6B, Key(0x57), 0x4E, N, "num+"},
    {"keyboard_key_Num Enter", kVkNumEnter, Key(0x58), 0x1C, E, "numenter"},
    {"keyboard_key_Num 1", 0x61, Key(0x59), 0x4F, N, "num1"},
    {"keyboard_key_Num 2", 0x62, Key(0x5A), 0x50, N, "num2"},
    {"keyboard_key_Num 3", 0x63, Key(0x5B), 0x51, N, "num3"},
    {"keyboard_key_Num 4", 0x64, Key(0x5C), 0x4B, N, "num4"},
    {"keyboard_key_Num 5", 0x65, Key(0x5D), 0x4C, N, "num5"},
    {"keyboard_key_Num 6", 0x66, Key(0x5E), 0x4D, N, "num6"},
    {"keyboard_key_Num 7", 0x67, Key(0x5F), 0x47, N, "num7"},
    {"keyboard_key_Num 8", 0x68, Key(0x60), 0x48, N, "num8"},
    {"keyboard_key_Num 9", 0x69, Key(0x61), 0x49, N, "num9"},
    {"keyboard_key_Num 0", 0x60, Key(0x62), 0x52, N, "num0"},
    {"keyboard_key_Decimal", 0x6E, Key(0x63), 0x53, N, "num."},
    {"keyboard_key_App", 0x5D, Key(0x65), 0x5D, E, "menu"},
    {"keyboard_key_K45", 0xE2, Key(0x64), 0x56, N, "k45"},
    {"keyboard_key_K56", 0xC1, Key(0x87), 0x73, N, "k56"},
    {"keyboard_key_K14", kVkNone, Key(0x89), 0x7D, N, "k14"},
    {"keyboard_key_K107", 0xC2, Key(0x85), 0x7E, N, "k107"},
    {"keyboard_key_K131", 0xEB, Key(0x8B), 0x7B, N, "k131"},
    {"keyboard_key_K132", kVkNone, Key(0x8A), 0x79, N, "k132"},
    {"keyboard_key_K133", kVkNone, Key(0x88), 0x70, N, "k133"},
    {"keyboard_key_K150", 0xE9, Key(0x91), 0x71, N, "k150"},
    {"keyboard_key_K151", kVkNone, Key(0x90), 0x72, N, "k151"},
    // 113-130: media keys
    {"keyboard_key_Launch App2", 0xB7, Media(0x0192), 0, N, "calculator"},
    {"keyboard_key_Browaer Home", 0xAC, Media(0x0223), 0, N, "web-home"},
    {"keyboard_key_Media Play Pause", 0xB3, Media(0x00CD), 0, N, "play"},
    {"keyboard_key_Browser Search", 0xAA, Media(0x0221), 0, N, "web-search"},
    {"keyboard_key_Launch Mail", 0xB4, Media(0x018A), 0, N, "mail"},
    {"keyboard_key_Volume Up", 0xAF, Media(0x00E9), 0, N, "volume-up"},
    {"keyboard_key_Volume Mute", 0xAD, Media(0x00E2), 0, N, "mute"},
    {"keyboard_key_Media Stop", 0xB2, Media(0x00B7), 0, N, "stop"},
    {"keyboard_key_Volume Down", 0xAE, Media(0x00EA), 0, N, "volume-down"},
    {"keyboard_key_Browser Favorites", 0xAB, Media(0x022A), 0, N, "web-favorites"},
    {"keyboard_key_Browser ForWard", 0xA7, Media(0x0225), 0, N, "web-forward"},
    {"keyboard_key_Browser Back", 0xA6, Media(0x0224), 0, N, "web-back"},
    {"keyboard_key_Media Prev Track", 0xB1, Media(0x00B6), 0, N, "prev"},
    {"keyboard_key_Media Next Track", 0xB0, Media(0x00B5), 0, N, "next"},
    {"keyboard_key_Computer", 0xB6, Media(0x0194), 0, N, "computer"},
    {"keyboard_key_Browser Refresh", 0xA8, Media(0x0227), 0, N, "web-refresh"},
    {"wed_stop", 0xA9, Media(0x0226), 0, N, "web-stop"},
    {"keyboard_key_Launch Media Select", 0xB5, Media(0x0183), 0, N, "player"},
    // 131-133: system
    {"keyboard_key_Power", 0x103, {kKeyTypeSystem, 0x01, 0}, 0, N, "power"},
    {"keyboard_key_Sleep", 0x104, {kKeyTypeSystem, 0x02, 0}, 0, N, "sleep"},
    {"keyboard_key_Wakeup", 0x105, {kKeyTypeSystem, 0x04, 0}, 0, N, "wake"},
    // 134-138: M keys
    {"keyboard_key_M1", 0, {kKeyTypeMKey, 0xA2, 1}, 0, N, "m1"},
    {"keyboard_key_M2", 0, {kKeyTypeMKey, 0xA2, 2}, 0, N, "m2"},
    {"keyboard_key_M3", 0, {kKeyTypeMKey, 0xA2, 3}, 0, N, "m3"},
    {"keyboard_key_M4", 0, {kKeyTypeMKey, 0xA2, 4}, 0, N, "m4"},
    {"keyboard_key_M5", 0, {kKeyTypeMKey, 0xA2, 5}, 0, N, "m5"},
    // 139-140
    {"keyboard_key_FN", 0, {kKeyTypeFnKey, 0x01, 0}, 0, N, "fn"},
    {"keyboard_key_GM", 0, {kKeyTypeFnKey, 0x1B, 0}, 0, N, "gm"},
};

// Labels appended after the row keys in KeyLabelKeys(); the first lands at index 141, the mouse
// event labels at 142-157 and the media labels at 158-175, so their order here fixes those
// indices.
constexpr const char* kLabelsAfterTable[] = {
    "keyboard_key_COLOR",
    // the macro editor's mouse events
    "mouse_key_left", "mouse_key_left", "mouse_key_right", "mouse_key_right",
    "mouse_key_middle", "mouse_key_middle", "mouse_key_forward", "mouse_key_forward",
    "mouse_key_back", "mouse_key_back",
    "mouse_move_to_left_text", "mouse_move_to_right_text", "mouse_move_to_up_text",
    "mouse_move_to_down_text", "mouse_cursor_text", "mouse_text",
    // the media labels, in the media table's order
    "media_text", "media_play", "media_stop", "media_prev", "media_next", "media_vol_sub",
    "media_vol_add", "media_mute", "web_text", "web_refresh", "wed_stop", "wed_back",
    "wed_forward", "wed_favorite", "web_search", "media_mypc", "media_calc", "media_mail",
};
// clang-format on

static_assert(std::size(kRows) == kKeyNameRows);
// Guarantees that MakeLabels fills every slot of the label array exactly, with no slot left null
// and no write past the end.
static_assert(std::size(kRows) + std::size(kLabelsAfterTable) == kKeyLabelCount);

// Runs at compile time: copies each row's nameKey in table order, then the trailing labels, so
// label i equals KeyNameTable()[i].nameKey for every i below 141.
constexpr std::array<const char*, kKeyLabelCount> MakeLabels() {
    std::array<const char*, kKeyLabelCount> labels{};
    size_t i = 0;
    for (const KeyNameRow& row : kRows) labels[i++] = row.nameKey;
    for (const char* label : kLabelsAfterTable) labels[i++] = label;
    return labels;
}

// Built once as a constant so KeyLabelKeys can hand out a span over storage that lives for the
// whole program.
constexpr std::array<const char*, kKeyLabelCount> kLabels = MakeLabels();

// Left modifier bits of options 1-4.
constexpr uint8_t kOptionBits[kModifierOptionCount] = {0, 0x01, 0x02, 0x04, 0x08};

}  // namespace

// The span covers all 141 rows, in the group order the header documents.
std::span<const KeyNameRow> KeyNameTable() {
    return kRows;
}

// Takes only the leading modifier and ordinary-key rows; media, system, M and FN rows carry scan
// code 0 and are not part of the capture table.
std::span<const KeyNameRow> KeyCaptureTable() {
    return std::span<const KeyNameRow>(kRows).first(kKeyCaptureRows);
}

std::span<const char* const> KeyLabelKeys() {
    return kLabels;
}

// Scans rows in order and needs both scan code and extended flag to match, because several keys
// share a scan code; for example, 0x1D without the flag gives row 0 (LCtrl) and with it row 4
// (RCtrl). Returns the first match, or -1 when no row has the pair.
int FindCaptureRow(uint8_t scanCode, bool extended) {
    const auto rows = KeyCaptureTable();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].scanCode == scanCode && rows[i].extended == extended) return static_cast<int>(i);
    return -1;
}

// Searches only rows 8-112 and requires byte 3 to be 0, so modifier rows, whose byte 4 is 0, can
// never match. Usage 0x06 gives row 10 ("c").
int FindKeyboardKeyRow(uint8_t usage) {
    // Usage 0 is the empty key text of a keyboard record; it is turned away here instead of being
    // searched for.
    if (usage == 0) return -1;
    for (size_t i = kModifierRows; i < kKeyCaptureRows; ++i) {
        const KeyFunction& f = kRows[i].function;
        if (f.type == kKeyTypeKeyboard && f.byte3 == 0 && f.byte4 == usage) return static_cast<int>(i);
    }
    return -1;
}

// Maps rows 0-3 (left modifiers) to options 1-4 and rows 4-7 (right modifiers) to the same
// options. For row 0, (1 % 5) + (1 / 5) = 1; for row 4, (5 % 5) + (5 / 5) = 1; for row 7, (8 % 5)
// + (8 / 5) = 3 + 1 = 4.
int ModifierOptionOfRow(int row) {
    // Any row outside 0-7, negative or an ordinary key, has no option.
    if (row < 0 || row >= static_cast<int>(kModifierRows)) return -1;
    return (row + 1) % 5 + (row + 1) / 5;
}

// Option 0 and -1 both fall to the early return and give byte 3 = 0; options 1-4 index
// kOptionBits, which holds only left-modifier bits, so a right modifier is never written.
uint8_t ModifierBitOfOption(int option) {
    if (option < 1 || option >= kModifierOptionCount) return 0;
    return kOptionBits[option];
}

// The loop starts at option 1 so that bits 0 does not match kOptionBits[0] and yields -1 rather
// than option 0. A right modifier (0x10) or two bits together (0x03) match no entry and also give
// -1, which sends such a record to the raw family.
int ModifierOptionOfBits(uint8_t bits) {
    for (int option = 1; option < kModifierOptionCount; ++option)
        if (kOptionBits[option] == bits) return option;
    return -1;
}

}  // namespace nurak::devices
