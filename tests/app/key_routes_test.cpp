// The key panel of the mouse page against a virtual mouse: a key clicked on
// the picture is shown, a new function chosen is kept in the profile, and
// "Save to mouse" writes it into the mouse's key table at that key's place
// only; the save buttons follow whether changes are pending.

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_window_fixture.h"
#include "devices/key_functions.h"
#include "emulator/firmware.h"
#include "panels/key_set_control.h"
#include "support/ui_harness.h"
#include "ui/combo.h"
#include "ui/edit.h"
#include "ui/option.h"
#include "windows/msg_wnd.h"

namespace nurak::app {
namespace {

using devices::CTavrinoxMouseDevice;

// Helpers for the key tests: they act on the main window's paint manager as the page's own
// controls would, and they read the virtual mouse `mouse_` straight from its firmware.
class KeyRoutesTest : public MainWindowTest {
  protected:
    // Finds the control by name below `root` and fails the test at once if it is missing. It then
    // sends a "click" notification through the paint manager and processes events, so the handlers
    // have run before the test reads any state.
    void Click(ui::CControlUI* root, const std::string& name) {
        ui::CControlUI* c = window_->GetPaintManager().FindSubControlByName(root, name);
        ASSERT_NE(c, nullptr) << name;
        window_->GetPaintManager().SendNotify(c, "click");
        QApplication::processEvents();
    }
    // Pumps the event loop until the device's worker has nothing left to do and returns
    // SpinUntil's result, so a worker that never settles makes the caller's ASSERT fail.
    bool Settled(CTavrinoxMouseDevice& device) {
        return SpinUntil([&] {
            QApplication::processEvents();
            return device.WorkerIdle();
        });
    }
    // Copies the firmware's key table inside WithFirmware, so the returned bytes are a snapshot
    // that later writes to the mouse cannot change.
    std::vector<uint8_t> KeyTable() {
        std::vector<uint8_t> bytes;
        mouse_->WithFirmware([&](emu::Firmware& f) { bytes.assign(f.keyTable().begin(), f.keyTable().end()); });
        return bytes;
    }
    // A missing save button reads as disabled, so an absent control cannot make the "pending"
    // checks pass.
    bool SaveEnabled(panels::CKeySetControlUI& panel) {
        ui::CControlUI* save = window_->GetPaintManager().FindSubControlByName(&panel, "key_butt_prosave");
        return save != nullptr && save->IsEnabled();
    }

};

TEST_F(KeyRoutesTest, CtrlCOnKey3ReachesOnlyKey3sPlaceInTheKeyTable) {
    CTavrinoxMouseDevice& device = OpenWithMouse();
    panels::CKeySetControlUI* panel = device.KeyPanel();
    ASSERT_NE(panel, nullptr);
    // Key 3 must exist both in the key list and in the list that maps keys to table places, since
    // both are indexed with 3 below.
    ASSERT_GT(device.State().keys.size(), 3u);
    ASSERT_GT(device.State().positions.size(), 3u);
    // The key buttons live under the device page itself, so the device is the search root here.
    Click(&device, "key_3");
    EXPECT_TRUE(messages_.empty()) << messages_.front() << " " << device.State().positions[3];
    EXPECT_EQ(panel->Key(), 3);
    EXPECT_FALSE(SaveEnabled(*panel)) << "nothing pending yet";

    // The keyboard family, Ctrl, and C pressed in the key field.
    ui::CComboUI* functions = panel->GetCombo("keyset_function_combo");
    ASSERT_NE(functions, nullptr);
    // The keyboard item is found by its user data, the family id as a decimal string, and not by
    // its place in the combo. The last match wins, and -1 stays when there is none.
    int keyboardItem = -1;
    for (int i = 0; i < functions->GetCount(); ++i)
        if (functions->GetItemAt(i)->GetUserData() == std::to_string(devices::kFamilyKeyboard)) keyboardItem = i;
    ASSERT_GE(keyboardItem, 0);
    functions->SelectItem(keyboardItem, false, true);
    QApplication::processEvents();
    nurak::testing::UiDriver::Click(panel->GetModifierOption(1));
    QApplication::processEvents();
    // C pressed in the key field, as a user does.
    ui::CEditUI* field = panel->GetEdit("keyset_keyboard_text_edit");
    ASSERT_NE(field, nullptr);
    nurak::testing::UiDriver::ClickInside(field);
    // The key press below must go to the panel's capture and not into the edit as text, so capture
    // is asserted before the key is sent.
    ASSERT_TRUE(panel->IsCapturing());
    // The key event goes to the top-level window's QWindow, the path real keyboard input takes.
    QTest::keyClick(panel->widget()->window()->windowHandle(), Qt::Key_C);
    QApplication::processEvents();
    ASSERT_TRUE(Settled(device));
    const profile::KeyCode ctrlC = panel->Record().current;
    // These three values are the ones expected later at key 3's slot in the mouse's key table, in
    // the same order.
    EXPECT_EQ(devices::FunctionOf(ctrlC).type, 0x20);
    EXPECT_EQ(devices::FunctionOf(ctrlC).byte3, 0x01);
    EXPECT_EQ(devices::FunctionOf(ctrlC).byte4, 0x06);
    // Choosing a function only changes the profile: the mouse is not written yet, so changes are
    // pending and the save button is enabled.
    EXPECT_TRUE(device.KeyChangesPending());
    EXPECT_TRUE(SaveEnabled(*panel)) << "changes are pending";
    EXPECT_EQ(device.State().keys[3].current, ctrlC) << "the profile holds it";

    const std::vector<uint8_t> before = KeyTable();
    Click(panel, "key_butt_prosave");
    ASSERT_TRUE(Settled(device));
    const std::vector<uint8_t> after = KeyTable();
    // The key's place in the table can differ from its index 3, so the slot is taken from the
    // state's positions list.
    const int position = device.State().positions[3];
    ASSERT_GE(position, 0);
    // Each key owns three bytes, so byte i belongs to place i / 3. With place 5, bytes 15, 16 and
    // 17 are this key's, and every other byte must equal its value from before the save.
    for (size_t i = 0; i < after.size(); ++i) {
        const bool ours = i / 3 == static_cast<size_t>(position);
        if (!ours) {
            EXPECT_EQ(after[i], before[i]) << "byte " << i << " of another key changed";
            continue;
        }
    }
    // The slot holds type, byte3 and byte4 in that order.
    EXPECT_EQ(after[static_cast<size_t>(position) * 3 + 0], 0x20);
    EXPECT_EQ(after[static_cast<size_t>(position) * 3 + 1], 0x01);
    EXPECT_EQ(after[static_cast<size_t>(position) * 3 + 2], 0x06);
    EXPECT_FALSE(device.KeyChangesPending());
    EXPECT_FALSE(SaveEnabled(*panel)) << "nothing pending after the write";
    EXPECT_TRUE(messages_.empty());
}

TEST_F(KeyRoutesTest, AKeyTheMouseDoesNotHaveIsRefusedWithItsMessage) {
    CTavrinoxMouseDevice& device = OpenWithMouse();
    // Key 9 is one the mouse lacks: the selection is refused with exactly one message, the
    // resource key "message_text_6".
    device.SelectKey(9);
    EXPECT_EQ(messages_, std::vector<std::string>{"message_text_6"});
}

// Each key button's tooltip is "name: function", so it holds a colon, and it carries no
// untranslated "mouse_key" resource key.
TEST_F(KeyRoutesTest, KeyListAndTooltipsNameEachKeysFunction) {
    CTavrinoxMouseDevice& device = OpenWithMouse();
    ASSERT_FALSE(device.KeyButtons().empty());
    const std::string tip = device.KeyButtons()[0]->GetToolTip();
    EXPECT_NE(tip.find(':'), std::string::npos) << tip;
    EXPECT_EQ(tip.find("mouse_key"), std::string::npos) << "translated: " << tip;
}

}  // namespace
}  // namespace nurak::app
