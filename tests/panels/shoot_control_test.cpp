// The recoil page of the mouse, offscreen over real gun files: a data
// folder under a temporary XDG_DATA_HOME and the shipped factory gun files.
// The page must show the selected bullet as its file holds it, write what
// the user changes (clamped to what the mouse can hold), reset, import and
// export whole guns, and never send a notification of its own that the
// main window would route to a write.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <array>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "panels/register_panels.h"
#include "panels/shoot_control.h"
#include "profile/data_places.h"
#include "profile/json_file_store.h"
#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/edit.h"
#include "ui/option.h"
#include "ui/tab_layout.h"

namespace nurak::profile {
// gtest finds this overload by argument-dependent lookup, since it sits in BulletSetting's
// namespace, and uses it in failure messages instead of raw bytes. For example, {true, 9, true,
// 14, 120} prints as "left 9 up 14 wait 120".
inline void PrintTo(const BulletSetting& s, std::ostream* os) {
    *os << (s.xLeft ? "left " : "right ") << s.xDistance << (s.yUp ? " up " : " down ") << s.yDistance
        << " wait " << s.delay;
}
}  // namespace nurak::profile

namespace nurak::panels {
namespace {

namespace fs = std::filesystem;
using nurak::testing::LayoutWindow;
using nurak::testing::UiDriver;
using profile::BulletSetting;
using S = ShootStatus;

// The mouse page as far as the panel is concerned: its holder, and a button
// a click can move the focus to.
const char* kPage = R"(<Window size="1000,480"><VerticalLayout>
    <Container name="ShootControlItem"/>
    <Button name="elsewhere" height="30"/>
  </VerticalLayout></Window>)";

// What the main window routes to writes, profile switches or selections.
const std::set<std::string> kRoutedTypes = {"selectchanged", "textchanged", "killfocus", "return",
                                            "click",         "itemselect",  "tabselect"};

// Parses the whole file text with the profile parser. Tests use it to inspect what the panel wrote
// and to build edited copies that they write back.
Json::Value ReadJson(const fs::path& file) {
    return profile::ParseJsonText(testing::ReadFileText(file));
}

// A bullet as the file says, read here without the panel's code.
BulletSetting FileBullet(const fs::path& file, int bullet) {
    // Each bullet takes six consecutive entries of "Events", and the entries at offsets 2 and 3
    // carry the X and Y moves. Bullet 7, for example, reads entries 44 and 45.
    const Json::Value events = ReadJson(file)["Events"];
    const Json::Value& x = events[6 * bullet + 2];
    const Json::Value& y = events[6 * bullet + 3];
    // An Action of "down" gives xLeft or yUp; any other string, such as "up", gives false. Button
    // is read as the distance. Only the Y entry's Delay becomes the bullet's wait; the X entry's
    // Delay is ignored.
    return {x["Action"].asString() == "down", x["Button"].asInt(), y["Action"].asString() == "down",
            y["Button"].asInt(), y["Delay"].asInt()};
}

// Builds one event with the four members the gun files hold, so written entries can be compared
// member for member by Json::Value equality.
Json::Value Event(const char* action, int button, int delay, int type) {
    Json::Value event;
    event["Action"] = action;
    event["Button"] = button;
    event["Delay"] = delay;
    event["Type"] = type;
    return event;
}

// Each test gets a fresh temporary folder with XDG_DATA_HOME pointed into it. The panel's data
// folder therefore lies under that folder and is thrown away with it.
class ShootPanel : public ::testing::Test {
  protected:
    // Members are initialized before the constructor body runs, so temp_ and dataHome_ already
    // exist here. DeviceDataFolder therefore resolves against the temporary XDG_DATA_HOME.
    ShootPanel() {
        folder_ = profile::DeviceDataFolder("mouse");
        factory_ = profile::DefaultDataFolder();
    }

    void SetUp() override {
        // rfind at position 0 is a prefix test. It fails if the mouse folder is not under
        // temp/data, which would mean the variable was not honoured and writes would leave the
        // temporary folder.
        ASSERT_EQ(folder_.string().rfind((temp_.path() / "data").string(), 0), 0U) << folder_;
        // Tests compare against or copy the shipped factory files, so every one of the kGunCount
        // files must exist before any test runs.
        for (int gun = 0; gun < profile::kGunCount; ++gun)
            ASSERT_TRUE(fs::is_regular_file(FactoryFile(gun))) << FactoryFile(gun);
    }

    // A page window with a panel in its holder, set up as the mouse
    // control does it.
    CShootControlUI* OpenPanel(LayoutWindow& window, const fs::path& factory = {}) {
        // Reports the failure and returns null instead of asserting, because gtest's ASSERT macros
        // only work in functions returning void. Callers ASSERT_NE on the returned pointer.
        if (!window.Open(1000, 480)) {
            ADD_FAILURE() << window.GetSkinError();
            return nullptr;
        }
        // Null means the holder was not found or would not take a panel. ControlsFound being false
        // means the panel's own layout lacks controls it needs; GetLayoutError then says which.
        CShootControlUI* panel = CShootControlUI::CreateIn(window.FindControl(CShootControlUI::kHolderName));
        if (panel == nullptr || !panel->ControlsFound()) {
            ADD_FAILURE() << "no panel: " << (panel ? panel->GetLayoutError() : "");
            return nullptr;
        }
        panel->SetDataFolder(folder_);
        // An empty argument selects the shipped factory folder. A test passes an empty directory
        // here to act as a factory with no files.
        panel->SetDefaultFolder(factory.empty() ? factory_ : factory);
        LayoutWindow::Settle();
        return panel;
    }

    // The main window's routes of the panel, as far as they need no dialog.
    static void RouteLikeTheMainWindow(LayoutWindow& window, CShootControlUI* panel,
                                       std::vector<ShootResult>& results) {
        // Calls panel methods the way the main window would and collects every ShootResult, so a
        // test can check that all of them succeeded. Only killfocus, selectchanged and click
        // notifications reach the panel; all other types are dropped.
        window.onNotify = [panel, &results](ui::TNotifyUI& msg) {
            const std::string& name = msg.pSender->GetName();
            // Returns the number after a name prefix, or -1 for names without it. With the gun
            // prefix, the prefix followed by "3" gives 3. The rest of the name is parsed with
            // std::stoi.
            const auto index = [&name](const std::string& prefix) {
                return name.rfind(prefix, 0) == 0 ? std::stoi(name.substr(prefix.size())) : -1;
            };
            // GetInterface returns null for senders that are not options, so a selectchanged from
            // any other control is ignored.
            auto* option = static_cast<ui::COptionUI*>(msg.pSender->GetInterface("Option"));
            if (msg.sType == "killfocus") results.push_back(panel->OnEditLeft(name));
            // The two direction checks are routed whatever their new state. Gun and bullet options
            // are routed only when they are now selected, so a notification for an option that was
            // cleared selects nothing.
            if (msg.sType == "selectchanged" && option != nullptr) {
                if (name == CShootControlUI::kXCheckName || name == CShootControlUI::kYCheckName)
                    results.push_back(panel->OnCheck(name));
                else if (option->IsSelected() && index(CShootControlUI::kGunOptionPrefix) >= 0)
                    results.push_back(panel->SelectGun(index(CShootControlUI::kGunOptionPrefix)));
                else if (option->IsSelected() && index(CShootControlUI::kBulletOptionPrefix) >= 0)
                    results.push_back(panel->SelectBullet(index(CShootControlUI::kBulletOptionPrefix)));
            }
            // The previous and next buttons are routed on click only; the returned results join
            // the same list.
            if (msg.sType == "click" && name == CShootControlUI::kPreviousName)
                results.push_back(panel->SelectPreviousBullet());
            if (msg.sType == "click" && name == CShootControlUI::kNextName)
                results.push_back(panel->SelectNextBullet());
        };
    }

    // User and factory files share the name ShootData_<gun>.Shoot; gun 2, for example, is
    // ShootData_2.Shoot in both folders.
    fs::path GunFile(int gun) const { return folder_ / ("ShootData_" + std::to_string(gun) + ".Shoot"); }
    fs::path FactoryFile(int gun) const { return factory_ / ("ShootData_" + std::to_string(gun) + ".Shoot"); }

    // Snapshots the text of every user gun file. Tests compare two snapshots to show that a step
    // wrote to no file at all.
    std::array<std::string, profile::kGunCount> GunFileTexts() const {
        std::array<std::string, profile::kGunCount> texts;
        for (int gun = 0; gun < profile::kGunCount; ++gun)
            texts[static_cast<size_t>(gun)] = testing::ReadFileText(GunFile(gun));
        return texts;
    }

    // Declared before dataHome_ and therefore constructed first, so the temporary path exists when
    // XDG_DATA_HOME is set to a folder inside it.
    testing::TempDir temp_;
    testing::ScopedEnv dataHome_{"XDG_DATA_HOME", (temp_.path() / "data").c_str()};
    fs::path folder_;
    fs::path factory_;
};

// The fields, options and labels say what `expected` and the selection say.
void ExpectShows(CShootControlUI* panel, int gun, int bullet, const BulletSetting& expected,
                 const std::string& step) {
    // Checks everything a user sees. Exactly one gun option and one bullet option are on, the
    // image switch shows the gun, and the label is 1-based (bullet 0 shows "1"). It also checks
    // each direction check's state and text key and the three edits' numbers.
    EXPECT_EQ(panel->GetSelectedGun(), gun) << step;
    EXPECT_EQ(panel->GetSelectedBullet(), bullet) << step;
    for (int g = 0; g < profile::kGunCount; ++g)
        EXPECT_EQ(panel->GetGunOption(g)->IsSelected(), g == gun) << step << ": gun option " << g;
    for (int b = 0; b < profile::kBulletCount; ++b)
        EXPECT_EQ(panel->GetBulletOption(b)->IsSelected(), b == bullet) << step << ": bullet option " << b;
    EXPECT_EQ(panel->GetImageSwitch()->GetCurSel(), gun) << step;
    EXPECT_EQ(panel->GetIndexLabel()->GetText(), std::to_string(bullet + 1)) << step;
    EXPECT_EQ(panel->GetXCheck()->IsSelected(), expected.xLeft) << step;
    EXPECT_EQ(panel->GetXCheck()->GetTextKey(),
              expected.xLeft ? CShootControlUI::kLeftText : CShootControlUI::kRightText)
        << step;
    EXPECT_EQ(panel->GetYCheck()->IsSelected(), expected.yUp) << step;
    EXPECT_EQ(panel->GetYCheck()->GetTextKey(),
              expected.yUp ? CShootControlUI::kUpText : CShootControlUI::kDownText)
        << step;
    EXPECT_EQ(panel->GetXEdit()->GetText(), std::to_string(expected.xDistance)) << step;
    EXPECT_EQ(panel->GetYEdit()->GetText(), std::to_string(expected.yDistance)) << step;
    EXPECT_EQ(panel->GetDelayEdit()->GetText(), std::to_string(expected.delay)) << step;
}

// Init over a mix of missing, damaged and good user files, then a second init that must find
// nothing to do.
TEST_F(ShootPanel, InitCopiesTheFactoryGunsAndShowsTheFirstBullet) {
    LayoutWindow window(kPage);
    CShootControlUI* panel = OpenPanel(window);
    ASSERT_NE(panel, nullptr);
    // A damaged gun file is replaced, a good one kept.
    Json::Value own = ReadJson(FactoryFile(2));
    // Entry 3 is bullet 0's Y event (6*0+3), so the Y edit must later show 42 for gun 2 if the
    // user file is kept.
    own["Events"][3]["Button"] = 42;
    own["Comment"] = "mine";
    ASSERT_EQ(profile::JsonFileStore().WriteJsonFile(GunFile(2), own), 0);
    // Unparseable text; init must overwrite it with the factory copy. Guns 0 and 3 have no file
    // yet and must be copied too.
    testing::WriteFileText(GunFile(1), "{ not json");

    const ShootResult result = panel->InitControls();
    EXPECT_TRUE(result.Ok()) << ShootStatusText(result.status);
    // True because guns 0, 1 and 3 were written, even though gun 2 was left alone.
    EXPECT_TRUE(result.filesChanged);
    for (int gun : {0, 1, 3})
        EXPECT_EQ(testing::ReadFileText(GunFile(gun)), testing::ReadFileText(FactoryFile(gun)))
            << "gun " << gun;
    // Compared as JSON values, so the extra "Comment" member and the changed button both show the
    // user's file survived.
    EXPECT_EQ(ReadJson(GunFile(2)), own);
    ExpectShows(panel, 0, 0, FileBullet(GunFile(0), 0), "after init");

    // A page opened again over whole files changes nothing.
    const auto before = GunFileTexts();
    window.DestroyWindow();
    LayoutWindow again(kPage);
    CShootControlUI* other = OpenPanel(again);
    ASSERT_NE(other, nullptr);
    // All four files are whole now, so the second init must write nothing and report no change.
    const ShootResult second = other->InitControls();
    EXPECT_TRUE(second.Ok());
    EXPECT_FALSE(second.filesChanged);
    EXPECT_EQ(GunFileTexts(), before);
    // Gun 2's bullet 0 Y distance comes from the user file written above; the factory value would
    // not be 42.
    ASSERT_TRUE(other->SelectGun(2).Ok());
    EXPECT_EQ(other->GetYEdit()->GetText(), "42") << "the user's gun file, not the factory's";
    again.DestroyWindow();
}

TEST_F(ShootPanel, SelectingAGunOrBulletShowsTheFilesValues) {
    LayoutWindow window(kPage);
    CShootControlUI* panel = OpenPanel(window);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->InitControls().Ok());
    // Directions both ways, so a swapped or ignored option shows.
    Json::Value gun = ReadJson(GunFile(3));
    // Bullet 7's entries are 44 and 45. Both say "down", which FileBullet reads as left and up,
    // giving {true, 9, true, 14, 120} as checked after the loop.
    gun["Events"][6 * 7 + 2] = Event("down", 9, 5, 4);
    gun["Events"][6 * 7 + 3] = Event("down", 14, 120, 5);
    ASSERT_EQ(profile::JsonFileStore().WriteJsonFile(GunFile(3), gun), 0);

    struct Case {
        const char* step;
        int gunArg, bulletArg;  // what is asked
        int gun, bullet;        // what is selected
    };
    // Out-of-range requests are expected to clamp rather than fail. Gun 9 selects the last gun, 3,
    // and gun -2 selects 0. Bullet 30 selects 29 and bullet -1 selects 0.
    const Case cases[] = {
        {"gun 1, bullet 30", 1, 29, 1, 29},
        {"gun 3, bullet 2", 2, 1, 2, 1},
        {"gun 4, bullet 8 (left and up)", 3, 7, 3, 7},
        {"gun past the last", 9, 0, 3, 0},
        {"gun before the first", -2, 12, 0, 12},
        {"bullet past the last", 1, 30, 1, 29},
        {"bullet before the first", 1, -1, 1, 0},
    };
    // Each case selects a gun, then a bullet, and compares the whole page with the file as read
    // here, independently of the panel.
    for (const Case& c : cases) {
        EXPECT_TRUE(panel->SelectGun(c.gunArg).Ok()) << c.step;
        EXPECT_TRUE(panel->SelectBullet(c.bulletArg).Ok()) << c.step;
        const BulletSetting file = FileBullet(GunFile(c.gun), c.bullet);
        ExpectShows(panel, c.gun, c.bullet, file, c.step);
    }
    EXPECT_EQ(FileBullet(GunFile(3), 7), (BulletSetting{true, 9, true, 14, 120}));

    // Previous on the first bullet and next on the last stay.
    ASSERT_TRUE(panel->SelectBullet(0).Ok());
    // Previous on bullet 0 stays at 0, and next moves from 0 to 1. Next on bullet 29 stays, and
    // the label still shows "30".
    panel->SelectPreviousBullet();
    EXPECT_EQ(panel->GetSelectedBullet(), 0);
    panel->SelectNextBullet();
    EXPECT_EQ(panel->GetSelectedBullet(), 1);
    ASSERT_TRUE(panel->SelectBullet(29).Ok());
    panel->SelectNextBullet();
    EXPECT_EQ(panel->GetSelectedBullet(), 29);
    EXPECT_EQ(panel->GetIndexLabel()->GetText(), "30");
    window.DestroyWindow();
}

// Drives the page with clicks and typing through the routed handler, then checks the six events
// written for the bullet and that every other entry and member is untouched.
TEST_F(ShootPanel, WhatTheUserEntersIsWrittenAsTheBulletsSixEvents) {
    LayoutWindow window(kPage);
    CShootControlUI* panel = OpenPanel(window);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->InitControls().Ok());
    std::vector<ShootResult> results;
    RouteLikeTheMainWindow(window, panel, results);
    // Members the page does not know stay.
    Json::Value gun = ReadJson(GunFile(1));
    gun["Comment"] = "kept";
    ASSERT_EQ(profile::JsonFileStore().WriteJsonFile(GunFile(1), gun), 0);

    // Clicks reach the panel only through RouteLikeTheMainWindow, so these selections also
    // exercise the routing.
    UiDriver::Click(panel->GetGunOption(1));
    ASSERT_EQ(panel->GetSelectedGun(), 1);
    UiDriver::Click(panel->GetBulletOption(0));
    ASSERT_EQ(panel->GetSelectedBullet(), 0);
    // X 3 to the left, Y 7 up, 90 ms, typed and clicked as a user does.
    UiDriver::Click(panel->GetXCheck());
    UiDriver::Click(panel->GetYCheck());
    EXPECT_EQ(panel->GetXCheck()->GetTextKey(), CShootControlUI::kLeftText);
    EXPECT_EQ(panel->GetYCheck()->GetTextKey(), CShootControlUI::kUpText);
    // Clicks into the edit and selects all, so the typed text replaces the field's value instead
    // of being inserted into it.
    const auto type = [](ui::CEditUI* edit, const char* text) {
        UiDriver::ClickInside(edit);
        edit->SetSelAll();
        ASSERT_TRUE(UiDriver::Type(text));
    };
    type(panel->GetXEdit(), "3");
    type(panel->GetYEdit(), "7");
    type(panel->GetDelayEdit(), "90");
    // Moving focus to an edit makes the previous one send killfocus, and this click makes the
    // delay edit send its own. That gives at least three notifications, each routed to OnEditLeft.
    UiDriver::Click(window.FindControl("elsewhere"));
    EXPECT_GE(window.Count("killfocus"), 3U);
    for (const ShootResult& r : results) EXPECT_TRUE(r.Ok()) << ShootStatusText(r.status);

    const Json::Value written = ReadJson(GunFile(1));
    // Entries 2 and 3 carry X 3 and Y 7, both "down" for left and up, with the 90 ms wait on the Y
    // entry. All six entries of bullet 0 are compared, not only those two.
    const Json::Value expected[] = {Event("down", 1, 10, 1), Event("up", 1, 0, 1),   Event("down", 3, 5, 4),
                                    Event("down", 7, 90, 5), Event("down", 0, 0, 4), Event("down", 0, 0, 5)};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(written["Events"][i], expected[i]) << "event " << i;
    EXPECT_EQ(written["Comment"], "kept");
    // Nothing but bullet 0 changed.
    Json::Value rest = written;
    // Putting back the original six entries of bullet 0 makes the copy equal to the original only
    // if nothing else in the file changed.
    for (int i = 0; i < 6; ++i) rest["Events"][i] = gun["Events"][i];
    EXPECT_EQ(rest, gun);
    const auto after = GunFileTexts();

    // Away and back: the file's values.
    UiDriver::Click(window.FindControl(CShootControlUI::kNextName));
    EXPECT_EQ(panel->GetSelectedBullet(), 1);
    UiDriver::Click(window.FindControl(CShootControlUI::kPreviousName));
    ExpectShows(panel, 1, 0, BulletSetting{true, 3, true, 7, 90}, "bullet 1 again");
    EXPECT_EQ(GunFileTexts(), after) << "looking writes nothing";

    // A direction alone is written too.
    UiDriver::Click(panel->GetYCheck());
    EXPECT_EQ(panel->GetYCheck()->GetTextKey(), CShootControlUI::kDownText);
    EXPECT_EQ(FileBullet(GunFile(1), 0), (BulletSetting{true, 3, false, 7, 90}));
    // Cleared before the window is destroyed, so no notification sent during teardown reaches the
    // lambda, which refers to the local results vector.
    window.onNotify = nullptr;
    window.DestroyWindow();
}

// Values set straight into the edits, then left. Each case checks both the shown text and the
// stored number after clamping.
TEST_F(ShootPanel, ValuesAreClampedToWhatTheMouseHoldsAndShownClamped) {
    LayoutWindow window(kPage);
    CShootControlUI* panel = OpenPanel(window);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->InitControls().Ok());
    ASSERT_TRUE(panel->SelectGun(2).Ok());
    ASSERT_TRUE(panel->SelectBullet(4).Ok());

    struct Case {
        const char* field;
        const char* typed;
        const char* shown;
    };
    // The field's own limits aside: what the program or a skin without
    // them leaves in it.
    const Case cases[] = {
        {CShootControlUI::kXEditName, "300", "255"},
        {CShootControlUI::kXEditName, "255", "255"},
        {CShootControlUI::kYEditName, "99999999999999999999", "255"},
        {CShootControlUI::kYEditName, "-5", "0"},
        {CShootControlUI::kDelayEditName, "70000", "65535"},
        {CShootControlUI::kDelayEditName, "65535", "65535"},
        {CShootControlUI::kDelayEditName, "", "0"},
        {CShootControlUI::kXEditName, "007", "7"},
    };
    for (const Case& c : cases) {
        auto* edit = dynamic_cast<ui::CEditUI*>(window.FindControl(c.field));
        ASSERT_NE(edit, nullptr) << c.field;
        // SetText bypasses whatever input limits the edit itself has, which is the case these rows
        // cover.
        edit->SetText(c.typed);
        const ShootResult result = panel->OnEditLeft(c.field);
        EXPECT_TRUE(result.Ok()) << c.field << " " << c.typed;
        EXPECT_EQ(edit->GetText(), c.shown) << c.field << " " << c.typed;
        const BulletSetting file = FileBullet(GunFile(2), 4);
        // Picks the stored field that matches the edit, so each row checks that file and display
        // agree.
        const int stored = std::string(c.field) == CShootControlUI::kXEditName   ? file.xDistance
                           : std::string(c.field) == CShootControlUI::kYEditName ? file.yDistance
                                                                                 : file.delay;
        EXPECT_EQ(std::to_string(stored), c.shown) << c.field << " " << c.typed;
    }

    // Text that is no number keeps the stored value and writes nothing.
    const auto before = GunFileTexts();
    // The previous delay row left 0 stored. Text that is not a number must bring that 0 back into
    // the field and leave every file as it was.
    panel->GetDelayEdit()->SetText("12ab");
    const ShootResult garbage = panel->OnEditLeft(CShootControlUI::kDelayEditName);
    EXPECT_TRUE(garbage.Ok());
    EXPECT_FALSE(garbage.filesChanged);
    EXPECT_EQ(panel->GetDelayEdit()->GetText(), "0");
    EXPECT_EQ(GunFileTexts(), before);

    // A file edited by hand shows what the mouse can take, and showing it
    // writes nothing.
    Json::Value gun = ReadJson(GunFile(2));
    // Bullet 4's entries are 26 and 27, set out of range by hand: X 300, Y -4 and a wait of
    // 100000.
    gun["Events"][6 * 4 + 2]["Button"] = 300;
    gun["Events"][6 * 4 + 3]["Button"] = -4;
    gun["Events"][6 * 4 + 3]["Delay"] = 100000;
    ASSERT_EQ(profile::JsonFileStore().WriteJsonFile(GunFile(2), gun), 0);
    const auto handEdited = GunFileTexts();
    // Expected to display the clamped 255, 0 and 65535 without writing them.
    panel->ShowBullet();
    EXPECT_EQ(panel->GetXEdit()->GetText(), "255");
    EXPECT_EQ(panel->GetYEdit()->GetText(), "0");
    EXPECT_EQ(panel->GetDelayEdit()->GetText(), "65535");
    // The X edit shows 255 while the file holds 300. Leaving it unchanged must still not write the
    // clamped value back.
    const ShootResult left = panel->OnEditLeft(CShootControlUI::kXEditName);
    EXPECT_FALSE(left.filesChanged);
    EXPECT_EQ(GunFileTexts(), handEdited);
    window.DestroyWindow();
}

TEST_F(ShootPanel, TypedValuesAreWrittenBeforeTheSelectionMoves) {
    LayoutWindow window(kPage);
    CShootControlUI* panel = OpenPanel(window);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->InitControls().Ok());
    ASSERT_TRUE(panel->SelectBullet(3).Ok());

    // The field still has the keyboard: a selection made without a click
    // (keyboard, screen reader) sends no "killfocus" first.
    UiDriver::ClickInside(panel->GetXEdit());
    panel->GetXEdit()->SetSelAll();
    ASSERT_TRUE(UiDriver::Type("21"));
    const ShootResult moved = panel->SelectBullet(4);
    EXPECT_TRUE(moved.Ok());
    EXPECT_TRUE(moved.filesChanged);
    EXPECT_EQ(FileBullet(GunFile(0), 3).xDistance, 21);
    EXPECT_EQ(panel->GetXEdit()->GetText(), std::to_string(FileBullet(GunFile(0), 4).xDistance));

    // Leaving the field now writes nothing: it shows the file.
    const auto before = GunFileTexts();
    UiDriver::Click(window.FindControl("elsewhere"));
    const ShootResult left = panel->OnEditLeft(CShootControlUI::kXEditName);
    EXPECT_FALSE(left.filesChanged);
    EXPECT_EQ(GunFileTexts(), before);

    // The same for a gun change and an export.
    panel->GetDelayEdit()->SetText("333");
    EXPECT_TRUE(panel->SelectGun(2).filesChanged);
    EXPECT_EQ(FileBullet(GunFile(0), 4).delay, 333);
    panel->GetYEdit()->SetText("44");
    // ExportGun must first write the pending 44 into gun 2. The exported text can only then equal
    // the gun file's text.
    const fs::path exported = temp_.path() / "out.shoot";
    EXPECT_TRUE(panel->ExportGun(exported).Ok());
    EXPECT_EQ(FileBullet(GunFile(2), 4).yDistance, 44);
    EXPECT_EQ(testing::ReadFileText(exported), testing::ReadFileText(GunFile(2)));
    window.DestroyWindow();
}

TEST_F(ShootPanel, ResetRestoresTheSelectedGunOnly) {
    LayoutWindow window(kPage);
    CShootControlUI* panel = OpenPanel(window);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->InitControls().Ok());
    // Gives guns 1 and 2 each a written change at bullet 5, so resetting gun 2 can be shown not to
    // touch gun 1.
    for (int gun : {1, 2}) {
        ASSERT_TRUE(panel->SelectGun(gun).Ok());
        ASSERT_TRUE(panel->SelectBullet(5).Ok());
        panel->GetXEdit()->SetText("77");
        ASSERT_TRUE(panel->OnEditLeft(CShootControlUI::kXEditName).filesChanged);
    }
    const std::string gun1 = testing::ReadFileText(GunFile(1));
    ASSERT_NE(gun1, testing::ReadFileText(FactoryFile(1)));

    // What was typed and not written is dropped, not written first.
    panel->GetYEdit()->SetText("99");
    const ShootResult reset = panel->ResetGun();
    EXPECT_TRUE(reset.Ok());
    EXPECT_TRUE(reset.filesChanged);
    EXPECT_EQ(testing::ReadFileText(GunFile(2)), testing::ReadFileText(FactoryFile(2)));
    EXPECT_EQ(testing::ReadFileText(GunFile(1)), gun1);
    ExpectShows(panel, 2, 5, FileBullet(FactoryFile(2), 5), "after the reset");
    window.DestroyWindow();
}

TEST_F(ShootPanel, ResetWithoutAFactoryFileChangesNothing) {
    // An existing but empty factory folder, so every factory file is missing.
    const fs::path empty = temp_.path() / "no-factory";
    fs::create_directories(empty);
    LayoutWindow window(kPage);
    CShootControlUI* panel = OpenPanel(window, empty);
    ASSERT_NE(panel, nullptr);
    // The user's files are there; the factory's are not.
    for (int gun = 0; gun < profile::kGunCount; ++gun) fs::copy_file(FactoryFile(gun), GunFile(gun));
    ASSERT_TRUE(panel->InitControls().Ok());
    ASSERT_TRUE(panel->SelectBullet(2).Ok());
    panel->GetXEdit()->SetText("50");
    ASSERT_TRUE(panel->OnEditLeft(CShootControlUI::kXEditName).filesChanged);
    const auto before = GunFileTexts();

    // With no factory file, reset must report NoFactoryFile and leave both the files and the typed
    // 50 as they were.
    const ShootResult reset = panel->ResetGun();
    EXPECT_EQ(reset.status, S::NoFactoryFile);
    EXPECT_FALSE(reset.filesChanged);
    EXPECT_STRNE(ShootStatusMessageKey(reset.status), "");
    EXPECT_EQ(GunFileTexts(), before);
    EXPECT_EQ(panel->GetXEdit()->GetText(), "50");

    // A gun file that is lost cannot be made again: the page says so.
    fs::remove(GunFile(3));
    EXPECT_EQ(panel->SaveGun().status, S::NoFactoryFile);
    EXPECT_EQ(panel->InitControls().status, S::NoFactoryFile);
    window.DestroyWindow();
}

TEST_F(ShootPanel, ExportAndImportCarryAWholeGun) {
    LayoutWindow window(kPage);
    CShootControlUI* panel = OpenPanel(window);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->InitControls().Ok());

    // Exporting copies gun 0 text for text. It changes no gun file, so filesChanged is false.
    const fs::path exported = temp_.path() / "gun.shoot";
    const ShootResult out = panel->ExportGun(exported);
    EXPECT_TRUE(out.Ok());
    EXPECT_FALSE(out.filesChanged);
    EXPECT_EQ(testing::ReadFileText(exported), testing::ReadFileText(GunFile(0)));

    // Someone changes the file and adds a member of their own.
    Json::Value shared = ReadJson(exported);
    // Bullet 5's entries are 32 and 33; X says "down" (left) and Y says "up" (down).
    shared["Events"][6 * 5 + 2] = Event("down", 12, 5, 4);
    shared["Events"][6 * 5 + 3] = Event("up", 31, 250, 5);
    shared["Author"] = "a friend";
    ASSERT_EQ(profile::JsonFileStore().WriteJsonFile(exported, shared), 0);

    ASSERT_TRUE(panel->SelectGun(3).Ok());
    const std::string gun0 = testing::ReadFileText(GunFile(0));
    // Imports into the selected gun, 3. Gun 0, the source of the export, must stay unchanged.
    const ShootResult in = panel->ImportGun(exported);
    EXPECT_TRUE(in.Ok()) << ShootStatusText(in.status);
    EXPECT_TRUE(in.filesChanged);
    // Text-identical to the imported file, so its extra "Author" member is carried along.
    EXPECT_EQ(testing::ReadFileText(GunFile(3)), testing::ReadFileText(exported));
    EXPECT_EQ(ReadJson(GunFile(3))["Author"], "a friend");
    EXPECT_EQ(testing::ReadFileText(GunFile(0)), gun0) << "only the selected gun";
    ASSERT_TRUE(panel->SelectBullet(5).Ok());
    // Expects the imported values as FileBullet reads them: left 12, down 31, wait 250.
    ExpectShows(panel, 3, 5, BulletSetting{true, 12, false, 31, 250}, "imported bullet 6");

    // Files that are no gun, and paths that cannot be used.
    const auto before = GunFileTexts();
    struct Case {
        const char* step;
        std::string text;  // written to the file; empty: no file
        ShootStatus status;
    };
    // Every one of these must fail with BadImportFile and leave all four gun files as they were.
    const Case bad[] = {
        {"not JSON", "{ broken", S::BadImportFile},
        {"no events", R"({"profilename": "p"})", S::BadImportFile},
        {"events not a list", R"({"Events": 4})", S::BadImportFile},
        {"a list, not an object", R"([1, 2])", S::BadImportFile},
        {"missing", "", S::BadImportFile},
    };
    for (const Case& c : bad) {
        const fs::path file = temp_.path() / (std::string("bad-") + c.step + ".shoot");
        // An empty text writes no file, so the "missing" row imports a path that does not exist.
        if (!c.text.empty()) testing::WriteFileText(file, c.text);
        const ShootResult result = panel->ImportGun(file);
        EXPECT_EQ(result.status, c.status) << c.step;
        EXPECT_FALSE(result.filesChanged) << c.step;
        EXPECT_EQ(GunFileTexts(), before) << c.step;
    }
    // An empty path is rejected with its own status before any file access.
    EXPECT_EQ(panel->ImportGun({}).status, S::EmptyPath);
    EXPECT_EQ(panel->ExportGun({}).status, S::EmptyPath);
    // Exporting onto an existing directory must fail with ExportFailed and leave the directory and
    // the gun files alone.
    const ShootResult toFolder = panel->ExportGun(temp_.path());
    EXPECT_EQ(toFolder.status, S::ExportFailed);
    EXPECT_STRNE(ShootStatusMessageKey(toFolder.status), "");
    EXPECT_TRUE(fs::is_directory(temp_.path()));
    EXPECT_EQ(GunFileTexts(), before);
    window.DestroyWindow();
}

TEST_F(ShootPanel, SaveGunWritesTypedValuesAndCompletesTheFiles) {
    LayoutWindow window(kPage);
    CShootControlUI* panel = OpenPanel(window);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->InitControls().Ok());
    ASSERT_TRUE(panel->SelectGun(1).Ok());
    // Nothing typed differs from the file, so saving writes nothing.
    EXPECT_FALSE(panel->SaveGun().filesChanged) << "nothing to write";

    // With gun 3's file gone and a new wait typed for gun 1's bullet 0, one SaveGun must write the
    // wait and restore gun 3 from the factory.
    fs::remove(GunFile(3));
    panel->GetDelayEdit()->SetText("140");
    const ShootResult send = panel->SaveGun();
    EXPECT_TRUE(send.Ok()) << ShootStatusText(send.status);
    EXPECT_TRUE(send.filesChanged);
    EXPECT_EQ(FileBullet(GunFile(1), 0).delay, 140);
    EXPECT_EQ(testing::ReadFileText(GunFile(3)), testing::ReadFileText(FactoryFile(3)));
    window.DestroyWindow();
}

TEST_F(ShootPanel, RefreshingSendsNothingTheMainWindowWouldRoute) {
    LayoutWindow window(kPage);
    CShootControlUI* panel = OpenPanel(window);
    ASSERT_NE(panel, nullptr);
    const fs::path exported = temp_.path() / "out.shoot";
    // The keyboard in a field while the program changes it.
    UiDriver::ClickInside(panel->GetDelayEdit());
    window.notifications.clear();

    // Init and every selection, navigation, export, import, reset and save below change the fields
    // while the edit keeps focus.
    ASSERT_TRUE(panel->InitControls().Ok());
    for (int gun = 0; gun < profile::kGunCount; ++gun) {
        ASSERT_TRUE(panel->SelectGun(gun).Ok());
        for (int bullet : {29, 0, 13}) ASSERT_TRUE(panel->SelectBullet(bullet).Ok());
    }
    panel->SelectNextBullet();
    panel->SelectPreviousBullet();
    ASSERT_TRUE(panel->ExportGun(exported).Ok());
    ASSERT_TRUE(panel->ImportGun(exported).Ok());
    ASSERT_TRUE(panel->ResetGun().Ok());
    panel->ShowBullet();
    ASSERT_TRUE(panel->SaveGun().Ok());
    LayoutWindow::Settle();
    // None of these may be a type the main window routes to a write, a profile switch or a
    // selection.
    for (const auto& n : window.notifications)
        EXPECT_EQ(kRoutedTypes.count(n.type), 0U) << n.type << " from " << n.sender;
    // The field kept the keyboard through all of it.
    EXPECT_TRUE(panel->GetDelayEdit()->IsFocused());

    // Leaving the field, the main window hears it, and writing it changes
    // nothing: it shows the file.
    const auto before = GunFileTexts();
    UiDriver::Click(window.FindControl("elsewhere"));
    // Exactly one killfocus, from the delay edit. The refreshes above sent none of their own.
    EXPECT_EQ(window.Senders("killfocus"), std::vector<std::string>{CShootControlUI::kDelayEditName});
    // The field shows the file's value after all the refreshes, so leaving it writes nothing.
    EXPECT_FALSE(panel->OnEditLeft(CShootControlUI::kDelayEditName).filesChanged);
    EXPECT_EQ(GunFileTexts(), before);
    window.DestroyWindow();
}

TEST_F(ShootPanel, PanelsOfOneWindowKeepTheirOwnSelection) {
    LayoutWindow window(R"(<Window size="1000,900"><VerticalLayout>
        <Container name="first"/>
        <Container name="second"/>
      </VerticalLayout></Window>)");
    ASSERT_TRUE(window.Open(1000, 900)) << window.GetSkinError();
    // Two panels in one window, each made in its own holder and both reading the same data folder.
    CShootControlUI* first = CShootControlUI::CreateIn(window.FindControl("first"));
    CShootControlUI* second = CShootControlUI::CreateIn(window.FindControl("second"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (CShootControlUI* panel : {first, second}) {
        panel->SetDataFolder(folder_);
        panel->SetDefaultFolder(factory_);
        ASSERT_TRUE(panel->InitControls().Ok());
    }
    LayoutWindow::Settle();
    // Selecting in the first panel must leave the second on gun 0, bullet 0, and must clear the
    // first panel's own gun 0 option.
    UiDriver::Click(first->GetGunOption(2));
    UiDriver::Click(first->GetBulletOption(9));
    EXPECT_TRUE(first->GetGunOption(2)->IsSelected());
    EXPECT_TRUE(first->GetBulletOption(9)->IsSelected());
    EXPECT_TRUE(second->GetGunOption(0)->IsSelected());
    EXPECT_TRUE(second->GetBulletOption(0)->IsSelected());
    EXPECT_FALSE(first->GetGunOption(0)->IsSelected());
    window.DestroyWindow();
}

TEST_F(ShootPanel, TheLayoutTagMakesThePanel) {
    LayoutWindow window(
        R"(<Window size="1000,480"><VerticalLayout><ShootControl name="page"/></VerticalLayout></Window>)");
    ASSERT_TRUE(window.Open(1000, 480)) << window.GetSkinError();
    // The ShootControl tag alone must build a complete panel, with no holder and no CreateIn.
    auto* panel = dynamic_cast<CShootControlUI*>(window.FindControl("page"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->ControlsFound()) << panel->GetLayoutError();
    EXPECT_EQ(panel->GetClass(), "ShootControl");
    // CreateIn on a control that is not a holder, here an edit, returns null.
    EXPECT_EQ(CShootControlUI::CreateIn(panel->GetXEdit()), nullptr) << "an edit holds no panel";
    window.DestroyWindow();
}

TEST(ShootPanelSkin, EveryTextKeyIsInBothLanguages) {
    // NURAK_SOURCE_DIR is a string literal pasted before "/skin/", so the real skin files in the
    // source tree are read.
    const std::string skin = NURAK_SOURCE_DIR "/skin/";
    std::map<std::string, std::set<std::string>> languages;
    // Collects the id attribute of every Text under Language, per language file.
    for (const char* language : {"lang/en.xml", "lang/zh_CN.xml"}) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file((skin + language).c_str())) << language;
        for (const pugi::xml_node& text : doc.child("Language").children("Text"))
            languages[language].insert(text.attribute("id").as_string());
    }
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((skin + "XML/CustomControlXML/ShootControl.xml").c_str()));
    // Resource texts, and the fields' tooltips and hints the panel
    // translates itself.
    std::set<std::string> keys = {CShootControlUI::kLeftText, CShootControlUI::kRightText,
                                  CShootControlUI::kUpText, CShootControlUI::kDownText};
    // Takes elements marked resourcetext='true' plus every Edit. Any non-empty text, tooltip or
    // tipvalue on them counts as a key.
    for (const pugi::xpath_node& n : doc.select_nodes("//*[@resourcetext='true'] | //Edit"))
        for (const char* attribute : {"text", "tooltip", "tipvalue"})
            if (const std::string key = n.node().attribute(attribute).as_string(); !key.empty())
                keys.insert(key);
    // The statuses whose message keys the page can show the user.
    for (ShootStatus status :
         {S::NoDataFolder, S::WriteFailed, S::NoFactoryFile, S::BadImportFile, S::ExportFailed})
        keys.insert(ShootStatusMessageKey(status));
    // Guards against a query that matched nothing, which would make the check below pass with no
    // keys at all.
    EXPECT_GT(keys.size(), 20u);
    for (const auto& [language, ids] : languages)
        for (const std::string& key : keys)
            EXPECT_TRUE(ids.count(key)) << key << " missing from " << language;
    // Image-only buttons say what they do.
    for (const pugi::xpath_node& n : doc.select_nodes("//Button[@normalimage]"))
        EXPECT_STRNE(n.node().attribute("tooltip").as_string(), "") << n.node().attribute("name").as_string();
}

}  // namespace
}  // namespace nurak::panels
