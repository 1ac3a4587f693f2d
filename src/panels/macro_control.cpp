/*
 * Builds the macro page and keeps it in step with the macro library and with a live recording.
 * Once the panel has a paint manager, EnsureContent builds the layout and fills the name list from
 * library_ and the action list from events_. events_ has this panel as its view, so its row
 * changes come back through RowsReset, RowInserted, RowRemoved, RowChanged and SelectionChanged.
 * Before each edit or save, TakeScreenState copies the screen's selection and typed delays back
 * into events_, and SaveEvents writes them through library_. Recording installs hook_, aimed at
 * the hidden MacroCaptureTarget window, whose messages reach HandleHookMessage and then recorder_,
 * and it locks the page until StopRecording saves.
 */
#include "panels/macro_control.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include <json/value.h>

#include "controls/combo_edit_container_element.h"
#include "panels/device_hook.h"
#include "panels/hook_messages.h"
#include "panels/key_set_control.h"
#include "panels/panel_parts.h"
#include "platform/trace.h"
#include "profile/json_file_store.h"
#include "ui/attribute_text.h"
#include "ui/edit.h"
#include "ui/list.h"
#include "ui/list_elements.h"
#include "ui/menu_wnd.h"
#include "ui/option.h"
#include "ui/paint_manager.h"
#include "ui/window_wnd.h"

namespace nurak::panels {

namespace {

using P = CMacroControlUI;

// Only checked for presence by name in EnsureContent; a missing one clears controlsFound_ and is
// traced, but the panel is still built.
constexpr const char* kRequiredParts[] = {
    P::kNameListName,      P::kNameEditName,       P::kActionLayoutName,  P::kActionListName,
    P::kNameTabName,       P::kActionEditTabName,  P::kDelayEditTabName,  P::kStartName,
    P::kStopName,          P::kFixedTimeCheckName, P::kFixedTimeEditName, P::kLeftDistanceName,
    P::kRightDistanceName, P::kUpDistanceName,     P::kDownDistanceName,  P::kWindowOnlyNoteName,
};

// The fields whose tooltips and hints the panel translates itself.
constexpr const char* kFields[] = {P::kNameEditName,      P::kFixedTimeEditName, P::kLeftDistanceName,
                                   P::kRightDistanceName, P::kUpDistanceName,    P::kDownDistanceName};

// Which field holds the distance of each cursor move variant.
constexpr const char* kDistanceFields[] = {P::kLeftDistanceName, P::kRightDistanceName, P::kUpDistanceName,
                                           P::kDownDistanceName};

// A layout does not pass its state on by itself: a part is enabled or
// disabled with everything in it.
void SetTreeEnabled(ui::CControlUI* control, bool enabled) {
    // Depth first: the control itself, then every child of a container, so a disabled layout takes
    // all its fields and buttons with it.
    if (control == nullptr) return;
    control->SetEnabled(enabled);
    // Controls that are not containers end the recursion here.
    if (ui::CContainerUI* container = AsContainer(control))
        for (int i = 0; i < container->GetCount(); ++i) SetTreeEnabled(container->GetItemAt(i), enabled);
}

// Yields null for a missing part or for a part of another type, so every caller checks the result.
ui::CEditUI* AsEdit(ui::CControlUI* control) {
    return dynamic_cast<ui::CEditUI*>(control);
}

}  // namespace

// The window the capture sends its messages to: they go straight to the
// panel, so the main window needs no route for them.
class MacroCaptureTarget final : public ui::CWindowWnd {
  public:
    // A popup window with the panel as its message sink; its handle is what StartRecording gives
    // the hook.
    explicit MacroCaptureTarget(CMacroControlUI* panel) : panel_(panel) {
        Create(0, "MacroCaptureTarget", ui::WS_POPUP, 0, 0, 0, 1, 1);
    }
    // Only destroys a window that still exists.
    ~MacroCaptureTarget() override {
        if (GetHWND() != 0) DestroyWindow();
    }

  protected:
    std::string GetWindowClassName() const override { return "MacroCaptureTarget"; }
    // Messages the panel claims are answered with 0; all others get the default window handling.
    intptr_t HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
        if (panel_->HandleHookMessage(msg, wParam, lParam)) return 0;
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }

  private:
    // Not owned: the panel owns this window through target_ and resets it in its destructor.
    CMacroControlUI* panel_;
};

// From here on events_ reports every row change to this panel's view methods, and the recorder can
// ask at any time where the stop button is on screen.
CMacroControlUI::CMacroControlUI() {
    events_.SetView(this);
    recorder_.SetStopArea([this] { return StopButtonArea(); });
}

// Order matters: the hook goes first so no more captured input arrives, then the recorder stops,
// and the view is detached before the rows are read, so the save changes nothing on a list that is
// going away.
CMacroControlUI::~CMacroControlUI() {
    // A page that goes away while recording (its device was unplugged)
    // keeps what was recorded. Nobody is told any more.
    if (IsRecording()) {
        hook_->Uninstall();
        recorder_.Stop();
        events_.SetView(nullptr);
        std::vector<profile::MacroEventRow> rows = events_.Rows();
        if (!library_.SaveSelectedMacro(rows) && trace::Enabled())
            trace::Write("macro panel: the recording could not be saved");
    }
    // Detached in every case, and the hook is released before the window it sends to.
    events_.SetView(nullptr);
    hook_.reset();
    target_.reset();
}

CMacroControlUI* CMacroControlUI::CreateIn(ui::CControlUI* holder) {
    return AddPanelTo<CMacroControlUI>(holder);
}

std::string CMacroControlUI::GetClass() const {
    return kClassName;
}

void* CMacroControlUI::GetInterface(std::string_view name) {
    // Compared without case; any other name goes to the layout base.
    if (ui::EqualsNoCase(name, kClassName)) return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

// ---- content ---------------------------------------------------------------

void CMacroControlUI::DoInit() {
    // Base initialisation first, then the content, which needs the manager the base set up.
    CHorizontalLayoutUI::DoInit();
    EnsureContent();
}

void CMacroControlUI::EnsureContent() {
    // The layout's styles are the window's: built once the panel is in one.
    if (built_ || manager_ == nullptr) return;
    // Set before building, so a failed build is never retried; with content_ null, GetPart finds
    // nothing and every method that needs a part does nothing.
    built_ = true;
    const Showing showing(this);
    // On failure the reason stays in layoutError_.
    ui::CControlUI* content = BuildPanelContent(kLayout, manager_, "macro panel", layoutError_);
    if (content == nullptr) return;
    content_ = content;
    // A part of the wrong type leaves its pointer null, as a missing one does.
    nameList_ = dynamic_cast<ui::CListUI*>(GetPart(kNameListName));
    actionList_ = dynamic_cast<ui::CListUI*>(GetPart(kActionListName));
    nameEdit_ = AsEdit(GetPart(kNameEditName));
    fixedTimeCheck_ = AsOption(GetPart(kFixedTimeCheckName));
    fixedTimeEdit_ = AsEdit(GetPart(kFixedTimeEditName));
    start_ = GetPart(kStartName);
    stop_ = GetPart(kStopName);
    note_ = GetPart(kWindowOnlyNoteName);

    // The fields show names and numbers, never keys.
    for (const char* name : kFields) {
        ui::CEditUI* edit = AsEdit(GetPart(name));
        if (edit == nullptr) continue;
        edit->SetResourceText(false);
        fieldTips_.push_back({edit, {edit->GetToolTip(), edit->GetTipValue()}});
    }
    TranslateFieldTips();

    // True only when every required part exists, the typed parts have their types, and all four
    // distance fields are edits.
    controlsFound_ = std::all_of(std::begin(kRequiredParts), std::end(kRequiredParts),
                                 [this](const char* name) { return GetPart(name) != nullptr; }) &&
                     nameList_ != nullptr && actionList_ != nullptr && nameEdit_ != nullptr &&
                     fixedTimeCheck_ != nullptr && fixedTimeEdit_ != nullptr &&
                     std::all_of(std::begin(kDistanceFields), std::end(kDistanceFields),
                                 [this](const char* name) { return AsEdit(GetPart(name)) != nullptr; });
    if (!controlsFound_ && trace::Enabled())
        trace::Write("macro panel: the layout lacks some of its controls");
    // The built content replaces anything the panel held.
    RemoveAll();
    Add(content);

    // The hook comes first because it decides whether the window-only note shows; the rows and the
    // recording state need the lists found above.
    EnsureHook();
    ShowNames();
    RowsReset();
    ShowRecordingState();
}

void CMacroControlUI::EnsureHook() {
    // Created once; a new backend drops the hook in SetCaptureBackend and comes back through here.
    if (hook_ != nullptr) return;
    hook_ = std::make_unique<CDeviceHook>(std::move(pendingBackend_));
    // The note shows only when the capture is window-only.
    if (note_ != nullptr) note_->SetVisible(hook_->IsWindowOnly());
}

void CMacroControlUI::TranslateFieldTips() {
    for (const auto& [edit, keys] : fieldTips_) {
        // Always translated from the stored layout keys, so repeated calls give the same text.
        edit->SetToolTip(Translated(keys.first));
        edit->SetTipValue(Translated(keys.second));
    }
}

void CMacroControlUI::ReloadText() {
    CHorizontalLayoutUI::ReloadText();
    TranslateFieldTips();
    // The delay tooltips are set in code by DressRow, not by the layout, so the base reload does
    // not reach them.
    if (actionList_ != nullptr)
        for (int i = 0; i < events_.Count(); ++i)
            if (auto* row = GetRow(i); row != nullptr && row->GetDelayEdit() != nullptr)
                row->GetDelayEdit()->SetToolTip(Translated("macro_delay_tip"));
}

void CMacroControlUI::DoEvent(ui::TEventUI& event) {
    // The scroll timer fires once: it is killed on its first tick, then the selected row is
    // scrolled into view. Recorded starts it.
    if (event.Type == ui::UiEventType::Timer && event.wParam == kScrollTimerId) {
        if (manager_ != nullptr) manager_->KillTimer(this, kScrollTimerId);
        if (actionList_ != nullptr && actionList_->GetCurSel() >= 0)
            actionList_->EnsureVisible(actionList_->GetCurSel());
        return;
    }
    CHorizontalLayoutUI::DoEvent(event);
}

ui::CControlUI* CMacroControlUI::GetPart(std::string_view name) const {
    if (content_ == nullptr) return nullptr;
    // Matched without case; the content itself counts as a part. Null before the content is built.
    if (ui::EqualsNoCase(content_->GetName(), name)) return content_;
    return ui::FindDescendant(content_, name);
}

controls::CComboEditContainerElementUI* CMacroControlUI::GetRow(int index) const {
    // Null for an index outside the list or for a row of another type.
    if (actionList_ == nullptr || index < 0 || index >= actionList_->GetCount()) return nullptr;
    return dynamic_cast<controls::CComboEditContainerElementUI*>(actionList_->GetItemAt(index));
}

// ---- set-up ----------------------------------------------------------------

void CMacroControlUI::SetMacroFolder(const std::filesystem::path& folder) {
    // A recording belongs to the macro of the old folder.
    StopRecording();
    // Only the folder changes; the list is reloaded by LoadMacroList.
    library_.SetFolder(folder);
}

void CMacroControlUI::LoadMacroList() {
    // A recording is stopped, and so saved, before the list it belongs to is replaced.
    StopRecording();
    library_.LoadMacroList();
    ShowNames();
    ShowEvents();
    // The key panel gets the new names so its macro choices match.
    if (keyPanel_ != nullptr) keyPanel_->SetMacroNames(GetMacroNames());
}

std::vector<std::string> CMacroControlUI::GetMacroNames() const {
    return library_.MacroNames();
}

void CMacroControlUI::SetKeyPanel(CKeySetControlUI* panel) {
    keyPanel_ = panel;
    // The names are pushed at once, so a panel set after loading is not left with none.
    if (keyPanel_ != nullptr) keyPanel_->SetMacroNames(GetMacroNames());
}

void CMacroControlUI::SetLibraryListener(std::function<void(const MacroLibraryChange&)> listener) {
    libraryListener_ = std::move(listener);
}

void CMacroControlUI::SetRecordingListener(std::function<void(bool)> listener) {
    recordingListener_ = std::move(listener);
}

void CMacroControlUI::SetCaptureBackend(std::unique_ptr<ICaptureBackend> backend) {
    // Refused while recording, since the current hook is in use.
    if (IsRecording()) return;
    hook_.reset();
    // The backend waits here until EnsureHook, which runs at once if the content is built and
    // otherwise at EnsureContent.
    pendingBackend_ = std::move(backend);
    if (built_) EnsureHook();
}

bool CMacroControlUI::IsCaptureWindowOnly() const {
    // Before the hook exists, the answer comes from the waiting backend; with neither, false.
    if (hook_ != nullptr) return hook_->IsWindowOnly();
    return pendingBackend_ != nullptr && pendingBackend_->IsWindowOnly();
}

void CMacroControlUI::SetClock(MacroRecorder::Clock clock) {
    recorder_.SetClock(std::move(clock));
}

// ---- showing ---------------------------------------------------------------

void CMacroControlUI::ShowNames() {
    if (nameList_ == nullptr) return;
    const Showing showing(this);
    // The selection is cleared before the items are removed, then set again to the library's
    // selected macro once the list is refilled.
    nameList_->SelectItem(-1, false, false);
    nameList_->RemoveAll();
    // Items are added in library order, so a list index and a library index name the same macro.
    for (const profile::MacroEntry& entry : library_.Rows()) {
        auto* item = new ui::CListLabelElementUI;
        // Macro names are shown as typed, not looked up as text keys; the guid rides along as user
        // data.
        item->SetResourceText(false);
        item->SetText(entry.name);
        item->SetUserData(entry.guid);
        item->SetFixedHeight(kItemHeight);
        nameList_->Add(item);
    }
    if (library_.GetSelectedMacro() >= 0) {
        nameList_->SelectItem(library_.GetSelectedMacro(), false, false);
        nameList_->EnsureVisible(library_.GetSelectedMacro());
    }
}

void CMacroControlUI::ShowEvents() {
    // The rows come from the selected macro's file, or are empty without a selection, so any
    // typing not yet taken into events_ is dropped.
    events_.Reset(library_.GetSelectedMacro() >= 0 ? library_.LoadMacroEvents()
                                                   : std::vector<profile::MacroEventRow>{});
    ShowRecordingState();
}

void CMacroControlUI::ShowRecordingState() {
    if (content_ == nullptr) return;
    const Showing showing(this);
    const bool recording = IsRecording();
    // Without a macro there is nothing to record into or edit.
    const bool shown = GetSelectedMacro() >= 0;
    SetTreeEnabled(GetPart(kActionLayoutName), shown);
    SetTreeEnabled(GetPart(kNameTabName), !recording);
    for (const char* name : {kActionEditTabName, kDelayEditTabName})
        SetTreeEnabled(GetPart(name), shown && !recording);
    if (actionList_ != nullptr) {
        actionList_->SetEnabled(shown && !recording);
        for (int i = 0; i < actionList_->GetCount(); ++i) LockRow(GetRow(i), recording);
    }
    if (start_ != nullptr) start_->SetVisible(!recording);
    if (stop_ != nullptr) {
        stop_->SetVisible(recording);
        // Enabled on every call, after the tree changes above, so it stays clickable even if one
        // of those parts contains it.
        stop_->SetEnabled(true);
    }
}

void CMacroControlUI::DressRow(controls::CComboEditContainerElementUI* row,
                               const profile::MacroEventRow& data) {
    if (row == nullptr) return;
    const Showing showing(this);
    // The row keeps the event's JSON text as its user data.
    row->SetUserData(data.jsonText);
    const MacroRowLook look = LookOfRow(data);
    if (ui::CControlUI* name = row->GetText1()) {
        name->SetAttribute("style", look.keyboard ? kKeyboardStyle : kMouseStyle);
        // The name is looked up as a text key only when LookOfRow gives one; otherwise its literal
        // text shows.
        name->SetResourceText(!look.nameKey.empty());
        name->SetText(look.nameKey.empty() ? look.nameText : look.nameKey);
    }
    if (ui::CControlUI* action = row->GetText2()) {
        // A move shows its distance in the text style, after the style of
        // its direction.
        action->SetAttribute("style", look.down ? kDownStyle : kUpStyle);
        if (look.move) {
            action->SetAttribute("style", kTextStyle);
            action->SetResourceText(false);
            action->SetText(std::to_string(look.distance));
        } else {
            action->SetResourceText(true);
            action->SetText(look.down ? kDownText : kUpText);
        }
    }
    if (ui::CEditUI* delay = row->GetDelayEdit()) {
        // The name marks a delay edit that is already set up, so only the first dressing of a row
        // configures it: numbers only, at most six characters, from 0 to kMaxMacroDelay.
        if (delay->GetName() != kRowDelayName) {
            delay->SetName(kRowDelayName);
            delay->SetAttribute("style", kTextStyle);
            delay->SetResourceText(false);
            delay->SetBkColor(0xFF444444);
            delay->SetFixedHeight(25);
            delay->SetMaxChar(6);
            delay->SetNumberOnly(true);
            delay->SetMinValue(0);
            delay->SetMaxValue(kMaxMacroDelay);
            delay->SetToolTip(Translated("macro_delay_tip"));
        }
        // Dressing an unchanged row leaves its edit untouched.
        if (delay->GetText() != data.delayText) delay->SetText(data.delayText);
    }
}

// ---- the event list on screen (MacroEventList::View) -----------------------

void CMacroControlUI::RowsReset() {
    if (actionList_ == nullptr) return;
    const Showing showing(this);
    // Rebuilt from events_ row by row, then the event list's selection is shown again.
    actionList_->SelectItem(-1, false, false);
    actionList_->RemoveAll();
    for (int i = 0; i < events_.Count(); ++i) RowInserted(i);
    if (events_.Selected() >= 0) SelectionChanged(events_.Selected());
}

void CMacroControlUI::RowInserted(int index) {
    if (actionList_ == nullptr) return;
    const Showing showing(this);
    auto* row = new controls::CComboEditContainerElementUI;
    row->SetName(kRowName);
    row->SetFixedHeight(kItemHeight);
    // A row the list does not take is deleted here, since nothing else owns it.
    if (!actionList_->AddAt(row, index)) {
        delete row;
        return;
    }
    DressRow(row, events_.Row(index));
    // A row that arrives during a recording comes locked like the others.
    LockRow(row, IsRecording());
}

void CMacroControlUI::LockRow(controls::CComboEditContainerElementUI* row, bool locked) {
    // While recording the rows stay readable, with the selection that says
    // where the events go, but take no clicks and no typing: a click would
    // move that place.
    if (row == nullptr) return;
    row->SetMouseEnabled(!locked);
    if (ui::CEditUI* delay = row->GetDelayEdit()) delay->SetEnabled(!locked);
}

void CMacroControlUI::RowRemoved(int index) {
    if (actionList_ == nullptr) return;
    const Showing showing(this);
    // Only the screen row goes; events_ has already removed its event.
    actionList_->RemoveAt(index);
}

void CMacroControlUI::RowChanged(int index) {
    // DressRow does nothing for an index with no row.
    DressRow(GetRow(index), events_.Row(index));
}

void CMacroControlUI::SelectionChanged(int index) {
    if (actionList_ == nullptr) return;
    const Showing showing(this);
    actionList_->SelectItem(index, false, false);
}

void CMacroControlUI::TakeScreenState() {
    // Only when the list and events_ hold the same number of rows, so each screen row's index
    // names the same event; otherwise nothing is taken.
    if (actionList_ == nullptr || actionList_->GetCount() != events_.Count()) return;
    events_.TakeSelection(actionList_->GetCurSel());
    // Every delay edit's text becomes its row's delay text, so typed delays survive a move, a
    // delete or a save.
    for (int i = 0; i < events_.Count(); ++i)
        if (auto* row = GetRow(i); row != nullptr && row->GetDelayEdit() != nullptr)
            events_.TakeDelayText(i, row->GetDelayEdit()->GetText());
}

bool CMacroControlUI::DelaysTyped() const {
    // False when there is no list or the counts differ; true as soon as one delay edit differs
    // from its row.
    if (actionList_ == nullptr || actionList_->GetCount() != events_.Count()) return false;
    for (int i = 0; i < events_.Count(); ++i)
        if (auto* row = GetRow(i); row != nullptr && row->GetDelayEdit() != nullptr &&
                                   row->GetDelayEdit()->GetText() != events_.Row(i).delayText)
            return true;
    return false;
}

// ---- saving and telling ----------------------------------------------------

bool CMacroControlUI::SaveEvents() {
    std::vector<profile::MacroEventRow> rows = events_.Rows();
    // On failure the message key is set and events_ keeps its unsaved rows.
    if (!library_.SaveSelectedMacro(rows)) {
        lastMessage_ = kSaveFailedKey;
        return false;
    }
    // The saved rows become events_'s saved state, and the listener learns which macro's events
    // changed.
    events_.TakeSaved(std::move(rows));
    if (libraryListener_) libraryListener_({MacroLibraryChange::Kind::Events, GetSelectedMacro()});
    return true;
}

void CMacroControlUI::NamesChanged(MacroLibraryChange change) {
    ShowNames();
    if (keyPanel_ != nullptr) keyPanel_->SetMacroNames(GetMacroNames());
    if (libraryListener_) libraryListener_(change);
}

void CMacroControlUI::EventsChanged(bool changed) {
    // Nothing is written when an edit changed nothing.
    if (changed) SaveEvents();
}

int CMacroControlUI::FieldNumber(const char* field, int max) const {
    const ui::CEditUI* edit = AsEdit(GetPart(field));
    if (edit == nullptr) return 0;
    const std::string text = edit->GetText();
    // kMaxCursorDistance as max picks distance parsing with no further cap; any other max parses a
    // delay and caps it there. A missing field gives 0.
    return max == kMaxCursorDistance ? DistanceOfText(text) : std::min(DelayOfText(text), max);
}

// ---- the name list ---------------------------------------------------------

void CMacroControlUI::OnMacroSelected() {
    // Ignored while recording, since the name tab is disabled then.
    if (IsRecording()) return;
    lastMessage_.clear();
    // Without a name list, the library's own selection is taken, so only a reload happens.
    const int wanted = nameList_ != nullptr ? nameList_->GetCurSel() : library_.GetSelectedMacro();
    if (wanted != library_.GetSelectedMacro()) {
        // Delays typed for the macro shown until now are kept.
        if (DelaysTyped()) {
            TakeScreenState();
            SaveEvents();
        }
        library_.SelectMacro(wanted);
    }
    // The same macro again is "cancel": back to its file.
    ShowEvents();
}

int CMacroControlUI::GetSelectedMacro() const {
    return library_.GetSelectedMacro();
}

bool CMacroControlUI::SelectMacro(int index) {
    // -1 is accepted and means no macro; for example, with three macros 3 is refused and 0, 1, 2
    // and -1 are accepted.
    if (IsRecording() || index < -1 || index >= static_cast<int>(library_.Rows().size())) return false;
    if (nameList_ != nullptr) {
        const Showing showing(this);
        // With a list, the selection goes through the list, and OnMacroSelected reads it back.
        nameList_->SelectItem(index, false, false);
    } else {
        library_.SelectMacro(index);
    }
    OnMacroSelected();
    return true;
}

// ---- the library -----------------------------------------------------------

std::string CMacroControlUI::NewMacro() {
    if (IsRecording()) return {};
    lastMessage_.clear();
    // Typed delays are saved first, because ShowEvents below replaces the rows.
    if (DelaysTyped()) SaveSelectedMacro();
    // Measured before the library adds, so an empty name with a full library is reported as the
    // limit and any other empty name as a failed save.
    const bool full = library_.Rows().size() >= static_cast<size_t>(profile::kMaxMacros);
    std::string name = library_.NewMacro();
    if (name.empty()) {
        lastMessage_ = full ? kLimitKey : kSaveFailedKey;
        return name;
    }
    ShowEvents();
    NamesChanged({MacroLibraryChange::Kind::Added, GetSelectedMacro()});
    return name;
}

int CMacroControlUI::DeleteMacro() {
    if (IsRecording()) return -1;
    lastMessage_.clear();
    // Taken before the library changes; a failure is only reported when a macro was selected to
    // delete.
    const bool selected = GetSelectedMacro() >= 0;
    const int removed = library_.DeleteMacro();
    if (removed < 0) {
        if (selected) lastMessage_ = kSaveFailedKey;
        return -1;
    }
    ShowEvents();
    // Listeners get the index that was removed, not the new selection.
    NamesChanged({MacroLibraryChange::Kind::Removed, removed});
    return removed;
}

std::string CMacroControlUI::RenameMacro(int& index) {
    // -1 unless the library reports a renamed index.
    index = -1;
    if (IsRecording()) return {};
    lastMessage_.clear();
    const std::string typed = nameEdit_ != nullptr ? nameEdit_->GetText() : std::string();
    std::string name = library_.RenameMacro(typed, index);
    if (index < 0 || name.empty()) {
        // A message only when the library gives neither an index nor a name while a macro is
        // selected; an index with an empty name returns quietly, with no notification.
        if (index < 0 && name.empty() && GetSelectedMacro() >= 0) lastMessage_ = kSaveFailedKey;
        return name;
    }
    // The field is emptied only after a rename succeeds.
    if (nameEdit_ != nullptr) nameEdit_->SetText("");
    NamesChanged({MacroLibraryChange::Kind::Renamed, index});
    return name;
}

std::string CMacroControlUI::ImportMacro(const std::filesystem::path& path) {
    if (IsRecording() || path.empty()) return {};
    lastMessage_.clear();
    // Only events the editor can hold come in: a file it would cut short
    // on its first save, or that is no macro at all, is refused.
    const Json::Value file = profile::JsonFileStore().ReadJsonFile(path);
    const Json::Value& events = profile::JsonMember(file, "Events");
    // Refused when the file is not a JSON object, has no "Events" array, or holds more than
    // kMaxMacroEvents events.
    if (!file.isObject() || !events.isArray() ||
        events.size() > static_cast<Json::ArrayIndex>(kMaxMacroEvents)) {
        lastMessage_ = kImportRefusedKey;
        return {};
    }
    if (DelaysTyped()) SaveSelectedMacro();
    // As in NewMacro: the size is taken before the library adds, to tell the limit from a failed
    // save.
    const bool full = library_.Rows().size() >= static_cast<size_t>(profile::kMaxMacros);
    std::string name = library_.ImportMacro(path);
    if (name.empty()) {
        lastMessage_ = full ? kLimitKey : kSaveFailedKey;
        return name;
    }
    ShowEvents();
    NamesChanged({MacroLibraryChange::Kind::Added, GetSelectedMacro()});
    return name;
}

bool CMacroControlUI::ExportMacro(const std::filesystem::path& path) {
    if (IsRecording() || path.empty() || GetSelectedMacro() < 0) return false;
    lastMessage_.clear();
    // The file says what the page shows; an untouched macro is copied as
    // it is.
    if (DelaysTyped() && !SaveSelectedMacro()) return false;
    return library_.ExportMacro(path);
}

bool CMacroControlUI::SaveSelectedMacro() {
    // A field losing the keyboard as the program replaces its row asks for
    // a save in the middle of a change, which saves by itself.
    if (IsShowing() || IsRecording() || GetSelectedMacro() < 0) return false;
    lastMessage_.clear();
    TakeScreenState();
    return SaveEvents();
}

// ---- the event list --------------------------------------------------------

namespace {

template <typename Edit>
bool EditEvents(CMacroControlUI& panel, MacroEventList& events, Edit edit) {
    // Shared by every edit: nothing changes while recording or without a selected macro.
    if (panel.IsRecording() || panel.GetSelectedMacro() < 0) return false;
    return edit(events);
}

}  // namespace

bool CMacroControlUI::EditRows(bool (MacroEventList::*edit)()) {
    // The screen's selection and delays are taken first, so the edit acts on the row the user sees
    // and keeps typed delays.
    TakeScreenState();
    const bool changed = EditEvents(*this, events_, [edit](MacroEventList& e) { return (e.*edit)(); });
    EventsChanged(changed);
    return changed;
}

bool CMacroControlUI::MoveRowUp() {
    return EditRows(&MacroEventList::MoveRowUp);
}

bool CMacroControlUI::MoveRowDown() {
    return EditRows(&MacroEventList::MoveRowDown);
}

bool CMacroControlUI::MoveRowTop() {
    return EditRows(&MacroEventList::MoveRowTop);
}

bool CMacroControlUI::MoveRowBottom() {
    return EditRows(&MacroEventList::MoveRowBottom);
}

bool CMacroControlUI::DeleteRow() {
    return EditRows(&MacroEventList::DeleteRow);
}

bool CMacroControlUI::DeleteAllRows() {
    return EditRows(&MacroEventList::DeleteAllRows);
}

bool CMacroControlUI::InsertMouseEvent(uint32_t message, int variant) {
    lastMessage_.clear();
    TakeScreenState();
    int distance = 0;
    // Variants 0 to 3 are left, right, up and down, matching kDistanceFields and OnButton.
    if (message == kMsgMouseMove && variant >= 0 && variant < 4) {
        // What a row can hold, shown in the field too.
        const char* field = kDistanceFields[variant];
        // The distance is parsed and written back to its field when its text differs, so the field
        // shows the value that went into the row.
        distance = FieldNumber(field, kMaxCursorDistance);
        if (ui::CEditUI* edit = AsEdit(GetPart(field));
            edit != nullptr && edit->GetText() != std::to_string(distance))
            edit->SetText(std::to_string(distance));
    }
    // The delay comes from the fixed-time field whether or not its check box is selected.
    const int delay = FieldNumber(kFixedTimeEditName, kMaxMacroDelay);
    // Taken before the insert, so a refused insert into a full list is reported as the limit.
    const bool full = events_.Full();
    const bool changed = EditEvents(*this, events_, [&](MacroEventList& e) {
        return e.InsertMouseEvent(message, variant, distance, delay);
    });
    if (!changed && full) lastMessage_ = kLimitKey;
    EventsChanged(changed);
    return changed;
}

bool CMacroControlUI::InsertMouseClick(uint32_t downMessage, int variant) {
    lastMessage_.clear();
    TakeScreenState();
    const int delay = FieldNumber(kFixedTimeEditName, kMaxMacroDelay);
    // A click needs room for two more events: with kMaxMacroEvents - 1 rows, two more would be one
    // over, so a refusal is reported as the limit.
    const bool nearlyFull = events_.Count() + 2 > kMaxMacroEvents;
    const bool changed = EditEvents(
        *this, events_, [&](MacroEventList& e) { return e.InsertMouseClick(downMessage, variant, delay); });
    if (!changed && nearlyFull) lastMessage_ = kLimitKey;
    EventsChanged(changed);
    return changed;
}

// ---- recording -------------------------------------------------------------

bool CMacroControlUI::IsRecording() const {
    return recorder_.IsRecording();
}

bool CMacroControlUI::IsFixedDelaySelected() const {
    return fixedTimeCheck_ != nullptr && fixedTimeCheck_->IsSelected();
}

bool CMacroControlUI::StartRecording() {
    // The check box picks fixed or real delays; events are appended.
    return StartRecording(IsFixedDelaySelected() ? kRecordFixedDelay : kRecordRealDelays, kHookModeMacro);
}

bool CMacroControlUI::StartRecording(int mode, int hookMode) {
    if (IsRecording() || GetSelectedMacro() < 0) return false;
    lastMessage_.clear();
    // The hook mode decides where recorded events are placed; an unknown mode is refused before
    // anything changes.
    switch (hookMode) {
        case kHookModeMacro:
            placement_ = RecordPlacement::Append;
            break;
        case kHookModeMacroPrevious:
            placement_ = RecordPlacement::Previous;
            break;
        case kHookModeMacroLater:
            placement_ = RecordPlacement::Later;
            break;
        case kHookModeMacroSingle:
            placement_ = RecordPlacement::Single;
            break;
        default:
            return false;
    }
    // The screen's selection is taken, so the events land relative to the row the user sees.
    TakeScreenState();
    // With real delays the recorder keeps the fixed delay it already had.
    int fixedDelay = recorder_.FixedDelay();
    if (mode == kRecordFixedDelay) {
        fixedDelay = FieldNumber(kFixedTimeEditName, kMaxMacroDelay);
        // A fixed delay is parsed, written back when the text differs, and the caret set after it.
        if (fixedTimeEdit_ != nullptr && fixedTimeEdit_->GetText() != std::to_string(fixedDelay)) {
            const std::string text = std::to_string(fixedDelay);
            fixedTimeEdit_->SetText(text);
            fixedTimeEdit_->SetSel(static_cast<int>(text.size()), -1);
        }
    }
    EnsureHook();
    if (target_ == nullptr) target_ = std::make_unique<MacroCaptureTarget>(this);
    recorder_.Start(mode, fixedDelay);
    // If the hook cannot be installed, the recorder and hook are undone, so IsRecording is false
    // again, and the failure message is set.
    if (!hook_->Install(hookMode, target_->GetHWND(), true, true)) {
        recorder_.Stop();
        hook_->Uninstall();
        lastMessage_ = kCaptureFailedKey;
        return false;
    }
    ShowRecordingState();
    if (recordingListener_) recordingListener_(true);
    return true;
}

bool CMacroControlUI::StopRecording() {
    if (!IsRecording()) return false;
    // The hook goes before the recorder stops, so no captured input reaches a stopped recorder.
    hook_->Uninstall();
    recorder_.Stop();
    ShowRecordingState();
    if (recordingListener_) recordingListener_(false);
    // The page is unlocked first; then the recorded rows and any typed delays are saved.
    TakeScreenState();
    SaveEvents();
    return true;
}

std::optional<PointerArea> CMacroControlUI::StopButtonArea() const {
    // None when the stop button is hidden or there is no window.
    if (stop_ == nullptr || !stop_->IsVisible() || manager_ == nullptr || manager_->GetWindow() == nullptr)
        return std::nullopt;
    const ui::UiRect window = manager_->GetWindow()->GetWindowRect();
    const ui::UiRect& r = stop_->GetPos();
    // The button's rect is relative to the window; for example, a window at (100, 50) and a button
    // at (10, 20, 90, 44) give (110, 70, 190, 94).
    const PointerArea logical{window.left + r.left, window.top + r.top, window.left + r.right,
                              window.top + r.bottom};
    if (hook_ == nullptr || !hook_->ReportsDevicePixels()) return logical;
    // The capture counts the pixels of the screen; on a scaled screen the
    // button covers more of them than the window's logical pixels say.
    const QPoint centre((logical.left + logical.right) / 2, (logical.top + logical.bottom) / 2);
    // The screen under the button's centre, or the primary screen; with none at all the logical
    // rect is returned.
    QScreen* screen = QGuiApplication::screenAt(centre);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return logical;
    const QRect geometry = screen->geometry();
    return ToDevicePixels(logical, geometry.x(), geometry.y(), screen->devicePixelRatio());
}

void CMacroControlUI::Recorded(bool changed) {
    // The scroll is put off to a one-shot timer instead of being done at once for every recorded
    // event.
    if (changed && manager_ != nullptr) manager_->SetTimer(this, kScrollTimerId, kScrollTimerMs);
}

namespace {

const KeyboardEventRecord* KeyRecord(intptr_t lParam) {
    // lParam carries the address of the record; RecordKey and RecordMouse only read it when it is
    // not zero.
    return reinterpret_cast<const KeyboardEventRecord*>(lParam);
}

const MouseEventRecord* MouseRecord(intptr_t lParam) {
    return reinterpret_cast<const MouseEventRecord*>(lParam);
}

}  // namespace

void CMacroControlUI::RecordKey(RecordPlacement placement, uintptr_t wParam, intptr_t lParam) {
    // wParam carries the input message; what the recorder changed decides whether the list
    // scrolls.
    if (lParam != 0) Recorded(recorder_.OnKey(placement, static_cast<uint32_t>(wParam), *KeyRecord(lParam)));
}

void CMacroControlUI::RecordMouse(RecordPlacement placement, uintptr_t wParam, intptr_t lParam) {
    if (lParam != 0) Recorded(recorder_.OnMouse(placement, static_cast<uint32_t>(wParam), *MouseRecord(lParam)));
}

// Each hook message has its own fixed placement, whatever placement the recording started with.
void CMacroControlUI::OnKbMacro(uintptr_t wParam, intptr_t lParam) {
    RecordKey(RecordPlacement::Append, wParam, lParam);
}
void CMacroControlUI::OnKbMacroPrevious(uintptr_t wParam, intptr_t lParam) {
    RecordKey(RecordPlacement::Previous, wParam, lParam);
}
void CMacroControlUI::OnKbMacroLater(uintptr_t wParam, intptr_t lParam) {
    RecordKey(RecordPlacement::Later, wParam, lParam);
}
void CMacroControlUI::OnKbMacroSingle(uintptr_t wParam, intptr_t lParam) {
    RecordKey(RecordPlacement::Single, wParam, lParam);
}
void CMacroControlUI::OnMsMacro(uintptr_t wParam, intptr_t lParam) {
    RecordMouse(RecordPlacement::Append, wParam, lParam);
}
void CMacroControlUI::OnMsMacroPrevious(uintptr_t wParam, intptr_t lParam) {
    RecordMouse(RecordPlacement::Previous, wParam, lParam);
}
void CMacroControlUI::OnMsMacroLater(uintptr_t wParam, intptr_t lParam) {
    RecordMouse(RecordPlacement::Later, wParam, lParam);
}
void CMacroControlUI::OnMsMacroSingle(uintptr_t wParam, intptr_t lParam) {
    RecordMouse(RecordPlacement::Single, wParam, lParam);
}

bool CMacroControlUI::HandleHookMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    using Handler = void (CMacroControlUI::*)(uintptr_t, intptr_t);
    // Pairs each hook message's name with its handler; the table is built once.
    static const std::pair<const char*, Handler> kHandlers[] = {
        {kHookKeyKbMacroMsg, &CMacroControlUI::OnKbMacro},
        {kHookKeyKbMacroPreviousMsg, &CMacroControlUI::OnKbMacroPrevious},
        {kHookKeyKbMacroLaterMsg, &CMacroControlUI::OnKbMacroLater},
        {kHookKeyKbMacroSingleMsg, &CMacroControlUI::OnKbMacroSingle},
        {kHookKeyMsMacroMsg, &CMacroControlUI::OnMsMacro},
        {kHookKeyMsMacroPreviousMsg, &CMacroControlUI::OnMsMacroPrevious},
        {kHookKeyMsMacroLaterMsg, &CMacroControlUI::OnMsMacroLater},
        {kHookKeyMsMacroSingleMsg, &CMacroControlUI::OnMsMacroSingle},
    };
    for (const auto& [name, handler] : kHandlers) {
        // The first name whose message id matches runs its handler; an unmatched message returns
        // false and gets the default window handling.
        if (HookMessage(name) != message) continue;
        (this->*handler)(wParam, lParam);
        return true;
    }
    return false;
}

// ---- routing helpers -------------------------------------------------------

bool CMacroControlUI::OnButton(std::string_view name) {
    // Names are compared without case; any known name returns true even if its action is refused.
    const auto is = [name](const char* n) { return ui::EqualsNoCase(name, n); };
    if (is(kStartName)) {
        StartRecording();
    } else if (is(kStopName)) {
        StopRecording();
    } else if (is(kSaveName)) {
        SaveSelectedMacro();
    } else if (is(kCancelName)) {
        OnMacroSelected();
    } else if (is(kUpName)) {
        MoveRowUp();
    } else if (is(kDownName)) {
        MoveRowDown();
    } else if (is(kTopName)) {
        MoveRowTop();
    } else if (is(kBottomName)) {
        MoveRowBottom();
    } else if (is(kDeleteRowName)) {
        DeleteRow();
    } else if (is(kDeleteAllName)) {
        DeleteAllRows();
    } else if (is(kMoveLeftName)) {
        InsertMouseEvent(kMsgMouseMove, 0);
    } else if (is(kMoveRightName)) {
        InsertMouseEvent(kMsgMouseMove, 1);
    } else if (is(kMoveUpName)) {
        InsertMouseEvent(kMsgMouseMove, 2);
    } else if (is(kMoveDownName)) {
        InsertMouseEvent(kMsgMouseMove, 3);
    } else {
        return false;
    }
    return true;
}

bool CMacroControlUI::OnMenuCommand(std::string_view name) {
    const MacroMenuCommand* command = FindMacroMenuCommand(name);
    if (command == nullptr) return false;
    switch (command->kind) {
        case MacroMenuCommand::Kind::Record: {
            // A record mode of 0 means the fixed-time check box decides.
            const int mode = command->recordMode != 0
                                 ? command->recordMode
                                 : (IsFixedDelaySelected() ? kRecordFixedDelay : kRecordRealDelays);
            StartRecording(mode, command->hookMode);
            break;
        }
        case MacroMenuCommand::Kind::InsertButton:
            InsertMouseEvent(command->message, command->variant);
            break;
        case MacroMenuCommand::Kind::InsertClick:
            InsertMouseClick(command->message, command->variant);
            break;
    }
    // True for any known command, whether or not its action succeeded.
    return true;
}

bool CMacroControlUI::ShowActionMenu() {
    // Opened at the current cursor position.
    return ShowActionMenu(ui::CWindowWnd::GetCursorPos());
}

bool CMacroControlUI::ShowActionMenu(ui::UiPoint screenPoint) {
    // No menu while recording or before the panel has a manager.
    if (manager_ == nullptr || IsRecording()) return false;
    std::string error;
    ui::CMenuWnd* menu = ui::CMenuWnd::CreateMenu(manager_->GetPaintWindow(), kMenuLayout, screenPoint,
                                                  ui::eMenuAlignment_Left | ui::eMenuAlignment_Top, &error);
    // The menu's error text is traced; the result says only whether a menu was created.
    if (menu == nullptr && trace::Enabled()) trace::Write("macro action menu: " + error);
    return menu != nullptr;
}

}  // namespace nurak::panels
