// The X11 capture end to end on a private Xvfb: keys and clicks injected
// with xdotool reach the target window as capture messages, in order and
// with their codes; keys are kept from another client while the keyboard
// capture runs, lock keys still toggle, and everything is back to normal
// after Uninstall.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture_log.h"
#include "panels/device_hook.h"
#include "panels/x11_capture_backend.h"
#include "support/run_program.h"
#include "support/xvfb_server.h"
#include "x_key_witness.h"

// When the server dies under a running capture, the RECORD stream never
// ends, and libXtst keeps the little state it made for it; there is no call
// to free it. The leak checker is told so, for this one allocation site.
extern "C" const char* __lsan_default_suppressions() {
    // One suppression per line, matched against the function names in the leaked block's
    // allocation stack.
    return "leak:XRecordEnableContextAsync\n";
}

namespace nurak::panels {
namespace {

using nurak::testing::CaptureLog;
using nurak::testing::KeyExpect;
using nurak::testing::KeyExpects;
using nurak::testing::XKeyWitness;
using nurak::testing::XvfbServer;

class X11CaptureTest : public ::testing::Test {
  protected:
    // One Xvfb serves the whole suite. If it fails to start, skipReason_ is filled, DISPLAY is
    // left alone and every test skips in SetUp. The server object is still created, so
    // TearDownTestSuite can always delete it.
    static void SetUpTestSuite() {
        server_ = new XvfbServer;
        if (!server_->Start(skipReason_)) return;
        // DISPLAY is pointed at the private server before any test, so XKeyWitness::Open,
        // X11CaptureBackend::Open() without arguments and xdotool all reach it. The old value is
        // kept so it can be restored, or unset if there was none.
        if (const char* old = ::getenv("DISPLAY")) oldDisplay_ = old;
        ::setenv("DISPLAY", server_->display().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        if (oldDisplay_)
            ::setenv("DISPLAY", oldDisplay_->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }

    void SetUp() override {
        if (!skipReason_.empty()) GTEST_SKIP() << "no X server for the capture tests: " << skipReason_;
        xdotool_ = nurak::testing::FindProgram("xdotool");
        if (xdotool_.empty()) GTEST_SKIP() << "xdotool is not installed: nothing can inject input";
        auto backend = X11CaptureBackend::Open();
        if (!backend) GTEST_SKIP() << "the X server " << server_->display() << " has no RECORD extension";
        // The raw pointer is taken before ownership moves into the hook; it stays valid only while
        // hook_ lives.
        backend_ = backend.get();
        hook_ = std::make_unique<CDeviceHook>(std::move(backend));
        ASSERT_TRUE(witness_.Open());
        ASSERT_NE(log_.GetHWND(), 0u);
    }

    // Members are destroyed in reverse order, which would put log_ and witness_ before hook_.
    // Resetting the hook here ends the capture while they still exist.
    void TearDown() override { hook_.reset(); }

    // A non-zero exit fails with xdotool's stderr.
    void Xdotool(const std::vector<std::string>& args) {
        const auto result = nurak::testing::RunProgram(xdotool_, args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    // Waits for at least `count` entries, so the tests then compare the whole log to catch any
    // extra ones.
    bool WaitForKeys(size_t count) {
        return CaptureLog::WaitUntil([&] { return log_.Keys().size() >= count; });
    }
    bool WaitForClicks(size_t count) {
        return CaptureLog::WaitUntil([&] { return log_.Clicks().size() >= count; });
    }

    static inline XvfbServer* server_ = nullptr;
    static inline std::string skipReason_;
    static inline std::optional<std::string> oldDisplay_;

    std::string xdotool_;
    X11CaptureBackend* backend_ = nullptr;
    std::unique_ptr<CDeviceHook> hook_;
    XKeyWitness witness_;
    CaptureLog log_;
};

TEST_F(X11CaptureTest, KeysArriveInOrderWithTheirCodesAndOtherClientsGetNone) {
    ASSERT_TRUE(hook_->Install(kHookModeMacro, log_.GetHWND(), true, true));
    EXPECT_FALSE(hook_->IsWindowOnly());
    EXPECT_TRUE(backend_->IsKeyboardGrabbed());
    // While Alt_L is down, Alt's press and b's press and release come as 0x104 and 0x105 with 0x20
    // in the last field. Alt's own release is back to 0x101.
    Xdotool({"key", "a", "Right", "keydown", "Alt_L", "keydown", "b", "keyup", "b", "keyup", "Alt_L", "key",
             "KP_Enter"});
    const std::string kb = kHookKeyKbMacroMsg;
    const std::vector<KeyExpect> expected = {
        {kb, 0x100, 0x41, 0x1E, 0x00}, {kb, 0x101, 0x41, 0x1E, 0x80},  // a
        {kb, 0x100, 0x27, 0x4D, 0x01}, {kb, 0x101, 0x27, 0x4D, 0x81},  // Right
        {kb, 0x104, 0xA4, 0x38, 0x20}, {kb, 0x104, 0x42, 0x30, 0x20},  // Alt, b
        {kb, 0x105, 0x42, 0x30, 0xA0}, {kb, 0x101, 0xA4, 0x38, 0x80},  //
        {kb, 0x100, 0x0D, 0x1C, 0x01}, {kb, 0x101, 0x0D, 0x1C, 0x81},  // keypad Enter
    };
    ASSERT_TRUE(WaitForKeys(expected.size()));
    EXPECT_EQ(KeyExpects(log_.Keys()), expected);
    // A zero time would mean the server's timestamp was not carried into the message.
    for (const auto& m : log_.Keys()) EXPECT_NE(m.key.time, 0u) << "the server's time of the key";
    // The witness holds the focus, so any key the grab let through would show up here.
    EXPECT_EQ(witness_.TakeKeyPresses(), std::vector<std::string>{}) << "the capture holds the keyboard";

    EXPECT_EQ(hook_->Uninstall(), 1);
    EXPECT_FALSE(backend_->IsKeyboardGrabbed());
    Xdotool({"key", "c"});
    // Waiting on the witness also gives the capture time to act, in case it were still running.
    // The processEvents and the unchanged count then show that c produced no message.
    EXPECT_TRUE(witness_.WaitForKeyPress("c", 5000)) << "keys go to other clients again";
    QCoreApplication::processEvents();
    EXPECT_EQ(log_.Keys().size(), expected.size());
}

TEST_F(X11CaptureTest, MouseMessagesCarryThePointerPositionAndButton) {
    ASSERT_TRUE(hook_->Install(kHookModeMacro, log_.GetHWND(), true, true));
    Xdotool({"mousemove", "100", "200"});
    // The clicks are sent only once the move to 100,200 is logged, so every click entry can be
    // expected at that spot.
    ASSERT_TRUE(CaptureLog::WaitUntil([&] {
        for (const auto& m : log_.Mice())
            if (m.wParam == 0x200 && m.mouse.x == 100 && m.mouse.y == 200) return true;
        return false;
    })) << "the move to 100,200";
    Xdotool(
        {"click", "1", "click", "3", "click", "2", "click", "8", "click", "9", "click", "4", "click", "5"});

    struct Click {
        uintptr_t wParam;
        uint32_t mouseData;
    };
    // Buttons 1, 3, 2, 8 and 9 each give a press and a release, 8 and 9 told apart by mouseData.
    // Buttons 4 and 5 give one 0x20A each, with +120 (0x0078) and -120 (0xFF88) in the high 16
    // bits: twelve entries from seven clicks.
    const Click expected[] = {{0x201, 0},       {0x202, 0},       {0x204, 0},          {0x205, 0},
                              {0x207, 0},       {0x208, 0},       {0x20B, 0x10000},    {0x20C, 0x10000},
                              {0x20B, 0x20000}, {0x20C, 0x20000}, {0x20A, 0x00780000}, {0x20A, 0xFF880000}};
    ASSERT_TRUE(WaitForClicks(std::size(expected)));
    const auto clicks = log_.Clicks();
    ASSERT_EQ(clicks.size(), std::size(expected));
    for (size_t i = 0; i < clicks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(clicks[i].name, kHookKeyMsMacroMsg);
        EXPECT_EQ(clicks[i].wParam, expected[i].wParam);
        EXPECT_EQ(clicks[i].mouse.mouseData, expected[i].mouseData);
        EXPECT_EQ(clicks[i].mouse.x, 100);
        EXPECT_EQ(clicks[i].mouse.y, 200);
    }
    EXPECT_TRUE(log_.Keys().empty());
}

TEST_F(X11CaptureTest, LockKeysStillToggleWhileCapturedAndAreReported) {
    // The lights are read before the capture, so the test works whatever state the server starts
    // in.
    const bool caps = witness_.Indicator("Caps Lock");
    const bool num = witness_.Indicator("Num Lock");
    ASSERT_TRUE(hook_->Install(kHookModeKeySingleKey, log_.GetHWND(), true, false));
    Xdotool({"key", "Caps_Lock", "Num_Lock"});
    const std::string single = kHookKeySingleKeyMsg;
    const std::vector<KeyExpect> expected = {
        {single, 0x100, 0x14, 0x3A, 0x00},
        {single, 0x101, 0x14, 0x3A, 0x80},
        {single, 0x100, 0x90, 0x45, 0x01},
        {single, 0x101, 0x90, 0x45, 0x81},
    };
    ASSERT_TRUE(WaitForKeys(expected.size()));
    EXPECT_EQ(KeyExpects(log_.Keys()), expected);
    EXPECT_NE(witness_.Indicator("Caps Lock"), caps);
    EXPECT_NE(witness_.Indicator("Num Lock"), num);

    Xdotool({"key", "Caps_Lock", "Num_Lock"});
    // Waits for all 8 entries; only then are the lights back where they started.
    ASSERT_TRUE(WaitForKeys(2 * expected.size()));
    EXPECT_EQ(witness_.Indicator("Caps Lock"), caps) << "toggled once a press, not twice";
    EXPECT_EQ(witness_.Indicator("Num Lock"), num);
    EXPECT_EQ(hook_->Uninstall(), 1);
}

TEST_F(X11CaptureTest, InstallingAgainLeavesOneCaptureOfEachKind) {
    // A keyboard-only single-key capture, then the same macro capture twice. The log must show the
    // macro messages once each, no single-key ones, and one press and release per click.
    ASSERT_TRUE(hook_->Install(kHookModeKeySingleKey, log_.GetHWND(), true, false));
    ASSERT_TRUE(hook_->Install(kHookModeMacro, log_.GetHWND(), true, true));
    ASSERT_TRUE(hook_->Install(kHookModeMacro, log_.GetHWND(), true, true));
    Xdotool({"key", "a", "click", "1", "key", "z"});
    // z's release comes last; anything doubled would have come with it.
    ASSERT_TRUE(CaptureLog::WaitUntil([&] {
        const auto keys = log_.Keys();
        return !keys.empty() && keys.back().key.vkCode == 'Z' && keys.back().wParam == 0x101;
    }));
    QCoreApplication::processEvents();
    const std::string kb = kHookKeyKbMacroMsg;
    EXPECT_EQ(KeyExpects(log_.Keys()), (std::vector<KeyExpect>{{kb, 0x100, 0x41, 0x1E, 0x00},
                                                               {kb, 0x101, 0x41, 0x1E, 0x80},
                                                               {kb, 0x100, 0x5A, 0x2C, 0x00},
                                                               {kb, 0x101, 0x5A, 0x2C, 0x80}}));
    const auto clicks = log_.Clicks();
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].wParam, 0x201u);
    EXPECT_EQ(clicks[1].wParam, 0x202u);

    // A leftover grab from an earlier Install would keep y from the witness.
    EXPECT_EQ(hook_->Uninstall(), 1);
    Xdotool({"key", "y"});
    EXPECT_TRUE(witness_.WaitForKeyPress("y", 5000)) << "no keyboard grab left behind";
}

TEST_F(X11CaptureTest, AMouseOnlyCaptureLeavesTheKeyboardAlone) {
    // Mouse only: the keyboard is not grabbed, so q reaches the witness while the click is still
    // logged.
    ASSERT_TRUE(hook_->Install(kHookModeMacroSingle, log_.GetHWND(), false, true));
    EXPECT_FALSE(backend_->IsKeyboardGrabbed());
    Xdotool({"key", "q", "click", "1"});
    EXPECT_TRUE(witness_.WaitForKeyPress("q", 5000));
    ASSERT_TRUE(WaitForClicks(2));
    EXPECT_EQ(log_.Clicks()[0].name, kHookKeyMsMacroSingleMsg);
    EXPECT_TRUE(log_.Keys().empty());
    // With no keyboard capture, Uninstall gives 0 where the other tests get 1.
    EXPECT_EQ(hook_->Uninstall(), 0);
}

// A server of its own, stopped under a running capture.
TEST(X11CaptureLost, AnXServerThatGoesAwayEndsTheCaptureNotTheProgram) {
    XvfbServer server;
    std::string error;
    if (!server.Start(error)) GTEST_SKIP() << "no X server for the capture tests: " << error;
    // The display is passed in, so this test doesn't depend on the suite's DISPLAY.
    auto backend = X11CaptureBackend::Open(server.display());
    if (!backend) GTEST_SKIP() << "the X server " << server.display() << " has no RECORD extension";
    CaptureLog log;
    CDeviceHook hook(std::move(backend));
    ASSERT_TRUE(hook.Install(kHookModeMacro, log.GetHWND(), true, true));

    // Stops the server while the capture runs; the test then only needs the program to go on and
    // report sensibly.
    server.Stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(hook.Uninstall(), 1);
    // The backend's display is gone, so a new capture can't start, and nothing was ever logged.
    EXPECT_FALSE(hook.Install(kHookModeMacro, log.GetHWND(), true, true)) << "no display to capture on";
    EXPECT_TRUE(log.messages.empty());
}

}  // namespace
}  // namespace nurak::panels
