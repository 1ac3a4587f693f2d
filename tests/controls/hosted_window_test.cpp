// A window of the program hosted in a layout: it follows its control's
// rectangle and visibility and is given back when the control goes.

#include <gtest/gtest.h>

#include <QWidget>

#include <string>

#include "controls/controls_harness.h"
#include "controls/wnd_ui.h"
#include "ui/tab_layout.h"
#include "ui/window_wnd.h"

namespace nurak::controls {
namespace {

using nurak::testing::LayoutWindow;
using ui::UiRect;

// A plain window that notes the sizes it is told.
class HostedWnd : public ui::CWindowWnd {
  public:
    // Width and height from the most recent WM_SIZE. It stays zero until the first one arrives, so
    // the resize test compares against a size the host actually sent.
    ui::UiSize lastSize;

  protected:
    std::string GetWindowClassName() const override { return "HostedWnd"; }
    intptr_t HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
        // WM_SIZE carries the width in the low 16 bits of lParam and the height in the next 16.
        // For example, 300 x 270 arrives as (270 << 16) | 300. The message is still passed to the
        // base class afterwards, so default handling is kept.
        if (msg == ui::WM_SIZE)
            lastSize = {static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF)};
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }
};

// The side control is 100 wide and the top control 30 tall, so "host" always starts at {100, 30}
// and extends to the window's right and bottom edges. Page 0 of "tabs" is the host and page 1 is
// "other", which the visibility test uses.
const char* kHost = R"(<HorizontalLayout>
    <Control name="side" width="100"/>
    <VerticalLayout>
      <Control name="top" height="30"/>
      <TabLayout name="tabs"><Wnd name="host"/><Control name="other"/></TabLayout>
    </VerticalLayout>
  </HorizontalLayout>)";

// Where the hosted window shows inside the main window.
UiRect Shown(HostedWnd& hosted, LayoutWindow& window) {
    // The rectangle's right and bottom are left plus width and top plus height. The result is
    // therefore in the same form as the control's GetPos.
    QWidget* w = hosted.widget();
    // The widget's origin is mapped into the main window's coordinates, so the result reflects
    // where the layout actually put the hosted widget.
    const QPoint at = w->mapTo(window.widget(), QPoint(0, 0));
    return {at.x(), at.y(), at.x() + w->width(), at.y() + w->height()};
}

class HostedWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // The hosted window is created as a popup before the layout window exists. A zero handle
        // means creation failed and the test stops here.
        ASSERT_NE(hosted_.Create(0, "hosted", ui::WS_POPUP, 0, 0, 0, 50, 50), 0u);
        // It is made visible as a top-level window before any Attach, so any later hiding must
        // come from the host.
        hosted_.ShowWindow(true, false);
        window_ = std::make_unique<LayoutWindow>(testing::ControlsWindow(kHost, 400, 300));
        ASSERT_TRUE(window_->Open()) << window_->GetSkinError();
        host_ = window_->Find<CWndUI>("host");
        ASSERT_NE(host_, nullptr);
    }
    void TearDown() override {
        // window_ is null when a test has already destroyed and reset the main window.
        if (window_) window_->DestroyWindow();
        // This also runs when a test has already destroyed the hosted window itself.
        hosted_.DestroyWindow();
    }

    HostedWnd hosted_;
    std::unique_ptr<LayoutWindow> window_;
    CWndUI* host_ = nullptr;
};

TEST_F(HostedWindow, FollowsItsControlAsTheMainWindowIsResized) {
    ASSERT_TRUE(host_->Attach(hosted_.GetHWND()));
    EXPECT_EQ(host_->GetHostedWindow(), hosted_.GetHWND());
    // After Attach the widget is no longer a top-level window; it has been given a parent inside
    // the main window.
    EXPECT_FALSE(hosted_.widget()->isWindow());
    struct Case {
        int cx;
        int cy;
        UiRect expected;
    };
    const Case cases[] = {
        {400, 300, {100, 30, 400, 300}},
        {600, 400, {100, 30, 600, 400}},
        {250, 120, {100, 30, 250, 120}},
    };
    for (const Case& c : cases) {
        window_->ResizeClient(c.cx, c.cy);
        // Settle lets the queued layout and resize events run; otherwise the positions checked
        // below would be stale.
        LayoutWindow::Settle();
        // For the 250 x 120 case, the host spans {100, 30, 250, 120}: right of the 100-wide side
        // and below the 30-tall top.
        EXPECT_EQ(host_->GetPos(), c.expected) << c.cx << "x" << c.cy;
        EXPECT_EQ(Shown(hosted_, *window_), c.expected) << c.cx << "x" << c.cy;
        EXPECT_TRUE(hosted_.IsWindowVisible());
        // The hosted window must also receive the size in WM_SIZE. For 250 x 120 that is 150 x 90.
        EXPECT_EQ(hosted_.lastSize, (ui::UiSize{c.expected.width(), c.expected.height()})) << "told its size";
    }
}

TEST_F(HostedWindow, ShowsExactlyWhileItsControlIsVisible) {
    ASSERT_TRUE(host_->Attach(hosted_.GetHWND()));
    auto* tabs = window_->Find<ui::CTabLayoutUI>("tabs");
    struct Step {
        const char* what;
        std::function<void()> change;
        bool visible;
    };
    // The steps run in order and each starts from the state the previous one left. The two checks
    // show that the control's IsVisible, and with it the hosted window, goes false when the
    // control's tab page is left or its parent is hidden, not only when the control itself is
    // hidden.
    const Step steps[] = {
        {"hidden", [&] { host_->SetVisible(false); }, false},
        {"shown again", [&] { host_->SetVisible(true); }, true},
        {"on a tab page left", [&] { tabs->SelectItem(1); }, false},
        {"on its page again", [&] { tabs->SelectItem(0); }, true},
        {"its parent hidden", [&] { tabs->SetVisible(false); }, false},
        {"its parent shown", [&] { tabs->SetVisible(true); }, true},
    };
    for (const Step& s : steps) {
        s.change();
        LayoutWindow::Settle();
        EXPECT_EQ(hosted_.IsWindowVisible(), s.visible) << s.what;
        EXPECT_EQ(host_->IsVisible(), s.visible) << s.what;
    }
    // After all the toggling, the hosted window is back at the host's rectangle in the 400 x 300
    // window.
    EXPECT_EQ(Shown(hosted_, *window_), (UiRect{100, 30, 400, 300}));
}

TEST_F(HostedWindow, AttachedToAHiddenControlStaysHidden) {
    // The control is hidden before anything is attached, so Attach must hide the window even
    // though SetUp showed it.
    host_->SetVisible(false);
    ASSERT_TRUE(host_->Attach(hosted_.GetHWND()));
    LayoutWindow::Settle();
    EXPECT_FALSE(hosted_.IsWindowVisible());
    host_->SetVisible(true);
    LayoutWindow::Settle();
    EXPECT_TRUE(hosted_.IsWindowVisible());
}

TEST_F(HostedWindow, IsGivenBackWhenDetachedOrWhenItsControlGoes) {
    ASSERT_TRUE(host_->Attach(hosted_.GetHWND()));
    // Detach returns the handle it was hosting. The window becomes top-level again but stays
    // hidden.
    EXPECT_EQ(host_->Detach(), hosted_.GetHWND());
    EXPECT_EQ(host_->GetHostedWindow(), 0u);
    EXPECT_TRUE(hosted_.widget()->isWindow());
    EXPECT_FALSE(hosted_.IsWindowVisible());
    // A second Detach has nothing to release and returns 0.
    EXPECT_EQ(host_->Detach(), 0u) << "nothing hosted any more";

    ASSERT_TRUE(host_->Attach(hosted_.GetHWND()));
    // The main window is destroyed with the window still attached. FromHandle afterwards proves
    // the hosted window was handed back rather than destroyed with its host.
    window_->DestroyWindow();
    window_.reset();
    LayoutWindow::Settle();
    ASSERT_EQ(ui::CWindowWnd::FromHandle(hosted_.GetHWND()), &hosted_) << "the hosted window lives on";
    EXPECT_TRUE(hosted_.widget()->isWindow());
    hosted_.ShowWindow(true, false);
    LayoutWindow::Settle();
    EXPECT_TRUE(hosted_.IsWindowVisible());
}

TEST_F(HostedWindow, AWindowClosedWhileHostedIsLetGo) {
    ASSERT_TRUE(host_->Attach(hosted_.GetHWND()));
    // The hosted window is closed under the host. The later resize, hide and Detach must neither
    // touch it nor report it, so Detach returns 0.
    hosted_.DestroyWindow();
    LayoutWindow::Settle();
    window_->ResizeClient(500, 350);
    host_->SetVisible(false);
    LayoutWindow::Settle();
    EXPECT_EQ(host_->Detach(), 0u);
}

TEST_F(HostedWindow, RefusesWhatIsNoWindow) {
    // Both zero and a handle that belongs to no window are refused, and nothing is left hosted.
    EXPECT_FALSE(host_->Attach(0));
    EXPECT_FALSE(host_->Attach(0xDEAD0));
    EXPECT_EQ(host_->GetHostedWindow(), 0u);
    ASSERT_TRUE(host_->Attach(hosted_.GetHWND()));
    // Attaching the window that is already hosted still returns true and keeps it parented.
    EXPECT_TRUE(host_->Attach(hosted_.GetHWND())) << "attaching again keeps it";
    EXPECT_FALSE(hosted_.widget()->isWindow());
}

}  // namespace
}  // namespace nurak::controls
