#pragma once

// The lighting panel's rules as plain data, without any UI: which groups of
// controls each light mode uses on each device kind, and the part of a
// device's light record that the panel shows.

#include <array>
#include <cstddef>
#include <cstdint>

namespace nurak::panels {

enum class GroupChange : uint8_t { Leave, Enable, Disable };
enum class ShowChange : uint8_t { Leave, Show, Hide };

// The groups a mode enables or disables, in the order of LightGroups::groups.
enum class LightGroup : uint8_t {
    Effect,         // "lighteffect_layout"
    SevenColour,    // "deng_7color_check"
    Colour,         // "deng_color_layout"
    Palette,        // "colorpallet_layout"
    Brightness,     // "deng_light_layout"
    Speed,          // "deng_speed_layout"
    Direction,      // "deng_fx_layout"
    ColourChoices,  // every "color_option_" n and "Deng-RGB_Edit"
};
inline constexpr size_t kLightGroupCount = 8;

const char* LightGroupName(LightGroup group);

// What applying a mode does to the panel.
struct LightGroups {
    std::array<GroupChange, kLightGroupCount> groups{};
    // "lightcustom_layout".
    ShowChange customLayout = ShowChange::Leave;
    // "deng_same_mode"; Show means shown where the panel permits it.
    ShowChange sameModeButton = ShowChange::Leave;

    GroupChange Of(LightGroup group) const { return groups[static_cast<size_t>(group)]; }
    bool ChangesNothing() const;
    bool operator==(const LightGroups&) const = default;
};

// The groups of light mode `mode` on device kind `kind` (1 keyboard,
// 2 mouse, 3 mousepad, 4, 5, 6 mouse on a slow link, 7 headset). Kind 6 and
// kinds outside 1-7 change nothing. A mode outside a kind's list takes the
// kind's row for any other mode.
//
// The mouse table says for every mode what happens to the colour choices
// (swatches and colour fields). The other kinds' tables do not: there the
// choices follow the colour group, so no kind offers colour fields in a
// mode that shows no colour.
LightGroups LightModeGroups(int kind, int mode);

inline constexpr uint32_t OpaqueColour(uint8_t red, uint8_t green, uint8_t blue) {
    return 0xFF000000U | uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
}

// The eight bytes of a light record the panel shows, from two words, least
// significant byte first.
struct LightRecordView {
    int mode = 0;
    int brightness = 0;
    int speed = 0;
    // Any set direction byte counts as left (1 is left, 0 right), as the
    // device takes it.
    bool left = false;
    // Any set byte counts as on, as the device takes it.
    bool sevenColour = false;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    uint32_t Colour() const { return OpaqueColour(red, green, blue); }
    bool operator==(const LightRecordView&) const = default;
};

LightRecordView ReadLightRecord(uint32_t first, uint32_t second);

}  // namespace nurak::panels
