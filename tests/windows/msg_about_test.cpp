// The message box and the about window on the shipped skin.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

#include "platform/trace.h"
#include "support/ui_harness.h"
#include "ui/resource_manager.h"
#include "windows/about_wnd.h"
#include "windows/msg_wnd.h"

namespace nurak::ui {
namespace {

using nurak::testing::LayoutWindow;

// The fixture loads the shipped skin's resources and English texts. TearDown releases them and
// resets every window to 96 DPI, because one test changes the DPI.
class ShippedSkin : public ::testing::Test {
  protected:
    void SetUp() override {
        CPaintManagerUI::SetResourcePath(NURAK_SOURCE_DIR "/skin");
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("res.xml"));
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage("lang/en.xml"));
    }
    void TearDown() override {
        CResourceManager::GetInstance()->Release();
        CPaintManagerUI::SetAllDPI(96);
    }
};

// The open message box's widget, once it is shown.
QWidget* OpenBox() {
    // Returns the visible top-level widget named MsgWnd, or nullptr. nullptr doubles as the check
    // that the box has closed.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "MsgWnd" && w->isVisible()) return w;
    return nullptr;
}

// Despite its name this reports visibility, not text. It returns "shown" or "hidden", and a child
// that is missing counts as hidden.
std::string TextOf(QWidget* box, const char* name) {
    // Each control's widget carries the control's name.
    QWidget* w = box->findChild<QWidget*>(name);
    return w && w->isVisible() ? "shown" : "hidden";
}

// Runs `act` on the box as soon as it is open, then returns ShowMessage's result.
int WithBox(const std::function<void(QWidget*)>& act, const std::string& title, const std::string& text, int dpi,
            int buttons, WindowHandle parent = 0) {
    // ShowMessage blocks in its own modal loop until the box closes, so `act` must run from a
    // timer inside that loop. The timer polls every 5 ms and stops before acting, so `act` runs
    // once.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* box = OpenBox()) {
            poll.stop();
            act(box);
        }
    });
    poll.start(5);
    return CMsgWnd::ShowMessage(parent, title, text, dpi, true, buttons);
}

void ClickChild(QWidget* box, const char* name) {
    QWidget* w = box->findChild<QWidget*>(name);
    ASSERT_NE(w, nullptr) << name;
    // Clicks the centre of the child's widget with the left button. An ASSERT in this void helper
    // returns only from the helper, not from the test.
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// buttons 0 hides cancel, and then confirm gives 1 while the close button gives 0. buttons 1 and 5
// both show cancel, which gives 0, while confirm gives 1.
TEST_F(ShippedSkin, MessageResultsFollowTheButtonPressed) {
    struct Case {
        int buttons;
        const char* click;
        int result;
        const char* cancelShown;
    };
    const Case cases[] = {
        {0, "confirm_btn", 1, "hidden"}, {0, "closebtn", 0, "hidden"}, {1, "cancel_btn", 0, "shown"},
        {1, "confirm_btn", 1, "shown"},  {5, "cancel_btn", 0, "shown"},
    };
    for (const Case& c : cases) {
        std::string cancel;
        const int result = WithBox(
            [&](QWidget* box) {
                cancel = TextOf(box, "cancel_btn");
                ClickChild(box, c.click);
            },
            "", "message_text_5", 96, c.buttons);
        EXPECT_EQ(result, c.result) << c.buttons << " " << c.click;
        EXPECT_EQ(cancel, c.cancelShown) << c.buttons;
        // ShowMessage has returned, so no visible message box may remain.
        EXPECT_EQ(OpenBox(), nullptr) << "the box is gone";
    }
}

// The text argument is a language key. message_text_5 is shown in its English translation.
TEST_F(ShippedSkin, TitleAndTextOfTheBox) {
    LayoutWindow owner(R"(<Window size="600,400"><VerticalLayout/></Window>)");
    ASSERT_TRUE(owner.Open(600, 400));
    std::string title;
    std::string text;
    const auto read = [&](QWidget* box) {
        title = nurak::testing::ControlIn(box, "MessageTitle")->GetText();
        text = nurak::testing::ControlIn(box, "MessageText")->GetText();
        ClickChild(box, "confirm_btn");
    };
    WithBox(read, "", "message_text_5", 96, 0, owner.GetHWND());
    EXPECT_EQ(title, "Notice") << "an empty title keeps the layout's";
    EXPECT_EQ(text, "This name is already taken.");
    // A non-empty title replaces the layout's own title.
    WithBox(read, "Profiles", "message_text_22", 96, 1, owner.GetHWND());
    EXPECT_EQ(title, "Profiles");
    EXPECT_EQ(text, "Reset this profile to its defaults?");
    owner.DestroyWindow();
}

TEST_F(ShippedSkin, AnUnsupportedDpiIsReportedAndEveryWindowUses96) {
    LayoutWindow owner(R"(<Window size="600,400"><VerticalLayout/></Window>)");
    ASSERT_TRUE(owner.Open(600, 400));
    owner.SetDPI(144);
    std::string traced;
    trace::SetEnabled(true);
    // The sink captures `traced` by reference, so it is cleared before the test ends and no later
    // trace writes into a dead local.
    trace::SetSink([&](std::string_view text) { traced += std::string(text); });
    int boxDpi = 0;
    WithBox(
        [&](QWidget* box) {
            boxDpi = nurak::testing::ControlIn(box, "MessageText")->GetManager()->GetDPIObj()->GetDPI();
            ClickChild(box, "confirm_btn");
        },
        "", "message_text_5", 100, 0);
    trace::SetSink(nullptr);
    trace::SetEnabled(false);
    EXPECT_NE(traced.find("MSG_WND DPI SET ERROR"), std::string::npos);
    EXPECT_EQ(boxDpi, 96);
    EXPECT_EQ(owner.GetPaintManager().GetDPIObj()->GetDPI(), 96);

    WithBox(
        [&](QWidget* box) {
            boxDpi = nurak::testing::ControlIn(box, "MessageText")->GetManager()->GetDPIObj()->GetDPI();
            ClickChild(box, "confirm_btn");
        },
        "", "message_text_5", 144, 0);
    EXPECT_EQ(boxDpi, 144);
    owner.DestroyWindow();
}

// Makes CAboutWnd's protected GetPaintManager public so the test can find controls.
class AboutWindow : public CAboutWnd {
  public:
    using CAboutWnd::GetPaintManager;
};

TEST_F(ShippedSkin, AboutShowsTheTranslatedVersionAndZoomButtonsSwap) {
    AboutWindow about;
    // Create returns the new window handle, and 0 means the window was not made.
    ASSERT_NE(about.Create(0, "  ", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 800, 572), 0u);
    about.ShowWindow(true, false);
    LayoutWindow::Settle();
    // The label joins the loaded language's prefix with the given version.
    about.SetVersionText("Ver1.2");
    CPaintManagerUI& pm = about.GetPaintManager();
    EXPECT_EQ(pm.FindControl("software_ver_label")->GetText(), "Software version: Ver1.2");
    EXPECT_EQ(about.GetWindowRect().width(), 800);

    // Maximising hides maxbtn and shows restorebtn in its place.
    nurak::testing::UiDriver::Click(pm.FindControl("maxbtn"));
    LayoutWindow::Settle(20);
    EXPECT_TRUE(about.IsMaximized());
    EXPECT_TRUE(pm.FindControl("restorebtn")->IsVisible());
    EXPECT_FALSE(pm.FindControl("maxbtn")->IsVisible());

    ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage("lang/zh_CN.xml"));
    // Called again after zh_CN is loaded so the label is rebuilt with the Chinese prefix.
    about.SetVersionText("Ver1.2");
    EXPECT_EQ(pm.FindControl("software_ver_label")->GetText(), "软件版本：Ver1.2");

    // The system close command destroys the window, so its handle becomes 0.
    about.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    LayoutWindow::Settle();
    EXPECT_EQ(about.GetHWND(), 0u) << "the system close command closes the about window";
}

}  // namespace
}  // namespace nurak::ui
