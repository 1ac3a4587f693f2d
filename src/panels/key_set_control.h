#pragma once

// The key assignment panel of a mouse or keyboard page: what the key picked
// on the device picture does, chosen from the function families of
// devices/key_functions.h. Its content is the skin's
// XML/CustomControlXML/KeySetControl.xml.
//
// The panel is a thin view over a devices::KeyPanelState: it shows a key's
// {current, default} record pair and reads the user's changes back into a
// new current record. What the panel sets sends no notification, so a
// refresh never reaches the main window's routing as a user's change. The
// main window routes the panel's notifications ("itemselect" of its combos,
// "killfocus" of its number edits, "selectchanged" of the modifier options)
// to Apply and its buttons to ShowDefault, Cancel and the device control;
// the panel never talks to the device and never writes files.
//
// Single-key capture: while "keyset_keyboard_text_edit" has the keyboard
// focus, the next key pressed in the program's window becomes the keyboard
// family's key (it is kept from the edit) and the panel sends
// kCapturedNotify from the edit, which the main window routes like an
// Apply. The input hook's messages can hand keystrokes to CaptureKeyPress
// the same way.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_tables.h"
#include "devices/key_functions.h"
#include "panels/input_records.h"
#include "profile/basic_profile_data.h"
#include "ui/linear_layout.h"

namespace nurak::ui {
class CComboUI;
class CEditUI;
class COptionUI;
class CTabLayoutUI;
class InputTap;
}  // namespace nurak::ui

namespace nurak::panels {

class CKeySetControlUI : public ui::CHorizontalLayoutUI, public ui::INotifyUI {
  public:
    static constexpr const char* kClassName = "KeySetControl";
    static constexpr const char* kLayout = "XML\\CustomControlXML\\KeySetControl.xml";
    // The container of a device page that holds the panel.
    static constexpr const char* kHolderName = "KeySetControlItem";

    static constexpr const char* kLayoutName = "keyset_layout";
    static constexpr const char* kPickHintName = "keyset_pick_hint";
    static constexpr const char* kTitleName = "keyset_title";
    static constexpr const char* kFunctionComboName = "keyset_function_combo";
    static constexpr const char* kPagesName = "function_switch_tablayout";
    static constexpr const char* kMouseKeyComboName = "keyset_mousekey_combo";
    static constexpr const char* kTiltComboName = "keyset_mouseswing_combo";
    static constexpr const char* kTiltCountEditName = "keyset_mouseswing_num_edit";
    static constexpr const char* kTiltDelayEditName = "keyset_mouseswing_delay_edit";
    static constexpr const char* kTiltSpeedEditName = "keyset_mouseswing_speed_edit";
    static constexpr const char* kWheelComboName = "keyset_mousewheel_combo";
    static constexpr const char* kWheelCountEditName = "keyset_mousewheel_num_edit";
    static constexpr const char* kWheelDelayEditName = "keyset_mousewheel_delay_edit";
    static constexpr const char* kWheelSpeedEditName = "keyset_mousewheel_speed_edit";
    static constexpr const char* kDpiComboName = "keyset_mousedpi_combo";
    static constexpr const char* kFireIntervalEditName = "keyset_mousefire_interval_edit";
    static constexpr const char* kFireCountEditName = "keyset_mousefire_num_edit";
    static constexpr const char* kModifierOptionPrefix = "key_ComBox_check_";
    static constexpr const char* kKeyEditName = "keyset_keyboard_text_edit";
    static constexpr const char* kMediaComboName = "keyset_media_combo";
    static constexpr const char* kSystemComboName = "keyset_system_combo";
    static constexpr const char* kMacroComboName = "keyset_macro_combo";
    static constexpr const char* kMacroEndComboName = "keyset_macro_over_combo";
    static constexpr const char* kMacroRepeatLayoutName = "keyset_macro_cycle_layout";
    static constexpr const char* kMacroRepeatEditName = "keyset_macro_cycle_edit";
    static constexpr const char* kGunComboName = "keyset_gunkey_combo";
    static constexpr const char* kCombinationComboName = "keyset_combokey_combo";
    static constexpr const char* kRawTextName = "keyset_raw_bytes";
    static constexpr const char* kSaveName = "key_butt_keysave";
    static constexpr const char* kDefaultName = "key_butt_keydefalut";
    static constexpr const char* kCancelName = "key_butt_keycancel";
    static constexpr const char* kSaveToDeviceName = "key_butt_prosave";

    // Sent from "keyset_keyboard_text_edit" when a captured key changed the
    // record; the main window routes it like an Apply.
    static constexpr const char* kCapturedNotify = "keycaptured";
    static constexpr int kItemHeight = 30;

    CKeySetControlUI();
    ~CKeySetControlUI() override;

    // Makes a panel and adds it to `holder` (the page's "KeySetControlItem");
    // nullptr, nothing made, when `holder` is no container.
    static CKeySetControlUI* CreateIn(ui::CControlUI* holder);

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;
    void DoInit() override;
    void SetManager(ui::CPaintManagerUI* manager, ui::CControlUI* parent, bool init = true) override;
    // Sees the window's notifications for the key edit's focus.
    void Notify(ui::TNotifyUI& msg) override;

    // All controls the view needs were found in the layout.
    bool ControlsFound() const { return controlsFound_; }
    // Why the layout could not be built; empty when it was.
    const std::string& GetLayoutError() const { return layoutError_; }

    // ---- set up by the device control
    // A keyboard is offered neither the DPI nor the gun key family; a
    // record of theirs is still shown.
    void SetVariant(DeviceKind kind);
    // Shows the key's controls, or the hint to pick a key.
    void ShowLayout(bool show);
    // The macro library's names, in order: the items of "keyset_macro_combo"
    // (a macro record refers to its macro by index). The shown record is
    // shown again against the new list.
    void SetMacroNames(std::vector<std::string> names);
    const std::vector<std::string>& MacroNames() const { return macroNames_; }

    // Shows logical key `key` (its name's language key in the title) and
    // its record pair; the current record becomes what Cancel goes back to.
    void SetKeyAssignment(int key, const profile::KeyAssignmentRecord& record, const std::string& keyNameKey);
    // The key shown; -1 before the first SetKeyAssignment.
    int Key() const { return key_; }

    // The record pair as the controls describe it (current first).
    const profile::KeyAssignmentRecord& Record() const { return record_; }
    // The current record differs from the one shown by SetKeyAssignment or
    // last marked saved.
    bool Pending() const { return record_.current != saved_; }
    // What the controls show, as the key functions see it.
    const devices::KeyPanelState& State() const { return state_; }

    // "key_butt_keydefalut": the default record becomes current and is shown.
    void ShowDefault();
    // "key_butt_keycancel": back to the record last shown or saved.
    void Cancel();
    // The current record was stored: it is what Cancel goes back to.
    void MarkSaved();

    // A control of the panel changed (a combo's "itemselect", an edit's
    // "killfocus", a modifier option's "selectchanged", "key_butt_keysave"):
    // reads the controls, builds the record and shows what it holds (numbers
    // clamped). False, nothing done, for a name that is not the panel's.
    bool Apply(std::string_view changedControl);

    // A keystroke for the keyboard family (set-1 scan code; flags as the
    // keyboard event record has them). True when it changed what is shown:
    // the keyboard family is shown and the key is one a key can be given.
    // Releases are ignored.
    bool CaptureKeyPress(uint8_t scanCode, uint32_t flags);
    bool CaptureKeyPress(const KeyboardEventRecord& event);
    // Keystrokes in the window go to the panel (the key edit has the focus).
    bool IsCapturing() const;

    // The main window's editing lock: "key_butt_keysave",
    // "key_butt_keycancel" and "key_butt_prosave" together.
    void SetSaveButtonsEnabled(bool enabled);

    // Parts of the layout; nullptr when it lacks them.
    ui::CControlUI* GetPart(std::string_view name) const;
    ui::CComboUI* GetCombo(std::string_view name) const;
    ui::CEditUI* GetEdit(std::string_view name) const;
    ui::COptionUI* GetModifierOption(int option) const;

  private:
    void EnsureContent();
    void FillItemCombos();
    void FillMacroCombo();
    // state_ on screen, without notifications.
    void ShowState();
    // The controls into state_ (the key row and raw bytes are the panel's own).
    void ReadControls();
    void ShowRecord(const profile::KeyCode& record);
    void Build();
    void StartCapture();
    void StopCapture();
    bool OnTappedKey(uint32_t evdevCode);

    devices::KeyPanelState state_;
    profile::KeyAssignmentRecord record_;
    profile::KeyCode saved_;
    int key_ = -1;
    std::string keyNameKey_;
    std::vector<std::string> macroNames_;
    DeviceKind kind_ = DeviceKind::Mouse;
    bool layoutShown_ = false;
    bool rawOffered_ = false;

    bool built_ = false;
    bool controlsFound_ = false;
    std::string layoutError_;
    ui::CControlUI* content_ = nullptr;
    ui::CPaintManagerUI* notifyManager_ = nullptr;
    std::unique_ptr<ui::InputTap> tap_;
};


}  // namespace nurak::panels
