#pragma once

// The current light setting of a device as the light engine and the device's
// parameter block see it: 11 bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace nurak::devices {

struct LightState {
    uint8_t mode = 0;         // the profile's SelectItem
    uint8_t brightness = 0;   // level 0-4 (Light)
    uint8_t speed = 0;        // level 0-4 (Speed)
    uint8_t direction = 0;    // set = forward (Fx)
    uint8_t multiColour = 0;  // colours from the wheel instead of red, green, blue (MultiColor)
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    // Belong to the device; kept and written back unchanged.
    std::array<uint8_t, 3> spare{};

    static constexpr size_t kSize = 11;

    // mode, brightness, speed, direction in the bytes of `first` from the
    // lowest; multi-colour, red, green, blue in those of `next`; the three
    // spare bytes in bits 0-23 of `last3`.
    static LightState FromWords(uint32_t first, uint32_t next, uint32_t last3);
    static LightState FromBytes(std::span<const uint8_t, kSize> bytes);
    std::array<uint8_t, kSize> Bytes() const;
    // The two words FromWords takes first: the lighting panel's record.
    uint32_t FirstWord() const;
    uint32_t NextWord() const;

    bool operator==(const LightState&) const = default;
};
static_assert(sizeof(LightState) == LightState::kSize);

// The state with brightness and speed cut to the highest level and the two
// switches to 0 or 1: what a file or a device says may be anything.
LightState WithinTables(LightState state);

// A colour byte typed into an edit: a decimal number, above 255 taken as
// 255, an empty text as 0. Nothing for any other text (the edit then shows
// the colour it had).
std::optional<uint8_t> ColourByteFromText(std::string_view text);

}  // namespace nurak::devices
