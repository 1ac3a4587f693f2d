/*
 * Packs LED entries into 32-bit values and back, and turns a frame into the device's byte layout,
 * with each colour channel already multiplied by the entry's level.
 */
#include "devices/led_frame.h"

#include <algorithm>

namespace nurak::devices {

uint32_t LedFrameEntry::Value() const {
    return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16 | uint32_t{level} << 24;
}

LedFrameEntry LedFrameEntry::FromValue(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

size_t EncodeLightFrame(const LedFrame& frame, std::span<uint8_t> out) {
    // Stops at whichever runs out first: the frame, the 126-LED limit, or the whole three-byte
    // groups that `out` can hold.
    const size_t leds = std::min({frame.size(), kMaxLedCount, out.size() / kLightFrameBytesPerLed});
    for (size_t i = 0; i < leds; ++i) {
        const LedFrameEntry& e = frame[i];
        uint8_t* p = out.data() + i * kLightFrameBytesPerLed;
        // Integer scaling: red 200 at level 128 gives 200 * 128 >> 8 = 100; at level 255 it gives
        // 199, and level 0 gives black.
        p[0] = static_cast<uint8_t>(e.red * e.level >> 8);
        p[1] = static_cast<uint8_t>(e.green * e.level >> 8);
        p[2] = static_cast<uint8_t>(e.blue * e.level >> 8);
    }
    return leds * kLightFrameBytesPerLed;
}

std::vector<uint8_t> EncodeLightFrame(const LedFrame& frame) {
    // Sized exactly for the LEDs the span overload will write, so every byte of the result is
    // filled.
    std::vector<uint8_t> bytes(std::min(frame.size(), kMaxLedCount) * kLightFrameBytesPerLed);
    EncodeLightFrame(frame, bytes);
    return bytes;
}

}  // namespace nurak::devices
