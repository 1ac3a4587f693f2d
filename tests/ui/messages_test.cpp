// Window messages: registered numbers, SendMessage from other threads and its
// stop event, posted messages, window timers, modal windows and DPI.

#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "support/ui_harness.h"
#include "ui/window_messages.h"

namespace nurak::ui {
namespace {

using nurak::testing::LayoutWindow;
using namespace std::chrono_literals;

constexpr const char* kSkin = R"(<Window size="320,200"><VerticalLayout name="root"/></Window>)";

// Names are matched without regard to case, so both spellings get one number, and a different name
// gets another.
TEST(RegisteredMessages, OneNumberPerNameWhateverItsCase) {
    const uint32_t a = RegisterWindowMessage("NURAK_TEST_MESSAGE");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessage("nurak_test_message"), a);
    EXPECT_NE(RegisterWindowMessage("NURAK_TEST_MESSAGE_2"), a);
}

TEST(Messages, SendFromAThreadWaitsForTheUiThreadsAnswer) {
    LayoutWindow window(kSkin);
    std::vector<bool> onUiThread;
    // The handler answers wParam + lParam and records whether it ran on the application's main
    // thread.
    window.onMessage = [&](uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) -> intptr_t {
        if (msg != WM_USER + 5) return 0;
        handled = true;
        onUiThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
        return static_cast<intptr_t>(wParam) + lParam;
    };
    ASSERT_TRUE(window.Open());
    const WindowHandle hwnd = window.GetHWND();
    std::atomic<intptr_t> result{-1};
    // The worker's SendMessage blocks until the UI thread runs the handler, and that thread is
    // this one. The loop below must therefore keep processing events in 1 ms slices until result
    // leaves -1.
    std::thread worker([&] { result = SendMessage(hwnd, WM_USER + 5, 40, 2); });
    while (result == -1) LayoutWindow::Settle(1);
    worker.join();
    // 40 + 2 from the worker's arguments.
    EXPECT_EQ(result, 42);
    EXPECT_EQ(onUiThread, std::vector<bool>{true});
    // On the UI thread SendMessage runs the handler directly (1 + 1 = 2), with no event
    // processing.
    EXPECT_EQ(SendMessage(hwnd, WM_USER + 5, 1, 1), 2) << "from the UI thread it is handled at once";
    window.DestroyWindow();
}

TEST(Messages, TheStopEventEndsAWaitWhileTheUiThreadIsBusy) {
    LayoutWindow window(kSkin);
    int handled = 0;
    window.onMessage = [&](uint32_t msg, uintptr_t, intptr_t, bool& h) -> intptr_t {
        if (msg == WM_USER + 6) {
            h = true;
            ++handled;
            return 9;
        }
        return 0;
    };
    ASSERT_TRUE(window.Open());
    // Passed to the worker's SendMessage. Setting it ends that wait.
    Event stop(true);
    std::atomic<bool> returned{false};
    intptr_t result = -1;
    std::thread worker([&] {
        result = SendMessage(window.GetHWND(), WM_USER + 6, 0, 0, &stop);
        returned = true;
    });
    // The UI thread (this one) handles nothing meanwhile.
    std::this_thread::sleep_for(50ms);
    // Nothing is processed during the sleep, so after 50 ms the worker must still be waiting.
    EXPECT_FALSE(returned);
    stop.Set();
    worker.join();
    // The ended wait returns 0, not the handler's 9, and the handler has not run yet.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(handled, 0);
    LayoutWindow::Settle();
    // The message stays queued. The next Settle runs the handler, and its 9 goes to no caller.
    EXPECT_EQ(handled, 1) << "the message is still handled later";
    window.DestroyWindow();
}

TEST(Messages, MessagesToAWindowThatIsGoneAreDropped) {
    LayoutWindow window(kSkin);
    ASSERT_TRUE(window.Open());
    const WindowHandle hwnd = window.GetHWND();
    window.DestroyWindow();
    // Once the window is destroyed, posting fails and sending returns 0 at once.
    EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);
    intptr_t fromThread = -1;
    // Joining without any event processing would hang if the worker's send waited for this window.
    std::thread worker([&] { fromThread = SendMessage(hwnd, WM_USER, 0, 0); });
    worker.join();
    EXPECT_EQ(fromThread, 0) << "no wait for a window that is gone";
}

TEST(Messages, PostedMessagesArriveInOrderWithTheirText) {
    LayoutWindow window(kSkin);
    std::vector<std::string> seen;
    window.onMessage = [&](uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& h) -> intptr_t {
        if (msg == kMenuCommandMessage) {
            h = true;
            // For text messages wParam points at the posted string. It is joined with lParam,
            // giving "about_menu/3".
            seen.push_back(*reinterpret_cast<const std::string*>(wParam) + "/" + std::to_string(lParam));
        } else if (msg == WM_USER + 7) {
            h = true;
            seen.push_back("n" + std::to_string(wParam));
        }
        return 0;
    };
    ASSERT_TRUE(window.Open());
    EXPECT_TRUE(PostMessage(window.GetHWND(), WM_USER + 7, 1, 0));
    EXPECT_TRUE(PostMessageWithText(window.GetHWND(), kMenuCommandMessage, "about_menu", 3));
    EXPECT_TRUE(PostMessage(window.GetHWND(), WM_USER + 7, 2, 0));
    // Posting only queues. After Settle the text message sits between the two plain ones, in the
    // order posted.
    EXPECT_TRUE(seen.empty()) << "posting never waits";
    LayoutWindow::Settle();
    EXPECT_EQ(seen, (std::vector<std::string>{"n1", "about_menu/3", "n2"}));
    window.DestroyWindow();
}

TEST(Messages, WindowTimersDeliverWmTimerUntilKilled) {
    LayoutWindow window(kSkin);
    std::vector<uintptr_t> ticks;
    window.onMessage = [&](uint32_t msg, uintptr_t wParam, intptr_t, bool& h) -> intptr_t {
        if (msg != WM_TIMER) return 0;
        h = true;
        ticks.push_back(wParam);
        KillTimer(window.GetHWND(), wParam);  // each timer fires once, as the main window's do
        return 0;
    };
    ASSERT_TRUE(window.Open());
    ASSERT_TRUE(SetTimer(window.GetHWND(), 1011, 5));
    ASSERT_TRUE(SetTimer(window.GetHWND(), 1055, 30));
    LayoutWindow::Settle(100);
    // 1011 (5 ms) fires before 1055 (30 ms), both within the 100 ms settle, each just once.
    EXPECT_EQ(ticks, (std::vector<uintptr_t>{1011, 1055}));
    // The handler already killed it, so a second kill fails.
    EXPECT_FALSE(KillTimer(window.GetHWND(), 1011));
    window.DestroyWindow();
    EXPECT_FALSE(SetTimer(window.GetHWND(), 1, 5)) << "no timers on a closed window";
}

// Records that OnFinalMessage ran, which the modal test expects once the dialog closes.
class ModalWindow : public LayoutWindow {
  public:
    using LayoutWindow::LayoutWindow;
    bool finalSeen = false;

  protected:
    void OnFinalMessage(WindowHandle) override { finalSeen = true; }
};

TEST(Messages, ShowModalReturnsTheResultGivenToClose) {
    LayoutWindow owner(kSkin);
    ASSERT_TRUE(owner.Open());
    ModalWindow dialog(R"(<Window size="100,80"><VerticalLayout><Button name="yes"/></VerticalLayout></Window>)");
    ASSERT_NE(dialog.Create(owner.GetHWND(), "dialog", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 100, 80), 0u);
    dialog.onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == "click" && msg.pSender->GetName() == "yes") dialog.Close(7);
    };
    // ShowModal blocks this thread, so the click is scheduled first on a 20 ms single-shot timer
    // that must fire while the modal window runs.
    QTimer::singleShot(20, [&] { nurak::testing::UiDriver::Click(dialog.Find("yes")); });
    // Close(7) from the click handler ends ShowModal with 7. Afterwards the final message has run
    // and the handle reads 0.
    EXPECT_EQ(dialog.ShowModal(), 7);
    EXPECT_TRUE(dialog.finalSeen);
    EXPECT_EQ(dialog.GetHWND(), 0u);
    owner.DestroyWindow();
}

TEST(Messages, DpiScalesTheWindowAndItsLayout) {
    LayoutWindow window(kSkin);
    ASSERT_TRUE(window.Open());
    // As the main window fits itself to a large monitor.
    CPaintManagerUI::SetAllDPI(96);
    window.ResizeClient(1000, 640);
    CPaintManagerUI::SetAllDPI(144);
    LayoutWindow::Settle();
    EXPECT_EQ(window.GetWindowRect().width(), 1500);
    EXPECT_EQ(window.GetWindowRect().height(), 960);
    EXPECT_EQ(window.GetPaintManager().GetDPIObj()->GetDPI(), 144);
    EXPECT_EQ(window.Find("root")->GetPos(), (UiRect{0, 0, 1500, 960}));
    // Back to 96 so later tests are not scaled.
    CPaintManagerUI::SetAllDPI(96);
    window.DestroyWindow();
}

TEST(Messages, CaptionAreaIsTheLayoutsCaptionRect) {
    LayoutWindow window(R"(<Window size="300,200" caption="0,0,0,40"><VerticalLayout/></Window>)");
    ASSERT_TRUE(window.Open(300, 200));
    const CPaintManagerUI& pm = window.GetPaintManager();
    struct Case {
        UiPoint pt;
        bool inCaption;
    };
    // The cases show a caption band of the top 40 rows across the whole width: (299, 39) is
    // inside, and (5, 40) is just below it.
    for (const Case& c : {Case{{5, 5}, true}, Case{{299, 39}, true}, Case{{5, 40}, false}, Case{{150, 100}, false}})
        EXPECT_EQ(pm.IsInCaption(c.pt), c.inCaption) << c.pt.x << "," << c.pt.y;
    window.DestroyWindow();
}

}  // namespace
}  // namespace nurak::ui
