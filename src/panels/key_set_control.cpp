/*
 * Implements the key assignment panel as a view over a KeyPanelState and a current/default record
 * pair. EnsureContent builds the skin content once. After that, ShowRecord turns a record into
 * state_ and ShowState pushes state_ onto the controls without notifications. In the other
 * direction, Apply reads the controls into state_ through ReadControls and Build turns them into a
 * new current record. The edit and combo tables map control names to state fields through pointers
 * to members, so the show and read loops treat them alike. Focus on the key edit starts an input
 * tap whose key presses reach CaptureKeyPress, and saved_ is what Cancel restores.
 */
#include "panels/key_set_control.h"

#include <algorithm>
#include <cstdio>

#include "devices/key_names.h"
#include "panels/key_codes.h"
#include "panels/panel_parts.h"
#include "platform/trace.h"
#include "ui/attribute_text.h"
#include "ui/combo.h"
#include "ui/dialog_builder.h"
#include "ui/edit.h"
#include "ui/input_tap.h"
#include "ui/list_elements.h"
#include "ui/option.h"
#include "ui/paint_manager.h"
#include "ui/tab_layout.h"

namespace nurak::panels {

namespace dev = devices;

namespace {

// The number edits, each with the state field it shows.
struct NumberEdit {
    const char* name;
    // ShowState writes through this member and ReadControls reads it back, so an entry here covers
    // both directions as well as Apply's name check and EnsureContent's presence check.
    int dev::KeyPanelState::*field;
};
constexpr NumberEdit kNumberEdits[] = {
    {CKeySetControlUI::kTiltCountEditName, &dev::KeyPanelState::tiltCount},
    {CKeySetControlUI::kTiltDelayEditName, &dev::KeyPanelState::tiltDelay},
    {CKeySetControlUI::kTiltSpeedEditName, &dev::KeyPanelState::tiltSpeed},
    {CKeySetControlUI::kWheelCountEditName, &dev::KeyPanelState::wheelCount},
    {CKeySetControlUI::kWheelDelayEditName, &dev::KeyPanelState::wheelDelay},
    {CKeySetControlUI::kWheelSpeedEditName, &dev::KeyPanelState::wheelSpeed},
    {CKeySetControlUI::kFireIntervalEditName, &dev::KeyPanelState::fireInterval},
    {CKeySetControlUI::kFireCountEditName, &dev::KeyPanelState::fireCount},
    {CKeySetControlUI::kMacroRepeatEditName, &dev::KeyPanelState::macroRepeatCount},
};

// The combos whose selected index is a state field.
struct IndexCombo {
    const char* name;
    int dev::KeyPanelState::*field;
};
// Each combo's selected index is stored as is. ShowState shows an index outside the combo's item
// range as no selection, and ReadControls stores -1 when nothing is selected.
constexpr IndexCombo kIndexCombos[] = {
    {CKeySetControlUI::kMouseKeyComboName, &dev::KeyPanelState::mouseButtonItem},
    {CKeySetControlUI::kTiltComboName, &dev::KeyPanelState::tiltDirection},
    {CKeySetControlUI::kWheelComboName, &dev::KeyPanelState::wheelDirection},
    {CKeySetControlUI::kDpiComboName, &dev::KeyPanelState::dpiItem},
    {CKeySetControlUI::kMediaComboName, &dev::KeyPanelState::mediaItem},
    {CKeySetControlUI::kSystemComboName, &dev::KeyPanelState::systemItem},
    {CKeySetControlUI::kMacroComboName, &dev::KeyPanelState::macroItem},
    {CKeySetControlUI::kMacroEndComboName, &dev::KeyPanelState::macroEndMode},
    {CKeySetControlUI::kGunComboName, &dev::KeyPanelState::gunItem},
    {CKeySetControlUI::kCombinationComboName, &dev::KeyPanelState::combinationItem},
};

// The combos the panel fills from the key function tables.
struct TableCombo {
    const char* name;
    int family;
};
// These are only filled here. Their selected index is read and shown through kIndexCombos, while
// the gun and macro combos are filled separately.
constexpr TableCombo kTableCombos[] = {
    {CKeySetControlUI::kMouseKeyComboName, dev::kFamilyMouseButton},
    {CKeySetControlUI::kDpiComboName, dev::kFamilyDpi},
    {CKeySetControlUI::kMediaComboName, dev::kFamilyMedia},
    {CKeySetControlUI::kSystemComboName, dev::kFamilySystem},
    {CKeySetControlUI::kCombinationComboName, dev::kFamilyCombination},
};

// Table items pass true with a name key from the function tables, and macro names pass false so
// they show exactly as given.
ui::CListLabelElementUI* NewItem(const std::string& text, bool resourceText) {
    auto* item = new ui::CListLabelElementUI;
    item->SetResourceText(resourceText);
    item->SetText(text);
    item->SetFixedHeight(CKeySetControlUI::kItemHeight);
    return item;
}

// Sets an edit's text only when it differs, so the caret of a focused edit
// stays where it is. SetText sends no notification.
void ShowText(ui::CEditUI* edit, const std::string& text) {
    if (edit == nullptr) return;
    // A resource-text edit is compared by its text key rather than its translated text, so the
    // same key after a language switch does not count as a change.
    if ((edit->IsResourceText() ? edit->GetTextKey() : edit->GetText()) != text) edit->SetText(text);
}

// The family a function combo item stands for; -1 for none.
int FamilyOfItem(ui::CControlUI* item) {
    // The user data must be all decimal digits. For example, "3" gives family 3, while "" or "3a"
    // gives -1.
    if (item == nullptr || item->GetUserData().empty()) return -1;
    const std::string& data = item->GetUserData();
    if (!std::all_of(data.begin(), data.end(), [](char c) { return c >= '0' && c <= '9'; })) return -1;
    return dev::EditNumber(data);
}

bool Offered(int family, DeviceKind kind) {
    // The raw family never counts as offered here, so it is only visible while ShowState finds a
    // raw record offered.
    if (family == dev::kFamilyRaw) return false;  // shown, never chosen
    if (kind == DeviceKind::Keyboard) return family != dev::kFamilyDpi && family != dev::kFamilyGun;
    return true;
}

std::string RawBytesText(const dev::KeyFunction& f) {
    char text[48];
    // Example: type 0x01, byte3 0x05 and byte4 0x00 give "01  05  00".
    std::snprintf(text, sizeof text, "%02X  %02X  %02X", unsigned{f.type}, unsigned{f.byte3}, unsigned{f.byte4});
    return text;
}

}  // namespace

CKeySetControlUI::CKeySetControlUI() = default;

CKeySetControlUI::~CKeySetControlUI() {
    // Stops the tap before unregistering, because the tap's callback uses this panel.
    StopCapture();
    if (notifyManager_ != nullptr) notifyManager_->RemoveNotifier(this);
}

CKeySetControlUI* CKeySetControlUI::CreateIn(ui::CControlUI* holder) {
    return AddPanelTo<CKeySetControlUI>(holder);
}

std::string CKeySetControlUI::GetClass() const {
    return kClassName;
}

void* CKeySetControlUI::GetInterface(std::string_view name) {
    if (ui::EqualsNoCase(name, kClassName)) return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

void CKeySetControlUI::SetManager(ui::CPaintManagerUI* manager, ui::CControlUI* parent, bool init) {
    CHorizontalLayoutUI::SetManager(manager, parent, init);
    // Registration changes only with the manager. Capture is stopped first because the key edit's
    // focus notifications now come from another manager.
    if (manager == notifyManager_) return;
    StopCapture();
    if (notifyManager_ != nullptr) notifyManager_->RemoveNotifier(this);
    notifyManager_ = manager;
    if (notifyManager_ != nullptr) notifyManager_->AddNotifier(this);
}

// ---- content ---------------------------------------------------------------

void CKeySetControlUI::DoInit() {
    CHorizontalLayoutUI::DoInit();
    EnsureContent();
}

void CKeySetControlUI::EnsureContent() {
    if (built_) return;
    // Set before building, so a failed build is not retried. content_ then stays null and every
    // part accessor returns nullptr.
    built_ = true;
    ui::CControlUI* content = BuildPanelContent(kLayout, manager_, "key panel", layoutError_);
    if (content == nullptr) return;
    content_ = content;
    // The suffix is appended to each non-empty modifier option group, keeping this panel's groups
    // apart from those of other panels built from the same layout as long as the suffixes differ.
    const std::string groupSuffix = NextGroupSuffix();
    for (int option = 0; option < dev::kModifierOptionCount; ++option)
        if (ui::COptionUI* o = GetModifierOption(option); o != nullptr && !o->GetGroup().empty())
            o->SetGroup(o->GetGroup() + groupSuffix);
    // The number edits show numbers, the key edit the translation of a key
    // name, which follows a language switch.
    for (const NumberEdit& e : kNumberEdits)
        if (ui::CEditUI* edit = GetEdit(e.name)) edit->SetResourceText(false);
    if (ui::CEditUI* keyEdit = GetEdit(kKeyEditName)) {
        keyEdit->SetResourceText(true);
        keyEdit->SetReadOnly(true);
    }
    // GetPart already works here because content_ was set above, even though the content is not
    // yet a child of the panel.
    FillItemCombos();
    FillMacroCombo();

    // Missing controls are only traced. The panel still runs with the parts it has, since each
    // accessor tolerates nullptr.
    bool found = true;
    for (const char* name : {kLayoutName, kTitleName, kFunctionComboName, kPagesName, kKeyEditName,
                             kMacroRepeatLayoutName, kRawTextName, kSaveName, kDefaultName, kCancelName,
                             kSaveToDeviceName})
        found = found && GetPart(name) != nullptr;
    for (const NumberEdit& e : kNumberEdits) found = found && GetEdit(e.name) != nullptr;
    for (const IndexCombo& c : kIndexCombos) found = found && GetCombo(c.name) != nullptr;
    for (int option = 0; option < dev::kModifierOptionCount; ++option)
        found = found && GetModifierOption(option) != nullptr;
    controlsFound_ = found && GetCombo(kFunctionComboName) != nullptr &&
                     dynamic_cast<ui::CTabLayoutUI*>(GetPart(kPagesName)) != nullptr;
    if (!controlsFound_ && trace::Enabled()) trace::Write("key panel: the layout lacks some of its controls");
    RemoveAll();
    Add(content);
    // Brings up anything set before the content existed, such as a variant or layout flag.
    ShowState();
}

void CKeySetControlUI::FillItemCombos() {
    for (const TableCombo& t : kTableCombos) {
        ui::CComboUI* combo = GetCombo(t.name);
        if (combo == nullptr) continue;
        combo->RemoveAll();
        for (const dev::KeyItem& item : dev::FamilyItems(t.family)) combo->Add(NewItem(item.nameKey, true));
    }
    if (ui::CComboUI* combo = GetCombo(kGunComboName)) {
        combo->RemoveAll();
        // The gun items are indices 0 to kGunItems - 1, named by GunItemNameKey.
        for (int gun = 0; gun < dev::kGunItems; ++gun) combo->Add(NewItem(dev::GunItemNameKey(gun), true));
    }
}

void CKeySetControlUI::FillMacroCombo() {
    ui::CComboUI* combo = GetCombo(kMacroComboName);
    if (combo == nullptr) return;
    // The selection is cleared before the items are removed, so no selection is left pointing at a
    // removed item.
    combo->SelectItem(-1, false, false);
    combo->RemoveAll();
    for (const std::string& name : macroNames_) combo->Add(NewItem(name, false));
}

ui::CControlUI* CKeySetControlUI::GetPart(std::string_view name) const {
    return content_ != nullptr ? ui::FindDescendant(content_, name) : nullptr;
}

ui::CComboUI* CKeySetControlUI::GetCombo(std::string_view name) const {
    return dynamic_cast<ui::CComboUI*>(GetPart(name));
}

ui::CEditUI* CKeySetControlUI::GetEdit(std::string_view name) const {
    return dynamic_cast<ui::CEditUI*>(GetPart(name));
}

ui::COptionUI* CKeySetControlUI::GetModifierOption(int option) const {
    if (option < 0 || option >= dev::kModifierOptionCount) return nullptr;
    // Option n is named by the prefix followed by n, for example "key_ComBox_check_2" for option
    // 2.
    ui::CControlUI* c = GetPart(kModifierOptionPrefix + std::to_string(option));
    return c ? static_cast<ui::COptionUI*>(c->GetInterface("Option")) : nullptr;
}

// ---- set-up ----------------------------------------------------------------

void CKeySetControlUI::SetVariant(DeviceKind kind) {
    kind_ = kind;
    EnsureContent();
    ShowState();
}

void CKeySetControlUI::ShowLayout(bool show) {
    layoutShown_ = show;
    EnsureContent();
    ShowState();
}

void CKeySetControlUI::SetMacroNames(std::vector<std::string> names) {
    EnsureContent();
    macroNames_ = std::move(names);
    FillMacroCombo();
    state_.macroItemCount = static_cast<int>(macroNames_.size());
    // A macro record names its macro by index: shown again against the list.
    ShowRecord(record_.current);
}

void CKeySetControlUI::SetKeyAssignment(int key, const profile::KeyAssignmentRecord& record,
                                        const std::string& keyNameKey) {
    EnsureContent();
    key_ = key;
    keyNameKey_ = keyNameKey;
    if (ui::CControlUI* title = GetPart(kTitleName)) {
        title->SetResourceText(true);
        title->SetText(keyNameKey);
    }
    record_ = record;
    // saved_ starts as the shown record, so Pending is false until the user changes something.
    saved_ = record.current;
    // Picking a key always shows its controls, even if ShowLayout(false) came earlier.
    layoutShown_ = true;
    ShowRecord(record_.current);
}

// ---- records and controls ----------------------------------------------------

void CKeySetControlUI::ShowRecord(const profile::KeyCode& record) {
    state_.macroItemCount = static_cast<int>(macroNames_.size());
    // The previous state is passed in so that dev::ShowRecord sees the macro count set on the line
    // above.
    state_ = dev::ShowRecord(record, record_.defaults, state_);
    // The bytes stay offered while the record is shown, so the user can go
    // back to them after trying another function.
    rawOffered_ = state_.family == dev::kFamilyRaw;
    ShowState();
}

void CKeySetControlUI::Build() {
    const dev::KeyBuildResult built = dev::BuildRecord(state_, record_.current, record_.defaults);
    record_.current = built.record;
    // The shown state is taken from the build, so clamped numbers appear in the edits on the next
    // ShowState.
    state_ = built.shown;
}

void CKeySetControlUI::ShowState() {
    if (content_ == nullptr) return;
    ui::CComboUI* functions = GetCombo(kFunctionComboName);
    // The item of the shown family is offered even where the kind does not
    // offer it, so a record of it can be shown.
    int functionItem = -1;
    if (functions != nullptr) {
        for (int i = 0; i < functions->GetCount(); ++i) {
            ui::CControlUI* item = functions->GetItemAt(i);
            const int family = FamilyOfItem(item);
            // With no key picked, only offered items stay visible and none is selected.
            const bool shown = key_ >= 0 && family == state_.family;
            const bool raw = key_ >= 0 && family == dev::kFamilyRaw && rawOffered_;
            item->SetVisible(Offered(family, kind_) || shown || raw);
            // The first item whose family matches is selected. With none, functionItem stays -1,
            // the selection is cleared and the layout is hidden below.
            if (shown && functionItem < 0) functionItem = i;
        }
        functions->SelectItem(functionItem, false, false);
    }
    // A family the skin does not offer leaves nothing to show.
    const bool content = layoutShown_ && key_ >= 0 && functionItem >= 0;
    if (ui::CControlUI* layout = GetPart(kLayoutName)) layout->SetVisible(content);
    if (ui::CControlUI* hint = GetPart(kPickHintName)) hint->SetVisible(!content);
    auto* pages = dynamic_cast<ui::CTabLayoutUI*>(GetPart(kPagesName));
    // The page index is the family number itself, so the tab order must follow the family
    // numbering.
    if (pages != nullptr && state_.family >= 0 && state_.family < pages->GetCount())
        pages->SelectItem(state_.family, false);

    for (const IndexCombo& c : kIndexCombos) {
        ui::CComboUI* combo = GetCombo(c.name);
        if (combo == nullptr) continue;
        const int index = state_.*c.field;
        // Example: macroItem 5 with three macros in the combo shows no selection.
        combo->SelectItem(index >= 0 && index < combo->GetCount() ? index : -1, false, false);
    }
    for (const NumberEdit& e : kNumberEdits) ShowText(GetEdit(e.name), std::to_string(state_.*e.field));
    for (int option = 0; option < dev::kModifierOptionCount; ++option)
        if (ui::COptionUI* o = GetModifierOption(option)) o->Selected(option == state_.modifierOption, false);
    const auto rows = dev::KeyNameTable();
    // keyRow indexes KeyNameTable. -1 or an index past its end shows an empty edit.
    ShowText(GetEdit(kKeyEditName), state_.keyRow >= 0 && static_cast<size_t>(state_.keyRow) < rows.size()
                                        ? rows[static_cast<size_t>(state_.keyRow)].nameKey
                                        : "");
    if (ui::CControlUI* repeat = GetPart(kMacroRepeatLayoutName)) repeat->SetVisible(state_.repeatCountShown);
    if (ui::CControlUI* raw = GetPart(kRawTextName)) raw->SetText(RawBytesText(state_.raw));
}

void CKeySetControlUI::ReadControls() {
    if (ui::CComboUI* functions = GetCombo(kFunctionComboName)) {
        const int item = functions->GetCurSel();
        state_.family = item >= 0 ? FamilyOfItem(functions->GetItemAt(item)) : -1;
    }
    for (const IndexCombo& c : kIndexCombos)
        if (ui::CComboUI* combo = GetCombo(c.name)) state_.*c.field = combo->GetCurSel();
    for (const NumberEdit& e : kNumberEdits)
        if (ui::CEditUI* edit = GetEdit(e.name)) state_.*e.field = dev::EditNumber(edit->GetText());
    int option = -1;
    // Runs from the highest index down, so the lowest selected option wins. For example, if
    // options 1 and 3 are selected, the result is 1.
    for (int i = dev::kModifierOptionCount - 1; i >= 0; --i)
        if (ui::COptionUI* o = GetModifierOption(i); o != nullptr && o->IsSelected()) option = i;
    state_.modifierOption = option;
    // The macro count is taken from the combo itself, which FillMacroCombo filled from
    // macroNames_.
    if (ui::CComboUI* macros = GetCombo(kMacroComboName)) state_.macroItemCount = macros->GetCount();
    state_.repeatCountShown = state_.macroEndMode == dev::kMacroRepeatEndMode;
}

// ---- the user's changes --------------------------------------------------------

bool CKeySetControlUI::Apply(std::string_view changedControl) {
    EnsureContent();
    if (content_ == nullptr || key_ < 0) return false;
    // The names are compared without regard to case. A name that is not the panel's returns before
    // any control is read, so state_ is untouched.
    bool ours = ui::EqualsNoCase(changedControl, kFunctionComboName) ||
                ui::EqualsNoCase(changedControl, kSaveName) || ui::EqualsNoCase(changedControl, kKeyEditName);
    for (const IndexCombo& c : kIndexCombos) ours = ours || ui::EqualsNoCase(changedControl, c.name);
    for (const NumberEdit& e : kNumberEdits) ours = ours || ui::EqualsNoCase(changedControl, e.name);
    for (int option = 0; option < dev::kModifierOptionCount; ++option)
        ours = ours ||
               ui::EqualsNoCase(changedControl, std::string(kModifierOptionPrefix) + std::to_string(option));
    if (!ours) return false;

    const int before = state_.family;
    ReadControls();
    // Only a newly chosen family gets its unselected items raised to 0. A family that is already
    // chosen keeps -1 from an empty combo.
    if (state_.family != before) {
        // A family just chosen starts from its first item, so the record
        // follows the choice at once.
        auto first = [](int& index) {
            if (index < 0) index = 0;
        };
        switch (state_.family) {
            case dev::kFamilyMouseButton: first(state_.mouseButtonItem); break;
            case dev::kFamilyTilt: first(state_.tiltDirection); break;
            case dev::kFamilyWheel: first(state_.wheelDirection); break;
            case dev::kFamilyDpi: first(state_.dpiItem); break;
            case dev::kFamilyMedia: first(state_.mediaItem); break;
            case dev::kFamilySystem: first(state_.systemItem); break;
            case dev::kFamilyGun: first(state_.gunItem); break;
            case dev::kFamilyCombination: first(state_.combinationItem); break;
            case dev::kFamilyMacro:
                // With no macros, the macro item stays -1, but the end mode still starts at 0.
                if (state_.macroItemCount > 0) first(state_.macroItem);
                first(state_.macroEndMode);
                state_.repeatCountShown = state_.macroEndMode == dev::kMacroRepeatEndMode;
                break;
            case dev::kFamilyKeyboard:
                // A key is captured afresh.
                state_.keyRow = -1;
                state_.modifierOption = -1;
                break;
            default:
                break;
        }
    }
    if (state_.family == dev::kFamilyRaw)
        // Back to the bytes the key came with.
        record_.current = dev::WithFunction(record_.current, state_.raw);
    else
        Build();
    ShowState();
    return true;
}

void CKeySetControlUI::ShowDefault() {
    EnsureContent();
    if (key_ < 0) return;
    ShowRecord(record_.defaults);
    // Without Build, only the controls would show the defaults while record_.current kept the old
    // value.
    Build();
    ShowState();
}

void CKeySetControlUI::Cancel() {
    EnsureContent();
    if (key_ < 0) return;
    // saved_ is the record from SetKeyAssignment or the last MarkSaved.
    record_.current = saved_;
    ShowRecord(record_.current);
}

void CKeySetControlUI::MarkSaved() {
    saved_ = record_.current;
}

void CKeySetControlUI::SetSaveButtonsEnabled(bool enabled) {
    EnsureContent();
    for (const char* name : {kSaveName, kCancelName, kSaveToDeviceName})
        if (ui::CControlUI* button = GetPart(name)) button->SetEnabled(enabled);
}

// ---- single-key capture ----------------------------------------------------------

bool CKeySetControlUI::CaptureKeyPress(uint8_t scanCode, uint32_t flags) {
    EnsureContent();
    // Releases, no picked key, or a family other than keyboard all return false and leave state
    // and record unchanged.
    if ((flags & kKeyFlagUp) != 0 || key_ < 0 || state_.family != dev::kFamilyKeyboard) return false;
    const std::optional<dev::KeyCaptureResult> captured =
        dev::CaptureKey(state_, record_.current, scanCode, flags & kKeyFlagExtended);
    if (!captured) return false;
    state_ = captured->state;
    record_.current = captured->current;
    Build();
    ShowState();
    return true;
}

bool CKeySetControlUI::CaptureKeyPress(const KeyboardEventRecord& event) {
    // Scan codes that do not fit a byte are rejected rather than truncated.
    if (event.scanCode > 0xFF) return false;
    return CaptureKeyPress(static_cast<uint8_t>(event.scanCode), event.flags);
}

bool CKeySetControlUI::IsCapturing() const {
    return tap_ != nullptr && tap_->IsActive();
}

void CKeySetControlUI::Notify(ui::TNotifyUI& msg) {
    // Only focus changes of the key edit start or stop capture.
    if (msg.pSender == nullptr || msg.pSender != GetEdit(kKeyEditName)) return;
    if (msg.sType == "setfocus")
        StartCapture();
    else if (msg.sType == "killfocus")
        StopCapture();
}

void CKeySetControlUI::StartCapture() {
    if (!tap_) tap_ = std::make_unique<ui::InputTap>();
    tap_->Start([this](const ui::InputTapEvent& event) {
        // Only key events are claimed; mouse events return false.
        if (event.kind != ui::InputTapEvent::Kind::KeyDown && event.kind != ui::InputTapEvent::Kind::KeyUp)
            return false;
        ui::CEditUI* edit = GetEdit(kKeyEditName);
        if (edit == nullptr || !edit->IsFocused()) return false;
        // Every key goes to the panel while the edit has the focus: none
        // types into it or moves the focus on.
        if (event.kind == ui::InputTapEvent::Kind::KeyDown) OnTappedKey(event.keyCode);
        // Key releases are claimed too, but only presses are captured.
        return true;
    });
}

void CKeySetControlUI::StopCapture() {
    // The tap object is kept so the next focus can start it again.
    if (tap_) tap_->Stop();
}

bool CKeySetControlUI::OnTappedKey(uint32_t evdevCode) {
    const KeyCodeEntry* entry = LookupEvdevKey(evdevCode);
    if (entry == nullptr) return false;
    // The table's scan code and extended flag are passed in the same form as a hook record, so
    // both capture paths share CaptureKeyPress.
    if (!CaptureKeyPress(entry->scan, entry->extended ? kKeyFlagExtended : 0)) return false;
    // Sent only when the capture changed the record, from the key edit so the main window can
    // route it like an Apply.
    if (manager_ != nullptr) manager_->SendNotify(GetEdit(kKeyEditName), kCapturedNotify, 0, 0, true);
    return true;
}

}  // namespace nurak::panels
