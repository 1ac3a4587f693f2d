// The window-only capture: what reaches the program's own windows is
// reported like the global capture reports it, keys are kept from the
// windows, lock keys and the mouse pass on.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <vector>

#include "capture_log.h"
#include "panels/device_hook.h"
#include "panels/window_capture_backend.h"

namespace nurak::panels {
namespace {

using nurak::testing::CaptureLog;
using nurak::testing::KeyExpect;
using nurak::testing::KeyExpects;

// Counts the key presses a widget gets.
class KeyCounter : public QObject {
  public:
    // Qt key codes of every KeyPress the watched widget got, in order; the class never clears it.
    std::vector<int> keys;

  protected:
    // Only records and returns false, so the event still goes on to the widget. An empty list
    // therefore means the capture kept the key away from the widget, not that this filter ate it.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(e)->key());
        return false;
    }
};

class WindowCaptureTest : public ::testing::Test {
  protected:
    // Shows the log's widget so it has a QWindow that QTest can send input to. The counter is put
    // on that widget before any capture is installed. The hook is built on the window backend, so
    // it must call itself window-only and be named "window".
    void SetUp() override {
        log.ShowWindow(true, true);
        window = log.widget()->windowHandle();
        ASSERT_NE(window, nullptr);
        log.widget()->installEventFilter(&counter);
        ASSERT_TRUE(hook.IsWindowOnly());
        EXPECT_STREQ(hook.BackendName(), "window");
    }

    // Delivers queued events and runs the loop once, so the log and the counter reflect everything
    // the simulated input caused before they are checked.
    static void Settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    CaptureLog log;
    QWindow* window = nullptr;
    KeyCounter counter;
    // Declared last, so it is destroyed first, while the log it reports to and the counter still
    // exist.
    CDeviceHook hook{std::make_unique<WindowCaptureBackend>()};
};

TEST_F(WindowCaptureTest, KeysAreReportedAndKeptFromTheWindowUntilUninstall) {
    // The two trailing flags turn on keyboard and mouse capture. With the keyboard on, keys are
    // reported and the counter must see none of them.
    ASSERT_TRUE(hook.Install(kHookModeMacro, log.GetHWND(), true, true));
    QTest::keyClick(window, Qt::Key_A);
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
    Settle();
    const std::string kb = kHookKeyKbMacroMsg;
    // Each keyClick gives two entries, 0x100 then 0x101, and their last fields differ by 0x80.
    // Right and keypad Enter carry 0x01 in that field, where A has 0x00.
    EXPECT_EQ(KeyExpects(log.Keys()), (std::vector<KeyExpect>{
                                          {kb, 0x100, 0x41, 0x1E, 0x00},
                                          {kb, 0x101, 0x41, 0x1E, 0x80},
                                          {kb, 0x100, 0x27, 0x4D, 0x01},
                                          {kb, 0x101, 0x27, 0x4D, 0x81},
                                          {kb, 0x100, 0x0D, 0x1C, 0x01},
                                          {kb, 0x101, 0x0D, 0x1C, 0x81},
                                      }));
    EXPECT_TRUE(counter.keys.empty());

    // Uninstall gives 1 here. After it the cleared log must stay empty and B must reach the
    // widget, so nothing of the capture is left.
    EXPECT_EQ(hook.Uninstall(), 1);
    log.messages.clear();
    QTest::keyClick(window, Qt::Key_B);
    Settle();
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(counter.keys, std::vector<int>{Qt::Key_B});
}

TEST_F(WindowCaptureTest, LockKeysAreReportedAndStillReachTheWindow) {
    // Keyboard only. The lock keys are reported, yet unlike ordinary keys all three still reach
    // the widget.
    ASSERT_TRUE(hook.Install(kHookModeKeySingleKey, log.GetHWND(), true, false));
    QTest::keyClick(window, Qt::Key_CapsLock);
    QTest::keyClick(window, Qt::Key_NumLock);
    QTest::keyClick(window, Qt::Key_ScrollLock);
    Settle();
    const std::string single = kHookKeySingleKeyMsg;
    EXPECT_EQ(KeyExpects(log.Keys()), (std::vector<KeyExpect>{
                                          {single, 0x100, 0x14, 0x3A, 0x00},
                                          {single, 0x101, 0x14, 0x3A, 0x80},
                                          {single, 0x100, 0x90, 0x45, 0x01},
                                          {single, 0x101, 0x90, 0x45, 0x81},
                                          {single, 0x100, 0x91, 0x46, 0x00},
                                          {single, 0x101, 0x91, 0x46, 0x80},
                                      }));
    EXPECT_EQ(counter.keys, (std::vector<int>{Qt::Key_CapsLock, Qt::Key_NumLock, Qt::Key_ScrollLock}));
}

TEST_F(WindowCaptureTest, ButtonsAndWheelsAreReportedAtScreenPositions) {
    ASSERT_TRUE(hook.Install(kHookModeMacroLater, log.GetHWND(), true, true));
    const QPoint at(10, 12);
    // Reports give screen positions, so the window-local point is mapped to global once and every
    // entry is compared with that.
    const QPoint global = window->mapToGlobal(at);
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QTest::mouseClick(window, Qt::BackButton, {}, at);
    // Sent directly instead of through QTest, with an angle delta of -120 on the vertical axis
    // only.
    QWheelEvent wheel(QPointF(at), QPointF(global), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &wheel);
    Settle();

    const auto clicks = log.Clicks();
    // Left press and release, back press and release, then a single entry for the wheel.
    const std::vector<uintptr_t> expected = {0x201, 0x202, 0x20B, 0x20C, 0x20A};
    ASSERT_EQ(clicks.size(), expected.size());
    for (size_t i = 0; i < clicks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(clicks[i].name, kHookKeyMsMacroLaterMsg);
        EXPECT_EQ(clicks[i].wParam, expected[i]);
        EXPECT_EQ(clicks[i].mouse.x, global.x());
        EXPECT_EQ(clicks[i].mouse.y, global.y());
    }
    EXPECT_EQ(clicks[2].mouse.mouseData, 0x10000u) << "the back button is X button 1";
    // The wheel delta sits in the upper 16 bits of mouseData and has to be read as signed: -120
    // there is 0xFF88 in the high half.
    EXPECT_EQ(static_cast<int16_t>(clicks[4].mouse.mouseData >> 16), -120);

    // The mouse capture of a mode without mouse message sends nothing.
    log.messages.clear();
    // Installing again without Uninstall switches the mode. This mode sends no mouse messages, so
    // even a click leaves Mice() empty.
    ASSERT_TRUE(hook.Install(kHookModeKeyHitKey, log.GetHWND(), true, true));
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    Settle();
    EXPECT_TRUE(log.Mice().empty());
}

}  // namespace
}  // namespace nurak::panels
