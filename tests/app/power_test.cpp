// The main window around a system suspend (logind on a private system bus)
// and the hand-over of the device lighting to other programs (signals on a
// private session bus).

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/lighting_handover.h"
#include "app/main_window_fixture.h"
#include "app/main_wnd.h"
#include "app/sleep_watch.h"
#include "platform/trace.h"
#include "support/private_bus.h"
#include "support/scoped_env.h"
#include "support/ui_harness.h"

namespace nurak::app {

// logind as far as the program uses it: Inhibit hands out one end of a
// pipe, and the other end tells whether the program still holds it.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

  public:
    // The connection is opened under the name "fake-logind", and the destructor disconnects it by
    // the same name.
    explicit FakeLogind(const std::string& address)
        : bus_(QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("fake-logind"))) {}
    // Closing the kept read ends frees the pipes made by Inhibit. The program's write ends close
    // on the program's side.
    ~FakeLogind() override {
        bus_.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
        for (int fd : locks_) ::close(fd);
    }

    // True only if the connection came up, the logind bus name could be claimed and the manager
    // object is exported with its slots, so the program finds Inhibit where logind would offer it.
    bool Start() {
        return bus_.isConnected() && bus_.registerService(QStringLiteral("org.freedesktop.login1")) &&
               bus_.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots);
    }

    // Sends the logind PrepareForSleep signal: true just before a suspend, false after the
    // wake-up.
    void PrepareForSleep(bool start) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
            QStringLiteral("PrepareForSleep"));
        signal << start;
        ASSERT_TRUE(bus_.send(signal));
    }

    // Locks handed out that their holder has not closed.
    int HeldLocks() const {
        int held = 0;
        // A read end reports POLLHUP once every copy of its write end is closed. The zero timeout
        // makes each check return at once.
        for (int fd : locks_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 0) ++held;  // no hang-up: a writer is left
        }
        return held;
    }

    // Arguments of each Inhibit call in arrival order, as what, who, why and mode; the tests read
    // them by those four positions.
    std::vector<QStringList> inhibitCalls;

  public Q_SLOTS:
    // Each call makes a pipe, keeps the read end in locks_ and hands out the write end as the
    // lock. If the pipe cannot be made, an invalid descriptor is returned.
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
        inhibitCalls.push_back({what, who, why, mode});
        int ends[2];
        if (::pipe(ends) != 0) return {};
        locks_.push_back(ends[0]);
        QDBusUnixFileDescriptor handed(ends[1]);  // a copy travels
        ::close(ends[1]);
        // The local write end was closed above, so the only open writer is the copy sent to the
        // caller. Without that close, HeldLocks would count the lock as held for ever.
        return handed;
    }

  private:
    QDBusConnection bus_;
    // Read ends of every lock handed out. They are owned here and closed by the destructor.
    std::vector<int> locks_;
};

// Another lighting program: asks for the lighting and hears who has it.
class LightingPeer : public QObject {
    Q_OBJECT

  public:
    // Listens for LightingControl from any sender on the lighting path and interface. listening_
    // records whether that subscription succeeded.
    explicit LightingPeer(const std::string& address)
        : bus_(QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("lighting-peer"))) {
        listening_ = bus_.connect({}, QLatin1String(kLightingPath), QLatin1String(kLightingInterface),
                                  QStringLiteral("LightingControl"), this, SLOT(OnLightingControl(bool)));
    }
    ~LightingPeer() override { QDBusConnection::disconnectFromBus(QStringLiteral("lighting-peer")); }

    bool Listening() const { return listening_; }
    // Sends RequestLightingControl with the flag. In the tests, false makes the program leave the
    // lights and true gives them back to it.
    void Request(bool take) {
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kLightingPath), QLatin1String(kLightingInterface),
                                                         QStringLiteral("RequestLightingControl"));
        signal << take;
        ASSERT_TRUE(bus_.send(signal));
    }

    // Each LightingControl value heard, in order.
    std::vector<bool> heard;

  private Q_SLOTS:
    void OnLightingControl(bool taken) { heard.push_back(taken); }

  private:
    QDBusConnection bus_;
    bool listening_ = false;
};

namespace {

using devices::CTavrinoxUSBDevice;
using devices::DeviceLinkState;
using emu::Model;

// Adds bus setup, power messages, per-device lighting checks and the lighting button to the main
// window fixture.
class PowerTest : public MainWindowTest {
  protected:
    // A bus of the test's own; a machine without dbus-daemon fails the
    // test with the reason (scripts/deps installs it).
    static bool StartBus(nurak::testing::PrivateBus& bus) {
        if (!bus.Running()) {
            ADD_FAILURE() << bus.Error();
            return false;
        }
        return true;
    }

    // Power events arrive as WM_POWERBROADCAST with the event in wParam. Processing events
    // afterwards lets work queued by the window run before the test checks anything.
    void Power(uintptr_t event) {
        window_->SendMessage(ui::WM_POWERBROADCAST, event, 0);
        QApplication::processEvents();
    }

    // What the lighting flag of each kind of device control says: mouse,
    // keyboard (not connected) and headset (never touched).
    bool MouseFrames() { return Device(kMouseItem).FrameSendEnabled(); }
    bool KeyboardFrames() { return Device(kKeyboardItem).FrameSendEnabled(); }
    bool HeadsetFrames() { return Device(kHeadsetItem).FrameSendEnabled(); }

    // Before the test's buses go.
    void CloseWindow() {
        // Destroying the window and pumping events while the private buses still exist lets its
        // bus users shut down against a live bus.
        window_->DestroyWindow();
        QApplication::processEvents();
        window_.reset();
    }

    std::string ButtonText() {
        ui::CControlUI* button = window_->FindControl("control_light_status");
        // A missing button gives a text that matches no translation, so the comparisons fail
        // instead of dereferencing null.
        return button != nullptr ? button->GetText() : std::string("(no button)");
    }
    // Looks the key up in the language loaded at the time of the call, so expected texts follow
    // any LoadLanguage.
    static std::string Text(const char* key) { return ui::CResourceManager::GetInstance()->GetText(key); }
};

TEST_F(PowerTest, SuspendAndWakeUpFromLogindStopAndRestartTheLightingAndMoveTheDelayLock) {
    nurak::testing::PrivateBus system;
    if (!StartBus(system)) return;
    // The program finds the system bus through this variable, so it talks to the private bus and
    // the fake logind.
    nurak::testing::ScopedEnv systemBus("DBUS_SYSTEM_BUS_ADDRESS", system.Address().c_str());
    // logind is up before the window opens, so the sleep watch finds it when it starts.
    FakeLogind logind(system.Address());
    ASSERT_TRUE(logind.Start());

    OpenWithMouse();
    ASSERT_NE(window_->GetSleepWatch(), nullptr);
    EXPECT_TRUE(window_->GetSleepWatch()->Watching());
    // The inhibitor is taken asynchronously over the bus, hence the spin instead of a direct
    // check.
    ASSERT_TRUE(SpinUntil([&] { return window_->GetSleepWatch()->HoldsInhibitor(); }));
    EXPECT_EQ(logind.HeldLocks(), 1) << "a delay lock is held while running";
    // Exactly one Inhibit call, with what, who, why and mode checked in that order. A "delay" lock
    // lets the program finish its work before logind lets the suspend go on.
    ASSERT_EQ(logind.inhibitCalls.size(), 1u);
    EXPECT_EQ(logind.inhibitCalls[0][0], "sleep");
    EXPECT_EQ(logind.inhibitCalls[0][1], "nurak");
    EXPECT_FALSE(logind.inhibitCalls[0][2].isEmpty()) << "logind shows the reason to the user";
    EXPECT_EQ(logind.inhibitCalls[0][3], "delay");
    EXPECT_TRUE(window_->PowerOn());
    EXPECT_TRUE(MouseFrames());

    // On PrepareForSleep(true) the window turns its power state off, stops the light frames, then
    // closes the lock so the suspend can proceed.
    logind.PrepareForSleep(true);
    ASSERT_TRUE(SpinUntil([&] { return !window_->PowerOn(); }));
    EXPECT_FALSE(MouseFrames());
    EXPECT_FALSE(KeyboardFrames());
    EXPECT_TRUE(HeadsetFrames()) << "a headset has no light frames to stop";
    EXPECT_TRUE(SpinUntil([&] { return logind.HeldLocks() == 0; })) << "the lock goes once the suspend was handled";
    EXPECT_FALSE(window_->GetSleepWatch()->HoldsInhibitor());

    // The wake-up signal restores power and frames and takes a fresh lock with a second Inhibit
    // call, hence the count of 2.
    logind.PrepareForSleep(false);
    ASSERT_TRUE(SpinUntil([&] { return window_->PowerOn(); }));
    EXPECT_TRUE(MouseFrames());
    EXPECT_TRUE(KeyboardFrames());
    EXPECT_TRUE(SpinUntil([&] { return window_->GetSleepWatch()->HoldsInhibitor(); })) << "a new lock after the wake-up";
    EXPECT_EQ(logind.HeldLocks(), 1);
    EXPECT_EQ(logind.inhibitCalls.size(), 2u);

    // Stopping the program's threads must close the lock too, and no message box may appear at any
    // point.
    window_->StopThreads();
    EXPECT_TRUE(SpinUntil([&] { return logind.HeldLocks() == 0; })) << "the lock goes with the program";
    EXPECT_TRUE(messages_.empty());
    CloseWindow();
}

TEST_F(PowerTest, WithoutSystemBusOrLogindTheProgramRunsAsUsualAndSaysNothing) {
    struct Case {
        const char* name;
        bool bus;  // a system bus without logind on it
    };
    // Both cases must end with the program running normally and the reason only in the trace.
    for (const Case& c : {Case{"no system bus", false}, Case{"system bus without logind", true}}) {
        SCOPED_TRACE(c.name);
        std::optional<nurak::testing::PrivateBus> system;
        if (c.bus) {
            system.emplace();
            // Without dbus-daemon the test stops here, after the failure already added by
            // StartBus.
            if (!StartBus(*system)) return;
        }
        // With no bus, the address points at a socket path in the test's data folder where nothing
        // listens.
        const std::string address =
            c.bus ? system->Address() : "unix:path=" + (data_.path() / "no-bus").string();
        nurak::testing::ScopedEnv systemBus("DBUS_SYSTEM_BUS_ADDRESS", address.c_str());
        std::vector<std::string> traced;
        // The trace sink collects lines so the quiet failure can be checked where the user never
        // sees it.
        trace::SetEnabled(true);
        trace::SetSink([&](std::string_view text) { traced.emplace_back(text); });

        OpenWithMouse();
        ASSERT_NE(window_->GetSleepWatch(), nullptr);
        // Watching is true whenever a system bus was reached, even though no logind answers there.
        EXPECT_EQ(window_->GetSleepWatch()->Watching(), c.bus);
        const char* expected = c.bus ? "sleep watch: no delay lock" : "sleep watch: no system bus";
        EXPECT_TRUE(SpinUntil([&] {
            for (const auto& line : traced)
                if (line.find(expected) != std::string::npos) return true;
            return false;
        })) << "traced: " << expected;
        // The sink captures traced by reference, and traced dies at the end of this iteration, so
        // the sink is cleared first.
        trace::SetSink({});
        trace::SetEnabled(false);
        EXPECT_FALSE(window_->GetSleepWatch()->HoldsInhibitor());
        EXPECT_TRUE(window_->PowerOn());
        EXPECT_TRUE(MouseFrames());
        EXPECT_TRUE(messages_.empty()) << "nothing is shown to the user";

        // Closed on each pass so the next case opens a fresh window under its own bus address.
        CloseWindow();
    }
}

TEST_F(PowerTest, DevicesThatGoOrComeWhileTheSystemSleepsAreHandledOnWakeUp) {
    OpenWithMouse();
    ASSERT_TRUE(WaitForState(kMouseItem, DeviceLinkState::Open));

    // Unplugged while asleep: the item stays until the wake-up, then goes.
    Power(kPowerSuspend);
    emu().Unplug(*mouse_);
    Pass();
    EXPECT_TRUE(Item(kMouseItem).IsVisible()) << "nothing is handled while the system sleeps";
    // On resume the held removal is applied: the item hides, the link closes and the no-device
    // notice shows.
    Power(kPowerResumed);
    EXPECT_FALSE(Item(kMouseItem).IsVisible());
    EXPECT_EQ(Device(kMouseItem).LinkState(), DeviceLinkState::Closed);
    EXPECT_TRUE(Visible("No_device_Link"));

    // Plugged in while asleep: shown and opened on wake-up.
    Power(kPowerSuspend);
    auto& back = Add(Model::Mouse);
    Pass();
    EXPECT_FALSE(Item(kMouseItem).IsVisible());
    Power(kPowerResumed);
    EXPECT_TRUE(Item(kMouseItem).IsVisible());
    ASSERT_TRUE(WaitForState(kMouseItem, DeviceLinkState::Open)) << Device(kMouseItem).ProblemText();
    // The link uses the new device's command path.
    EXPECT_EQ(Device(kMouseItem).GetMatchEntry().path, CommandPath(back));

    // Unplugged and plugged in again while asleep (a new node, as after a
    // USB reset): closed and opened on the new node, not left on the old.
    Power(kPowerSuspend);
    emu().Unplug(back);
    Pass();
    auto& third = Add(Model::Mouse);
    Pass();
    Power(kPowerResumed);
    EXPECT_TRUE(Item(kMouseItem).IsVisible());
    // Both conditions are needed: the device must be open and on the path of the third device, not
    // the second.
    ASSERT_TRUE(SpinUntil([&] {
        return Device(kMouseItem).LinkState() == DeviceLinkState::Open &&
               Device(kMouseItem).GetMatchEntry().path == CommandPath(third);
    })) << Device(kMouseItem).GetMatchEntry().path;

    // Plugged in and out again while asleep: nothing to show on wake-up.
    Power(kPowerSuspend);
    emu().Unplug(third);
    Pass();
    Power(kPowerResumed);
    EXPECT_FALSE(Item(kMouseItem).IsVisible());
    // A device added and removed within one suspend leaves nothing to show or open on resume.
    Power(kPowerSuspend);
    auto& brief = Add(Model::Mouse);
    Pass();
    emu().Unplug(brief);
    Pass();
    Power(kPowerResumed);
    EXPECT_FALSE(Item(kMouseItem).IsVisible());
    EXPECT_EQ(Device(kMouseItem).LinkState(), DeviceLinkState::Closed);
}

TEST_F(PowerTest, ADisplayChangeOrTimerWhileAsleepTakesEffectOnWakeUp) {
    struct Case {
        const char* name;
        std::function<void(CMainWnd&)> cause;  // something that fits the window to the screen
    };
    // In the WM_DISPLAYCHANGE lParam, the low word is the width and the high word the height: (600
    // << 16) | 800 is 800 by 600, and wParam 32 is the bit depth. The timer fires after 10 ms.
    const Case cases[] = {
        {"display change", [](CMainWnd& w) { w.SendMessage(ui::WM_DISPLAYCHANGE, 32, (600 << 16) | 800); }},
        {"fit timer", [](CMainWnd& w) { ui::SetTimer(w.GetHWND(), kFitTimer, 10); }},
    };
    TestMainWnd& window = Open();
    QTest::qWait(150);  // the fit timer of the start has gone off
    // One fit gives the reference size that every later fit must return to.
    window.FitToMonitor();
    QApplication::processEvents();
    const ui::UiRect fitted = window.GetWindowRect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Halving the size makes a later fit visible as the width returning to fitted.
        window.ResizeClient(fitted.width() / 2, fitted.height() / 2);
        QApplication::processEvents();
        ASSERT_NE(window.GetWindowRect().width(), fitted.width());

        Power(kPowerSuspend);
        c.cause(window);
        // 60 ms is well past the 10 ms timer, so a fit not held back would already have happened.
        QTest::qWait(60);
        QApplication::processEvents();
        EXPECT_NE(window.GetWindowRect().width(), fitted.width()) << "not while the system sleeps";

        Power(kPowerResumed);
        // Whatever was held during the suspend applies after resume and restores the fitted width.
        EXPECT_TRUE(SpinUntil([&] { return window.GetWindowRect().width() == fitted.width(); }))
            << window.GetWindowRect().width() << " wide";
    }
}

TEST_F(PowerTest, WakeUpRestoresTheLightingOnlyWhereThisProgramDrivesIt) {
    OpenWithMouse();
    // The hand-over message: wParam 1 marks a hand-over, and lParam 0 leaves the lights while 1
    // takes them.
    const uint32_t request = LightingRequestMessage();

    // Left to another program: the wake-up does not take the lights back.
    window_->SendMessage(request, 1, 0);
    EXPECT_FALSE(window_->LightingControl());
    EXPECT_FALSE(MouseFrames());
    Power(kPowerSuspend);
    Power(kPowerResumed);
    EXPECT_FALSE(MouseFrames());

    // Taken back while asleep: the frames wait for the wake-up.
    Power(kPowerSuspend);
    // Taking the lights back during a suspend sets the control flag at once, but the frames start
    // only on resume.
    window_->SendMessage(request, 1, 1);
    EXPECT_TRUE(window_->LightingControl());
    EXPECT_FALSE(MouseFrames()) << "no light frames to a sleeping machine";
    Power(kPowerResumed);
    EXPECT_TRUE(MouseFrames());

    // Only wParam 1 is a hand-over.
    window_->SendMessage(request, 0, 0);
    EXPECT_TRUE(window_->LightingControl());
    EXPECT_TRUE(MouseFrames());
}

TEST_F(PowerTest, LightingHandOverTravelsBothWaysOnTheSessionBus) {
    nurak::testing::PrivateBus session;
    if (!StartBus(session)) return;
    // The program finds the session bus through this variable, so its hand-over signals reach the
    // peer.
    nurak::testing::ScopedEnv sessionBus("DBUS_SESSION_BUS_ADDRESS", session.Address().c_str());
    LightingPeer peer(session.Address());
    ASSERT_TRUE(peer.Listening());

    OpenWithMouse();
    ASSERT_NE(window_->GetLightingHandOver(), nullptr);
    EXPECT_TRUE(window_->GetLightingHandOver()->Listening());
    // At start the program announces LightingControl(true) once.
    ASSERT_TRUE(SpinUntil([&] { return peer.heard.size() == 1; })) << "the program says it takes the lights";
    EXPECT_TRUE(peer.heard[0]);
    EXPECT_EQ(ButtonText(), Text("control_light_status_on"));

    // Another program asks for the lights, and gives them back.
    peer.Request(false);
    ASSERT_TRUE(SpinUntil([&] { return !window_->LightingControl(); }));
    EXPECT_FALSE(MouseFrames());
    EXPECT_FALSE(KeyboardFrames());
    EXPECT_EQ(ButtonText(), Text("control_light_status_off"));
    peer.Request(true);
    ASSERT_TRUE(SpinUntil([&] { return window_->LightingControl(); }));
    EXPECT_TRUE(MouseFrames());
    EXPECT_EQ(ButtonText(), Text("control_light_status_on"));
    EXPECT_EQ(peer.heard.size(), 1u) << "answering a request announces nothing";

    // The user leaves the lights to others, and takes them back.
    ui::CControlUI* button = window_->FindControl("control_light_status");
    ASSERT_NE(button, nullptr);
    nurak::testing::UiDriver::Click(button);
    EXPECT_FALSE(window_->LightingControl());
    EXPECT_FALSE(MouseFrames());
    EXPECT_EQ(ButtonText(), Text("control_light_status_off"));
    nurak::testing::UiDriver::Click(button);
    EXPECT_TRUE(window_->LightingControl());
    EXPECT_TRUE(MouseFrames());
    // Each button click announces its new state, so the two clicks add false then true after the
    // start-up true.
    ASSERT_TRUE(SpinUntil([&] { return peer.heard.size() == 3; }));
    EXPECT_EQ(peer.heard, (std::vector<bool>{true, false, true}));
    CloseWindow();
}

TEST_F(PowerTest, WithoutSessionBusTheButtonStillLeavesAndTakesTheLighting) {
    OpenWithMouse();  // the fixture's buses lead nowhere
    ASSERT_NE(window_->GetLightingHandOver(), nullptr);
    // Not Listening, yet the button below still switches the lighting locally and shows no
    // message.
    EXPECT_FALSE(window_->GetLightingHandOver()->Listening());
    ui::CControlUI* button = window_->FindControl("control_light_status");
    ASSERT_NE(button, nullptr);
    nurak::testing::UiDriver::Click(button);
    EXPECT_FALSE(window_->LightingControl());
    EXPECT_FALSE(MouseFrames());
    nurak::testing::UiDriver::Click(button);
    EXPECT_TRUE(window_->LightingControl());
    EXPECT_TRUE(MouseFrames());
    EXPECT_TRUE(messages_.empty());
}

TEST_F(PowerTest, TheLightingButtonSpeaksTheChosenLanguage) {
    OpenWithMouse();
    ui::CResourceManager* texts = ui::CResourceManager::GetInstance();
    // Loading a language updates the button text at once, without any other event.
    ASSERT_TRUE(texts->LoadLanguage("lang/zh_CN.xml"));
    EXPECT_EQ(ButtonText(), "控制灯光");
    window_->SendMessage(LightingRequestMessage(), 1, 0);
    EXPECT_EQ(ButtonText(), "不控制灯光");
    // After the switch to English the off state stays, so the off text of the new language shows.
    ASSERT_TRUE(texts->LoadLanguage("lang/en.xml"));
    EXPECT_EQ(ButtonText(), "Lighting control off");
    ui::CControlUI* button = window_->FindControl("control_light_status");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->GetToolTip().empty());
    // The tip must not show its raw key.
    EXPECT_NE(button->GetToolTip(), "control_light_status_tip") << "the tip is translated";
}

}  // namespace
}  // namespace nurak::app

#include "power_test.moc"
