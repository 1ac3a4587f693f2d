/*
 * Runs the main window. At window init it builds, for each device model, a hidden device page,
 * selector item and power panel from layouts, kept in arrays indexed by the model's index. The
 * scan thread sends slot indices for arrivals and departures. HandleCustomMessage turns those,
 * device worker messages, timers, tray clicks and the update result into calls on that index's
 * page and item. Showing, hiding and selecting all go through ShowDeviceItem, which also updates
 * the no-device panel, the light-sync offer and the problem bar. StopThreads ends the threads in a
 * fixed order, and OnDestroy clears the control pointers after the layout goes.
 */
#include "app/main_wnd.h"

#include <cstdio>

#include "app/lighting_handover.h"
#include "app/sleep_watch.h"
#include "controls/device_option.h"
#include "controls/mp_device_power.h"
#include "devices/light_sync.h"
#include "devices/model_pages.h"
#include "devices/ui/tavrinox_mouse_device.h"
#include "devices/ui/tavrinox_other_devices.h"
#include "devices/ui/tavrinox_usb_device.h"
#include "platform/trace.h"
#include "ui/attribute_text.h"
#include "ui/dialog_builder.h"
#include "ui/menu_wnd.h"
#include "ui/resource_manager.h"
#include "ui/tab_layout.h"
#include "panels/device_profile.h"
#include "panels/macro_control.h"
#include "windows/about_wnd.h"
#include "windows/msg_wnd.h"
#include "windows/update_check.h"
#include "windows/update_check_thread.h"
#include "windows/language_switch.h"
#include "windows/skin_change.h"

namespace nurak::app {

namespace {

constexpr const char* kProductTitle = "Brakk 400100 Gaming Mouse";
constexpr const char* kPowerPanelLayout = "XML\\CustomControlXML\\MpDevicePower.xml";
constexpr const char* kDeviceSwitch = "device_switch";
constexpr const char* kSelectorLayout = "device_select_layout";
constexpr const char* kNoDeviceLink = "No_device_Link";
constexpr const char* kProblemBar = "device_problem_bar";
constexpr const char* kProblemText = "device_problem_text";
constexpr const char* kTrayMenu = "menu.xml";
constexpr unsigned kIconId = 107;
// The client size is set while every paint manager is at 96 DPI; FitToMonitor applies the screen's
// DPI afterwards.
constexpr int kBaseWidth = 1000;
constexpr int kBaseHeight = 640;
// The application's own row of the update table gives the about window its label.
constexpr const char* kVersionLabel = "Ver1.2";

// Gives null for a null control, else whatever GetInterface returns for that name, so callers
// check the result again.
ui::CTabLayoutUI* AsTab(ui::CControlUI* control) {
    return control != nullptr ? static_cast<ui::CTabLayoutUI*>(control->GetInterface("TabLayout")) : nullptr;
}

ui::CContainerUI* AsContainer(ui::CControlUI* control) {
    return control != nullptr ? static_cast<ui::CContainerUI*>(control->GetInterface("Container")) : nullptr;
}

// Posted by the update check thread: wParam 1 when a newer version exists.
uint32_t UpdateCheckedMessage() {
    static const uint32_t message = ui::RegisterWindowMessage("NURAK_UPDATE_CHECKED");
    return message;
}

}  // namespace

// Registered once per process. lParam 0 means the first scan finished; lParam 1 means a second
// start of the program.
uint32_t BringToFrontMessage() {
    static const uint32_t message = ui::RegisterWindowMessage(kBringToFrontName);
    return message;
}

// Both sides of the work area must exceed the limits: 1920 by 1040 gives 144, while 1920 by 960
// gives 96 because 960 is not above 960.
int DpiForScreen(int width, int height) {
    return width > 1500 && height > 960 ? 144 : 96;
}

CMainWnd::CMainWnd() : CMainWnd(Options{}) {}

CMainWnd::CMainWnd(Options options) : options_(std::move(options)) {}

// StopThreads guards itself, so the calls here, in OnDestroy and in main stop the threads only
// once.
CMainWnd::~CMainWnd() {
    StopThreads();
}

// --- creation ---

ui::CControlUI* CMainWnd::CreateControl(const std::string& className) {
    // Class names are matched without regard to case; any other name gives nullptr.
    if (ui::EqualsNoCase(className, devices::CTavrinoxMouseDevice::kClassName))
        return new devices::CTavrinoxMouseDevice;
    if (ui::EqualsNoCase(className, devices::CTavrinoxKeyboardDevice::kClassName))
        return new devices::CTavrinoxKeyboardDevice;
    return nullptr;
}

void CMainWnd::InitWindow() {
    trace::Write("InitWindow");
    closeButton_ = FindControl("closebtn");
    minButton_ = FindControl("minbtn");
    setButton_ = FindControl("setbtn");
    InitLanguageAndSkin();
    SetIcon(kIconId);
    tray_.CreateTrayIcon(GetHWND(), kIconId, kProductTitle);
}

void CMainWnd::Notify(ui::TNotifyUI& msg) {
    // Handled before the trace and the page routing; OnWindowInit does its work only once.
    if (msg.sType == "windowinit") {
        OnWindowInit();
        return;
    }
    // Timer notifications are left out of the trace.
    if (msg.sType != "timer" && trace::Enabled() && msg.pSender != nullptr)
        trace::Write(msg.sType + " " + msg.pSender->GetName());
    // A notification that a device page consumed still reaches the base class.
    if (RoutePageNotification(msg)) {
        WindowImplBase::Notify(msg);
        return;
    }
    if (msg.sType == "selectchanged" && msg.pSender != nullptr &&
        ui::EqualsNoCase(msg.pSender->GetName(), "device_select")) {
        // Walks up from the sender to its item, so a notification from a child control still finds
        // the item. Only a change to selected shows the device; a deselection is ignored.
        const int item = ItemIndexOf(msg.pSender);
        if (item >= 0 && items_[static_cast<size_t>(item)]->IsSelected()) ShowDeviceItem(item, true, true);
        return;
    }
    WindowImplBase::Notify(msg);
}

void CMainWnd::OnClick(ui::TNotifyUI& msg) {
    // Each check also requires the cached button to be non-null, so a null sender cannot match a
    // button the layout lacks.
    if (msg.pSender == closeButton_ && closeButton_ != nullptr) {
        // Closing ends the program: the threads are stopped and the loop
        // quits once the window is gone.
        Close(0);
        return;
    }
    if (msg.pSender == skinButton_ && skinButton_ != nullptr) {
        OpenSkinFrame();
        return;
    }
    if (msg.pSender == setButton_ && setButton_ != nullptr) {
        RequestSettingsWindow();
        return;
    }
    if (msg.pSender != nullptr && ui::EqualsNoCase(msg.pSender->GetName(), "control_light_status")) {
        ToggleLightingControl();
        return;
    }
    WindowImplBase::OnClick(msg);
}

void CMainWnd::OnWindowInit() {
    if (initialised_) return;
    // The language comes first, then the pages. SetInFocus needs the pages, because it only
    // reaches devices already in devices_; it starts every preview paused until the pointer is
    // over the window.
    ApplyStartupLanguage();
    BuildDevicePages();
    SetInFocus(false);
    // No item is visible yet, so the no-device panel shows until the first arrival.
    ShowNoDeviceLink();
    ShowWindow(true, true);
    StartPowerWatch();
    StartScan();
    StartUpdateCheck();
    StartLightSync();
    // A one-shot timer: OnTimer kills it and fits the window to the screen after 100 ms.
    ui::SetTimer(GetHWND(), kFitTimer, 100);
    initialised_ = true;
}

void CMainWnd::BuildDevicePages() {
    for (const devices::DeviceModel& model : devices::DeviceModels()) BuildDevicePage(model);
}

// The page entry names the model's power container; the device switch and selector are shared by
// all models. A missing container skips this model and leaves its array slots empty, which every
// lookup treats as no device.
void CMainWnd::BuildDevicePage(const devices::DeviceModel& model) {
    const size_t index = devices::ModelIndex(model);
    const devices::ModelPage& page = devices::PageOf(model.id);
    auto* powerSwitch = AsContainer(FindControl(page.powerContainer));
    auto* deviceSwitch = AsContainer(FindControl(kDeviceSwitch));
    auto* selector = AsContainer(FindControl(kSelectorLayout));
    if (powerSwitch == nullptr || deviceSwitch == nullptr || selector == nullptr) {
        std::fprintf(stderr, "nurak: the main window's layout lacks its device containers\n");
        return;
    }

    ui::CDialogBuilder powerBuilder;
    auto* power = static_cast<controls::CMpDevicePowerUI*>(
        powerBuilder.Create(kPowerPanelLayout, this, &pm_, powerSwitch));
    // Confirms the root really is a power panel. Anything else leaves null, which the item records
    // as having no power index.
    if (power != nullptr) power = static_cast<controls::CMpDevicePowerUI*>(power->GetInterface("MpDevicePower"));
    powerPanels_[index] = power;

    ui::CDialogBuilder itemBuilder;
    ui::CControlUI* itemRoot = itemBuilder.Create(page.selectorLayout, this, &pm_);
    ui::CDialogBuilder pageBuilder;
    ui::CControlUI* pageRoot = pageBuilder.Create(page.pageLayout, this, &pm_);
    auto* item = itemRoot != nullptr
                     ? static_cast<controls::CDeviceOptionUI*>(itemRoot->GetInterface("DeviceOption"))
                     : nullptr;
    auto* device = pageRoot != nullptr
                       ? static_cast<devices::CTavrinoxUSBDevice*>(pageRoot->GetInterface("TavrinoxUSBDevice"))
                       : nullptr;
    if (item == nullptr || device == nullptr) {
        std::fprintf(stderr, "nurak: cannot build the %s page: %s%s\n", model.name,
                     itemBuilder.GetLastErrorMessage().c_str(), pageBuilder.GetLastErrorMessage().c_str());
        // Both roots are deleted here because neither has been added to a container yet.
        delete itemRoot;
        delete pageRoot;
        return;
    }

    device->SetModel(model, options_.root);
    device->SetIdentity(page.pageLayout);
    device->SetOwnerWindow(GetHWND());
    device->SetKeyCount(model.keyCount);
    device->SetLedCount(model.ledCount);
    device->SetHasStatus(model.hasStatus);
    if (model.IsMouse()) device->SetLogoLed(model.logoLed);
    device->SetProfileName({});
    device->SetDeviceFolder(model.name);
    device->SetExtraPanel(power);
    device->SetMatchEntry(model.CommandInterface());
    device->SetModelCode(static_cast<int>(model.type));
    device->SetConfigName(model.lightLibrary);
    // The page stays hidden until its device arrives and ShowDeviceItem selects it.
    device->SetVisible(false);
    deviceSwitch->Add(device);
    device->BindDeviceButtons();
    // Every state change refreshes the problem bar and retries the first update check. The check
    // goes ahead once no device is still opening.
    device->SetStateListener([this](devices::CTavrinoxUSBDevice&) {
        ShowDeviceProblem();
        RequestFirstUpdateCheck(false);
    });
    device->SetMessageSink([this](const std::string& text, bool isKey) { ShowUserMessage(text, isKey); });
    if (auto* mouse = dynamic_cast<devices::CTavrinoxMouseDevice*>(device)) {
        mouse->SetKeyLockListener([this](bool pending) { SetEditingLock(false, !pending); });
        // While a macro is recorded the user stays on this device and profile.
        mouse->SetRecordingListener([this](bool recording) { SetEditingLock(true, !recording); });
    }
    devices_[index] = device;

    selector->Add(item);
    item->SetSyncVisible(false);
    item->SetGroup(page.optionGroup);
    // The page's tab index in the device switch; ShowDeviceItem selects it when the item is
    // selected.
    item->BindTab(kDeviceSwitch, deviceSwitch->GetItemIndex(device));
    // -1 when there is no power panel, which makes ShowDeviceItem hide the power container.
    item->SetPowerContainer(page.powerContainer, power != nullptr ? powerSwitch->GetItemIndex(power) : -1);
    const DeviceMatchEntry& command = model.CommandInterface();
    item->SetDeviceType(static_cast<int>(command.kind), static_cast<int>(command.role));
    item->SetVisible(false);
    item->SetNameText(model.name);  // a language key: the label translates it
    item->SetDevice(device);
    items_[index] = item;
}

// The callbacks run on the scan thread. Both deliveries pass the slot index as wParam, and the
// handler reads the slot again.
void CMainWnd::StartScan() {
    const ui::WindowHandle window = GetHWND();
    DeviceScanner::Callbacks callbacks;
    // The scan waits until the window handled the news, or until it is
    // being stopped, so it never blocks a shutdown.
    callbacks.arrival = [this, window](const ScanSlot& slot) {
        ui::SendMessage(window, kDeviceArrivedMessage, slot.index, 0, &scanner_->stopEvent());
    };
    callbacks.departure = [this, window](const ScanSlot& slot) {
        ui::SendMessage(window, kDeviceGoneMessage, slot.index, 0, &scanner_->stopEvent());
    };
    // Posted rather than sent, with lParam 0: HandleCustomMessage reads that as the end of the
    // first scan and sets firstScanDone_.
    callbacks.firstPass = [window] { ui::PostMessage(window, BringToFrontMessage(), 0, 0); };
    scanner_ = std::make_unique<DeviceScanner>(options_.root, std::move(callbacks), options_.scanTiming);
    // With startScan off, the scanner exists but is never started.
    if (options_.startScan) scanner_->Start();
}

// --- the update check ---

void CMainWnd::StartUpdateCheck() {
    // An address given in the options wins over the configured one.
    const std::string address = options_.updateServiceAddress.value_or(update::ConfiguredServiceAddress());
    if (address.empty()) return;  // no service to ask
    const ui::WindowHandle window = GetHWND();
    // The callback runs on the check thread and only posts the result; OnUpdateChecked reads
    // wParam, which is 1 for a newer version.
    updateCheck_ = std::make_unique<update::UpdateCheckThread>(
        address, [window](const update::UpdateCheckThread::Outcome& outcome) {
            ui::PostMessage(window, UpdateCheckedMessage(), outcome.newVersion ? 1 : 0,
                            static_cast<intptr_t>(outcome.row));
        });
    updateCheck_->Start();
    // Devices open on their workers after the first scan; their versions
    // are only known then. A device that never finishes opening does not
    // hold the check back for long.
    ui::SetTimer(window, kUpdateCheckTimer, options_.updateCheckLatestMs);
}

// The first check runs at most once. Called with false from a device's state change or from the
// end of the first scan, it waits until the first scan has finished and no device is Opening. The
// timer calls it with true and asks regardless. Example: with two devices, one still opening after
// the scan, the other's state change returns early. Either the opening device's own change later
// starts the check, or the timer does.
void CMainWnd::RequestFirstUpdateCheck(bool evenIfOpening) {
    if (updateCheck_ == nullptr || updateCheckRequested_) return;
    if (!evenIfOpening) {
        if (!firstScanDone_) return;
        for (const auto* device : devices_)
            if (device != nullptr && device->LinkState() == devices::DeviceLinkState::Opening) return;
    }
    updateCheckRequested_ = true;
    // The timer is killed so that the forced request cannot follow the real one.
    ui::KillTimer(GetHWND(), kUpdateCheckTimer);
    updateCheck_->RequestCheck(CurrentUpdateVersions());
}

void CMainWnd::OnUpdateChecked(bool newVersion) {
    if (setButton_ != nullptr) setButton_->SetForeImage(newVersion ? kNewVersionMark : "");
    // A newer version also opens the settings window, through kSettingsRequestMessage.
    if (newVersion) ui::PostMessage(GetHWND(), kSettingsRequestMessage, 0, 0);
}

// --- arrival and departure ---

void CMainWnd::OnDeviceArrived(size_t slotIndex) {
    // An index past the identification table is ignored.
    if (scanner_ == nullptr || slotIndex >= kIdentificationRows) return;
    const ScanSlot slot = scanner_->Slot(slotIndex);
    // Gone again before this was handled: the departure follows.
    if (!slot.entry.connected) return;
    const devices::DeviceModel* model = devices::ModelForInterface(slot.entry);
    // Interfaces of unknown models, and models whose page was never built, are ignored.
    if (model == nullptr) return;
    const size_t index = devices::ModelIndex(*model);
    devices::CTavrinoxUSBDevice* device = devices_[index];
    controls::CDeviceOptionUI* item = items_[index];
    if (device == nullptr) return;

    // The notification interface is opened once and does not change the selector.
    if (slot.entry.role == InterfaceRole::Notification) {
        if (!device->NotifyOpen()) device->ConnectNotify(slot.entry.path);
        return;
    }
    // A slot that cannot be opened shows the access problem. A repeated arrival for a device that
    // is already Open or Opening does not connect again.
    if (!slot.accessible()) {
        device->ShowNoAccess(slot.entry, slot.accessError);
    } else if (device->LinkState() != devices::DeviceLinkState::Open &&
               device->LinkState() != devices::DeviceLinkState::Opening) {
        device->ConnectCommand(slot.entry);
    }
    if (item != nullptr) {
        // The item is selected when no other item is visible or when it already was. Example: the
        // first arrival sees a count of 0 and is selected. A second device then sees one other
        // visible item and is shown unselected. A visible item arriving again sees only itself and
        // stays selected.
        const bool othersVisible = VisibleItemCount() > (item->IsVisible() ? 1 : 0);
        ShowDeviceItem(static_cast<int>(index), true, !othersVisible || item->IsSelected());
        // Item timers run only for a device that could be opened.
        if (slot.accessible()) item->StartDeviceTimers();
    }
    ShowDeviceProblem();
    // Every arrival brings the window up, including one without access.
    BringWindowToFront();
}

void CMainWnd::OnDeviceGone(size_t slotIndex) {
    if (slotIndex >= kIdentificationRows) return;
    // The row comes from the fixed identification table, so the departure is matched without
    // reading the scanner's slot.
    const DeviceMatchEntry& row = IdentificationTable()[slotIndex];
    const devices::DeviceModel* model = devices::ModelForInterface(row);
    if (model == nullptr) return;
    const size_t index = devices::ModelIndex(*model);
    devices::CTavrinoxUSBDevice* device = devices_[index];
    if (device == nullptr) return;
    if (row.role == InterfaceRole::Notification) {
        device->DisconnectNotify();
        return;
    }
    device->DisconnectCommand();
    // A recording of the device that left is stopped and saved, not lost.
    if (auto* mouse = dynamic_cast<devices::CTavrinoxMouseDevice*>(device))
        if (mouse->MacroPanel() != nullptr && mouse->MacroPanel()->IsRecording()) mouse->MacroPanel()->StopRecording();
    controls::CDeviceOptionUI* item = items_[index];
    if (item == nullptr) return;
    // Only the departure of the shown device closes the about and settings windows and moves the
    // selection.
    const bool wasSelected = item->IsVisible() && item->IsSelected();
    if (wasSelected && aboutWindow_ != 0) {
        if (ui::CWindowWnd* about = ui::CWindowWnd::FromHandle(aboutWindow_)) about->Close(0);
    }
    if (wasSelected) CloseSettingsWindow(false);
    ShowDeviceItem(static_cast<int>(index), false, false);
    // The selection moves to the visible item with the lowest model index. With none left,
    // ShowDeviceItem has already shown the no-device panel.
    if (wasSelected) {
        for (size_t k = 0; k < items_.size(); ++k) {
            if (items_[k] != nullptr && items_[k]->IsVisible()) {
                ShowDeviceItem(static_cast<int>(k), true, true);
                break;
            }
        }
    }
    ShowDeviceProblem();
}

// A device worker found its interface gone. The model's interface of that role is looked up in the
// scan table, and the scanner is told, with the slot's path, only while that row still reads
// connected.
void CMainWnd::OnDeviceReportedGone(size_t modelIndex, InterfaceRole role) {
    if (scanner_ == nullptr || modelIndex >= devices_.size() || devices_[modelIndex] == nullptr) return;
    const devices::DeviceModel* model = devices_[modelIndex]->GetModel();
    if (model == nullptr) return;
    const DeviceMatchEntry* entry =
        role == InterfaceRole::Notification ? model->NotifyInterface() : &model->CommandInterface();
    if (entry == nullptr) return;
    const int row = FindSlotRow(entry->vendorId, entry->productId, entry->kind, entry->role);
    if (row < 0) return;
    const ScanSlot slot = scanner_->Slot(static_cast<size_t>(row));
    if (slot.entry.connected) scanner_->ReportGone(static_cast<size_t>(row), slot.entry.path);
}

// --- the selector ---

devices::CTavrinoxUSBDevice* CMainWnd::SelectedDevice() const {
    // A selected item that is hidden does not count.
    for (size_t k = 0; k < items_.size(); ++k)
        if (items_[k] != nullptr && items_[k]->IsVisible() && items_[k]->IsSelected()) return devices_[k];
    return nullptr;
}

int CMainWnd::SelectedItemIndex() const {
    for (size_t k = 0; k < items_.size(); ++k)
        if (items_[k] != nullptr && items_[k]->IsVisible() && items_[k]->IsSelected()) return static_cast<int>(k);
    return -1;
}

int CMainWnd::VisibleItemCount() const {
    int count = 0;
    for (const auto* item : items_)
        if (item != nullptr && item->IsVisible()) ++count;
    return count;
}

void CMainWnd::ShowDeviceItem(int index, bool show, bool select) {
    // An index out of range, or one without an item, does nothing.
    if (index < 0 || static_cast<size_t>(index) >= items_.size() || items_[static_cast<size_t>(index)] == nullptr)
        return;
    controls::CDeviceOptionUI* item = items_[static_cast<size_t>(index)];
    item->SetVisible(show);
    // Selecting shows the item's page and power panel; hiding only hides the item.
    if (select && show) {
        if (auto* tabs = AsTab(FindControl(item->GetBindTabLayoutName()))) {
            tabs->SelectItem(item->GetBindTabIndex());
            // A tab layout shows its selected page only; the pages start
            // hidden so none shows before its device is there.
            if (devices_[static_cast<size_t>(index)] != nullptr) devices_[static_cast<size_t>(index)]->SetVisible(true);
        }
        if (auto* powers = AsTab(FindControl(item->GetPowerContainer()))) {
            powers->SetVisible(item->GetPowerIndex() >= 0);
            if (item->GetPowerIndex() >= 0) powers->SelectItem(item->GetPowerIndex());
        }
    }
    // Select is called only on a shown item.
    if (show) item->Select(select);
    ShowNoDeviceLink();
    // Several devices shown: the lighting panels may offer to copy an effect
    // to the others (the panels come with the lighting page).
    const bool several = VisibleItemCount() > 1;
    for (auto* device : devices_)
        if (device != nullptr) device->SetLightSyncAllowed(several);
    // Synchronisation needs at least two shown items marked for it; below that, every mark is
    // cleared, on hidden items too. Example: two items are marked and one leaves; the count is 1
    // and both lose the mark.
    int synchronised = 0;
    for (const auto* candidate : items_)
        if (candidate != nullptr && candidate->IsVisible() && candidate->IsSyncSelected()) ++synchronised;
    if (synchronised < 2)
        for (auto* candidate : items_)
            if (candidate != nullptr && candidate->IsSyncSelected()) candidate->SetSyncSelected(false);
    // Refreshed last, because SelectedDevice depends on the visibility just set.
    ShowDeviceProblem();
}

void CMainWnd::SelectPreviousDevice() {
    const int selected = SelectedItemIndex();
    if (selected < 0) return;
    // Moves to the nearest visible item below the selected one; at the first visible item nothing
    // changes.
    for (int k = selected - 1; k >= 0; --k) {
        if (items_[static_cast<size_t>(k)] != nullptr && items_[static_cast<size_t>(k)]->IsVisible()) {
            ShowDeviceItem(k, true, true);
            return;
        }
    }
}

void CMainWnd::SelectNextDevice() {
    const int selected = SelectedItemIndex();
    if (selected < 0) return;
    // Moves to the nearest visible item above the selected one; at the last nothing changes.
    for (size_t k = static_cast<size_t>(selected) + 1; k < items_.size(); ++k) {
        if (items_[k] != nullptr && items_[k]->IsVisible()) {
            ShowDeviceItem(static_cast<int>(k), true, true);
            return;
        }
    }
}

void CMainWnd::ShowNoDeviceLink() {
    const bool none = VisibleItemCount() == 0;
    if (ui::CControlUI* panel = FindControl(kNoDeviceLink)) panel->SetVisible(none);
    if (ui::CControlUI* pages = FindControl(kDeviceSwitch)) pages->SetVisible(!none);
    // With no device shown, both tab layouts return to page 0 and the power container is hidden.
    if (none) {
        if (auto* powers = AsTab(FindControl("device_power_switch"))) {
            powers->SelectItem(0);
            powers->SetVisible(false);
        }
        if (auto* pages = AsTab(FindControl(kDeviceSwitch))) pages->SelectItem(0);
    }
}

void CMainWnd::ShowDeviceProblem() {
    ui::CControlUI* bar = FindControl(kProblemBar);
    ui::CControlUI* text = FindControl(kProblemText);
    if (bar == nullptr || text == nullptr) return;
    const devices::CTavrinoxUSBDevice* device = SelectedDevice();
    // The bar is hidden when no device is selected or the selected one has no problem.
    if (device == nullptr || device->ProblemText().empty()) {
        bar->SetVisible(false);
        return;
    }
    ui::CResourceManager* texts = ui::CResourceManager::GetInstance();
    // The lead text comes from the language resources: one text for a device without access,
    // another for any other problem.
    const std::string lead = device->LinkState() == devices::DeviceLinkState::NoAccess
                                 ? texts->GetText("device_no_access_text")
                                 : texts->GetText("device_error_text");
    text->SetText(lead + " " + device->ProblemText());
    bar->SetVisible(true);
}

int CMainWnd::ItemIndexOf(ui::CControlUI* control) const {
    // The outer loop walks from the control up through its parents, and each one is compared
    // against every item.
    for (ui::CControlUI* c = control; c != nullptr; c = c->GetParent())
        for (size_t k = 0; k < items_.size(); ++k)
            if (items_[k] != nullptr && c == items_[k]) return static_cast<int>(k);
    return -1;
}

devices::CTavrinoxUSBDevice* CMainWnd::Device(size_t modelIndex) const {
    return modelIndex < devices_.size() ? devices_[modelIndex] : nullptr;
}

controls::CDeviceOptionUI* CMainWnd::Item(size_t modelIndex) const {
    return modelIndex < items_.size() ? items_[modelIndex] : nullptr;
}

controls::CMpDevicePowerUI* CMainWnd::PowerPanel(size_t modelIndex) const {
    return modelIndex < powerPanels_.size() ? powerPanels_[modelIndex] : nullptr;
}

// --- window services ---

void CMainWnd::ShowAboutWindow() {
    // Only one about window at a time: a handle that still maps to a window returns early.
    if (aboutWindow_ != 0 && ui::CWindowWnd::FromHandle(aboutWindow_) != nullptr) return;
    ui::CAboutWnd about;
    aboutWindow_ = about.Create(GetHWND(), "  ", ui::WS_POPUP, ui::WS_EX_TOOLWINDOW, 0, 0, 800, 572);
    if (aboutWindow_ == 0) return;
    about.SetDPI(pm_.GetDPIObj()->GetDPI());
    about.SetVersionText(kVersionLabel);
    about.CenterWindow();
    // ShowModal returns when the window closes, and the handle is then cleared; meanwhile
    // OnDeviceGone uses the handle to close the window.
    about.ShowModal();
    aboutWindow_ = 0;
}

void CMainWnd::FitToMonitor() {
    const bool visible = IsWindowVisible() && !IsMinimized();
    // A hidden or minimised window is restored so it can be sized and centred; it is hidden again
    // at the end if it was not shown.
    if (!visible) SendMessage(ui::WM_SYSCOMMAND, ui::SC_RESTORE, 0);
    const ui::UiRect screen = GetScreenWorkArea();
    const int dpi = DpiForScreen(screen.width(), screen.height());
    // The size is set at 96 DPI and the screen's DPI is applied afterwards. Example: a 2560 by
    // 1400 work area gives 144.
    ui::CPaintManagerUI::SetAllDPI(96);
    ResizeClient(kBaseWidth, kBaseHeight);
    ui::CPaintManagerUI::SetAllDPI(dpi);
    CenterWindow();
    ShowWindow(visible, false);
}

void CMainWnd::BringWindowToFront(const std::string& activationToken) {
    ShowNoDeviceLink();
    BringToFront(activationToken);
    // A modal settings window left behind would leave a window that takes
    // no input on top.
    if (ui::CWindowWnd* settings = settingsWindow_ != 0 ? ui::CWindowWnd::FromHandle(settingsWindow_) : nullptr)
        settings->BringToFront();
}

void CMainWnd::ToggleFromTray() {
    ShowNoDeviceLink();
    // A shown window goes to the tray when there is a tray, and is minimised otherwise.
    if (IsWindowVisible() && !IsMinimized()) {
        // Without a tray a hidden window could not be found again.
        if (tray_.IsVisible())
            ShowWindow(false, false);
        else
            SendMessage(ui::WM_SYSCOMMAND, ui::SC_MINIMIZE, 0);
        return;
    }
    ShowWindow(true, true);
    FitToMonitor();
    BringToFront();
}

void CMainWnd::SetLightingAllowed(bool allowed) {
    // Headsets are left out, both of the frame sending here and of the preview in SetInFocus.
    for (auto* device : devices_)
        if (device != nullptr && device->GetKind() != DeviceKind::Headset) device->SetFrameSendEnabled(allowed);
}

void CMainWnd::SetInFocus(bool inFocus) {
    for (auto* device : devices_)
        if (device != nullptr && device->GetKind() != DeviceKind::Headset) device->SetPreviewEnabled(inFocus);
}

void CMainWnd::ShowUserMessage(const std::string& text, bool isLanguageKey) {
    // The message window uses this window's current DPI; isLanguageKey is passed on with the text.
    ui::CMsgWnd::ShowMessage(GetHWND(), {}, text, pm_.GetDPIObj()->GetDPI(), isLanguageKey, 0);
}

void CMainWnd::ShowTrayMenu() {
    std::string error;
    const ui::UiPoint at = GetCursorPos();
    if (ui::CMenuWnd::CreateMenu(GetHWND(), kTrayMenu, at, ui::eMenuAlignment_Left | ui::eMenuAlignment_Top, &error) ==
        nullptr)
        trace::Write("tray menu: " + error);
}

void CMainWnd::OnMenuCommand(const std::string& item) {
    if (ui::EqualsNoCase(item, "menu_show")) {
        ShowWindow(true, true);
        FitToMonitor();
        BringToFront();
    } else if (ui::EqualsNoCase(item, "about_menu")) {
        ShowAboutWindow();
    } else if (ui::EqualsNoCase(item, "setwnd_menu")) {
        RequestSettingsWindow();
    } else if (ui::EqualsNoCase(item, "exit")) {
        Close(0);
    } else if (auto* mouse = dynamic_cast<devices::CTavrinoxMouseDevice*>(SelectedDevice())) {
        // The macro action menu of the shown macro.
        if (mouse->MacroPanel() != nullptr) mouse->MacroPanel()->OnMenuCommand(item);
    }
}

void CMainWnd::OnTimer(uintptr_t id) {
    // Every timer here is one-shot: it is killed before its work runs.
    ui::KillTimer(GetHWND(), id);
    switch (id) {
        case kFitTimer:
            FitToMonitor();
            break;
        case kTrayMenuTimer:
            // Set 10 ms after a right click on the tray icon, so the menu opens from the timer
            // rather than inside the tray message.
            ShowTrayMenu();
            break;
        case kProfileSwitchTimer:
            SwitchProfile();
            break;
        case kUpdateCheckTimer:
            RequestFirstUpdateCheck(true);
            break;
        default:
            break;
    }
}

// --- messages ---

intptr_t CMainWnd::HandleCustomMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) {
    // Counts as handled unless a branch below clears it; power messages get the first chance.
    bHandled = true;
    if (intptr_t result = 0; HandlePowerMessage(uMsg, wParam, lParam, result)) return result;
    switch (uMsg) {
        case kDeviceArrivedMessage:
            OnDeviceArrived(wParam);
            // The scan thread waits in SendMessage for these two messages.
            return 1;
        case kDeviceGoneMessage:
            OnDeviceGone(wParam);
            return 1;
        case kSettingsRequestMessage:
            ShowSettingsWindow(true);
            return 0;
        case ui::kLanguageChangedMessage:
            ApplyLanguage(static_cast<int>(wParam));
            return 0;
        case kClearUpdateMarkMessage:
            if (setButton_ != nullptr) setButton_->SetForeImage("");
            return 0;
        case devices::kDeviceWorkDoneMessage:
            if (auto* device = Device(wParam)) device->DeliverWorkerResults();
            return 0;
        case devices::kDeviceFrameMessage:
            if (auto* device = Device(wParam)) device->ShowLightFrame();
            return 0;
        case devices::kDeviceUsageMessage:
            if (auto* device = Device(wParam)) device->HandleDeviceUsage(static_cast<uint16_t>(lParam));
            return 0;
        case devices::kDeviceGoneMessage:
            OnDeviceReportedGone(wParam, static_cast<InterfaceRole>(lParam));
            return 0;
        case ui::kTrayIconMessage:
            if (lParam == ui::WM_LBUTTONUP) ToggleFromTray();
            if (lParam == ui::WM_RBUTTONUP) ui::SetTimer(GetHWND(), kTrayMenuTimer, 10);
            return 0;
        case ui::kMenuCommandMessage:
            // wParam carries the address of the item's name; 0 is ignored.
            if (wParam != 0) OnMenuCommand(*reinterpret_cast<const std::string*>(wParam));
            return 0;
        case ui::WM_TIMER:
            OnTimer(wParam);
            return 0;
        case ui::WM_ACTIVATE:
            // WM_ACTIVATE, the hover messages and WM_DISPLAYCHANGE are noted here and then passed
            // on by clearing bHandled.
            active_ = wParam != 0;
            bHandled = false;
            return 0;
        case ui::WM_MOUSEHOVER:
        case ui::WM_MOUSELEAVE:
            // The light preview animates while the pointer is over the
            // window: an open window nobody looks at costs nothing.
            hover_ = uMsg == ui::WM_MOUSEHOVER;
            SetInFocus(hover_);
            bHandled = false;
            return 0;
        case ui::WM_DISPLAYCHANGE:
            trace::Write("显示器分辨率发生变化");
            FitToMonitor();
            bHandled = false;
            return 0;
        default:
            break;
    }
    // Registered messages get their numbers only at run time, so they are compared here instead of
    // in the switch.
    if (uMsg == BringToFrontMessage()) {
        // lParam 1: a second start asked; its activation token, if any, came along.
        const std::string token =
            (lParam == 1 && wParam != 0) ? *reinterpret_cast<const std::string*>(wParam) : std::string();
        trace::Write(lParam == 1 ? "bring to front: a second start" : "bring to front: first scan done");
        BringWindowToFront(token);
        // Only the first-scan post marks the scan as done and may start the first update check.
        if (lParam == 0) {
            firstScanDone_ = true;
            RequestFirstUpdateCheck(false);
        }
        return 0;
    }
    if (uMsg == UpdateCheckedMessage()) {
        OnUpdateChecked(wParam != 0);
        return 0;
    }
    if (uMsg == ShowSettingsMessage()) {
        ShowSettingsWindow(false);
        return 0;
    }
    bHandled = false;
    return 0;
}

void CMainWnd::StopThreads() {
    // Runs once, although the destructor, OnDestroy and main all call it.
    if (threadsStopped_) return;
    threadsStopped_ = true;
    // The scan first: it may be waiting for this thread to handle an
    // arrival, which its stop event cuts short.
    if (scanner_ != nullptr) scanner_->Stop();
    // Cuts a request in progress short.
    if (updateCheck_ != nullptr) updateCheck_->Stop();
    // The synchronisation colours the devices' pictures: it ends before them.
    StopLightSync();
    for (auto* device : devices_)
        if (device != nullptr) device->StopThreads();
    // The power watch stops last, after the devices.
    StopPowerWatch();
}

intptr_t CMainWnd::OnDestroy(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) {
    // Its window is a child of this one's and must not outlive it.
    CloseSettingsWindow(true);
    ShowWindow(false, false);
    StopThreads();
    tray_.DeleteTrayIcon();
    CloseSkinFrame();
    // When quitOnDestroy is not set, nothing here ends the message loop in main.
    if (options_.quitOnDestroy) ui::PostQuitMessage(0);
    // The base class destroys the layout's controls, so every pointer into them is cleared after
    // this call.
    const intptr_t result = WindowImplBase::OnDestroy(uMsg, wParam, lParam, bHandled);
    // The controls went with the layout.
    profileSwitchDevice_ = nullptr;
    devices_.fill(nullptr);
    items_.fill(nullptr);
    powerPanels_.fill(nullptr);
    return result;
}

}  // namespace nurak::app
