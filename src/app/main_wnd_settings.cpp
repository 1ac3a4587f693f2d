// The settings window as the main window opens, places and closes it.

#include "app/main_wnd.h"
#include "devices/ui/tavrinox_usb_device.h"
#include "profile/data_places.h"
#include "ui/resource_manager.h"
#include "windows/set_wnd.h"
#include "windows/update_entry.h"

namespace nurak::app {

// Builds one version per update row. A device slot gets its device's version only while its link
// is Open; any other slot stays 0. The loop stops before kProgramUpdateRow, so a device slot never
// overwrites that row, and the row then takes the program's own version.
std::array<uint32_t, devices::kModelCount + 1> CMainWnd::CurrentUpdateVersions() const {
    std::array<uint32_t, devices::kModelCount + 1> versions{};
    for (size_t k = 0; k < devices_.size() && k < update::kProgramUpdateRow; ++k) {
        const devices::CTavrinoxUSBDevice* device = devices_[k];
        if (device != nullptr && device->LinkState() == devices::DeviceLinkState::Open)
            versions[k] = device->DeviceVersion();
    }
    versions[update::kProgramUpdateRow] = update::ApplicationVersionNumber();
    return versions;
}

void CMainWnd::ShowSettingsWindow(bool centred) {
    // A settings window is already up, so nothing opens. A stored handle that no longer names a
    // window counts as none, so a stale value after the window died does not block a new one.
    if (settingsWindow_ != 0 && ui::CWindowWnd::FromHandle(settingsWindow_) != nullptr) return;
    ui::CSetWnd::Options options;
    options.serviceAddress = options_.updateServiceAddress;
    options.opener = options_.fileOpener;
    ui::CSetWnd settings(std::move(options));

    const auto table = update::UpdateQueryTable();
    const auto versions = CurrentUpdateVersions();
    std::vector<update::UpdateEntry> entries;
    // Rows of the query table and of CurrentUpdateVersions line up by index: row k gets
    // versions[k], and the program's row gets the program's version.
    for (size_t k = 0; k < table.size(); ++k) {
        entries.push_back(table[k]);
        entries.back().version = versions[k];
    }
    // Products without an installed version are left out.
    settings.SetUpdateEntries(entries);
    settings.SetMainWindow(GetHWND());
    settings.SetLanguageIndex(LanguageIndex());
    // Create returns 0 on failure; the function then leaves without placing or showing anything.
    settingsWindow_ = settings.Create(GetHWND(), "SetWnd", ui::WS_POPUP, ui::WS_EX_TOOLWINDOW, 0, 0,
                                      ui::CSetWnd::kWidth, ui::CSetWnd::kHeight);
    if (settingsWindow_ == 0) return;
    const ui::CDPI* dpi = pm_.GetDPIObj();
    // The DPI goes in before placing, since the offsets below are scaled with the same object.
    settings.SetDpi(dpi->GetDPI());
    // Beside a window nobody sees is nowhere: a hidden main window (in the
    // tray) gets the settings centred on the screen.
    if (centred || !IsWindowVisible() || IsMinimized()) {
        settings.CenterWindow();
    } else {
        // The settings' top right sits Scale(30) left of the main window's right edge and
        // Scale(60) below its top. For example, with Scale returning 30 and 60, main right 1000
        // and top 100, and own size 400 by 300, the rect is {570, 160, 970, 460}.
        const ui::UiRect main = GetWindowRect();
        const ui::UiRect own = settings.GetWindowRect();
        const int right = main.right - dpi->Scale(30);
        const int top = main.top + dpi->Scale(60);
        settings.MoveWindow({right - own.width(), top, right, top + own.height()});
    }
    // ShowModal returns only once the window has closed. The handle is cleared after it so that
    // the check above lets the next request open a new window.
    settings.ShowModal();
    settingsWindow_ = 0;
}

uint32_t CMainWnd::ShowSettingsMessage() {
    // Registered on the first call only; the function-local static hands every later caller the
    // same message id.
    static const uint32_t message = ui::RegisterWindowMessage("NURAK_SHOW_SETTINGS");
    return message;
}

void CMainWnd::RequestSettingsWindow() {
    // Posted, not sent: the window opens when the message loop reaches the message, not inside the
    // caller.
    PostMessage(ShowSettingsMessage(), 0, 0);
}

void CMainWnd::CloseSettingsWindow(bool now) {
    ui::CWindowWnd* settings = settingsWindow_ != 0 ? ui::CWindowWnd::FromHandle(settingsWindow_) : nullptr;
    if (settings == nullptr) return;
    // With now set, the window is destroyed at once; otherwise Close(0) lets it close through its
    // own handling, which also ends the modal loop in ShowSettingsWindow.
    if (now)
        settings->DestroyWindow();
    else
        settings->Close(0);
}

}  // namespace nurak::app
