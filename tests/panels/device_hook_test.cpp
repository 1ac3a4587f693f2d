// CDeviceHook against a fake backend: which message each mode sends, the
// parameters and order of what arrives, and installing, replacing and
// removing captures.

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture_log.h"
#include "fake_capture_backend.h"
#include "panels/device_hook.h"
#include "panels/hook_messages.h"
#include "panels/key_codes.h"
#include "ui/window_messages.h"

namespace nurak::panels {
namespace {

using nurak::testing::CaptureLog;
using nurak::testing::FakeCaptureBackend;
using nurak::testing::FakeCaptureState;

// Builds a key press or release for the keyboard callback. Only kind, code and time are set; every
// other field is whatever a default-constructed RawInputEvent holds.
RawInputEvent KeyEvent(uint32_t code, bool down, uint32_t time = 0) {
    RawInputEvent e;
    e.kind = down ? RawInputEvent::Kind::KeyDown : RawInputEvent::Kind::KeyUp;
    e.code = code;
    e.time = time;
    return e;
}

// Builds a button press or release. The button number goes in code, and x and y are the position
// that RecordsReachTheTargetWithEveryField expects to see unchanged in the record.
RawInputEvent ButtonEvent(uint32_t button, bool down, int32_t x = 0, int32_t y = 0) {
    RawInputEvent e;
    e.kind = down ? RawInputEvent::Kind::ButtonDown : RawInputEvent::Kind::ButtonUp;
    e.code = button;
    e.x = x;
    e.y = y;
    return e;
}

// The test and the FakeCaptureBackend owned by the hook share one FakeCaptureState. Through it the
// test calls the callbacks the backend installed (state->key, state->mouse) and reads the counters
// the backend keeps, such as keyboardCaptures, mouseStarts and mouseStops.
class DeviceHookTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Install targets this window, so a missing window stops the test before a hook exists.
        ASSERT_NE(log.GetHWND(), 0u);
        // The backend is built over the same state object the test reads, so every capture the
        // hook starts or stops shows up in state.
        hook = std::make_unique<CDeviceHook>(std::make_unique<FakeCaptureBackend>(state));
    }

    // Plays a key press and a left click into whatever captures run.
    void PlayKeyAndClick() {
        // A callback is called only when it is set, because a mode that starts only one capture
        // leaves the other empty. Each capture gets a press and a release, so each kind that sends
        // messages yields exactly two of them.
        if (state->key) {
            state->key(KeyEvent(KEY_A, true));
            state->key(KeyEvent(KEY_A, false));
        }
        if (state->mouse) {
            state->mouse(ButtonEvent(1, true));
            state->mouse(ButtonEvent(1, false));
        }
    }

    // Sends everything queued so far: the events were all queued before
    // this runs (from this thread, or a thread already joined).
    static void Settle() {
        // Settle is called only after every event has been queued and any producing thread has
        // been joined, so nothing can arrive after it returns and a test can check log.messages
        // straight away.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Only the names are kept, in arrival order, so comparing against an expected vector checks
    // order and count as well as kind.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const auto& m : log.messages) out.push_back(m.name);
        return out;
    }

    // Members are destroyed in reverse order, so hook goes first, while log and state still exist
    // for the uninstall its destructor does.
    std::shared_ptr<FakeCaptureState> state = std::make_shared<FakeCaptureState>();
    CaptureLog log;
    std::unique_ptr<CDeviceHook> hook;
};

// One row of the mode table: the mode value and the keyboard and mouse message names it must map
// to. nullptr means no message of that kind.
struct ModeCase {
    int mode;
    const char* keyboard;
    const char* mouse;
};

TEST_F(DeviceHookTest, EachModeSendsItsOwnMessagesAndUnknownModesNone) {
    // Single bits are the modes that have messages here. Zero, the two-bit combination 0x03, the
    // bits 0x40 and 0x800, and -1 (every bit set) must map to no message in either direction.
    const ModeCase cases[] = {
        {0x01, "WM_HOOK_KEY_SINGLEKEY_MSG", nullptr},
        {0x02, "WM_HOOK_KEY_HITKEY_MSG", nullptr},
        {0x04, "WM_HOOK_KEY_KBMACRO_MSG", "WM_HOOK_KEY_MSMACRO_MSG"},
        {0x08, "WM_HOOK_KEY_KBMACROPREVIOUS_MSG", "WM_HOOK_KEY_MSMACROPREVIOUS_MSG"},
        {0x10, "WM_HOOK_KEY_KBMACROLATER_MSG", "WM_HOOK_KEY_MSMACROLATER_MSG"},
        {0x20, "WM_HOOK_KEY_KBMACROSINGLE_MSG", "WM_HOOK_KEY_MSMACROSINGLE_MSG"},
        {0x100, "WM_HOOK_MOU_SINGLEKEY_MSG", nullptr},
        {0x200, "WM_HOOK_MOU_HITKEY_MSG", nullptr},
        {0x400, "WM_HOOK_MOU_KBMACRO_MSG", nullptr},
        {0, nullptr, nullptr},
        {0x03, nullptr, nullptr},
        {0x40, nullptr, nullptr},
        {0x800, nullptr, nullptr},
        {-1, nullptr, nullptr},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        // Two nulls count as equal and a null never equals a name, so strcmp is never handed a
        // null pointer.
        auto same = [](const char* a, const char* b) { return a && b ? std::strcmp(a, b) == 0 : a == b; };
        EXPECT_TRUE(same(KeyboardMessageNameOf(c.mode), c.keyboard));
        EXPECT_TRUE(same(MouseMessageNameOf(c.mode), c.mouse));
        // The numeric id must be the id registered for that name, and 0 stands for "no message".
        EXPECT_EQ(KeyboardMessageOf(c.mode), c.keyboard ? ui::RegisterWindowMessage(c.keyboard) : 0u);
        EXPECT_EQ(MouseMessageOf(c.mode), c.mouse ? ui::RegisterWindowMessage(c.mouse) : 0u);

        // Each row replaces the previous row's capture (see
        // ANewInstallReplacesTheCaptureOfTheOldMode), so clearing the log here leaves only this
        // row's messages.
        log.messages.clear();
        // Install must succeed even for modes that map to no message, including 0 and -1. For
        // those rows the played events simply produce nothing.
        ASSERT_TRUE(hook->Install(c.mode, log.GetHWND(), true, true));
        PlayKeyAndClick();
        std::vector<std::string> expected;
        // Keyboard names come before mouse names because PlayKeyAndClick plays the key first and
        // Settle keeps that order.
        if (c.keyboard) expected.insert(expected.end(), 2, c.keyboard);
        if (c.mouse) expected.insert(expected.end(), 2, c.mouse);
        Settle();
        EXPECT_EQ(Names(), expected);
    }
}

TEST_F(DeviceHookTest, RecordsReachTheTargetWithEveryField) {
    // This mode starts both captures, so one key, one button and one wheel event give exactly
    // three records, in the order they were played.
    ASSERT_TRUE(hook->Install(kHookModeMacro, log.GetHWND(), true, true));
    state->key(KeyEvent(KEY_RIGHT, true, 1234));
    state->mouse(ButtonEvent(8, true, -20, 300));
    RawInputEvent wheel;
    wheel.kind = RawInputEvent::Kind::Wheel;
    wheel.delta = -120;
    wheel.x = 5;
    wheel.y = 6;
    wheel.time = 99;
    state->mouse(wheel);
    Settle();
    ASSERT_EQ(log.messages.size(), 3u);

    const auto& key = log.messages[0];
    EXPECT_EQ(key.name, kHookKeyKbMacroMsg);
    EXPECT_EQ(key.wParam, ui::WM_KEYDOWN);
    // The evdev code KEY_RIGHT must arrive translated to the virtual-key and scan code below, with
    // the extended flag set and the event time passed through unchanged.
    EXPECT_EQ(key.key.vkCode, 0x27u);
    EXPECT_EQ(key.key.scanCode, 0x4Du);
    EXPECT_EQ(key.key.flags, kKeyFlagExtended);
    EXPECT_EQ(key.key.time, 1234u);

    const auto& x1 = log.messages[1];
    EXPECT_EQ(x1.name, kHookKeyMsMacroMsg);
    EXPECT_EQ(x1.wParam, ui::WM_XBUTTONDOWN);
    EXPECT_EQ(x1.mouse.x, -20);
    EXPECT_EQ(x1.mouse.y, 300);
    // The high 16 bits of mouseData identify the extra button. Button 8 must give 1 there,
    // together with an XBUTTONDOWN message.
    EXPECT_EQ(x1.mouse.mouseData >> 16, 1u);

    const auto& w = log.messages[2];
    EXPECT_EQ(w.wParam, ui::WM_MOUSEWHEEL);
    // The wheel delta sits in the high 16 bits of mouseData. Casting to int16_t recovers the sign:
    // -120 read as an unsigned high word would be 65416.
    EXPECT_EQ(static_cast<int16_t>(w.mouse.mouseData >> 16), -120);
    EXPECT_EQ(w.mouse.x, 5);
    EXPECT_EQ(w.mouse.time, 99u);
}

TEST_F(DeviceHookTest, EventsFromAnotherThreadArriveInTheOrderTheyHappened) {
    ASSERT_TRUE(hook->Install(kHookModeMacro, log.GetHWND(), true, true));
    constexpr int kPairs = 100;
    std::thread source([&] {
        for (int i = 0; i < kPairs; ++i) {
            // The key cycles through KEY_A, KEY_A+1 and KEY_A+2, pressing on even i and releasing
            // on odd i. The move carries i in x so its position in the output can be checked.
            state->key(KeyEvent(KEY_A + static_cast<uint32_t>(i % 3), i % 2 == 0));
            RawInputEvent move;
            move.x = i;
            state->mouse(move);
        }
    });
    // Joining before Settle is what Settle requires: every event is queued before delivery starts.
    source.join();
    Settle();
    // That is 2 × 100 = 200 messages. The even index holds iteration i's key and the next odd
    // index holds its move, so any reordering between threads fails here.
    ASSERT_EQ(log.messages.size(), 2u * kPairs);
    for (int i = 0; i < kPairs; ++i) {
        const auto& key = log.messages[2 * static_cast<size_t>(i)];
        const auto& move = log.messages[2 * static_cast<size_t>(i) + 1];
        ASSERT_FALSE(key.isMouse) << i;
        // The expected scan code comes from the same LookupEvdevKey table the hook translates
        // with, so no literal has to be kept in step with it.
        EXPECT_EQ(key.key.scanCode, LookupEvdevKey(KEY_A + static_cast<uint32_t>(i % 3))->scan) << i;
        EXPECT_EQ(key.wParam, i % 2 == 0 ? ui::WM_KEYDOWN : ui::WM_KEYUP) << i;
        ASSERT_TRUE(move.isMouse) << i;
        EXPECT_EQ(move.mouse.x, i);
    }
}

TEST_F(DeviceHookTest, ANewInstallReplacesTheCaptureOfTheOldMode) {
    // The first install has no mouse capture, so the later installs both replace a keyboard
    // capture and start a mouse capture.
    ASSERT_TRUE(hook->Install(kHookModeKeySingleKey, log.GetHWND(), true, false));
    ASSERT_TRUE(hook->Install(kHookModeMacro, log.GetHWND(), true, true));
    ASSERT_TRUE(hook->Install(kHookModeMacroPrevious, log.GetHWND(), true, true));
    // Both counters staying at 1 shows that each earlier keyboard capture was removed before the
    // next was started, not stacked.
    EXPECT_EQ(state->keyboardCaptures, 1);
    EXPECT_EQ(state->mostKeyboardCaptures, 1);
    EXPECT_EQ(hook->GetMode(), kHookModeMacroPrevious);
    EXPECT_TRUE(hook->IsKeyboardInstalled());
    EXPECT_TRUE(hook->IsMouseInstalled());

    PlayKeyAndClick();
    Settle();
    EXPECT_EQ(Names(), (std::vector<std::string>{kHookKeyKbMacroPreviousMsg, kHookKeyKbMacroPreviousMsg,
                                                 kHookKeyMsMacroPreviousMsg, kHookKeyMsMacroPreviousMsg}));
}

TEST_F(DeviceHookTest, UninstallTellsWhetherAKeyboardCaptureWasRemovedAndAlwaysStopsTheMouse) {
    // With nothing installed, Uninstall returns 0 but still stops the mouse capture once, as
    // mouseStops shows.
    EXPECT_EQ(hook->Uninstall(), 0);
    EXPECT_EQ(state->mouseStops, 1) << "nothing installed, the mouse capture is stopped all the same";

    ASSERT_TRUE(hook->Install(kHookModeMacro, log.GetHWND(), false, true));
    EXPECT_FALSE(hook->IsKeyboardInstalled());
    EXPECT_EQ(hook->Uninstall(), 0);
    // An empty callback shows the backend dropped the mouse capture, even though no keyboard
    // capture existed to report.
    EXPECT_FALSE(state->mouse);
    EXPECT_FALSE(hook->IsMouseInstalled());

    ASSERT_TRUE(hook->Install(kHookModeMacro, log.GetHWND(), true, true));
    // This time a keyboard capture existed, so Uninstall returns 1 and the backend's keyboard
    // count falls back to 0.
    EXPECT_EQ(hook->Uninstall(), 1);
    EXPECT_EQ(state->keyboardCaptures, 0);
    EXPECT_FALSE(state->mouse);
    // An Uninstall right after another has nothing left to remove and returns 0.
    EXPECT_EQ(hook->Uninstall(), 0);
}

TEST_F(DeviceHookTest, AKeyboardCaptureThatCannotStartLeavesEverythingElse) {
    ASSERT_TRUE(hook->Install(kHookModeKeySingleKey, log.GetHWND(), true, true));
    CaptureLog other;
    // From here the backend refuses keyboard captures, so the next Install fails after removing
    // the old keyboard capture.
    state->refuseKeyboard = true;
    EXPECT_FALSE(hook->Install(kHookModeMacro, other.GetHWND(), true, true));
    EXPECT_FALSE(hook->IsKeyboardInstalled()) << "the old keyboard capture is removed first";
    EXPECT_EQ(state->keyboardCaptures, 0);
    // On failure the hook keeps the earlier mode and target, and the running mouse capture keeps
    // the old window as its target.
    EXPECT_EQ(hook->GetMode(), kHookModeKeySingleKey);
    EXPECT_EQ(hook->GetTarget(), log.GetHWND());
    EXPECT_EQ(state->mouseStarts, 1) << "the mouse capture is not restarted";
    EXPECT_EQ(state->mouseTarget, log.GetHWND());
    // Returns 0 because the failed Install already removed the keyboard capture.
    EXPECT_EQ(hook->Uninstall(), 0);
}

TEST_F(DeviceHookTest, AnInstallWithoutCapturesKeepsOnlyModeAndTarget) {
    ASSERT_TRUE(hook->Install(kHookModeKeySingleKey, log.GetHWND(), true, false));
    // With neither capture asked for, Install still succeeds. It removes the old keyboard capture,
    // starts nothing, and records only the new mode.
    ASSERT_TRUE(hook->Install(kHookModeMacro, log.GetHWND(), false, false));
    EXPECT_FALSE(hook->IsKeyboardInstalled());
    EXPECT_EQ(state->keyboardCaptures, 0);
    EXPECT_EQ(state->mouseStarts, 0);
    EXPECT_EQ(hook->GetMode(), kHookModeMacro);
}

TEST_F(DeviceHookTest, EventsStillQueuedFromARemovedCaptureGoNowhere) {
    ASSERT_TRUE(hook->Install(kHookModeMacro, log.GetHWND(), true, true));
    // Copies of the callbacks stand for events already in flight from a capture that is later
    // removed.
    const auto oldKey = state->key;
    const auto oldMouse = state->mouse;
    // Queued, not yet sent, when the capture goes.
    oldKey(KeyEvent(KEY_A, true));
    oldMouse(ButtonEvent(1, true));
    // Both events were queued before Uninstall, yet none may reach the window after it.
    EXPECT_EQ(hook->Uninstall(), 1);
    Settle();
    EXPECT_TRUE(log.messages.empty());

    ASSERT_TRUE(hook->Install(kHookModeMacro, log.GetHWND(), true, true));
    // Even after a fresh Install, the old callbacks must stay dead. Only the running capture's
    // KEY_C may arrive.
    oldKey(KeyEvent(KEY_B, true));
    oldMouse(ButtonEvent(3, true));
    state->key(KeyEvent(KEY_C, true));
    Settle();
    ASSERT_EQ(log.messages.size(), 1u) << "only the running capture's event";
    // KEY_C must arrive as the virtual-key code 'C'.
    EXPECT_EQ(log.messages[0].key.vkCode, static_cast<uint32_t>('C'));

    // The hook goes with events still queued.
    state->key(KeyEvent(KEY_D, true));
    // Destroying the hook with an event still queued must drop that event and uninstall both
    // captures.
    hook.reset();
    Settle();
    EXPECT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(state->keyboardCaptures, 0) << "the destructor uninstalls";
    EXPECT_FALSE(state->mouse);
}

TEST_F(DeviceHookTest, AGoneTargetIsNoHarm) {
    ui::WindowHandle gone;
    {
        CaptureLog shortLived;
        // The window is destroyed when shortLived leaves scope, so gone names a window that no
        // longer exists.
        gone = shortLived.GetHWND();
    }
    ASSERT_TRUE(hook->Install(kHookModeMacro, gone, true, true));
    // Events aimed at the gone window must be dropped without touching log, whose own window is a
    // different one.
    PlayKeyAndClick();
    Settle();
    EXPECT_TRUE(log.messages.empty());
    // Install succeeded with a keyboard capture, so Uninstall reports one removed.
    EXPECT_EQ(hook->Uninstall(), 1);
}

}  // namespace
}  // namespace nurak::panels
