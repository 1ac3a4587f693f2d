#pragma once

// The main window: the title bar, the device selector with one item per
// supported model, the power panels and the device pages. It builds every
// device page once at start-up, runs the device scan, and opens and closes
// the devices as they arrive and go. Routing of page notifications grows
// with the pages.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/device_scanner.h"
#include "device/hid_root.h"
#include "devices/device_models.h"
#include "platform/desktop_open.h"
#include "ui/tray_icon.h"
#include "ui/window_impl_base.h"

namespace nurak::controls {
class CDeviceOptionUI;
class CMpDevicePowerUI;
}  // namespace nurak::controls

namespace nurak::devices {
class LightSyncThread;
class CTavrinoxMouseDevice;
class CTavrinoxUSBDevice;
}  // namespace nurak::devices

namespace nurak::update {
class UpdateCheckThread;
}  // namespace nurak::update

namespace nurak::language {
class LanguageSwitcher;
}  // namespace nurak::language

namespace nurak::ui {
class CSkinFollower;
}  // namespace nurak::ui

namespace nurak::app {

class LightingHandOver;
class SleepWatch;

// Window messages of the main window.
inline constexpr uint32_t kDeviceArrivedMessage = 3090;  // wParam: slot index
inline constexpr uint32_t kDeviceGoneMessage = 3091;     // wParam: slot index
inline constexpr uint32_t kSettingsRequestMessage = 3093;  // a newer version was found
inline constexpr uint32_t kClearUpdateMarkMessage = 3094;

// Window timers.
inline constexpr uintptr_t kFitTimer = 1011;
inline constexpr uintptr_t kTrayMenuTimer = 1032;
inline constexpr uintptr_t kProfileSwitchTimer = 1055;
inline constexpr uintptr_t kUpdateCheckTimer = 1093;

// The fore image of "setbtn" while a newer version is known.
inline constexpr const char* kNewVersionMark = "file='sysbtn/haveNewInfo.png'";

// The registered bring-to-front message: posted by the scan after its first
// pass (lParam 0) and on behalf of a second start (lParam 1; wParam then
// points to the desktop's activation token).
const char* const kBringToFrontName = "NURAK_ORVEN_001";
uint32_t BringToFrontMessage();

// The window's DPI for a screen: 144 on screens larger than 1500 × 960, else 96.
int DpiForScreen(int width, int height);

class CMainWnd : public ui::WindowImplBase {
  public:
    struct Options {
        HidRoot root = CurrentHidRoot();
        DeviceScanner::Timing scanTiming{};
        bool startScan = true;  // tests drive the scan themselves with RunPass
        bool quitOnDestroy = true;  // the program ends with its main window
        // The update service; unset: the configured one. Empty: no check.
        std::optional<std::string> updateServiceAddress;
        // The update check waits for the devices found at start to open,
        // but no longer than this.
        uint32_t updateCheckLatestMs = 10000;
        // Opens a downloaded installer or its folder for the user (the
        // settings window); empty: the desktop's handler.
        platform::DesktopOpener fileOpener;
    };

    CMainWnd();
    explicit CMainWnd(Options options);
    ~CMainWnd() override;

    // --- services of the window ---
    // The device control of the first visible, selected selector item.
    devices::CTavrinoxUSBDevice* SelectedDevice() const;
    void ShowDeviceItem(int index, bool show, bool select);
    void SelectPreviousDevice();
    void SelectNextDevice();
    void ShowAboutWindow();
    // The settings window, modal over this one; a second request while it
    // is open does nothing. Centred (a newer version was found, 3093), else
    // near this window's top right corner.
    void ShowSettingsWindow(bool centred = false);
    // The open settings window; 0 while none is.
    ui::WindowHandle SettingsWindow() const { return settingsWindow_; }
    void FitToMonitor();
    void BringWindowToFront(const std::string& activationToken = {});
    void SetLightingAllowed(bool allowed);
    // "deng_same_mode": every connected device takes the selected device's
    // effect and follows the program's synchronised lighting.
    void ApplyLightSync();
    devices::LightSyncThread* LightSync() const { return lightSync_.get(); }
    void SetInFocus(bool inFocus);
    // Locks the selector and the profile bar (lockSelector) to `enabled`,
    // and enables the key panel's save buttons exactly while key changes are
    // pending (enabled false).
    void SetEditingLock(bool lockSelector, bool enabled);
    // Tray click: hides a shown window (minimises it where there is no
    // tray, so it cannot become unreachable), shows a hidden one.
    void ToggleFromTray();

    // --- what the window holds (tests look) ---
    DeviceScanner* Scanner() const { return scanner_.get(); }
    devices::CTavrinoxUSBDevice* Device(size_t modelIndex) const;
    controls::CDeviceOptionUI* Item(size_t modelIndex) const;
    controls::CMpDevicePowerUI* PowerPanel(size_t modelIndex) const;
    ui::CTrayIcon& Tray() { return tray_; }
    bool IsInitialised() const { return initialised_; }
    int VisibleItemCount() const;
    // Stops the scan, the device workers and listeners. Idempotent.
    void StopThreads();

    // --- language and background (main_wnd_language.cpp) ---
    // Makes language `index` of the language list current (message 3089
    // from the settings window): texts, fonts, the stored choice (with
    // `store`), and every open window and what the code built re-texted.
    // False when it already was current or is not listed.
    bool ApplyLanguage(int index, bool store = true);
    // -1 until the first language was applied.
    int LanguageIndex() const;
    // The skin button: the skin frame under it.
    void OpenSkinFrame();
    // The open skin frame, 0 when none.
    ui::WindowHandle SkinFrame() const;

    // --- power and the lighting hand-over (main_wnd_power.cpp) ---
    // False between a suspend and the wake-up.
    bool PowerOn() const { return powerOn_; }
    // This program drives the device lighting (the user or another
    // program may leave it to others).
    bool LightingControl() const { return lightingControl_; }
    SleepWatch* GetSleepWatch() const { return sleepWatch_.get(); }
    LightingHandOver* GetLightingHandOver() const { return handOver_.get(); }

  protected:
    std::string GetWindowClassName() const override { return "MainWnd"; }
    std::string GetSkinFile() override { return "XML_MAIN"; }
    void InitWindow() override;
    void Notify(ui::TNotifyUI& msg) override;
    void OnClick(ui::TNotifyUI& msg) override;
    ui::CControlUI* CreateControl(const std::string& className) override;
    intptr_t HandleCustomMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) override;
    intptr_t OnDestroy(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) override;

  private:
    void OnWindowInit();
    // InitWindow: the skin button, and the background of an earlier run.
    void InitLanguageAndSkin();
    // "windowinit": the language stored (or the desktop's); stores nothing.
    void ApplyStartupLanguage();
    // Texts the code put together from language texts.
    void RetextBuiltTexts();
    void CloseSkinFrame();
    // Power broadcasts, lighting requests, and what waits while the system
    // sleeps; true when the message was dealt with here (`result` then
    // holds the answer).
    bool HandlePowerMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, intptr_t& result);
    void StartPowerWatch();
    void StopPowerWatch();
    void OnPowerBroadcast(uintptr_t event);
    void ReplayHeldMessages();
    // "control_light_status": take the lighting or leave it to others.
    void ToggleLightingControl();
    void SetLightingControl(bool on);
    // The notification tables of the device pages (page_routes.cpp); true
    // when the notification was for a page.
    bool RoutePageNotification(ui::TNotifyUI& msg);
    bool RouteMouse(devices::CTavrinoxMouseDevice& mouse, ui::TNotifyUI& msg);
    bool RouteProfilePanel(devices::CTavrinoxUSBDevice& device, ui::TNotifyUI& msg);
    bool RouteRecoil(devices::CTavrinoxMouseDevice& mouse, ui::TNotifyUI& msg);
    bool RouteLighting(devices::CTavrinoxMouseDevice& mouse, ui::TNotifyUI& msg);
    bool RouteMacros(devices::CTavrinoxMouseDevice& mouse, ui::TNotifyUI& msg);
    // "macro_btn_name_sub": asks, then deletes the shown macro.
    void DeleteMacro(devices::CTavrinoxMouseDevice& mouse);
    bool RouteKeys(devices::CTavrinoxMouseDevice& mouse, ui::TNotifyUI& msg);
    static bool OnPanel(const ui::CControlUI* sender, const ui::CControlUI* panel);
    // The sender is part of this device's page.
    static bool OnPage(const ui::CControlUI* sender, const devices::CTavrinoxUSBDevice& device);
    void BuildDevicePages();
    void BuildDevicePage(const devices::DeviceModel& model);
    void StartScan();
    void StartUpdateCheck();
    // The first check, once the devices the first scan found have opened
    // (or at once with `evenIfOpening`).
    void RequestFirstUpdateCheck(bool evenIfOpening);
    void OnUpdateChecked(bool newVersion);
    // Installed version per row of the update table: each device's while it
    // is open, and the program's own (main_wnd_settings.cpp).
    std::array<uint32_t, devices::kModelCount + 1> CurrentUpdateVersions() const;
    // Closes the settings window if it is open; `now` destroys it at once.
    void CloseSettingsWindow(bool now);
    // Opens the settings window beside this one from a message of its own:
    // its modal loop then never runs inside the click or menu that asked.
    void RequestSettingsWindow();
    static uint32_t ShowSettingsMessage();
    void StartLightSync();
    void StopLightSync();
    void OnDeviceArrived(size_t slot);
    void OnDeviceGone(size_t slot);
    // A device control saw its device go before the scan did.
    void OnDeviceReportedGone(size_t modelIndex, InterfaceRole role);
    void OnTimer(uintptr_t id);
    void OnMenuCommand(const std::string& item);
    void ShowTrayMenu();
    // "No_device_Link" when no item is visible, the device pages otherwise.
    void ShowNoDeviceLink();
    // The bar that says why the selected device cannot be used.
    void ShowDeviceProblem();
    int ItemIndexOf(ui::CControlUI* control) const;
    int SelectedItemIndex() const;

    // Tells the user something: a language key or a text.
    void ShowUserMessage(const std::string& text, bool isLanguageKey);
    void ImportProfile(devices::CTavrinoxUSBDevice& device);
    void ExportProfile(devices::CTavrinoxUSBDevice& device);
    void ResetProfile(devices::CTavrinoxUSBDevice& device);
    void SwitchProfile();

    Options options_;
    // The device whose profile combo armed timer 1055: the switch goes to
    // it even when the selection moved meanwhile.
    devices::CTavrinoxUSBDevice* profileSwitchDevice_ = nullptr;
    std::unique_ptr<DeviceScanner> scanner_;
    std::unique_ptr<update::UpdateCheckThread> updateCheck_;
    bool firstScanDone_ = false;
    bool updateCheckRequested_ = false;
    std::unique_ptr<devices::LightSyncThread> lightSync_;
    std::array<devices::CTavrinoxUSBDevice*, devices::kModelCount> devices_{};
    std::array<controls::CDeviceOptionUI*, devices::kModelCount> items_{};
    std::array<controls::CMpDevicePowerUI*, devices::kModelCount> powerPanels_{};
    ui::CTrayIcon tray_;
    ui::WindowHandle aboutWindow_ = 0;
    ui::WindowHandle settingsWindow_ = 0;
    bool initialised_ = false;
    bool threadsStopped_ = false;
    bool editingEnabled_ = true;
    bool active_ = false;  // the window has the keyboard focus
    bool hover_ = false;   // the pointer is over the window: the preview runs

    // Power and the lighting hand-over.
    struct HeldMessage {
        uint32_t msg;
        uintptr_t wParam;
        intptr_t lParam;
    };
    bool powerOn_ = true;
    bool lightingControl_ = true;
    std::vector<HeldMessage> held_;  // came while the system slept
    std::unique_ptr<SleepWatch> sleepWatch_;
    std::unique_ptr<LightingHandOver> handOver_;

    ui::CControlUI* closeButton_ = nullptr;
    ui::CControlUI* minButton_ = nullptr;
    ui::CControlUI* setButton_ = nullptr;

    // Language and background.
    std::unique_ptr<language::LanguageSwitcher> language_;
    std::unique_ptr<ui::CSkinFollower> skinFollower_;
    ui::CControlUI* skinButton_ = nullptr;
    ui::WindowHandle skinFrame_ = 0;
};

}  // namespace nurak::app
