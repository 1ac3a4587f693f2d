// The main window around a system suspend, and the hand-over of the device
// lighting to other programs.

#include <algorithm>

#include "app/lighting_handover.h"
#include "app/main_wnd.h"
#include "app/sleep_watch.h"
#include "platform/trace.h"
#include "ui/control.h"

namespace nurak::app {

namespace {

constexpr const char* kLightButton = "control_light_status";
constexpr const char* kLightOnText = "control_light_status_on";
constexpr const char* kLightOffText = "control_light_status_off";

// Messages of the window that wait while the system sleeps.
constexpr uint32_t kInputHookMessage = 1054;
constexpr uint32_t kDpiTraceMessage = 1224;
constexpr uint32_t kShowProgressMessage = 3072;
constexpr uint32_t kLanguageMessage = 3089;
constexpr uint32_t kSettingsIconMessage = 3094;

}  // namespace

bool CMainWnd::HandlePowerMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, intptr_t& result) {
    result = 0;
    if (uMsg == ui::WM_POWERBROADCAST) {
        OnPowerBroadcast(wParam);
        result = 1;
        return true;
    }
    if (uMsg == LightingRequestMessage()) {
        if (wParam == 1) SetLightingControl(lParam != 0);
        return true;
    }
    if (powerOn_) return false;
    switch (uMsg) {
        case ui::WM_TIMER:
            // Left armed: a window timer is killed when it is handled, so it
            // fires again once the system is awake.
        case ui::kTrayIconMessage:
        case ui::kMenuCommandMessage:
        case kDpiTraceMessage:
            // Nobody clicks a sleeping machine's tray; a menu command's
            // text lives only while it is handled.
            return true;
        case ui::WM_DISPLAYCHANGE:
        case kDeviceArrivedMessage:
        case kDeviceGoneMessage:
        case kInputHookMessage:
        case kShowProgressMessage:
        case kLanguageMessage:
        case kSettingsRequestMessage:
        case kSettingsIconMessage: {
            // Kept for the wake-up, each only as last seen: the handlers
            // read the present state (a slot's device, the screen), so a
            // device that went and came back is closed and opened again,
            // and one that came and went stays closed.
            const auto same = [&](const HeldMessage& m) { return m.msg == uMsg && m.wParam == wParam; };
            held_.erase(std::remove_if(held_.begin(), held_.end(), same), held_.end());
            held_.push_back({uMsg, wParam, lParam});
            return true;
        }
        default:
            return false;
    }
}

void CMainWnd::OnPowerBroadcast(uintptr_t event) {
    if (event == kPowerSuspend) {
        powerOn_ = false;
        SetLightingAllowed(false);
    } else if (event == kPowerResumed) {
        powerOn_ = true;
        SetLightingAllowed(lightingControl_);
        ReplayHeldMessages();
    }
}

void CMainWnd::ReplayHeldMessages() {
    std::vector<HeldMessage> held;
    held.swap(held_);
    for (const HeldMessage& m : held) {
        // Asleep again while replaying: the rest waits for the next wake-up.
        if (!powerOn_) {
            held_.push_back(m);
            continue;
        }
        SendMessage(m.msg, m.wParam, m.lParam);
    }
}

void CMainWnd::StartPowerWatch() {
    sleepWatch_ = std::make_unique<SleepWatch>(GetHWND());
    handOver_ = std::make_unique<LightingHandOver>(GetHWND());
    // This program takes the device lighting as it starts.
    handOver_->Announce(lightingControl_);
}

void CMainWnd::StopPowerWatch() {
    sleepWatch_.reset();
    handOver_.reset();
}

void CMainWnd::ToggleLightingControl() {
    const bool take = !lightingControl_;
    if (handOver_ != nullptr) handOver_->Announce(take);
    SetLightingControl(take);
}

void CMainWnd::SetLightingControl(bool on) {
    trace::Write(on ? "lighting: this program drives it" : "lighting: left to other programs");
    lightingControl_ = on;
    if (ui::CControlUI* button = FindControl(kLightButton)) button->SetText(on ? kLightOnText : kLightOffText);
    // A sleeping system's lighting waits for the wake-up.
    SetLightingAllowed(on && powerOn_);
}

}  // namespace nurak::app
