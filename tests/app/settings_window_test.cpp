// The settings window as the main window opens it: from "setbtn", the tray
// menu and a found new version, one at a time, placed beside or centred,
// closed with the main window or when the selected device leaves, and
// never ending the program when it closes.

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/main_window_fixture.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/ui_harness.h"
#include "windows/set_wnd.h"
#include "windows/update_info_list_item.h"

namespace nurak::app {
namespace {

namespace fs = std::filesystem;
using nurak::testing::HttpTestResponse;
using nurak::testing::HttpTestServer;
using nurak::testing::RecordedRequest;
using nurak::testing::UiDriver;

int OpenSettingsWindows() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "SetWnd" && w->isVisible()) ++count;
    return count;
}

class SettingsWindowTest : public MainWindowTest {
  protected:
    SettingsWindowTest() {
        adjustOptions_ = [this](CMainWnd::Options& options) {
            options.updateServiceAddress = server_.BaseUrl() + "api/";
            options.fileOpener = [this](const fs::path& path) {
                opened_.push_back(path);
                return true;
            };
        };
        // Every product is current: the background check finds nothing.
        server_.SetHandler([](const RecordedRequest&) {
            HttpTestResponse response;
            response.body = R"({"name":"Same","version":"0"})";
            return response;
        });
    }

    // Runs `inside` once the settings window has opened (in its modal
    // loop), after `open` asked for it; the window is closed afterwards if
    // `inside` left it open. False when it never opened.
    bool WhileOpen(const std::function<void(ui::CSetWnd&)>& inside, const std::function<void()>& open) {
        bool seen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* settings = dynamic_cast<ui::CSetWnd*>(ui::CWindowWnd::FromHandle(window_->SettingsWindow()));
            if (settings == nullptr || !settings->IsWindowVisible() || settings->GetState() < 0) return;
            poll.stop();
            seen = true;
            const ui::WindowHandle handle = settings->GetHWND();
            inside(*settings);
            if (ui::CWindowWnd* still = ui::CWindowWnd::FromHandle(handle)) still->Close(0);
        });
        poll.start(5);
        // A hang guard: a settings window that never opens ends the wait.
        QTimer::singleShot(10000, &poll, [&] { poll.stop(); });
        open();
        if (!seen) SpinUntil([&] { return seen || !poll.isActive(); }, 11000);
        return seen;
    }

    static bool EventLoopStillRuns() {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, [&] { loop.exit(7); });
        return loop.exec() == 7;
    }

    HttpTestServer server_;
    nurak::testing::TempDir cache_{"nurak-app-cache"};
    nurak::testing::ScopedEnv cacheHome_{"XDG_CACHE_HOME", cache_.path().c_str()};
    std::vector<fs::path> opened_;
};

TEST_F(SettingsWindowTest, SetbtnOpensOneSettingsWindowBesideTheMainWindow) {
    devices::CTavrinoxMouseDevice& mouse = OpenWithMouse();
    (void)mouse;
    TestMainWnd& window = *window_;
    ui::CControlUI* setButton = window.FindControl("setbtn");
    ASSERT_NE(setButton, nullptr);
    ASSERT_TRUE(setButton->IsEnabled());

    ui::UiRect placed;
    std::vector<std::string> names;
    std::vector<std::string> installed;
    int windowsAfterSecondRequest = 0;
    const bool opened = WhileOpen(
        [&](ui::CSetWnd& settings) {
            placed = settings.GetWindowRect();
            for (size_t k = 0; k < settings.RowCount(); ++k) {
                names.push_back(settings.Row(k)->GetProductName());
                installed.push_back(settings.Row(k)->GetInstalledVersion());
            }
            // A second request while it is open does nothing.
            window.ShowSettingsWindow(false);
            windowsAfterSecondRequest = OpenSettingsWindows();
            UiDriver::Click(settings.FindControl("closebtn"));
        },
        [&] { UiDriver::Click(setButton); });
    ASSERT_TRUE(opened);
    EXPECT_EQ(windowsAfterSecondRequest, 1);
    EXPECT_EQ(window.SettingsWindow(), 0u);
    EXPECT_EQ(OpenSettingsWindows(), 0);

    // Its right edge 30 and its top 60 pixels inside the main window's.
    const ui::UiRect main = window.GetWindowRect();
    const int dpi = window.GetPaintManager().GetDPIObj()->GetDPI();
    EXPECT_EQ(placed.right, main.right - 30 * dpi / 96);
    EXPECT_EQ(placed.top, main.top + 60 * dpi / 96);
    EXPECT_EQ(placed.width(), ui::CSetWnd::kWidth * dpi / 96);
    EXPECT_EQ(placed.height(), ui::CSetWnd::kHeight * dpi / 96);

    // The connected mouse with its version, and the program; nothing else.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "Gaming Mouse");
    EXPECT_EQ(installed[0], "V0105");
    EXPECT_EQ(names[1], "Brakk 400100 Gaming Mouse");

    // Closing it left the program and its window as they were.
    EXPECT_TRUE(window.IsWindowVisible());
    EXPECT_TRUE(EventLoopStillRuns());
    EXPECT_TRUE(opened_.empty());
}

TEST_F(SettingsWindowTest, TheTrayItemPlacesItBesideANewVersionCentred) {
    TestMainWnd& window = Open();
    Pass();
    window.closeSettingsAtOnce = false;
    struct Case {
        const char* what;
        bool centred;
        std::function<void()> open;
    };
    const std::string item = "setwnd_menu";
    const Case cases[] = {
        {"tray menu", false,
         [&] { window.SendMessage(ui::kMenuCommandMessage, reinterpret_cast<uintptr_t>(&item), 0); }},
        {"new version", true, [&] { window.SendMessage(kSettingsRequestMessage, 0, 0); }},
    };
    for (const Case& c : cases) {
        ui::UiRect placed;
        ASSERT_TRUE(WhileOpen([&](ui::CSetWnd& settings) { placed = settings.GetWindowRect(); }, c.open)) << c.what;
        const ui::UiRect main = window.GetWindowRect();
        const int dx = (placed.left + placed.right) / 2 - (main.left + main.right) / 2;
        const int dy = (placed.top + placed.bottom) / 2 - (main.top + main.bottom) / 2;
        if (c.centred) {
            EXPECT_LE(std::abs(dx), 1) << c.what;
            EXPECT_LE(std::abs(dy), 1) << c.what;
        } else {
            EXPECT_EQ(placed.right, main.right - 30) << c.what;
            EXPECT_EQ(placed.top, main.top + 60) << c.what;
        }
        EXPECT_EQ(window.SettingsWindow(), 0u) << c.what;
    }
    EXPECT_TRUE(EventLoopStillRuns());
}

TEST_F(SettingsWindowTest, ItClosesWithTheMainWindowAndWhenTheSelectedDeviceLeaves) {
    OpenWithMouse();
    TestMainWnd& window = *window_;
    ui::WindowHandle settingsHandle = 0;
    bool closed = false;
    ASSERT_TRUE(WhileOpen(
        [&](ui::CSetWnd& settings) {
            settingsHandle = settings.GetHWND();
            emu().Unplug(*mouse_);
            Pass();
            closed = SpinUntil([&] { return ui::CWindowWnd::FromHandle(settingsHandle) == nullptr; });
        },
        [&] { window.ShowSettingsWindow(false); }));
    EXPECT_TRUE(closed) << "the selected device left";
    EXPECT_EQ(window.SettingsWindow(), 0u);
    EXPECT_TRUE(window.IsWindowVisible());

    ASSERT_TRUE(WhileOpen(
        [&](ui::CSetWnd& settings) {
            settingsHandle = settings.GetHWND();
            window.DestroyWindow();
            closed = ui::CWindowWnd::FromHandle(settingsHandle) == nullptr;
        },
        [&] { window.ShowSettingsWindow(false); }));
    EXPECT_TRUE(closed) << "gone with the main window, at once";
    EXPECT_EQ(OpenSettingsWindows(), 0);
}

}  // namespace
}  // namespace nurak::app
