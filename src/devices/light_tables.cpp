/*
 * Clamps levels to 0-4 before they index the brightness and step tables, and moves effect counters
 * around a range.
 */
#include "devices/light_tables.h"

#include <algorithm>

namespace nurak::devices {

namespace {

size_t LevelIndex(uint8_t level) {
    return std::min<size_t>(level, kMaxLevel);
}

}  // namespace

uint8_t BrightnessOf(uint8_t level) {
    return kBrightness[LevelIndex(level)];
}

uint32_t StepPeriodMs(uint8_t speed) {
    // At speed 1 this gives 23 × 2 = 46 ms, and a blink lasts 23 × 200 = 4600 ms.
    return uint32_t{kStepInterval[LevelIndex(speed)]} * kTickMs;
}

uint32_t BlinkHalfPeriodMs(uint8_t speed) {
    return uint32_t{kStepInterval[LevelIndex(speed)]} * kBlinkUnitMs;
}

uint8_t CycleStep(bool forward, int limit, uint8_t value, uint8_t step) {
    // For example, value 200 with limit 192 and step 14 goes backward to 178.
    if (value >= limit) return static_cast<uint8_t>(forward ? 0 : limit - step);
    if (forward) {
        const int next = value + step;
        return static_cast<uint8_t>(next >= limit ? 0 : next);
    }
    const int next = value - step;
    // Going backward from 0 with limit 128 and step 1 gives 127.
    return static_cast<uint8_t>(next < 0 ? limit - step : next);
}

}  // namespace nurak::devices
