/*
 * Implements the mouse page control. It owns a MouseDriver made when the model is set and finds
 * its controls by name when the buttons are bound. It keeps state_, what the driver last reported,
 * apart from page_, what the page shows and edits. User actions change page_ and queue jobs on the
 * worker, which call the driver off the UI thread. Each job hands back a step that updates state_
 * and the controls on the UI thread. Reads on connect and of the parameters replace state_ from a
 * Snapshot, and RefreshPage copies it into page_ and every control.
 */
#include "devices/ui/tavrinox_mouse_device.h"

#include <algorithm>
#include <charconv>

#include "panels/device_profile.h"
#include "devices/key_function_label.h"
#include "panels/key_set_control.h"
#include "panels/light_control.h"
#include "panels/macro_control.h"
#include "devices/macro_keys.h"
#include "panels/shoot_control.h"
#include "profile/data_places.h"
#include "platform/trace.h"
#include "ui/attribute_text.h"
#include "ui/combo.h"
#include "ui/label.h"
#include "ui/list.h"
#include "ui/list_elements.h"
#include "ui/resource_manager.h"
#include "ui/edit.h"
#include "ui/option.h"
#include "ui/paint_manager.h"
#include "ui/slider.h"
#include "ui/tab_layout.h"

namespace nurak::devices {

namespace {

// How soon after the connect read the onboard parameters are read.
constexpr uint32_t kParametersAfterConnectMs = 50;
// Key under which settings jobs are queued. Jobs queued under the same key may be merged, and each
// job carries its own full copy of the settings.
constexpr const char* kStoreKey = "page settings";

template <typename T>
T* Find(ui::CControlUI* page, const std::string& name) {
    // Returns null when the page has no manager yet, no control has that name, or the control
    // found is not of type T.
    if (page == nullptr || page->GetManager() == nullptr) return nullptr;
    ui::CControlUI* c = page->GetManager()->FindSubControlByName(page, name);
    return c != nullptr ? dynamic_cast<T*>(c) : nullptr;
}

// The edit's number, or nothing for an empty or non-numeric text.
std::optional<uint32_t> NumberIn(const std::string& text) {
    // Leading spaces are skipped, and trailing text after the digits is ignored because stop is
    // only compared with begin. So " 800" and "800x" both give 800, while "" and "abc" give
    // nothing.
    uint32_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin != end && *begin == ' ') ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // A number too large for 32 bits becomes UINT32_MAX, which the caller's clamp then brings down
    // to the edit maximum.
    if (error == std::errc::result_out_of_range) return UINT32_MAX;
    if (error != std::errc() || stop == begin) return std::nullopt;
    return value;
}

// The double-click slider runs from slow to fast: the time in ms is
// (maximum - value + 1) × 100.
uint16_t DoubleClickTime(const ui::CSliderUI& slider) {
    // With a maximum of 10, a value of 10 gives (10 − 10 + 1) × 100 = 100 ms and a value of 1
    // gives 1000 ms.
    return static_cast<uint16_t>((slider.GetMaxValue() - slider.GetValue() + 1) * 100);
}

int DoubleClickValue(const ui::CSliderUI& slider, uint16_t timeMs) {
    // Inverse of DoubleClickTime: with a maximum of 10, 500 ms gives 11 − 5 = 6, which maps back
    // to 500 ms. Times not a multiple of 100 round down, and anything outside the slider is
    // clamped.
    const int value = slider.GetMaxValue() + 1 - timeMs / 100;
    return std::clamp(value, slider.GetMinValue(), slider.GetMaxValue());
}

}  // namespace

CTavrinoxMouseDevice::CTavrinoxMouseDevice() = default;

CTavrinoxMouseDevice::~CTavrinoxMouseDevice() {
    // The worker uses the driver: it must be gone before the driver is.
    StopThreads();
}

std::string CTavrinoxMouseDevice::GetClass() const {
    return kClassName;
}

void* CTavrinoxMouseDevice::GetInterface(std::string_view name) {
    // Answers its own class name case-insensitively; any other name is passed to the base class.
    if (ui::EqualsNoCase(name, kClassName)) return this;
    return CTavrinoxUSBDevice::GetInterface(name);
}

void CTavrinoxMouseDevice::OnModelSet(const DeviceModel& model, const HidRoot& root) {
    // Replaces any earlier driver. Until a model is set, driver_ is null, and every method checks
    // for that first.
    driver_ = std::make_unique<MouseDriver>(model, root);
}

StepResult<> CTavrinoxMouseDevice::OpenOnWorker(const std::string& path, bool slowLink) {
    // Without a model there is no driver, and this is reported as a step that got no reply.
    if (driver_ == nullptr) return Fail(StepError{"open", kResultNoReply, "no device model"});
    return driver_->Open(path, slowLink);
}

void CTavrinoxMouseDevice::CloseOnWorker() {
    if (driver_ != nullptr) driver_->Close();
}

DeviceCommandChannel* CTavrinoxMouseDevice::Channel() {
    return driver_ != nullptr ? &driver_->channel() : nullptr;
}

// --- the page ---

void CTavrinoxMouseDevice::BindDeviceButtons() {
    // The base binding runs first, then the mouse page's own controls and panels are looked up.
    CTavrinoxUSBDevice::BindDeviceButtons();
    BuildPage();
}

void CTavrinoxMouseDevice::BuildPage() {
    // Rows are found by names suffixed 0 to 6. A missing control stays null, and each later use
    // either checks it or goes through ValidStage.
    for (size_t n = 0; n < kMouseStages; ++n) {
        const std::string index = std::to_string(n);
        dpiRows_[n].layout = Find<ui::CControlUI>(this, "DPI_layout_" + index);
        dpiRows_[n].enable = Find<ui::COptionUI>(this, "DPI_enable_check_" + index);
        dpiRows_[n].slider = Find<ui::CSliderUI>(this, "DPI_slider_" + index);
        dpiRows_[n].edit = Find<ui::CEditUI>(this, "DPI_edit_" + index);
    }
    for (size_t n = 0; n < pollingOptions_.size(); ++n)
        pollingOptions_[n] = Find<ui::COptionUI>(this, "polling_rate_option_" + std::to_string(n));
    pointerSpeed_ = Find<ui::CSliderUI>(this, "pointer_speed_slider");
    pointerPrecision_ = Find<ui::COptionUI>(this, "pointer_precision_check");
    mshCombo_ = Find<ui::CControlUI>(this, "MSH_set_comboSelect");
    scrollSpeed_ = Find<ui::CSliderUI>(this, "scroll_speed_slider");
    scrollPage_ = Find<ui::COptionUI>(this, "scrolls_page_check");
    doubleClick_ = Find<ui::CSliderUI>(this, "double_click_slider");
    settingsViews_ = Find<ui::CControlUI>(this, "mouse_device_seting_layout");
    keyList_ = Find<ui::CControlUI>(this, "device_setkeyinfo_list");
    // Each panel is created only once and only when a model is set, so binding again reuses the
    // panels already built.
    if (keyPanel_ == nullptr && GetModel() != nullptr)
        keyPanel_ = panels::CKeySetControlUI::CreateIn(Find<ui::CControlUI>(this, "KeySetControlItem"));
    if (macroPanel_ == nullptr && GetModel() != nullptr) {
        macroPanel_ = panels::CMacroControlUI::CreateIn(Find<ui::CControlUI>(this, "MacroControlItem"));
        if (macroPanel_ != nullptr) {
            // The macro panel is tied to the key panel created just above, which may itself be
            // null if its container was not found.
            macroPanel_->SetKeyPanel(keyPanel_);
            macroPanel_->SetMacroFolder(ModelDataFolder(*GetModel()));
            macroPanel_->LoadMacroList();
            // Library changes go to OnMacroLibraryChanged. The recording state is passed on only
            // if a recordingListener_ is set.
            macroPanel_->SetLibraryListener(
                [this](const panels::MacroLibraryChange& change) { OnMacroLibraryChanged(change); });
            macroPanel_->SetRecordingListener([this](bool recording) {
                if (recordingListener_) recordingListener_(recording);
            });
        }
    }
    if (lightPanel_ == nullptr && GetModel() != nullptr) {
        lightPanel_ = panels::CLightControlUI::CreateIn(Find<ui::CControlUI>(this, "LightControlItem"));
        if (lightPanel_ != nullptr) lightPanel_->SetLightVariant(GetKind());
    }
    if (shootPanel_ == nullptr && GetModel() != nullptr) {
        shootPanel_ = panels::CShootControlUI::CreateIn(Find<ui::CControlUI>(this, "ShootControlItem"));
        if (shootPanel_ != nullptr) {
            shootPanel_->SetDataFolder(ModelDataFolder(*GetModel()));
            shootPanel_->SetDefaultFolder(profile::DefaultDataFolder());
            // A recoil panel whose files fail to load is only traced; the rest of the page is
            // still built.
            if (const panels::ShootResult r = shootPanel_->InitControls(); !r.Ok())
                trace::Write(std::string("recoil files: ") + panels::ShootStatusText(r.status));
        }
    }
}

uint32_t CTavrinoxMouseDevice::ShownDpi(uint16_t code) const {
    // Without rules the raw code is shown as the DPI.
    return state_.rules ? state_.rules->ShownDpi(code) : code;
}

bool CTavrinoxMouseDevice::ValidStage(int stage) const {
    // Besides a loaded profile and a stage inside the count, the row must have a slider, because
    // the DPI handlers use row.slider without checking it again.
    return state_.profileLoaded && stage >= 0 && stage < page_.stageCount && dpiRows_[static_cast<size_t>(stage)].slider;
}

void CTavrinoxMouseDevice::RefreshPage() {
    // page_ is reset to what the driver last reported, and every control below is filled from it.
    page_ = state_.settings;
    ShowKeyFunctions();
    // Without rules the slider and the edit take the full 16-bit range.
    const DpiLimits limits = state_.rules ? state_.rules->Limits() : DpiLimits{0, 0xFFFF, 0, 0xFFFF};
    for (size_t n = 0; n < kMouseStages; ++n) {
        const DpiRow& row = dpiRows_[n];
        // Rows beyond the profile's stage count are hidden and left as they were.
        const bool exists = static_cast<int>(n) < page_.stageCount;
        if (row.layout != nullptr) row.layout->SetVisible(exists);
        if (!exists) continue;
        if (row.slider != nullptr) {
            row.slider->SetMinValue(limits.sliderMin);
            row.slider->SetMaxValue(limits.sliderMax);
            // The slider holds the raw code, while the edit shows the DPI converted from it
            // through ShownDpi.
            row.slider->SetValue(page_.codes[n]);
        }
        if (row.edit != nullptr) {
            row.edit->SetMinValue(limits.editMin);
            row.edit->SetMaxValue(limits.editMax);
            row.edit->SetText(std::to_string(ShownDpi(page_.codes[n])));
        }
        if (row.enable != nullptr) row.enable->Selected(page_.enabled[n], false);
    }
    ShowStageImages();
    // An out-of-range polling index shows option 0 as chosen.
    const int polling = page_.polling >= 0 && page_.polling < kPollingIndexes ? page_.polling : 0;
    for (size_t n = 0; n < pollingOptions_.size(); ++n)
        if (pollingOptions_[n] != nullptr) pollingOptions_[n]->Selected(static_cast<int>(n) == polling, false);
    if (pointerSpeed_ != nullptr) pointerSpeed_->SetValue(page_.pointerSpeed);
    if (pointerPrecision_ != nullptr) pointerPrecision_->Selected(page_.pointerPrecision != 0, false);
    if (auto* combo = dynamic_cast<ui::CComboUI*>(mshCombo_))
        combo->SelectItem(std::min<int>(page_.mshSelectItem, combo->GetCount() - 1), false, false);
    if (doubleClick_ != nullptr) doubleClick_->SetValue(DoubleClickValue(*doubleClick_, page_.doubleClickTime));
    if (scrollPage_ != nullptr) scrollPage_->Selected(page_.scrollPage != 0, false);
    if (scrollSpeed_ != nullptr) scrollSpeed_->SetValue(page_.wheelLines);
    // The light part of the page is clamped into the light tables before it is shown.
    lightPage_ = WithinTables(state_.light);
    ShowLight();
}

void CTavrinoxMouseDevice::ShowStageImages() {
    for (size_t n = 0; n < kMouseStages; ++n) {
        ui::CSliderUI* slider = dpiRows_[n].slider;
        if (slider == nullptr) continue;
        // Only the current stage's slider gets the second set of images, which marks it on the
        // page.
        const bool current = static_cast<int>(n) == page_.currentStage;
        slider->SetAttribute("bkimage", current ? "Control/SliderBar_BK3.png" : "Control/SliderBar_BK1.png");
        slider->SetAttribute("thumbimage", current ? "Control/SliderBar2_Thumb.png" : "Control/SliderBar1_Thumb.png");
    }
}

// --- what the user does ---

void CTavrinoxMouseDevice::OnDpiSliderMoved(int stage) {
    // While the slider is dragged only the edit follows; nothing is stored until the slider is
    // released.
    if (!ValidStage(stage)) return;
    const DpiRow& row = dpiRows_[static_cast<size_t>(stage)];
    if (row.edit != nullptr)
        row.edit->SetText(std::to_string(ShownDpi(static_cast<uint16_t>(row.slider->GetValue()))));
}

void CTavrinoxMouseDevice::OnDpiSliderReleased(int stage) {
    if (!ValidStage(stage)) return;
    const DpiRow& row = dpiRows_[static_cast<size_t>(stage)];
    // On release the slider's code becomes the stage's code, the edit is refreshed, and a device
    // write is queued.
    page_.codes[static_cast<size_t>(stage)] = static_cast<uint16_t>(row.slider->GetValue());
    OnDpiSliderMoved(stage);
    StoreSettings(true);
}

void CTavrinoxMouseDevice::OnDpiEditLeft(int stage) {
    if (!ValidStage(stage)) return;
    const DpiRow& row = dpiRows_[static_cast<size_t>(stage)];
    if (row.edit == nullptr) return;
    // A typed DPI is clamped to the edit's limits, turned into a code and capped at the slider
    // maximum. Without rules, or when nothing numeric was typed, the stage keeps its code. For
    // example, 20000 with an edit maximum of 16000 is stored as the code for 16000.
    const std::optional<uint32_t> typed = NumberIn(row.edit->GetText());
    uint16_t code = page_.codes[static_cast<size_t>(stage)];
    if (typed && state_.rules) {
        const DpiLimits limits = state_.rules->Limits();
        const uint32_t dpi = std::clamp<uint32_t>(*typed, static_cast<uint32_t>(limits.editMin),
                                                  static_cast<uint32_t>(limits.editMax));
        code = static_cast<uint16_t>(std::min<int>(state_.rules->CodeForDpi(dpi), limits.sliderMax));
    }
    // The edit shows what the stage now holds, also after nonsense was typed.
    row.slider->SetValue(code);
    row.edit->SetText(std::to_string(ShownDpi(code)));
    // An unchanged code queues nothing.
    if (code == page_.codes[static_cast<size_t>(stage)]) return;
    page_.codes[static_cast<size_t>(stage)] = code;
    StoreSettings(true);
}

void CTavrinoxMouseDevice::OnDpiEnableChanged(int stage) {
    if (!ValidStage(stage)) return;
    ui::COptionUI* box = dpiRows_[static_cast<size_t>(stage)].enable;
    if (box == nullptr) return;
    const bool on = box->IsSelected();
    // Only switching off the last stage that is on is refused. The box is ticked again, and the
    // settings stay as they were.
    if (!on && page_.enabled[static_cast<size_t>(stage)] && page_.EnabledStages() <= 1) {
        // The mouse needs one stage to work with.
        box->Selected(true, false);
        return;
    }
    page_.enabled[static_cast<size_t>(stage)] = on;
    // Switching off the current stage moves the current stage to the first one still on, and the
    // stage images are redrawn to match.
    page_ = WithCurrentStageOn(page_);
    ShowStageImages();
    StoreSettings(true);
}

void CTavrinoxMouseDevice::OnPollingOption(int index) {
    // The options fire for both selection and deselection; only a newly selected index other than
    // the current one is stored.
    if (!state_.profileLoaded || index < 0 || index >= kPollingIndexes) return;
    if (pollingOptions_[static_cast<size_t>(index)] == nullptr ||
        !pollingOptions_[static_cast<size_t>(index)]->IsSelected() || page_.polling == index)
        return;
    page_.polling = index;
    StoreSettings(true);
}

void CTavrinoxMouseDevice::OnMshItem() {
    auto* combo = dynamic_cast<ui::CComboUI*>(mshCombo_);
    if (!state_.profileLoaded || combo == nullptr || combo->GetCurSel() < 0) return;
    // The combo's selection index is stored directly as the MSH item.
    page_.mshSelectItem = static_cast<uint16_t>(combo->GetCurSel());
    StoreSettings(true);
}

void CTavrinoxMouseDevice::OnSystemSetting(const std::string& control) {
    // The control's name picks the setting, compared case-insensitively; an unknown name or a
    // missing control returns without storing anything.
    if (!state_.profileLoaded) return;
    if (ui::EqualsNoCase(control, "pointer_speed_slider") && pointerSpeed_ != nullptr)
        page_.pointerSpeed = static_cast<uint16_t>(pointerSpeed_->GetValue());
    else if (ui::EqualsNoCase(control, "pointer_precision_check") && pointerPrecision_ != nullptr)
        page_.pointerPrecision = pointerPrecision_->IsSelected() ? 1 : 0;
    else if (ui::EqualsNoCase(control, "scroll_speed_slider") && scrollSpeed_ != nullptr)
        page_.wheelLines = static_cast<uint16_t>(scrollSpeed_->GetValue());
    else if (ui::EqualsNoCase(control, "scrolls_page_check") && scrollPage_ != nullptr)
        page_.scrollPage = scrollPage_->IsSelected() ? 1 : 0;
    else if (ui::EqualsNoCase(control, "double_click_slider") && doubleClick_ != nullptr)
        page_.doubleClickTime = DoubleClickTime(*doubleClick_);
    else
        return;
    // These live in the profile; the block does not carry them.
    StoreSettings(false);
}

void CTavrinoxMouseDevice::ShowSettingsView(int index) {
    auto* views = dynamic_cast<ui::CTabLayoutUI*>(settingsViews_);
    if (views == nullptr) return;
    // An index outside the tab layout shows the first view.
    views->SelectItem(index >= 0 && index < views->GetCount() ? index : 0);
}

void CTavrinoxMouseDevice::StoreSettings(bool writeDevice) {
    if (driver_ == nullptr) return;
    // The flag is shared by all queued store jobs. If jobs are merged, the one that runs still
    // writes the device when any of the merged calls asked for a write, even when the last call
    // did not.
    if (writeDevice) writeQueued_->store(true);
    const MousePageSettings settings = page_;
    auto writeQueued = writeQueued_;
    worker().SubmitCoalesced(kStoreKey, [this, settings, writeQueued]() -> DeviceWorker::UiStep {
        // exchange clears the flag, so the write request is used once.
        const bool write = writeQueued->exchange(false);
        // With the device closed the settings are applied without a write, and the write request
        // is dropped.
        auto stored = driver_->ApplyPageSettings(settings, write && driver_->IsOpen());
        if (!stored) return FailedOnWorker(stored.error());
        // state_ takes what the driver now holds, not the copy that was sent.
        const MousePageSettings now = driver_->PageSettings();
        return [this, now] {
            state_.settings = now;
            SetProblem({});
        };
    });
    worker().Start();
}

// --- profiles ---

void CTavrinoxMouseDevice::RunProfileStep(std::function<StepResult<>()> step) {
    // Runs a profile step on the worker. Back on the UI thread it reloads the profile list,
    // refreshes the page when the driver has stages, and reports any refusal.
    if (driver_ == nullptr) return;
    worker().Start();
    worker().Submit([this, step = std::move(step)]() -> DeviceWorker::UiStep {
        auto done = step();
        std::optional<StepError> refusal;
        if (!done) {
            refusal = done.error();
            // A lost device is reported as gone on the command interface, besides the refusal
            // being shown.
            if (refusal->result == kResultGone) PostGone(InterfaceRole::Command);
        }
        // The profile counts as loaded when the driver's settings have at least one stage. Only
        // then is a Snapshot taken.
        const bool loaded = driver_->PageSettings().stageCount > 0;
        PageState read = loaded ? Snapshot() : PageState{};
        return [this, refusal, read, loaded] {
            if (ProfilePanel() != nullptr) ProfilePanel()->ReloadList();
            // Only some fields are replaced; info, rules, key positions and parametersRead keep
            // their earlier values.
            if (loaded) {
                state_.settings = read.settings;
                state_.profilePath = read.profilePath;
                state_.keys = read.keys;
                state_.macroNames = read.macroNames;
                state_.light = read.light;
                state_.defaultLights = read.defaultLights;
                state_.customLights = read.customLights;
                state_.profileLoaded = true;
                RefreshPage();
            }
            // Steps whose names start with "write" or "read", or that are named "begin" or "end",
            // become the page's problem. Any other refusal is shown to the user, using its detail
            // when there is one.
            if (refusal) {
                // A device that did not take the profile is a device problem;
                // a list that refused is the user's to read.
                if (refusal->step.rfind("write", 0) == 0 || refusal->step.rfind("read", 0) == 0 ||
                    refusal->step == "begin" || refusal->step == "end")
                    SetProblem(refusal->Text());
                else
                    TellProfileRefusal(refusal->detail.empty() ? refusal->Text() : refusal->detail);
            }
        };
    });
}

void CTavrinoxMouseDevice::SwitchToSelectedProfile() {
    RunProfileStep([this] {
        // A closed device only reloads the profile from its file; an open one has the profile
        // applied to it.
        if (!driver_->IsOpen()) return driver_->ReloadProfile();
        return driver_->ApplyProfile();
    });
}

void CTavrinoxMouseDevice::ResetSelectedProfile() {
    RunProfileStep([this] { return driver_->ResetSelectedProfile(); });
}

void CTavrinoxMouseDevice::RenameSelectedProfile(const std::string& name) {
    RunProfileStep([this, name] { return driver_->RenameSelectedProfile(name); });
}

void CTavrinoxMouseDevice::DeleteSelectedProfile() {
    RunProfileStep([this] { return driver_->DeleteSelectedProfile(); });
}

// --- keys ---

void CTavrinoxMouseDevice::SetKeyChangesPending(bool pending) {
    keyChangesPending_ = pending;
    // The listener learns of every change, including setting the same value again.
    if (keyLockListener_) keyLockListener_(pending);
}

void CTavrinoxMouseDevice::SelectKey(int index) {
    // A key is known when it has a record and a position and that position is not kKeyAbsent.
    // Otherwise the user is shown a message and nothing is selected.
    const bool known = index >= 0 && static_cast<size_t>(index) < state_.keys.size() &&
                       static_cast<size_t>(index) < state_.positions.size() &&
                       state_.positions[static_cast<size_t>(index)] != kKeyAbsent;
    if (!known || keyPanel_ == nullptr) {
        TellUser("message_text_6", true);
        return;
    }
    CTavrinoxUSBDevice::SelectKey(index);
    SelectFunctionPage(2);  // the key panel beside the picture
    keyPanel_->SetMacroNames(state_.macroNames);
    keyPanel_->SetKeyAssignment(index, state_.keys[static_cast<size_t>(index)],
                                "mouse_key_name_" + std::to_string(index));
    // The save buttons stay enabled while changes wait to be written to the device.
    keyPanel_->SetSaveButtonsEnabled(keyChangesPending_);
}

void CTavrinoxMouseDevice::SaveKeyChange() {
    const int key = GetSelectedKey();
    if (keyPanel_ == nullptr || driver_ == nullptr || key < 0) return;
    // The panel's record is read on the UI thread and passed into the job by value.
    const profile::KeyCode current = keyPanel_->Record().current;
    RunOnWorker("key", [this, key, current]() -> StepResult<std::function<void()>> {
        // The assignment is set in the driver only. The changes then count as pending until
        // WriteKeyChanges sends them to the device.
        if (auto set = driver_->SetKeyAssignment(key, current); !set) return Fail(set.error());
        auto keys = driver_->KeyList();
        return std::function<void()>([this, keys] {
            state_.keys = keys;
            if (keyPanel_ != nullptr) keyPanel_->MarkSaved();
            ShowKeyFunctions();
            SetKeyChangesPending(true);
        });
    });
}

void CTavrinoxMouseDevice::ShowDefaultKey() {
    if (keyPanel_ == nullptr) return;
    // The default assignment is saved at once, just like a manual change.
    keyPanel_->ShowDefault();
    SaveKeyChange();
}

void CTavrinoxMouseDevice::CancelKeyChange() {
    if (keyPanel_ != nullptr) keyPanel_->Cancel();
}

void CTavrinoxMouseDevice::WriteKeyChanges() {
    if (driver_ == nullptr) return;
    worker().Start();
    worker().Submit([this]() -> DeviceWorker::UiStep {
        auto written = driver_->WriteKeyChanges();
        // On success the problem is cleared and nothing is pending any longer.
        if (written) {
            return [this] {
                SetProblem({});
                SetKeyChangesPending(false);
            };
        }
        const StepError error = written.error();
        const int overflow = driver_->LastOverflow();
        if (error.result == kResultGone) PostGone(InterfaceRole::Command);
        // The changes stay pending: the user may free macro space and try again.
        return [this, error, overflow] {
            // An overflow greater than zero is shown as the amount over; any other failure is
            // shown as the error's text.
            if (overflow > 0)
                TellOverflow(overflow);
            else
                TellUser(error.Text(), false);
            SetKeyChangesPending(true);
        };
    });
}

// --- macros ---

bool CTavrinoxMouseDevice::AnyKeyPlaysMacro(int macro) const {
    // The namespace is spelled out so the call reaches the free function and not this member.
    return devices::AnyKeyPlaysMacro(state_.keys, macro);
}

void CTavrinoxMouseDevice::OnMacroLibraryChanged(const panels::MacroLibraryChange& change) {
    if (driver_ == nullptr || !state_.profileLoaded) return;
    // Any other kind of change passes −1, which skips ForgetMacro below.
    const int removed = change.kind == panels::MacroLibraryChange::Kind::Removed ? change.index : -1;
    auto job = [this, removed]() -> DeviceWorker::UiStep {
        // The libraries are reloaded before the removed macro is forgotten and before the key
        // table is written.
        driver_->LoadLibraries();
        if (removed >= 0)
            if (auto forgot = driver_->ForgetMacro(removed); !forgot) return FailedOnWorker(forgot.error());
        std::optional<StepError> failure;
        int overflow = 0;
        // What the mouse plays must match the library: macros, then the key table.
        if (driver_->IsOpen())
            if (auto written = driver_->WriteKeyChanges(); !written) {
                failure = written.error();
                overflow = driver_->LastOverflow();
                if (failure->result == kResultGone) PostGone(InterfaceRole::Command);
            }
        // Keys and macro names are read after the write, whether or not it worked, so the page
        // shows what the driver now holds.
        const std::vector<profile::KeyAssignmentRecord> keys = driver_->KeyList();
        const std::vector<std::string> names = driver_->Libraries().macroNames;
        return [this, keys, names, failure, overflow] {
            state_.keys = keys;
            state_.macroNames = names;
            ShowKeyFunctions();
            if (!failure) {
                SetProblem({});
                SetKeyChangesPending(false);
            } else if (overflow > 0) {
                TellOverflow(overflow);
            } else {
                SetProblem(failure->Text());
            }
        };
    };
    // The worker is started before the job is queued, as in the other profile and key jobs.
    worker().Start();
    // A removal moves the keys once, so it is never merged into another job;
    // saved events only need the latest library written.
    if (removed >= 0)
        worker().Submit(std::move(job));
    else
        worker().SubmitCoalesced("macro library", std::move(job));
}

void CTavrinoxMouseDevice::RebuildKeyList() {
    ShowKeyFunctions();
}

void CTavrinoxMouseDevice::ShowKeyFunctions() {
    const auto translate = [](const std::string& key) { return ui::CResourceManager::GetInstance()->GetText(key); };
    // The list is emptied first, and then one row is rebuilt for each key that has both a button
    // and a record.
    auto* list = dynamic_cast<ui::CListUI*>(keyList_);
    if (list != nullptr) list->RemoveAll();
    for (size_t k = 0; k < KeyButtons().size() && k < state_.keys.size(); ++k) {
        const std::string name = translate("mouse_key_name_" + std::to_string(k));
        const std::string function = KeyFunctionLabel(state_.keys[k], state_.macroNames, translate);
        // Each key button's tooltip reads "name: function", using the same texts as its list row.
        if (KeyButtons()[k] != nullptr) KeyButtons()[k]->SetToolTip(name + ": " + function);
        if (list == nullptr) continue;
        auto* row = new ui::CListContainerElementUI;
        // Rows are 30 high, with the key name in a column 180 wide and the function text after it.
        row->SetFixedHeight(30);
        auto* keyLabel = new ui::CLabelUI;
        keyLabel->SetFixedWidth(180);
        keyLabel->SetText(name);
        auto* functionLabel = new ui::CLabelUI;
        functionLabel->SetText(function);
        row->Add(keyLabel);
        row->Add(functionLabel);
        list->Add(row);
    }
}

// --- recoil ---

void CTavrinoxMouseDevice::SaveRecoil() {
    if (shootPanel_ == nullptr || driver_ == nullptr) return;
    // The gun is saved on the UI thread first; the mouse is only written when that save worked.
    const panels::ShootResult saved = shootPanel_->SaveGun();
    if (!saved.Ok()) {
        // A status without a message key, one that starts with '\0', fails silently.
        if (*panels::ShootStatusMessageKey(saved.status) != '\0')
            TellUser(panels::ShootStatusMessageKey(saved.status), true);
        return;
    }
    RunOnWorker("recoil", [this]() -> StepResult<std::function<void()>> {
        auto stored = driver_->StoreRecoil();
        if (stored) return std::function<void()>([this] { SetProblem({}); });
        const int overflow = driver_->LastOverflow();
        // A failure without an overflow is reported as a normal step failure.
        if (overflow <= 0) return Fail(stored.error());
        // Too large for the mouse: the user is told how much, nothing was sent.
        return std::function<void()>([this, overflow] { TellOverflow(overflow); });
    });
}

// --- reads ---

CTavrinoxMouseDevice::PageState CTavrinoxMouseDevice::Snapshot() const {
    // Runs on the worker and reads everything straight from the driver. profileLoaded is set even
    // when the driver has no stages, which is why RunProfileStep checks stageCount before calling
    // this.
    PageState s;
    s.info = driver_->DeviceInfo();
    s.rules = driver_->Rules();
    s.settings = driver_->PageSettings();
    s.profileLoaded = true;
    s.parametersRead = driver_->ParametersRead();
    // The polling rate the page shows is the one the mouse reported.
    if (s.parametersRead) s.settings.polling = driver_->PagePollingIndex();
    s.profilePath = driver_->ProfilePath().string();
    s.keys = driver_->KeyList();
    s.positions = driver_->KeyPositions();
    s.macroNames = driver_->Libraries().macroNames;
    s.light = driver_->Light();
    s.defaultLights = driver_->Libraries().defaultLights;
    s.customLights = driver_->Libraries().customLights;
    return s;
}

void CTavrinoxMouseDevice::ReadDeviceOnConnect() {
    if (driver_ == nullptr) return;
    // Each step needs the previous one: the device read, then the profile reload, then the
    // libraries and the snapshot. The first failure ends the job.
    RunOnWorker("connect", [this]() -> StepResult<std::function<void()>> {
        if (auto read = driver_->ReadDeviceOnConnect(); !read) return Fail(read.error());
        if (auto profile = driver_->ReloadProfile(); !profile) return Fail(profile.error());
        driver_->LoadLibraries();
        PageState read = Snapshot();
        const LightState light = driver_->Light();
        return std::function<void()>([this, read, light] {
            // The whole state_ is replaced. The onboard parameters are read later, through a
            // device timer that fires kParametersAfterConnectMs after this step.
            state_ = read;
            infoRead_ = true;
            SetProblem({});
            RefreshPage();
            StartLightPreview(light);
            if (GetOption() != nullptr) GetOption()->StartDeviceTimer(1002, kParametersAfterConnectMs);
        });
    });
}

void CTavrinoxMouseDevice::ReadDeviceParameters() {
    if (driver_ == nullptr) return;
    RunOnWorker("parameters", [this]() -> StepResult<std::function<void()>> {
        // A failed read leaves state_ and the page as they were.
        if (auto read = driver_->ReadDeviceParameters(); !read) return Fail(read.error());
        PageState read = Snapshot();
        const LightState light = driver_->Light();
        return std::function<void()>([this, read, light] {
            state_ = read;
            RefreshPage();
            // The read ended any light synchronisation of this mouse.
            if (!FollowingLight()) EndFollowingInPicture();
            // The light read from the device only reaches the preview when it is running.
            if (Light() != nullptr && Light()->IsRunning()) Light()->SetLightState(light);
        });
    });
}

}  // namespace nurak::devices
