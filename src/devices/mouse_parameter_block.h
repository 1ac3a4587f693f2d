#pragma once

// The mouse's parameter block: 56 bytes per onboard profile at 128 × profile
// in parameter memory, byte 0 of that memory naming the active profile. Built
// from the profile's records and read back into a mirror of what the device
// holds. Every level and index is kept inside its table on the way in and on
// the way out, whatever a profile file or a device says.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "devices/light_tables.h"
#include "profile/basic_profile_data.h"
#include "profile/mouse_profile_data.h"

namespace nurak::devices {

inline constexpr size_t kMouseBlockSize = 56;
// A write sends the block and 29 zero bytes.
inline constexpr size_t kMouseBlockWriteSize = 85;
inline constexpr uint16_t kMouseProfileStride = 128;
inline constexpr size_t kMouseStages = 7;
// Light modes the device runs itself; a profile's mode of 12 and up names a
// custom light (mode − 12) that the program plays, and the device gets 0.
inline constexpr uint8_t kDeviceLightModes = 12;
inline constexpr uint8_t kPollingIndexes = 5;

struct MouseParameterInput {
    std::vector<profile::DpiStageRecord> stages;  // ReadDpiStages; stages past 7 are not sent
    profile::MouseSystemSettings system;          // ReadMouseSystemSettings
    int activeStage = 0;                          // GetActiveDpiStage
    profile::LightInfoRecord light;               // the light state (ReadLightInfo)
    bool slowLink = false;
    uint32_t sensor = 0;
};

using MouseParameterImage = std::array<uint8_t, kMouseBlockWriteSize>;

// Byte 0 is 0, so writing the block at offset 0 also makes profile 0 the
// active one.
MouseParameterImage BuildMouseParameterBlock(const MouseParameterInput& input);

// `paramMirror`: what the last parameter read gave.
struct MouseParameterMirror {
    uint8_t activeProfile = 0;
    uint8_t mode = 0;
    uint8_t brightness = 0;
    uint8_t speedLevel = 0;
    uint8_t multiColour = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t spare = 0;               // block byte 9, the light state's first spare byte
    std::array<uint8_t, 10> head{};  // block bytes 0-9 as read
    uint8_t pollingIndex = 0;
    uint8_t currentStage = 0;
    uint8_t byte51 = 0;
    uint8_t byte52 = 0;
    // X code and colour of each stage; for sensor 0x3389 the code without
    // the 1 the device stores on top.
    std::array<profile::DpiStageRecord, kMouseStages> stages{};

    bool operator==(const MouseParameterMirror&) const = default;
};

MouseParameterMirror ParseMouseParameterBlock(std::span<const uint8_t, kMouseBlockSize> block,
                                              uint8_t activeProfile, uint32_t sensor);

// Copies the mirror's light fields into a light state; its direction flag and
// last two spare bytes stay as they were, and so does a custom light mode
// (12 and up) when the device reports mode 0, which is how it was written.
void CopyMirrorLight(const MouseParameterMirror& mirror, profile::LightInfoRecord& light);

}  // namespace nurak::devices
