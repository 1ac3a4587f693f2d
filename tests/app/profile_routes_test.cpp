// The profile bar of the mouse page driven as a user drives it: profiles are
// added, switched, renamed, reset, deleted, exported and imported, and the
// mouse follows the profile the list selects.

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window_fixture.h"
#include "emulator/firmware.h"
#include "panels/device_profile.h"
#include "panels/register_panels.h"
#include "support/ui_harness.h"
#include "ui/combo.h"
#include "ui/file_dialogs.h"
#include "ui/slider.h"
#include "windows/msg_wnd.h"

namespace nurak::app {
namespace {

namespace fs = std::filesystem;
using devices::CTavrinoxMouseDevice;
using emu::Model;

class ProfileRoutesTest : public MainWindowTest {
  protected:
    // The fake dialogs capture a test's locals, so the real provider comes back before the base
    // teardown.
    void TearDown() override {
        ui::ResetFileDialogProvider();
        MainWindowTest::TearDown();
    }

    // Keeps the mouse's profile panel, which Click and ChooseProfile work in.
    CTavrinoxMouseDevice& OpenBar() {
        CTavrinoxMouseDevice& device = OpenWithMouse();
        panel_ = device.ProfilePanel();
        EXPECT_NE(panel_, nullptr);
        return device;
    }

    void Click(const char* name) {
        // Names are looked up under panel_ only, so they resolve to the profile bar's controls.
        ui::CControlUI* c = window_->GetPaintManager().FindSubControlByName(panel_, name);
        ASSERT_NE(c, nullptr) << name;
        // The click is delivered through the paint manager as a user click would be, then pending
        // events run.
        window_->GetPaintManager().SendNotify(c, "click");
        QApplication::processEvents();
    }

    // What the user does when picking another profile in the combo.
    void ChooseProfile(int index) {
        ui::CComboUI* combo = panel_->GetCombo();
        ASSERT_NE(combo, nullptr);
        combo->SelectItem(index, false, true);
        QTest::qWait(500);  // the switch waits 400 ms for the user to settle
        QApplication::processEvents();
    }

    // Events are pumped on every spin so results posted by the device worker reach the page. True
    // once the worker is idle.
    bool Settled(CTavrinoxMouseDevice& device) {
        return SpinUntil([&] {
            QApplication::processEvents();
            return device.WorkerIdle();
        });
    }

    // The count of begin operations the emulated firmware has seen. Tests compare differences of
    // it to count writes to the mouse.
    uint64_t Begins() {
        uint64_t n = 0;
        mouse_->WithFirmware([&](emu::Firmware& f) { n = f.beginCount(); });
        return n;
    }

    // Profile files live in the device data folder as id plus ".Json", so an empty id gives
    // "<folder>/.Json".
    fs::path ProfileFile(const std::string& id) {
        return fs::path(panel_->Model().DeviceDataFolder()) / (id + ".Json");
    }

    panels::CDeviceProfileUI* panel_ = nullptr;
};

TEST_F(ProfileRoutesTest, TheMouseUsesTheListsCurrentProfileFromTheStart) {
    CTavrinoxMouseDevice& device = OpenBar();
    ASSERT_FALSE(panel_->GetCurrentProfileId().empty());
    EXPECT_EQ(fs::path(device.State().profilePath), ProfileFile(panel_->GetCurrentProfileId()));
    // ProfileFile("") is that nameless ".Json" file, which must not exist.
    EXPECT_FALSE(fs::exists(ProfileFile(""))) << "no nameless profile beside the list";
}

TEST_F(ProfileRoutesTest, SwitchingLoadsTheChosenProfileAndWritesIt) {
    CTavrinoxMouseDevice& device = OpenBar();
    Click("device_add_btn");
    ASSERT_EQ(panel_->Model().Names().size(), 2u);
    // Taken before the switch so only the begins caused by the switch are counted.
    const uint64_t before = Begins();
    ChooseProfile(1);
    ASSERT_TRUE(Settled(device));
    EXPECT_EQ(panel_->GetSelectedIndex(), 1);
    EXPECT_EQ(fs::path(device.State().profilePath), ProfileFile(panel_->GetCurrentProfileId()));
    EXPECT_GE(Begins() - before, 2u) << "parameters and key table went to the mouse";
    EXPECT_TRUE(device.ProblemText().empty()) << device.ProblemText();
}

TEST_F(ProfileRoutesTest, DeletingSwitchesToTheProfileLeftAndNeverWritesTheDeletedFile) {
    CTavrinoxMouseDevice& device = OpenBar();
    Click("device_add_btn");
    ChooseProfile(1);
    ASSERT_TRUE(Settled(device));
    // The path is kept before the delete so later writes can be checked against it.
    const fs::path deleted = ProfileFile(panel_->GetCurrentProfileId());
    ASSERT_TRUE(fs::exists(deleted));

    Click("device_sub_btn");
    ASSERT_TRUE(Settled(device));
    EXPECT_FALSE(fs::exists(deleted));
    EXPECT_EQ(panel_->Model().Names().size(), 1u);
    EXPECT_EQ(fs::path(device.State().profilePath), ProfileFile(panel_->GetCurrentProfileId()));

    // A change after the delete goes to the profile left, not the deleted one.
    auto* slider = dynamic_cast<ui::CSliderUI*>(window_->GetPaintManager().FindSubControlByName(&device, "DPI_slider_0"));
    slider->SetValue(slider->GetValue() + 1);
    window_->GetPaintManager().SendNotify(slider, "valuechanged");
    ASSERT_TRUE(Settled(device));
    // Saving the change after the delete must not recreate the deleted file.
    EXPECT_FALSE(fs::exists(deleted));
}

TEST_F(ProfileRoutesTest, RenameToATakenNameIsRefusedWithItsMessage) {
    CTavrinoxMouseDevice& device = OpenBar();
    // Adding the second profile names it "profile2", so the upper-case name collides with it.
    Click("device_add_btn");  // "profile2"
    panel_->SetNameFieldText("PROFILE2");
    Click("device_profile_edit_save_btn");
    ASSERT_TRUE(Settled(device));
    // The clash is caught regardless of case, and the only message shown is message_text_5.
    EXPECT_EQ(messages_, std::vector<std::string>{"message_text_5"});

    messages_.clear();
    panel_->SetNameFieldText("Work");
    Click("device_profile_edit_save_btn");
    ASSERT_TRUE(Settled(device));
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(panel_->Model().Names()[static_cast<size_t>(panel_->GetSelectedIndex())], "Work");
}

TEST_F(ProfileRoutesTest, ResetAsksFirstThenBringsBackTheDefaultsAndWritesThem) {
    CTavrinoxMouseDevice& device = OpenBar();
    const uint16_t original = device.State().settings.codes[0];
    auto* slider = dynamic_cast<ui::CSliderUI*>(window_->GetPaintManager().FindSubControlByName(&device, "DPI_slider_0"));
    slider->SetValue(original + 5);
    window_->GetPaintManager().SendNotify(slider, "valuechanged");
    ASSERT_TRUE(Settled(device));
    ASSERT_EQ(device.State().settings.codes[0], original + 5);

    // message_text_22 is the confirmation; with the cancel answer the changed value stays.
    answer_ = 0;  // "cancel"
    Click("device_reset_btn");
    ASSERT_TRUE(Settled(device));
    EXPECT_EQ(messages_, std::vector<std::string>{"message_text_22"});
    EXPECT_EQ(device.State().settings.codes[0], original + 5) << "nothing happens without a yes";

    // With a yes the defaults come back in the state and on the slider, and at least two begins
    // show they were written to the mouse.
    answer_ = 1;
    const uint64_t before = Begins();
    Click("device_reset_btn");
    ASSERT_TRUE(Settled(device));
    EXPECT_EQ(device.State().settings.codes[0], original);
    EXPECT_EQ(slider->GetValue(), original) << "the page shows the defaults";
    EXPECT_GE(Begins() - before, 2u) << "and the mouse got them";
}

TEST_F(ProfileRoutesTest, ExportThenImportGivesASecondProfileAndBadFilesAreRefused) {
    CTavrinoxMouseDevice& device = OpenBar();
    nurak::testing::TempDir files("nurak-profile-files");
    const fs::path exported = files.path() / "mine.json";
    std::optional<std::string> openAnswer;
    ui::FileDialogProvider provider;
    // The save dialog checks the filter label and always returns the export path. The open dialog
    // returns openAnswer, where nullopt stands for a cancelled dialog.
    provider.save = [&](ui::WindowHandle, const std::string&, const std::vector<ui::FileFilter>& filters,
                        const std::string&) -> std::optional<std::string> {
        EXPECT_EQ(filters.front().label, "Profile Files(*.json)");
        return exported.string();
    };
    provider.open = [&](ui::WindowHandle, const std::string&,
                        const std::vector<ui::FileFilter>&) -> std::optional<std::string> { return openAnswer; };
    ui::SetFileDialogProvider(provider);

    Click("device_export_btn");
    ASSERT_TRUE(fs::exists(exported));
    openAnswer = exported.string();
    Click("device_import_btn");
    ASSERT_TRUE(Settled(device));
    ASSERT_EQ(panel_->Model().Names().size(), 2u);
    // The imported copy has the same name, so it is added with "(1)" appended to that name.
    EXPECT_EQ(panel_->Model().Names()[1], panel_->Model().Names()[0] + "(1)");
    EXPECT_TRUE(messages_.empty());

    struct Case {
        const char* name;
        const char* content;
    };
    // Each bad file is refused: the list stays at two and exactly one message is shown.
    const Case cases[] = {
        {"not JSON", "{ nope"},
        {"name of the wrong type", R"({"profilename": 7, "profileUUID": "x"})"},
        {"no identity", R"({"profilename": "a"})"},
        {"an array", "[1, 2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        const fs::path bad = files.path() / "bad.json";
        // The temporary stream is flushed and closed at the end of this statement, before the
        // import reads the file.
        std::ofstream(bad) << c.content;
        openAnswer = bad.string();
        Click("device_import_btn");
        ASSERT_TRUE(Settled(device));
        EXPECT_EQ(panel_->Model().Names().size(), 2u);
        EXPECT_EQ(messages_.size(), 1u) << "the user is told";
    }
    // Cancelled: nothing.
    messages_.clear();
    // An empty answer is a cancelled open dialog: no import and no message.
    openAnswer.reset();
    Click("device_import_btn");
    EXPECT_TRUE(messages_.empty());
}

TEST_F(ProfileRoutesTest, TheSwitchGoesToTheDeviceThatAskedForIt) {
    auto& first = Add(Model::Mouse);
    Add(Model::Mouse3389);
    Open();
    Pass();
    auto& a = dynamic_cast<CTavrinoxMouseDevice&>(Device(kMouseItem));
    auto& b = dynamic_cast<CTavrinoxMouseDevice&>(Device(kMouse3389Item));
    ASSERT_TRUE(SpinUntil([&] { return a.State().parametersRead && b.State().parametersRead && a.WorkerIdle(); }));
    // Fixture helpers that read mouse_ now refer to the first emulated mouse.
    mouse_ = &first;
    panel_ = a.ProfilePanel();
    Click("device_add_btn");
    const std::string bProfile = b.State().profilePath;
    // Selecting without waiting leaves the delayed switch pending while the user moves to the
    // other device.
    panel_->GetCombo()->SelectItem(1, false, true);
    QApplication::processEvents();
    window_->SelectNextDevice();  // the user moves on before the switch
    QTest::qWait(500);
    ASSERT_TRUE(Settled(a));
    ASSERT_TRUE(Settled(b));
    // The switch still lands on device a, the one that asked for it, and b keeps the profile path
    // it had.
    EXPECT_EQ(fs::path(a.State().profilePath), fs::path(a.ProfilePanel()->Model().DeviceDataFolder()) /
                                                   (a.ProfilePanel()->GetCurrentProfileId() + ".Json"));
    EXPECT_EQ(a.ProfilePanel()->GetSelectedIndex(), 1);
    EXPECT_EQ(b.State().profilePath, bProfile);
}

}  // namespace
}  // namespace nurak::app
