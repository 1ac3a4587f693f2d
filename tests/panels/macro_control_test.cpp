// The macro page offscreen over real macro files: the library operations
// with what the device control and the key panel are told (a deletion
// only once it happened), the event list edited through the panel and
// saved after each change, the cursor distances a row can hold, the menu,
// imports and exports, the delay fields, a recording that outlives its
// page, the notifications the panel never sends, and the layout in both
// languages.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <QApplication>
#include <QMenu>
#include <QPointer>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "controls/combo_edit_container_element.h"
#include "devices/key_names.h"
#include "fake_capture_backend.h"
#include "panels/device_hook.h"
#include "panels/key_set_control.h"
#include "panels/macro_control.h"
#include "profile/json_file_store.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "panels/skin_checks.h"
#include "ui/edit.h"
#include "ui/list.h"
#include "ui/option.h"
#include "ui/paint_support.h"
#include "ui/resource_manager.h"
#include "ui/window_messages.h"

namespace nurak::panels {
namespace {

namespace fs = std::filesystem;
using nurak::testing::FakeCaptureBackend;
using nurak::testing::FakeCaptureState;
using nurak::testing::ExpectNamedForScreenReaders;
using nurak::testing::ExpectTextFits;
using nurak::testing::ForEachControl;
using nurak::testing::LayoutWindow;
using nurak::testing::UiDriver;
using profile::MacroEventRow;
using P = CMacroControlUI;

// Root of the skin folder, read from disk by the last test for the layout and menu XML and the
// language files. The macro must expand to a string literal, because the two are joined by literal
// concatenation.
const std::string kSkin = NURAK_SOURCE_DIR "/skin/";

// A device page as far as the panel is concerned, with the key panel
// beside it and a button a click can move the focus to.
std::string Page(int width, int height) {
    // Opening the window one pixel taller than `height` gives the macro panel exactly `height`,
    // because the HorizontalLayout below it takes 1 pixel. The layout test relies on this: it
    // opens 1000x469 to measure a 1000x468 panel.
    return R"(<Window size=")" + std::to_string(width) + "," + std::to_string(height) + R"(">
    <Font id="0" size="15" default="true"/><Font id="1" size="13"/><Font id="2" size="16" bold="true"/>
    <VerticalLayout>
      <Container name="MacroControlItem"/>
      <HorizontalLayout height="1">
        <Container name="KeySetControlItem"/>
        <Button name="elsewhere"/>
      </HorizontalLayout>
    </VerticalLayout></Window>)";
}

// What the main window routes to a save, a selection or a write.
const std::set<std::string> kRoutedTypes = {"itemselect", "selectchanged", "textchanged", "click",
                                            "killfocus",  "return",        "valuechanged"};

// Reads the whole file as text, then parses it. Saved macros and exports are compared as JSON
// values this way rather than as raw text.
Json::Value ReadJson(const fs::path& file) {
    return profile::ParseJsonText(testing::ReadFileText(file));
}

// A ".mac" with key events of the given buttons (each pressed), delays 10, 20, ...
std::string MacText(const std::vector<int>& buttons, const std::string& name = "stored") {
    // Builds the document field by field and formats it with the profile's own writer, so the
    // panel reads it as it would read one of its own files.
    Json::Value root(Json::objectValue);
    root["MacroName"] = name;
    root["Guid"] = "somewhere-else";
    root["Version"] = 64;
    root["Events"] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < buttons.size(); ++i) {
        Json::Value e(Json::objectValue);
        e["Action"] = "down";
        e["Button"] = buttons[i];
        e["Type"] = 10;
        // Delays are written as strings, as the macro files hold them. For i = 0, 1, 2 this gives
        // "10", "20", "30"; later tests expect the third row's delay to read "30".
        e["Delay"] = std::to_string(10 * (i + 1));
        root["Events"].append(e);
    }
    return profile::FormatJsonText(root);
}

// The buttons of a file's events as digits: "1234".
std::string Digits(const Json::Value& mac) {
    // Concatenates each event's Button with no separator. Buttons of 4, 5, 6 give "456". A
    // two-digit button would run into its neighbours, so the tests here use single-digit ones.
    std::string out;
    for (const Json::Value& e : mac["Events"]) out += std::to_string(e["Button"].asInt());
    return out;
}

// Loads a language file of the skin for the test's life; the texts are
// emptied afterwards, as the other tests expect.
class ScopedLanguage {
  public:
    // ReloadText after loading pushes the new texts into live controls. `loaded` keeps the result
    // of LoadLanguage so the test can assert on it instead of failing later on missing texts.
    explicit ScopedLanguage(const char* file) {
        loaded = ui::CResourceManager::GetInstance()->LoadLanguage(file);
        ui::CResourceManager::GetInstance()->ReloadText();
    }
    // Loads a language with no Text entries to clear the texts. The file lives in folder_, which
    // is a member, so it is destroyed only after this body finishes and still exists while it is
    // loaded.
    ~ScopedLanguage() {
        const fs::path none = folder_.path() / "none.xml";
        testing::WriteFileText(none, "<Language name=\"none\"/>");
        ui::CResourceManager::GetInstance()->LoadLanguage(none.string());
        ui::CResourceManager::GetInstance()->ReloadText();
    }
    bool loaded = false;

  private:
    // Owns the temporary folder that holds the empty language file for the destructor.
    testing::TempDir folder_;
};

class MacroPanel : public ::testing::Test {
  protected:
    // Order matters here. The window must be open before the holder can be found, and the backend,
    // clock, listeners, folder and key panel are all set before LoadMacroList. That first load
    // therefore reads the empty folder and reports to the key panel, and the page starts with no
    // macro selected.
    void SetUp() override {
        // The macro folder sits one level inside the temporary directory. Import sources and
        // export targets go in dir_ beside it, so listing folder_ shows only what the panel itself
        // wrote.
        folder_ = dir_.path() / "device";
        fs::create_directories(folder_);
        ASSERT_TRUE(window_.Open(1000, 480)) << window_.GetSkinError();
        panel_ = P::CreateIn(window_.FindControl(P::kHolderName));
        ASSERT_NE(panel_, nullptr);
        ASSERT_TRUE(panel_->ControlsFound()) << panel_->GetLayoutError();
        keys_ = CKeySetControlUI::CreateIn(window_.FindControl(CKeySetControlUI::kHolderName));
        ASSERT_NE(keys_, nullptr);
        panel_->SetCaptureBackend(std::make_unique<FakeCaptureBackend>(state_));
        // The clock reads now_ through `this` at each call. No test here changes now_, so the
        // panel always sees 0.
        panel_->SetClock([this] { return now_; });
        // Each library change the panel reports is kept in order; Kinds() turns the list into a
        // string for comparison.
        panel_->SetLibraryListener([this](const MacroLibraryChange& c) { changes_.push_back(c); });
        panel_->SetRecordingListener([this](bool on) { recording_.push_back(on); });
        panel_->SetMacroFolder(folder_);
        panel_->SetKeyPanel(keys_);
        panel_->LoadMacroList();
        LayoutWindow::Settle();
    }
    // One recording test destroys the window itself before this runs.
    void TearDown() override { window_.DestroyWindow(); }

    // The panel names each macro's file after its library guid plus ".mac". at() throws on a bad
    // index, which fails the test instead of reading past the rows.
    fs::path MacFile(int macro) const {
        return folder_ / (panel_->Library().Rows().at(static_cast<size_t>(macro)).guid + ".mac");
    }
    // A macro named `name` whose file holds key events of `buttons`, shown.
    void AddMacro(const std::vector<int>& buttons) {
        // NewMacro returns the new name and selects the macro; an empty string means refused. Its
        // file is then overwritten with the wanted events, and OnMacroSelected reloads the event
        // list from that file. Finally the recorded changes are cleared so each test sees only the
        // changes it causes.
        ASSERT_FALSE(panel_->NewMacro().empty());
        testing::WriteFileText(MacFile(panel_->GetSelectedMacro()), MacText(buttons));
        panel_->OnMacroSelected();
        ASSERT_EQ(panel_->Events().Count(), static_cast<int>(buttons.size()));
        changes_.clear();
    }
    // The names in the order the list shows them, read from the list items rather than the
    // library.
    std::vector<std::string> ListedNames() const {
        std::vector<std::string> names;
        for (int i = 0; i < panel_->GetNameList()->GetCount(); ++i)
            names.push_back(panel_->GetNameList()->GetItemAt(i)->GetText());
        return names;
    }
    // Renders changes as "kind index" joined by commas. For example, an add at 1 followed by a
    // rename of 1 gives "added 1,renamed 1".
    std::string Kinds() const {
        std::string out;
        for (const MacroLibraryChange& c : changes_) {
            // The enum's integer value indexes this array, so the names must stay in the enum's
            // order: events, added, removed, renamed.
            const char* kind[] = {"events", "added", "removed", "renamed"};
            out += std::string(out.empty() ? "" : ",") + kind[static_cast<int>(c.kind)] + " " +
                   std::to_string(c.index);
        }
        return out;
    }
    // Only used with names of edit fields in the layout; the cast does not check the control's
    // type.
    ui::CEditUI* Field(const char* name) const { return static_cast<ui::CEditUI*>(panel_->GetPart(name)); }
    ui::CEditUI* Delay(int row) const { return panel_->GetRow(row)->GetDelayEdit(); }

    testing::TempDir dir_;
    fs::path folder_;
    // Built from the member initializer with the fixture's base size. SetUp opens it at the same
    // 1000x480.
    LayoutWindow window_{Page(1000, 480)};
    P* panel_ = nullptr;
    CKeySetControlUI* keys_ = nullptr;
    // Shared between the fixture and the backend handed to the panel. Tests can then inject key
    // events and read the capture count after the panel owns the backend.
    std::shared_ptr<FakeCaptureState> state_ = std::make_shared<FakeCaptureState>();
    uint32_t now_ = 0;
    std::vector<MacroLibraryChange> changes_;
    std::vector<bool> recording_;
};

// ---- the library -----------------------------------------------------------

TEST_F(MacroPanel, AddRenameAndDeleteKeepTheKeyPanelAndDeviceInStep) {
    // After loading an empty folder nothing is selected, and the index is -1.
    EXPECT_EQ(panel_->GetSelectedMacro(), -1);
    EXPECT_FALSE(panel_->GetPart(P::kActionLayoutName)->IsEnabled()) << "nothing to edit without a macro";
    // New macros are numbered from 1, and each new one becomes the selection, so the second sits
    // at row 1.
    EXPECT_EQ(panel_->NewMacro(), "macro_1");
    EXPECT_EQ(panel_->NewMacro(), "macro_2");
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"macro_1", "macro_2"}));
    EXPECT_EQ(panel_->GetNameList()->GetCurSel(), 1);
    EXPECT_EQ(keys_->MacroNames(), (std::vector<std::string>{"macro_1", "macro_2"}));
    EXPECT_TRUE(panel_->GetPart(P::kActionLayoutName)->IsEnabled());
    // Each list item carries its macro's guid as user data, matching the library row at the same
    // index.
    EXPECT_EQ(panel_->GetNameList()->GetItemAt(1)->GetUserData(), panel_->Library().Rows()[1].guid);

    // Renaming: the typed name; a taken one in other letters, an empty one.
    Field(P::kNameEditName)->SetText("Reload");
    // Preset to a value RenameMacro never returns, to show the call always writes the index.
    int index = -2;
    // A successful rename returns the new name, reports the renamed row, and empties the name
    // field.
    EXPECT_EQ(panel_->RenameMacro(index), "Reload");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(Field(P::kNameEditName)->GetText(), "");
    Field(P::kNameEditName)->SetText("MACRO_1");
    // "MACRO_1" differs from "macro_1" only in letter case and is still refused. The result is an
    // empty string, and the index stays on the selected row.
    EXPECT_EQ(panel_->RenameMacro(index), "");
    EXPECT_EQ(index, 1) << "the name is taken";
    Field(P::kNameEditName)->SetText("");
    // An empty name gives the text "IsEmpty" and an index of -1, and the list is left as it was.
    EXPECT_EQ(panel_->RenameMacro(index), "IsEmpty");
    EXPECT_EQ(index, -1);
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"macro_1", "Reload"}));
    EXPECT_EQ(keys_->MacroNames(), (std::vector<std::string>{"macro_1", "Reload"}));

    // Deleting the first: the second moves up and is shown.
    testing::WriteFileText(MacFile(1), MacText({5, 6}));
    const fs::path first = MacFile(0);
    testing::WriteFileText(first, MacText({4}));
    ASSERT_TRUE(panel_->SelectMacro(0));
    // DeleteMacro returns the index it removed and also deletes the macro's file.
    EXPECT_EQ(panel_->DeleteMacro(), 0);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Reload"}));
    EXPECT_EQ(keys_->MacroNames(), (std::vector<std::string>{"Reload"}));
    EXPECT_EQ(panel_->GetSelectedMacro(), 0);
    EXPECT_EQ(panel_->Events().Count(), 2) << "the macro now first is shown";
    // Deleting the only macro left again returns 0. The selection then becomes -1, and the editing
    // area is disabled again.
    EXPECT_EQ(panel_->DeleteMacro(), 0);
    EXPECT_EQ(panel_->GetSelectedMacro(), -1);
    EXPECT_FALSE(panel_->GetPart(P::kActionLayoutName)->IsEnabled());
    // With nothing selected there is nothing to delete; it returns -1 and reports no change.
    EXPECT_EQ(panel_->DeleteMacro(), -1);
    // Only the operations that took effect appear: two adds, the one successful rename, and two
    // removals. The refused renames and the empty delete are absent.
    EXPECT_EQ(Kinds(), "added 0,added 1,renamed 1,removed 0,removed 0");
}

// The host renumbers the macro keys with the index DeleteMacro gives: a
// deletion that did not happen must give none.
TEST_F(MacroPanel, AFailedDeletionTellsNoIndex) {
    AddMacro({4, 5});
    AddMacro({6});
    ASSERT_TRUE(panel_->SelectMacro(0));
    // Cleared after selecting, so any change seen below can only come from the failed deletion.
    changes_.clear();
    // The library can no longer be written.
    const fs::path library = folder_ / "macro.config";
    fs::remove(library);
    fs::create_directories(library / "keep");
    EXPECT_EQ(panel_->DeleteMacro(), -1);
    // The failure is reported through the message key, and the list, the key panel, the macro's
    // file and its shown events all stay as they were.
    EXPECT_EQ(panel_->LastMessageKey(), P::kSaveFailedKey);
    EXPECT_TRUE(changes_.empty());
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"macro_1", "macro_2"}));
    EXPECT_EQ(keys_->MacroNames(), (std::vector<std::string>{"macro_1", "macro_2"}));
    EXPECT_TRUE(fs::exists(MacFile(0))) << "the events of a macro still listed stay";
    EXPECT_EQ(panel_->Events().Count(), 2);
}

TEST_F(MacroPanel, TheFiftyFirstMacroIsRefused) {
    // Fills the library to its limit. Each creation must succeed, and the failing iteration is
    // printed.
    for (int i = 0; i < profile::kMaxMacros; ++i) ASSERT_FALSE(panel_->NewMacro().empty()) << i;
    changes_.clear();
    // The import source is prepared first, to show the limit also blocks importing, not just
    // creating.
    const fs::path import = dir_.path() / "in.mac";
    testing::WriteFileText(import, MacText({4}));
    EXPECT_EQ(panel_->NewMacro(), "");
    EXPECT_EQ(panel_->LastMessageKey(), P::kLimitKey);
    EXPECT_EQ(panel_->ImportMacro(import), "");
    EXPECT_EQ(panel_->LastMessageKey(), P::kLimitKey);
    // The refusals leave the count at the limit and report no change.
    EXPECT_EQ(panel_->GetNameList()->GetCount(), profile::kMaxMacros);
    EXPECT_TRUE(changes_.empty());
}

// ---- the event list, saved after every change -------------------------------

TEST_F(MacroPanel, ListEditsThroughTheButtonsAreSavedAtOnce) {
    AddMacro({1, 2, 3, 4});
    // Each step describes one click and button press, with the file's buttons and the selected row
    // expected afterwards.
    struct Step {
        const char* what;
        int click;  // the row the user clicks first; -1: none
        const char* button;
        const char* saved;  // the file's buttons afterwards
        int selected;
    };
    // Trace from "1234". Up on row 2 gives "1324" and row 1 is selected. Down on row 0 gives
    // "3124", row 1. Top on row 3 gives "4312", row 0. Bottom on row 1 gives "4123", row 3.
    // Deleting row 1 gives "423" and the next row takes row 1. Up on row 0 changes nothing. Delete
    // all empties the list and clears the selection.
    const Step steps[] = {
        {"up", 2, P::kUpName, "1324", 1},
        {"down", 0, P::kDownName, "3124", 1},
        {"top", 3, P::kTopName, "4312", 0},
        {"bottom", 1, P::kBottomName, "4123", 3},
        {"delete", 1, P::kDeleteRowName, "423", 1},
        {"up on the first row changes nothing", 0, P::kUpName, "423", 0},
        {"delete all", 1, P::kDeleteAllName, "", -1},
    };
    for (const Step& s : steps) {
        if (s.click >= 0) UiDriver::Click(panel_->GetRow(s.click));
        // The click must select the row before the button is pressed; otherwise the button would
        // act on a stale selection.
        ASSERT_EQ(panel_->GetActionList()->GetCurSel(), s.click) << s.what;
        ASSERT_TRUE(panel_->OnButton(s.button)) << s.what;
        EXPECT_EQ(Digits(ReadJson(MacFile(0))), s.saved) << s.what;
        EXPECT_EQ(panel_->GetActionList()->GetCurSel(), s.selected) << s.what;
        // Each button here is one digit, so the shown row count equals the length of the expected
        // digit string.
        EXPECT_EQ(panel_->GetActionList()->GetCount(), static_cast<int>(std::string(s.saved).size()))
            << s.what;
    }
    // Every change that reached the file was told; the one that changed
    // nothing was not.
    EXPECT_EQ(Kinds(), "events 0,events 0,events 0,events 0,events 0,events 0");
}

TEST_F(MacroPanel, CursorMovesCarryWhatARowCanHold) {
    // Row 0 is clicked in each case, so every insert lands at index 1. Earlier inserts are pushed
    // down, and the file's event 1 is always the newest.
    AddMacro({1});
    struct Case {
        const char* what;
        const char* button;
        const char* field;
        const char* typed;
        const char* shown;  // the field afterwards
        const char* row;    // action type button delay
    };
    // The distance is stored in the event's Button member and limited to 0..255, and the field is
    // rewritten to that value. "300" and "99999999999" both become 255, and an empty field becomes
    // 0.
    const Case cases[] = {
        {"left", P::kMoveLeftName, P::kLeftDistanceName, "7", "7", "down 4 7 50"},
        {"right, too far", P::kMoveRightName, P::kRightDistanceName, "300", "255", "up 4 255 50"},
        {"up, empty", P::kMoveUpName, P::kUpDistanceName, "", "0", "down 5 0 50"},
        {"down, far beyond", P::kMoveDownName, P::kDownDistanceName, "99999999999", "255", "up 5 255 50"},
    };
    for (const Case& c : cases) {
        UiDriver::Click(panel_->GetRow(0));
        Field(c.field)->SetText(c.typed);
        ASSERT_TRUE(panel_->OnButton(c.button)) << c.what;
        EXPECT_EQ(Field(c.field)->GetText(), c.shown) << c.what;
        const Json::Value e = ReadJson(MacFile(0))["Events"][1];
        const std::string row = e["Action"].asString() + " " + std::to_string(e["Type"].asInt()) + " " +
                                std::to_string(e["Button"].asInt()) + " " + e["Delay"].asString();
        EXPECT_EQ(row, c.row) << c.what;
        // The row shows the distance.
        EXPECT_EQ(panel_->GetRow(1)->GetText2()->GetText(), std::string(c.shown)) << c.what;
    }
}

TEST_F(MacroPanel, TheActionMenuInsertsMouseButtonsAndStartsRecordings) {
    AddMacro({1, 2});
    std::vector<std::string> routed;
    // The name of the chosen command reaches the window as a pointer to a std::string in wParam.
    // The handler records it, passes it on to OnMenuCommand, and sets `handled` from the panel's
    // result.
    window_.onMessage = [&](uint32_t msg, uintptr_t wParam, intptr_t, bool& handled) -> intptr_t {
        if (msg != ui::kMenuCommandMessage) return 0;
        const std::string name = *reinterpret_cast<const std::string*>(wParam);
        routed.push_back(name);
        handled = panel_->OnMenuCommand(name);
        return 0;
    };
    // Selects row 0, opens the menu at a fixed point, finds the popup Qt reports as active, and
    // triggers the item whose object name matches.
    const auto choose = [&](const char* name) {
        UiDriver::Click(panel_->GetRow(0));
        ASSERT_TRUE(panel_->ShowActionMenu({300, 200}));
        LayoutWindow::Settle();
        // A QPointer goes null if the menu is deleted after the trigger, so the close below is
        // skipped instead of touching a destroyed menu.
        QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_FALSE(menu.isNull());
        QAction* action = menu->findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
        LayoutWindow::Settle();
        if (!menu.isNull()) menu->close();
        LayoutWindow::Settle();
    };
    // The menu's command name matches the one recorded for the window, so the choice travelled
    // through the window's message route.
    choose("back_click");
    EXPECT_EQ(routed, std::vector<std::string>{"back_click"});
    const Json::Value events = ReadJson(MacFile(0))["Events"];
    // The two events plus a click inserted after row 0 make four: a down at 1 and its up at 2,
    // both with the same button.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1]["Button"].asInt(), 8);
    EXPECT_EQ(events[1]["Action"].asString(), "down");
    EXPECT_EQ(events[2]["Button"].asInt(), 8);
    EXPECT_EQ(events[2]["Action"].asString(), "up");
    EXPECT_EQ(panel_->GetRow(1)->GetText1()->GetTextKey(), "mouse_key_back");

    // This command name is used exactly as the menu defines it.
    choose("redio_later_ignore_time");
    // Starting a recording from the menu takes one keyboard capture on the backend.
    EXPECT_TRUE(panel_->IsRecording());
    EXPECT_EQ(state_->keyboardCaptures, 1);
    // While recording the menu does not open.
    EXPECT_FALSE(panel_->ShowActionMenu({300, 200}));
    panel_->StopRecording();
    // The recording listener heard the start and the stop, in that order.
    EXPECT_EQ(recording_, (std::vector<bool>{true, false}));
}

// ---- files ------------------------------------------------------------------

TEST_F(MacroPanel, ImportThenExportGivesTheFileBackAndTypedDelaysGoOut) {
    AddMacro({4});
    const fs::path source = dir_.path() / "from elsewhere.mac";
    // Members the editor does not know, and a delay above 16 bits.
    const std::string text = R"({
  "MacroName" : "Burst",
  "Guid" : "not-ours",
  "Version" : 64,
  "Note" : "kept",
  "Events" : [
    { "Action" : "down", "Button" : 1, "Type" : 1, "Delay" : "70000", "Extra" : true },
    { "Action" : "up", "Button" : 1, "Type" : 1, "Delay" : "15" },
    { "Action" : "down", "Button" : 12, "Type" : 4, "Delay" : "0" }
  ]
})";
    testing::WriteFileText(source, text);
    // The imported macro gets the panel's next generated name, not the file's "Burst". It is added
    // at row 1 and selected.
    EXPECT_EQ(panel_->ImportMacro(source), "macro_2");
    EXPECT_EQ(Kinds(), "added 1");
    EXPECT_EQ(panel_->GetSelectedMacro(), 1);
    ASSERT_EQ(panel_->Events().Count(), 3);
    // The delay field shows at most 65535, even though the file holds 70000.
    EXPECT_EQ(Delay(0)->GetText(), "65535");
    EXPECT_EQ(panel_->GetRow(2)->GetText2()->GetText(), "12");
    EXPECT_EQ(panel_->GetRow(2)->GetText1()->GetTextKey(), "mouse_move_to_left_text");

    const fs::path out = dir_.path() / "out.mac";
    ASSERT_TRUE(panel_->ExportMacro(out));
    // Nothing was edited, so the export writes the imported text unchanged. That includes the
    // unknown "Note" and "Extra" members and the 70000 delay the field shows as 65535.
    EXPECT_EQ(testing::ReadFileText(out), text) << "an untouched macro goes out as it came in";

    // A delay typed and not yet saved goes out with the file.
    Delay(1)->SetText("40");
    ASSERT_TRUE(panel_->ExportMacro(out));
    const Json::Value exported = ReadJson(out);
    EXPECT_EQ(exported["Events"][1]["Delay"].asString(), "40");
    EXPECT_EQ(exported["Events"][0]["Delay"].asString(), "65535");
    EXPECT_TRUE(exported["Events"][0]["Extra"].asBool());
    EXPECT_EQ(exported["MacroName"].asString(), "macro_2");
    EXPECT_EQ(ReadJson(MacFile(1)), exported);
}

TEST_F(MacroPanel, ImportsRefuseWhatIsNoMacroTheEditorCanHold) {
    AddMacro({4});
    // The loop runs through i == kMaxMacroEvents, so the list holds one event more than a macro
    // may.
    std::string tooMany = R"({"Events":[)";
    for (int i = 0; i <= kMaxMacroEvents; ++i)
        tooMany += std::string(i ? "," : "") + R"({"Action":"down","Button":4,"Type":10,"Delay":"1"})";
    tooMany += "]}";
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"no JSON", "not json"},
        {"a list", "[1, 2]"},
        {"no events", R"({"MacroName":"x"})"},
        {"events as an object", R"({"Events":{"0":{"Action":"down","Button":4,"Type":10,"Delay":"1"}}})"},
        {"events as text", R"({"Events":"down"})"},
        {"more events than a macro holds", tooMany},
    };
    // Lists the file names in the macro folder, so each refused import can be shown to have
    // written nothing there.
    const auto files = [this] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> before = files();
    for (const Case& c : cases) {
        const fs::path source = dir_.path() / "in.mac";
        testing::WriteFileText(source, c.text);
        EXPECT_EQ(panel_->ImportMacro(source), "") << c.what;
        // Every refused case sets the same message key.
        EXPECT_EQ(panel_->LastMessageKey(), P::kImportRefusedKey) << c.what;
        EXPECT_EQ(files(), before) << c.what;
    }
    EXPECT_EQ(ListedNames(), std::vector<std::string>{"macro_1"});
    EXPECT_TRUE(changes_.empty());
    // An empty path is refused as well; the message is not checked for it.
    EXPECT_EQ(panel_->ImportMacro(""), "");

    // An empty event list is a macro.
    const fs::path empty = dir_.path() / "empty.mac";
    testing::WriteFileText(empty, R"({"Events":[]})");
    // An empty event list is accepted as a macro and clears the last message key.
    EXPECT_EQ(panel_->ImportMacro(empty), "macro_2");
    EXPECT_EQ(panel_->LastMessageKey(), "");
}

TEST_F(MacroPanel, DelayFieldsAreSavedAndRevertedAsTheUserAsks) {
    AddMacro({4, 5, 6});
    // An emptied field is saved as 0 and shows it; a number too large is cut.
    Delay(0)->SetText("");
    Delay(1)->SetText("70000");
    ASSERT_TRUE(panel_->SaveSelectedMacro());
    Json::Value saved = ReadJson(MacFile(0));
    EXPECT_EQ(saved["Events"][0]["Delay"].asString(), "0");
    EXPECT_EQ(saved["Events"][1]["Delay"].asString(), "65535");
    EXPECT_EQ(Delay(0)->GetText(), "0");
    EXPECT_EQ(Delay(1)->GetText(), "65535");
    // After the save, the row's user data matches the stored event's JSON text, so the row and the
    // event list agree.
    EXPECT_EQ(panel_->GetRow(1)->GetUserData(), panel_->Events().Row(1).jsonText);

    // Revert goes back to the file.
    Delay(2)->SetText("99");
    // Cancel discards the typed "99" and reloads from the file, so the field returns to the file's
    // "30" and the file is not written.
    ASSERT_TRUE(panel_->OnButton(P::kCancelName));
    EXPECT_EQ(Delay(2)->GetText(), "30");
    EXPECT_EQ(ReadJson(MacFile(0))["Events"][2]["Delay"].asString(), "30");

    // Another macro chosen: what was typed for this one is kept.
    AddMacro({7});
    ASSERT_TRUE(panel_->SelectMacro(0));
    Delay(2)->SetText("123");
    ASSERT_TRUE(panel_->SelectMacro(1));
    EXPECT_EQ(ReadJson(MacFile(0))["Events"][2]["Delay"].asString(), "123");
    // The newly shown macro has its own first delay, 10 from MacText.
    EXPECT_EQ(Delay(0)->GetText(), "10");
}

// The main window saves when a delay field loses the keyboard, also when
// that happens because the program took the field's row away.
TEST_F(MacroPanel, DelaysTypedReachTheFileThroughTheHostsRoute) {
    AddMacro({4, 5, 6});
    int routed = 0;
    // Stands in for the main window: each killfocus from a row's delay field triggers a save of
    // the selected macro.
    window_.onNotify = [&](ui::TNotifyUI& msg) {
        if (msg.sType != "killfocus" || msg.pSender == nullptr || msg.pSender->GetName() != P::kRowDelayName)
            return;
        ++routed;
        panel_->SaveSelectedMacro();
    };
    LayoutWindow::Settle();
    // Typing into the delay field and then clicking the name field moves focus away, which fires
    // killfocus. More than one may fire, hence the at-least check.
    UiDriver::ClickInside(Delay(1));
    Delay(1)->SetSelAll();
    ASSERT_TRUE(UiDriver::Type("77"));
    UiDriver::ClickInside(Field(P::kNameEditName));
    EXPECT_GE(routed, 1);
    EXPECT_EQ(ReadJson(MacFile(0))["Events"][1]["Delay"].asString(), "77");

    // The focused field's row is deleted: the save is the deletion's own.
    UiDriver::Click(panel_->GetRow(2));
    UiDriver::ClickInside(Delay(2));
    Delay(2)->SetSelAll();
    ASSERT_TRUE(UiDriver::Type("9"));
    panel_->GetActionList()->SelectItem(2, false, false);
    ASSERT_TRUE(panel_->DeleteRow());
    LayoutWindow::Settle();
    const Json::Value events = ReadJson(MacFile(0))["Events"];
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["Delay"].asString(), "10");
    EXPECT_EQ(events[1]["Delay"].asString(), "77");
    EXPECT_EQ(panel_->Events().Count(), 2);
}

TEST_F(MacroPanel, DelayFieldsTakeDigitsUpTo65535) {
    AddMacro({4});
    // These values pin the attributes each row's delay edit is built with: digits only, six
    // characters, 0 to 65535, and the row's height.
    ui::CEditUI* delay = Delay(0);
    EXPECT_EQ(delay->GetName(), P::kRowDelayName);
    EXPECT_EQ(panel_->GetRow(0)->GetName(), P::kRowName);
    EXPECT_TRUE(delay->IsNumberOnly());
    EXPECT_EQ(delay->GetMaxChar(), 6);
    EXPECT_EQ(delay->GetMinValue(), 0);
    EXPECT_EQ(delay->GetMaxValue(), 65535);
    EXPECT_EQ(delay->GetFixedHeight(), 25);
    EXPECT_EQ(delay->GetBkColor(), 0xFF444444u);
    EXPECT_EQ(panel_->GetRow(0)->GetFixedHeight(), P::kItemHeight);
}

// ---- recording and the page's life -----------------------------------------

TEST_F(MacroPanel, ARecordingStoppedFromOutsideIsSaved) {
    AddMacro({4});
    // Recording starts in the mode that records no delays.
    ASSERT_TRUE(panel_->StartRecording(kRecordNoDelays, kHookModeMacro));
    RawInputEvent e;
    e.kind = RawInputEvent::Kind::KeyDown;
    e.code = KEY_B;
    // The fake backend delivers the key to the panel; Settle lets it be processed before the stop.
    state_->key(e);
    LayoutWindow::Settle();
    // The device went away: the main window stops the recording.
    ASSERT_TRUE(panel_->StopRecording());
    EXPECT_EQ(recording_, (std::vector<bool>{true, false}));
    // The recorded key is appended after the existing event and saved, reported as one events
    // change.
    EXPECT_EQ(Digits(ReadJson(MacFile(0))), "45");
    EXPECT_EQ(Kinds(), "events 0");
    // A second stop finds nothing recording and returns false.
    EXPECT_FALSE(panel_->StopRecording());
}

TEST_F(MacroPanel, ARecordingOutlivedByItsPageIsSaved) {
    AddMacro({4});
    // The path is taken while the panel still exists, because MacFile reads the panel's library
    // and the panel goes with the window.
    const fs::path file = MacFile(0);
    ASSERT_TRUE(panel_->StartRecording(kRecordNoDelays, kHookModeMacro));
    // A press and a release each become one event, so the file gains two.
    for (bool down : {true, false}) {
        RawInputEvent e;
        e.kind = down ? RawInputEvent::Kind::KeyDown : RawInputEvent::Kind::KeyUp;
        e.code = KEY_C;
        state_->key(e);
    }
    LayoutWindow::Settle();
    // The page is destroyed with the recording still running.
    window_.DestroyWindow();
    LayoutWindow::Settle();
    EXPECT_EQ(Digits(ReadJson(file)), "466");
    // Destroying the page saved the recording and released the keyboard capture it took.
    EXPECT_EQ(state_->keyboardCaptures, 0);
}

TEST_F(MacroPanel, TheProgramFillingThePanelSendsNothingRouted) {
    // Clears notifications left over from SetUp, so only those from the operations below are
    // checked.
    window_.notifications.clear();
    AddMacro({4, 5, 6});
    AddMacro({7});
    panel_->SelectMacro(0);
    panel_->LoadMacroList();
    panel_->SelectMacro(1);
    panel_->InsertMouseEvent(kMsgLeftDown, 0);
    panel_->MoveRowTop();
    ASSERT_TRUE(panel_->StartRecording(kRecordNoDelays, kHookModeMacro));
    RawInputEvent e;
    e.kind = RawInputEvent::Kind::KeyDown;
    e.code = KEY_A;
    state_->key(e);
    LayoutWindow::Settle();
    panel_->StopRecording();
    panel_->DeleteAllRows();
    panel_->DeleteMacro();
    LayoutWindow::Settle();
    // Filling, selecting, inserting, moving, recording and deleting done by the program must emit
    // none of the types the main window acts on. That covers every notification sent from this
    // point.
    for (const testing::Notification& n : window_.notifications)
        EXPECT_FALSE(kRoutedTypes.count(n.type)) << n.type << " from " << n.sender;
}

TEST_F(MacroPanel, APageRecordingOnlyItsWindowSaysSo) {
    // The note is hidden while the backend captures more than the window.
    auto* note = panel_->GetPart(P::kWindowOnlyNoteName);
    EXPECT_FALSE(note->IsVisible());
    EXPECT_FALSE(panel_->IsCaptureWindowOnly());
    auto windowOnly = std::make_shared<FakeCaptureState>();
    windowOnly->windowOnly = true;
    // Swapping in a backend that captures only the window shows the note at once, with no reload.
    panel_->SetCaptureBackend(std::make_unique<FakeCaptureBackend>(windowOnly));
    EXPECT_TRUE(note->IsVisible());
    EXPECT_TRUE(panel_->IsCaptureWindowOnly());
}

// ---- the layout -----------------------------------------------------------------

TEST(MacroPanelSkin, TheLayoutTagMakesThePanel) {
    // The shared check is run with this panel's size and one of its field names.
    nurak::testing::ExpectTheLayoutTagMakesThePanel<P>(1000, 480, P::kFixedTimeEditName);
}

// At the page's base size and at the smallest the main window allows,
// every control lies inside its column, side by side without overlap, and
// every text shows in full, in both shipped languages; so do the names of
// every key and button a row can show, and the numbers of the fields.
TEST(MacroPanelSkin, EverythingFitsThePageInBothLanguages) {
    // Each language is loaded for one pass and emptied again when `texts` goes out of scope.
    for (const char* language : {"lang/en.xml", "lang/zh_CN.xml"}) {
        ScopedLanguage texts(language);
        ASSERT_TRUE(texts.loaded) << language;
        // The page's base size and the smallest size the main window allows. Each window is opened
        // one pixel taller for the strip below the panel.
        for (const auto& [width, height] : {std::pair{1000, 468}, std::pair{798, 400}}) {
            testing::TempDir dir;
            LayoutWindow window(Page(width, height + 1));
            ASSERT_TRUE(window.Open(width, height + 1)) << window.GetSkinError();
            P* panel = P::CreateIn(window.FindControl(P::kHolderName));
            ASSERT_NE(panel, nullptr);
            auto windowOnly = std::make_shared<FakeCaptureState>();
            windowOnly->windowOnly = true;
            // A window-only backend makes the note visible, so its text is measured too.
            panel->SetCaptureBackend(std::make_unique<FakeCaptureBackend>(windowOnly));
            panel->SetMacroFolder(dir.path());
            panel->LoadMacroList();
            ASSERT_FALSE(panel->NewMacro().empty());
            // One mouse-move row and one right-down row give the row labels and the row-1 second
            // column real texts to fit.
            ASSERT_TRUE(panel->InsertMouseEvent(kMsgMouseMove, 0));
            ASSERT_TRUE(panel->InsertMouseEvent(kMsgRightDown, 0));
            // The layout is forced and the event queue drained before any position is read.
            panel->GetManager()->UpdateLayout(true);
            LayoutWindow::Settle();
            const std::string what =
                std::string(language) + ", " + std::to_string(width) + "x" + std::to_string(height);
            const ui::UiRect area = panel->GetPos();
            EXPECT_EQ(area.width(), width) << what;
            EXPECT_EQ(area.height(), height) << what;
            ui::CControlUI* content = panel->GetPart(P::kContentName);
            ForEachControl(content, [&](ui::CControlUI* c) {
                if (!c->IsVisible() || c == content) return;
                const ui::UiRect& r = c->GetPos();
                EXPECT_GE(r.left, area.left) << what << ": " << c->GetName();
                EXPECT_LE(r.right, area.right) << what << ": " << c->GetName();
                EXPECT_LE(r.bottom, area.bottom) << what << ": " << c->GetName();
                // Spacers may shrink to nothing.
                if (!c->GetName().empty() || c->GetInterface("Label") != nullptr) {
                    EXPECT_GT(r.width(), 0) << what << ": " << c->GetName();
                }
                // Children must stay within their own parent. Direct children of the content area
                // are already checked against the panel, and children of lists are left out.
                if (ui::CControlUI* parent = c->GetParent();
                    parent != nullptr && parent != content && parent->GetInterface("List") == nullptr) {
                    EXPECT_GE(r.left, parent->GetPos().left)
                        << what << ": " << c->GetName() << " leaves its row";
                    EXPECT_LE(r.right, parent->GetPos().right)
                        << what << ": " << c->GetName() << " leaves its row";
                }
                // In a horizontal row each visible child must end before the next visible one
                // begins, taken in layout order.
                if (auto* row = dynamic_cast<ui::CHorizontalLayoutUI*>(c)) {
                    ui::CControlUI* previous = nullptr;
                    for (int i = 0; i < row->GetCount(); ++i) {
                        ui::CControlUI* next = row->GetItemAt(i);
                        if (!next->IsVisible()) continue;
                        if (previous != nullptr) {
                            EXPECT_LE(previous->GetPos().right, next->GetPos().left)
                                << what << ": " << previous->GetName() << " runs into " << next->GetName();
                        }
                        previous = next;
                    }
                }
                // Fields hold numbers, not texts; their widest values are checked below.
                if (c->GetInterface("Edit") != nullptr) return;
                if (c->GetInterface("Label") != nullptr) ExpectTextFits(c, c->GetText(), what);
            });
            EXPECT_TRUE(panel->GetPart(P::kWindowOnlyNoteName)->IsVisible()) << what;
            // Each field must fit its widest value: 65535 for the fixed delay and 255 for the
            // distances, the same limits the panel enforces.
            for (const char* field : {P::kFixedTimeEditName, P::kLeftDistanceName, P::kRightDistanceName,
                                      P::kUpDistanceName, P::kDownDistanceName})
                ExpectTextFits(panel->GetPart(field), field == P::kFixedTimeEditName ? "65535" : "255", what);
            // Every name a row can show, in its label, at the base size (a
            // smaller window shortens them with an ellipsis).
            auto* row = panel->GetRow(0);
            ASSERT_NE(row, nullptr);
            std::vector<std::string> names;
            // Names come from the first kKeyCaptureRows entries of the key table and from the
            // mouse event names up to kFirstCursorMoveRow + 4.
            for (size_t i = 0; i < devices::kKeyCaptureRows; ++i)
                names.push_back(devices::KeyNameTable()[i].nameKey);
            for (int i = 0; i < kFirstCursorMoveRow + 4; ++i) names.push_back(MouseEventNameKey(i));
            for (const std::string& key : names) {
                const std::string text = ui::CResourceManager::GetInstance()->GetText(key);
                // The resource manager returns the key itself when a language has no text for it,
                // so this catches missing translations.
                EXPECT_NE(text, key) << what << ": no text for " << key;
                if (width == 1000) ExpectTextFits(row->GetText1(), text, what);
            }
            ExpectTextFits(row->GetDelayEdit(), "65535", what);
            // Row 1 is the right-down row, whose second column shows the down or up text.
            for (const char* key : {P::kDownText, P::kUpText}) {
                if (width == 1000)
                    ExpectTextFits(panel->GetRow(1)->GetText2(),
                                   ui::CResourceManager::GetInstance()->GetText(key), what);
            }
            window.DestroyWindow();
        }
    }
}

TEST(MacroPanelSkin, EveryControlIsNamedForScreenReaders) {
    for (const char* language : {"lang/en.xml", "lang/zh_CN.xml"}) {
        ScopedLanguage texts(language);
        ASSERT_TRUE(texts.loaded) << language;
        testing::TempDir dir;
        LayoutWindow window(Page(1000, 481));
        ASSERT_TRUE(window.Open(1000, 481)) << window.GetSkinError();
        P* panel = P::CreateIn(window.FindControl(P::kHolderName));
        ASSERT_NE(panel, nullptr);
        panel->SetMacroFolder(dir.path());
        panel->LoadMacroList();
        ASSERT_FALSE(panel->NewMacro().empty());
        ASSERT_TRUE(panel->InsertMouseClick(kMsgLeftDown, 0));
        // Texts are reloaded after the rows are built, so the rows' texts are in place before the
        // check.
        panel->ReloadText();
        // The predicate counts buttons, edits, lists and options as the controls a screen reader
        // reaches. The helper returns how many it checked, and each one must be named.
        const int reachable = ExpectNamedForScreenReaders(panel->GetPart(P::kContentName), language, [](ui::CControlUI* c) {
            return c->GetInterface("Button") != nullptr || c->GetInterface("Edit") != nullptr ||
                   c->GetInterface("List") != nullptr || c->GetInterface("Option") != nullptr;
        });
        // 19 buttons, 6 fields, 2 lists, the fixed-delay box and the two
        // rows' delay fields.
        EXPECT_EQ(reachable, 30) << language;
        window.DestroyWindow();
    }
}

TEST(MacroPanelSkin, EveryTextKeyIsInBothLanguagesAndEveryMenuItemIsACommand) {
    // Keys the code uses directly, not through the layout, must also exist in both languages.
    std::set<std::string> keys = {P::kDownText, P::kUpText,           "macro_delay_tip",   P::kSaveFailedKey,
                                  P::kLimitKey, P::kImportRefusedKey, P::kCaptureFailedKey};
    pugi::xml_document layout;
    ASSERT_TRUE(layout.load_file((kSkin + "XML/CustomControlXML/MacroControl.xml").c_str()));
    // Every control with resourcetext='true' contributes its text, tooltip and tipvalue as keys,
    // and so does every Edit.
    for (const pugi::xpath_node& n : layout.select_nodes("//*[@resourcetext='true'] | //Edit")) {
        // A field's text is a number, not a key.
        const bool field = n.node().name() == std::string("Edit");
        for (const char* attribute : {"text", "tooltip", "tipvalue"}) {
            if (field && attribute == std::string("text")) continue;
            if (const std::string key = n.node().attribute(attribute).as_string(); !key.empty())
                keys.insert(key);
        }
    }
    // Image-only buttons say what they do.
    for (const pugi::xpath_node& n : layout.select_nodes("//Button"))
        EXPECT_STRNE(n.node().attribute("tooltip").as_string(), "") << n.node().attribute("name").as_string();
    // The layout names what the program looks for, each once, and the
    // styles of the rows.
    for (const char* name : {P::kContentName,
                             P::kNameListName,
                             P::kNameEditName,
                             P::kActionLayoutName,
                             P::kActionListName,
                             P::kNameTabName,
                             P::kActionEditTabName,
                             P::kDelayEditTabName,
                             P::kStartName,
                             P::kStopName,
                             P::kFixedTimeCheckName,
                             P::kFixedTimeEditName,
                             P::kLeftDistanceName,
                             P::kRightDistanceName,
                             P::kUpDistanceName,
                             P::kDownDistanceName,
                             P::kWindowOnlyNoteName,
                             P::kAddName,
                             P::kDeleteName,
                             P::kRenameName,
                             P::kSaveName,
                             P::kCancelName,
                             P::kImportName,
                             P::kExportName,
                             P::kUpName,
                             P::kDownName,
                             P::kTopName,
                             P::kBottomName,
                             P::kDeleteRowName,
                             P::kDeleteAllName,
                             P::kMoveLeftName,
                             P::kMoveRightName,
                             P::kMoveUpName,
                             P::kMoveDownName}) {
        // Each name must occur exactly once anywhere in the layout. A missing or duplicated name
        // would make the panel's lookup find nothing, or only one of two.
        const std::string path = std::string("//*[@name='") + name + "']";
        EXPECT_EQ(layout.select_nodes(path.c_str()).size(), 1U) << name;
    }
    for (const char* style : {P::kKeyboardStyle, P::kMouseStyle, P::kDownStyle, P::kUpStyle, P::kTextStyle}) {
        // Each row style must also be defined exactly once.
        const std::string path = std::string("//Style[@name='") + style + "']";
        EXPECT_EQ(layout.select_nodes(path.c_str()).size(), 1U) << style;
    }

    pugi::xml_document menu;
    ASSERT_TRUE(menu.load_file((kSkin + "XML/Menus/macro_action_menu.xml").c_str()));
    std::set<std::string> items;
    // Menu texts are added to the keys to check, and each named menu element is collected.
    for (const pugi::xpath_node& n : menu.select_nodes("//MenuElement")) {
        if (const std::string key = n.node().attribute("text").as_string(); !key.empty()) keys.insert(key);
        if (const std::string name = n.node().attribute("name").as_string(); !name.empty())
            items.insert(name);
    }
    std::set<std::string> commands;
    for (const MacroMenuCommand& c : MacroMenuCommands()) commands.insert(c.name);
    // The menu's item names must equal the panel's command names as sets, so every item is handled
    // and every command can be chosen.
    EXPECT_EQ(items, commands);

    // Each language file is read directly, its Text ids are collected, and every gathered key must
    // be among them.
    for (const char* language : {"lang/en.xml", "lang/zh_CN.xml"}) {
        pugi::xml_document texts;
        ASSERT_TRUE(texts.load_file((kSkin + language).c_str())) << language;
        std::set<std::string> ids;
        for (const pugi::xml_node& text : texts.child("Language").children("Text"))
            ids.insert(text.attribute("id").as_string());
        for (const std::string& key : keys)
            EXPECT_TRUE(ids.count(key)) << key << " missing from " << language;
    }
}

}  // namespace
}  // namespace nurak::panels
