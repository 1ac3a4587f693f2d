// The macro page of the mouse against a virtual mouse: a macro made and
// edited in the page reaches the mouse's macro memory without a further
// step, a deletion asks and moves the keys that follow the deleted macro,
// and a recording cut short by the mouse leaving is saved and unlocks the
// window.

#include <linux/input-event-codes.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window_fixture.h"
#include "devices/key_names.h"
#include "devices/mouse_driver.h"
#include "emulator/firmware.h"
#include "panels/fake_capture_backend.h"
#include "panels/macro_control.h"
#include "profile/json_file_store.h"
#include "support/file_text.h"

namespace nurak::app {
namespace {

using devices::CTavrinoxMouseDevice;
namespace fs = std::filesystem;

class MacroRoutesTest : public MainWindowTest {
  protected:
    // Returns the device's macro panel, and the EXPECT records a failure first when there is none.
    panels::CMacroControlUI& Panel(CTavrinoxMouseDevice& device) {
        EXPECT_NE(device.MacroPanel(), nullptr);
        return *device.MacroPanel();
    }
    void Click(CTavrinoxMouseDevice& device, const char* name) {
        ui::CControlUI* c = Panel(device).GetPart(name);
        ASSERT_NE(c, nullptr) << name;
        window_->GetPaintManager().SendNotify(c, "click");
        QApplication::processEvents();
    }
    bool Settled(devices::CTavrinoxUSBDevice& device) {
        return SpinUntil([&] {
            QApplication::processEvents();
            return device.WorkerIdle();
        });
    }
    // A snapshot of the firmware's macro memory, taken inside WithFirmware.
    std::vector<uint8_t> MacroMemory() {
        std::vector<uint8_t> bytes;
        mouse_->WithFirmware([&](emu::Firmware& f) { bytes.assign(f.macroMemory().begin(), f.macroMemory().end()); });
        return bytes;
    }
    // Macros named in the library, through the panel's model.
    std::vector<std::string> Names(CTavrinoxMouseDevice& device) { return Panel(device).Library().MacroNames(); }
    // The macro's file is the library folder plus the row's guid with ".mac". at() throws on a row
    // index that does not exist.
    fs::path MacFile(CTavrinoxMouseDevice& device, int macro) {
        return Panel(device).Library().Folder() /
               (Panel(device).Library().Rows().at(static_cast<size_t>(macro)).guid + ".mac");
    }
};

TEST_F(MacroRoutesTest, AMacroMadeInThePageReachesTheMouse) {
    CTavrinoxMouseDevice& device = OpenWithMouse();
    ASSERT_NE(device.MacroPanel(), nullptr);
    const std::vector<uint8_t> before = MacroMemory();
    Click(device, "macro_btn_name_add");
    // The first macro added gets the name "macro_1".
    ASSERT_EQ(Names(device), (std::vector<std::string>{"macro_1"}));
    ASSERT_TRUE(Panel(device).InsertMouseClick(0x201, 0));  // left button down and up
    ASSERT_TRUE(Settled(device));
    EXPECT_NE(MacroMemory(), before) << "the macro image went to the mouse with no further step";
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    EXPECT_TRUE(device.ProblemText().empty()) << device.ProblemText();
    // The device state's macro names match the library, and the key texts use them.
    EXPECT_EQ(device.State().macroNames, Names(device)) << "the page's key texts know the macro";
}

TEST_F(MacroRoutesTest, DeletingAMacroAsksTwiceAndMovesTheKeysThatFollowIt) {
    // The mouse is added and the window opened step by step here, and the test waits for the
    // parameters to be read before adding macros.
    mouse_ = &Add(emu::Model::Mouse);
    Open();
    Pass();
    auto& device = dynamic_cast<CTavrinoxMouseDevice&>(Device(kMouseItem));
    ASSERT_TRUE(SpinUntil([&] { return device.State().parametersRead && device.WorkerIdle(); }));
    // Three macros, named macro_1 to macro_3 at indexes 0 to 2.
    for (int i = 0; i < 3; ++i) Click(device, "macro_btn_name_add");
    ASSERT_EQ(Names(device).size(), 3u);
    ASSERT_TRUE(Settled(device));
    // Key 0 plays macro 1, key 1 plays macro 2 (through the driver on files
    // the page shares).
    {
        // A separate driver edits the profile files that the page shares. Its scope ends before
        // the page reads them again.
        devices::MouseDriver driver(devices::ModelById(devices::ModelId::Mouse));
        ASSERT_TRUE(driver.ReloadProfile());
        ASSERT_TRUE(driver.SetKeyAssignment(0, {driver.KeyList()[0].current.keyIndex, devices::kKeyTypeMacro, 1, 0}));
        ASSERT_TRUE(driver.SetKeyAssignment(1, {driver.KeyList()[1].current.keyIndex, devices::kKeyTypeMacro, 2, 0}));
    }
    device.SwitchToSelectedProfile();  // the page reads the profile again
    ASSERT_TRUE(Settled(device));
    // The reread profile shows that a key now plays macro 1, which is needed for the second
    // question.
    ASSERT_TRUE(device.AnyKeyPlaysMacro(1));

    // The user says no to the first question: nothing happens.
    ASSERT_TRUE(Panel(device).SelectMacro(1));
    answer_ = 0;
    Click(device, "macro_btn_name_sub");
    EXPECT_EQ(messages_, (std::vector<std::string>{"message_text_4"}));
    EXPECT_EQ(Names(device).size(), 3u);

    messages_.clear();
    // With answer 1 both questions are accepted: the first asks about the deletion and the second
    // is shown because a key plays the macro.
    answer_ = 1;
    Click(device, "macro_btn_name_sub");
    ASSERT_TRUE(Settled(device));
    EXPECT_EQ(messages_.size(), 2u) << "a key plays the macro: asked twice";
    EXPECT_EQ(Names(device), (std::vector<std::string>{"macro_1", "macro_3"}));
    const auto& keys = device.State().keys;
    ASSERT_GE(keys.size(), 2u);
    // Key 0 played the deleted macro, so it gets its default function back. Key 1 played index 2,
    // which moves down by one to index 1.
    EXPECT_EQ(keys[0].current, keys[0].defaults) << "its key has the default function again";
    EXPECT_EQ(keys[1].current.byte2, devices::kKeyTypeMacro);
    EXPECT_EQ(keys[1].current.byte1, 1) << "macro_3's key follows it to index 1";
    EXPECT_TRUE(device.ProblemText().empty()) << device.ProblemText();
}

TEST_F(MacroRoutesTest, ARecordingCutShortByTheMouseLeavingIsSavedAndUnlocks) {
    CTavrinoxMouseDevice& device = OpenWithMouse();
    auto capture = std::make_shared<nurak::testing::FakeCaptureState>();
    // The fake backend is put in before recording starts, so the test can feed input without a
    // real device.
    Panel(device).SetCaptureBackend(std::make_unique<nurak::testing::FakeCaptureBackend>(capture));
    Click(device, "macro_btn_name_add");
    Click(device, "macro_btn_starredio");
    ASSERT_TRUE(Panel(device).IsRecording()) << Panel(device).LastMessageKey();
    ui::CControlUI* selector = window_->FindControl("device_select_layout");
    ASSERT_NE(selector, nullptr);
    EXPECT_FALSE(selector->IsEnabled()) << "the device stays chosen while recording";
    // The key callback the panel gave the backend when recording started.
    ASSERT_TRUE(capture->key);
    // One key down and one key up of A, which are the two events expected in the saved file.
    for (const bool down : {true, false}) {
        panels::RawInputEvent e;
        e.kind = down ? panels::RawInputEvent::Kind::KeyDown : panels::RawInputEvent::Kind::KeyUp;
        e.code = KEY_A;
        capture->key(e);
    }
    QApplication::processEvents();
    // The path is taken while the macro's row still exists.
    const fs::path file = MacFile(device, 0);

    // Unplugging the mouse ends the recording. The selector is enabled again and the file holds
    // the two events.
    mouse_->Unplug();
    Pass();
    ASSERT_TRUE(SpinUntil([&] { return !Panel(device).IsRecording(); }));
    EXPECT_TRUE(selector->IsEnabled()) << "the window is unlocked";
    const Json::Value saved = profile::ParseJsonText(nurak::testing::ReadFileText(file));
    EXPECT_EQ(saved["Events"].size(), 2u) << nurak::testing::ReadFileText(file);
}

}  // namespace
}  // namespace nurak::app
