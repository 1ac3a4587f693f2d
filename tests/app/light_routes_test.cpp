// The lighting panel of the mouse page against virtual mice: what the user
// changes reaches the mouse's parameter block in one write, what the page
// shows never writes, and "deng_same_mode" gives a second mouse the effect.

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/main_window_fixture.h"
#include "devices/light_sync.h"
#include "devices/mouse_parameter_block.h"
#include "emulator/firmware.h"
#include "panels/light_control.h"
#include "ui/combo.h"
#include "ui/edit.h"
#include "ui/option.h"
#include "ui/slider.h"

namespace nurak::app {
namespace {

using devices::CTavrinoxMouseDevice;

// The command byte of a parameter write, compared with byte 3 of each recorded request.
constexpr uint8_t kWriteParameters = emu::command::kWriteParameters;

class LightRoutesTest : public MainWindowTest {
  protected:
    // Returns null and records a failure when the light panel is missing or the part is not of
    // type T, so callers can ASSERT on the result.
    template <typename T = ui::CControlUI>
    T* Part(CTavrinoxMouseDevice& device, const char* name) {
        EXPECT_NE(device.LightPanel(), nullptr);
        if (device.LightPanel() == nullptr) return nullptr;
        auto* part = dynamic_cast<T*>(device.LightPanel()->GetPart(name));
        EXPECT_NE(part, nullptr) << name;
        return part;
    }
    // Builds a notification with the given type and sender and sends it as the control would, then
    // processes events so the panel's handler has run.
    void Send(const char* type, ui::CControlUI* sender) {
        ASSERT_NE(sender, nullptr) << type;
        ui::TNotifyUI msg;
        msg.sType = type;
        msg.pSender = sender;
        window_->GetPaintManager().SendNotify(msg);
        QApplication::processEvents();
    }
    bool Settled(devices::CTavrinoxUSBDevice& device) {
        return SpinUntil([&] {
            QApplication::processEvents();
            return device.WorkerIdle();
        });
    }
    // The light fields of the mouse's onboard block of profile 0.
    static devices::MouseParameterMirror Block(emu::VirtualDevice& mouse) {
        devices::MouseParameterMirror mirror;
        mouse.WithFirmware([&](emu::Firmware& f) {
            std::array<uint8_t, devices::kMouseBlockSize> block{};
            std::copy_n(f.parameters().begin(), block.size(), block.begin());
            mirror = devices::ParseMouseParameterBlock(block, 0, 0);
        });
        return mirror;
    }
    // Byte 3 of each request recorded since recording was turned on. It is empty when nothing was
    // sent.
    static std::vector<uint8_t> Commands(emu::VirtualDevice& mouse) {
        std::vector<uint8_t> commands;
        mouse.WithFirmware([&](emu::Firmware& f) {
            for (const emu::Report& r : f.recordedRequests()) commands.push_back(r[3]);
        });
        return commands;
    }
    static void Record(emu::VirtualDevice& mouse, bool on) {
        mouse.WithFirmware([&](emu::Firmware& f) { f.RecordRequests(on); });
    }
    // Selects the item and then sends "itemselect" itself, so the panel reacts as it does to a
    // user's pick.
    void ChooseMode(CTavrinoxMouseDevice& device, int mode) {
        auto* combo = Part<ui::CComboUI>(device, "light_combo_modeSelect");
        ASSERT_NE(combo, nullptr);
        ASSERT_TRUE(combo->SelectItem(mode, false, false)) << "mode " << mode;
        Send("itemselect", combo);
    }
};

TEST_F(LightRoutesTest, ModeAndColourReachTheMouseInOneWriteEach) {
    CTavrinoxMouseDevice& device = OpenWithMouse();
    ASSERT_NE(device.LightPanel(), nullptr);
    // Picks a mode that differs from the current one (4 if the mouse is on 5, otherwise 5), so a
    // write must happen.
    const int mode = device.LightRecord()->mode == 5 ? 4 : 5;
    // Recording starts after opening, so only this test's writes are counted.
    Record(*mouse_, true);
    ChooseMode(device, mode);
    ASSERT_TRUE(Settled(device));
    EXPECT_EQ(Block(*mouse_).mode, mode);
    const std::vector<uint8_t> commands = Commands(*mouse_);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), kWriteParameters), 2) << "one block, two chunks";

    auto* palette = Part(device, "deng_Color_Pallet");
    // 0xFF123456 gives red 0x12, green 0x34 and blue 0x56. The R edit shows red in decimal, 18.
    device.LightPanel()->SetPaletteColour(0xFF123456u);
    Send("colorchanged", palette);
    ASSERT_TRUE(Settled(device));
    const devices::MouseParameterMirror block = Block(*mouse_);
    EXPECT_EQ(block.mode, mode);
    EXPECT_EQ(block.red, 0x12);
    EXPECT_EQ(block.green, 0x34);
    EXPECT_EQ(block.blue, 0x56);
    // A single chosen colour turns the multicolour setting off in the block and in the panel.
    EXPECT_EQ(block.multiColour, 0);
    EXPECT_EQ(device.LightPanel()->GetRText(), "18") << "the edits show the palette's colour";
    EXPECT_FALSE(device.LightPanel()->GetSevenColour());
    EXPECT_EQ(device.State().light.red, 0x12) << "the profile holds what the mouse holds";
    EXPECT_TRUE(device.ProblemText().empty()) << device.ProblemText();
}

TEST_F(LightRoutesTest, ColourEditsAreClampedAndNonsenseWritesNothing) {
    CTavrinoxMouseDevice& device = OpenWithMouse();
    ASSERT_NE(device.LightPanel(), nullptr);
    auto* green = Part<ui::CEditUI>(device, "deng_edit_G");
    ASSERT_NE(green, nullptr);
    // 300 is above a colour's range, so it is clamped to 255 both in the edit and on the mouse.
    green->SetText("300");
    Send("killfocus", green);
    ASSERT_TRUE(Settled(device));
    EXPECT_EQ(green->GetText(), "255");
    EXPECT_EQ(Block(*mouse_).green, 255);

    // Recording starts only now, so the write from the clamp is not counted.
    Record(*mouse_, true);
    // Text that is not a number changes no colour: the edit shows 255 again and no request is
    // sent.
    green->SetText("lots");
    Send("killfocus", green);
    ASSERT_TRUE(Settled(device));
    EXPECT_EQ(green->GetText(), "255") << "the edit shows what the colour holds";
    EXPECT_TRUE(Commands(*mouse_).empty()) << "nothing was written";
}

TEST_F(LightRoutesTest, ShowingWhatTheMouseHoldsNeverWrites) {
    CTavrinoxMouseDevice& device = OpenWithMouse();
    ASSERT_NE(device.LightPanel(), nullptr);
    // The mouse changed its light itself and says so: the page reads it.
    mouse_->WithFirmware([](emu::Firmware& f) {
        f.parameters()[1] = 8;  // blink
        f.parameters()[2] = 9;  // a brightness no table has
    });
    Record(*mouse_, true);
    // The settings-changed report makes the page read the block again, and the wait lasts until
    // the read mode 8 is shown and the worker is idle.
    device.HandleDeviceUsage(devices::kUsageSettingsChanged);
    ASSERT_TRUE(SpinUntil([&] {
        QApplication::processEvents();
        return device.LightRecord() && device.LightRecord()->mode == 8 && device.WorkerIdle();
    }));
    EXPECT_EQ(device.LightPanel()->GetSelectedMode(), 8);
    // Brightness 9 is out of range, so it is cut to kMaxLevel in the record and in the panel, and
    // this is not written back.
    EXPECT_EQ(device.LightRecord()->brightness, devices::kMaxLevel) << "cut to the table";
    EXPECT_EQ(device.LightPanel()->GetBrightness(), devices::kMaxLevel);
    const std::vector<uint8_t> commands = Commands(*mouse_);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), kWriteParameters), 0) << "showing wrote to the mouse";
}

TEST_F(LightRoutesTest, SameModeGivesTheOtherMouseTheEffectUntilItsOwnChange) {
    // The second mouse is added before the window opens. The test then waits until its parameters
    // are read and shows the first mouse's page again.
    emu::VirtualDevice& second = Add(emu::Model::Mouse3389);
    CTavrinoxMouseDevice& device = OpenWithMouse();
    auto& other = dynamic_cast<CTavrinoxMouseDevice&>(Device(kMouse3389Item));
    ASSERT_TRUE(SpinUntil([&] { return other.State().parametersRead && other.WorkerIdle(); }));
    window_->ShowDeviceItem(static_cast<int>(kMouseItem), true, true);
    ASSERT_EQ(window_->SelectedDevice(), &device);

    // Mode 4 is breathing. After "deng_same_mode", the second mouse's block gets mode 4, both
    // devices follow, and the sync's settings hold the breathing type.
    ChooseMode(device, 4);  // breathing
    ASSERT_TRUE(Settled(device));
    auto* same = Part(device, "deng_same_mode");
    Send("click", same);
    ASSERT_TRUE(Settled(device) && Settled(other));
    EXPECT_EQ(Block(second).mode, 4) << "the other mouse breathes too";
    EXPECT_TRUE(device.FollowingLight());
    EXPECT_TRUE(other.FollowingLight());
    ASSERT_NE(window_->LightSync(), nullptr);
    ASSERT_TRUE(window_->LightSync()->Settings().has_value());
    EXPECT_EQ(window_->LightSync()->Settings()->type, devices::SyncType::Breathing);
    EXPECT_EQ(other.LightPanel()->GetSelectedMode(), 4) << "its panel shows the effect";

    // The other mouse's own change ends its part.
    window_->ShowDeviceItem(static_cast<int>(kMouse3389Item), true, true);
    ChooseMode(other, 5);
    ASSERT_TRUE(Settled(other));
    EXPECT_FALSE(other.FollowingLight());
    EXPECT_TRUE(device.FollowingLight());
    EXPECT_EQ(Block(second).mode, 5);
}

TEST_F(LightRoutesTest, AnEffectWithoutACommonFormChangesNothing) {
    emu::VirtualDevice& second = Add(emu::Model::Mouse3389);
    CTavrinoxMouseDevice& device = OpenWithMouse();
    auto& other = dynamic_cast<CTavrinoxMouseDevice&>(Device(kMouse3389Item));
    ASSERT_TRUE(SpinUntil([&] { return other.State().parametersRead && other.WorkerIdle(); }));
    window_->ShowDeviceItem(static_cast<int>(kMouseItem), true, true);
    // Mode 5 has no common form, so the click must leave the second mouse untouched.
    ChooseMode(device, 5);  // a steady light the other kinds have no code for
    ASSERT_TRUE(Settled(device));
    // The mode is taken before recording starts on the second mouse, so only what the click sends
    // is counted.
    const uint8_t before = Block(second).mode;
    Record(second, true);
    Send("click", Part(device, "deng_same_mode"));
    ASSERT_TRUE(Settled(device) && Settled(other));
    EXPECT_TRUE(Commands(second).empty());
    EXPECT_EQ(Block(second).mode, before);
    EXPECT_FALSE(device.FollowingLight());
    EXPECT_FALSE(other.FollowingLight());
}

}  // namespace
}  // namespace nurak::app
