// The tray icon: activations reach the owner window as the tray message with
// the mouse message in lParam, with or without a system tray.

#include <gtest/gtest.h>

#include <QSystemTrayIcon>

#include <vector>

#include "support/file_text.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/resource_manager.h"
#include "ui/tray_icon.h"

namespace nurak::ui {
namespace {

using nurak::testing::LayoutWindow;

// One message as the owner received it. The defaulted == lets whole vectors be compared.
struct Message {
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
    bool operator==(const Message&) const = default;
};

// gtest calls this to print a Message in failure output instead of its raw bytes.
void PrintTo(const Message& m, std::ostream* os) {
    *os << m.msg << "(" << m.wParam << ", " << m.lParam << ")";
}

class TrayIconTest : public ::testing::Test {
  protected:
    void SetUp() override {
        owner_.onMessage = [this](uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) -> intptr_t {
            // Only messages from WM_USER up are recorded and marked handled.
            if (msg >= WM_USER) {
                received_.push_back({msg, wParam, lParam});
                handled = true;
            }
            return 0;
        };
        ASSERT_TRUE(owner_.Open(100, 100)) << owner_.GetSkinError();
    }
    void TearDown() override { owner_.DestroyWindow(); }

    LayoutWindow owner_{"<Window><Control/></Window>"};
    std::vector<Message> received_;
};

TEST_F(TrayIconTest, ActivationsPostTheMouseMessage) {
    CTrayIcon tray;
    // 107 is the icon's id, and every message carries it back in wParam.
    ASSERT_TRUE(tray.CreateTrayIcon(owner_.GetHWND(), 107, "Nurak"));
    QSystemTrayIcon* icon = tray.GetSystemTrayIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->icon().isNull()) << "an icon even without res.xml";
    // Emitting activated by hand drives the same handler a user's click on the icon reaches.
    emit icon->activated(QSystemTrayIcon::Trigger);
    emit icon->activated(QSystemTrayIcon::Context);
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    emit icon->activated(QSystemTrayIcon::Unknown);
    LayoutWindow::Settle();
    // Three messages for four activations: Unknown posts nothing, and each other kind has its own
    // lParam.
    EXPECT_EQ(received_, (std::vector<Message>{{kTrayIconMessage, 107, 514},
                                               {kTrayIconMessage, 107, 517},
                                               {kTrayIconMessage, 107, 515}}));
}

TEST_F(TrayIconTest, OwnMessageNumber) {
    CTrayIcon tray;
    // The optional last argument replaces kTrayIconMessage as the message number.
    ASSERT_TRUE(tray.CreateTrayIcon(owner_.GetHWND(), 5, "x", WM_USER + 7));
    emit tray.GetSystemTrayIcon()->activated(QSystemTrayIcon::Context);
    LayoutWindow::Settle();
    EXPECT_EQ(received_, (std::vector<Message>{{WM_USER + 7, 5, 517}}));
}

TEST_F(TrayIconTest, WorksWithoutATray) {
    CTrayIcon tray;
    // Before CreateTrayIcon, these calls change nothing that can be seen and fail in no way the
    // test notices.
    EXPECT_FALSE(tray.IsCreated());
    EXPECT_FALSE(tray.IsVisible());
    tray.SetTooltipText("ignored");
    tray.SetShowIcon(true);
    ASSERT_TRUE(tray.CreateTrayIcon(owner_.GetHWND(), 107, "Nurak"));
    EXPECT_TRUE(tray.IsCreated());
    // The icon is visible only where the platform has a system tray, yet creation succeeds either
    // way.
    EXPECT_EQ(tray.IsVisible(), QSystemTrayIcon::isSystemTrayAvailable());
    tray.SetTooltipText("Nurak - profile 2");
    EXPECT_EQ(tray.GetTooltipText(), "Nurak - profile 2");
    tray.SetShowIcon(false);
    EXPECT_FALSE(tray.IsVisible());
    // Deleting returns the object to its uncreated state, with no QSystemTrayIcon left.
    tray.DeleteTrayIcon();
    EXPECT_FALSE(tray.IsCreated());
    EXPECT_EQ(tray.GetSystemTrayIcon(), nullptr);
}

TEST_F(TrayIconTest, IconFromTheResources) {
    nurak::testing::TempDir dir;
    QPixmap red(16, 16);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString((dir.path() / "tray.png").string())));
    // res.xml maps id 107 to the red picture, found relative to the resource path set next.
    nurak::testing::WriteFileText(dir.path() / "res.xml", R"(<Res><Icon id="107" file="tray.png"/></Res>)");
    const std::string skin = CPaintManagerUI::GetResourcePath();
    CPaintManagerUI::SetResourcePath(dir.path().string());
    ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("res.xml"));
    CTrayIcon tray;
    ASSERT_TRUE(tray.CreateTrayIcon(owner_.GetHWND(), 107, "Nurak"));
    // The resource path and resources are dropped right after creation. The red pixel below shows
    // the icon was taken at creation.
    CPaintManagerUI::SetResourcePath(skin);
    CResourceManager::GetInstance()->Release();
    const QImage shown = tray.GetSystemTrayIcon()->icon().pixmap(16, 16).toImage();
    EXPECT_EQ(shown.pixel(8, 8), qRgb(255, 0, 0));
}

TEST_F(TrayIconTest, OwnerMustExistAndMessagesStopWithIt) {
    CTrayIcon tray;
    // Creation fails for this handle and leaves the tray uncreated.
    EXPECT_FALSE(tray.CreateTrayIcon(0x7FFFFFF0, 107, "Nurak"));
    EXPECT_FALSE(tray.IsCreated());
    ASSERT_TRUE(tray.CreateTrayIcon(owner_.GetHWND(), 107, "Nurak"));
    // With the owner gone, a later activation must post nothing.
    owner_.DestroyWindow();
    emit tray.GetSystemTrayIcon()->activated(QSystemTrayIcon::Trigger);
    LayoutWindow::Settle();
    EXPECT_TRUE(received_.empty());
}

}  // namespace
}  // namespace nurak::ui
