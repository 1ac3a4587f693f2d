// The main window's light synchronisation: "deng_same_mode" gives every
// connected device the selected device's effect, and one animator thread
// colours the pictures of the devices that follow it.

#include "app/main_wnd.h"
#include "devices/light_sync.h"
#include "devices/ui/tavrinox_usb_device.h"
#include "platform/trace.h"

namespace nurak::app {

namespace {

// The order in which the devices take the effect.
constexpr DeviceKind kSyncOrder[] = {DeviceKind::Keyboard, DeviceKind::Mouse, DeviceKind::Mousepad,
                                     DeviceKind::Headset};

bool OfKind(const devices::CTavrinoxUSBDevice& device, DeviceKind kind) {
    // A mouse on a slow link takes part as a mouse.
    const DeviceKind own = device.GetKind() == DeviceKind::SlowLinkMouse ? DeviceKind::Mouse : device.GetKind();
    return own == kind;
}

}  // namespace

void CMainWnd::StartLightSync() {
    lightSync_ = std::make_unique<devices::LightSyncThread>();
    for (devices::CTavrinoxUSBDevice* device : devices_)
        if (device != nullptr) lightSync_->Add(*device);
    lightSync_->Start();
}

void CMainWnd::StopLightSync() {
    if (lightSync_ != nullptr) lightSync_->Stop();
}

void CMainWnd::ApplyLightSync() {
    devices::CTavrinoxUSBDevice* selected = SelectedDevice();
    if (selected == nullptr || lightSync_ == nullptr) return;
    const std::optional<devices::LightState> lead = selected->LightRecord();
    if (!lead) return;
    const devices::LightingRecord record = devices::LightingRecord::Of(*lead);
    const std::optional<devices::LightSyncSettings> settings = devices::SyncSettingsOf(record, selected->GetKind());
    if (!settings) {
        trace::Write("light synchronisation: effect " + std::to_string(record.effect) + " has no common effect");
        return;
    }
    lightSync_->Apply(*settings);
    for (const DeviceKind kind : kSyncOrder)
        for (devices::CTavrinoxUSBDevice* device : devices_) {
            if (device == nullptr || !OfKind(*device, kind) || !device->IsDeviceConnected()) continue;
            const std::optional<devices::LightState> own = device->LightRecord();
            const auto translated = devices::TranslateRecord(record, selected->GetKind(), device->GetKind());
            if (own && translated) device->FollowLight(translated->AppliedTo(*own));
        }
    lightSync_->TargetsChanged();
}

}  // namespace nurak::app
