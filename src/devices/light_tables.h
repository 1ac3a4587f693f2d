#pragma once

// The constant tables of the software light effects, and the counter rule
// every effect moves its counters with. Values read from a device or a
// profile go through the lookups below, which clamp them to their table.

#include <array>
#include <cstddef>
#include <cstdint>

namespace nurak::devices {

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    bool operator==(const Rgb&) const = default;
};

// Brightness and speed are levels 0-4.
inline constexpr uint8_t kMaxLevel = 4;

// Light level of each brightness level.
inline constexpr std::array<uint8_t, 5> kBrightness = {30, 80, 135, 195, 255};

// Ticks between two effect steps, by speed level.
inline constexpr std::array<uint8_t, 5> kStepInterval = {28, 23, 18, 13, 7};

// A tick counts once the clock has moved on by more than 1 ms since the last
// counted one, so ticks are 2 ms apart.
inline constexpr uint32_t kTickMs = 2;

// A blink stays on (or off) for the speed level's step interval times this.
inline constexpr uint32_t kBlinkUnitMs = 200;

// The fixed colours of the four-colour effects, in their order.
inline constexpr std::array<Rgb, 4> kFourColours = {
    {{0, 255, 180}, {0, 255, 0}, {255, 255, 255}, {255, 0, 0}}};

inline constexpr size_t kBreathingSteps = 128;
inline constexpr size_t kWheelSize = 192;
inline constexpr size_t kWaveSteps = 96;

namespace detail {

// The rising half of the breathing curve: a slow start, then ever larger
// steps up to full light.
inline constexpr std::array<uint8_t, 64> kBreathingRise = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  12,  14,  16,  18,  20,
    22,  24,  27,  30,  33,  36,  39,  42,  45,  49,  53,  57,  61,  65,  69,  73,
    77,  81,  85,  89,  94,  99,  104, 109, 114, 119, 124, 129, 134, 140, 146, 152,
    158, 164, 170, 176, 182, 188, 194, 200, 206, 213, 220, 227, 234, 241, 248, 255};

// The colour wheel's channels rise and fall along these 32 values.
inline constexpr std::array<uint8_t, 32> kWheelUp = {1,   3,   5,   7,   10,  14,  18,  22,  26,  32,  38,
                                                     44,  50,  57,  65,  73,  81,  89,  99,  109, 119, 129,
                                                     140, 152, 164, 176, 188, 200, 213, 227, 241, 255};
inline constexpr std::array<uint8_t, 32> kWheelDown = {248, 234, 220, 206, 194, 182, 170, 158, 146, 134, 124,
                                                       114, 104, 94,  85,  77,  69,  61,  53,  47,  41,  35,
                                                       29,  24,  20,  16,  12,  8,   6,   4,   2,   0};

constexpr std::array<uint8_t, kBreathingSteps> MakeBreathingCurve() {
    std::array<uint8_t, kBreathingSteps> curve{};
    for (size_t i = 0; i < 64; ++i) {
        curve[i] = kBreathingRise[i];
        curve[127 - i] = kBreathingRise[i];
    }
    return curve;
}

// Six segments of 32 entries: red to yellow (green rises), to green (red
// falls), to cyan (blue rises), to blue (green falls), to magenta (red
// rises), and back towards red (blue falls). The last segment falls from
// full blue (255, 248, ... 4, 2) and stops short of zero, so the wheel ends
// on (255, 0, 2) and entry 0, (255, 1, 0), follows it.
constexpr std::array<Rgb, kWheelSize> MakeColourWheel() {
    std::array<Rgb, kWheelSize> wheel{};
    for (size_t k = 0; k < 32; ++k) {
        const uint8_t up = kWheelUp[k];
        const uint8_t down = kWheelDown[k];
        const uint8_t lastFall = k == 0 ? uint8_t{255} : kWheelDown[k - 1];
        wheel[k] = {255, up, 0};
        wheel[32 + k] = {down, 255, 0};
        wheel[64 + k] = {0, 255, up};
        wheel[96 + k] = {0, down, 255};
        wheel[128 + k] = {up, 0, 255};
        wheel[160 + k] = {255, 0, lastFall};
    }
    return wheel;
}

// The wave is the upper 48 levels of the breathing curve (22, 24, 27, 30,
// 33, ... 248, 255) rising, then the same falling back, so no LED of a
// single-colour wave ever goes fully dark.
constexpr std::array<uint8_t, kWaveSteps> MakeWaveCurve() {
    std::array<uint8_t, kWaveSteps> curve{};
    for (size_t i = 0; i < 48; ++i) {
        curve[i] = kBreathingRise[16 + i];
        curve[95 - i] = kBreathingRise[16 + i];
    }
    return curve;
}

}  // namespace detail

inline constexpr std::array<uint8_t, kBreathingSteps> kBreathingCurve = detail::MakeBreathingCurve();
inline constexpr std::array<Rgb, kWheelSize> kColourWheel = detail::MakeColourWheel();
inline constexpr std::array<uint8_t, kWaveSteps> kWaveCurve = detail::MakeWaveCurve();

// The light level of a brightness level; a level above 4 counts as 4.
uint8_t BrightnessOf(uint8_t level);

// Milliseconds between two effect steps at a speed level (above 4 counts as 4).
uint32_t StepPeriodMs(uint8_t speed);

// How long a blink stays on or off at a speed level (above 4 counts as 4).
uint32_t BlinkHalfPeriodMs(uint8_t speed);

// The counter rule: forward, value + step, or 0 once that reaches the limit;
// backward, value - step, or limit - step when that would fall below zero.
// A value at or above the limit (left by an effect with a longer range)
// restarts the count, so the result is always below the limit.
// Requires 0 < step <= limit <= 256.
uint8_t CycleStep(bool forward, int limit, uint8_t value, uint8_t step);

}  // namespace nurak::devices
