/*
 * Checks and adjusts the mouse page's settings value. EnabledStages and WithCurrentStageOn only
 * look at stages below stageCount, clamped to 0..kMouseStages. MousePageSettingsProblem reports
 * the first rule broken as a message, or an empty string when none is.
 */
#include "devices/mouse_page_settings.h"

#include <algorithm>

namespace nurak::devices {

int MousePageSettings::EnabledStages() const {
    // The clamp keeps the count inside the array: a stageCount of 9 counts only the 7 stored
    // flags, and a negative one counts none.
    const int count = std::clamp(stageCount, 0, static_cast<int>(kMouseStages));
    return static_cast<int>(std::count(enabled.begin(), enabled.begin() + count, true));
}

MousePageSettings WithCurrentStageOn(MousePageSettings s) {
    const int count = std::clamp(s.stageCount, 0, static_cast<int>(kMouseStages));
    // A current stage that is inside the count and on is kept. When no stage is on, the loop below
    // finds none and currentStage stays as it was.
    if (s.currentStage >= 0 && s.currentStage < count && s.enabled[static_cast<size_t>(s.currentStage)]) return s;
    for (int i = 0; i < count; ++i) {
        if (s.enabled[static_cast<size_t>(i)]) {
            s.currentStage = i;
            break;
        }
    }
    return s;
}

std::string MousePageSettingsProblem(const MousePageSettings& s, uint16_t sliderMax) {
    // Checks run in order and only the first problem is returned. The later checks index codes and
    // enabled safely because stageCount is already known to be inside 1..kMouseStages.
    if (s.stageCount < 1 || s.stageCount > static_cast<int>(kMouseStages))
        return "the profile has " + std::to_string(s.stageCount) + " DPI stages";
    if (s.EnabledStages() == 0) return "at least one DPI stage must stay switched on";
    // Stages are named 1-based in the message, so a currentStage of 2 reads as stage 3.
    if (s.currentStage < 0 || s.currentStage >= s.stageCount || !s.enabled[static_cast<size_t>(s.currentStage)])
        return "the current DPI stage " + std::to_string(s.currentStage + 1) + " is not switched on";
    if (s.polling < 0 || s.polling >= kPollingIndexes)
        return "polling index " + std::to_string(s.polling) + " is outside 0-" + std::to_string(kPollingIndexes - 1);
    for (int i = 0; i < s.stageCount; ++i)
        if (s.codes[static_cast<size_t>(i)] > sliderMax)
            return "DPI stage " + std::to_string(i + 1) + " has code " + std::to_string(s.codes[static_cast<size_t>(i)]) +
                   ", above the sensor's " + std::to_string(sliderMax);
    return {};
}

}  // namespace nurak::devices
