// The main window's notification tables for the device pages: each route
// names the control (or family) and hands the event to one operation of the
// selected device. Routes of a kind apply only to a device of that kind, and
// only to controls of that device's own page.

#include "app/main_wnd.h"
#include "app/notify_names.h"
#include "devices/ui/tavrinox_mouse_device.h"
#include "devices/ui/tavrinox_usb_device.h"
#include "panels/device_profile.h"
#include "panels/key_set_control.h"
#include "panels/light_control.h"
#include "panels/macro_control.h"
#include "panels/shoot_control.h"
#include "profile/profile_list.h"
#include "ui/file_dialogs.h"
#include "windows/msg_wnd.h"
#include "ui/attribute_text.h"
#include "ui/option.h"

namespace nurak::app {

namespace {

// Compares the sender's name without case. Callers reach it only after RoutePageNotification has
// rejected a null sender.
bool Is(const ui::TNotifyUI& msg, const char* name) {
    return ui::EqualsNoCase(msg.pSender->GetName(), name);
}

// The feature tabs of the profile panel and the function page each opens.
constexpr const char* kFeatureTabs[] = {"deng_Op_tab",       "key_Op_tab",  "macro_Op_tab",      "system_Op_tab",
                                        "cursor_Op_tab",     "6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab"};

}  // namespace

// Walks the sender's parent chain. The device control is itself the page, so a sender that is the
// device or lies anywhere inside it counts.
bool CMainWnd::OnPage(const ui::CControlUI* sender, const devices::CTavrinoxUSBDevice& device) {
    for (const ui::CControlUI* c = sender; c != nullptr; c = c->GetParent())
        if (c == &device) return true;
    return false;
}

bool CMainWnd::RoutePageNotification(ui::TNotifyUI& msg) {
    if (msg.pSender == nullptr) return false;
    devices::CTavrinoxUSBDevice* device = SelectedDevice();
    if (device == nullptr || !OnPage(msg.pSender, *device)) return false;
    // The profile panel is tried first for every kind. Only mice have further routes;
    // notifications from any other device's page that the profile panel does not take go
    // unhandled.
    if (RouteProfilePanel(*device, msg)) return true;
    if (auto* mouse = dynamic_cast<devices::CTavrinoxMouseDevice*>(device)) return RouteMouse(*mouse, msg);
    return false;
}

bool CMainWnd::RouteProfilePanel(devices::CTavrinoxUSBDevice& device, ui::TNotifyUI& msg) {
    panels::CDeviceProfileUI* panel = device.ProfilePanel();
    if (panel == nullptr) return false;
    const auto told = [this](profile::ProfileListResult result) {
        if (result != profile::ProfileListResult::Done) ShowUserMessage(profile::ProfileListResultText(result), false);
    };
    // Adding and copying mark the new profile as selected in the list file
    // while the page stays on its profile; the file is set back to what the
    // page shows, so every later step works on the same profile.
    const auto keepSelection = [panel, told](profile::ProfileListResult result) {
        if (result == profile::ProfileListResult::Done) result = panel->SelectProfile(panel->GetSelectedIndex());
        told(result);
    };
    if (msg.sType == "selectchanged") {
        // Tab n opens function page n + 1; pages count from 1, so "macro_Op_tab" at n = 2 selects
        // page 3 on both the device and the panel.
        for (int n = 0; n < static_cast<int>(std::size(kFeatureTabs)); ++n) {
            if (!Is(msg, kFeatureTabs[n])) continue;
            device.SelectFunctionPage(n + 1);
            panel->SelectTab(n + 1);
            return true;
        }
        return false;
    }
    if (msg.sType == "itemselect" && Is(msg, "device_profile_combo")) {
        // The switch is not done here. The device is recorded and a 400 ms timer is armed, and
        // SwitchProfile later does the work for whichever device was recorded last.
        profileSwitchDevice_ = &device;
        ui::SetTimer(GetHWND(), kProfileSwitchTimer, 400);
        return true;
    }
    if (msg.sType != "click") return false;
    // The comma expression runs the call and then returns true, which marks the notification
    // handled.
    if (Is(msg, "device_add_btn")) return keepSelection(panel->AddProfile()), true;
    if (Is(msg, "device_copy_btn")) return keepSelection(panel->CopyProfile()), true;
    if (Is(msg, "device_sub_btn")) return device.DeleteSelectedProfile(), true;
    // Unlike the other names, this one is compared with case.
    if (msg.pSender->GetName() == "profile_fun_spread_btn")
        return panel->ShowProfileMenu(!panel->IsProfileMenuVisible()), true;
    if (Is(msg, "device_import_btn")) return ImportProfile(device), true;
    if (Is(msg, "device_export_btn")) return ExportProfile(device), true;
    if (Is(msg, "device_reset_btn")) return ResetProfile(device), true;
    if (Is(msg, "device_profile_edit_save_btn")) {
        const std::string name = panel->GetNameFieldText();
        // An empty name field leaves the profile's name unchanged and shows nothing.
        if (!name.empty()) device.RenameSelectedProfile(name);
        return true;
    }
    return false;
}

namespace {
// Each filter pairs the text shown in the file dialog with its pattern.
const std::vector<ui::FileFilter> kProfileFilter = {{"Profile Files(*.json)", "*.json"}};
const std::vector<ui::FileFilter> kShootFilter = {{"Shoot Files(*.shoot)", "*.shoot"}};
const std::vector<ui::FileFilter> kMacroFilter = {{"Macro Files(*.mac)", "*.mac"}};
}  // namespace

bool CMainWnd::RouteKeys(devices::CTavrinoxMouseDevice& mouse, ui::TNotifyUI& msg) {
    const std::string& name = msg.pSender->GetName();
    int i = -1;
    if (msg.sType == "click") {
        // Checked before the key_butt names, but without clashing with them: "key_butt_keysave"
        // splits at its last underscore into the prefix "key_butt_", so it never joins the "key_"
        // family. "key_4" selects key 4.
        if (InFamily(name, "key_", i)) return mouse.SelectKey(i), true;
        if (Is(msg, "key_butt_keysave")) return mouse.SaveKeyChange(), true;
        if (Is(msg, "key_butt_keydefalut")) return mouse.ShowDefaultKey(), true;
        if (Is(msg, "key_butt_keycancel")) return mouse.CancelKeyChange(), true;
        if (Is(msg, "key_butt_prosave")) return mouse.WriteKeyChanges(), true;
        return false;
    }
    panels::CKeySetControlUI* panel = mouse.KeyPanel();
    // Events other than clicks count only when they come from inside the key panel.
    if (panel == nullptr || !OnPanel(msg.pSender, panel)) return false;
    // Any change in the key panel is the key's new function at once.
    const bool change = msg.sType == "itemselect" || msg.sType == "killfocus" || msg.sType == "return" ||
                        msg.sType == panels::CKeySetControlUI::kCapturedNotify ||
                        (msg.sType == "selectchanged" && msg.pSender->GetInterface("Option") != nullptr &&
                         static_cast<ui::COptionUI*>(msg.pSender->GetInterface("Option"))->IsSelected());
    if (!change) return false;
    // The panel first takes the change from the named control, and then the mouse stores it as the
    // key's change.
    panel->Apply(name);
    mouse.SaveKeyChange();
    return true;
}

// Walks the parent chain in the same way as OnPage, but stops at the given panel.
bool CMainWnd::OnPanel(const ui::CControlUI* sender, const ui::CControlUI* panel) {
    for (const ui::CControlUI* c = sender; c != nullptr; c = c->GetParent())
        if (c == panel) return true;
    return false;
}

// The device selector and the profile panel follow enabled only when lockSelector is set. The key
// panel's save buttons always take the opposite state, so disabling editing enables them.
void CMainWnd::SetEditingLock(bool lockSelector, bool enabled) {
    editingEnabled_ = enabled;
    devices::CTavrinoxUSBDevice* device = SelectedDevice();
    if (lockSelector) {
        if (ui::CControlUI* selector = FindControl("device_select_layout")) selector->SetEnabled(enabled);
        if (device != nullptr && device->ProfilePanel() != nullptr) device->ProfilePanel()->SetEnabled(enabled);
    }
    if (auto* mouse = dynamic_cast<devices::CTavrinoxMouseDevice*>(device); mouse && mouse->KeyPanel())
        mouse->KeyPanel()->SetSaveButtonsEnabled(!enabled);
}

bool CMainWnd::RouteRecoil(devices::CTavrinoxMouseDevice& mouse, ui::TNotifyUI& msg) {
    // Unlike the other mouse routes, this one does not check that the sender lies inside the shoot
    // panel; it matches by name and event only.
    panels::CShootControlUI* panel = mouse.ShootPanel();
    if (panel == nullptr) return false;
    const std::string& name = msg.pSender->GetName();
    const auto told = [this](panels::ShootResult result) {
        const char* key = panels::ShootStatusMessageKey(result.status);
        // An empty message key means the result needs no message.
        if (*key != '\0') ShowUserMessage(key, true);
    };
    int i = -1;
    if (msg.sType == "selectchanged") {
        // The group also reports the option it took the selection from.
        const auto* option = dynamic_cast<const ui::COptionUI*>(msg.pSender);
        const bool chosen = option != nullptr && option->IsSelected();
        // Only the option that became selected acts. The report from the option losing the
        // selection is still taken as handled, so no later route sees it.
        if (InFamily(name, "shoot_gun_op_", i)) return chosen ? told(panel->SelectGun(i)) : void(), true;
        if (InFamily(name, "bullet_op_", i)) return chosen ? told(panel->SelectBullet(i)) : void(), true;
        // The axis checks pass on every change, in either state.
        if (Is(msg, "bullet_x_check") || Is(msg, "bullet_y_check")) return told(panel->OnCheck(name)), true;
    } else if (msg.sType == "killfocus" || msg.sType == "return") {
        if (Is(msg, "bullet_x_eidt") || Is(msg, "bullet_y_eidt") || Is(msg, "bullet_delay_eidt"))
            return told(panel->OnEditLeft(name)), true;
    } else if (msg.sType == "click") {
        if (Is(msg, "shootdate_save_btn")) return mouse.SaveRecoil(), true;
        if (Is(msg, "shootdate_reset_btn")) return told(panel->ResetGun()), true;
        if (Is(msg, "bullet_selected_prev")) return told(panel->SelectPreviousBullet()), true;
        if (Is(msg, "bullet_selected_next")) return told(panel->SelectNextBullet()), true;
        if (Is(msg, "shootdate_import_btn")) {
            // A cancelled dialog imports nothing, but the click still counts as handled.
            if (const auto file = ui::OpenFileDialog(GetHWND(), {}, kShootFilter)) told(panel->ImportGun(*file));
            return true;
        }
        if (Is(msg, "shootdate_export_btn")) {
            // Both a cancelled dialog and an empty path are skipped; "gun.shoot" is the proposed
            // name.
            if (const auto file = ui::SaveFileDialog(GetHWND(), {}, kShootFilter, "gun.shoot"); file && !file->empty())
                told(panel->ExportGun(*file));
            return true;
        }
    }
    return false;
}

void CMainWnd::ImportProfile(devices::CTavrinoxUSBDevice& device) {
    panels::CDeviceProfileUI* panel = device.ProfilePanel();
    // Import works only while the panel has a selected profile (index 0 or more).
    if (panel == nullptr || panel->GetSelectedIndex() < 0) return;
    const std::optional<std::string> file = ui::OpenFileDialog(GetHWND(), {}, kProfileFilter);
    if (!file) return;
    profile::ProfileListResult result = panel->ImportProfile(*file);
    // As with adding and copying, the list file is set back to the page's profile. The device
    // switches to the profile only when both steps return Done.
    if (result == profile::ProfileListResult::Done) result = panel->SelectProfile(panel->GetSelectedIndex());
    if (result != profile::ProfileListResult::Done) {
        ShowUserMessage(profile::ProfileListResultText(result), false);
        return;
    }
    device.SwitchToSelectedProfile();
}

void CMainWnd::ExportProfile(devices::CTavrinoxUSBDevice& device) {
    panels::CDeviceProfileUI* panel = device.ProfilePanel();
    if (panel == nullptr || panel->GetSelectedIndex() < 0) return;
    // The proposed file name is the name field's text plus ".json".
    std::optional<std::string> file = ui::SaveFileDialog(GetHWND(), {}, kProfileFilter, panel->GetNameFieldText() + ".json");
    if (!file || file->empty()) return;
    const profile::ProfileListResult result = panel->ExportProfile(*file);
    if (result != profile::ProfileListResult::Done) ShowUserMessage(profile::ProfileListResultText(result), false);
}

void CMainWnd::ResetProfile(devices::CTavrinoxUSBDevice& device) {
    // The profile is reset only when the box returns 1; any other return leaves it unchanged.
    if (ui::CMsgWnd::ShowMessage(GetHWND(), {}, "message_text_22", pm_.GetDPIObj()->GetDPI(), true, 1) != 1) return;
    device.ResetSelectedProfile();
}

void CMainWnd::SwitchProfile() {
    // The pending device is taken and cleared first, so a second run with nothing pending returns
    // at once.
    devices::CTavrinoxUSBDevice* device = profileSwitchDevice_;
    profileSwitchDevice_ = nullptr;
    if (device == nullptr || device->ProfilePanel() == nullptr) return;
    panels::CDeviceProfileUI* panel = device->ProfilePanel();
    // The panel's current index is written back as the selection in the list file before the
    // device switches. A failure shows its text and leaves the device on its old profile.
    const profile::ProfileListResult result = panel->SelectProfile(panel->GetSelectedIndex());
    if (result != profile::ProfileListResult::Done) {
        ShowUserMessage(profile::ProfileListResultText(result), false);
        return;
    }
    device->SwitchToSelectedProfile();
}

bool CMainWnd::RouteLighting(devices::CTavrinoxMouseDevice& mouse, ui::TNotifyUI& msg) {
    panels::CLightControlUI* panel = mouse.LightPanel();
    if (panel == nullptr || !OnPanel(msg.pSender, panel)) return false;
    // A control that the program's filling of the panel disabled under the
    // user's hands reports it: that is no change of the user's.
    if (panel->IsShowing()) return true;
    const std::string& name = msg.pSender->GetName();
    int i = -1;
    if (msg.sType == "itemselect") {
        if (Is(msg, "light_combo_modeSelect")) return mouse.OnLightModeSelected(), true;
    } else if (msg.sType == "valuechanged") {
        if (Is(msg, "deng_light_slider") || Is(msg, "deng_speed_slider")) return mouse.OnLightLevelChanged(), true;
    } else if (msg.sType == "colorchanged") {
        // The palette passes true where the preset options below pass false.
        if (Is(msg, "deng_Color_Pallet")) return mouse.OnLightColourChosen(panel->GetPaletteColour(), true), true;
    } else if (msg.sType == "click") {
        // A preset colour keeps a running synchronisation: it recolours it.
        if (InFamily(name, "color_option_", i)) return mouse.OnLightColourChosen(panel->GetOptionColour(i), false), true;
        if (Is(msg, "deng_same_mode")) return ApplyLightSync(), true;
    } else if (msg.sType == "killfocus" || msg.sType == "return") {
        if (Is(msg, "deng_edit_R") || Is(msg, "deng_edit_G") || Is(msg, "deng_edit_B"))
            return mouse.OnLightColourEdited(name), true;
    } else if (msg.sType == "selectchanged") {
        const auto* option = dynamic_cast<const ui::COptionUI*>(msg.pSender);
        const bool chosen = option != nullptr && option->IsSelected();
        // The seven-colour check acts on either state. The direction checks act only when their
        // option becomes selected: left passes true, right passes false.
        if (Is(msg, "deng_7color_check")) return mouse.OnSevenColourChanged(), true;
        if (Is(msg, "deng_FXL_check")) return chosen ? mouse.OnLightDirectionChosen(true) : void(), true;
        if (Is(msg, "deng_FXR_check")) return chosen ? mouse.OnLightDirectionChosen(false) : void(), true;
    }
    return false;
}

bool CMainWnd::RouteMacros(devices::CTavrinoxMouseDevice& mouse, ui::TNotifyUI& msg) {
    panels::CMacroControlUI* panel = mouse.MacroPanel();
    if (panel == nullptr || !OnPanel(msg.pSender, panel)) return false;
    // What the program sets while it fills the panel is no user's change.
    if (panel->IsShowing()) return true;
    const std::string& name = msg.pSender->GetName();
    // A refusal the panel explains with a language key.
    const auto told = [this, panel](bool done) {
        if (!done && !panel->LastMessageKey().empty()) ShowUserMessage(panel->LastMessageKey(), true);
    };
    if (msg.sType == "itemselect") {
        if (Is(msg, "macro_name_list")) return panel->OnMacroSelected(), true;
    } else if (msg.sType == "killfocus") {
        if (Is(msg, "macro_delay")) return told(panel->SaveSelectedMacro()), true;
    } else if (msg.sType == "itemactivate") {
        if (Is(msg, "macro_action")) return panel->ShowActionMenu(), true;
    } else if (msg.sType == "click") {
        // NewMacro reports success by returning a non-empty name.
        if (Is(msg, "macro_btn_name_add")) return told(!panel->NewMacro().empty()), true;
        if (Is(msg, "macro_btn_name_sub")) return DeleteMacro(mouse), true;
        if (Is(msg, "macro_btn_name_edit")) {
            int index = -1;
            const std::string renamed = panel->RenameMacro(index);
            // A message is shown only when a macro was picked (index 0 or more) and the rename
            // returned no name; a negative index shows nothing.
            if (index >= 0 && renamed.empty()) ShowUserMessage("message_text_5", true);
            return true;
        }
        if (Is(msg, "macro_btn_import")) {
            if (const auto file = ui::OpenFileDialog(GetHWND(), {}, kMacroFilter); file && !file->empty())
                told(!panel->ImportMacro(*file).empty());
            return true;
        }
        if (Is(msg, "macro_btn_export")) {
            // With no macro selected, the export does nothing but is still handled.
            if (panel->GetSelectedMacro() < 0) return true;
            if (const auto file = ui::SaveFileDialog(GetHWND(), {}, kMacroFilter, "macro.mac"); file && !file->empty())
                told(panel->ExportMacro(*file));
            return true;
        }
        // The panel's other buttons: when the panel takes the button, a non-empty LastMessageKey
        // counts as failure and is shown.
        if (panel->OnButton(name)) return told(panel->LastMessageKey().empty()), true;
    }
    return false;
}

void CMainWnd::DeleteMacro(devices::CTavrinoxMouseDevice& mouse) {
    panels::CMacroControlUI* panel = mouse.MacroPanel();
    const auto ask = [this](const char* key) {
        return ui::CMsgWnd::ShowMessage(GetHWND(), {}, key, pm_.GetDPIObj()->GetDPI(), true, 1) == 1;
    };
    // A missing panel returns before any question is asked. Otherwise message_text_4 is asked
    // before the selection is checked.
    if (panel == nullptr || !ask("message_text_4")) return;
    const int macro = panel->GetSelectedMacro();
    if (macro < 0) return;
    // The second question is asked only when some key plays this macro. Declining either question
    // keeps the macro.
    if (mouse.AnyKeyPlaysMacro(macro) && !ask("message_text_2")) return;
    // The mouse's keys follow the library once the macro is gone (the
    // panel tells the mouse only then).
    if (panel->DeleteMacro() < 0 && !panel->LastMessageKey().empty()) ShowUserMessage(panel->LastMessageKey(), true);
}

bool CMainWnd::RouteMouse(devices::CTavrinoxMouseDevice& mouse, ui::TNotifyUI& msg) {
    // The panel routes come before the generic mouse names. The macro and lighting routes also
    // take any event from their panel while it is filling.
    if (RouteMacros(mouse, msg)) return true;
    if (RouteLighting(mouse, msg)) return true;
    if (RouteRecoil(mouse, msg)) return true;
    if (RouteKeys(mouse, msg)) return true;
    const std::string& name = msg.pSender->GetName();
    int i = -1;
    if (msg.sType == "valuechanged") {
        // valuechanged calls the release handler and movevaluechanged calls the moved handler; for
        // example, "DPI_slider_2" passes 2 to each.
        if (InFamily(name, "DPI_slider_", i)) return mouse.OnDpiSliderReleased(i), true;
        if (Is(msg, "pointer_speed_slider") || Is(msg, "scroll_speed_slider") || Is(msg, "double_click_slider"))
            return mouse.OnSystemSetting(name), true;
    } else if (msg.sType == "movevaluechanged") {
        if (InFamily(name, "DPI_slider_", i)) return mouse.OnDpiSliderMoved(i), true;
    } else if (msg.sType == "killfocus") {
        if (InFamily(name, "DPI_edit_", i)) return mouse.OnDpiEditLeft(i), true;
    } else if (msg.sType == "selectchanged") {
        // The enable checks act on either state. The polling and settings-view options act on
        // every selectchanged, including the report from the option losing the selection.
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
