#pragma once

// What the mouse page shows and edits, as one value: the DPI stages, the
// current stage, the polling rate and the pointer and wheel settings. The
// page changes its copy and hands the whole of it to the driver, so a later
// change always carries the earlier ones (queued writes may be merged).

#include <array>
#include <cstdint>
#include <string>

#include "devices/mouse_parameter_block.h"

namespace nurak::devices {

struct MousePageSettings {
    int stageCount = 0;  // stages the profile has (at most kMouseStages)
    std::array<uint16_t, kMouseStages> codes{};
    std::array<bool, kMouseStages> enabled{};
    int currentStage = 0;
    int polling = 0;  // 0..kPollingIndexes-1
    uint16_t doubleClickTime = 0;
    uint16_t pointerSpeed = 0;
    uint16_t pointerPrecision = 0;
    uint16_t scrollPage = 0;
    uint16_t wheelLines = 0;
    uint16_t mshSelectItem = 0;

    int EnabledStages() const;
    bool operator==(const MousePageSettings&) const = default;
};

// The current stage moved to the first stage switched on when it is off
// itself (switching a stage off must not leave the mouse on it).
MousePageSettings WithCurrentStageOn(MousePageSettings settings);

// Why the settings cannot be stored (empty when they can): a stage outside
// the profile's, no stage switched on, a current stage that is off, a
// polling index out of range, a code above the slider's maximum.
std::string MousePageSettingsProblem(const MousePageSettings& settings, uint16_t sliderMax);

}  // namespace nurak::devices
