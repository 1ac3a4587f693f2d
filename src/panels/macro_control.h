#pragma once

// The macro page of a mouse or keyboard: the device's named macros and the
// event list of the selected one, recorded from the keyboard and mouse or
// edited by hand. Its content is the skin's
// XML/CustomControlXML/MacroControl.xml.
//
// The panel keeps the library through profile::MacroLibraryModel (the
// "macro.config" list and one ".mac" file per macro in the device data
// folder) and the shown events in a MacroEventList; every change of the
// events is saved at once. The main window routes the panel's buttons, the
// name list's "itemselect", the delay fields' "killfocus" and the commands
// of the macro action menu to the operations below; the file dialogs and
// the questions before a deletion are its own.
//
// Recording: the panel runs the input capture itself (the X11 capture of
// the whole desktop where there is one, else input to the program's own
// windows, which the page says). Captured events reach the panel's
// handlers on the UI thread; the capture's own thread never touches the
// panel. While a recording runs, the name list and the edit tools are
// locked and the recording listener lets the main window lock the device
// selector.
//
// Nothing the program sets sends a notification: filling the lists,
// selecting rows and showing delays never reach the main window's routing
// as the user's changes. Should a control report something while the
// program fills the panel (a field losing the keyboard as its row goes),
// IsShowing() is true.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "panels/capture_backend.h"
#include "panels/macro_recorder.h"
#include "profile/macro_library.h"
#include "ui/linear_layout.h"

namespace nurak::ui {
class CEditUI;
class CListUI;
class COptionUI;
}  // namespace nurak::ui

namespace nurak::controls {
class CComboEditContainerElementUI;
}

namespace nurak::panels {

class CDeviceHook;
class CKeySetControlUI;
class MacroCaptureTarget;

// What changed in the macro library, for the device control: the device
// holds the macros, so after any of these it needs them again.
struct MacroLibraryChange {
    enum class Kind {
        Events,   // the selected macro's events were saved
        Added,    // a new or imported macro at `index`
        Removed,  // the macro at `index` is gone; later ones moved up by one
        Renamed,  // the macro at `index` has a new name
    };
    Kind kind = Kind::Events;
    int index = -1;
};

class CMacroControlUI : public ui::CHorizontalLayoutUI, private MacroEventList::View {
  public:
    static constexpr const char* kClassName = "MacroControl";
    static constexpr const char* kLayout = "XML\\CustomControlXML\\MacroControl.xml";
    static constexpr const char* kMenuLayout = "XML\\Menus\\macro_action_menu.xml";
    // The container of a device page that holds the panel.
    static constexpr const char* kHolderName = "MacroControlItem";
    // The root of the layout.
    static constexpr const char* kContentName = "MacroSetControlUI";
    // The file dialogs' filter.
    static constexpr const char* kFileFilter = "Macro Files(*.mac)";
    static constexpr const char* kFilePattern = "*.mac;";

    static constexpr const char* kNameListName = "macro_name_list";
    static constexpr const char* kNameEditName = "macro_edit_macroname";
    static constexpr const char* kActionLayoutName = "macro_action_layout";
    static constexpr const char* kActionListName = "macro_action_list";
    static constexpr const char* kNameTabName = "macro_name_tab";
    static constexpr const char* kActionEditTabName = "macro_tab_macroaction_edit";
    static constexpr const char* kDelayEditTabName = "macro_tab_macrodelay_edit";
    static constexpr const char* kStartName = "macro_btn_starredio";
    static constexpr const char* kStopName = "macro_btn_stopredio";
    static constexpr const char* kFixedTimeCheckName = "macro_check_time";
    static constexpr const char* kFixedTimeEditName = "macro_fixed_time_edit";
    static constexpr const char* kLeftDistanceName = "mouse_x_left_edit";
    static constexpr const char* kRightDistanceName = "mouse_x_right_edit";
    static constexpr const char* kUpDistanceName = "mouse_y_up_edit";
    static constexpr const char* kDownDistanceName = "mouse_y_down_edit";
    static constexpr const char* kWindowOnlyNoteName = "macro_capture_note";
    static constexpr const char* kAddName = "macro_btn_name_add";
    static constexpr const char* kDeleteName = "macro_btn_name_sub";
    static constexpr const char* kRenameName = "macro_btn_name_edit";
    static constexpr const char* kSaveName = "macro_btn_save";
    static constexpr const char* kCancelName = "macro_btn_cancel";
    static constexpr const char* kImportName = "macro_btn_import";
    static constexpr const char* kExportName = "macro_btn_export";
    static constexpr const char* kUpName = "macro_btn_up";
    static constexpr const char* kDownName = "macro_btn_down";
    static constexpr const char* kTopName = "macro_btn_uptop";
    static constexpr const char* kBottomName = "macro_btn_downbottom";
    static constexpr const char* kDeleteRowName = "macro_btn_delete";
    static constexpr const char* kDeleteAllName = "macro_btn_deleteall";
    static constexpr const char* kMoveLeftName = "macro_inset_moveleftkey_btn";
    static constexpr const char* kMoveRightName = "macro_inset_moverightkey_btn";
    static constexpr const char* kMoveUpName = "macro_inset_moveupkey_btn";
    static constexpr const char* kMoveDownName = "macro_inset_movedownkey_btn";

    // An event row and its delay field.
    static constexpr const char* kRowName = "macro_action";
    static constexpr const char* kRowDelayName = "macro_delay";
    // Row styles of the layout.
    static constexpr const char* kKeyboardStyle = "macro_label_keyboard_style";
    static constexpr const char* kMouseStyle = "macro_label_mouse_style";
    static constexpr const char* kDownStyle = "macro_label_down_style";
    static constexpr const char* kUpStyle = "macro_label_up_style";
    static constexpr const char* kTextStyle = "macro_label_text_style";
    // Language keys of the action label.
    static constexpr const char* kDownText = "macro_action_down_text";
    static constexpr const char* kUpText = "macro_action_up_text";
    // Language keys of what the main window may tell the user.
    static constexpr const char* kSaveFailedKey = "macro_message_save_failed";
    static constexpr const char* kImportRefusedKey = "macro_message_import_refused";
    static constexpr const char* kLimitKey = "macro_message_limit";
    static constexpr const char* kCaptureFailedKey = "macro_message_capture_failed";

    static constexpr int kItemHeight = 30;
    // After a recorded event the list is scrolled to it once this panel
    // timer fires.
    static constexpr uintptr_t kScrollTimerId = 4101;
    static constexpr uint32_t kScrollTimerMs = 50;

    CMacroControlUI();
    ~CMacroControlUI() override;

    // Makes a panel and adds it to `holder` (the page's "MacroControlItem");
    // nullptr, nothing made, when `holder` is no container.
    static CMacroControlUI* CreateIn(ui::CControlUI* holder);

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;
    void DoInit() override;
    void DoEvent(ui::TEventUI& event) override;
    void ReloadText() override;

    bool IsShowing() const { return showing_ > 0; }
    bool ControlsFound() const { return controlsFound_; }
    const std::string& GetLayoutError() const { return layoutError_; }

    // ---- set up by the device control
    // The device data folder (also without a trailing separator).
    void SetMacroFolder(const std::filesystem::path& folder);
    // The list from the library file; nothing selected, no events shown.
    // Both stop (and save) a recording first.
    void LoadMacroList();
    // The macro names in list order (a macro key refers to its macro by index).
    std::vector<std::string> GetMacroNames() const;
    // The key panel of the same page: its macro names follow the list.
    void SetKeyPanel(CKeySetControlUI* panel);
    // After every change that reached the files (see MacroLibraryChange).
    void SetLibraryListener(std::function<void(const MacroLibraryChange&)> listener);
    // When a recording starts (true) and stops (false).
    void SetRecordingListener(std::function<void(bool recording)> listener);

    // The capture to record with; by default the one that suits the session.
    // Not while recording. Says whether it sees only the program's windows.
    void SetCaptureBackend(std::unique_ptr<ICaptureBackend> backend);
    bool IsCaptureWindowOnly() const;
    // Milliseconds for the recorded delays; nullptr: the tick count.
    void SetClock(MacroRecorder::Clock clock);

    // ---- the name list ("itemselect" of "macro_name_list", "macro_btn_cancel")
    // The list's selection becomes the shown macro: its events are read
    // from its file (typed delays not saved are dropped); without a
    // selection no events are shown and the event tools are disabled.
    void OnMacroSelected();
    // The shown macro, -1 when none.
    int GetSelectedMacro() const;
    // Selects and shows macro `index` (-1: none) as a click on it would.
    bool SelectMacro(int index);

    // ---- the library; each tells the listener when it changed the files
    // "macro_btn_name_add": the new name, empty at 50 macros or when the
    // library cannot be written.
    std::string NewMacro();
    // "macro_btn_name_sub", after the main window's questions: the removed
    // index, only once library and file are gone; -1 when nothing was removed.
    int DeleteMacro();
    // "macro_btn_name_edit": the name typed in "macro_edit_macroname" for
    // the shown macro. The new name with `index` its row; "IsEmpty" (and
    // "TooLong") with index -1; empty text with index = the row when the
    // name is taken; empty text with -1 when nothing is shown or the write
    // failed.
    std::string RenameMacro(int& index);
    // "macro_btn_import": a new macro with the file's events; empty, nothing
    // made, for a file that is no macro file (no JSON object, "Events" no
    // list or longer than kMaxMacroEvents), at 50 macros, or when a write
    // fails (LastMessageKey says which).
    std::string ImportMacro(const std::filesystem::path& path);
    // "macro_btn_export": the shown macro's file (its typed delays saved
    // first) copied to `path`.
    bool ExportMacro(const std::filesystem::path& path);
    // "macro_btn_save", "killfocus" of a "macro_delay" field: the shown
    // events to the shown macro's file.
    bool SaveSelectedMacro();

    // ---- the event list; each saves what it changed (false: nothing changed)
    bool MoveRowUp();
    bool MoveRowDown();
    bool MoveRowTop();
    bool MoveRowBottom();
    bool DeleteRow();
    bool DeleteAllRows();
    // A button event (0x201 ... 0x20C; X buttons: variant 0 forward, 1
    // back) or a cursor move (0x200; variant 0 left, 1 right, 2 up, 3 down,
    // the distance from its field, clamped to 0..255) after the selected
    // row, with the fixed delay field's value.
    bool InsertMouseEvent(uint32_t message, int variant);
    // A button's press and release at once.
    bool InsertMouseClick(uint32_t downMessage, int variant);

    // ---- recording
    // Starts recording in `mode` (kRecordRealDelays, kRecordFixedDelay,
    // kRecordNoDelays) with the capture mode `hookMode` (kHookModeMacro
    // appends; ...Previous, ...Later and ...Single work on the selected
    // row). False, nothing started, without a shown macro, while recording,
    // or when the capture cannot start.
    bool StartRecording(int mode, int hookMode);
    // "macro_btn_starredio": mode 2 when "macro_check_time" is selected, else 1.
    bool StartRecording();
    // "macro_btn_stopredio", or the device went away: the capture stops, the
    // controls are unlocked and the events saved. False when not recording.
    bool StopRecording();
    bool IsRecording() const;
    bool IsFixedDelaySelected() const;

    // ---- routing helpers
    // The plain buttons: record, stop, save, cancel, the moves and
    // deletions of rows and the four cursor moves. False for other names
    // (add, delete, rename, import and export need the main window).
    bool OnButton(std::string_view name);
    // A command of the macro action menu; false for other names.
    bool OnMenuCommand(std::string_view name);
    // "itemactivate" of a "macro_action" row: opens the macro action menu
    // at the cursor or a screen point (its commands go to the main window
    // as message 1145); false when it cannot, or while recording.
    bool ShowActionMenu();
    bool ShowActionMenu(ui::UiPoint screenPoint);
    // A key of the language file for the last refusal or failure; empty
    // after an operation that succeeded.
    const std::string& LastMessageKey() const { return lastMessage_; }

    // ---- the recording handlers, given the capture message's wParam and
    // lParam (a KeyboardEventRecord* or MouseEventRecord*)
    void OnKbMacro(uintptr_t wParam, intptr_t lParam);
    void OnKbMacroPrevious(uintptr_t wParam, intptr_t lParam);
    void OnKbMacroLater(uintptr_t wParam, intptr_t lParam);
    void OnKbMacroSingle(uintptr_t wParam, intptr_t lParam);
    void OnMsMacro(uintptr_t wParam, intptr_t lParam);
    void OnMsMacroPrevious(uintptr_t wParam, intptr_t lParam);
    void OnMsMacroLater(uintptr_t wParam, intptr_t lParam);
    void OnMsMacroSingle(uintptr_t wParam, intptr_t lParam);
    // One of the eight capture messages (by registered number) to its
    // handler; false for any other message.
    bool HandleHookMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    // ---- state and parts
    const MacroEventList& Events() const { return events_; }
    const profile::MacroLibraryModel& Library() const { return library_; }
    // Where the stop button is, in the coordinates of the capture's events.
    std::optional<PointerArea> StopButtonArea() const;
    ui::CControlUI* GetPart(std::string_view name) const;
    ui::CListUI* GetNameList() const { return nameList_; }
    ui::CListUI* GetActionList() const { return actionList_; }
    // Event row `index` of the list; nullptr when there is none.
    controls::CComboEditContainerElementUI* GetRow(int index) const;

  private:
    class Showing {
      public:
        explicit Showing(const CMacroControlUI* panel) : panel_(panel) { ++panel_->showing_; }
        ~Showing() { --panel_->showing_; }
        Showing(const Showing&) = delete;
        Showing& operator=(const Showing&) = delete;

      private:
        const CMacroControlUI* panel_;
    };

    void EnsureContent();
    void EnsureHook();
    void TranslateFieldTips();
    void ShowNames();
    void ShowEvents();
    void ShowRecordingState();
    void DressRow(controls::CComboEditContainerElementUI* row, const profile::MacroEventRow& data);
    void LockRow(controls::CComboEditContainerElementUI* row, bool locked);
    // What the user changed on screen (the event selection, typed delays)
    // into the event list.
    void TakeScreenState();
    bool DelaysTyped() const;
    // Saves the shown events after a change; true when saved.
    bool SaveEvents();
    // A captured key or mouse event to the recorder, placed as the capture
    // mode says; a message without its record is ignored.
    void RecordKey(RecordPlacement placement, uintptr_t wParam, intptr_t lParam);
    void RecordMouse(RecordPlacement placement, uintptr_t wParam, intptr_t lParam);
    // One edit of the event list, saved when it changed something.
    bool EditRows(bool (MacroEventList::*edit)());
    void NamesChanged(MacroLibraryChange change);
    void EventsChanged(bool changed);
    int FieldNumber(const char* field, int max) const;
    void Recorded(bool changed);

    // MacroEventList::View
    void RowsReset() override;
    void RowInserted(int index) override;
    void RowRemoved(int index) override;
    void RowChanged(int index) override;
    void SelectionChanged(int index) override;

    profile::MacroLibraryModel library_;
    MacroEventList events_;
    MacroRecorder recorder_{events_};
    RecordPlacement placement_ = RecordPlacement::Append;
    std::unique_ptr<ICaptureBackend> pendingBackend_;
    std::unique_ptr<CDeviceHook> hook_;
    std::unique_ptr<MacroCaptureTarget> target_;
    CKeySetControlUI* keyPanel_ = nullptr;
    std::function<void(const MacroLibraryChange&)> libraryListener_;
    std::function<void(bool)> recordingListener_;
    std::string lastMessage_;
    mutable int showing_ = 0;

    bool built_ = false;
    bool controlsFound_ = false;
    std::string layoutError_;
    ui::CControlUI* content_ = nullptr;
    ui::CListUI* nameList_ = nullptr;
    ui::CListUI* actionList_ = nullptr;
    ui::CEditUI* nameEdit_ = nullptr;
    ui::COptionUI* fixedTimeCheck_ = nullptr;
    ui::CEditUI* fixedTimeEdit_ = nullptr;
    ui::CControlUI* start_ = nullptr;
    ui::CControlUI* stop_ = nullptr;
    ui::CControlUI* note_ = nullptr;
    std::vector<std::pair<ui::CEditUI*, std::pair<std::string, std::string>>> fieldTips_;
};

}  // namespace nurak::panels
