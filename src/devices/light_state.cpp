/*
 * Converts the 11-byte light setting to and from raw bytes and two 32-bit words, clamps values
 * read from outside, and parses a colour byte typed by the user. Every conversion keeps the field
 * order mode, brightness, speed, direction, multi-colour, red, green, blue and the three spare
 * bytes.
 */
#include "devices/light_state.h"

#include <algorithm>
#include <charconv>

#include "devices/light_tables.h"

namespace nurak::devices {

namespace {

uint8_t ByteOf(uint32_t word, int n) {
    return static_cast<uint8_t>(word >> (8 * n));
}

}  // namespace

LightState LightState::FromWords(uint32_t first, uint32_t next, uint32_t last3) {
    // first = 0x01020304 gives mode 4, brightness 3, speed 2, direction 1; the top byte of last3
    // is dropped.
    return {ByteOf(first, 0), ByteOf(first, 1), ByteOf(first, 2),
            ByteOf(first, 3), ByteOf(next, 0),  ByteOf(next, 1),
            ByteOf(next, 2),  ByteOf(next, 3),  {ByteOf(last3, 0), ByteOf(last3, 1), ByteOf(last3, 2)}};
}

LightState LightState::FromBytes(std::span<const uint8_t, kSize> b) {
    // Same order as Bytes, so FromBytes(s.Bytes()) == s.
    return {b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], {b[8], b[9], b[10]}};
}

std::array<uint8_t, LightState::kSize> LightState::Bytes() const {
    return {mode, brightness, speed, direction, multiColour, red, green, blue, spare[0], spare[1], spare[2]};
}

uint32_t LightState::FirstWord() const {
    return uint32_t{mode} | uint32_t{brightness} << 8 | uint32_t{speed} << 16 | uint32_t{direction} << 24;
}

uint32_t LightState::NextWord() const {
    return uint32_t{multiColour} | uint32_t{red} << 8 | uint32_t{green} << 16 | uint32_t{blue} << 24;
}

LightState WithinTables(LightState state) {
    state.brightness = std::min(state.brightness, kMaxLevel);
    state.speed = std::min(state.speed, kMaxLevel);
    // Any nonzero switch value becomes 1, so a device byte of 0x80 reads as forward.
    state.direction = state.direction != 0 ? 1 : 0;
    state.multiColour = state.multiColour != 0 ? 1 : 0;
    return state;
}

std::optional<uint8_t> ColourByteFromText(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // Only spaces are trimmed; a text left empty after trimming reads as 0.
    if (text.empty()) return uint8_t{0};
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Checked first, so "12a" and "-5", where parsing stops before the end, give nothing instead
    // of a clamped value.
    if (end != text.data() + text.size()) return std::nullopt;
    // "300" and a digit string too long for unsigned both clamp to 255.
    if (error == std::errc::result_out_of_range || value > 255) return uint8_t{255};
    if (error != std::errc()) return std::nullopt;
    return static_cast<uint8_t>(value);
}

}  // namespace nurak::devices
