#pragma once

// The main window offscreen with the shipped skin, against virtual devices in
// a private HID root, with its data in a temporary folder.

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "controls/device_option.h"
#include "controls/register_controls.h"
#include "device/virtual_device_fixture.h"
#include "devices/ui/register_device_controls.h"
#include "panels/register_panels.h"
#include "devices/ui/tavrinox_mouse_device.h"
#include "devices/ui/tavrinox_usb_device.h"
#include "profile/data_places.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "ui/paint_manager.h"
#include "ui/resource_manager.h"
#include "windows/msg_wnd.h"

namespace nurak::app {


inline constexpr size_t kMouseItem = 0;
inline constexpr size_t kKeyboardItem = 1;
inline constexpr size_t kHeadsetItem = 3;
inline constexpr size_t kMouse3389Item = 4;

// Runs the UI thread's events until `done` holds or the time is up (a hang
// guard, not a measurement).
inline bool SpinUntil(const std::function<bool()>& done, int limitMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

// The window with a hook on the messages it handles.
class TestMainWnd : public CMainWnd {
  public:
    using CMainWnd::CMainWnd;
    int bringToFront = 0;
    int settingsRequests = 0;  // 3093
    // Runs when 3093 comes, before the settings window opens.
    std::function<void()> onSettingsRequest;
    // The settings window that 3093 opens (modally) is closed as soon as it
    // runs, unless a test deals with it itself.
    bool closeSettingsAtOnce = true;

  protected:
    intptr_t HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) override {
        if (msg == BringToFrontMessage()) ++bringToFront;
        if (msg == kSettingsRequestMessage) {
            ++settingsRequests;
            if (onSettingsRequest) onSettingsRequest();
            if (closeSettingsAtOnce)
                QTimer::singleShot(0, [this] {
                    if (ui::CWindowWnd* settings = ui::CWindowWnd::FromHandle(SettingsWindow())) settings->Close(0);
                });
        }
        return CMainWnd::HandleCustomMessage(msg, wParam, lParam, handled);
    }
};

class MainWindowTest : public testing::VirtualDeviceTest {
  protected:
    static void SetUpTestSuite() {
        ui::CPaintManagerUI::SetResourcePath(NURAK_SOURCE_DIR "/skin");
        ASSERT_TRUE(ui::CResourceManager::GetInstance()->LoadResource("res.xml"));
        ASSERT_TRUE(ui::CResourceManager::GetInstance()->LoadLanguage("lang/en.xml"));
        controls::RegisterSystemControls();
        devices::RegisterDeviceControls();
        panels::RegisterPanelControls();
        profile::SetShippedDataFolder(NURAK_SOURCE_DIR "/data");
    }

    // Message boxes are answered with answer_ and recorded instead of shown.
    void SetUp() override {
        ui::CMsgWnd::SetAnswerer([this](const std::string& text) {
            messages_.push_back(text);
            return answer_;
        });
    }

    void TearDown() override {
        ui::CMsgWnd::SetAnswerer({});
        if (window_ != nullptr) {
            window_->DestroyWindow();
            QApplication::processEvents();
        }
        window_.reset();
    }

    // The window with the scan driven by the test (RunPass) or running.
    TestMainWnd& Open(bool runningScan = false) {
        // The window must not open under the pointer: that counts as looked at.
        QCursor::setPos(5000, 5000);
        CMainWnd::Options options;
        options.root = root();
        options.startScan = runningScan;
        options.quitOnDestroy = false;
        options.scanTiming.fastPassMs = 20;
        options.updateServiceAddress = std::string();  // no update check unless a test sets a service
        if (adjustOptions_) adjustOptions_(options);
        window_ = std::make_unique<TestMainWnd>(options);
        EXPECT_NE(window_->Create(0, "Brakk 400100 Gaming Mouse", ui::WS_POPUP, 0, 0, 0, 1000, 640), 0u);
        EXPECT_TRUE(SpinUntil([&] { return window_->IsInitialised(); }));
        return *window_;
    }

    // A window with one virtual mouse, read: its page shows the mouse.
    devices::CTavrinoxMouseDevice& OpenWithMouse(emu::Model model = emu::Model::Mouse) {
        mouse_ = &Add(model);
        Open();
        Pass();
        const size_t item = model == emu::Model::Mouse ? kMouseItem : kMouse3389Item;
        auto& device = dynamic_cast<devices::CTavrinoxMouseDevice&>(Device(item));
        EXPECT_TRUE(SpinUntil([&] { return device.State().parametersRead && device.WorkerIdle(); }))
            << device.ProblemText();
        QApplication::processEvents();
        return device;
    }

    void Pass() {
        ASSERT_TRUE(window_->Scanner()->RunPass());
        QApplication::processEvents();
    }

    devices::CTavrinoxUSBDevice& Device(size_t item) { return *window_->Device(item); }
    controls::CDeviceOptionUI& Item(size_t item) { return *window_->Item(item); }
    bool Visible(const char* name) {
        ui::CControlUI* c = window_->FindControl(name);
        return c != nullptr && c->IsVisible();
    }
    bool WaitForState(size_t item, devices::DeviceLinkState state) {
        return SpinUntil([&] { return Device(item).LinkState() == state; });
    }

    nurak::testing::TempDir data_{"nurak-app-data"};
    nurak::testing::ScopedEnv dataHome_{"XDG_DATA_HOME", data_.path().c_str()};
    // The user settings (language, background) are the test's own, and the
    // language without a stored choice is English whatever the machine's.
    nurak::testing::TempDir config_{"nurak-app-config"};
    nurak::testing::ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path().c_str()};
    nurak::testing::ScopedEnv locale_{"LC_ALL", "C"};
    // The window reaches no bus of the machine the tests run on.
    nurak::testing::ScopedEnv systemBus_{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/nurak-test-system-bus"};
    nurak::testing::ScopedEnv sessionBus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nurak-test-session-bus"};
    std::function<void(CMainWnd::Options&)> adjustOptions_;
    std::unique_ptr<TestMainWnd> window_;
    emu::VirtualDevice* mouse_ = nullptr;
    std::vector<std::string> messages_;
    int answer_ = 1;
};

}  // namespace nurak::app
