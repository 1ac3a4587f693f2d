// The main window's notification tables for the device pages: each route
// names the control (or family) and hands the event to one operation of the
// selected device. Routes of a kind apply only to a device of that kind, and
// only to controls of that device's own page.

#include "app/main_wnd.h"
#include "app/notify_names.h"
#include "devices/ui/tavrinox_mouse_device.h"
#include "devices/ui/tavrinox_usb_device.h"
#include "ui/attribute_text.h"

namespace nurak::app {

namespace {

bool Is(const ui::TNotifyUI& msg, const char* name) {
    return ui::EqualsNoCase(msg.pSender->GetName(), name);
}

// The feature tabs of the profile panel and the function page each opens.
constexpr const char* kFeatureTabs[] = {"deng_Op_tab",       "key_Op_tab",  "macro_Op_tab",      "system_Op_tab",
                                        "cursor_Op_tab",     "6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab"};

}  // namespace

bool CMainWnd::OnPage(const ui::CControlUI* sender, const devices::CTavrinoxUSBDevice& device) {
    for (const ui::CControlUI* c = sender; c != nullptr; c = c->GetParent())
        if (c == &device) return true;
    return false;
}

bool CMainWnd::RoutePageNotification(ui::TNotifyUI& msg) {
    if (msg.pSender == nullptr) return false;
    devices::CTavrinoxUSBDevice* device = SelectedDevice();
    if (device == nullptr || !OnPage(msg.pSender, *device)) return false;
    if (RouteProfilePanel(*device, msg)) return true;
    if (auto* mouse = dynamic_cast<devices::CTavrinoxMouseDevice*>(device)) return RouteMouse(*mouse, msg);
    return false;
}

bool CMainWnd::RouteProfilePanel(devices::CTavrinoxUSBDevice& device, ui::TNotifyUI& msg) {
    if (msg.sType != "selectchanged") return false;
    for (int n = 0; n < static_cast<int>(std::size(kFeatureTabs)); ++n) {
        if (!Is(msg, kFeatureTabs[n])) continue;
        device.SelectFunctionPage(n + 1);
        return true;
    }
    return false;
}

bool CMainWnd::RouteMouse(devices::CTavrinoxMouseDevice& mouse, ui::TNotifyUI& msg) {
    const std::string& name = msg.pSender->GetName();
    int i = -1;
    if (msg.sType == "valuechanged") {
        if (InFamily(name, "DPI_slider_", i)) return mouse.OnDpiSliderReleased(i), true;
        if (Is(msg, "pointer_speed_slider") || Is(msg, "scroll_speed_slider") || Is(msg, "double_click_slider"))
            return mouse.OnSystemSetting(name), true;
    } else if (msg.sType == "movevaluechanged") {
        if (InFamily(name, "DPI_slider_", i)) return mouse.OnDpiSliderMoved(i), true;
    } else if (msg.sType == "killfocus") {
        if (InFamily(name, "DPI_edit_", i)) return mouse.OnDpiEditLeft(i), true;
    } else if (msg.sType == "selectchanged") {
        if (InFamily(name, "DPI_enable_check_", i)) return mouse.OnDpiEnableChanged(i), true;
        if (InFamily(name, "polling_rate_option_", i)) return mouse.OnPollingOption(i), true;
        if (InFamily(name, "mouse_device_seting_option_", i)) return mouse.ShowSettingsView(i), true;
        if (Is(msg, "pointer_precision_check") || Is(msg, "scrolls_page_check"))
            return mouse.OnSystemSetting(name), true;
    } else if (msg.sType == "itemselect") {
        if (Is(msg, "MSH_set_comboSelect")) return mouse.OnMshItem(), true;
    }
    return false;
}

}  // namespace nurak::app
