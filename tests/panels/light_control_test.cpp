// The lighting panel: the groups each light mode enables per device kind,
// and the panel offscreen. It must show a device's light record in every
// control within the controls' limits, enable exactly the groups the mode
// uses (each with everything in it), keep a hidden mode at its index, fit
// its 340 pixel column in both languages, and never send a notification
// of its own that the main window would route as the user's change.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "panels/light_control.h"
#include "panels/light_groups.h"
#include "panels/register_panels.h"
#include "profile/light_library.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "panels/skin_checks.h"
#include "ui/color_palette.h"
#include "ui/combo.h"
#include "ui/container.h"
#include "ui/edit.h"
#include "ui/list_elements.h"
#include "ui/option.h"
#include "ui/paint_support.h"
#include "ui/resource_manager.h"
#include "ui/scrollbar.h"
#include "ui/slider.h"

namespace nurak::panels {
namespace {

namespace fs = std::filesystem;
using nurak::testing::ExpectNamedForScreenReaders;
using nurak::testing::ExpectTextFits;
using nurak::testing::ForEachControl;
using nurak::testing::LayoutWindow;
using nurak::testing::UiDriver;
using P = CLightControlUI;

const std::string kSkin = NURAK_SOURCE_DIR "/skin/";

// The column of a device page that holds the panel, with the main
// window's fonts, and a button a click can move the focus to.
std::string Page(int height) {
    // Only the height varies. The width stays 340 to match the column every layout check measures,
    // and the trailing button gives clicks a target outside the panel, so a focused field can lose
    // the keyboard.
    return R"(<Window size="340,)" + std::to_string(height) + R"(">
    <Font id="0" size="15" default="true"/><Font id="1" size="13"/><Font id="2" size="16" bold="true"/>
    <VerticalLayout>
      <TabLayout name="device_key_function_switch" width="340" bkcolor="#FF1C1D22">
        <Container name="LightControlItem"/>
      </TabLayout>
      <Button name="elsewhere" height="20"/>
    </VerticalLayout></Window>)";
}

// What the main window routes to a write of the device's light record.
const std::set<std::string> kRoutedTypes = {"itemselect",    "valuechanged", "movevaluechanged",
                                            "selectchanged", "colorchanged", "textchanged",
                                            "click",         "killfocus",    "return"};

// Turns the plain kind numbers of the group tables into the enum that SetLightVariant takes.
DeviceKind Kind(int kind) {
    return static_cast<DeviceKind>(kind);
}

// A light record's two words from its eight bytes.
uint32_t Word(int b0, int b1, int b2, int b3) {
    // Byte b0 lands in the low eight bits and b3 in the high eight. So Word(7, 3, 2, 1) is
    // 0x01020307 and Word(1, 0x12, 0xAB, 0xFF) is 0xFFAB1201, which lets the tests write a record
    // byte by byte in the order the panel reads it.
    return static_cast<uint32_t>(b0) | static_cast<uint32_t>(b1) << 8 | static_cast<uint32_t>(b2) << 16 |
           static_cast<uint32_t>(b3) << 24;
}

// Loads a language file of the skin for the test's life; the texts are
// emptied afterwards, as the other tests expect.
class ScopedLanguage {
  public:
    // Loading alone does not change texts already shown, so ReloadText follows each load; loaded
    // reports whether the file was taken, and every user asserts it before going on.
    explicit ScopedLanguage(const char* file) {
        loaded = ui::CResourceManager::GetInstance()->LoadLanguage(file);
        ui::CResourceManager::GetInstance()->ReloadText();
    }
    ~ScopedLanguage() {
        // The folder_ member is still alive during the destructor body, so the placeholder file
        // exists while it is loaded and goes away only afterwards, with the temporary folder.
        const fs::path none = folder_.path() / "none.xml";
        testing::WriteFileText(none, "<Language name=\"none\"/>");
        ui::CResourceManager::GetInstance()->LoadLanguage(none.string());
        ui::CResourceManager::GetInstance()->ReloadText();
    }
    bool loaded = false;

  private:
    // Temporary folder that holds the empty language file written at destruction.
    testing::TempDir folder_;
};

// The shipped default light names of a device library, as the device
// controls give them to the panel.
profile::DeviceLibraryLists ShippedModes(int library) {
    // Only the default light names and the library index are set in places; the tests read nothing
    // but defaultLights from the lists that LoadLibraries fills.
    profile::DeviceLibraryLists lists;
    profile::LibraryPlaces places;
    places.defaultLightNames = NURAK_SOURCE_DIR "/data/DefaultData/default_light.json";
    places.libraryIndex = library;
    profile::LoadLibraries(lists, places);
    return lists;
}

// Flattens the library's default light entries into parallel name and visibility vectors in file
// order, so combo item n is entry n and the visibility flags line up with the names.
void SetModesOf(P* panel, const profile::DeviceLibraryLists& lists) {
    std::vector<std::string> names;
    std::vector<bool> visible;
    for (const profile::DefaultLightName& mode : lists.defaultLights) {
        names.push_back(mode.name);
        visible.push_back(mode.visible);
    }
    // The two fours are the brightness and speed maxima, as the limits test shows with 2 and 3.
    // The record tests that use this helper rely on levels above 4 being clamped to 4.
    panel->SetModes(names, visible, 4, 4);
}

// Every control below `root`, depth first, combo items left out.

// ---- group tables ----------------------------------------------------------

// What applying a mode leaves, as the tables read once the steps before a
// row are done. Groups, in the order of LightGroup: effect, seven-colour,
// colour, palette, brightness, speed, direction, colour choices; '1'
// enabled, '0' disabled, '-' as it was. Then the custom layout and the
// same-mode button: 's' shown, 'h' hidden, '-' as it was.
struct GroupCase {
    // Label printed with each failure, together with the kind and mode.
    const char* row;
    int kind;
    // Every mode listed here must give exactly the same result for this kind, so rows can share
    // one expectation.
    std::vector<int> modes;
    // Eight characters, one per LightGroup in enum order; character g is compared with group g,
    // and with the panel's group g in the panel test.
    const char* groups;
    char custom;
    char same;
};

// The catch-all rows hold negative and large values, such as -1 and 255 for the keyboard or -3 for
// the mouse, to pin down modes no row names. A keyboard then keeps only the effect group, and a
// mouse does the same but leaves the colour choices as they were.
const GroupCase kGroupCases[] = {
    {"keyboard, full colour", 1, {0, 6, 7, 10, 12, 14, 18}, "11111111", 'h', 'h'},
    {"keyboard 1", 1, {1}, "10001100", 'h', 's'},
    {"keyboard 2, 17", 1, {2, 17}, "11111101", 'h', 's'},
    {"keyboard 3", 1, {3}, "10111001", 'h', 's'},
    {"keyboard 4, 22, 23", 1, {4, 22, 23}, "10001100", 'h', 'h'},
    {"keyboard 5, 9 ...", 1, {5, 9, 11, 15, 16, 19, 20, 21}, "11111101", 'h', 'h'},
    {"keyboard 8, custom lighting", 1, {8}, "10111001", 's', 'h'},
    {"keyboard 13", 1, {13}, "10001110", 'h', 'h'},
    {"keyboard 24", 1, {24}, "10000000", 'h', 's'},
    {"keyboard, other modes", 1, {25, 31, 32, 255, -1}, "10000000", 'h', 'h'},
    {"mouse 0", 2, {0}, "11001111", '-', 'h'},
    {"mouse 1", 2, {1}, "11111111", '-', 'h'},
    {"mouse 2", 2, {2}, "10001100", '-', 's'},
    {"mouse 3, 7", 2, {3, 7}, "10000000", '-', 's'},
    {"mouse 4", 2, {4}, "11111101", '-', 's'},
    {"mouse 5", 2, {5}, "10111001", '-', 'h'},
    {"mouse 6", 2, {6}, "11111001", '-', 's'},
    {"mouse 8", 2, {8}, "1111110-", '-', 's'},
    {"mouse 9", 2, {9}, "10111000", '-', 's'},
    {"mouse 10, 11", 2, {10, 11}, "1000110-", '-', 'h'},
    {"mouse, other modes", 2, {12, 40, -3}, "1000000-", '-', 'h'},
};

// Mousepads (3), headsets (7) and kind 4 share a table.
const GroupCase kPadCases[] = {
    {"pad 0", 0, {0}, "11111111", '-', 'h'},
    {"pad 1", 0, {1}, "10001100", '-', 's'},
    {"pad 2, 4", 0, {2, 4}, "11111101", '-', 's'},
    {"pad 3", 0, {3}, "10111001", '-', 's'},
    {"pad 5, 6, 7, other", 0, {5, 6, 7, 9, 100}, "10000000", '-', 'h'},
    {"pad 8", 0, {8}, "10000000", '-', 's'},
};

// Kind 5 rows leave the direction group, the custom layout and the same-mode button as they were,
// and differ from the other kinds in the colour choices column.
const GroupCase kKind5Cases[] = {
    {"kind 5: 0, 2, 3", 5, {0, 2, 3}, "111111-1", '-', '-'},
    {"kind 5: 1", 5, {1}, "101110-1", '-', '-'},
    {"kind 5: 4", 5, {4}, "100011-0", '-', '-'},
    {"kind 5: other", 5, {5, 8, 99}, "100000-0", '-', '-'},
};

std::vector<GroupCase> AllGroupCases() {
    // Builds 43 cases in all: the 21 keyboard and mouse rows, the 6 shared rows repeated for three
    // kinds, and the 4 kind 5 rows.
    std::vector<GroupCase> cases(std::begin(kGroupCases), std::end(kGroupCases));
    for (int kind : {3, 7, 4})
        for (GroupCase c : kPadCases) {
            c.kind = kind;
            cases.push_back(c);
        }
    cases.insert(cases.end(), std::begin(kKind5Cases), std::end(kKind5Cases));
    return cases;
}

// Enable gives '1', Disable '0' and any other value '-', so a whole result compares with a table
// string as text and a failure prints both strings side by side.
char GroupChar(GroupChange change) {
    return change == GroupChange::Enable ? '1' : change == GroupChange::Disable ? '0' : '-';
}

// Show gives 's', Hide 'h' and any other value '-', matching the custom and same columns of
// GroupCase.
char ShowChar(ShowChange change) {
    return change == ShowChange::Show ? 's' : change == ShowChange::Hide ? 'h' : '-';
}

// Checks the pure table function without any window, so a mismatch here points at LightModeGroups
// rather than at the panel that applies it.
TEST(LightModeGroups, EveryRowOfEveryKind) {
    for (const GroupCase& c : AllGroupCases())
        for (int mode : c.modes) {
            // A row with several modes runs this once per mode, so each listed mode is checked on
            // its own.
            const LightGroups groups = LightModeGroups(c.kind, mode);
            std::string shown;
            for (GroupChange change : groups.groups) shown += GroupChar(change);
            const std::string what = std::string(c.row) + " (kind " + std::to_string(c.kind) + ", mode " +
                                     std::to_string(mode) + ")";
            EXPECT_EQ(shown, c.groups) << what;
            EXPECT_EQ(ShowChar(groups.customLayout), c.custom) << what;
            EXPECT_EQ(ShowChar(groups.sameModeButton), c.same) << what;
        }
}

// Kinds 6, 0, 8, -1 and 255 have no table. Every mode checked, including 8 and 24 which act on a
// keyboard, must leave every group and both shown parts as they were.
TEST(LightModeGroups, SlowLinkMiceAndUnknownKindsChangeNothing) {
    for (int kind : {6, 0, 8, -1, 255})
        for (int mode : {0, 1, 8, 24, 200}) {
            EXPECT_TRUE(LightModeGroups(kind, mode).ChangesNothing()) << "kind " << kind << ", mode " << mode;
        }
}

TEST(LightRecordView, ReadsTheEightBytesLeastSignificantFirst) {
    // First word 0x01020307 and second 0xFFAB1201: the view's fields take 7, 3 and 2, then the two
    // flags from the bytes 1 and 1, then 0x12, 0xAB and 0xFF.
    const LightRecordView view = ReadLightRecord(Word(7, 3, 2, 1), Word(1, 0x12, 0xAB, 0xFF));
    EXPECT_EQ(view, (LightRecordView{7, 3, 2, true, true, 0x12, 0xAB, 0xFF}));
    EXPECT_EQ(view.Colour(), 0xFF12ABFFU);
    // Any set flag byte counts, as on the device.
    const LightRecordView flags = ReadLightRecord(Word(0, 0, 0, 0x80), Word(2, 0, 0, 0));
    // The flag bytes here are 0x80 and 2 rather than 1; a non-zero byte of any value sets the
    // flag.
    EXPECT_TRUE(flags.left);
    EXPECT_TRUE(flags.sevenColour);
    EXPECT_EQ(flags.Colour(), 0xFF000000U) << "black is opaque";
    // Two zero words give false flags, the counterpart of the non-zero cases above.
    EXPECT_FALSE(ReadLightRecord(0, 0).left);
}

// ---- the panel -------------------------------------------------------------

class LightPanel : public ::testing::Test {
  protected:
    // Every fixture test starts with a 700 pixel high page, taller than the 600 below which the
    // skin test expects the column to scroll.
    void SetUp() override { panel_ = Open(window_, 700); }
    void TearDown() override { window_.DestroyWindow(); }

    // Reports a failure and returns null instead of asserting, since an ASSERT cannot sit in a
    // function that returns a value; each test asserts panel_ is not null before it uses it.
    static P* Open(LayoutWindow& window, int height) {
        if (!window.Open(340, height)) {
            ADD_FAILURE() << window.GetSkinError();
            return nullptr;
        }
        P* panel = P::CreateIn(window.FindControl(P::kHolderName));
        // On the shipped skin, ControlsFound must be true and a missing part counts as a failure;
        // only the fallback test below expects it to be false.
        if (panel == nullptr || !panel->ControlsFound()) {
            ADD_FAILURE() << "no panel: " << (panel ? panel->GetLayoutError() : "");
            return nullptr;
        }
        LayoutWindow::Settle();
        return panel;
    }

    // Null when the layout has no part of that name; GroupControls relies on this so ExpectGroups
    // can report the missing part.
    ui::CControlUI* Part(const std::string& name) const { return panel_->GetPart(name); }
    template <typename T>
    T* Part(const std::string& name) const {
        // dynamic_cast gives null when the part is not a T, so a skin change that swaps a
        // control's class shows up as a null pointer rather than a wrong cast.
        return dynamic_cast<T*>(panel_->GetPart(name));
    }
    ui::COptionUI* Option(const char* name) const {
        // Goes through GetInterface with a static_cast, so the named part must exist and be an
        // option.
        return static_cast<ui::COptionUI*>(Part(name)->GetInterface("Option"));
    }
    ui::CComboUI* Modes() const { return Part<ui::CComboUI>(P::kModeComboName); }

    // The controls of a group a user can reach, with the group's layout.
    std::vector<ui::CControlUI*> GroupControls(LightGroup group) const {
        // Both the row layout and the controls inside it are listed. A mode that enables only the
        // layout, or only its controls, therefore fails the panel test.
        switch (group) {
            case LightGroup::Effect:
                // The mode combo belongs to the effect group, so modes whose rows disable the
                // effect group would disable the combo as well.
                return {Part(P::kEffectLayoutName), Part(P::kModeComboName)};
            case LightGroup::SevenColour:
                return {Part(P::kSevenColourName)};
            case LightGroup::Colour:
                return {Part(P::kColourLayoutName), Part(P::kColourButtonName)};
            case LightGroup::Palette:
                return {Part(P::kPaletteLayoutName), Part(P::kPaletteName)};
            case LightGroup::Brightness:
                return {Part(P::kBrightnessLayoutName), Part(P::kBrightnessSliderName)};
            case LightGroup::Speed:
                return {Part(P::kSpeedLayoutName), Part(P::kSpeedSliderName)};
            case LightGroup::Direction:
                return {Part(P::kDirectionLayoutName), Part(P::kLeftOptionName), Part(P::kRightOptionName)};
            case LightGroup::ColourChoices: {
                std::vector<ui::CControlUI*> parts = {Part(P::kRgbEditLayoutName), Part(P::kRedEditName),
                                                      Part(P::kGreenEditName), Part(P::kBlueEditName)};
                // Colour options are named by the prefix and an index from 0 up to
                // GetColourOptionCount; the panel test asserts there are eight, so every preset is
                // covered.
                for (int n = 0; n < panel_->GetColourOptionCount(); ++n)
                    parts.push_back(Part(P::kColourOptionPrefix + std::to_string(n)));
                return parts;
            }
        }
        // Reached only for a value outside the enumerators; an empty list means that group checks
        // nothing.
        return {};
    }

    // Every control of the panel enabled or not, the custom layout and the
    // same-mode button shown or not: what a group left as it was keeps.
    void SetEverything(bool on) {
        // Reaches every control under the content, so a '-' group can be checked from a fully
        // enabled start and from a fully disabled one.
        ForEachControl(Part(P::kContentName), [on](ui::CControlUI* c) { c->SetEnabled(on); });
        Part(P::kCustomLayoutName)->SetVisible(on);
        Part(P::kSameModeName)->SetVisible(on);
    }

    // The panel shows what the case says after applying `mode` over
    // everything set to `before`.
    void ExpectGroups(const GroupCase& c, int mode, bool before, bool permitted) {
        const std::string what = std::string(c.row) + " (kind " + std::to_string(c.kind) + ", mode " +
                                 std::to_string(mode) + ", before " + (before ? "on" : "off") + ")";
        for (size_t g = 0; g < kLightGroupCount; ++g) {
            // For row "mouse 8", "1111110-", with before false: groups 0 to 5 must be enabled,
            // direction disabled, and the colour choices stay disabled as SetEverything(false)
            // left them.
            const bool expected = c.groups[g] == '-' ? before : c.groups[g] == '1';
            for (ui::CControlUI* control : GroupControls(static_cast<LightGroup>(g))) {
                ASSERT_NE(control, nullptr) << what;
                EXPECT_EQ(control->IsEnabled(), expected)
                    << what << ": " << LightGroupName(static_cast<LightGroup>(g)) << ", "
                    << control->GetName();
            }
        }
        const bool custom = c.custom == '-' ? before : c.custom == 's';
        EXPECT_EQ(Part(P::kCustomLayoutName)->IsVisible(), custom) << what << ": custom layout";
        // An 's' for the same-mode button counts only with permission: without it the button must
        // be hidden even on rows that show it, while '-' still keeps the earlier state.
        const bool same = c.same == '-' ? before : c.same == 's' && permitted;
        EXPECT_EQ(Part(P::kSameModeName)->IsVisible(), same) << what << ": same-mode button";
    }

    // The page is built at 700 to match the height SetUp opens the window with.
    LayoutWindow window_{Page(700)};
    P* panel_ = nullptr;
};

TEST_F(LightPanel, EachModeEnablesItsGroupsWithEverythingInThem) {
    ASSERT_NE(panel_, nullptr);
    // The eight presets must exist for the colour choices group to cover all of them.
    ASSERT_EQ(panel_->GetColourOptionCount(), 8);
    for (bool permitted : {true, false}) {
        // Permission is set before the cases because it decides how the 's' rows of the same-mode
        // button come out.
        panel_->SetSameModePermission(permitted);
        for (const GroupCase& c : AllGroupCases()) {
            // The kind is set before ApplyModeGroups because the same mode number enables
            // different groups on different kinds.
            panel_->SetLightVariant(Kind(c.kind));
            for (int mode : c.modes)
                for (bool before : {true, false}) {
                    SetEverything(before);
                    panel_->ApplyModeGroups(mode);
                    ExpectGroups(c, mode, before, permitted);
                }
        }
    }
}

TEST_F(LightPanel, KeyboardCustomLightingShowsItsControls) {
    ASSERT_NE(panel_, nullptr);
    panel_->SetLightVariant(DeviceKind::Keyboard);
    SetModesOf(panel_, ShippedModes(profile::kKeyboardLibrary));
    // Keyboard mode 8 is the custom lighting row "10111001". The layout is shown, seven-colour,
    // speed and direction are off, and colour, palette, brightness and colour choices are on,
    // which the two loops below check control by control.
    panel_->SelectMode(8);
    EXPECT_TRUE(Part(P::kCustomLayoutName)->IsVisible());
    EXPECT_TRUE(Part(P::kCustomModeComboName)->IsEnabled());
    EXPECT_TRUE(Part(P::kCustomLitName)->IsEnabled());
    for (const char* off :
         {P::kSevenColourName, P::kSpeedSliderName, P::kLeftOptionName, P::kRightOptionName})
        EXPECT_FALSE(Part(off)->IsEnabled()) << off;
    for (const char* on : {P::kColourButtonName, P::kPaletteName, P::kBrightnessSliderName, P::kRedEditName})
        EXPECT_TRUE(Part(on)->IsEnabled()) << on;
    // Another mode hides them again; a mouse never shows them.
    panel_->SelectMode(0);
    EXPECT_FALSE(Part(P::kCustomLayoutName)->IsVisible());
    panel_->SelectMode(8);
    // Mouse rows leave the custom layout as it was, so the hiding checked next comes from the
    // change of kind, not from a table.
    panel_->SetLightVariant(DeviceKind::Mouse);
    EXPECT_FALSE(Part(P::kCustomLayoutName)->IsVisible());

    // Custom slot 2 exists in the skin's combo; 40 lies beyond its items.
    panel_->SelectCustomMode(2);
    EXPECT_EQ(panel_->GetSelectedCustomMode(), 2);
    panel_->SelectCustomMode(40);
    EXPECT_EQ(panel_->GetSelectedCustomMode(), -1) << "a slot the combo lacks shows none";
}

TEST_F(LightPanel, ASlowLinkMouseKeepsItsGroupsAsTheyWere) {
    ASSERT_NE(panel_, nullptr);
    // The slow link kind is set once, and each round of modes starts from a fully enabled or fully
    // disabled panel.
    panel_->SetLightVariant(DeviceKind::SlowLinkMouse);
    panel_->SetSameModePermission(true);
    for (bool before : {true, false}) {
        SetEverything(before);
        for (int mode : {0, 2, 3, 8, 11, 30}) {
            panel_->SelectMode(mode);
            // Every control of the content must keep its starting state, not only the members of
            // the groups.
            ForEachControl(Part(P::kContentName), [&](ui::CControlUI* c) {
                EXPECT_EQ(c->IsEnabled(), before) << "mode " << mode << ": " << c->GetName();
            });
            EXPECT_EQ(Part(P::kSameModeName)->IsVisible(), before) << "mode " << mode;
            EXPECT_EQ(Part(P::kCustomLayoutName)->IsVisible(), before) << "mode " << mode;
        }
    }
}

TEST_F(LightPanel, HiddenModesKeepTheirIndex) {
    ASSERT_NE(panel_, nullptr);
    panel_->SetLightVariant(DeviceKind::Mouse);
    const std::vector<std::string> names = {"light_mode_wave", "light_mode_wave_alt",
                                            "light_mode_colour_cycle", "light_mode_ripple"};
    // The last flag is missing: that mode is shown.
    panel_->SetModes(names, {true, false, true}, 4, 4);
    // Three flags for four names: index 3 has no flag and counts as shown, so only index 1 is
    // hidden, yet all four items exist.
    ASSERT_EQ(Modes()->GetCount(), 4);
    for (int i = 0; i < 4; ++i) {
        // Each item stores the name both as its text key, flagged as resource text, and as user
        // data.
        auto* item = dynamic_cast<ui::CListLabelElementUI*>(Modes()->GetItemAt(i));
        ASSERT_NE(item, nullptr) << i;
        EXPECT_EQ(item->GetTextKey(), names[static_cast<size_t>(i)]) << i;
        EXPECT_TRUE(item->IsResourceText()) << i;
        EXPECT_EQ(item->GetUserData(), names[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(item->GetFixedHeight(), P::kItemHeight) << i;
        // The hidden item stays in the combo, only not shown, so a combo index always equals the
        // mode number.
        EXPECT_EQ(item->IsOwnVisible(), i != 1) << i;
    }
    panel_->SelectMode(2);
    EXPECT_EQ(panel_->GetSelectedMode(), 2) << "item 2 is still mode 2";
    EXPECT_EQ(Modes()->GetText(), "light_mode_colour_cycle");

    // A record in the hidden mode shows no item rather than the previous
    // one, with the groups of the device's mode (mouse 1: all of them).
    SetEverything(false);
    // Mode 1 is the hidden item. The selection becomes -1 and the combo text empty, yet the groups
    // follow mouse mode 1, which enables all of them even after everything was switched off.
    panel_->SelectMode(1);
    EXPECT_EQ(panel_->GetSelectedMode(), -1);
    EXPECT_EQ(Modes()->GetText(), "");
    EXPECT_TRUE(Part(P::kPaletteName)->IsEnabled());
    EXPECT_TRUE(Part(P::kSpeedSliderName)->IsEnabled());

    // New names keep the mode shown where the combo offers it.
    panel_->SelectMode(3);
    // The same names again: mode 3 stays selected because the combo still has an item 3.
    panel_->SetModes(names, {true, true, true, true}, 4, 4);
    EXPECT_EQ(panel_->GetSelectedMode(), 3);
    // With one name only, mode 3 no longer exists, so nothing is selected rather than a clamped
    // index.
    panel_->SetModes({"light_mode_wave"}, {true}, 4, 4);
    EXPECT_EQ(panel_->GetSelectedMode(), -1);
}

TEST_F(LightPanel, ARecordFillsEveryControl) {
    ASSERT_NE(panel_, nullptr);
    panel_->SetLightVariant(DeviceKind::Mouse);
    // Shipped mouse names, with 4 as the brightness and speed maxima.
    SetModesOf(panel_, ShippedModes(profile::kMouseLibrary));
    struct Case {
        const char* what;
        uint32_t first;
        uint32_t second;
        int mode;
        int brightness;
        int speed;
        bool left;
        bool seven;
        const char* red;
        const char* green;
        const char* blue;
        uint32_t colour;
    };
    // Worked first case: Word(4, 2, 3, 1) gives mode 4, brightness 2, speed 3 and left set;
    // Word(1, 0x12, 0xAB, 0x07) gives seven colours with red 18, green 171 and blue 7 as decimal
    // text, and colour 0xFF12AB07.
    const Case cases[] = {
        {"breathing, left, seven colours", Word(4, 2, 3, 1), Word(1, 0x12, 0xAB, 0x07), 4, 2, 3, true, true,
         "18", "171", "7", 0xFF12AB07},
        {"static white, right", Word(5, 4, 0, 0), Word(0, 255, 255, 255), 5, 4, 0, false, false, "255", "255",
         "255", 0xFFFFFFFF},
        {"black", Word(0, 0, 1, 0), Word(0, 0, 0, 0), 0, 0, 1, false, false, "0", "0", "0", 0xFF000000},
        // From a damaged file or device: levels beyond the sliders, a mode
        // beyond the combo.
        {"out of range", Word(200, 9, 255, 3), Word(7, 1, 2, 3), -1, 4, 4, true, true, "1", "2", "3",
         0xFF010203},
    };
    // In the last case mode 200 has no combo item, so the selection is -1. Brightness 9 and speed
    // 255 are clamped to the maxima of 4, and the flag bytes 3 and 7 count as set.
    for (const Case& c : cases) {
        // Each record replaces every value of the one before; the direction options are checked
        // both ways, so exactly one of left and right is selected.
        panel_->ShowLightRecord(c.first, c.second);
        EXPECT_EQ(panel_->GetSelectedMode(), c.mode) << c.what;
        EXPECT_EQ(panel_->GetBrightness(), c.brightness) << c.what;
        EXPECT_EQ(panel_->GetSpeed(), c.speed) << c.what;
        EXPECT_EQ(Option(P::kLeftOptionName)->IsSelected(), c.left) << c.what;
        EXPECT_EQ(Option(P::kRightOptionName)->IsSelected(), !c.left) << c.what;
        EXPECT_EQ(panel_->GetSevenColour(), c.seven) << c.what;
        EXPECT_EQ(panel_->GetRText(), c.red) << c.what;
        EXPECT_EQ(panel_->GetGText(), c.green) << c.what;
        EXPECT_EQ(panel_->GetBText(), c.blue) << c.what;
        EXPECT_EQ(panel_->GetPaletteColour(), c.colour) << c.what;
        // The colour button shows the same opaque colour as the palette.
        EXPECT_EQ(Part(P::kColourButtonName)->GetBkColor(), c.colour) << c.what;
    }
    // Mode 200 is no mode of the mouse: every group but the mode is off.
    EXPECT_FALSE(Part(P::kBrightnessSliderName)->IsEnabled());
    // Mode 200 falls under the mouse's catch-all row, which keeps only the effect group, so the
    // combo stays usable.
    EXPECT_TRUE(Part(P::kModeComboName)->IsEnabled());
    // The groups follow the record's mode.
    panel_->ShowLightRecord(Word(1, 1, 1, 0), 0);
    // Word(1, 1, 1, 0) is mouse mode 1, whose row enables every group; the second word is zero.
    EXPECT_TRUE(Part(P::kPaletteName)->IsEnabled());
    EXPECT_TRUE(Part(P::kSpeedSliderName)->IsEnabled());
}

TEST_F(LightPanel, ValuesAreShownWithinTheControlsLimits) {
    ASSERT_NE(panel_, nullptr);
    // One mode, with brightness maximum 2 and speed maximum 3.
    panel_->SetModes({"light_mode_wave"}, {true}, 2, 3);
    auto* brightness = Part<ui::CSliderUI>(P::kBrightnessSliderName);
    auto* speed = Part<ui::CSliderUI>(P::kSpeedSliderName);
    EXPECT_EQ(brightness->GetMaxValue(), 2);
    EXPECT_EQ(speed->GetMaxValue(), 3);
    // Out-of-range requests are clamped rather than refused: 200 becomes 2 and -5 becomes 0.
    panel_->SetBrightness(200);
    panel_->SetSpeed(-5);
    EXPECT_EQ(panel_->GetBrightness(), 2);
    EXPECT_EQ(panel_->GetSpeed(), 0);
    // Lower maxima take the shown levels down with them.
    panel_->SetSpeed(3);
    // A negative brightness maximum becomes 0, and the speed maximum of 1 pulls the speed just set
    // to 3 down to 1.
    panel_->SetModes({"light_mode_wave"}, {true}, -1, 1);
    EXPECT_EQ(brightness->GetMaxValue(), 0);
    EXPECT_EQ(panel_->GetBrightness(), 0);
    EXPECT_EQ(panel_->GetSpeed(), 1);

    // Colours are opaque, whatever alpha comes with them.
    panel_->SetPaletteColour(0x00123456);
    // An alpha of 0x00 is replaced with 0xFF, on the palette and on the colour button.
    EXPECT_EQ(panel_->GetPaletteColour(), 0xFF123456U);
    EXPECT_EQ(Part(P::kColourButtonName)->GetBkColor(), 0xFF123456U);
    // A zero colour becomes opaque black 0xFF000000 on the button.
    panel_->SetColourButton(0);
    EXPECT_EQ(Part(P::kColourButtonName)->GetBkColor(), 0xFF000000U) << "black, not no colour";

    // The preset colours are what their backgrounds show.
    const uint32_t presets[] = {0xFFFF0000, 0xFFFF8000, 0xFFFFFF00, 0xFF00FF00,
                                0xFF00FFFF, 0xFF0000FF, 0xFFFF00FF, 0xFFFFFFFF};
    // Preset n is compared with the expected colour in the same order; indexes 8 and -1 lie
    // outside the eight presets and give 0.
    for (int n = 0; n < 8; ++n) EXPECT_EQ(panel_->GetOptionColour(n), presets[n]) << n;
    EXPECT_EQ(panel_->GetOptionColour(8), 0U);
    EXPECT_EQ(panel_->GetOptionColour(-1), 0U);
}

TEST_F(LightPanel, ShowingARecordSendsNothingTheMainWindowWouldRoute) {
    ASSERT_NE(panel_, nullptr);
    panel_->SetLightVariant(DeviceKind::Keyboard);
    // The keyboard in a colour field while the program changes it.
    UiDriver::ClickInside(Part(P::kGreenEditName));
    // The green field has the keyboard, which is the case where a change made by the program could
    // otherwise send killfocus or textchanged.
    ASSERT_TRUE(Part(P::kGreenEditName)->IsFocused());
    // Notifications from the click itself are dropped, so only those caused by the program's
    // changes below are checked.
    window_.notifications.clear();

    SetModesOf(panel_, ShippedModes(profile::kKeyboardLibrary));
    panel_->SetSameModePermission(true);
    // The four records have modes 8, 2, 3 and 0, whose keyboard rows all keep the colour choices
    // enabled, so the focused field is never disabled in this part; the bytes of 9 in the third
    // record also pass through clamping.
    for (const auto& [first, second] :
         std::vector<std::pair<uint32_t, uint32_t>>{{Word(8, 2, 1, 1), Word(1, 10, 20, 30)},
                                                    {Word(2, 4, 4, 0), Word(0, 255, 0, 128)},
                                                    {Word(3, 9, 9, 9), Word(9, 1, 1, 1)},
                                                    {Word(0, 0, 0, 1), Word(1, 0, 0, 0)}}) {
        panel_->ShowLightRecord(first, second);
        LayoutWindow::Settle();
    }
    panel_->SelectMode(3);
    // Each program setter that follows matches something the user can do, and the permission
    // changes make the panel apply the mode's groups again.
    panel_->SelectMode(17);
    panel_->SelectCustomMode(1);
    panel_->SelectCustomMode(0);
    panel_->SetBrightness(1);
    panel_->SetSpeed(2);
    panel_->SetRText("9");
    panel_->SetGText("99");
    panel_->SetBText("199");
    panel_->SetPaletteColour(0xFF336699);
    panel_->SetSevenColour(false);
    panel_->SetSevenColour(true);
    panel_->SetDirection(true);
    panel_->SetDirection(false);
    panel_->SetSameModePermission(false);
    LayoutWindow::Settle();
    // Other notifications may come; only the types the main window routes to a write of the light
    // record are forbidden.
    for (const auto& n : window_.notifications)
        EXPECT_EQ(kRoutedTypes.count(n.type), 0U) << n.type << " from " << n.sender;
    EXPECT_TRUE(Part(P::kGreenEditName)->IsFocused()) << "the field kept the keyboard";
    // "99" is the value SetGText wrote last; the field shows it even though it kept the keyboard.
    EXPECT_EQ(panel_->GetGText(), "99");

    // A mode without colour fields takes the keyboard from the one in use:
    // the field says so while the panel is being filled, showing the
    // record's value.
    std::vector<std::string> during;
    // Records each killfocus with whether the panel is still showing and the green text at that
    // moment.
    window_.onNotify = [&](ui::TNotifyUI& msg) {
        if (msg.sType == "killfocus")
            during.push_back(std::string(panel_->IsShowing() ? "showing " : "not showing ") +
                             msg.pSender->GetName() + " " + panel_->GetGText());
    };
    panel_->ShowLightRecord(Word(250, 1, 1, 0), Word(1, 5, 6, 7));
    LayoutWindow::Settle();
    // Exactly one killfocus, from the green field, while IsShowing is true, and with the green
    // byte 6 of Word(1, 5, 6, 7) already in it. This shows the record's values are written before
    // mode 250's groups disable the field.
    EXPECT_EQ(during, std::vector<std::string>{"showing deng_edit_G 6"});
    // IsShowing is false again once ShowLightRecord returns.
    EXPECT_FALSE(panel_->IsShowing());
    window_.onNotify = nullptr;

    // The user's own changes are heard.
    panel_->SelectMode(0);
    // Mode 0 enables every keyboard group, so the clicks below reach enabled controls.
    window_.notifications.clear();
    // UiDriver clicks go through the window as a user's would, so these notifications carry routed
    // types and name their senders.
    UiDriver::Click(Part(P::kLeftOptionName));
    EXPECT_EQ(window_.Senders("selectchanged").back(), P::kLeftOptionName);
    EXPECT_TRUE(Option(P::kLeftOptionName)->IsSelected());
    EXPECT_FALSE(Option(P::kRightOptionName)->IsSelected());
    UiDriver::Click(Part(P::kPaletteName));
    EXPECT_EQ(window_.Senders("colorchanged").back(), P::kPaletteName);
    UiDriver::Click(Part(P::kColourOptionPrefix + std::string("3")));
    EXPECT_EQ(window_.Senders("click").back(), "color_option_3");
}

TEST_F(LightPanel, TheColourFieldsTakeNumbersUpToAByte) {
    ASSERT_NE(panel_, nullptr);
    panel_->SetLightVariant(DeviceKind::Mouse);
    // Mouse mode 1 enables the colour choices; green starts at 2.
    panel_->ShowLightRecord(Word(1, 1, 1, 0), Word(0, 1, 2, 3));
    auto* green = Part<ui::CEditUI>(P::kGreenEditName);
    UiDriver::ClickInside(green);
    green->SetSelAll();
    // 300 does not fit a byte. When the field loses the keyboard it sends the only killfocus, and
    // its text is clamped to 255.
    ASSERT_TRUE(UiDriver::Type("300"));
    window_.notifications.clear();
    UiDriver::Click(window_.FindControl("elsewhere"));
    EXPECT_EQ(window_.Senders("killfocus"), std::vector<std::string>{P::kGreenEditName});
    EXPECT_EQ(panel_->GetGText(), "255");
    UiDriver::ClickInside(green);
    green->SetSelAll();
    // Non-digit characters are refused as they are typed, so "4x5" becomes "45" without the field
    // losing the keyboard.
    ASSERT_TRUE(UiDriver::Type("4x5"));
    EXPECT_EQ(panel_->GetGText(), "45") << "digits only";
}

TEST_F(LightPanel, TheSameModeButtonNeedsPermission) {
    ASSERT_NE(panel_, nullptr);
    panel_->SetLightVariant(DeviceKind::Mouse);
    SetModesOf(panel_, ShippedModes(profile::kMouseLibrary));
    ui::CControlUI* same = Part(P::kSameModeName);
    // Mode 2 is the mouse row whose table shows the same-mode button.
    panel_->ShowLightRecord(Word(2, 1, 1, 0), 0);  // a mode that offers it
    EXPECT_FALSE(same->IsVisible()) << "one device only";
    // Without permission, even a direct request to show the button is ignored.
    panel_->ShowSameModeButton(true);
    EXPECT_FALSE(same->IsVisible());
    // A second device: the shown mode's groups are applied again.
    panel_->SetSameModePermission(true);
    // Granting permission applies the shown mode's groups again, so mode 2's 's' takes effect
    // without another call.
    EXPECT_TRUE(same->IsVisible());
    panel_->SelectMode(5);
    EXPECT_FALSE(same->IsVisible()) << "mode 5 does not offer it";
    panel_->SelectMode(4);
    EXPECT_TRUE(same->IsVisible());
    panel_->SetSameModePermission(false);
    EXPECT_FALSE(same->IsVisible());
    // On a slow link no table hides it, so the permission does.
    panel_->SetSameModePermission(true);
    // Permission is granted first, then the kind becomes slow link, whose tables keep everything;
    // revoking permission must still hide the button on its own.
    panel_->SetLightVariant(DeviceKind::SlowLinkMouse);
    panel_->SetSameModePermission(false);
    EXPECT_FALSE(same->IsVisible());
}

TEST_F(LightPanel, PanelsOfOneWindowKeepTheirOwnOptions) {
    // The fixture's window is closed so that only the two-panel window below exists.
    window_.DestroyWindow();
    LayoutWindow window(R"(<Window size="700,600"><HorizontalLayout>
        <Container name="first" width="340"/><Container name="second" width="340"/>
      </HorizontalLayout></Window>)");
    ASSERT_TRUE(window.Open(700, 600)) << window.GetSkinError();
    P* first = P::CreateIn(window.FindControl("first"));
    P* second = P::CreateIn(window.FindControl("second"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both panels show mouse mode 1 with direction right and seven colours off, so any later
    // difference comes from the clicks on the first panel.
    for (P* panel : {first, second}) {
        panel->SetLightVariant(DeviceKind::Mouse);
        panel->ShowLightRecord(Word(1, 1, 1, 0), Word(0, 0, 0, 0));
    }
    LayoutWindow::Settle();
    // Only the first panel is clicked; the second's right option must stay selected, so the
    // options of the two panels do not form one group.
    UiDriver::Click(first->GetPart(P::kLeftOptionName));
    UiDriver::Click(first->GetPart(P::kSevenColourName));
    const auto selected = [](P* panel, const char* name) {
        return static_cast<ui::COptionUI*>(panel->GetPart(name)->GetInterface("Option"))->IsSelected();
    };
    EXPECT_TRUE(selected(first, P::kLeftOptionName));
    EXPECT_TRUE(first->GetSevenColour());
    EXPECT_FALSE(selected(second, P::kLeftOptionName));
    EXPECT_TRUE(selected(second, P::kRightOptionName));
    EXPECT_FALSE(second->GetSevenColour());
    // The seven-colour option is turned off by choosing a colour, not by a
    // second click.
    UiDriver::Click(first->GetPart(P::kSevenColourName));
    // After the second click the first panel's seven-colour option is still on.
    EXPECT_TRUE(first->GetSevenColour());
    window.DestroyWindow();
}

TEST_F(LightPanel, TheLayoutTagMakesThePanel) {
    // The fixture's window is closed before the helper runs.
    window_.DestroyWindow();
    nurak::testing::ExpectTheLayoutTagMakesThePanel<P>(340, 600, P::kRedEditName);
}

// Without its controls the panel does nothing and says the fallbacks.
TEST(LightPanelFallbacks, MissingControlsGiveTheFallbacks) {
    // A temporary skin folder holding only the layout file written below.
    testing::TempDir skin;
    // A layout with the mode combo and one slider only.
    fs::create_directories(skin.path() / "XML" / "CustomControlXML");
    // Only the mode combo and one slider, with a maximum of 4, so the brightness byte 3 of the
    // later record passes unclamped.
    testing::WriteFileText(skin.path() / "XML" / "CustomControlXML" / "LightControl.xml",
                           R"(<HorizontalLayout name="LightSetControlUI"><VerticalLayout>
                                <Combo name="light_combo_modeSelect" height="32"/>
                                <Slider name="deng_light_slider" min="0" max="4"/>
                              </VerticalLayout></HorizontalLayout>)");
    // The shipped resource path is saved so it can be restored right after the panel is created.
    const std::string shipped = ui::CPaintManagerUI::GetResourcePath();
    struct Case {
        const char* what;
        fs::path folder;
    };
    testing::TempDir empty;
    // One case loads the partial layout; the other uses an empty folder with no layout at all.
    for (const Case& c : {Case{"partial layout", skin.path()}, Case{"no layout", empty.path()}}) {
        LayoutWindow window(Page(600));
        ASSERT_TRUE(window.Open(340, 600)) << window.GetSkinError();
        // The panel builds its content as it joins the page.
        ui::CPaintManagerUI::SetResourcePath(c.folder.string());
        // The path is switched only around CreateIn and restored before any assertion, so later
        // windows, and the next case, use the shipped skin even if a check fails.
        P* panel = P::CreateIn(window.FindControl(P::kHolderName));
        ui::CPaintManagerUI::SetResourcePath(shipped);
        ASSERT_NE(panel, nullptr) << c.what;
        EXPECT_FALSE(panel->ControlsFound()) << c.what;
        const bool partial = c.folder == skin.path();
        // A partial layout loads without an error message though controls are missing; a folder
        // with no layout gives a non-empty error.
        EXPECT_EQ(panel->GetLayoutError().empty(), partial) << c.what << ": " << panel->GetLayoutError();

        // Every setter is called once on the incomplete panel, and the expectations below show
        // which of them reach a control.
        panel->SetLightVariant(DeviceKind::Keyboard);
        panel->SetModes({"light_mode_wave", "light_mode_static"}, {true, true}, 4, 4);
        panel->SetSameModePermission(true);
        panel->ShowLightRecord(Word(1, 3, 2, 1), Word(1, 10, 20, 30));
        panel->SelectCustomMode(1);
        panel->SetSpeed(3);
        panel->SetRText("1");
        panel->SetPaletteColour(0xFF102030);
        panel->SetColourButton(0xFF102030);
        panel->SetSevenColour(true);
        panel->SetDirection(true);
        panel->ShowSameModeButton(true);
        panel->ApplyModeGroups(8);

        // Only the combo and slider exist in the partial layout: mode 1 from the record's first
        // byte and brightness 3 from its second. Everything else returns a fallback, -1, 0, empty
        // text, opaque black or false, and the speed set to 3 is lost.
        EXPECT_EQ(panel->GetSelectedMode(), partial ? 1 : -1) << c.what;
        EXPECT_EQ(panel->GetBrightness(), partial ? 3 : 0) << c.what;
        EXPECT_EQ(panel->GetSelectedCustomMode(), -1) << c.what;
        EXPECT_EQ(panel->GetSpeed(), 0) << c.what;
        EXPECT_EQ(panel->GetRText(), "") << c.what;
        EXPECT_EQ(panel->GetGText(), "") << c.what;
        EXPECT_EQ(panel->GetBText(), "") << c.what;
        EXPECT_EQ(panel->GetPaletteColour(), 0xFF000000U) << c.what;
        EXPECT_EQ(panel->GetOptionColour(0), 0U) << c.what;
        EXPECT_EQ(panel->GetColourOptionCount(), 0) << c.what;
        EXPECT_FALSE(panel->GetSevenColour()) << c.what;
        window.DestroyWindow();
    }
}

// ---- skin and texts --------------------------------------------------------


// At 96 DPI in a 340 pixel column, with the custom lighting and the
// same-mode button shown, every control lies inside the column and its
// row, side by side without overlap, and every text (each mode name included) shows in
// full, in both shipped languages; also when the column is short and
// scrolls.
TEST(LightPanelSkin, EverythingFitsTheColumnInBothLanguages) {
    // Each language stays loaded for the inner loop only; leaving the scope restores empty texts
    // for the tests that follow.
    for (const char* language : {"lang/en.xml", "lang/zh_CN.xml"}) {
        ScopedLanguage texts(language);
        ASSERT_TRUE(texts.loaded) << language;
        // 720 fits without scrolling and 420 must scroll, with 600 as the threshold in the check
        // below.
        for (int height : {720, 420}) {
            LayoutWindow window(Page(height));
            ASSERT_TRUE(window.Open(340, height)) << window.GetSkinError();
            P* panel = P::CreateIn(window.FindControl(P::kHolderName));
            ASSERT_NE(panel, nullptr);
            panel->SetLightVariant(DeviceKind::Keyboard);
            panel->SetSameModePermission(true);
            // Mode 8 shows the custom layout, but its row hides the same-mode button, so
            // ShowSameModeButton is called afterwards to have both on screen at once.
            panel->ShowLightRecord(Word(8, 2, 2, 0), Word(0, 255, 255, 255));
            panel->ShowSameModeButton(true);
            // A forced layout pass before Settle, so every position read below is current.
            panel->GetManager()->UpdateLayout(true);
            LayoutWindow::Settle();
            const std::string what = std::string(language) + ", height " + std::to_string(height);
            ASSERT_TRUE(panel->GetPart(P::kCustomLayoutName)->IsVisible()) << what;
            ASSERT_TRUE(panel->GetPart(P::kSameModeName)->IsVisible()) << what;
            auto* column = static_cast<ui::CContainerUI*>(
                static_cast<ui::CContainerUI*>(panel->GetPart(P::kContentName))->GetItemAt(0));
            const bool scrolls =
                column->GetVerticalScrollBar() != nullptr && column->GetVerticalScrollBar()->IsVisible();
            EXPECT_EQ(scrolls, height < 600) << what;
            const ui::UiRect area = panel->GetPos();
            EXPECT_EQ(area.width(), 340) << what;
            // When the column scrolls, the scrollbar's left edge is the limit, so no control may
            // lie beneath the scrollbar.
            const int right = scrolls ? column->GetVerticalScrollBar()->GetPos().left : area.right;

            ForEachControl(column, [&](ui::CControlUI* c) {
                // Hidden controls are skipped, and so is the column itself, whose own bounds are
                // the reference.
                if (!c->IsVisible() || c == column) return;
                const ui::UiRect& r = c->GetPos();
                EXPECT_GE(r.left, area.left) << what << ": " << c->GetName();
                EXPECT_LE(r.right, right) << what << ": " << c->GetName();
                EXPECT_GT(r.width(), 0) << what << ": " << c->GetName();
                // Direct children of the column are held only to the column's edges; deeper
                // controls must also stay within their parent's.
                if (ui::CControlUI* parent = c->GetParent(); parent != column) {
                    EXPECT_GE(r.left, parent->GetPos().left)
                        << what << ": " << c->GetName() << " leaves its row";
                    EXPECT_LE(r.right, parent->GetPos().right)
                        << what << ": " << c->GetName() << " leaves its row";
                }
                // In each horizontal row, the visible items in order must not overlap: each right
                // edge must lie at or before the next visible item's left edge, with hidden items
                // passed over.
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
                // Combos and edits skip the general text check; combo items and the "255" width of
                // the fields are measured separately below.
                if (c->GetInterface("Combo") != nullptr || c->GetInterface("Edit") != nullptr) return;
                if (c->GetInterface("Label") != nullptr) ExpectTextFits(c, c->GetText(), what);
            });
            // Every mode name of every device in its combo, every slot name.
            for (ui::CComboUI* combo :
                 {dynamic_cast<ui::CComboUI*>(panel->GetPart(P::kModeComboName)),
                  dynamic_cast<ui::CComboUI*>(panel->GetPart(P::kCustomModeComboName))}) {
                ASSERT_NE(combo, nullptr);
                // The mode combo is filled from each of the four libraries in turn, while the
                // custom combo keeps its own skin items, marked by -1 so no library is loaded.
                const std::vector<int> libraries =
                    combo->GetName() == P::kModeComboName
                        ? std::vector<int>{profile::kKeyboardLibrary, profile::kMouseLibrary,
                                           profile::kMousepadLibrary, profile::kHeadsetLibrary}
                        : std::vector<int>{-1};
                for (int library : libraries) {
                    if (library >= 0) SetModesOf(panel, ShippedModes(library));
                    ASSERT_GT(combo->GetCount(), 0) << what;
                    for (int i = 0; i < combo->GetCount(); ++i) {
                        const std::string text = combo->GetItemAt(i)->GetText();
                        // A text that differs from its key shows the language has an entry; an
                        // identical text would mean the raw key is on screen.
                        EXPECT_NE(text, combo->GetItemAt(i)->GetTextKey())
                            << what << ": no text for " << text;
                        // Each item's text is measured against the combo itself.
                        ExpectTextFits(combo, text, what);
                    }
                }
            }
            // The widest value, three digits, must fit each colour field.
            for (const char* field : {P::kRedEditName, P::kGreenEditName, P::kBlueEditName})
                ExpectTextFits(panel->GetPart(field), "255", what);
            window.DestroyWindow();
        }
    }
}

TEST(LightPanelSkin, EveryControlIsNamedForScreenReaders) {
    for (const char* language : {"lang/en.xml", "lang/zh_CN.xml"}) {
        ScopedLanguage texts(language);
        ASSERT_TRUE(texts.loaded) << language;
        LayoutWindow window(Page(720));
        ASSERT_TRUE(window.Open(340, 720)) << window.GetSkinError();
        P* panel = P::CreateIn(window.FindControl(P::kHolderName));
        ASSERT_NE(panel, nullptr);
        // Texts are reloaded after the language switch, before the accessible names are checked.
        panel->ReloadText();
        // Interactive controls are picked by interface; the helper returns how many it checked,
        // which is compared with the count expected for the skin.
        const int interactive = ExpectNamedForScreenReaders(panel->GetPart(P::kContentName), language, [](ui::CControlUI* c) {
            return c->GetInterface("Button") != nullptr || c->GetInterface("Combo") != nullptr ||
                   c->GetInterface("Slider") != nullptr || c->GetInterface("Edit") != nullptr ||
                   c->GetInterface("ColorPalette") != nullptr;
        });
        // Two combos, two sliders, three options, the colour button, the
        // palette, eight presets, three fields and three buttons.
        EXPECT_EQ(interactive, 23) << language;
        window.DestroyWindow();
    }
}

TEST(LightPanelSkin, EveryTextKeyIsInBothLanguages) {
    pugi::xml_document doc;
    // Reads the shipped layout file directly, without building a panel.
    ASSERT_TRUE(doc.load_file((kSkin + "XML/CustomControlXML/LightControl.xml").c_str()));
    std::set<std::string> keys;
    // Takes nodes with resourcetext set to true plus every Edit, and their text, tooltip and
    // tipvalue attributes; empty attributes are skipped.
    for (const pugi::xpath_node& n : doc.select_nodes("//*[@resourcetext='true'] | //Edit"))
        for (const char* attribute : {"text", "tooltip", "tipvalue"})
            if (const std::string key = n.node().attribute(attribute).as_string(); !key.empty())
                keys.insert(key);
    // The mode names every device gives the panel.
    for (int library : {profile::kKeyboardLibrary, profile::kMouseLibrary, profile::kMousepadLibrary,
                        profile::kHeadsetLibrary}) {
        const auto lists = ShippedModes(library);
        // Each library must supply names; an empty list would let its keys go unchecked.
        EXPECT_FALSE(lists.defaultLights.empty()) << library;
        for (const profile::DefaultLightName& mode : lists.defaultLights) keys.insert(mode.name);
    }
    for (const char* language : {"lang/en.xml", "lang/zh_CN.xml"}) {
        pugi::xml_document texts;
        ASSERT_TRUE(texts.load_file((kSkin + language).c_str())) << language;
        std::set<std::string> ids;
        for (const pugi::xml_node& text : texts.child("Language").children("Text"))
            ids.insert(text.attribute("id").as_string());
        // Every key from the layout and the libraries must be an id in both files, or the failure
        // names the key and the language.
        for (const std::string& key : keys)
            EXPECT_TRUE(ids.count(key)) << key << " missing from " << language;
    }
    // The layout names what the program looks for, each once.
    for (const char* name :
         {P::kContentName,          P::kModeComboName,     P::kCustomModeComboName, P::kBrightnessSliderName,
          P::kSpeedSliderName,      P::kLeftOptionName,    P::kRightOptionName,     P::kSevenColourName,
          P::kRedEditName,          P::kGreenEditName,     P::kBlueEditName,        P::kPaletteName,
          P::kColourButtonName,     P::kRgbEditLayoutName, P::kSameModeName,        P::kCustomLitName,
          P::kCustomUnlitName,      P::kEffectLayoutName,  P::kColourLayoutName,    P::kPaletteLayoutName,
          P::kBrightnessLayoutName, P::kSpeedLayoutName,   P::kDirectionLayoutName, P::kCustomLayoutName}) {
        // Searches the whole document; exactly one match means the name is neither missing nor
        // repeated, so a lookup by name finds a single control.
        const std::string path = std::string("//*[@name='") + name + "']";
        EXPECT_EQ(doc.select_nodes(path.c_str()).size(), 1U) << name;
    }
}

}  // namespace
}  // namespace nurak::panels
