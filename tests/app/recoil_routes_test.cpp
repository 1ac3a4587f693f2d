// The recoil page against a virtual mouse: an edited bullet saved reaches
// the mouse's recoil memory, and a recoil image the mouse cannot hold is told
// to the user with its size instead of being sent.

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/main_window_fixture.h"
#include "emulator/firmware.h"
#include "panels/shoot_control.h"
#include "ui/edit.h"
#include "windows/msg_wnd.h"

namespace nurak::app {
namespace {

using devices::CTavrinoxMouseDevice;

// Fixture for the recoil page tests: each test sets device_ to the opened mouse device before
// using the helpers below, because Send and Settled dereference it.
class RecoilRoutesTest : public MainWindowTest {
  protected:
    // Looks up the named control inside the device's shoot panel and delivers the notification
    // through the window's paint manager. It then processes pending Qt events so the handlers'
    // queued work runs before the caller checks anything. A failed lookup ends only this helper,
    // not the test.
    void Send(const char* type, const char* name) {
        panels::CShootControlUI* panel = device_->ShootPanel();
        ui::CControlUI* c = window_->GetPaintManager().FindSubControlByName(panel, name);
        ASSERT_NE(c, nullptr) << name;
        window_->GetPaintManager().SendNotify(c, type);
        QApplication::processEvents();
    }
    // Copies the emulated firmware's recoil memory out inside WithFirmware, so a test can compare
    // a snapshot taken before a save with one taken after.
    std::vector<uint8_t> RecoilMemory() {
        std::vector<uint8_t> bytes;
        mouse_->WithFirmware([&](emu::Firmware& f) { bytes.assign(f.recoilMemory().begin(), f.recoilMemory().end()); });
        return bytes;
    }
    // Keeps processing events until the device's worker is idle. It is false when SpinUntil gives
    // up first.
    bool Settled() {
        return SpinUntil([&] {
            QApplication::processEvents();
            return device_->WorkerIdle();
        });
    }

    CTavrinoxMouseDevice* device_ = nullptr;
};

TEST_F(RecoilRoutesTest, SavedBulletReachesTheMouse) {
    device_ = &OpenWithMouse();
    ASSERT_NE(device_->ShootPanel(), nullptr);
    const std::vector<uint8_t> before = RecoilMemory();
    auto* x = device_->ShootPanel()->GetXEdit();
    ASSERT_NE(x, nullptr);
    x->SetText("9");
    // The edit's text is taken on killfocus, so the shown bullet already holds 9 before the save
    // is clicked.
    Send("killfocus", "bullet_x_eidt");
    EXPECT_EQ(device_->ShootPanel()->ShownBullet().xDistance, 9);
    // The save only queues the write on the worker; Settled waits for it to finish.
    Send("click", "shootdate_save_btn");
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    EXPECT_NE(RecoilMemory(), before) << "the recoil image went to the mouse";
    EXPECT_TRUE(device_->ProblemText().empty()) << device_->ProblemText();
}

TEST_F(RecoilRoutesTest, ImageTooLargeIsToldWithItsOverflowAndNotSent) {
    // The mouse is added by hand, not with OpenWithMouse, so its firmware info can be shrunk
    // before the window opens and reads its parameters.
    mouse_ = &Add(emu::Model::Mouse);
    // A mouse with one unit (128 bytes) of macro and recoil memory.
    mouse_->WithFirmware([](emu::Firmware& f) { f.info()[6] = 1; });
    Open();
    Pass();
    device_ = &dynamic_cast<CTavrinoxMouseDevice&>(Device(kMouseItem));
    // The size limit is known only after the parameters are read, so the save must wait for them.
    ASSERT_TRUE(SpinUntil([&] { return device_->State().parametersRead && device_->WorkerIdle(); }));
    const std::vector<uint8_t> before = RecoilMemory();
    Send("click", "shootdate_save_btn");
    ASSERT_TRUE(Settled());
    ASSERT_EQ(messages_.size(), 1u);
    // No '%' left means the message's placeholders were filled in, and a digit from 1 to 9 shows
    // the overflow count.
    EXPECT_EQ(messages_[0].find('%'), std::string::npos) << messages_[0];
    EXPECT_TRUE(std::any_of(messages_[0].begin(), messages_[0].end(), [](char c) { return c >= '1' && c <= '9'; }))
        << "the overflow count is in the text: " << messages_[0];
    EXPECT_EQ(RecoilMemory(), before) << "nothing was sent";
}

}  // namespace
}  // namespace nurak::app
