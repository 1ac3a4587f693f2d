#pragma once

// The device control: the page of one device model, hosted by the main
// window, and what connects that page to the device. It binds the page's key
// and light buttons, keeps the device's identity and counts, opens and closes
// the device through its driver on a worker thread (never on the UI thread),
// listens on the notification interface, and runs the reads its selector
// item's timers ask for. The kinds derive from it; kinds without settings of
// their own yet show their page through this base alone.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/device_option.h"
#include "device/device_session.h"
#include "device/device_tables.h"
#include "devices/device_models.h"
#include "devices/device_worker.h"
#include "devices/light_sync.h"
#include "devices/light_thread.h"
#include "devices/notify_listener.h"
#include "ui/linear_layout.h"
#include "ui/window_messages.h"

namespace nurak::controls {
class CMpDevicePowerUI;
class CSelectPanelUI;
}  // namespace nurak::controls

namespace nurak::panels {
class CDeviceProfileUI;
}

namespace nurak::devices {

class BasicDeviceDriver;

// Messages a device control posts to its owner window; wParam is the model
// index of the control (its page-table row).
inline constexpr uint32_t kDeviceWorkDoneMessage = 0x0D10;  // finished worker jobs wait for delivery
inline constexpr uint32_t kDeviceUsageMessage = 0x0D11;     // lParam: a usage from the notification interface
inline constexpr uint32_t kDeviceGoneMessage = 0x0D12;      // lParam: the interface role whose device went away
inline constexpr uint32_t kDeviceFrameMessage = 0x0D13;     // the light preview has a new frame
// The usage a device sends when its settings changed on the device itself.
inline constexpr uint16_t kUsageSettingsChanged = 0x0401;

// Where a device control is with its device.
enum class DeviceLinkState {
    Closed,    // nothing connected
    Opening,   // arrival seen, the open runs on the worker
    NoAccess,  // the device is there but cannot be opened for writing
    Open,      // the command interface is open
};

class CTavrinoxUSBDevice : public ui::CHorizontalLayoutUI,
                           public controls::IDeviceOptionTarget,
                           public LightSyncTarget {
  public:
    static constexpr const char* kClassName = "TavrinoxUSBDevice";

    CTavrinoxUSBDevice();
    ~CTavrinoxUSBDevice() override;

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    // --- binding, in the order the main window calls them ---
    void SetIdentity(const std::string& identity) { identity_ = identity; }
    void SetOwnerWindow(ui::WindowHandle owner) { owner_ = owner; }
    void SetKeyCount(int count);
    void SetLedCount(int count);
    void SetHasStatus(bool on);
    virtual void SetLogoLed(int index) { logoLed_ = index; }
    void SetProfileName(const std::string& name) { profileName_ = name; }
    void SetDeviceFolder(const std::string& folder) { deviceFolder_ = folder; }
    void SetExtraPanel(controls::CMpDevicePowerUI* panel);
    void SetMatchEntry(const DeviceMatchEntry& entry);
    virtual void SetModelCode(int code) { modelCode_ = code; }
    void SetConfigName(const std::string& name) { configName_ = name; }
    // Finds the page's key and light buttons; kinds with a page of their own
    // bind that page too.
    virtual void BindDeviceButtons();
    // The model row this control stands for, with its index in the model
    // table (and so in the selector), and the HID root its devices are
    // found in. Set before the other setters.
    void SetModel(const DeviceModel& model, const HidRoot& root = CurrentHidRoot());

    const std::string& GetIdentity() const { return identity_; }
    ui::WindowHandle GetOwnerWindow() const { return owner_; }
    int GetKeyCount() const { return keyCount_; }
    int GetLedCount() const { return ledCount_; }
    bool HasStatus() const { return hasStatus_; }
    int GetLogoLed() const { return logoLed_; }
    const std::string& GetProfileName() const { return profileName_; }
    const std::string& GetDeviceFolder() const { return deviceFolder_; }
    controls::CMpDevicePowerUI* GetExtraPanel() const { return extraPanel_; }
    const DeviceMatchEntry& GetMatchEntry() const { return match_; }
    DeviceKind GetKind() const { return kind_; }
    InterfaceRole GetSubKind() const { return subKind_; }
    int GetModelCode() const { return modelCode_; }
    const std::string& GetConfigName() const { return configName_; }
    const DeviceModel* GetModel() const { return model_; }
    size_t GetModelIndex() const;
    controls::CDeviceOptionUI* GetOption() const { return option_; }

    const std::vector<ui::CControlUI*>& KeyButtons() const { return keyButtons_; }
    const std::vector<ui::CControlUI*>& LightButtons() const { return lightButtons_; }
    controls::CSelectPanelUI* SelectPanel() const { return selectPanel_; }

    void SetFrameSendEnabled(bool on) { frameSendEnabled_ = on; }
    bool FrameSendEnabled() const { return frameSendEnabled_; }
    void SetPreviewEnabled(bool on);
    bool PreviewEnabled() const { return previewEnabled_; }

    // Whether this device may follow another's lighting: only while more
    // than one device is shown. Taking it away ends a running follow.
    virtual void SetLightSyncAllowed(bool allowed);
    bool LightSyncAllowed() const { return lightSyncAllowed_; }

    // --- LightSyncTarget: the synchronisation thread colours the picture
    // of a following device; any thread.
    bool Synchronised() const override;
    size_t LedCount() const override { return static_cast<size_t>(ledCount_); }
    // The per-LED colour the picture shows (red, green, blue, level in
    // byte order). Out-of-range indexes are ignored / give 0.
    void SetLedColour(int index, uint32_t value) override;
    uint32_t GetLedColour(int index) const;

    // --- light synchronisation; UI thread ---
    // The device's effect as the lighting record, once it is known.
    virtual std::optional<LightState> LightRecord() const { return std::nullopt; }
    // Takes the effect of the device that leads (already in this kind's
    // codes): shown, stored and written, and the device follows the
    // synchronised lighting from then on. False when this kind cannot.
    virtual bool FollowLight(const LightState&) { return false; }
    // The device follows the synchronised lighting: its channel's light-sync
    // flag, which its own light change or a parameter read clears.
    bool FollowingLight();
    // The picture shows the device's own effect again.
    void EndFollowingInPicture();

    // Which feature page the page shows for a key function type.
    virtual void SelectFunctionPage(int type);
    // Builds again the texts the page put together in code (the key
    // assignment list of mice and keyboards), after a language change.
    virtual void RebuildKeyList() {}
    int GetFunctionPage() const { return functionPage_; }
    virtual void SelectKey(int index) { selectedKey_ = index; }
    int GetSelectedKey() const { return selectedKey_; }

    // --- profiles; UI thread, from the main window ---
    // The page's profile panel (made by BindDeviceButtons), or null.
    panels::CDeviceProfileUI* ProfilePanel() const { return profilePanel_; }
    // The panel selected another profile: load it and write it to the device.
    virtual void SwitchToSelectedProfile() {}
    // Operations on the selected profile's own file. Kinds whose profile is
    // saved by a worker run them there, after any save still queued.
    virtual void ResetSelectedProfile();
    virtual void RenameSelectedProfile(const std::string& name);
    virtual void DeleteSelectedProfile();
    // Where the control's messages for the user go: a language key
    // ("message_text_5") or a text.
    using MessageSink = std::function<void(const std::string& text, bool isLanguageKey)>;
    void SetMessageSink(MessageSink sink) { messageSink_ = std::move(sink); }

    // --- connection; UI thread, from the main window ---
    // The command interface arrived: opens it on the worker.
    void ConnectCommand(const DeviceMatchEntry& slot);
    // The command interface arrived but cannot be opened for writing.
    void ShowNoAccess(const DeviceMatchEntry& slot, const std::string& reason);
    // The command interface went away: cuts any exchange short and closes.
    void DisconnectCommand();
    // The notification interface arrived / went away.
    void ConnectNotify(const std::string& path);
    void DisconnectNotify();
    bool NotifyOpen() const { return listener_ != nullptr && listener_->IsOpen(); }

    DeviceLinkState LinkState() const { return linkState_; }
    // Why the device cannot be used (NoAccess), or why the last device step
    // failed; empty otherwise.
    const std::string& ProblemText() const { return problem_; }
    // The version number of the connected device (0 when none).
    uint16_t DeviceVersion() const { return deviceVersion_; }
    // Information record read on this connection.
    bool DeviceInfoRead() const { return infoRead_; }

    // The owner window got kDeviceWorkDoneMessage for this control.
    size_t DeliverWorkerResults() { return worker_.DeliverFinished(); }
    // The owner window got kDeviceFrameMessage: the light buttons show the
    // preview's colours.
    void ShowLightFrame();
    // The light preview thread, made when the LED count is set (null
    // without LEDs); it lives as long as the control, so other threads may
    // reach it.
    LightThread* Light() const { return light_.get(); }

    // The owner window got kDeviceUsageMessage: a usage from the device.
    void HandleDeviceUsage(uint16_t usage);
    // Stops the worker and the listener; the device is closed afterwards.
    // Called by the main window before the controls go away.
    void StopThreads();
    // Nothing queued or running on the worker (tests wait for it).
    bool WorkerIdle() const { return worker_.Idle(); }

    // Called on the UI thread when the link state or problem text changed.
    void SetStateListener(std::function<void(CTavrinoxUSBDevice&)> listener) { stateListener_ = std::move(listener); }

    // --- IDeviceOptionTarget ---
    void AttachOption(controls::CDeviceOptionUI* option) override { option_ = option; }
    ui::CControlUI* DevicePage() override { return this; }
    bool IsDeviceConnected() const override { return linkState_ == DeviceLinkState::Open; }
    void OnConnectTimer() override { ReadDeviceOnConnect(); }
    void OnParametersTimer() override { ReadDeviceParameters(); }
    void OnTimer1003() override {}
    void OnTimer1004() override {}
    bool WantsStatusPolling() const override { return hasStatus_ && IsDeviceConnected(); }
    void OnStatusTimer() override { ReadDeviceStatus(); }
    bool TakeRepaintRequest() override { return repaintRequested_.exchange(false); }

  protected:
    // Device steps the selector item's timers run. The base reads the
    // information record on connection and does nothing else.
    virtual void ReadDeviceOnConnect();
    virtual void ReadDeviceParameters() {}
    virtual void ReadDeviceStatus() {}

    // What the worker does to open and close the device. The base uses a
    // driver that only reads the information record; kinds with a driver of
    // their own use theirs.
    virtual StepResult<> OpenOnWorker(const std::string& path, bool slowLink);
    virtual void CloseOnWorker();
    // The command channel of the kind's driver (its flags are atomic; its
    // transfers belong to the worker). Null before the model is set.
    virtual DeviceCommandChannel* Channel();
    // Cuts a running exchange short; any thread.
    void CancelIo();
    uint16_t VersionOnWorker();

    // Runs `job` on the worker; its result is applied on the UI thread. A
    // failure is shown as the control's problem; a device that went away is
    // reported to the owner window.
    using WorkerJob = std::function<StepResult<std::function<void()>>()>;
    void RunOnWorker(std::string key, WorkerJob job);
    // On the worker: a step that failed there. A gone device is reported to
    // the owner window at once; the returned step shows the failure.
    DeviceWorker::UiStep FailedOnWorker(StepError error);
    // A step failed: shows it, and reports a gone device.
    void StepFailed(const StepError& error);
    void SetProblem(const std::string& text);
    void TellUser(const std::string& text, bool isLanguageKey) const;
    // "message_text_16" with the count of events that did not fit.
    void TellOverflow(int events) const;
    // A refusal of the profile list, told as the user should read it.
    void TellProfileRefusal(const std::string& detail) const;
    void SetLinkState(DeviceLinkState state);
    // Kinds with a driver of their own make it here and say no to the basic one.
    virtual bool UsesBasicDriver() const { return true; }
    virtual void OnModelSet(const DeviceModel&, const HidRoot&) {}
    // The picture changed (UI thread): the selector item repaints the page.
    void RequestRepaint();
    DeviceWorker& worker() { return worker_; }
    // The device went away as the worker saw it: tells the owner window.
    void PostGone(InterfaceRole role) const;
    // The kind's light modes; the mouse's by default.
    virtual LightModeTable LightModes() const { return MouseLightStep; }
    // Starts the preview with the device's light setting; stops it.
    void StartLightPreview(const LightState& state);
    void StopLightPreview();

    std::vector<ui::CControlUI*> keyButtons_;
    std::vector<ui::CControlUI*> lightButtons_;
    bool infoRead_ = false;

  private:
    void NotifyState();

    const DeviceModel* model_ = nullptr;
    std::string identity_;
    ui::WindowHandle owner_ = 0;
    int keyCount_ = 0;
    int ledCount_ = 0;
    bool hasStatus_ = false;
    int logoLed_ = -1;
    std::string profileName_;
    std::string deviceFolder_;
    std::string configName_;
    controls::CMpDevicePowerUI* extraPanel_ = nullptr;
    DeviceMatchEntry match_;
    DeviceKind kind_ = DeviceKind::Mouse;
    InterfaceRole subKind_ = InterfaceRole::Command;
    int modelCode_ = 0;
    int selectedKey_ = -1;
    int functionPage_ = 1;
    bool frameSendEnabled_ = true;
    bool previewEnabled_ = true;
    bool lightSyncAllowed_ = false;
    bool groupsOwned_ = false;

    controls::CSelectPanelUI* selectPanel_ = nullptr;
    panels::CDeviceProfileUI* profilePanel_ = nullptr;
    MessageSink messageSink_;
    controls::CDeviceOptionUI* option_ = nullptr;

    DeviceLinkState linkState_ = DeviceLinkState::Closed;
    std::string problem_;
    uint16_t deviceVersion_ = 0;
    std::atomic<bool> repaintRequested_{false};
    std::function<void(CTavrinoxUSBDevice&)> stateListener_;

    std::unique_ptr<BasicDeviceDriver> basic_;
    std::unique_ptr<NotifyListener> listener_;
    std::unique_ptr<LightThread> light_;
    DeviceWorker worker_;
};

}  // namespace nurak::devices
