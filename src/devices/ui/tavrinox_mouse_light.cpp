// The mouse page's lighting: what the lighting panel's controls change in
// the page's light copy, and the write of that copy on the worker.

#include "devices/light_tables.h"
#include "devices/ui/tavrinox_mouse_device.h"
#include "panels/light_control.h"
#include "ui/attribute_text.h"
#include "ui/edit.h"
#include "ui/paint_manager.h"

namespace nurak::devices {

namespace {

// Every light write is submitted under this one key, so light writes still queued on the worker
// merge and the mouse gets the latest page copy rather than each step.
constexpr const char* kLightKey = "light";

// Red, Green and Blue take the bytes of a 0xAARRGGBB colour; the narrowing cast drops the higher
// bytes, so 0xFF3366CC gives 0x33, 0x66 and 0xCC, and alpha is never kept.
uint8_t Red(uint32_t colour) {
    return static_cast<uint8_t>(colour >> 16);
}
uint8_t Green(uint32_t colour) {
    return static_cast<uint8_t>(colour >> 8);
}
uint8_t Blue(uint32_t colour) {
    return static_cast<uint8_t>(colour);
}

// Rebuilds an opaque 0xAARRGGBB colour from the record, e.g. red 0x12, green 0x34, blue 0x56 gives
// 0xFF123456.
uint32_t ColourOf(const LightState& light) {
    return 0xFF000000u | uint32_t{light.red} << 16 | uint32_t{light.green} << 8 | light.blue;
}

}  // namespace

// Builds the mode list from the default lights and then the custom ones, and always shows the page
// copy's record afterwards, even when the list is unchanged.
void CTavrinoxMouseDevice::ShowLight() {
    if (lightPanel_ == nullptr) return;
    std::vector<std::string> names;
    std::vector<bool> visible;
    for (const auto& light : state_.defaultLights) {
        names.push_back(light.name);
        visible.push_back(light.visible);
    }
    // Modes from 12 are the user's own lights, after the device's twelve.
    while (names.size() < kDeviceLightModes && !state_.customLights.empty()) {
        names.emplace_back();
        visible.push_back(false);
    }
    for (const auto& custom : state_.customLights) {
        names.push_back(custom);
        visible.push_back(true);
    }
    std::vector<std::string> shown = names;
    // Appending a different marker for shown and hidden modes makes the comparison catch a
    // visibility change with unchanged names; SetModes runs only when this list differs from the
    // last one passed.
    for (size_t i = 0; i < shown.size(); ++i) shown[i] += visible[i] ? "\x01" : "\x02";
    if (shown != shownModes_) {
        lightPanel_->SetModes(names, visible, kMaxLevel, kMaxLevel);
        shownModes_ = std::move(shown);
    }
    lightPanel_->ShowLightRecord(lightPage_.FirstWord(), lightPage_.NextWord());
}

// Does nothing without a driver or a loaded profile. With leaveSync, light synchronisation is
// switched off on the channel and the picture stops following before the write is queued.
void CTavrinoxMouseDevice::StoreLight(bool leaveSync) {
    if (driver_ == nullptr || !state_.profileLoaded) return;
    if (leaveSync) {
        if (DeviceCommandChannel* channel = Channel()) channel->SetLightSync(false);
        EndFollowingInPicture();
    }
    // The picture shows the change at once; the mouse gets it from the worker.
    if (Light() != nullptr) Light()->SetLightState(lightPage_);
    // The copy is captured by value, so later edits of lightPage_ cannot change this queued write.
    const LightState light = lightPage_;
    worker().SubmitCoalesced(kLightKey, [this, light]() -> DeviceWorker::UiStep {
        MouseLightChange change;
        change.mode = light.mode;
        change.brightness = light.brightness;
        change.speed = light.speed;
        change.direction = light.direction;
        change.multiColour = light.multiColour;
        change.colour = std::array<uint8_t, 3>{light.red, light.green, light.blue};
        auto written = driver_->SetLight(change);
        // On success the light read back from the driver, not the page copy, becomes state_.light
        // on the UI thread, and the shown problem is cleared.
        if (!written) return FailedOnWorker(written.error());
        const LightState now = driver_->Light();
        return [this, now] {
            state_.light = now;
            SetProblem({});
        };
    });
    worker().Start();
}

void CTavrinoxMouseDevice::OnLightModeSelected() {
    if (lightPanel_ == nullptr || !state_.profileLoaded) return;
    const int mode = lightPanel_->GetSelectedMode();
    // The mode field is one byte, so an index outside 0-255 is ignored, as is reselecting the
    // current mode.
    if (mode < 0 || mode > 255 || mode == lightPage_.mode) return;
    lightPanel_->SelectMode(mode);
    lightPage_.mode = static_cast<uint8_t>(mode);
    StoreLight(true);
}

void CTavrinoxMouseDevice::OnLightLevelChanged() {
    if (lightPanel_ == nullptr || !state_.profileLoaded) return;
    // Panel values are clamped to 0..kMaxLevel before narrowing, so a negative value stores 0.
    const auto level = [](int value) { return static_cast<uint8_t>(std::clamp<int>(value, 0, kMaxLevel)); };
    const uint8_t brightness = level(lightPanel_->GetBrightness());
    const uint8_t speed = level(lightPanel_->GetSpeed());
    if (brightness == lightPage_.brightness && speed == lightPage_.speed) return;
    lightPage_.brightness = brightness;
    lightPage_.speed = speed;
    StoreLight(true);
}

// A chosen colour turns the seven-colour mode off and is mirrored into the three edits and the
// palette; leaveSync is passed through unchanged.
void CTavrinoxMouseDevice::OnLightColourChosen(uint32_t colour, bool leaveSync) {
    if (lightPanel_ == nullptr || !state_.profileLoaded) return;
    lightPage_.red = Red(colour);
    lightPage_.green = Green(colour);
    lightPage_.blue = Blue(colour);
    lightPage_.multiColour = 0;
    lightPanel_->SetRText(std::to_string(lightPage_.red));
    lightPanel_->SetGText(std::to_string(lightPage_.green));
    lightPanel_->SetBText(std::to_string(lightPage_.blue));
    lightPanel_->SetSevenColour(false);
    lightPanel_->SetPaletteColour(ColourOf(lightPage_));
    StoreLight(leaveSync);
}

void CTavrinoxMouseDevice::OnLightColourEdited(const std::string& edit) {
    if (lightPanel_ == nullptr || !state_.profileLoaded) return;
    uint8_t* channel = nullptr;
    std::string text;
    if (ui::EqualsNoCase(edit, "deng_edit_R")) {
        channel = &lightPage_.red;
        text = lightPanel_->GetRText();
    } else if (ui::EqualsNoCase(edit, "deng_edit_G")) {
        channel = &lightPage_.green;
        text = lightPanel_->GetGText();
    } else if (ui::EqualsNoCase(edit, "deng_edit_B")) {
        channel = &lightPage_.blue;
        text = lightPanel_->GetBText();
    } else {
        return;
    }
    const std::optional<uint8_t> typed = ColourByteFromText(text);
    // Retyping the current value still counts as a change while seven-colour mode is on, so it
    // switches that mode off; unreadable text leaves the colour as it was.
    const bool changed = typed && (*typed != *channel || lightPage_.multiColour != 0);
    if (typed) *channel = *typed;
    // The edit shows what the colour now holds, also after nonsense was typed.
    const std::string shown = std::to_string(*channel);
    if (channel == &lightPage_.red) lightPanel_->SetRText(shown);
    if (channel == &lightPage_.green) lightPanel_->SetGText(shown);
    if (channel == &lightPage_.blue) lightPanel_->SetBText(shown);
    if (!changed) return;
    lightPage_.multiColour = 0;
    lightPanel_->SetSevenColour(false);
    lightPanel_->SetPaletteColour(ColourOf(lightPage_));
    StoreLight(true);
}

void CTavrinoxMouseDevice::OnSevenColourChanged() {
    if (lightPanel_ == nullptr || !state_.profileLoaded) return;
    const uint8_t on = lightPanel_->GetSevenColour() ? 1 : 0;
    if (on == lightPage_.multiColour) return;
    lightPage_.multiColour = on;
    StoreLight(true);
}

void CTavrinoxMouseDevice::OnLightDirectionChosen(bool left) {
    if (lightPanel_ == nullptr || !state_.profileLoaded) return;
    // The panel's direction is set even when it is unchanged; only a different value is written.
    lightPanel_->SetDirection(left);
    const uint8_t direction = left ? 1 : 0;
    if (direction == lightPage_.direction) return;
    lightPage_.direction = direction;
    StoreLight(true);
}

void CTavrinoxMouseDevice::SetLightSyncAllowed(bool allowed) {
    CTavrinoxUSBDevice::SetLightSyncAllowed(allowed);
    if (lightPanel_ != nullptr) lightPanel_->SetSameModePermission(allowed);
}

// Empty until a profile is loaded; otherwise the page copy, which may be ahead of the profile
// while a write is queued.
std::optional<LightState> CTavrinoxMouseDevice::LightRecord() const {
    if (!state_.profileLoaded) return std::nullopt;
    return lightPage_;
}

// Takes another device's light, fitted by WithinTables, while keeping this mouse's own spare
// field; synchronisation is switched on and the write keeps it. Returns false without a driver, a
// loaded profile or a connection.
bool CTavrinoxMouseDevice::FollowLight(const LightState& state) {
    if (driver_ == nullptr || !state_.profileLoaded || !IsDeviceConnected()) return false;
    const auto spare = lightPage_.spare;
    lightPage_ = WithinTables(state);
    lightPage_.spare = spare;
    ShowLight();
    if (DeviceCommandChannel* channel = Channel()) channel->SetLightSync(true);
    StoreLight(false);
    if (Light() != nullptr) Light()->SetFollowing(true);
    return true;
}

}  // namespace nurak::devices
