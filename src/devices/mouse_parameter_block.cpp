/*
 * Converts between the profile's records and the mouse's parameter block. BuildMouseParameterBlock
 * puts light, polling, stage codes and colours, the current stage and the MSH item at fixed
 * offsets of a zeroed 85-byte image. ParseMouseParameterBlock reads the same offsets of a 56-byte
 * block back into a mirror. CopyMirrorLight then moves the mirror's light fields into a light
 * state. Both directions share the offset constants and the clamping helpers, so a value held out
 * of range comes back inside its table.
 */
#include "devices/mouse_parameter_block.h"

#include <algorithm>

namespace nurak::devices {

namespace {

constexpr size_t kModeByte = 1;
constexpr size_t kBrightnessByte = 2;
constexpr size_t kSpeedByte = 3;
constexpr size_t kDirectionByte = 4;
constexpr size_t kMultiColourByte = 5;
constexpr size_t kColourBytes = 6;
constexpr size_t kSpareByte = 9;
constexpr size_t kPollingByte = 14;
// Seven stages of two bytes each fill bytes 15 to 28, which is why the current stage sits at 29.
// Three colour bytes per stage then fill 30 to 50, just before byte 51.
constexpr size_t kStageCodes = 15;
constexpr size_t kCurrentStageByte = 29;
constexpr size_t kStageColours = 30;
constexpr size_t kMshByte = 51;
constexpr size_t kByte52 = 52;

uint8_t Level(uint32_t level) {
    // Capping at kMaxLevel keeps the speed inversions below from going under zero.
    return static_cast<uint8_t>(std::min<uint32_t>(level, kMaxLevel));
}

// Indexes outside their table fall back to the first entry, as the page
// shows them.
uint8_t Index(int64_t index, int64_t count) {
    return index >= 0 && index < count ? static_cast<uint8_t>(index) : 0;
}

uint8_t DeviceMode(uint8_t mode) {
    // Modes 0 to 11 pass as they are; 12 and up are sent and read back as 0.
    return mode < kDeviceLightModes ? mode : 0;
}

}  // namespace

MouseParameterImage BuildMouseParameterBlock(const MouseParameterInput& in) {
    // The image is value-initialised, so every byte not set below is sent as zero, including byte
    // 52 and the 29 trailing bytes.
    MouseParameterImage b{};
    const profile::LightInfoRecord& light = in.light;
    b[0] = 0;
    b[kModeByte] = DeviceMode(light.selectItem);
    b[kBrightnessByte] = Level(light.light);
    const uint8_t speed = Level(light.speed);
    // Only a slow link gets the level as it is. Otherwise it is inverted, so with L as kMaxLevel a
    // level of 1 goes out as L − 1.
    b[kSpeedByte] = in.slowLink ? speed : static_cast<uint8_t>(kMaxLevel - speed);
    b[kDirectionByte] = light.fx;
    b[kMultiColourByte] = light.multiColor;
    b[kColourBytes] = light.red;
    b[kColourBytes + 1] = light.green;
    b[kColourBytes + 2] = light.blue;
    b[kSpareByte] = light.deviceBytes[0];
    b[kPollingByte] = Index(in.system.ReportRateIndex(), kPollingIndexes);
    const bool plusOne = in.sensor == profile::kSensor3389;
    for (size_t s = 0; s < kMouseStages; ++s) {
        // Stages past the ones given send code 0 and keep zero colours. For the plusOne sensor
        // that 0 becomes 1.
        uint32_t code = s < in.stages.size() ? in.stages[s].DpiX() : 0;
        // Saturated: code 0xFFFF must not wrap round to 0.
        if (plusOne) code = std::min<uint32_t>(code + 1, 0xFFFF);
        // Codes are stored low byte first: code 1600 (0x0640) becomes 0x40 then 0x06.
        b[kStageCodes + 2 * s] = static_cast<uint8_t>(code & 0xFF);
        b[kStageCodes + 2 * s + 1] = static_cast<uint8_t>(code >> 8);
        if (s < in.stages.size()) {
            b[kStageColours + 3 * s] = in.stages[s].colorR;
            b[kStageColours + 3 * s + 1] = in.stages[s].colorG;
            b[kStageColours + 3 * s + 2] = in.stages[s].colorB;
        }
    }
    // An active stage outside 0..6 is written as stage 0.
    b[kCurrentStageByte] = Index(in.activeStage, kMouseStages);
    // The MSH item saturates at 255 instead of wrapping, so 300 goes out as 255.
    b[kMshByte] = static_cast<uint8_t>(std::min<uint32_t>(in.system.MshSelectItem(), 0xFF));
    return b;
}

MouseParameterMirror ParseMouseParameterBlock(std::span<const uint8_t, kMouseBlockSize> b,
                                              uint8_t activeProfile, uint32_t sensor) {
    MouseParameterMirror m;
    m.activeProfile = activeProfile;
    m.mode = DeviceMode(b[kModeByte]);
    m.brightness = Level(b[kBrightnessByte]);
    // The speed is read back inverted. Level clamps the raw byte first, so the difference stays
    // within 0..kMaxLevel.
    m.speedLevel = static_cast<uint8_t>(kMaxLevel - Level(b[kSpeedByte]));
    m.multiColour = b[kMultiColourByte];
    m.red = b[kColourBytes];
    m.green = b[kColourBytes + 1];
    m.blue = b[kColourBytes + 2];
    m.spare = b[kSpareByte];
    // head keeps bytes 0 to 9 exactly as read, before any of the clamping applied to the single
    // fields.
    std::copy_n(b.begin(), m.head.size(), m.head.begin());
    m.pollingIndex = Index(b[kPollingByte], kPollingIndexes);
    m.currentStage = Index(b[kCurrentStageByte], kMouseStages);
    m.byte51 = b[kMshByte];
    m.byte52 = b[kByte52];
    const bool plusOne = sensor == profile::kSensor3389;
    for (size_t s = 0; s < kMouseStages; ++s) {
        auto code = static_cast<uint16_t>(b[kStageCodes + 2 * s] | b[kStageCodes + 2 * s + 1] << 8);
        // A stored 0 stays 0 instead of wrapping to 0xFFFF, and a stored 1 reads back as 0.
        if (plusOne && code > 0) --code;
        profile::DpiStageRecord& stage = m.stages[s];
        stage.SetDpiX(code);
        stage.colorR = b[kStageColours + 3 * s];
        stage.colorG = b[kStageColours + 3 * s + 1];
        stage.colorB = b[kStageColours + 3 * s + 2];
    }
    return m;
}

void CopyMirrorLight(const MouseParameterMirror& m, profile::LightInfoRecord& light) {
    // A custom light goes to the device as mode 0; reading that 0 back must
    // not lose the user's choice of custom light.
    const bool customKept = light.selectItem >= kDeviceLightModes && m.mode == 0;
    // With a profile mode of 14 and a device mode of 0, the 14 is kept. A device mode of 3
    // replaces it with 3.
    if (!customKept) light.selectItem = m.mode;
    light.light = m.brightness;
    light.speed = m.speedLevel;
    light.multiColor = m.multiColour;
    light.red = m.red;
    light.green = m.green;
    light.blue = m.blue;
    light.deviceBytes[0] = m.spare;
}

}  // namespace nurak::devices
