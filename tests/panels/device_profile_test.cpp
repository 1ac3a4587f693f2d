// The profile bar of a device page, offscreen over real files: a data folder
// under a temporary XDG_DATA_HOME and the shipped default mouse profile. The
// bar must show the model's names, selection and name field after every
// operation, hide and show the feature tabs by device kind, and never send a
// notification of its own that the main window would take for the user's.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "panels/device_profile.h"
#include "panels/register_panels.h"
#include "profile/data_places.h"
#include "profile/json_file_store.h"
#include "profile/profile_tabs.h"
#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/button.h"
#include "ui/combo.h"
#include "ui/edit.h"
#include "ui/option.h"
#include "ui/resource_manager.h"

namespace nurak::panels {
namespace {

namespace fs = std::filesystem;
using nurak::testing::LayoutWindow;
using nurak::testing::UiDriver;
using profile::ProfileListResult;
using R = ProfileListResult;

// A device page as far as the bar is concerned: its holder over the rest.
const char* kPage = R"(<Window size="1000,200"><VerticalLayout>
    <Container name="DeviceProfileItem" height="52"/>
    <Control/>
  </VerticalLayout></Window>)";

// The bar's buttons, looked up by name. Together with the combo, the name edit and the tabs, they
// make up the parts checked by the lock, layout and accessibility tests.
const char* kButtons[] = {"device_profile_edit_save_btn",
                          "profile_fun_spread_btn",
                          "device_add_btn",
                          "device_sub_btn",
                          "device_copy_btn",
                          "device_import_btn",
                          "device_export_btn",
                          "device_reset_btn"};

// The notifications a refresh must never send: the main window routes them
// to profile loads and device writes.
const std::set<std::string> kRoutedTypes = {"itemselect", "selectchanged", "textchanged"};

// Loads a language file of the skin for the test's life; the texts are
// emptied afterwards, as the other tests expect.
class ScopedLanguage {
  public:
    // The load result is kept in loaded so each test can assert it rather than run silently
    // without texts.
    explicit ScopedLanguage(const char* file) {
        loaded = ui::CResourceManager::GetInstance()->LoadLanguage(file);
    }
    ~ScopedLanguage() {
        // The empty language file is written into this object's own folder, which is destroyed
        // only after the destructor body. Loading it and then calling ReloadText clears the texts
        // every control shows.
        const fs::path none = folder_.path() / "none.xml";
        testing::WriteFileText(none, "<Language name=\"none\"/>");
        ui::CResourceManager::GetInstance()->LoadLanguage(none.string());
        ui::CResourceManager::GetInstance()->ReloadText();
    }
    bool loaded = false;

  private:
    testing::TempDir folder_;
};

ui::CControlUI* Part(CDeviceProfileUI* bar, std::string_view name) {
    // The search is limited to this bar's children, so two bars in one window never return each
    // other's parts.
    return bar->GetManager()->FindSubControlByName(bar, std::string(name));
}

std::vector<std::string> ComboTexts(CDeviceProfileUI* bar) {
    std::vector<std::string> texts;
    // Item texts in combo order, for comparison with the model's Names().
    for (int i = 0; i < bar->GetCombo()->GetCount(); ++i)
        texts.push_back(bar->GetCombo()->GetItemAt(i)->GetText());
    return texts;
}

std::vector<std::string> VisibleTabs(CDeviceProfileUI* bar) {
    std::vector<std::string> shown;
    // Tabs are numbered 1 to kTabCount. The result lists the visible tabs' names in tab order.
    for (int n = 1; n <= CDeviceProfileUI::kTabCount; ++n)
        if (bar->GetTab(n)->IsVisible()) shown.push_back(bar->GetTab(n)->GetName());
    return shown;
}

std::vector<std::string> SelectedTabs(CDeviceProfileUI* bar) {
    std::vector<std::string> selected;
    // Lists the names of the selected tabs in tab order. SelectTab tests expect exactly one name
    // or none.
    for (int n = 1; n <= CDeviceProfileUI::kTabCount; ++n)
        if (bar->GetTab(n)->IsSelected()) selected.push_back(bar->GetTab(n)->GetName());
    return selected;
}

// The combo and the name field say what the model says.
void ExpectShowsModel(CDeviceProfileUI* bar, const std::string& step) {
    const profile::ProfileListModel& model = bar->Model();
    EXPECT_EQ(ComboTexts(bar), model.Names()) << step;
    // Each item must carry its own text as user data and use the bar's fixed item height.
    for (int i = 0; i < bar->GetCombo()->GetCount(); ++i) {
        ui::CControlUI* item = bar->GetCombo()->GetItemAt(i);
        EXPECT_EQ(item->GetUserData(), item->GetText()) << step << ": item " << i;
        EXPECT_EQ(item->GetFixedHeight(), CDeviceProfileUI::kItemHeight) << step << ": item " << i;
    }
    EXPECT_EQ(bar->GetSelectedIndex(), model.GetSelectedIndex()) << step;
    // Both the bar's getter and the edit control's own text are checked, so a bar whose cached
    // name differs from what the control shows fails.
    EXPECT_EQ(bar->GetNameFieldText(), model.GetNameFieldText()) << step;
    EXPECT_EQ(bar->GetNameEdit()->GetText(), model.GetNameFieldText()) << step;
}

// Members are initialised in declaration order before the constructor body runs. So temp_ exists,
// and dataHome_ has pointed XDG_DATA_HOME at temp_/data, before DeviceDataFolder computes folder_.
// In reverse order on destruction, the variable is restored before the temporary folder goes.
class ProfileBar : public ::testing::Test {
  protected:
    ProfileBar() {
        folder_ = profile::DeviceDataFolder("mouse");
        defaults_ = profile::DefaultProfilePath("mouse");
    }

    void SetUp() override {
        // rfind with position 0 is a starts-with test. The data folder must lie under this test's
        // temporary directory, so no test writes into the real user data folder.
        ASSERT_EQ(folder_.string().rfind((temp_.path() / "data").string(), 0), 0U) << folder_;
        // Every new profile is built from this shipped file, so the tests cannot run without it.
        ASSERT_TRUE(fs::is_regular_file(defaults_)) << defaults_;
    }

    // A page window with a bar in its holder, as a device control makes it.
    CDeviceProfileUI* OpenBar(LayoutWindow& window, int kind = 2) {
        // Failures are recorded with ADD_FAILURE and return nullptr, because gtest's ASSERT macros
        // only work in functions returning void. Each caller asserts the result is not null.
        if (!window.Open(1000, 200)) {
            ADD_FAILURE() << window.GetSkinError();
            return nullptr;
        }
        // CreateIn returns null for a null or non-container holder (see
        // BuiltFromItsTagOrIntoAHolder). A bar without its layout has no combo or edit, which is
        // also treated as failure here.
        CDeviceProfileUI* bar = CDeviceProfileUI::CreateIn(window.FindControl("DeviceProfileItem"));
        if (bar == nullptr || bar->GetCombo() == nullptr || bar->GetNameEdit() == nullptr) {
            ADD_FAILURE() << "no bar: " << (bar ? bar->GetLayoutError() : "");
            return nullptr;
        }
        // Kind and paths are set before any list operation. Reading the list is left to each test,
        // which is why the combo is still empty right after OpenBar.
        bar->SetDeviceKind(kind);
        bar->SetProfilePaths(folder_, defaults_);
        LayoutWindow::Settle();
        return bar;
    }

    Json::Value ReadJson(const fs::path& file) { return profile::ParseJsonText(testing::ReadFileText(file)); }

    // Each profile is stored in the data folder as its identity followed by ".Json".
    fs::path ProfileFile(const std::string& identity) const { return folder_ / (identity + ".Json"); }

    testing::TempDir temp_;
    testing::ScopedEnv dataHome_{"XDG_DATA_HOME", (temp_.path() / "data").c_str()};
    fs::path folder_;
    fs::path defaults_;
};

TEST_F(ProfileBar, InitFillsTheComboFromTheListAndSelects) {
    LayoutWindow window(kPage);
    CDeviceProfileUI* bar = OpenBar(window);
    ASSERT_NE(bar, nullptr);
    // Setting the paths alone reads nothing, so the combo stays empty until InitProfileList.
    EXPECT_TRUE(ComboTexts(bar).empty()) << "nothing before the list is read";

    ASSERT_EQ(bar->InitProfileList(), R::Done);
    EXPECT_EQ(ComboTexts(bar), std::vector<std::string>{"profile1"});
    EXPECT_EQ(bar->GetSelectedIndex(), 0);
    EXPECT_EQ(bar->GetCombo()->GetText(), "profile1");
    EXPECT_EQ(bar->GetNameFieldText(), "profile1");
    ExpectShowsModel(bar, "fresh folder");
    // The new profile is the shipped default with its name and identity.
    const std::string id = bar->GetCurrentProfileId();
    ASSERT_FALSE(id.empty());
    // The profile file created for a fresh folder must be the shipped default with only
    // profilename and profileUUID set.
    Json::Value expected = ReadJson(defaults_);
    expected["profilename"] = "profile1";
    expected["profileUUID"] = id;
    EXPECT_EQ(ReadJson(ProfileFile(id)), expected);

    // A second page over the same folder shows what the first left: three
    // profiles, the third selected.
    ASSERT_EQ(bar->AddProfile(), R::Done);
    ASSERT_EQ(bar->AddProfile(), R::Done);
    ASSERT_EQ(bar->SelectProfile(2), R::Done);
    // The first window is gone before the second opens, so the second bar can only know the three
    // profiles and the selection from what was saved in the folder.
    window.DestroyWindow();

    LayoutWindow again(kPage);
    CDeviceProfileUI* other = OpenBar(again);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->InitProfileList(), R::Done);
    EXPECT_EQ(ComboTexts(other), (std::vector<std::string>{"profile1", "profile2", "profile3"}));
    EXPECT_EQ(other->GetSelectedIndex(), 2);
    EXPECT_EQ(other->GetNameFieldText(), "profile3");
    ExpectShowsModel(other, "second page");
    again.DestroyWindow();
}

TEST_F(ProfileBar, EveryOperationShowsTheModelsState) {
    LayoutWindow window(kPage);
    CDeviceProfileUI* bar = OpenBar(window);
    ASSERT_NE(bar, nullptr);
    const fs::path importWork = temp_.path() / "import" / "work.json";
    // Work carries a name, an identity and an extra key, Mark. Mark is checked later to show the
    // imported settings were kept.
    testing::WriteFileText(
        importWork, R"({ "profilename" : "Work", "profileUUID" : "2019_05_05_10_10_10_100", "Mark" : 7 })");
    const fs::path importNameless = temp_.path() / "import" / "nameless.json";
    // This file has an identity but no profilename, and importing it must be refused with
    // BadImportFile.
    testing::WriteFileText(importNameless, R"({ "profileUUID" : "2019_05_05_10_10_10_100" })");
    const fs::path exported = temp_.path() / "export" / "out.json";
    fs::create_directories(exported.parent_path());

    // One operation and what the bar must show after it: the result code, the combo names, the
    // selected index and the name field.
    struct Step {
        const char* what;
        std::function<R(CDeviceProfileUI&)> act;
        R result;
        std::vector<std::string> names;
        int selected;
        std::string nameField;
    };
    const std::vector<std::string> three = {"profile1", "profile2", "profile3"};
    const std::vector<std::string> renamed = {"profile1", "profile2", "WORK"};
    const std::vector<std::string> copied = {"profile1", "profile2", "WORK", "WORK copy", "WORK copy copy"};
    std::vector<std::string> imported = copied;
    imported.push_back("Work(1)");
    std::vector<std::string> importedTwice = imported;
    importedTwice.push_back("Work(1)(2)");
    // Worked through: importedTwice has seven names, and deleting the first leaves six, from
    // profile2 to Work(1)(2). Index 5 is then the last, and deleting it leaves five names with
    // Work(1) selected at index 4.
    std::vector<std::string> afterDelete(importedTwice.begin() + 1, importedTwice.end());
    std::vector<std::string> afterSecondDelete = afterDelete;
    afterSecondDelete.pop_back();

    // The rows show the rules on names. Renaming to one's own name in other capitals is allowed,
    // but PROFILE1 clashes with profile1. An import whose name is taken gets a suffix, as in
    // Work(1) and Work(1)(2). Copy, import, export and reset keep both the selection and the typed
    // name field. Select overwrites the name field.
    const Step steps[] = {
        {"init", [](auto& b) { return b.InitProfileList(); }, R::Done, {"profile1"}, 0, "profile1"},
        {"add", [](auto& b) { return b.AddProfile(); }, R::Done, {"profile1", "profile2"}, 0, "profile1"},
        {"add again", [](auto& b) { return b.AddProfile(); }, R::Done, three, 0, "profile1"},
        {"select the third", [](auto& b) { return b.SelectProfile(2); }, R::Done, three, 2, "profile3"},
        {"select past the end", [](auto& b) { return b.SelectProfile(3); }, R::BadIndex, three, 2,
         "profile3"},
        {"rename",
         [](auto& b) { return b.RenameProfile("Work"); },
         R::Done,
         {"profile1", "profile2", "Work"},
         2,
         "Work"},
        {"rename to its own name in capitals", [](auto& b) { return b.RenameProfile("WORK"); }, R::Done,
         renamed, 2, "WORK"},
        // The user typed another profile's name: refused, the typed text stays.
        {"rename to a taken name",
         [](auto& b) {
             b.SetNameFieldText("PROFILE1");
             return b.RenameProfile(b.GetNameFieldText());
         },
         R::NameTaken, renamed, 2, "PROFILE1"},
        {"copy",
         [](auto& b) { return b.CopyProfile(); },
         R::Done,
         {"profile1", "profile2", "WORK", "WORK copy"},
         2,
         "PROFILE1"},
        {"copy again", [](auto& b) { return b.CopyProfile(); }, R::Done, copied, 2, "PROFILE1"},
        {"import a name in use", [&](auto& b) { return b.ImportProfile(importWork); }, R::Done, imported, 2,
         "PROFILE1"},
        {"import it again", [&](auto& b) { return b.ImportProfile(importWork); }, R::Done, importedTwice, 2,
         "PROFILE1"},
        {"import a file without a name", [&](auto& b) { return b.ImportProfile(importNameless); },
         R::BadImportFile, importedTwice, 2, "PROFILE1"},
        {"export", [&](auto& b) { return b.ExportProfile(exported); }, R::Done, importedTwice, 2, "PROFILE1"},
        {"reset", [](auto& b) { return b.ResetProfile(); }, R::Done, importedTwice, 2, "PROFILE1"},
        {"select the first", [](auto& b) { return b.SelectProfile(0); }, R::Done, importedTwice, 0,
         "profile1"},
        {"delete the first", [](auto& b) { return b.DeleteProfile(); }, R::Done, afterDelete, 0, "profile2"},
        {"select the last", [](auto& b) { return b.SelectProfile(5); }, R::Done, afterDelete, 5,
         "Work(1)(2)"},
        {"delete the last", [](auto& b) { return b.DeleteProfile(); }, R::Done, afterSecondDelete, 4,
         "Work(1)"},
    };
    for (const Step& step : steps) {
        // On a wrong result the model's Problem() text is printed alongside, to show why.
        EXPECT_EQ(step.act(*bar), step.result) << step.what << ": " << bar->Model().Problem();
        EXPECT_EQ(ComboTexts(bar), step.names) << step.what;
        EXPECT_EQ(bar->GetSelectedIndex(), step.selected) << step.what;
        EXPECT_EQ(bar->GetNameFieldText(), step.nameField) << step.what;
        ExpectShowsModel(bar, step.what);
        // The current identity is checked only while something is selected. It must be the model's
        // identity at the selected index.
        if (bar->GetSelectedIndex() >= 0) {
            EXPECT_EQ(bar->GetCurrentProfileId(),
                      bar->Model().Identities()[static_cast<size_t>(bar->GetSelectedIndex())])
                << step.what;
        }
    }
    // The files behind what was shown.
    const Json::Value out = ReadJson(exported);
    // The export ran while WORK was selected, so the exported file carries that name.
    EXPECT_EQ(out["profilename"].asString(), "WORK");
    const std::vector<std::string>& ids = bar->Model().Identities();
    // After both deletes, index 4 is Work(1), the first import. Its file must still hold the
    // imported Mark value under its new name.
    EXPECT_EQ(ReadJson(ProfileFile(ids[4]))["Mark"].asInt(), 7) << "the imported settings";
    EXPECT_EQ(ReadJson(ProfileFile(ids[4]))["profilename"].asString(), "Work(1)");
    window.DestroyWindow();
}

TEST_F(ProfileBar, AddStopsAtTheLimitAndTheLastProfileStays) {
    LayoutWindow window(kPage);
    CDeviceProfileUI* bar = OpenBar(window);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->InitProfileList(), R::Done);
    // Deleting the only profile is refused with LastProfile, and its file stays on disk.
    EXPECT_EQ(bar->DeleteProfile(), R::LastProfile);
    EXPECT_EQ(ComboTexts(bar), std::vector<std::string>{"profile1"});
    EXPECT_TRUE(fs::exists(ProfileFile(bar->GetCurrentProfileId())));

    // Starting from the one profile Init made, adding from 2 up to kMaxAddedProfiles reaches
    // exactly the limit. The next add is refused and the combo is unchanged.
    for (int i = 2; i <= profile::kMaxAddedProfiles; ++i) ASSERT_EQ(bar->AddProfile(), R::Done) << i;
    EXPECT_EQ(bar->GetCombo()->GetCount(), profile::kMaxAddedProfiles);
    EXPECT_EQ(bar->AddProfile(), R::TooManyProfiles);
    EXPECT_EQ(bar->GetCombo()->GetCount(), profile::kMaxAddedProfiles);
    // Added profiles are named profileN in order. The literal profile50 ties this check to a limit
    // of 50.
    EXPECT_EQ(ComboTexts(bar).back(), "profile50");
    ExpectShowsModel(bar, "at the limit");
    window.DestroyWindow();
}

TEST_F(ProfileBar, ANameTheUserTypesSurvivesOperationsThatDoNotTouchIt) {
    LayoutWindow window(kPage);
    CDeviceProfileUI* bar = OpenBar(window);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->InitProfileList(), R::Done);
    // The name is typed through the UI driver, so the edit's notification comes from the user and
    // the bar must not treat it as its own.
    UiDriver::ClickInside(bar->GetNameEdit());
    bar->GetNameEdit()->SetSelAll();
    ASSERT_TRUE(UiDriver::Type("Aim"));
    ASSERT_EQ(bar->GetNameFieldText(), "Aim");
    EXPECT_GE(window.Count("textchanged"), 1U) << "the user's typing is the user's";

    ASSERT_EQ(bar->AddProfile(), R::Done);
    // Adding keeps both the typed text and the selection at index 0.
    EXPECT_EQ(bar->GetNameFieldText(), "Aim");
    ASSERT_EQ(bar->RenameProfile(bar->GetNameFieldText()), R::Done);
    // Rename takes the typed text and applies it to the selected first profile.
    EXPECT_EQ(ComboTexts(bar), (std::vector<std::string>{"Aim", "profile2"}));
    ASSERT_EQ(bar->SelectProfile(1), R::Done);
    // Selecting another profile replaces the typed text with that profile's name.
    EXPECT_EQ(bar->GetNameFieldText(), "profile2");
    window.DestroyWindow();
}

TEST_F(ProfileBar, ProfileNamesAreShownAsTheyAreNotAsLanguageKeys) {
    ScopedLanguage english("lang/en.xml");
    ASSERT_TRUE(english.loaded);
    LayoutWindow window(kPage);
    CDeviceProfileUI* bar = OpenBar(window);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->InitProfileList(), R::Done);
    // This name looks like a language key. The combo and the edit must show it literally, both now
    // and after ReloadText resolves texts again.
    ASSERT_EQ(bar->RenameProfile("profile_add_tip"), R::Done);
    EXPECT_EQ(bar->GetNameEdit()->GetText(), "profile_add_tip");
    EXPECT_EQ(bar->GetCombo()->GetText(), "profile_add_tip");
    ui::CResourceManager::GetInstance()->ReloadText();
    EXPECT_EQ(bar->GetNameEdit()->GetText(), "profile_add_tip") << "after a language switch";
    window.DestroyWindow();
}

TEST_F(ProfileBar, ReloadShowsTheFileAndWritesNothing) {
    LayoutWindow window(kPage);
    CDeviceProfileUI* bar = OpenBar(window);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->InitProfileList(), R::Done);

    // Another program (nurakctl) changes the list behind the page's back.
    profile::ProfileListModel other;
    other.SetDeviceKind(2);
    other.SetProfilePaths(folder_, defaults_);
    ASSERT_EQ(other.InitProfileList(), R::Done);
    ASSERT_EQ(other.AddProfile(), R::Done);
    ASSERT_EQ(other.RenameProfile("Desk"), R::Done);
    // The bar keeps what it last read until ReloadList is called.
    EXPECT_EQ(ComboTexts(bar), std::vector<std::string>{"profile1"}) << "nothing shown before the reload";

    const fs::path list = folder_ / profile::kProfileListFileName;
    const std::string before = testing::ReadFileText(list);
    // The list file's content and write time are taken before the reload, to show afterwards that
    // reloading only reads.
    const auto written = fs::last_write_time(list);
    ASSERT_EQ(bar->ReloadList(), R::Done);
    EXPECT_EQ(ComboTexts(bar), (std::vector<std::string>{"Desk", "profile2"}));
    ExpectShowsModel(bar, "reloaded");
    EXPECT_EQ(testing::ReadFileText(list), before);
    EXPECT_EQ(fs::last_write_time(list), written);
    window.DestroyWindow();
}

TEST_F(ProfileBar, RefreshingSendsNothingTheMainWindowWouldRoute) {
    LayoutWindow window(kPage);
    CDeviceProfileUI* bar = OpenBar(window);
    ASSERT_NE(bar, nullptr);
    const fs::path exported = temp_.path() / "out.json";
    // Notifications from opening the window are cleared, so only those sent by the calls below are
    // checked.
    window.notifications.clear();

    ASSERT_EQ(bar->InitProfileList(), R::Done);
    ASSERT_EQ(bar->AddProfile(), R::Done);
    ASSERT_EQ(bar->AddProfile(), R::Done);
    ASSERT_EQ(bar->SelectProfile(1), R::Done);
    ASSERT_EQ(bar->CopyProfile(), R::Done);
    ASSERT_EQ(bar->RenameProfile("Renamed"), R::Done);
    ASSERT_EQ(bar->ExportProfile(exported), R::Done);
    ASSERT_EQ(bar->ImportProfile(exported), R::Done);
    ASSERT_EQ(bar->ResetProfile(), R::Done);
    ASSERT_EQ(bar->DeleteProfile(), R::Done);
    ASSERT_EQ(bar->ReloadList(), R::Done);
    bar->SetNameFieldText("typed by the program");
    // The range runs from 0 to kTabCount+1, so the out-of-range numbers on both ends are also
    // exercised.
    for (int n = 0; n <= CDeviceProfileUI::kTabCount + 1; ++n) bar->SelectTab(n);
    bar->SelectTab(1);
    bar->SetDeviceKind(7);
    bar->SetDeviceKind(2);
    bar->ShowProfileMenu(true);
    bar->ShowProfileMenu(false);
    LayoutWindow::Settle();
    // None of these programmatic calls may send a type in kRoutedTypes, whatever the sender.
    for (const auto& n : window.notifications)
        EXPECT_EQ(kRoutedTypes.count(n.type), 0U) << n.type << " from " << n.sender;

    // The same window hears the user: a pick in the combo and a click on a
    // tab. The pick is the main window's to route; the bar takes it only
    // through SelectProfile.
    const std::string current = bar->GetCurrentProfileId();
    // A pick in the combo sends itemselect and moves the combo's selection, but the current
    // profile stays the same until SelectProfile is called with that index.
    ASSERT_TRUE(bar->GetCombo()->SelectItem(2, false, true));
    EXPECT_EQ(window.Senders("itemselect"), std::vector<std::string>{"device_profile_combo"});
    EXPECT_EQ(bar->GetSelectedIndex(), 2);
    EXPECT_EQ(bar->GetCurrentProfileId(), current);
    ASSERT_EQ(bar->SelectProfile(bar->GetSelectedIndex()), R::Done);
    EXPECT_EQ(bar->GetCurrentProfileId(), bar->Model().Identities()[2]);
    // A click on tab 3 is the user's. It selects that tab alone and sends selectchanged, with
    // macro_Op_tab among the senders.
    UiDriver::Click(bar->GetTab(3));
    EXPECT_EQ(SelectedTabs(bar), std::vector<std::string>{"macro_Op_tab"});
    const auto changed = window.Senders("selectchanged");
    EXPECT_NE(std::find(changed.begin(), changed.end(), "macro_Op_tab"), changed.end());
    window.DestroyWindow();
}

TEST_F(ProfileBar, TheDeviceKindHidesAndShowsTabs) {
    struct Case {
        int kind;
        std::vector<std::string> shown;
    };
    // These five tabs are also what the layout shows before any filtering, which is why kinds 2
    // and 6 look unchanged.
    const std::vector<std::string> mouse = {"deng_Op_tab", "key_Op_tab", "macro_Op_tab", "system_Op_tab",
                                            "cursor_Op_tab"};
    const Case cases[] = {
        {1, {"deng_Op_tab", "key_Op_tab", "macro_Op_tab", "system_Op_tab"}},
        {2, mouse},
        {3, {"deng_Op_tab"}},
        {4, {"deng_Op_tab", "system_Op_tab"}},
        {5, {"deng_Op_tab"}},
        {6, mouse},
        {7, {"deng_Op_tab", "6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab"}},
    };
    for (const Case& c : cases) {
        LayoutWindow window(kPage);
        CDeviceProfileUI* bar = OpenBar(window, c.kind);
        ASSERT_NE(bar, nullptr);
        // Before InitProfileList every kind shows the layout's tabs. The kind takes effect only
        // once the list is set up.
        EXPECT_EQ(VisibleTabs(bar), mouse)
            << "kind " << c.kind << ": the layout's tabs until the list is set up";
        ASSERT_EQ(bar->InitProfileList(), R::Done);
        EXPECT_EQ(VisibleTabs(bar), c.shown) << "kind " << c.kind;
        window.DestroyWindow();
    }

    // A kind set after the list follows at once, from the layout's tabs.
    LayoutWindow window(kPage);
    CDeviceProfileUI* bar = OpenBar(window, 7);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->InitProfileList(), R::Done);
    // Filtering always starts from the layout's tabs. Going from kind 7 to kind 2 therefore brings
    // back the tabs kind 7 had hidden.
    bar->SetDeviceKind(2);
    EXPECT_EQ(VisibleTabs(bar), mouse);
    window.DestroyWindow();
}

TEST_F(ProfileBar, SelectTabSelectsOneTabOfItsOwnBar) {
    const char* twoPages = R"(<Window size="1000,200"><VerticalLayout>
        <Container name="DeviceProfileItem" height="52"/>
        <Container name="second_holder" height="52"/>
        <Control/>
      </VerticalLayout></Window>)";
    LayoutWindow window(twoPages);
    CDeviceProfileUI* bar = OpenBar(window, 7);
    ASSERT_NE(bar, nullptr);
    // The second bar is given neither kind nor paths, because only its tab selection is used.
    CDeviceProfileUI* second = CDeviceProfileUI::CreateIn(window.FindControl("second_holder"));
    ASSERT_NE(second, nullptr);
    LayoutWindow::Settle();

    for (int n = 1; n <= CDeviceProfileUI::kTabCount; ++n) {
        bar->SelectTab(n);
        EXPECT_EQ(SelectedTabs(bar), std::vector<std::string>{bar->GetTab(n)->GetName()}) << n;
    }
    // Selecting 0, -1 or 9 leaves no tab selected, clearing even tab 1 chosen just before.
    for (int n : {0, -1, 9}) {
        bar->SelectTab(1);
        bar->SelectTab(n);
        EXPECT_TRUE(SelectedTabs(bar).empty()) << n;
    }

    // Bars of two device pages in one window keep their own tab.
    bar->SelectTab(1);
    second->SelectTab(4);
    EXPECT_EQ(SelectedTabs(bar), std::vector<std::string>{"deng_Op_tab"});
    // The click is routed to the second bar's tab and leaves the first bar's selection alone.
    UiDriver::Click(second->GetTab(2));
    EXPECT_EQ(SelectedTabs(second), std::vector<std::string>{"key_Op_tab"});
    EXPECT_EQ(SelectedTabs(bar), std::vector<std::string>{"deng_Op_tab"});
    window.DestroyWindow();
}

TEST_F(ProfileBar, TheMenuFoldsAndTheBarLocksAsAWhole) {
    LayoutWindow window(kPage);
    CDeviceProfileUI* bar = OpenBar(window);
    ASSERT_NE(bar, nullptr);
    // The action menu starts folded, which the bar reports and the menu control shows.
    EXPECT_FALSE(bar->IsProfileMenuVisible());
    EXPECT_FALSE(bar->GetProfileMenu()->IsVisible());
    bar->ShowProfileMenu(true);
    EXPECT_TRUE(bar->IsProfileMenuVisible());
    EXPECT_TRUE(Part(bar, "device_add_btn")->IsVisible());
    // Toggling from the bar's own state folds the menu again, hiding its buttons.
    bar->ShowProfileMenu(!bar->IsProfileMenuVisible());
    EXPECT_FALSE(bar->IsProfileMenuVisible());
    EXPECT_FALSE(Part(bar, "device_reset_btn")->IsVisible());

    std::vector<ui::CControlUI*> parts = {bar->GetCombo(), bar->GetNameEdit()};
    for (const char* name : kButtons) parts.push_back(Part(bar, name));
    for (int n = 1; n <= CDeviceProfileUI::kTabCount; ++n) parts.push_back(bar->GetTab(n));
    for (bool enabled : {false, true}) {
        // Enabling or disabling the bar must reach every part: combo, name edit, every named
        // button and every tab, visible or not.
        bar->SetEnabled(enabled);
        for (ui::CControlUI* part : parts) {
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(part->IsEnabled(), enabled) << part->GetName() << " with the bar enabled " << enabled;
        }
    }
    bar->SetEnabled(false);
    window.notifications.clear();
    UiDriver::Click(bar->GetTab(2));
    // With the bar disabled, a click on a tab must not change the selection or send selectchanged.
    EXPECT_EQ(window.Count("selectchanged"), 0U) << "a locked bar takes no click";
    window.DestroyWindow();
}

// At 1000 pixels and 96 DPI, with the actions unfolded, every part of the
// bar fits, side by side, in both shipped languages.
TEST_F(ProfileBar, EverythingFitsAPageOfAThousandPixels) {
    for (const char* language : {"lang/en.xml", "lang/zh_CN.xml"}) {
        ScopedLanguage texts(language);
        ASSERT_TRUE(texts.loaded) << language;
        // Kinds 2 and 7 show different tab sets, so both are measured in each language.
        for (int kind : {2, 7}) {
            LayoutWindow window(kPage);
            CDeviceProfileUI* bar = OpenBar(window, kind);
            ASSERT_NE(bar, nullptr);
            ASSERT_EQ(bar->InitProfileList(), R::Done);
            bar->ShowProfileMenu(true);
            // The layout is forced after unfolding the menu, so the positions read below include
            // the menu's buttons.
            bar->GetManager()->UpdateLayout(true);
            LayoutWindow::Settle();
            const std::string what = std::string(language) + ", kind " + std::to_string(kind);
            EXPECT_EQ(bar->GetHeight(), 52) << what;

            std::vector<ui::CControlUI*> parts = {bar->GetCombo(), bar->GetNameEdit()};
            for (const char* name : kButtons) parts.push_back(Part(bar, name));
            for (int n = 1; n <= CDeviceProfileUI::kTabCount; ++n)
                if (bar->GetTab(n)->IsVisible()) parts.push_back(bar->GetTab(n));
            // Sorting by left edge puts neighbours next to each other. Then one check on each pair
            // proves that no two parts overlap.
            std::sort(parts.begin(), parts.end(), [](auto* a, auto* b) { return a->GetX() < b->GetX(); });
            const ui::UiRect area = bar->GetPos();
            for (size_t i = 0; i < parts.size(); ++i) {
                const ui::UiRect& r = parts[i]->GetPos();
                EXPECT_GE(r.left, area.left) << what << ": " << parts[i]->GetName();
                EXPECT_LE(r.right, area.right) << what << ": " << parts[i]->GetName();
                EXPECT_GE(r.top, area.top) << what << ": " << parts[i]->GetName();
                EXPECT_LE(r.bottom, area.bottom) << what << ": " << parts[i]->GetName();
                // Each part must be at least 24 pixels wide, so none is squeezed to nothing while
                // still fitting inside the bar.
                EXPECT_GE(r.width(), 24) << what << ": " << parts[i]->GetName();
                if (i > 0) {
                    EXPECT_LE(parts[i - 1]->GetPos().right, r.left)
                        << what << ": " << parts[i - 1]->GetName() << " runs into " << parts[i]->GetName();
                }
            }
            window.DestroyWindow();
        }
    }
}

TEST_F(ProfileBar, EveryPartIsNamedForScreenReaders) {
    ScopedLanguage english("lang/en.xml");
    ASSERT_TRUE(english.loaded);
    LayoutWindow window(kPage);
    CDeviceProfileUI* bar = OpenBar(window, 7);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->InitProfileList(), R::Done);
    bar->ShowProfileMenu(true);

    std::vector<ui::CControlUI*> parts = {bar->GetCombo(), bar->GetNameEdit()};
    for (const char* name : kButtons) parts.push_back(Part(bar, name));
    for (int n = 1; n <= CDeviceProfileUI::kTabCount; ++n) parts.push_back(bar->GetTab(n));
    for (ui::CControlUI* part : parts) {
        ASSERT_NE(part, nullptr);
        const std::string name = part->Accessible().name;
        // Every part, hidden tabs and menu buttons included, must have a spoken name.
        EXPECT_FALSE(name.empty()) << part->GetName();
        // A language key read out is a missing text.
        EXPECT_EQ(name.find('_'), std::string::npos) << part->GetName() << " reads as " << name;
    }
    // The name edit and the combo report the selected profile's name as their value.
    EXPECT_EQ(bar->GetNameEdit()->Accessible().name, "Profile name");
    EXPECT_EQ(bar->GetNameEdit()->Accessible().value, "profile1");
    EXPECT_EQ(bar->GetCombo()->Accessible().value, "profile1");
    EXPECT_EQ(bar->GetTab(4)->GetToolTip(), "DPI and polling rate");

    // The name field's tooltip and hint follow a language switch.
    ASSERT_TRUE(ui::CResourceManager::GetInstance()->LoadLanguage("lang/zh_CN.xml"));
    ui::CResourceManager::GetInstance()->ReloadText();
    EXPECT_EQ(bar->GetNameEdit()->Accessible().name, "配置文件名称");
    EXPECT_EQ(bar->GetNameEdit()->GetTipValue(), "配置文件名称");
    EXPECT_EQ(Part(bar, "device_add_btn")->Accessible().name, "新建配置文件");
    window.DestroyWindow();
}

TEST_F(ProfileBar, BuiltFromItsTagOrIntoAHolder) {
    LayoutWindow window(R"(<Window size="1000,120"><VerticalLayout>
        <DeviceProfile name="bar"/>
        <Button name="not_a_holder"/>
      </VerticalLayout></Window>)");
    ASSERT_TRUE(window.Open(1000, 120)) << window.GetSkinError();
    auto* bar = window.Find<CDeviceProfileUI>("bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetClass(), "DeviceProfile");
    // GetInterface with the class name must return the bar itself, so lookups by interface find
    // it.
    EXPECT_EQ(bar->GetInterface("DeviceProfile"), bar);
    EXPECT_EQ(bar->GetLayoutError(), "");
    EXPECT_NE(bar->GetCombo(), nullptr);
    EXPECT_NE(bar->GetProfileMenu(), nullptr);
    for (int n = 1; n <= CDeviceProfileUI::kTabCount; ++n) EXPECT_NE(bar->GetTab(n), nullptr) << n;
    EXPECT_EQ(bar->GetHeight(), 52) << "the layout's height";

    // A null holder and a holder that is a button both give no bar.
    EXPECT_EQ(CDeviceProfileUI::CreateIn(nullptr), nullptr);
    EXPECT_EQ(CDeviceProfileUI::CreateIn(window.FindControl("not_a_holder")), nullptr);
    window.DestroyWindow();
}

TEST_F(ProfileBar, WithoutItsLayoutTheBarSaysWhyAndTheListStillWorks) {
    testing::TempDir emptySkin;
    const std::string skin = ui::CPaintManagerUI::GetResourcePath();
    // With the resource path pointed at an empty folder, the bar's own layout file cannot be
    // found.
    ui::CPaintManagerUI::SetResourcePath(emptySkin.path().string());
    LayoutWindow window(R"(<Window size="1000,120"><DeviceProfile name="bar"/></Window>)");
    const bool opened = window.Open(1000, 120);
    // The path is restored before ASSERT_TRUE, so a failed open cannot leave the other tests on
    // the empty skin.
    ui::CPaintManagerUI::SetResourcePath(skin);
    ASSERT_TRUE(opened) << window.GetSkinError();
    auto* bar = window.Find<CDeviceProfileUI>("bar");
    ASSERT_NE(bar, nullptr);
    // The layout error must name the missing layout file.
    EXPECT_NE(bar->GetLayoutError().find("DeviceProfile.xml"), std::string::npos) << bar->GetLayoutError();
    bar->SetProfilePaths(folder_, defaults_);
    EXPECT_EQ(bar->InitProfileList(), R::Done);
    // Without a combo the bar reports no selection. The list itself still works, giving the name
    // field and a current identity.
    EXPECT_EQ(bar->GetSelectedIndex(), -1) << "no combo";
    EXPECT_EQ(bar->GetNameFieldText(), "profile1");
    EXPECT_FALSE(bar->GetCurrentProfileId().empty());
    bar->SelectTab(1);
    bar->ShowProfileMenu(true);
    // Tab and menu calls on a bar without its layout are simply ignored, and the menu stays
    // reported as folded.
    EXPECT_FALSE(bar->IsProfileMenuVisible());
    window.DestroyWindow();
}

}  // namespace
}  // namespace nurak::panels
