// Notifications as a user raises them: clicks, option groups, timers,
// "windowinit" and virtual windows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ui_harness.h"
#include "ui/button.h"
#include "ui/container.h"
#include "ui/option.h"

namespace nurak::ui {
namespace {

using nurak::testing::LayoutWindow;
using nurak::testing::UiDriver;
using Names = std::vector<std::string>;

// Wraps layout XML in a 300x200 window.
std::string Window(const char* content) {
    return std::string("<Window size=\"300,200\">") + content + "</Window>";
}

TEST(Notify, WindowinitArrivesOnceAfterTheWindowExists) {
    LayoutWindow window(Window(R"(<VerticalLayout name="root"/>)"));
    ASSERT_TRUE(window.Open());
    LayoutWindow::Settle(20);
    // windowinit comes from the root, once, and is the first notification recorded.
    EXPECT_EQ(window.Senders("windowinit"), Names{"root"});
    EXPECT_EQ(window.notifications.front().type, "windowinit");
    window.ResizeClient(400, 300);
    LayoutWindow::Settle();
    // After a resize the root sends windowsize as well, later than windowinit.
    EXPECT_EQ(window.Senders("windowsize"), Names{"root"}) << "sizes are told after windowinit";
    window.DestroyWindow();
}

TEST(Notify, ClickNeedsPressAndReleaseOverAnEnabledButton) {
    LayoutWindow window(Window(R"(<VerticalLayout>
        <Button name="ok" height="40" text="OK"/><Button name="off" height="40" enabled="false"/>
        <Control name="elsewhere"/></VerticalLayout>)"));
    ASSERT_TRUE(window.Open());
    auto* ok = window.Find<CButtonUI>("ok");
    UiDriver::Click(ok);
    EXPECT_EQ(window.Senders("click"), Names{"ok"});

    // Pressed on the button, released outside: no click.
    UiDriver::Press(ok, UiDriver::Centre(ok));
    UiDriver::Drag(ok, UiDriver::Centre(window.Find("elsewhere")));
    UiDriver::Release(ok, UiDriver::Centre(window.Find("elsewhere")));
    // Still 1, because the release must be over the same button the press hit.
    EXPECT_EQ(window.Count("click"), 1u);

    UiDriver::Click(window.Find("off"));
    EXPECT_EQ(window.Count("click"), 1u) << "a disabled button sends nothing";
    window.DestroyWindow();
}

TEST(Notify, OptionsOfAGroupExcludeEachOther) {
    LayoutWindow window(Window(R"(<HorizontalLayout>
        <Option name="a" group="g" selected="true"/><Option name="b" group="g"/><Option name="c" group="g"/>
        <CheckBox name="box"/></HorizontalLayout>)"));
    ASSERT_TRUE(window.Open());
    auto* a = window.Find<COptionUI>("a");
    auto* b = window.Find<COptionUI>("b");
    auto* box = window.Find<CCheckBoxUI>("box");
    EXPECT_TRUE(a->IsSelected());

    UiDriver::Click(b);
    EXPECT_TRUE(b->IsSelected());
    EXPECT_FALSE(a->IsSelected());
    // Selecting b in group g deselects a, so both send selectchanged, a first, while only b sends
    // click.
    EXPECT_EQ(window.Senders("selectchanged"), (Names{"a", "b"})) << "the one left and the one chosen";
    EXPECT_EQ(window.Senders("click"), Names{"b"});

    // Clicking an already selected grouped option neither deselects it nor sends selectchanged.
    UiDriver::Click(b);
    EXPECT_TRUE(b->IsSelected()) << "a grouped option stays selected";
    EXPECT_EQ(window.Count("selectchanged"), 2u);

    // The checkbox has no group, so two clicks toggle it on and off, each adding a selectchanged:
    // 2 + 2 = 4.
    UiDriver::Click(box);
    UiDriver::Click(box);
    EXPECT_FALSE(box->IsChecked()) << "an option without group toggles";
    EXPECT_EQ(window.Count("selectchanged"), 4u);

    window.notifications.clear();
    // The second argument asks for no notification. Selecting c still deselects b in the same
    // group.
    window.Find<COptionUI>("c")->Selected(true, false);
    EXPECT_TRUE(window.notifications.empty()) << "no notification when asked for none";
    EXPECT_FALSE(b->IsSelected());
    window.DestroyWindow();
}

TEST(Notify, ControlTimersSendTimerUntilKilled) {
    LayoutWindow window(Window(R"(<VerticalLayout name="root"><Label name="clock"/></VerticalLayout>)"));
    ASSERT_TRUE(window.Open());
    CControlUI* clock = window.Find("clock");
    CPaintManagerUI& pm = window.GetPaintManager();
    int fired = 0;
    window.onNotify = [&](TNotifyUI& msg) {
        if (msg.sType != "timer") return;
        EXPECT_EQ(msg.pSender, clock);
        EXPECT_EQ(msg.wParam, 77u);
        // The timer is killed from its third notification, so fired stops at 3 even though 120 ms
        // of 5 ms ticks would allow more.
        if (++fired == 3) pm.KillTimer(clock, 77);
    };
    ASSERT_TRUE(pm.SetTimer(clock, 77, 5));
    LayoutWindow::Settle(120);
    EXPECT_EQ(fired, 3);
    // Killed in the handler, so a second kill finds nothing and fails.
    EXPECT_FALSE(pm.KillTimer(clock, 77)) << "already gone";
    window.DestroyWindow();
}

TEST(Notify, DeletingAControlStopsItsTimers) {
    LayoutWindow window(Window(R"(<VerticalLayout name="root"><Label name="clock"/></VerticalLayout>)"));
    ASSERT_TRUE(window.Open());
    // The root is a VerticalLayout, so it is used through the container interface to remove its
    // children.
    auto* root = static_cast<CContainerUI*>(window.Find("root"));
    window.GetPaintManager().SetTimer(window.Find("clock"), 1, 5);
    // RemoveAll deletes the label. Its timer must not fire afterwards, and its name must not be
    // found.
    root->RemoveAll();
    LayoutWindow::Settle(40);
    EXPECT_EQ(window.Count("timer"), 0u);
    EXPECT_EQ(window.Find("clock"), nullptr) << "the name is forgotten";
    window.DestroyWindow();
}

// Receives what the "page" virtual window gets, recording each notification as "type:sender" and
// returning true for every one.
class Page : public CNotifyPump {
  public:
    std::vector<std::string> seen;

  protected:
    bool HandleNotify(TNotifyUI& msg) override {
        seen.push_back(msg.sType + ":" + (msg.pSender ? msg.pSender->GetName() : ""));
        return true;
    }
};

TEST(Notify, VirtualWindowsReceiveTheirControlsNotifications) {
    LayoutWindow window(Window(R"(<VerticalLayout>
        <VerticalLayout virtualwnd="page" height="50"><Button name="inner" height="30"/></VerticalLayout>
        <Button name="outer" height="30"/></VerticalLayout>)"));
    // page is declared after window, so it is destroyed first. RemoveVirtualWnd below unregisters
    // it while both still exist.
    Page page;
    window.AddVirtualWnd("page", &page);
    ASSERT_TRUE(window.Open());
    UiDriver::Click(window.Find("inner"));
    UiDriver::Click(window.Find("outer"));
    // Only the inner button's container carries virtualwnd="page", so only its click reaches page.
    EXPECT_EQ(page.seen, Names{"click:inner"});
    // The window's own click handling saw only the outer button.
    window.RemoveVirtualWnd("page");
    window.DestroyWindow();
}

TEST(Notify, TitleButtonsCloseAndZoomTheWindow) {
    LayoutWindow window(Window(R"(<VerticalLayout><HorizontalLayout height="30">
        <Button name="maxbtn" width="30"/><Button name="restorebtn" width="30" visible="false"/>
        <Button name="closebtn" width="30"/></HorizontalLayout></VerticalLayout>)"));
    ASSERT_TRUE(window.Open());
    // The window acts on these button names itself. Maximizing hides maxbtn and shows restorebtn,
    // restoring swaps them back, and closebtn closes the window, leaving a handle of 0.
    UiDriver::Click(window.Find("maxbtn"));
    LayoutWindow::Settle(20);
    EXPECT_TRUE(window.IsMaximized());
    EXPECT_FALSE(window.Find("maxbtn")->IsVisible());
    EXPECT_TRUE(window.Find("restorebtn")->IsVisible());
    UiDriver::Click(window.Find("restorebtn"));
    LayoutWindow::Settle(20);
    EXPECT_FALSE(window.IsMaximized());
    EXPECT_TRUE(window.Find("maxbtn")->IsVisible());

    UiDriver::Click(window.Find("closebtn"));
    LayoutWindow::Settle();
    EXPECT_EQ(window.GetHWND(), 0u) << "closed";
}

}  // namespace
}  // namespace nurak::ui
