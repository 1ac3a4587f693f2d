// The key assignment panel offscreen: it must show a key's record in the
// controls of its family, turn what the user changes into the record the
// key functions build (numbers clamped and shown clamped), keep a record no
// family can show, go back to the default or the shown record, take a key
// pressed in its key field, and never send a notification of its own that
// the main window would route as the user's change.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <QTest>
#include <QWindow>

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "devices/key_function_label.h"
#include "devices/key_functions.h"
#include "devices/key_names.h"
#include "panels/key_set_control.h"
#include "panels/register_panels.h"
#include "support/ui_harness.h"
#include "ui/combo.h"
#include "ui/edit.h"
#include "ui/list_elements.h"
#include "ui/option.h"
#include "ui/resource_manager.h"
#include "ui/tab_layout.h"

namespace nurak::profile {
// Prints a KeyCode as its key index and its bytes from byte2 down to byte0, the order Rec takes
// them in, so failing comparisons read like the test tables.
inline void PrintTo(const KeyCode& k, std::ostream* os) {
    char text[40];
    std::snprintf(text, sizeof text, "{key %u: %02X %02X %02X}", unsigned{k.keyIndex}, unsigned{k.byte2},
                  unsigned{k.byte1}, unsigned{k.byte0});
    *os << text;
}
}  // namespace nurak::profile

namespace nurak::panels {
namespace {

using nurak::testing::LayoutWindow;
using nurak::testing::UiDriver;
using profile::KeyCode;
using P = CKeySetControlUI;

// The panel's column as the mouse page gives it room, and a button a click
// can move the focus to.
const char* kPage = R"(<Window size="340,540"><VerticalLayout>
    <Container name="KeySetControlItem" height="500"/>
    <Button name="elsewhere" height="30"/>
  </VerticalLayout></Window>)";

// What the main window routes to an Apply or a write.
const std::set<std::string> kRoutedTypes = {"selectchanged", "textchanged", "killfocus", "return", "click",
                                            "itemselect",    "tabselect",   P::kCapturedNotify};

// Every record the tests show belongs to this key index; Rec uses it unless a test passes another,
// as the default with index 9 does.
constexpr uint16_t kKeyIndex = 3;

// Maps the arguments in table order: type to byte2, byte3 to byte1 and byte4 to byte0. Every
// expected record in this file is written through it.
KeyCode Rec(uint8_t type, uint8_t byte3, uint8_t byte4, uint16_t key = kKeyIndex) {
    KeyCode k;
    k.keyIndex = key;
    k.byte2 = type;
    k.byte1 = byte3;
    k.byte0 = byte4;
    return k;
}

// The default shown with each key. Per the first case below, a record equal to it shows as family
// 0 whatever its type byte.
const KeyCode kDefault = Rec(0x10, 0x01, 0x02);  // left button
// Three macros, so macro indexes 0 to 2 have items and index 3 or more shows no selection until
// more names are set.
const std::vector<std::string> kMacros = {"Reload", "Jump", "Spray"};

// What a control shows: a combo its selected index, an edit its text (the
// key of a key-name edit), an option "on"/"off", anything else its text.
std::string Shown(P* panel, const std::string& name) {
    ui::CControlUI* c = panel->GetPart(name);
    // A missing part returns a marker string instead of failing, so the comparison prints which
    // control was missing.
    if (c == nullptr) return "(missing " + name + ")";
    if (auto* combo = dynamic_cast<ui::CComboUI*>(c)) return std::to_string(combo->GetCurSel());
    // Resource-text edits hold a text key, as the key field does with names like keyboard_key_C,
    // so that key is compared instead of a translated text.
    if (auto* edit = dynamic_cast<ui::CEditUI*>(c)) return edit->IsResourceText() ? edit->GetTextKey() : edit->GetText();
    // Anything answering the Option interface reads as on or off by its selection.
    if (auto* option = static_cast<ui::COptionUI*>(c->GetInterface("Option"))) return option->IsSelected() ? "on" : "off";
    return c->GetText();
}

// The family the function combo shows (its selected item's user data).
int ShownFamily(P* panel) {
    // Items carry their family number in user data, so the family is read from the selected item
    // rather than its position. No selection gives -1.
    ui::CComboUI* combo = panel->GetCombo(P::kFunctionComboName);
    const int item = combo->GetCurSel();
    return item < 0 ? -1 : std::stoi(combo->GetItemAt(item)->GetUserData());
}

// Declared ahead so Offered can use it.
int FamilyItem(P* panel, int family);

// The function combo offers the family's item.
bool Offered(P* panel, int family) {
    // Items of families not offered are hidden, not removed, so FamilyItem still finds them and
    // IsOwnVisible tells whether one is offered.
    ui::CControlUI* item = panel->GetCombo(P::kFunctionComboName)->GetItemAt(FamilyItem(panel, family));
    return dynamic_cast<ui::CListLabelElementUI*>(item)->IsOwnVisible();
}

// Linear search by user data; -1 when no item carries the family.
int FamilyItem(P* panel, int family) {
    ui::CComboUI* combo = panel->GetCombo(P::kFunctionComboName);
    for (int i = 0; i < combo->GetCount(); ++i)
        if (combo->GetItemAt(i)->GetUserData() == std::to_string(family)) return i;
    return -1;
}

class KeyPanel : public ::testing::Test {
  protected:
    // Opens the page, builds the panel inside the holder container and checks it found its named
    // parts. Macro names are set before any record is shown, so macro cases find their items.
    void SetUp() override {
        ASSERT_TRUE(window_.Open(340, 540)) << window_.GetSkinError();
        panel_ = P::CreateIn(window_.FindControl(P::kHolderName));
        ASSERT_NE(panel_, nullptr);
        ASSERT_TRUE(panel_->ControlsFound()) << panel_->GetLayoutError();
        panel_->SetMacroNames(kMacros);
        LayoutWindow::Settle();
    }
    void TearDown() override { window_.DestroyWindow(); }

    // The main window's routes of the panel.
    void Route() {
        // Mimics the main window: only itemselect, killfocus, selectchanged and captured-key
        // notifications reach Apply with the sender's name. A false return is marked, so tests can
        // fail on routes the panel did not own.
        window_.onNotify = [this](ui::TNotifyUI& msg) {
            // A notification without a sender routes under an empty name.
            const std::string& name = msg.pSender ? msg.pSender->GetName() : "";
            if (msg.sType == "itemselect" || msg.sType == "killfocus" || msg.sType == "selectchanged" ||
                msg.sType == P::kCapturedNotify)
                applied_.push_back(name + (panel_->Apply(name) ? "" : " (not the panel's)"));
        };
    }

    // Shows a record for kKeyIndex with the given default under the title key mouse_key_name_7,
    // which the first test checks on the title.
    void Show(const KeyCode& current, const KeyCode& defaults = kDefault) {
        panel_->SetKeyAssignment(kKeyIndex, {current, defaults}, "mouse_key_name_7");
        LayoutWindow::Settle();
    }

    // The user picks a function or an item.
    void Pick(const std::string& combo, int index) {
        // Fails with the combo and index when the item cannot be selected, such as the item of a
        // hidden family.
        ASSERT_TRUE(panel_->GetCombo(combo)->SelectItem(index, false, true)) << combo << " " << index;
        LayoutWindow::Settle();
    }
    // Picks by family number, not item position, through FamilyItem.
    void PickFamily(int family) { Pick(P::kFunctionComboName, FamilyItem(panel_, family)); }
    // The user types a number and leaves the field.
    void Type(const std::string& edit, const std::string& text) {
        ui::CEditUI* field = panel_->GetEdit(edit);
        // Only the fields of the shown family are visible, and typing into a hidden one would
        // reach nothing.
        ASSERT_TRUE(field->IsVisible()) << edit;
        UiDriver::ClickInside(field);
        // Selecting all first makes the typed text replace the old number instead of joining it.
        field->SetSelAll();
        // An empty text is typed as Delete on the selection, leaving the field empty; the clamp
        // test expects an empty field to read as 0.
        if (text.empty())
            ASSERT_TRUE(UiDriver::Key(Qt::Key_Delete)) << edit;
        else
            ASSERT_TRUE(UiDriver::Type(QString::fromStdString(text))) << edit;
        // Clicking the other button takes the focus away, and the resulting focus loss is what
        // Route sends to Apply for the typed number.
        UiDriver::Click(window_.FindControl("elsewhere"));
    }
    // The native window that QTest key clicks are sent to.
    QWindow* Window() { return panel_->widget()->window()->windowHandle(); }

    LayoutWindow window_{kPage};
    P* panel_ = nullptr;
    // Names Route passed to Apply, each marked when Apply said the control was not the panel's.
    std::vector<std::string> applied_;
};

TEST_F(KeyPanel, ShowsEachFamilyInItsControls) {
    struct Case {
        const char* what;
        KeyCode record;
        int family;
        std::map<std::string, std::string> shown;
    };
    // From the cases: tilt puts delay and speed in the high and low nibbles of byte1, and
    // direction in bit 0x80 of byte0 with the count below it (0x37, 0x85 is delay 3, speed 7,
    // right, 5). A wheel-down count is stored negated, 0xFF being 1 and 0x80 being 128, while up
    // counts are stored as is. Keyboard modifiers sit in byte1 and the key in byte0.
    const Case cases[] = {
        {"the default, whatever its type", kDefault, 0, {}},
        {"right button", Rec(0x10, 0x02, 0x01), 1, {{P::kMouseKeyComboName, "2"}}},
        {"tilt right 5, delay 3, speed 7", Rec(0x11, 0x37, 0x85), 2,
         {{P::kTiltComboName, "1"}, {P::kTiltCountEditName, "5"}, {P::kTiltDelayEditName, "3"},
          {P::kTiltSpeedEditName, "7"}}},
        {"tilt left 9", Rec(0x11, 0x00, 0x09), 2, {{P::kTiltComboName, "0"}, {P::kTiltCountEditName, "9"}}},
        {"wheel down 1", Rec(0x12, 0xF0, 0xFF), 3,
         {{P::kWheelComboName, "1"}, {P::kWheelCountEditName, "1"}, {P::kWheelDelayEditName, "15"},
          {P::kWheelSpeedEditName, "0"}}},
        {"wheel down 128", Rec(0x12, 0x00, 0x80), 3, {{P::kWheelComboName, "1"}, {P::kWheelCountEditName, "128"}}},
        {"wheel up 4", Rec(0x12, 0x01, 0x04), 3, {{P::kWheelComboName, "0"}, {P::kWheelCountEditName, "4"}}},
        {"DPI loop", Rec(0x13, 3, 0), 4, {{P::kDpiComboName, "2"}}},
        {"fire 3 every 20", Rec(0x14, 20, 3), 5, {{P::kFireIntervalEditName, "20"}, {P::kFireCountEditName, "3"}}},
        {"Ctrl + C", Rec(0x20, 0x01, 0x06), 6,
         {{"key_ComBox_check_0", "off"}, {"key_ComBox_check_1", "on"}, {"key_ComBox_check_4", "off"},
          {P::kKeyEditName, "keyboard_key_C"}}},
        {"F5 alone", Rec(0x20, 0x00, 0x3E), 6,
         {{"key_ComBox_check_0", "on"}, {"key_ComBox_check_1", "off"}, {P::kKeyEditName, "keyboard_key_F5"}}},
        {"Win alone", Rec(0x20, 0x08, 0x00), 6, {{"key_ComBox_check_4", "on"}, {P::kKeyEditName, ""}}},
        {"volume up", Rec(0x30, 0xE9, 0x00), 7, {{P::kMediaComboName, "6"}}},
        {"sleep", Rec(0x40, 0x02, 0x00), 8, {{P::kSystemComboName, "1"}}},
        {"macro Jump, end mode 2", Rec(0x70, 1, 2), 9,
         {{P::kMacroComboName, "1"}, {P::kMacroEndComboName, "2"}}},
        {"macro Spray nine times", Rec(0x71, 2, 9), 9,
         {{P::kMacroComboName, "2"}, {P::kMacroEndComboName, "4"}, {P::kMacroRepeatEditName, "9"}}},
        {"a macro the list lacks", Rec(0x70, 3, 0), 9, {{P::kMacroComboName, "-1"}, {P::kMacroEndComboName, "-1"}}},
        {"gun 3", Rec(0x72, 2, 0), 10, {{P::kGunComboName, "2"}}},
        {"Ctrl + X as the device reports it", Rec(0xB0, 0x01, 0x1B), 11, {{P::kCombinationComboName, "-1"}}},
        {"bytes of no family", Rec(0x16, 0x1B, 0x00), 12, {{P::kRawTextName, "16  1B  00"}}},
        {"FN key", Rec(0xA0, 0x01, 0x00), 12, {{P::kRawTextName, "A0  01  00"}}},
        {"right Ctrl + A", Rec(0x20, 0x10, 0x04), 12, {{P::kRawTextName, "20  10  04"}}},
    };
    // One page per family, so the page selection must equal the family number.
    auto* pages = dynamic_cast<ui::CTabLayoutUI*>(panel_->GetPart(P::kPagesName));
    ASSERT_NE(pages, nullptr);
    // The last three cases fall to family 12 with their bytes as text: a type no family knows, and
    // a keyboard record with modifier bits 0x10 the options cannot show.
    for (const Case& c : cases) {
        Show(c.record);
        EXPECT_EQ(ShownFamily(panel_), c.family) << c.what;
        EXPECT_EQ(pages->GetCurSel(), c.family) << c.what;
        // Showing a key replaces the pick hint with the layout.
        EXPECT_TRUE(panel_->GetPart(P::kLayoutName)->IsVisible()) << c.what;
        EXPECT_FALSE(panel_->GetPart(P::kPickHintName)->IsVisible()) << c.what;
        EXPECT_EQ(panel_->GetPart(P::kTitleName)->GetTextKey(), "mouse_key_name_7") << c.what;
        for (const auto& [name, value] : c.shown) EXPECT_EQ(Shown(panel_, name), value) << c.what << ": " << name;
        // The repeat-count row is visible only for type 0x71, the macro form with a count.
        EXPECT_EQ(panel_->GetPart(P::kMacroRepeatLayoutName)->IsVisible(), c.record.byte2 == 0x71) << c.what;
        // The raw family is offered only while it is shown.
        EXPECT_EQ(Offered(panel_, 12), c.family == 12) << c.what;
        // Showing changes nothing.
        EXPECT_EQ(panel_->Record().current, c.record) << c.what;
        EXPECT_EQ(panel_->Record().defaults, kDefault) << c.what;
        // Pending stays false because showing sets the record that Pending compares against.
        EXPECT_FALSE(panel_->Pending()) << c.what;
        EXPECT_EQ(panel_->Key(), kKeyIndex);
    }
}

TEST_F(KeyPanel, EachChangeGivesTheRecordTheKeyFunctionsBuild) {
    Route();
    // Starts from a system record so the first family pick is a change; Pending below is true for
    // every step whose record differs from this one.
    Show(Rec(0x40, 0x01, 0x00));
    struct Step {
        const char* what;
        std::function<void()> change;
        KeyCode record;
    };
    // Steps run in order on one panel, so each expected record builds on the one before. A family
    // pick gives that family's first item, and later edits change only their own bits: delay 2,
    // then speed 9, turn byte1 from 0x00 to 0x20 to 0x29.
    const Step steps[] = {
        {"mouse button family: its first item", [&] { PickFamily(1); }, Rec(0x10, 0x01, 0x02)},
        {"back button", [&] { Pick(P::kMouseKeyComboName, 4); }, Rec(0x10, 0x08, 0x00)},
        {"tilt family", [&] { PickFamily(2); }, Rec(0x11, 0x00, 0x00)},
        {"tilt right", [&] { Pick(P::kTiltComboName, 1); }, Rec(0x11, 0x00, 0x80)},
        {"tilt count 5", [&] { Type(P::kTiltCountEditName, "5"); }, Rec(0x11, 0x00, 0x85)},
        {"tilt delay 2", [&] { Type(P::kTiltDelayEditName, "2"); }, Rec(0x11, 0x20, 0x85)},
        {"tilt speed 9", [&] { Type(P::kTiltSpeedEditName, "9"); }, Rec(0x11, 0x29, 0x85)},
        {"wheel family", [&] { PickFamily(3); }, Rec(0x12, 0x00, 0x00)},
        {"wheel down (count 0 becomes 1)", [&] { Pick(P::kWheelComboName, 1); }, Rec(0x12, 0x00, 0xFF)},
        {"wheel count 3", [&] { Type(P::kWheelCountEditName, "3"); }, Rec(0x12, 0x00, 0xFD)},
        {"wheel delay 1", [&] { Type(P::kWheelDelayEditName, "1"); }, Rec(0x12, 0x10, 0xFD)},
        {"wheel speed 4", [&] { Type(P::kWheelSpeedEditName, "4"); }, Rec(0x12, 0x14, 0xFD)},
        {"DPI family", [&] { PickFamily(4); }, Rec(0x13, 1, 0)},
        {"DPI down", [&] { Pick(P::kDpiComboName, 1); }, Rec(0x13, 2, 0)},
        {"fire family", [&] { PickFamily(5); }, Rec(0x14, 0, 0)},
        {"fire count 7", [&] { Type(P::kFireCountEditName, "7"); }, Rec(0x14, 0, 7)},
        {"fire interval 40", [&] { Type(P::kFireIntervalEditName, "40"); }, Rec(0x14, 40, 7)},
        {"keyboard family: no key yet", [&] { PickFamily(6); }, Rec(0x20, 0, 0)},
        {"Alt", [&] { UiDriver::Click(panel_->GetModifierOption(3)); }, Rec(0x20, 0x04, 0)},
        {"Shift instead", [&] { UiDriver::Click(panel_->GetModifierOption(2)); }, Rec(0x20, 0x02, 0)},
        {"media family", [&] { PickFamily(7); }, Rec(0x30, 0x83, 0x01)},
        {"web home", [&] { Pick(P::kMediaComboName, 8); }, Rec(0x30, 0x23, 0x02)},
        {"system family", [&] { PickFamily(8); }, Rec(0x40, 0x01, 0)},
        {"wake", [&] { Pick(P::kSystemComboName, 2); }, Rec(0x40, 0x04, 0)},
        {"macro family: first macro, first end mode", [&] { PickFamily(9); }, Rec(0x70, 0, 0)},
        {"macro Spray", [&] { Pick(P::kMacroComboName, 2); }, Rec(0x70, 2, 0)},
        {"end mode 3", [&] { Pick(P::kMacroEndComboName, 3); }, Rec(0x70, 2, 3)},
        {"repeat count mode", [&] { Pick(P::kMacroEndComboName, 4); }, Rec(0x71, 2, 0)},
        {"twelve times", [&] { Type(P::kMacroRepeatEditName, "12"); }, Rec(0x71, 2, 12)},
        {"gun family", [&] { PickFamily(10); }, Rec(0x72, 0, 0)},
        {"gun 4", [&] { Pick(P::kGunComboName, 3); }, Rec(0x72, 3, 0)},
        {"combination family", [&] { PickFamily(11); }, Rec(0x20, 0x01, 0x12)},
        {"Ctrl + C", [&] { Pick(P::kCombinationComboName, 4); }, Rec(0x20, 0x01, 0x06)},
        {"default family", [&] { PickFamily(0); }, kDefault},
    };
    for (const Step& step : steps) {
        applied_.clear();
        step.change();
        // Every change must reach Apply through a routed notification, so a change the panel made
        // without notifying would fail here.
        EXPECT_FALSE(applied_.empty()) << step.what << ": nothing was routed";
        for (const std::string& a : applied_) EXPECT_EQ(a.find("not the panel"), std::string::npos) << a;
        EXPECT_EQ(panel_->Record().current, step.record) << step.what;
        // What the key functions build from the controls as they are now.
        const devices::KeyBuildResult built =
            devices::BuildRecord(panel_->State(), panel_->Record().current, kDefault);
        // The panel's record must equal what BuildRecord makes from the panel's own state, and no
        // step types an out-of-range number, so nothing is clamped.
        EXPECT_EQ(built.record, panel_->Record().current) << step.what;
        EXPECT_FALSE(built.clamped) << step.what;
        EXPECT_EQ(panel_->Pending(), step.record != Rec(0x40, 0x01, 0x00)) << step.what;
    }
    // The last steps leave the default family, so the repeat row shown for the 0x71 steps must be
    // hidden again.
    EXPECT_TRUE(panel_->GetPart(P::kMacroRepeatLayoutName)->IsVisible() == false);
    EXPECT_FALSE(panel_->Apply("elsewhere")) << "not a control of the panel";
}

TEST_F(KeyPanel, NumbersAreClampedToWhatTheRecordHoldsAndShownSo) {
    Route();
    struct Case {
        const char* what;
        KeyCode shown;
        const char* edit;
        const char* typed;
        const char* showsAfter;
        KeyCode record;
    };
    // Each typed number is cut to the range its bits allow, and the field then shows the cut
    // value. A tilt count keeps 7 bits, so 300 shows 127 and, with the direction bit 0x80, gives
    // 0xFF. A delay keeps a nibble, so 99 becomes 15 and 0xF0. Wheel-down counts run 1 to 128,
    // with 0 becoming 1 (stored 0xFF); up counts run to 127. Fire and repeat values are bytes
    // capped at 255.
    const Case cases[] = {
        {"tilt count above 127", Rec(0x11, 0x00, 0x81), P::kTiltCountEditName, "300", "127", Rec(0x11, 0x00, 0xFF)},
        {"tilt delay above 15", Rec(0x11, 0x00, 0x01), P::kTiltDelayEditName, "99", "15", Rec(0x11, 0xF0, 0x01)},
        {"wheel down count 0", Rec(0x12, 0x00, 0xFE), P::kWheelCountEditName, "0", "1", Rec(0x12, 0x00, 0xFF)},
        {"wheel down count above 128", Rec(0x12, 0x00, 0xFE), P::kWheelCountEditName, "500", "128",
         Rec(0x12, 0x00, 0x80)},
        {"wheel up count above 127", Rec(0x12, 0x00, 0x02), P::kWheelCountEditName, "128", "127",
         Rec(0x12, 0x00, 0x7F)},
        {"fire interval above a byte", Rec(0x14, 1, 1), P::kFireIntervalEditName, "999", "255", Rec(0x14, 255, 1)},
        {"repeat count above a byte", Rec(0x71, 0, 1), P::kMacroRepeatEditName, "256", "255", Rec(0x71, 0, 255)},
        {"an empty field", Rec(0x14, 9, 9), P::kFireCountEditName, "", "0", Rec(0x14, 9, 0)},
    };
    for (const Case& c : cases) {
        // Each case shows its own record first, so the family's fields are visible and the
        // starting bits are known.
        Show(c.shown);
        Type(c.edit, c.typed);
        EXPECT_EQ(panel_->GetEdit(c.edit)->GetText(), c.showsAfter) << c.what;
        EXPECT_EQ(panel_->Record().current, c.record) << c.what;
    }
}

TEST_F(KeyPanel, ARecordOfNoFamilyIsKeptUntilAnotherFunctionIsChosen) {
    Route();
    const KeyCode raw = Rec(0x16, 0x1B, 0x00);
    Show(raw);
    // Applying without a change, and the save button, keep the bytes.
    for (const char* name : {P::kSaveName, P::kFunctionComboName, P::kMouseKeyComboName}) {
        // Apply on the panel's controls returns true even when nothing changed, and leaves the raw
        // bytes alone.
        EXPECT_TRUE(panel_->Apply(name)) << name;
        EXPECT_EQ(panel_->Record().current, raw) << name;
        EXPECT_EQ(ShownFamily(panel_), 12) << name;
    }
    // Picking system builds that family's first item, 0x40 0x01, in place of the raw bytes.
    PickFamily(8);
    EXPECT_EQ(panel_->Record().current, Rec(0x40, 0x01, 0x00));
    // The other family's item stays offered while the key is shown: going
    // back to it brings the bytes back.
    PickFamily(12);
    // The panel still holds the shown key's raw bytes, so picking family 12 again restores them
    // rather than building a record.
    EXPECT_EQ(panel_->Record().current, raw);
    EXPECT_EQ(Shown(panel_, P::kRawTextName), "16  1B  00");
    // Another key of an ordinary family no longer offers it.
    Show(Rec(0x30, 0xE9, 0x00));
    const int rawItem = FamilyItem(panel_, 12);
    EXPECT_FALSE(panel_->GetCombo(P::kFunctionComboName)->SelectItem(rawItem, false, false));
}

TEST_F(KeyPanel, DefaultCancelAndSaved) {
    Route();
    const KeyCode ctrlC = Rec(0x20, 0x01, 0x06);
    Show(ctrlC);
    // ShowDefault puts the default in place of the current record and leaves it pending. Cancel
    // goes back to the shown or saved record and restores every control of its family.
    panel_->ShowDefault();
    EXPECT_EQ(panel_->Record().current, kDefault);
    EXPECT_EQ(ShownFamily(panel_), 0);
    EXPECT_TRUE(panel_->Pending());
    panel_->Cancel();
    EXPECT_EQ(panel_->Record().current, ctrlC);
    EXPECT_EQ(ShownFamily(panel_), 6);
    EXPECT_EQ(Shown(panel_, P::kKeyEditName), "keyboard_key_C");
    EXPECT_EQ(Shown(panel_, "key_ComBox_check_1"), "on");
    EXPECT_FALSE(panel_->Pending());

    PickFamily(7);
    EXPECT_TRUE(panel_->Pending());
    // MarkSaved makes the current record, media's first item 0x83 0x01, the one Cancel returns to
    // and Pending compares with.
    panel_->MarkSaved();
    EXPECT_FALSE(panel_->Pending());
    Pick(P::kMediaComboName, 3);
    EXPECT_TRUE(panel_->Pending());
    panel_->Cancel();
    EXPECT_EQ(panel_->Record().current, Rec(0x30, 0x83, 0x01)) << "back to what was saved";
    EXPECT_EQ(Shown(panel_, P::kMediaComboName), "0");

    // A default whose key index differs is taken whole.
    Show(ctrlC, Rec(0x10, 0x02, 0x01, 9));
    panel_->ShowDefault();
    EXPECT_EQ(panel_->Record().current, Rec(0x10, 0x02, 0x01, 9));

    // The editing lock.
    panel_->SetSaveButtonsEnabled(false);
    // The lock covers save, cancel and save-to-device; the default button stays enabled.
    for (const char* name : {P::kSaveName, P::kCancelName, P::kSaveToDeviceName})
        EXPECT_FALSE(panel_->GetPart(name)->IsEnabled()) << name;
    EXPECT_TRUE(panel_->GetPart(P::kDefaultName)->IsEnabled());
    panel_->SetSaveButtonsEnabled(true);
    for (const char* name : {P::kSaveName, P::kCancelName, P::kSaveToDeviceName})
        EXPECT_TRUE(panel_->GetPart(name)->IsEnabled()) << name;
}

TEST_F(KeyPanel, AKeyPressedInTheKeyFieldBecomesTheKeyboardKey) {
    Route();
    Show(Rec(0x20, 0x00, 0x04));  // A
    ui::CEditUI* field = panel_->GetEdit(P::kKeyEditName);
    // Capturing starts only once the key field has the focus.
    EXPECT_FALSE(panel_->IsCapturing());
    UiDriver::ClickInside(field);
    ASSERT_TRUE(field->IsFocused());
    EXPECT_TRUE(panel_->IsCapturing());

    struct Case {
        const char* what;
        Qt::Key key;
        KeyCode record;
        const char* text;
        int option;
    };
    // Cases run in order without a reset, so modifiers carry over: after Shift alone sets option 2
    // and byte1 0x02, F5 and Left keep it. Tab is captured instead of moving the focus.
    const Case cases[] = {
        {"B", Qt::Key_B, Rec(0x20, 0x00, 0x05), "keyboard_key_B", 0},
        {"Tab is taken, not a move of the focus", Qt::Key_Tab, Rec(0x20, 0x00, 0x2B), "keyboard_key_Tab", 0},
        {"left Shift: the modifier alone", Qt::Key_Shift, Rec(0x20, 0x02, 0x00), "", 2},
        {"F5 with Shift", Qt::Key_F5, Rec(0x20, 0x02, 0x3E), "keyboard_key_F5", 2},
        {"an arrow key (extended)", Qt::Key_Left, Rec(0x20, 0x02, 0x50), "keyboard_key_Left", 2},
    };
    for (const Case& c : cases) {
        window_.notifications.clear();
        // Sent to the window rather than the field, so the focus decides which control takes the
        // key.
        QTest::keyClick(Window(), c.key);
        LayoutWindow::Settle();
        EXPECT_EQ(panel_->Record().current, c.record) << c.what;
        EXPECT_EQ(field->GetTextKey(), c.text) << c.what;
        for (int option = 0; option < devices::kModifierOptionCount; ++option)
            EXPECT_EQ(panel_->GetModifierOption(option)->IsSelected(), option == c.option) << c.what << " " << option;
        // Each captured key sends exactly one captured notification, from the key field, which
        // Route turns into Apply.
        EXPECT_EQ(window_.Senders(P::kCapturedNotify), std::vector<std::string>{P::kKeyEditName}) << c.what;
        // The field keeps the focus, so the next key is captured too.
        EXPECT_TRUE(field->IsFocused()) << c.what;
    }
    // A key that no key record can hold changes nothing.
    window_.notifications.clear();
    QTest::keyClick(Window(), Qt::Key_VolumeUp);
    LayoutWindow::Settle();
    // The record stays at the last case's Shift + Left, 0x02 0x50.
    EXPECT_EQ(panel_->Record().current, Rec(0x20, 0x02, 0x50));
    EXPECT_EQ(window_.Count(P::kCapturedNotify), 0u);

    // Leaving the field ends the capture.
    UiDriver::Click(window_.FindControl("elsewhere"));
    EXPECT_FALSE(panel_->IsCapturing());
    QTest::keyClick(Window(), Qt::Key_C);
    LayoutWindow::Settle();
    // With the capture ended, the C press is not taken.
    EXPECT_EQ(panel_->Record().current, Rec(0x20, 0x02, 0x50));

    // The input hook's path: a keystroke record, C (scan 0x2E); releases
    // and other families are not taken.
    KeyboardEventRecord c;
    c.scanCode = 0x2E;
    c.flags = kKeyFlagUp;
    // kKeyFlagUp marks a release, which CaptureKeyPress declines by returning false.
    EXPECT_FALSE(panel_->CaptureKeyPress(c));
    c.flags = 0;
    EXPECT_TRUE(panel_->CaptureKeyPress(c));
    // Scan 0x2E gives key byte 0x06, and the Shift from before stays in byte1.
    EXPECT_EQ(panel_->Record().current, Rec(0x20, 0x02, 0x06));
    Show(Rec(0x30, 0xE9, 0x00));
    // The (scan, flags) form declines while a media record is shown, because the keyboard family
    // is not the one shown.
    EXPECT_FALSE(panel_->CaptureKeyPress(0x2E, 0));
    EXPECT_EQ(panel_->Record().current, Rec(0x30, 0xE9, 0x00));
}

TEST_F(KeyPanel, RefreshingSendsNothingTheMainWindowWouldRoute) {
    const KeyCode records[] = {kDefault,          Rec(0x10, 0x02, 0x01), Rec(0x11, 0x37, 0x85),
                               Rec(0x12, 0, 0xFF), Rec(0x13, 2, 0),      Rec(0x14, 20, 3),
                               Rec(0x20, 1, 6),   Rec(0x30, 0xE9, 0),    Rec(0x40, 4, 0),
                               Rec(0x71, 1, 4),   Rec(0x72, 1, 0),       Rec(0xB0, 1, 0x1B),
                               Rec(0x16, 0x1B, 0)};
    // Every programmatic call below, for records of each family, must send only notification types
    // the main window ignores; a routed type would turn a refresh into a user change.
    window_.notifications.clear();
    for (const KeyCode& record : records) {
        Show(record);
        panel_->ShowDefault();
        panel_->Cancel();
        // Macro names, variant and layout visibility are changed and changed back, so each refresh
        // path runs with a record shown.
        panel_->SetMacroNames({"One", "Two"});
        panel_->SetVariant(DeviceKind::Keyboard);
        panel_->SetVariant(DeviceKind::Mouse);
        panel_->ShowLayout(false);
        panel_->ShowLayout(true);
        panel_->SetSaveButtonsEnabled(false);
        panel_->SetSaveButtonsEnabled(true);
        EXPECT_TRUE(panel_->Apply(P::kSaveName));
    }
    LayoutWindow::Settle();
    for (const auto& n : window_.notifications)
        EXPECT_EQ(kRoutedTypes.count(n.type), 0U) << n.type << " from " << n.sender;

    // With the keyboard in a field of the shown family, showing another
    // record of it keeps the field and the caret.
    Show(Rec(0x11, 0x00, 0x05));
    ui::CEditUI* count = panel_->GetEdit(P::kTiltCountEditName);
    UiDriver::ClickInside(count);
    ASSERT_TRUE(count->IsFocused());
    window_.notifications.clear();
    // Same family, another record: the focused count field is updated in place and shows 8 from
    // byte0 0x88, the direction bit dropped.
    Show(Rec(0x11, 0x12, 0x88));
    LayoutWindow::Settle();
    EXPECT_EQ(count->GetText(), "8");
    EXPECT_TRUE(count->IsFocused());
    for (const auto& n : window_.notifications)
        EXPECT_EQ(kRoutedTypes.count(n.type), 0U) << n.type << " from " << n.sender;
}

TEST_F(KeyPanel, AKeyboardIsOfferedNeitherDpiNorGunKeys) {
    panel_->SetVariant(DeviceKind::Keyboard);
    Show(Rec(0x30, 0xE9, 0x00));
    ui::CComboUI* functions = panel_->GetCombo(P::kFunctionComboName);
    // The keyboard variant hides DPI (4) and gun (10); the raw family (12) is hidden too because a
    // media record is shown.
    for (int family = 0; family < devices::kKeyFamilyCount; ++family)
        EXPECT_EQ(Offered(panel_, family), family != 4 && family != 10 && family != 12)
            << "family " << family;
    // A record of a family not offered is still shown.
    Show(Rec(0x13, 1, 0));
    EXPECT_EQ(ShownFamily(panel_), 4);
    EXPECT_EQ(Shown(panel_, P::kDpiComboName), "0");
    panel_->SetVariant(DeviceKind::Mouse);
    EXPECT_TRUE(Offered(panel_, 10));
    // Switching the variant back keeps the DPI item selected.
    EXPECT_EQ(functions->GetCurSel(), FamilyItem(panel_, 4));
}

TEST_F(KeyPanel, MacroNamesAreTheItemsAndAMacroRecordIsShownAgainstThem) {
    // Macro index 4 has no item among the three names, so the combo shows no selection.
    Show(Rec(0x70, 4, 1));
    EXPECT_EQ(Shown(panel_, P::kMacroComboName), "-1") << "only three macros";
    panel_->SetMacroNames({"a", "b", "c", "d", "e"});
    EXPECT_EQ(panel_->GetCombo(P::kMacroComboName)->GetCount(), 5);
    EXPECT_EQ(panel_->GetCombo(P::kMacroComboName)->GetItemAt(4)->GetText(), "e");
    // Setting five names refills the combo and reselects index 4 from the shown record, leaving
    // the record itself unchanged.
    EXPECT_EQ(Shown(panel_, P::kMacroComboName), "4");
    EXPECT_EQ(Shown(panel_, P::kMacroEndComboName), "1");
    EXPECT_EQ(panel_->Record().current, Rec(0x70, 4, 1));
}

TEST_F(KeyPanel, NoKeyShowsTheHint) {
    // Before any key is shown, the layout is hidden behind the pick hint, and Apply and
    // CaptureKeyPress both decline because there is no key to change.
    EXPECT_FALSE(panel_->GetPart(P::kLayoutName)->IsVisible());
    EXPECT_TRUE(panel_->GetPart(P::kPickHintName)->IsVisible());
    EXPECT_FALSE(panel_->Apply(P::kMouseKeyComboName)) << "no key to change";
    EXPECT_FALSE(panel_->CaptureKeyPress(0x2E, 0));
    Show(kDefault);
    panel_->ShowLayout(false);
    EXPECT_FALSE(panel_->GetPart(P::kLayoutName)->IsVisible());
    panel_->ShowLayout(true);
    EXPECT_TRUE(panel_->GetPart(P::kLayoutName)->IsVisible());
}

TEST(KeyPanelTag, TheLayoutTagMakesThePanel) {
    // Registering the panel controls lets the layout parser build the panel from a KeySetControl
    // tag.
    RegisterPanelControls();
    LayoutWindow window(
        R"(<Window size="340,500"><VerticalLayout><KeySetControl name="page"/></VerticalLayout></Window>)");
    ASSERT_TRUE(window.Open(340, 500)) << window.GetSkinError();
    auto* panel = dynamic_cast<P*>(window.FindControl("page"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->ControlsFound()) << panel->GetLayoutError();
    EXPECT_EQ(panel->GetClass(), "KeySetControl");
    // CreateIn declines a holder that is an edit and returns null.
    EXPECT_EQ(P::CreateIn(panel->GetEdit(P::kKeyEditName)), nullptr) << "an edit holds no panel";
    window.DestroyWindow();
}

// ---- texts -----------------------------------------------------------------

std::map<std::string, std::string> LoadLanguage(const std::string& file) {
    // Reads each Text element's id and value under a Language root. A repeated id keeps its last
    // value, and a file that fails to load fails the test and yields an empty map.
    std::map<std::string, std::string> texts;
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(file.c_str())) << file;
    for (const pugi::xml_node& text : doc.child("Language").children("Text"))
        texts[text.attribute("id").as_string()] = text.attribute("value").as_string();
    return texts;
}

// NURAK_SOURCE_DIR must expand to a string literal, since it is joined to the path by
// adjacent-literal concatenation.
const std::string kSkin = NURAK_SOURCE_DIR "/skin/";

TEST(KeyPanelSkin, EveryTextKeyIsInBothLanguages) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((kSkin + "XML/CustomControlXML/KeySetControl.xml").c_str()));
    std::set<std::string> keys;
    // Gathers the keys of every element marked resourcetext='true' from its text, tooltip and
    // tipvalue attributes, skipping empty ones.
    for (const pugi::xpath_node& n : doc.select_nodes("//*[@resourcetext='true']"))
        for (const char* attribute : {"text", "tooltip", "tipvalue"})
            if (const std::string key = n.node().attribute(attribute).as_string(); !key.empty()) keys.insert(key);
    // What the panel puts into its combos and the key field, and what the
    // key list shows.
    for (const std::string& key : devices::KeyFunctionLabelKeys()) keys.insert(key);
    // A floor on the count, so a query or file that matches nothing cannot pass the check below
    // vacuously.
    EXPECT_GT(keys.size(), 200u);
    // Each key must exist in both the English and the Chinese file.
    for (const char* language : {"lang/en.xml", "lang/zh_CN.xml"}) {
        const auto texts = LoadLanguage(kSkin + language);
        for (const std::string& key : keys) EXPECT_TRUE(texts.count(key)) << key << " missing from " << language;
    }
}

TEST(KeyPanelSkin, ItemsSayWhatTheProgramReadsThemAs) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((kSkin + "XML/CustomControlXML/KeySetControl.xml").c_str()));
    const auto items = [&doc](const char* combo) {
        std::vector<pugi::xml_node> out;
        const std::string path = std::string("//Combo[@name='") + combo + "']/ListLabelElement";
        for (const pugi::xpath_node& n : doc.select_nodes(path.c_str())) out.push_back(n.node());
        return out;
    };
    // Each family once, labelled as the key list labels it.
    std::set<int> families;
    for (const pugi::xml_node& item : items(P::kFunctionComboName)) {
        // userdata is the family number; a missing one reads as -1 and then fails the
        // KeyFamilyNameKey check.
        const int family = item.attribute("userdata").as_int(-1);
        EXPECT_TRUE(families.insert(family).second) << "family " << family << " twice";
        ASSERT_NE(devices::KeyFamilyNameKey(family), nullptr) << family;
        EXPECT_STREQ(item.attribute("text").as_string(), devices::KeyFamilyNameKey(family));
    }
    // With the duplicate check above, this means every family has exactly one item.
    EXPECT_EQ(families.size(), static_cast<size_t>(devices::kKeyFamilyCount));
    struct Combo {
        const char* name;
        std::function<const char*(int)> key;
        int count;
    };
    // Each of these combos must list exactly its function's count of items, in the order the name
    // functions give, so an item's position is the value the program reads.
    const Combo combos[] = {
        {P::kTiltComboName, devices::TiltDirectionNameKey, devices::kTiltDirections},
        {P::kWheelComboName, devices::WheelDirectionNameKey, devices::kWheelDirections},
        {P::kMacroEndComboName, devices::MacroEndModeNameKey, devices::kMacroEndModes},
    };
    for (const Combo& c : combos) {
        const auto list = items(c.name);
        ASSERT_EQ(static_cast<int>(list.size()), c.count) << c.name;
        for (int i = 0; i < c.count; ++i)
            EXPECT_STREQ(list[static_cast<size_t>(i)].attribute("text").as_string(), c.key(i)) << c.name << " " << i;
    }
    // Modifier option N must carry the label key ModifierOptionNameKey(N).
    for (int option = 0; option < devices::kModifierOptionCount; ++option) {
        const std::string path = "//Option[@name='key_ComBox_check_" + std::to_string(option) + "']";
        EXPECT_STREQ(doc.select_node(path.c_str()).node().attribute("text").as_string(),
                     devices::ModifierOptionNameKey(option));
    }
}

TEST(KeyFunctionLabel, TellsTheFamilyAndTheItemInTheUsersLanguage) {
    const auto english = LoadLanguage(kSkin + "lang/en.xml");
    const auto chinese = LoadLanguage(kSkin + "lang/zh_CN.xml");
    // Builds a lookup over a language map that answers a missing key with the key in angle
    // brackets, so a missing text shows up in the compared label.
    const auto in = [](const std::map<std::string, std::string>& texts) {
        return [&texts](const std::string& key) {
            const auto it = texts.find(key);
            return it == texts.end() ? "<" + key + ">" : it->second;
        };
    };
    struct Case {
        KeyCode record;
        const char* text;
    };
    // From the cases: macro index 7 with no such name is labelled number 8, one past its index,
    // and marked deleted. Records with bits the families reject, such as modifier 0x30 or end mode
    // 7, are labelled Other function with their three bytes.
    const Case cases[] = {
        {kDefault, "Default function"},
        {Rec(0x10, 0x02, 0x01), "Mouse button: Right button"},
        {Rec(0x11, 0x37, 0x85), "Tilt left/right: Tilt right, count 5"},
        {Rec(0x12, 0x00, 0xFD), "Wheel up/down: Scroll down, count 3"},
        {Rec(0x13, 3, 0), "DPI: DPI cycle"},
        {Rec(0x14, 40, 7), "Fire key: 7 clicks, interval 40"},
        {Rec(0x20, 0x01, 0x06), "Keyboard key: Left Ctrl + C"},
        {Rec(0x20, 0x00, 0x3E), "Keyboard key: F5"},
        {Rec(0x20, 0x04, 0x00), "Keyboard key: Left Alt"},
        {Rec(0x20, 0x00, 0x00), "Keyboard key: no key"},
        {Rec(0x30, 0xE9, 0x00), "Media / web: Volume up"},
        {Rec(0x40, 0x01, 0x00), "System: Power off"},
        {Rec(0x70, 1, 1), "Macro: Jump, Repeat while held"},
        {Rec(0x71, 0, 5), "Macro: Reload, count 5"},
        {Rec(0x70, 7, 0), "Macro: macro no. 8 (deleted)"},
        {Rec(0x72, 0, 0), "Gun key: Gun 1"},
        {Rec(0xB0, 0x01, 0x1B), "Key combination: Left Ctrl + X"},
        {Rec(0xA0, 0x01, 0x00), "Other function: A0 01 00"},
        {Rec(0x20, 0x30, 0x04), "Other function: 20 30 04"},
        {Rec(0x70, 0, 7), "Other function: 70 00 07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(devices::KeyFunctionLabel({c.record, kDefault}, kMacros, in(english)), c.text) << c.text;
    // The same labels from the Chinese texts, with a macro's own name kept as given.
    EXPECT_EQ(devices::KeyFunctionLabel({Rec(0x10, 0x02, 0x01), kDefault}, kMacros, in(chinese)), "鼠标按键: 右键");
    EXPECT_EQ(devices::KeyFunctionLabel({Rec(0x71, 2, 3), kDefault}, kMacros, in(chinese)), "宏: Spray, 3 次");
}

}  // namespace
}  // namespace nurak::panels
