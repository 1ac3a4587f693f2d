#pragma once

// The mouse's device control: the mouse page over the mouse driver. The
// driver is used on the worker only; what it read reaches the page as
// copies, and what the user changes goes to it as one settings value.

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "devices/dpi_rules.h"
#include "devices/mouse_driver.h"
#include "devices/mouse_page_settings.h"
#include "devices/ui/tavrinox_usb_device.h"

namespace nurak::panels {
class CKeySetControlUI;
class CLightControlUI;
class CMacroControlUI;
struct MacroLibraryChange;
class CShootControlUI;
}  // namespace nurak::panels

namespace nurak::ui {
class CSliderUI;
class CEditUI;
class COptionUI;
}  // namespace nurak::ui

namespace nurak::devices {

class CTavrinoxMouseDevice : public CTavrinoxUSBDevice {
  public:
    static constexpr const char* kClassName = "TavrinoxMouseDevice";

    CTavrinoxMouseDevice();
    ~CTavrinoxMouseDevice() override;

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    // What the last reads found, on the UI thread.
    struct PageState {
        DeviceInfoBlock info;
        std::optional<DpiRules> rules;
        MousePageSettings settings;
        bool profileLoaded = false;
        bool parametersRead = false;
        std::string profilePath;
        std::vector<profile::KeyAssignmentRecord> keys;  // the profile's key list
        std::vector<int> positions;                      // each key's place in the key table
        std::vector<std::string> macroNames;
        LightState light;                                      // as the profile holds it
        std::vector<profile::DefaultLightName> defaultLights;  // modes 0-11
        std::vector<std::string> customLights;                 // modes from 12
    };
    const PageState& State() const { return state_; }

    // --- what the page's controls do; the main window routes to these ---
    void OnDpiSliderReleased(int stage);
    void OnDpiSliderMoved(int stage);
    void OnDpiEditLeft(int stage);
    void OnDpiEnableChanged(int stage);
    void OnPollingOption(int index);
    void OnMshItem();
    // "pointer_speed_slider", "pointer_precision_check", "scroll_speed_slider",
    // "scrolls_page_check", "double_click_slider": kept in the profile only.
    void OnSystemSetting(const std::string& control);
    void ShowSettingsView(int index);

    // --- profiles: run on the worker after any queued save ---
    void SwitchToSelectedProfile() override;
    void ResetSelectedProfile() override;
    void RenameSelectedProfile(const std::string& name) override;
    void DeleteSelectedProfile() override;

    // --- keys: the picture's key buttons and the key panel ---
    // Key `index` of the picture was clicked: the key panel shows it.
    void SelectKey(int index) override;
    panels::CKeySetControlUI* KeyPanel() const { return keyPanel_; }
    // "key_butt_keysave" and the panel's combos and edits: the panel's record
    // becomes the key's function in the profile; nothing goes to the mouse.
    void SaveKeyChange();
    // The key panel's record back to the factory one / to the saved one.
    void ShowDefaultKey();
    void CancelKeyChange();
    // The key list and the key buttons' tooltips in the current language.
    void RebuildKeyList() override;
    // "key_butt_prosave": macros and key table to the mouse. A failure is
    // told and the changes stay pending.
    void WriteKeyChanges();
    // Key changes saved in the profile but not yet written to the mouse.
    bool KeyChangesPending() const { return keyChangesPending_; }
    // Tells the main window when key changes start or stop being pending
    // (the editing lock of the save buttons).
    void SetKeyLockListener(std::function<void(bool pending)> listener) { keyLockListener_ = std::move(listener); }

    // --- recoil: the page's recoil panel, and its files to the mouse ---
    panels::CShootControlUI* ShootPanel() const { return shootPanel_; }
    // The panel's gun files saved, then the recoil image written on the
    // worker; an image too large for the mouse is told with its overflow.
    void SaveRecoil();

    // --- macros: the page's macro editor ---
    panels::CMacroControlUI* MacroPanel() const { return macroPanel_; }
    // Whether key `index` of the profile plays macro `macro`.
    bool AnyKeyPlaysMacro(int macro) const;
    // Tells the main window when a recording starts or stops (the editing lock).
    void SetRecordingListener(std::function<void(bool recording)> listener) {
        recordingListener_ = std::move(listener);
    }

    // --- lighting: the page's lighting panel (tavrinox_mouse_light.cpp) ---
    panels::CLightControlUI* LightPanel() const { return lightPanel_; }
    // The panel's controls changed; each change leaves a light
    // synchronisation (except a colour option's) and is written.
    void OnLightModeSelected();
    void OnLightLevelChanged();  // the brightness or the speed slider
    // A colour from the palette or a colour option (0xAARRGGBB).
    void OnLightColourChosen(uint32_t colour, bool leaveSync);
    void OnLightColourEdited(const std::string& edit);  // "deng_edit_R", "…_G", "…_B"
    void OnSevenColourChanged();
    void OnLightDirectionChosen(bool left);
    std::optional<LightState> LightRecord() const override;
    // The panel offers "deng_same_mode" only while sharing is allowed.
    void SetLightSyncAllowed(bool allowed) override;
    bool FollowLight(const LightState& state) override;

    // The DPI shown for a code, with the rules read from the device.
    uint32_t ShownDpi(uint16_t code) const;

  protected:
    bool UsesBasicDriver() const override { return false; }
    void OnModelSet(const DeviceModel& model, const HidRoot& root) override;
    void BindDeviceButtons() override;
    void ReadDeviceOnConnect() override;
    void ReadDeviceParameters() override;
    StepResult<> OpenOnWorker(const std::string& path, bool slowLink) override;
    void CloseOnWorker() override;
    DeviceCommandChannel* Channel() override;

  private:
    struct DpiRow {
        ui::CControlUI* layout = nullptr;
        ui::COptionUI* enable = nullptr;
        ui::CSliderUI* slider = nullptr;
        ui::CEditUI* edit = nullptr;
    };
    // The page's controls, found once.
    void BuildPage();
    // Shows what was read; sends nothing that routes to a write.
    void RefreshPage();
    void ShowStageImages();
    // Hands the page's settings to the worker; queued ones merge.
    void StoreSettings(bool writeDevice);
    bool ValidStage(int stage) const;
    // What the worker read, for the page.
    PageState Snapshot() const;
    // Runs a profile step on the worker; then the panel shows the list and
    // the page the profile, and a refusal is told to the user.
    void RunProfileStep(std::function<StepResult<>()> step);

    // The lighting panel shows the page's light copy; its mode list
    // follows the libraries.
    void ShowLight();
    // The page's light copy to the profile and the mouse; queued writes merge.
    void StoreLight(bool leaveSync);

    // A change of the macro library reached the files: the mouse gets the
    // macros and key table anew (keys follow a removed macro first).
    void OnMacroLibraryChanged(const panels::MacroLibraryChange& change);

    std::unique_ptr<MouseDriver> driver_;
    panels::CMacroControlUI* macroPanel_ = nullptr;
    std::function<void(bool)> recordingListener_;
    panels::CLightControlUI* lightPanel_ = nullptr;
    LightState lightPage_;  // the page's copy, ahead of the profile while a write is queued
    std::vector<std::string> shownModes_;
    PageState state_;
    MousePageSettings page_;  // the page's copy, ahead of the profile while a store is queued
    std::array<DpiRow, kMouseStages> dpiRows_{};
    std::array<ui::COptionUI*, kPollingIndexes> pollingOptions_{};
    ui::CSliderUI* pointerSpeed_ = nullptr;
    ui::COptionUI* pointerPrecision_ = nullptr;
    ui::CControlUI* mshCombo_ = nullptr;
    ui::CSliderUI* scrollSpeed_ = nullptr;
    ui::COptionUI* scrollPage_ = nullptr;
    ui::CSliderUI* doubleClick_ = nullptr;
    ui::CControlUI* settingsViews_ = nullptr;
    panels::CShootControlUI* shootPanel_ = nullptr;
    panels::CKeySetControlUI* keyPanel_ = nullptr;
    ui::CControlUI* keyList_ = nullptr;
    bool keyChangesPending_ = false;
    std::function<void(bool)> keyLockListener_;
    void SetKeyChangesPending(bool pending);
    // The page's key list and the key buttons' tooltips, from the profile.
    void ShowKeyFunctions();
    // A queued store that writes the device; a later store that only saves
    // must not take that write away when it replaces it.
    std::shared_ptr<std::atomic<bool>> writeQueued_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace nurak::devices
