/*
 * Ties one device model's page to its device. SetModel makes the notification listener and, unless
 * a kind declines it, a basic driver; the setters then fill identity and counts, and
 * BindDeviceButtons finds the numbered key and light buttons and the profile panel. Opening,
 * reading and closing the device run as jobs on worker_ through RunOnWorker. Each job returns a
 * step that the owner window applies on the UI thread after kDeviceWorkDoneMessage, through
 * DeliverWorkerResults. In this file linkState_ and problem_ change only through SetLinkState and
 * SetProblem, which tell the state listener only about real changes. The light thread posts frame
 * messages, and ShowLightFrame paints their colours onto the light buttons.
 */
#include "devices/ui/tavrinox_usb_device.h"

#include <cctype>
#include <charconv>
#include <utility>

#include "controls/device_key_button.h"
#include "controls/mp_device_power.h"
#include "controls/select_panel.h"
#include "devices/basic_device_driver.h"
#include "devices/message_text.h"
#include "panels/device_profile.h"
#include "profile/profile_list.h"
#include "platform/trace.h"
#include "ui/option.h"
#include "ui/paint_manager.h"
#include "ui/resource_manager.h"
#include "ui/tab_layout.h"
#include "ui/attribute_text.h"

namespace nurak::devices {

namespace {

// "key_12" → {"key_", 12}; a name without a trailing number gives -1.
std::pair<std::string, int> SplitButtonName(const std::string& name) {
    // Walks back over the trailing digits, so digits ends up at the first digit of the number. "7"
    // alone gives {"", 7}. A digit run too large for int makes from_chars report out of range, and
    // the result is -1.
    size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    // No trailing digits: the whole name comes back with -1.
    if (digits == name.size()) return {name, -1};
    int number = -1;
    const auto [end, error] = std::from_chars(name.data() + digits, name.data() + name.size(), number);
    if (error != std::errc() || end != name.data() + name.size()) return {name, -1};
    return {name.substr(0, digits), number};
}

}  // namespace

// The worker's callback reads owner_ each time it is called, so nothing is posted before
// SetOwnerWindow. The owner window answers the message by calling DeliverWorkerResults on the UI
// thread.
CTavrinoxUSBDevice::CTavrinoxUSBDevice()
    : worker_("device", [this] {
          if (owner_ != 0) ui::PostMessage(owner_, kDeviceWorkDoneMessage, GetModelIndex(), 0);
      }) {}

CTavrinoxUSBDevice::~CTavrinoxUSBDevice() {
    // Stops the light thread, listener and worker before the members they use are destroyed.
    StopThreads();
}

std::string CTavrinoxUSBDevice::GetClass() const {
    return kClassName;
}

void* CTavrinoxUSBDevice::GetInterface(std::string_view name) {
    // A case-insensitive match on the class name returns this control; any other name is left to
    // the layout base.
    if (ui::EqualsNoCase(name, kClassName)) return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

void CTavrinoxUSBDevice::SetModel(const DeviceModel& model, const HidRoot& root) {
    // Stops the threads first, so no job or listener callback still uses the driver or listener
    // that is about to be replaced.
    StopThreads();
    model_ = &model;
    listener_ = std::make_unique<NotifyListener>(root);
    if (UsesBasicDriver()) basic_ = std::make_unique<BasicDeviceDriver>(model, root);
    // Runs last, so a kind that builds its own driver finds the listener already made.
    OnModelSet(model, root);
}

size_t CTavrinoxUSBDevice::GetModelIndex() const {
    // Without a model the index is 0, so messages posted before SetModel carry 0.
    return model_ != nullptr ? ModelIndex(*model_) : 0;
}

void CTavrinoxUSBDevice::SetKeyCount(int count) {
    // Negative counts become 0. The list is refilled with nulls, so buttons bound earlier are
    // dropped until BindDeviceButtons runs again. This keeps keyButtons_.size() equal to
    // keyCount_.
    keyCount_ = count < 0 ? 0 : count;
    keyButtons_.assign(static_cast<size_t>(keyCount_), nullptr);
}

void CTavrinoxUSBDevice::SetLedCount(int count) {
    ledCount_ = count < 0 ? 0 : count;
    lightButtons_.assign(static_cast<size_t>(ledCount_), nullptr);
    // A thread is made only for a positive count that differs from the current thread's count. A
    // count of 0 leaves any earlier thread in place. The owner and index are copied into the frame
    // callback when the thread is made, so SetModel and SetOwnerWindow must come before this call.
    if (ledCount_ > 0 && (light_ == nullptr || light_->LedCount() != static_cast<size_t>(ledCount_))) {
        const ui::WindowHandle owner = owner_;
        const size_t index = GetModelIndex();
        // 20 preview frames a second read as smooth light; each one repaints
        // the picture under the zones, so more would cost for nothing.
        constexpr uint32_t kPreviewFrameMs = 50;
        light_ = std::make_unique<LightThread>(
            static_cast<size_t>(ledCount_), LightModes(),
            [owner, index] { ui::PostMessage(owner, kDeviceFrameMessage, index, 0); }, kPreviewFrameMs);
    }
}

void CTavrinoxUSBDevice::SetHasStatus(bool on) {
    hasStatus_ = on;
    // The status layout follows hasStatus_ whichever of SetHasStatus and SetExtraPanel is called
    // last.
    if (extraPanel_ != nullptr) extraPanel_->ShowStatusLayout(on);
}

void CTavrinoxUSBDevice::SetExtraPanel(controls::CMpDevicePowerUI* panel) {
    extraPanel_ = panel;
    if (extraPanel_ != nullptr) extraPanel_->ShowStatusLayout(hasStatus_);
}

void CTavrinoxUSBDevice::SetMatchEntry(const DeviceMatchEntry& entry) {
    match_ = entry;
    kind_ = entry.kind;
    subKind_ = entry.role;
}

void CTavrinoxUSBDevice::BindDeviceButtons() {
    // With no identity nothing is bound: both counts and both button lists go back to empty.
    if (identity_.empty()) {
        keyCount_ = 0;
        ledCount_ = 0;
        keyButtons_.clear();
        lightButtons_.clear();
        return;
    }
    // Option groups are per window and the pages of two models share a
    // layout: each page's groups get the model's index, so choosing on one
    // page leaves the other's choice alone.
    if (!groupsOwned_ && model_ != nullptr) {
        // Set before the walk, so the suffix is added only once. A second walk would turn
        // "light#2" into "light#2#2". For model index 2, group "light" becomes "light#2".
        groupsOwned_ = true;
        const std::string suffix = "#" + std::to_string(GetModelIndex());
        std::function<void(ui::CControlUI*)> own = [&](ui::CControlUI* control) {
            if (auto* option = dynamic_cast<ui::COptionUI*>(control); option && !option->GetGroup().empty()) {
                // The selection is read before the group is renamed and set again afterwards, so
                // moving to the new group keeps it.
                const bool selected = option->IsSelected();
                option->SetGroup(option->GetGroup() + suffix);
                option->Selected(selected, false);
            }
            // Depth-first over every container below this control.
            if (auto* container = dynamic_cast<ui::CContainerUI*>(control))
                for (int i = 0; i < container->GetCount(); ++i) own(container->GetItemAt(i));
        };
        own(this);
    }
    // The panel is made only once. A slow-link mouse uses the mouse's profiles. A failed profile
    // list becomes the problem text, but the panel is still kept.
    if (profilePanel_ == nullptr && model_ != nullptr && GetManager() != nullptr) {
        profilePanel_ = panels::CDeviceProfileUI::CreateIn(GetManager()->FindSubControlByName(this, "DeviceProfileItem"));
        if (profilePanel_ != nullptr) {
            profilePanel_->SetDeviceKind(static_cast<int>(kind_ == DeviceKind::SlowLinkMouse ? DeviceKind::Mouse : kind_));
            profilePanel_->SetProfilePaths(ModelDataFolder(*model_), ModelDefaultProfilePath(*model_));
            const profile::ProfileListResult result = profilePanel_->InitProfileList();
            if (result != profile::ProfileListResult::Done)
                SetProblem(std::string("profiles: ") + profile::ProfileListResultText(result));
            profilePanel_->SelectTab(1);
        }
    }
    // Looked up again on each call. Without a select panel the button lists stay filled with
    // nulls.
    selectPanel_ = nullptr;
    if (GetManager() != nullptr)
        selectPanel_ = static_cast<controls::CSelectPanelUI*>(
            GetManager()->FindSubControlByClass(this, controls::CSelectPanelUI::kClassName));
    if (selectPanel_ == nullptr) return;
    for (int i = 0; i < selectPanel_->GetCount(); ++i) {
        ui::CControlUI* child = selectPanel_->GetItemAt(i);
        auto* button = static_cast<controls::CDeviceKeyButtonUI*>(
            child->GetInterface(controls::CDeviceKeyButtonUI::kClassName));
        if (button == nullptr) continue;
        const auto [prefix, number] = SplitButtonName(button->GetName());
        // Buttons whose names do not end in a number are skipped.
        if (number < 0) continue;
        if (ui::EqualsNoCase(prefix, "key_")) {
            // Buttons of keys this model does not have stay out of sight.
            const bool own = number < keyCount_;
            if (own) keyButtons_[static_cast<size_t>(number)] = button;
            button->SetVisible(own);
        } else if (ui::EqualsNoCase(prefix, "light_")) {
            const bool own = number < ledCount_;
            if (own) {
                lightButtons_[static_cast<size_t>(number)] = button;
                button->SetLightOverlay(0xFFFFFF, 255, true);
            }
            button->SetVisible(own);
        }
    }
}

void CTavrinoxUSBDevice::SetPreviewEnabled(bool on) {
    // Stored even without a light thread, so that StartLightPreview applies it later.
    previewEnabled_ = on;
    if (light_ != nullptr) light_->SetPreviewEnabled(on);
    // Without the preview the zones show plain light again.
    if (!on)
        for (auto* button : lightButtons_)
            if (auto* key = dynamic_cast<controls::CDeviceKeyButtonUI*>(button)) key->ClearLightColour();
}

void CTavrinoxUSBDevice::StartLightPreview(const LightState& state) {
    if (light_ == nullptr) return;
    // Applied again before starting, in case the flag changed while no preview was running.
    light_->SetPreviewEnabled(previewEnabled_);
    light_->SetLightState(state);
    light_->Start();
}

void CTavrinoxUSBDevice::StopLightPreview() {
    // The colours are cleared even without a thread, so the zones never keep a stale frame.
    if (light_ != nullptr) light_->Stop();
    for (auto* button : lightButtons_)
        if (auto* key = dynamic_cast<controls::CDeviceKeyButtonUI*>(button)) key->ClearLightColour();
}

void CTavrinoxUSBDevice::ShowLightFrame() {
    // A frame message that arrives after Stop, or while the preview is off, paints nothing.
    if (light_ == nullptr || !previewEnabled_ || !light_->IsRunning()) return;
    for (size_t i = 0; i < lightButtons_.size(); ++i) {
        auto* key = dynamic_cast<controls::CDeviceKeyButtonUI*>(lightButtons_[i]);
        if (key == nullptr) continue;
        const uint32_t value = light_->LedColour(static_cast<int>(i));
        // The low 24 bits are the colour and the top byte is the level. For example, 0x80123456
        // gives colour 0x123456 at level 128.
        key->SetLightColour(value & 0xFFFFFFu, static_cast<int>(value >> 24));
    }
}

bool CTavrinoxUSBDevice::Synchronised() const {
    // The channel is made with the model, before the control is registered.
    DeviceCommandChannel* channel = const_cast<CTavrinoxUSBDevice*>(this)->Channel();
    // True only with a light thread and a channel whose light-sync flag is set. Channel is not
    // const, hence the cast.
    return light_ != nullptr && channel != nullptr && channel->LightSync();
}

void CTavrinoxUSBDevice::SetLedColour(int index, uint32_t value) {
    if (light_ != nullptr) light_->SetLedColour(index, value);
}

uint32_t CTavrinoxUSBDevice::GetLedColour(int index) const {
    // Without a light thread every LED reads 0.
    return light_ != nullptr ? light_->LedColour(index) : 0;
}

void CTavrinoxUSBDevice::SelectFunctionPage(int type) {
    // Stored even when the tabs cannot be found, so GetFunctionPage still reports it.
    functionPage_ = type;
    if (GetManager() == nullptr) return;
    auto* functions = static_cast<ui::CTabLayoutUI*>(GetManager()->FindSubControlByName(this, "device_function_switch"));
    auto* keys = static_cast<ui::CTabLayoutUI*>(GetManager()->FindSubControlByName(this, "device_key_function_switch"));
    // Both tab layouts must exist, otherwise nothing is switched.
    if (functions == nullptr || keys == nullptr) return;
    // Key tabs are shown inside function tab 0, so that tab is selected first.
    const auto keyTab = [&](int tab) {
        functions->SelectItem(0);
        keys->SelectItem(tab);
    };
    // Types 3 and 8 select function tab 1, and 5 selects function tab 2; these three leave the key
    // tab as it was. Type 4 selects function tab 3 for keyboards and mice, and key tab 2 for
    // others. Type 7 selects key tab 2, types 2 and 6 select key tab 1, and any other type selects
    // key tab 0.
    switch (type) {
        case 3:
        case 8:
            functions->SelectItem(1);
            break;
        case 5:
            functions->SelectItem(2);
            break;
        case 4:
            if (kind_ == DeviceKind::Keyboard || kind_ == DeviceKind::Mouse)
                functions->SelectItem(3);
            else
                keyTab(2);
            break;
        case 7:
            keyTab(2);
            break;
        case 2:
        case 6:
            keyTab(1);
            break;
        default:
            keyTab(0);
            break;
    }
}

// --- profiles ---

void CTavrinoxUSBDevice::TellUser(const std::string& text, bool isLanguageKey) const {
    // Without a sink, messages are dropped.
    if (messageSink_) messageSink_(text, isLanguageKey);
}

void CTavrinoxUSBDevice::TellOverflow(int events) const {
    // The resource text is formatted here, so it is passed on as plain text and not as a language
    // key.
    TellUser(TextWithNumber(ui::CResourceManager::GetInstance()->GetText("message_text_16"), events), false);
}

void CTavrinoxUSBDevice::TellProfileRefusal(const std::string& detail) const {
    // A taken name has its own message; other refusals say what happened.
    if (detail == profile::ProfileListResultText(profile::ProfileListResult::NameTaken))
        TellUser("message_text_5", true);
    else
        TellUser(detail, false);
}

void CTavrinoxUSBDevice::ResetSelectedProfile() {
    // Each profile operation does nothing without a panel. Any result other than Done is told to
    // the user as a refusal.
    if (profilePanel_ == nullptr) return;
    const profile::ProfileListResult result = profilePanel_->ResetProfile();
    if (result != profile::ProfileListResult::Done) TellProfileRefusal(profile::ProfileListResultText(result));
}

void CTavrinoxUSBDevice::RenameSelectedProfile(const std::string& name) {
    if (profilePanel_ == nullptr) return;
    const profile::ProfileListResult result = profilePanel_->RenameProfile(name);
    if (result != profile::ProfileListResult::Done) TellProfileRefusal(profile::ProfileListResultText(result));
}

void CTavrinoxUSBDevice::DeleteSelectedProfile() {
    if (profilePanel_ == nullptr) return;
    const profile::ProfileListResult result = profilePanel_->DeleteProfile();
    if (result != profile::ProfileListResult::Done) TellProfileRefusal(profile::ProfileListResultText(result));
}

// --- connection ---

void CTavrinoxUSBDevice::ConnectCommand(const DeviceMatchEntry& slot) {
    SetMatchEntry(slot);
    // Clears the old problem and enters Opening. A failed open is turned into NoAccess by
    // StepFailed, which checks for that state.
    SetProblem({});
    SetLinkState(DeviceLinkState::Opening);
    // The path and the slow-link flag are copied into the job, so the worker never reads match_.
    const std::string path = slot.path;
    const bool slowLink = slot.kind == DeviceKind::SlowLinkMouse;
    RunOnWorker("open", [this, path, slowLink]() -> StepResult<std::function<void()>> {
        if (auto opened = OpenOnWorker(path, slowLink); !opened) return Fail(opened.error());
        const uint16_t version = VersionOnWorker();
        // The version is read on the worker but stored on the UI thread, together with the switch
        // to Open.
        return std::function<void()>([this, version] {
            deviceVersion_ = version;
            SetLinkState(DeviceLinkState::Open);
        });
    });
}

void CTavrinoxUSBDevice::ShowNoAccess(const DeviceMatchEntry& slot, const std::string& reason) {
    SetMatchEntry(slot);
    SetProblem(reason);
    SetLinkState(DeviceLinkState::NoAccess);
}

void CTavrinoxUSBDevice::DisconnectCommand() {
    // What was queued for this device is of no use any more; what runs ends
    // at once because its handle is cut.
    worker_.CancelPending();
    CancelIo();
    // The state is Closed before the close job runs. A step that fails afterwards because its
    // handle was cut is therefore only traced, since StepFailed acts only in Opening and Open.
    infoRead_ = false;
    deviceVersion_ = 0;
    StopLightPreview();
    SetProblem({});
    SetLinkState(DeviceLinkState::Closed);
    RunOnWorker("close", [this]() -> StepResult<std::function<void()>> {
        CloseOnWorker();
        // An empty step: nothing to apply on the UI thread.
        return std::function<void()>{};
    });
}

void CTavrinoxUSBDevice::ConnectNotify(const std::string& path) {
    const ui::WindowHandle owner = owner_;
    const size_t index = GetModelIndex();
    // The callbacks hold only the owner and index, and post messages. They never touch the control
    // from the listener's thread.
    NotifyListener::Callbacks callbacks;
    callbacks.usage = [owner, index](uint16_t usage) {
        ui::PostMessage(owner, kDeviceUsageMessage, index, usage);
    };
    callbacks.gone = [owner, index] {
        ui::PostMessage(owner, kDeviceGoneMessage, index, static_cast<intptr_t>(InterfaceRole::Notification));
    };
    // Before SetModel there is no listener and nothing is opened. An open failure is only traced.
    if (listener_ == nullptr) return;
    if (auto opened = listener_->Open(path, std::move(callbacks)); !opened)
        trace::Write("notification interface: " + opened.error().Text());
}

void CTavrinoxUSBDevice::DisconnectNotify() {
    if (listener_ != nullptr) listener_->Stop();
}

void CTavrinoxUSBDevice::HandleDeviceUsage(uint16_t usage) {
    // The device changed its own settings: read them again half a second
    // later, as the selector item's timer does.
    if (usage != kUsageSettingsChanged) return;
    trace::Write("接收到自动添加设备的同步信息要求");
    if (option_ != nullptr) option_->StartDeviceTimer(1002, 500);
}

void CTavrinoxUSBDevice::StopThreads() {
    // The light thread and listener stop first. CancelIo then cuts any running transfer, so that
    // stopping the worker does not wait on it.
    if (light_ != nullptr) light_->Stop();
    if (listener_ != nullptr) listener_->Stop();
    CancelIo();
    worker_.Stop();
    CloseOnWorker();  // the worker is gone: closing here races with nothing
}

// --- device steps ---

void CTavrinoxUSBDevice::ReadDeviceOnConnect() {
    // Without the basic driver nothing is read. infoRead_ is set on the UI thread only after a
    // successful read, and DisconnectCommand clears it again.
    if (basic_ == nullptr) return;
    RunOnWorker("connect", [this]() -> StepResult<std::function<void()>> {
        if (auto read = basic_->ReadDeviceOnConnect(); !read) return Fail(read.error());
        return std::function<void()>([this] { infoRead_ = true; });
    });
}

StepResult<> CTavrinoxUSBDevice::OpenOnWorker(const std::string& path, bool slowLink) {
    // With no driver the open fails with kResultNoReply rather than kResultGone, so no gone
    // message is posted.
    if (basic_ == nullptr) return Fail(StepError{"open", kResultNoReply, "no device model"});
    return basic_->Open(path, slowLink);
}

void CTavrinoxUSBDevice::CloseOnWorker() {
    if (basic_ != nullptr) basic_->Close();
}

DeviceCommandChannel* CTavrinoxUSBDevice::Channel() {
    return basic_ != nullptr ? &basic_->channel() : nullptr;
}

void CTavrinoxUSBDevice::CancelIo() {
    // Closes the device handle directly. This is what makes a transfer running on the worker end
    // at once.
    if (DeviceCommandChannel* channel = Channel()) channel->device().Close();
}

uint16_t CTavrinoxUSBDevice::VersionOnWorker() {
    DeviceCommandChannel* channel = Channel();
    // 0 when there is no channel.
    return channel != nullptr ? channel->device().attributes().versionNumber : 0;
}

void CTavrinoxUSBDevice::SetLightSyncAllowed(bool allowed) {
    lightSyncAllowed_ = allowed;
    // Taking the permission away clears the channel's flag and the picture's following together.
    if (!allowed) {
        if (DeviceCommandChannel* channel = Channel()) channel->SetLightSync(false);
        EndFollowingInPicture();
    }
}

bool CTavrinoxUSBDevice::FollowingLight() {
    DeviceCommandChannel* channel = Channel();
    return channel != nullptr && channel->LightSync();
}

void CTavrinoxUSBDevice::EndFollowingInPicture() {
    if (light_ != nullptr) light_->SetFollowing(false);
}

void CTavrinoxUSBDevice::RunOnWorker(std::string key, WorkerJob job) {
    // The job's step is returned unchanged. A failure is replaced by the step FailedOnWorker
    // builds.
    worker_.Start();
    worker_.Submit([this, key = std::move(key), job = std::move(job)]() -> DeviceWorker::UiStep {
        auto result = job();
        if (!result) return FailedOnWorker(result.error());
        return std::move(result.value());
    });
}

DeviceWorker::UiStep CTavrinoxUSBDevice::FailedOnWorker(StepError error) {
    // Runs on the worker. A gone device is posted at once, without waiting for the UI to deliver
    // the step. The error is moved into the returned step.
    if (error.result == kResultGone) PostGone(InterfaceRole::Command);
    return [this, error = std::move(error)] { StepFailed(error); };
}

void CTavrinoxUSBDevice::StepFailed(const StepError& error) {
    // Every failure is traced. In Closed or NoAccess the trace is all that happens.
    trace::Write(error.Text());
    // An open that failed after the scan found the device usable: the
    // device is there but this program cannot use it.
    if (linkState_ == DeviceLinkState::Opening) {
        SetProblem(error.Text());
        SetLinkState(DeviceLinkState::NoAccess);
        return;
    }
    if (linkState_ == DeviceLinkState::Open) SetProblem(error.Text());
}

void CTavrinoxUSBDevice::SetProblem(const std::string& text) {
    // Equal values return early, so the listener hears only real changes; SetProblem({}) on an
    // empty problem is silent.
    if (problem_ == text) return;
    problem_ = text;
    NotifyState();
}

void CTavrinoxUSBDevice::SetLinkState(DeviceLinkState state) {
    if (linkState_ == state) return;
    linkState_ = state;
    NotifyState();
}

void CTavrinoxUSBDevice::NotifyState() {
    if (stateListener_) stateListener_(*this);
}

void CTavrinoxUSBDevice::RequestRepaint() {
    // Atomic because TakeRepaintRequest exchanges it back to false. The selector item is also
    // asked directly.
    repaintRequested_.store(true);
    if (option_ != nullptr) option_->RequestRepaint();
}

void CTavrinoxUSBDevice::PostGone(InterfaceRole role) const {
    // Called on the worker. Nothing is posted before the owner window is set.
    if (owner_ != 0) ui::PostMessage(owner_, kDeviceGoneMessage, GetModelIndex(), static_cast<intptr_t>(role));
}

}  // namespace nurak::devices
