// The main window offscreen against virtual devices in a private HID root:
// devices arrive and go, their items and pages follow, and what a device
// says on its notification interface reaches its page.

#include "app/main_wnd.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "controls/device_option.h"
#include "controls/register_controls.h"
#include "device/hid_device.h"
#include "device/virtual_device_fixture.h"
#include "devices/ui/register_device_controls.h"
#include "devices/ui/tavrinox_mouse_device.h"
#include "devices/ui/tavrinox_usb_device.h"
#include "profile/data_places.h"
#include "support/permission_override.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "ui/paint_manager.h"
#include "ui/resource_manager.h"
#include "ui/tab_layout.h"

#include "app/main_window_fixture.h"
#include "ui/option.h"

namespace nurak::app {
namespace {

using devices::CTavrinoxUSBDevice;
using devices::DeviceLinkState;
using emu::Model;
namespace fs = std::filesystem;

// With no virtual device plugged in, the window still builds an item and a page for every model at
// start. Item k is bound to DeviceModels()[k], and each starts hidden with its link Closed. This
// is why the fixture's item constants can index models directly.
TEST_F(MainWindowTest, EveryModelHasAHiddenItemAndPageAtStart) {
    TestMainWnd& window = Open();
    // SCOPED_TRACE(k) adds the model index to any failure inside the loop, so a failing model can
    // be told apart from the others.
    for (size_t k = 0; k < devices::kModelCount; ++k) {
        SCOPED_TRACE(k);
        ASSERT_NE(window.Item(k), nullptr);
        ASSERT_NE(window.Device(k), nullptr);
        EXPECT_FALSE(window.Item(k)->IsVisible());
        EXPECT_EQ(window.Device(k)->GetModel(), &devices::DeviceModels()[k]);
        EXPECT_EQ(window.Device(k)->LinkState(), DeviceLinkState::Closed);
    }
    // With no visible item, the "No_device_Link" control is shown, the "device_switch" page layout
    // is hidden and nothing is selected.
    EXPECT_TRUE(Visible("No_device_Link"));
    EXPECT_FALSE(Visible("device_switch"));
    EXPECT_EQ(window.SelectedDevice(), nullptr);
    // Both mouse pages come from one layout; one page's choices do not
    // take the other's away.
    for (size_t k : {kMouseItem, kMouse3389Item}) {
        // The option is looked up under each page separately, so each page's own copy of
        // "mouse_device_seting_option_0" is checked rather than the first match in the window.
        auto* option = dynamic_cast<ui::COptionUI*>(
            window.GetPaintManager().FindSubControlByName(window.Device(k), "mouse_device_seting_option_0"));
        ASSERT_NE(option, nullptr);
        EXPECT_TRUE(option->IsSelected()) << "page " << k;
    }
    // Buttons of keys and LEDs a model does not have are not shown.
    EXPECT_EQ(window.Device(kMouse3389Item)->GetKeyCount(), 7);
    // The button list is as long as the model's key count and holds no null entries, so code
    // walking KeyButtons() can use every element.
    EXPECT_EQ(window.Device(kMouse3389Item)->KeyButtons().size(), 7u);
    for (auto* button : window.Device(kMouse3389Item)->KeyButtons()) EXPECT_NE(button, nullptr);
}

// The mouse is added before the window opens, so the first driven pass finds it.
TEST_F(MainWindowTest, MouseArrivesWithBothInterfacesAndIsReadThenLeavesAndComesBack) {
    auto& mouse = Add(Model::Mouse);
    TestMainWnd& window = Open();
    // Pass() runs one scan pass and then the queued events, so item visibility and selection can
    // be checked at once. Opening the link finishes later, which is why the link state is awaited
    // with WaitForState.
    Pass();
    EXPECT_TRUE(Item(kMouseItem).IsVisible());
    EXPECT_TRUE(Item(kMouseItem).IsSelected());
    EXPECT_EQ(window.SelectedDevice(), &Device(kMouseItem));
    EXPECT_FALSE(Visible("No_device_Link"));
    EXPECT_TRUE(Visible("device_switch"));
    EXPECT_EQ(window.VisibleItemCount(), 1);
    ASSERT_TRUE(WaitForState(kMouseItem, DeviceLinkState::Open)) << Device(kMouseItem).ProblemText();
    EXPECT_EQ(Device(kMouseItem).GetMatchEntry().path, CommandPath(mouse)) << "the channel is on collection 4";
    EXPECT_TRUE(Device(kMouseItem).NotifyOpen()) << "the listener is on collection 3";
    EXPECT_EQ(Device(kMouseItem).DeviceVersion(), 0x0105);

    // Timer 1001 reads the device, then the onboard parameters follow.
    auto& mouseDevice = dynamic_cast<devices::CTavrinoxMouseDevice&>(Device(kMouseItem));
    // The parameters are read off the UI thread, so the test spins on parametersRead. On timeout,
    // the device's problem text goes into the failure message.
    ASSERT_TRUE(SpinUntil([&] { return mouseDevice.State().parametersRead; })) << mouseDevice.ProblemText();
    EXPECT_TRUE(mouseDevice.DeviceInfoRead());
    EXPECT_EQ(mouseDevice.State().info.keyCount, 8);
    // Once the parameters are read, the profile path the device state names exists on disk.
    EXPECT_TRUE(fs::exists(mouseDevice.State().profilePath)) << mouseDevice.State().profilePath;
    EXPECT_TRUE(mouseDevice.ProblemText().empty()) << mouseDevice.ProblemText();

    // After one pass with the mouse unplugged, every trace is gone: the item is hidden, the link
    // is Closed, the listener is closed, the empty-state control is back and the selection is
    // cleared.
    emu().Unplug(mouse);
    Pass();
    EXPECT_FALSE(Item(kMouseItem).IsVisible());
    EXPECT_EQ(Device(kMouseItem).LinkState(), DeviceLinkState::Closed);
    EXPECT_FALSE(Device(kMouseItem).NotifyOpen());
    EXPECT_TRUE(Visible("No_device_Link"));
    EXPECT_EQ(window.SelectedDevice(), nullptr);

    // The replugged mouse is a new virtual device. Its command path is compared with the new
    // device's path, so a path kept from the first mouse would fail here.
    auto& again = Add(Model::Mouse);
    Pass();
    EXPECT_TRUE(Item(kMouseItem).IsVisible());
    ASSERT_TRUE(WaitForState(kMouseItem, DeviceLinkState::Open)) << Device(kMouseItem).ProblemText();
    EXPECT_EQ(Device(kMouseItem).GetMatchEntry().path, CommandPath(again));
}

TEST_F(MainWindowTest, SecondIdenticalMouseIsNotShownTwice) {
    auto& first = Add(Model::Mouse);
    Add(Model::Mouse);
    TestMainWnd& window = Open();
    // Two passes are run so that a later pass is shown not to add the second identical mouse
    // either. The one item stays bound to the mouse added first.
    Pass();
    Pass();
    EXPECT_EQ(window.VisibleItemCount(), 1);
    ASSERT_TRUE(WaitForState(kMouseItem, DeviceLinkState::Open));
    EXPECT_EQ(Device(kMouseItem).GetMatchEntry().path, CommandPath(first));
}

TEST_F(MainWindowTest, TwoMiceGiveTwoItemsAndSelectionMovesWhenTheSelectedOneGoes) {
    auto& mouse = Add(Model::Mouse);
    Add(Model::Mouse3389);
    TestMainWnd& window = Open();
    Pass();
    // With different models plugged in, each gets its own item, and the first arrival takes the
    // selection.
    EXPECT_EQ(window.VisibleItemCount(), 2);
    EXPECT_TRUE(Item(kMouseItem).IsSelected()) << "the first arrival is selected";
    EXPECT_FALSE(Item(kMouse3389Item).IsSelected());

    window.SelectNextDevice();
    EXPECT_EQ(window.SelectedDevice(), &Device(kMouse3389Item));
    // Navigation does not wrap: SelectNextDevice on the last visible item leaves the selection
    // where it is.
    window.SelectNextDevice();  // at the end: nothing happens
    EXPECT_EQ(window.SelectedDevice(), &Device(kMouse3389Item));
    window.SelectPreviousDevice();
    EXPECT_EQ(window.SelectedDevice(), &Device(kMouseItem));
    auto* pages = dynamic_cast<ui::CTabLayoutUI*>(window.FindControl("device_switch"));
    ASSERT_NE(pages, nullptr);
    // The page layout's current page follows the selected item through the item's bound tab index.
    EXPECT_EQ(pages->GetCurSel(), Item(kMouseItem).GetBindTabIndex());
    // LightSyncAllowed follows how many devices are shown: true with two here, false once only one
    // remains.
    EXPECT_TRUE(Device(kMouseItem).LightSyncAllowed()) << "two devices shown";

    emu().Unplug(mouse);
    Pass();
    // When the selected device goes, the selection moves to the remaining one and the page layout
    // follows it.
    EXPECT_EQ(window.SelectedDevice(), &Device(kMouse3389Item)) << "the remaining device is selected";
    EXPECT_EQ(pages->GetCurSel(), Item(kMouse3389Item).GetBindTabIndex());
    EXPECT_FALSE(Device(kMouse3389Item).LightSyncAllowed()) << "one device shown";
    EXPECT_FALSE(Visible("No_device_Link"));
}

TEST_F(MainWindowTest, OtherModelsShowTheirPagesThroughTheBaseControl) {
    struct Case {
        const char* name;
        Model model;
        size_t item;
    };
    // Each case is a single device on its own, checked from arrival through info read to removal.
    const Case cases[] = {
        {"keyboard", Model::Keyboard, kKeyboardItem},
        {"headset", Model::Headset, kHeadsetItem},
        // Alone, the mousepad's interfaces match the keyboard's rows first.
        {"mousepad", Model::Mousepad, kKeyboardItem},
    };
    // Each round opens its own window and destroys it at the end. The next Open then starts from a
    // fresh window that has seen only that round's device.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& device = Add(c.model);
        TestMainWnd& window = Open();
        Pass();
        EXPECT_TRUE(Item(c.item).IsVisible());
        EXPECT_EQ(window.SelectedDevice(), &Device(c.item));
        ASSERT_TRUE(WaitForState(c.item, DeviceLinkState::Open)) << Device(c.item).ProblemText();
        ASSERT_TRUE(SpinUntil([&] { return Device(c.item).DeviceInfoRead(); })) << Device(c.item).ProblemText();
        emu().Unplug(device);
        Pass();
        EXPECT_FALSE(Item(c.item).IsVisible());
        EXPECT_TRUE(Visible("No_device_Link"));
        // The window is destroyed and released by hand inside the loop. window_ is null
        // afterwards, so TearDown has no window left to destroy.
        window_->DestroyWindow();
        window_.reset();
    }
}

TEST_F(MainWindowTest, SettingsChangedOnTheDeviceAreReadAgain) {
    auto& mouse = Add(Model::Mouse);
    Open();
    Pass();
    auto& mouseDevice = dynamic_cast<devices::CTavrinoxMouseDevice&>(Device(kMouseItem));
    // The test waits until the initial read has finished and the listener is open. Otherwise the
    // request counter would still be moving from the first read when the cases take their
    // baseline.
    ASSERT_TRUE(SpinUntil([&] { return mouseDevice.State().parametersRead && mouseDevice.WorkerIdle(); }));
    ASSERT_TRUE(SpinUntil([&] { return Device(kMouseItem).NotifyOpen(); }));

    struct Case {
        const char* name;
        uint16_t usage;
        bool readsAgain;
    };
    const Case cases[] = {
        {"another usage is ignored", 0x00E9, false},
        {"0x0401 reads the parameters", 0x0401, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The effect of each usage is measured as the change in the virtual mouse's command
        // request count.
        const uint64_t before = mouse.counters().commandRequests;
        ASSERT_TRUE(mouse.SendConsumerUsage(c.usage));
        // Timer 1002 waits half a second before it reads.
        QTest::qWait(900);
        // After the fixed wait covers the delayed start of the read, the test spins until the
        // worker is idle, so the read has finished before counting.
        ASSERT_TRUE(SpinUntil([&] { return mouseDevice.WorkerIdle(); }));
        QApplication::processEvents();
        const uint64_t after = mouse.counters().commandRequests;
        // A read triggered by the notification costs at least four requests. Any other usage must
        // leave the count exactly unchanged.
        if (c.readsAgain)
            EXPECT_GE(after - before, 4u) << "begin, active profile, block, end";
        else
            EXPECT_EQ(after, before);
    }
}

// With the scan running on its own, TestMainWnd's hook counts the bring-to-front messages the
// window receives.
TEST_F(MainWindowTest, RunningScanSeesUnplugAndReplugAndBringsTheWindowForwardOnceAfterItsFirstPass) {
    auto& mouse = Add(Model::Mouse);
    TestMainWnd& window = Open(/*runningScan=*/true);
    ASSERT_TRUE(SpinUntil([&] { return Item(kMouseItem).IsVisible(); }));
    ASSERT_TRUE(SpinUntil([&] { return window.bringToFront >= 1; }));
    // The extra wait gives a second bring-to-front message time to arrive if one were sent, so the
    // equality below means exactly one.
    QTest::qWait(300);
    EXPECT_EQ(window.bringToFront, 1) << "the first pass is announced once";

    emu().Unplug(mouse);
    // The shorter three-second limit bounds how long the running scan may take to notice the
    // unplug.
    EXPECT_TRUE(SpinUntil([&] { return !Item(kMouseItem).IsVisible(); }, 3000));
    EXPECT_TRUE(Visible("No_device_Link"));
    Add(Model::Mouse);
    EXPECT_TRUE(SpinUntil([&] { return Item(kMouseItem).IsVisible(); }, 3000));
    EXPECT_TRUE(WaitForState(kMouseItem, DeviceLinkState::Open));
    // The replug is seen by later passes, but it does not bring the window forward again.
    EXPECT_EQ(window.bringToFront, 1);
}

// Interface 1's device node is made unreadable, and WithoutPermissionOverride makes the code obey
// file permissions.
TEST_F(MainWindowTest, DeviceWithoutPermissionIsShownAsNotUsableUntilItIs) {
    auto& mouse = Add(Model::Mouse);
    const fs::path node = mouse.DevNode(1);
    ASSERT_EQ(::chmod(node.c_str(), 0), 0);
    nurak::testing::WithoutPermissionOverride asUser;
    {
        HidDevice probe(root());
        // A direct open is used to probe whether the mode is enforced. If it still succeeds, or
        // fails with anything but EACCES, the process is not held to file permissions, and the
        // test skips instead of failing.
        if (probe.Open(CommandPath(mouse), true, true, true, false) || probe.lastError() != EACCES)
            GTEST_SKIP() << "file permissions cannot be enforced here: " << probe.lastErrorText();
    }
    TestMainWnd& window = Open();
    Pass();
    EXPECT_TRUE(Item(kMouseItem).IsVisible()) << "the user sees that the mouse is there";
    EXPECT_EQ(Device(kMouseItem).LinkState(), DeviceLinkState::NoAccess);
    // The problem text shown to the user must name the udev rules file "70-nurak.rules".
    EXPECT_NE(Device(kMouseItem).ProblemText().find("70-nurak.rules"), std::string::npos)
        << Device(kMouseItem).ProblemText();
    EXPECT_TRUE(Visible("device_problem_bar"));
    // The wait gives a would-be read time to happen before the test checks that none did.
    QTest::qWait(700);
    EXPECT_FALSE(Device(kMouseItem).DeviceInfoRead()) << "nothing is read from a device that cannot be opened";

    // Once access is restored, the next pass reopens the device and the problem bar goes away. The
    // item is not duplicated.
    ASSERT_EQ(::chmod(node.c_str(), 0755), 0);
    Pass();
    ASSERT_TRUE(WaitForState(kMouseItem, DeviceLinkState::Open)) << Device(kMouseItem).ProblemText();
    EXPECT_FALSE(Visible("device_problem_bar"));
    EXPECT_EQ(window.VisibleItemCount(), 1);
}

TEST_F(MainWindowTest, ClosingTheWindowStopsEveryThreadAndLetsGoOfTheDevice) {
    auto& mouse = Add(Model::Mouse);
    TestMainWnd& window = Open(/*runningScan=*/true);
    ASSERT_TRUE(WaitForState(kMouseItem, DeviceLinkState::Open));
    ASSERT_TRUE(SpinUntil([&] { return Device(kMouseItem).NotifyOpen(); }));
    // Interface 1 holds at least two open handles: one for the command channel and one for the
    // notification listener.
    EXPECT_GE(mouse.ConnectionCount(1), 2u) << "channel and listener";
    DeviceScanner* scanner = window.Scanner();
    ASSERT_TRUE(scanner->running());
    // The scanner has stopped by the time DestroyWindow returns. The device handles are closed
    // asynchronously, so their count is spun on.
    window.DestroyWindow();
    EXPECT_FALSE(scanner->running());
    EXPECT_EQ(window.Device(kMouseItem), nullptr) << "the pages went with the window";
    // Every handle on the device is closed: no thread is left reading it.
    EXPECT_TRUE(SpinUntil([&] { return mouse.ConnectionCount(1) == 0; }, 2000)) << mouse.ConnectionCount(1);
    // The window is released only after it is destroyed, so TearDown does nothing more to it.
    window_.reset();
}

// The expected result of the first click depends on whether this desktop shows a tray icon, so
// both branches are accepted.
TEST_F(MainWindowTest, TrayClickHidesOrMinimisesAndShowsAgain) {
    TestMainWnd& window = Open();
    window.ShowWindow(true, false);
    QApplication::processEvents();
    ASSERT_TRUE(window.IsWindowVisible());
    // A left-button release is delivered through the tray icon message, as a click on the icon
    // would be.
    window.SendMessage(ui::kTrayIconMessage, 107, ui::WM_LBUTTONUP);
    QApplication::processEvents();
    if (window.Tray().IsVisible())
        EXPECT_FALSE(window.IsWindowVisible()) << "with a tray the window hides into it";
    else
        EXPECT_TRUE(window.IsMinimized()) << "without a tray the window stays reachable on the task bar";
    // A second identical click must bring the window back, visible and not minimised, in either
    // case.
    window.SendMessage(ui::kTrayIconMessage, 107, ui::WM_LBUTTONUP);
    QApplication::processEvents();
    EXPECT_TRUE(window.IsWindowVisible());
    EXPECT_FALSE(window.IsMinimized()) << "a minimised window is shown, not hidden";
}

TEST_F(MainWindowTest, TrayMenuExitClosesTheWindow) {
    TestMainWnd& window = Open(/*runningScan=*/true);
    std::string item = "exit";
    // The menu command's name is passed by address in wParam. The local string lives past the
    // call.
    window.SendMessage(ui::kMenuCommandMessage, reinterpret_cast<uintptr_t>(&item), 0);
    QApplication::processEvents();
    // A zero handle means the window was destroyed by the exit command.
    EXPECT_EQ(window.GetHWND(), 0u);
    window_.reset();
}

// The cases give 144 only when the width is over 1500 and the height over 960. 1500x1080 and
// 1920x960 each miss by one dimension and get 96, while 1501x961 gets 144.
TEST(DpiForScreen, LargeScreensGetTheLargerWindow) {
    struct Case {
        int width, height, dpi;
    };
    const Case cases[] = {{1920, 1080, 144}, {1366, 768, 96}, {1500, 1080, 96}, {1920, 960, 96}, {1501, 961, 144}};
    for (const Case& c : cases) EXPECT_EQ(DpiForScreen(c.width, c.height), c.dpi) << c.width << "x" << c.height;
}

}  // namespace
}  // namespace nurak::app
