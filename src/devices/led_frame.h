#pragma once

// The colours the light engine computes, one entry per LED, and the frame of
// three bytes per LED that the device takes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nurak::devices {

struct LedFrameEntry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t level = 0;  // 0-255, scales the colour

    // As one 32-bit value: red | green << 8 | blue << 16 | level << 24.
    uint32_t Value() const;
    static LedFrameEntry FromValue(uint32_t value);

    bool operator==(const LedFrameEntry&) const = default;
};

using LedFrame = std::vector<LedFrameEntry>;

// A frame has room for LEDs 0-125; index 126 stands for "no LED".
inline constexpr size_t kMaxLedCount = 126;
inline constexpr size_t kLightFrameBytesPerLed = 3;

// Writes LED i at i * 3 as red, green, blue, each scaled by level >> 8, for
// as many whole LEDs as `out` holds (at most kMaxLedCount); returns the
// number of bytes written.
size_t EncodeLightFrame(const LedFrame& frame, std::span<uint8_t> out);
std::vector<uint8_t> EncodeLightFrame(const LedFrame& frame);

}  // namespace nurak::devices
