/*
 * Drives one device entry in a device list: a horizontal layout whose select box,
 * synchronised-lighting box and name label are found by name among its children. It picks the
 * select box's icons and tooltip key from the device kind and the sync box's state. It also runs a
 * small set of window timers on behalf of the IDeviceOptionTarget set with SetDevice.
 * StartDeviceTimers arms the connect timer; once the device reports a connection, that timer arms
 * a repaint and, if wanted, periodic status polling. The item registers with its window's
 * notifiers so a user tick on its sync box restyles the icons.
 */
#include "controls/device_option.h"

#include "ui/attribute_text.h"
#include "ui/label.h"
#include "ui/option.h"
#include "ui/paint_manager.h"

namespace nurak::controls {

namespace {

// Icon paths are this folder, then the kind prefix, then a fixed suffix.
constexpr const char* kIconFolder = "common/device_ico/";

// The icon prefix of a kind and role; nullptr when the pair changes nothing.
const char* IconPrefix(int type, int subtype) {
    // Types 4 and 7 share a prefix. Type 3 with a subtype other than 0 or 1 changes nothing, and
    // every unlisted type, 0 included, gets the fallback prefix.
    switch (type) {
        case 1:
            return "kb";
        case 2:
            return "ms";
        case 3:
            if (subtype == 0) return "hard_mp";
            if (subtype == 1) return "soft_mp";
            return nullptr;
        case 4:
        case 7:
            return "hd";
        case 5:
            return "hub";
        default:
            return "unknow";
    }
}

// Device timer ids form one contiguous range, and armed_ is indexed by the offset from
// kRepaintTimer.
bool IsDeviceTimer(uintptr_t id) {
    return id >= CDeviceOptionUI::kRepaintTimer && id <= CDeviceOptionUI::kStatusTimer;
}

}  // namespace

CDeviceOptionUI::CDeviceOptionUI() {
    // Type 0 gives the fallback prefix, so icon paths and tip key exist from the start; ApplyIcons
    // does nothing until the select box is a child.
    SetDeviceType(0, 0);
}

CDeviceOptionUI::~CDeviceOptionUI() {
    // Stops the window it registered with from notifying it.
    if (listening_ != nullptr) listening_->RemoveNotifier(this);
}

std::string CDeviceOptionUI::GetClass() const {
    return kClassName;
}

void* CDeviceOptionUI::GetInterface(std::string_view name) {
    if (ui::EqualsNoCase(name, kClassName)) return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

// ---- parts -----------------------------------------------------------------

// Looked up each time, so the item works as soon as the builder has given it
// its children, before and after it joins a window.
ui::CControlUI* CDeviceOptionUI::FindPart(const char* name) const {
    return ui::FindDescendant(const_cast<CDeviceOptionUI*>(this), name);
}

ui::COptionUI* CDeviceOptionUI::GetSelectOption() const {
    ui::CControlUI* part = FindPart(kSelectName);
    // A part with the right name but of another control type yields nullptr.
    return part ? static_cast<ui::COptionUI*>(part->GetInterface("Option")) : nullptr;
}

ui::COptionUI* CDeviceOptionUI::GetSyncOption() const {
    ui::CControlUI* part = FindPart(kSyncName);
    return part ? static_cast<ui::COptionUI*>(part->GetInterface("Option")) : nullptr;
}

ui::CLabelUI* CDeviceOptionUI::GetNameLabel() const {
    ui::CControlUI* part = FindPart(kNameLabelName);
    return part ? static_cast<ui::CLabelUI*>(part->GetInterface("Label")) : nullptr;
}

// ---- kind and icons ----------------------------------------------------------

void CDeviceOptionUI::SetDeviceType(int type, int subtype) {
    type_ = type;
    subtype_ = subtype;
    const char* prefix = IconPrefix(type, subtype);
    // With no prefix, only type_ and subtype_ change; the previous icons and tip key stay.
    if (prefix == nullptr) return;
    // For example, type 2 gives "common/device_ico/ms_device_normal.png" and the tip key
    // "ms_device_name_text".
    const std::string base = std::string(kIconFolder) + prefix;
    syncSelectedIcon_ = base + "_device_synchro_selected.png";
    syncNormalIcon_ = base + "_device_synchro_normal.png";
    selectedIcon_ = base + "_device_selected.png";
    normalIcon_ = base + "_device_normal.png";
    tipKey_ = std::string(prefix) + "_device_name_text";
    ApplyIcons();
}

void CDeviceOptionUI::ApplyIcons() {
    ui::COptionUI* option = GetSelectOption();
    if (option == nullptr) return;
    // A selected sync box switches both images to the synchronised pair; the disabled image always
    // matches the normal one.
    const bool sync = IsSyncSelected();
    const std::string& normal = sync ? syncNormalIcon_ : normalIcon_;
    option->SetNormalImage(normal);
    option->SetDisabledImage(normal);
    option->SetSelectedImage(sync ? syncSelectedIcon_ : selectedIcon_);
    // The tooltip is a language key.
    option->SetResourceText(true);
    option->SetToolTip(tipKey_);
}

// ---- synchronised lighting box ---------------------------------------------

void CDeviceOptionUI::SetSyncVisible(bool visible) {
    if (ui::COptionUI* sync = GetSyncOption()) sync->SetVisible(visible);
    // Icons are reapplied because they depend on the sync box's state.
    ApplyIcons();
}

bool CDeviceOptionUI::IsSyncVisible() const {
    const ui::COptionUI* sync = GetSyncOption();
    return sync != nullptr && sync->IsVisible();
}

void CDeviceOptionUI::SetSyncSelected(bool selected) {
    if (ui::COptionUI* sync = GetSyncOption()) sync->Selected(selected, true);
    ApplyIcons();
}

bool CDeviceOptionUI::IsSyncSelected() const {
    const ui::COptionUI* sync = GetSyncOption();
    return sync != nullptr && sync->IsSelected();
}

// ---- "device_select" ---------------------------------------------------------

void CDeviceOptionUI::Select(bool selected) {
    if (ui::COptionUI* option = GetSelectOption()) option->Selected(selected, true);
}

bool CDeviceOptionUI::IsSelected() const {
    const ui::COptionUI* option = GetSelectOption();
    return option != nullptr && option->IsSelected();
}

void CDeviceOptionUI::SetGroup(const std::string& group) {
    if (ui::COptionUI* option = GetSelectOption()) option->SetGroup(group);
}

void CDeviceOptionUI::BindTab(const std::string& layoutName, int index) {
    // Without a select box the binding is not stored, and the getters then report -1 and an empty
    // name.
    if (GetSelectOption() == nullptr) return;
    tabLayoutName_ = layoutName;
    tabIndex_ = index;
}

int CDeviceOptionUI::GetBindTabIndex() const {
    return GetSelectOption() != nullptr ? tabIndex_ : -1;
}

std::string CDeviceOptionUI::GetBindTabLayoutName() const {
    return GetSelectOption() != nullptr ? tabLayoutName_ : std::string();
}

void CDeviceOptionUI::SetPowerContainer(const std::string& containerName, int index) {
    powerContainer_ = containerName;
    powerIndex_ = index;
}

// ---- names -------------------------------------------------------------------

void CDeviceOptionUI::SetDeviceName(const char* text, int index) {
    if (text == nullptr) return;
    deviceName_ = text;
    // A negative index keeps the previous nameIndex_.
    if (index >= 0) nameIndex_ = index;
}

void CDeviceOptionUI::SetNameText(const std::string& text) {
    if (ui::CLabelUI* label = GetNameLabel()) label->SetText(text);
    // The option is read out by this text.
    if (ui::COptionUI* option = GetSelectOption()) option->NotifyAccessible(ui::AccessibleChange::Name);
}

void CDeviceOptionUI::DescribeAccessibleChild(const ui::CControlUI* child, ui::AccessibleInfo& info) const {
    CHorizontalLayoutUI::DescribeAccessibleChild(child, info);
    // Only the select box is renamed; every other child keeps what the base layout gave it.
    if (child == nullptr || child != GetSelectOption()) return;
    // The icon has no text of its own: it reads as the name shown under it,
    // else as its tooltip (the kind).
    if (const ui::CLabelUI* label = GetNameLabel()) {
        std::string shown = label->GetText();
        if (!shown.empty()) info.name = std::move(shown);
    }
}

// ---- device ------------------------------------------------------------------

void CDeviceOptionUI::SetDevice(IDeviceOptionTarget* device) {
    device_ = device;
    // AttachOption hands the device a pointer back to this item. Passing nullptr only clears the
    // pointer, after which HandleTimer calls nothing.
    if (device_ != nullptr) device_->AttachOption(this);
}

// ---- timers ------------------------------------------------------------------

void CDeviceOptionUI::Arm(uintptr_t id, uint32_t elapseMs) {
    // Nothing is recorded when there is no window or SetTimer fails, so IsDeviceTimerArmed stays
    // false.
    if (manager_ == nullptr || !manager_->SetTimer(this, id, elapseMs)) return;
    // A period of 0 still counts as armed.
    armed_[id - kRepaintTimer] = elapseMs == 0 ? 1 : elapseMs;
}

void CDeviceOptionUI::Disarm(uintptr_t id) {
    if (manager_ != nullptr) manager_->KillTimer(this, id);
    // The record is cleared even without a window.
    armed_[id - kRepaintTimer] = 0;
}

void CDeviceOptionUI::StartDeviceTimers() {
    // Only the connect timer is armed here; repaint and status timers follow from its handling.
    Arm(kConnectTimer, kConnectDelayMs);
}

bool CDeviceOptionUI::StartDeviceTimer(uintptr_t id, uint32_t elapseMs) {
    // Ids outside the device range, or no window, give false; otherwise the result reflects
    // whether the window accepted the timer.
    if (!IsDeviceTimer(id) || manager_ == nullptr) return false;
    Arm(id, elapseMs);
    return IsDeviceTimerArmed(id);
}

void CDeviceOptionUI::RequestRepaint() {
    // Requests made while a repaint is pending merge into the one already armed.
    if (!IsDeviceTimerArmed(kRepaintTimer)) Arm(kRepaintTimer, kRepaintDelayMs);
}

bool CDeviceOptionUI::IsDeviceTimerArmed(uintptr_t id) const {
    return IsDeviceTimer(id) && armed_[id - kRepaintTimer] != 0;
}

uint32_t CDeviceOptionUI::GetDeviceTimerElapse(uintptr_t id) const {
    return IsDeviceTimer(id) ? armed_[id - kRepaintTimer] : 0;
}

void CDeviceOptionUI::HandleTimer(uintptr_t id) {
    // Disarming first makes every timer fire once per Arm; only the status timer re-arms itself
    // below.
    Disarm(id);
    IDeviceOptionTarget* device = device_;
    if (device == nullptr) return;
    switch (id) {
        case kRepaintTimer:
            // TakeRepaintRequest comes last, so a pending request is consumed only when the item
            // is selected and the device connected.
            if (IsSelected() && device->IsDeviceConnected() && device->TakeRepaintRequest()) {
                if (ui::CControlUI* page = device->DevicePage()) page->Invalidate();
            }
            return;
        case kConnectTimer:
            device->OnConnectTimer();
            // A device whose channel did not open has nothing to show or poll.
            if (!device->IsDeviceConnected()) return;
            RequestRepaint();
            // Polling starts only for devices that ask for it.
            if (device->WantsStatusPolling()) Arm(kStatusTimer, kStatusPeriodMs);
            return;
        case kParametersTimer:
            device->OnParametersTimer();
            return;
        case kTimer1003:
            device->OnTimer1003();
            return;
        case kTimer1004:
            device->OnTimer1004();
            return;
        case kStatusTimer:
            device->OnStatusTimer();
            // Re-armed after each poll, so polling stops once the device disconnects or no longer
            // wants it.
            if (device->WantsStatusPolling() && device->IsDeviceConnected())
                Arm(kStatusTimer, kStatusPeriodMs);
            return;
        default:
            return;
    }
}

void CDeviceOptionUI::DoEvent(ui::TEventUI& event) {
    // Device timer ids are consumed here and never reach the base layout.
    if (event.Type == ui::UiEventType::Timer && IsDeviceTimer(event.wParam)) {
        HandleTimer(event.wParam);
        return;
    }
    CHorizontalLayoutUI::DoEvent(event);
}

// ---- window --------------------------------------------------------------------

void CDeviceOptionUI::SetVisible(bool visible) {
    // The requested visibility is recorded before the base layout applies it.
    visibleFlag_ = visible;
    CHorizontalLayoutUI::SetVisible(visible);
}

bool CDeviceOptionUI::Activate() {
    if (!CHorizontalLayoutUI::Activate()) return false;
    // The notification, with this item as sender, goes out only when the base activation succeeds.
    if (manager_ != nullptr) manager_->SendNotify(this, "selectchanged");
    return true;
}

void CDeviceOptionUI::SetManager(ui::CPaintManagerUI* manager, ui::CControlUI* parent, bool init) {
    // The old window drops this control's timers when it lets it go.
    if (manager != manager_) armed_.fill(0);
    CHorizontalLayoutUI::SetManager(manager, parent, init);
    // The base call has already updated manager_, so registration moves from the old window to the
    // new one, and stays put when the window is unchanged.
    if (manager_ == listening_) return;
    if (listening_ != nullptr) listening_->RemoveNotifier(this);
    listening_ = manager_;
    if (listening_ != nullptr) listening_->AddNotifier(this);
}

void CDeviceOptionUI::DoInit() {
    CHorizontalLayoutUI::DoInit();
    // Icons are applied again now that the children exist.
    ApplyIcons();
}

// Registration puts this item among the window's notifiers, so it sees every notification there;
// the sender check keeps other items' sync boxes from restyling it.
void CDeviceOptionUI::Notify(ui::TNotifyUI& msg) {
    // The user ticking the box changes the icon as SetSyncSelected does.
    if (msg.sType == "selectchanged" && msg.pSender != nullptr && msg.pSender == GetSyncOption())
        ApplyIcons();
}

}  // namespace nurak::controls
