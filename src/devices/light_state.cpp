#include "devices/light_state.h"

namespace nurak::devices {

namespace {

uint8_t ByteOf(uint32_t word, int n) {
    return static_cast<uint8_t>(word >> (8 * n));
}

}  // namespace

LightState LightState::FromWords(uint32_t first, uint32_t next, uint32_t last3) {
    return {ByteOf(first, 0), ByteOf(first, 1), ByteOf(first, 2),
            ByteOf(first, 3), ByteOf(next, 0),  ByteOf(next, 1),
            ByteOf(next, 2),  ByteOf(next, 3),  {ByteOf(last3, 0), ByteOf(last3, 1), ByteOf(last3, 2)}};
}

LightState LightState::FromBytes(std::span<const uint8_t, kSize> b) {
    return {b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], {b[8], b[9], b[10]}};
}

std::array<uint8_t, LightState::kSize> LightState::Bytes() const {
    return {mode, brightness, speed, direction, multiColour, red, green, blue, spare[0], spare[1], spare[2]};
}

}  // namespace nurak::devices
