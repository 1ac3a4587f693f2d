/*
 * Turns a device kind and light mode into enable, disable or leave changes for the lighting
 * panel's groups, and splits a stored light record into its fields. The kind number picks a
 * KindTable. The first row whose mode set contains the mode gives one state character per column,
 * and a mode no row lists uses the table's otherModes string. LightModeGroups then always enables
 * the effect group and copies the colour group's change to the colour choices when the table has
 * no column for them. For tables that reset first, it also enables a left-alone direction and
 * decides the same-mode button and, on keyboards, the custom layout.
 */
#include "panels/light_groups.h"

#include <initializer_list>
#include <span>

namespace nurak::panels {

namespace {

// A set of modes 0-31.
constexpr uint32_t Modes(std::initializer_list<int> modes) {
    uint32_t set = 0;
    // The shift needs a mode below 32; every constant set here uses 0 to 24. For example,
    // Modes({2, 17}) is 4 | 0x20000 = 0x20004.
    for (int mode : modes) set |= uint32_t{1} << mode;
    return set;
}

enum class Extra : uint8_t {
    None,
    SameMode,      // the same-mode button is offered
    CustomLayout,  // the custom lighting layout is shown
};

// One row of a kind's table. `states` reads like the table's columns, one
// character per group: seven-colour, colour, palette, brightness, speed,
// direction and, in tables that have the column, the colour choices;
// '1' enabled, '0' disabled, '-' left as it was.
struct ModeRow {
    uint32_t modes;
    const char* states;
    Extra extra = Extra::None;
};

struct KindTable {
    std::span<const ModeRow> rows;
    // States for a mode no row lists, or a mode outside 0 to 31.
    const char* otherModes;
    // Before the row: the same-mode button is hidden and the direction
    // enabled (and, on keyboards, the custom layout hidden).
    bool resetsFirst;
    // Only read when resetsFirst is set: the custom layout is shown for a CustomLayout row and
    // hidden for any other mode.
    bool hidesCustomLayout;
    // The table says what happens to the colour choices; else they follow
    // the colour group.
    bool choicesColumn;
};

using enum Extra;

// clang-format off
constexpr ModeRow kKeyboardRows[] = {
    {Modes({0, 6, 7, 10, 12, 14, 18}),       "11111-"},
    {Modes({1}),                             "000110", SameMode},
    {Modes({2, 17}),                         "111110", SameMode},
    {Modes({3}),                             "011100", SameMode},
    {Modes({4, 22, 23}),                     "000110"},
    {Modes({5, 9, 11, 15, 16, 19, 20, 21}),  "111110"},
    {Modes({8}),                             "011100", CustomLayout},
    {Modes({13}),                            "00011-"},
    {Modes({24}),                            "000000", SameMode},
};

// Mouse strings have a seventh character for the colour choices, since this table has that column.
constexpr ModeRow kMouseRows[] = {
    {Modes({0}),      "10011-1"},
    {Modes({1}),      "11111-1"},
    {Modes({2}),      "0001100", SameMode},
    {Modes({3, 7}),   "0000000", SameMode},
    {Modes({4}),      "1111101", SameMode},
    {Modes({5}),      "0111001"},
    {Modes({6}),      "1111001", SameMode},
    {Modes({8}),      "111110-", SameMode},
    {Modes({9}),      "0111000", SameMode},
    {Modes({10, 11}), "000110-"},
};

// Mousepads, headsets and kind 4.
constexpr ModeRow kPadRows[] = {
    {Modes({0}),    "11111-"},
    {Modes({1}),    "000110", SameMode},
    {Modes({2, 4}), "111110", SameMode},
    {Modes({3}),    "011100", SameMode},
    {Modes({8}),    "000000", SameMode},
};

// Kind 5 does not reset, so a '-' in its direction column really leaves the direction as it was.
constexpr ModeRow kKind5Rows[] = {
    {Modes({0, 2, 3}), "11111-"},
    {Modes({1}),       "01110-"},
    {Modes({4}),       "00011-"},
};

//                            rows            other modes  resets  custom  choices
constexpr KindTable kKeyboard{kKeyboardRows, "000000",     true,   true,   false};
constexpr KindTable kMouse{kMouseRows,       "000000-",    true,   false,  true};
constexpr KindTable kPad{kPadRows,           "000000",     true,   false,  false};
constexpr KindTable kKind5{kKind5Rows,       "00000-",     false,  false,  false};
// clang-format on

struct KindEntry {
    int kind;
    const KindTable* table;
};
// Kinds 4 and 7 share the pad table; any other number, such as 0 or 6, finds no table.
constexpr KindEntry kKinds[] = {
    {1, &kKeyboard}, {2, &kMouse}, {3, &kPad}, {4, &kPad}, {5, &kKind5}, {7, &kPad},
};

constexpr GroupChange Change(char state) {
    // Any character other than '1' or '0' means Leave.
    return state == '1' ? GroupChange::Enable : state == '0' ? GroupChange::Disable : GroupChange::Leave;
}

// The state columns in order; Effect has no column and is set on its own.
constexpr LightGroup kColumns[] = {LightGroup::SevenColour,  LightGroup::Colour, LightGroup::Palette,
                                   LightGroup::Brightness,   LightGroup::Speed,  LightGroup::Direction,
                                   LightGroup::ColourChoices};

}  // namespace

// The names equal the panel's layout part constants, except the colour choices, which have no
// single part; a value outside the enum gives "?".
const char* LightGroupName(LightGroup group) {
    switch (group) {
        case LightGroup::Effect:
            return "lighteffect_layout";
        case LightGroup::SevenColour:
            return "deng_7color_check";
        case LightGroup::Colour:
            return "deng_color_layout";
        case LightGroup::Palette:
            return "colorpallet_layout";
        case LightGroup::Brightness:
            return "deng_light_layout";
        case LightGroup::Speed:
            return "deng_speed_layout";
        case LightGroup::Direction:
            return "deng_fx_layout";
        case LightGroup::ColourChoices:
            return "colour choices";
    }
    return "?";
}

bool LightGroups::ChangesNothing() const {
    // True only when every group and both show fields are Leave, as for a kind without a table.
    for (GroupChange change : groups)
        if (change != GroupChange::Leave) return false;
    return customLayout == ShowChange::Leave && sameModeButton == ShowChange::Leave;
}

LightGroups LightModeGroups(int kind, int mode) {
    LightGroups result;
    const KindTable* table = nullptr;
    for (const KindEntry& entry : kKinds)
        if (entry.kind == kind) table = entry.table;
    // An unknown kind returns the result as LightGroups constructs it, with no table applied.
    if (table == nullptr) return result;

    const char* states = table->otherModes;
    Extra extra = None;
    // A negative mode, or one of 32 and above, skips the rows and keeps otherModes.
    if (mode >= 0 && mode < 32) {
        for (const ModeRow& row : table->rows) {
            // The first row with the mode's bit wins: keyboard mode 17 matches the {2, 17} row,
            // "111110" with SameMode.
            if ((row.modes >> mode & 1U) == 0) continue;
            states = row.states;
            extra = row.extra;
            break;
        }
    }

    const auto set = [&result](LightGroup group, GroupChange change) {
        result.groups[static_cast<size_t>(group)] = change;
    };
    set(LightGroup::Effect, GroupChange::Enable);
    // Stops at the string's end, so a six-character string ends before the colour choices column.
    for (size_t column = 0; column < std::size(kColumns) && states[column] != '\0'; ++column)
        set(kColumns[column], Change(states[column]));
    // Keyboard mode 3 ("011100") enables the colour group, so the colour choices are enabled too.
    if (!table->choicesColumn) set(LightGroup::ColourChoices, result.Of(LightGroup::Colour));
    if (table->resetsFirst) {
        // Mouse mode 0 ("10011-1") has '-' for direction, which becomes Enable here.
        if (result.Of(LightGroup::Direction) == GroupChange::Leave)
            set(LightGroup::Direction, GroupChange::Enable);
        // A row without SameMode, and any mode using otherModes, hides the button.
        result.sameModeButton = extra == SameMode ? ShowChange::Show : ShowChange::Hide;
        // Keyboard mode 8 shows the custom layout; every other keyboard mode hides it.
        if (table->hidesCustomLayout)
            result.customLayout = extra == CustomLayout ? ShowChange::Show : ShowChange::Hide;
    }
    return result;
}

LightRecordView ReadLightRecord(uint32_t first, uint32_t second) {
    // Index 0 is the least significant byte: byte(0x11223344, 1) is 0x33.
    const auto byte = [](uint32_t word, int index) { return static_cast<uint8_t>(word >> (8 * index)); };
    LightRecordView view;
    view.mode = byte(first, 0);
    view.brightness = byte(first, 1);
    view.speed = byte(first, 2);
    // Any non-zero direction byte means left.
    view.left = byte(first, 3) != 0;
    view.sevenColour = byte(second, 0) != 0;
    view.red = byte(second, 1);
    view.green = byte(second, 2);
    view.blue = byte(second, 3);
    return view;
}

}  // namespace nurak::panels
