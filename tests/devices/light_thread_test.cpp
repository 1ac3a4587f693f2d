// The light thread: steps at the engine's pace only while there is something
// to show, announces frames no faster than its interval, leaves the frame to
// the synchronisation while following, sends frames only when asked, and
// stops at once.

#include "devices/light_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/tick.h"
#include "support/wake_settle.h"

namespace nurak::devices {
namespace {

using namespace std::chrono_literals;
// Only to catch a hang.
constexpr auto kHang = 5s;
constexpr size_t kLeds = 7;

LightState Setting(uint8_t mode, uint8_t speed, uint8_t red = 0, uint8_t green = 0, uint8_t blue = 0,
                   bool multi = false) {
    LightState s;
    s.mode = mode;
    s.brightness = 4;
    s.speed = speed;
    s.direction = 1;
    s.multiColour = multi ? 1 : 0;
    s.red = red;
    s.green = green;
    s.blue = blue;
    return s;
}

// Mouse modes used below.
constexpr uint8_t kWave = 0;
constexpr uint8_t kColourCycle = 2;
constexpr uint8_t kBreathing = 4;
constexpr uint8_t kStatic = 5;
constexpr uint8_t kLightsOff = 7;

uint32_t Value(uint8_t r, uint8_t g, uint8_t b, uint8_t level) {
    return LedFrameEntry{r, g, b, level}.Value();
}

std::vector<uint32_t> Filled(uint32_t value) {
    return std::vector<uint32_t>(kLeds, value);
}

// What the owner's onFrame sees: each announced frame, read from the
// thread as the owner's UI would read it.
class Announcements {
  public:
    LightThread::FrameCallback Callback() {
        return [this] {
            std::lock_guard lock(mutex_);
            frames_.push_back(thread_ ? thread_->Frame() : std::vector<uint32_t>{});
            changed_.notify_all();
        };
    }
    void Watch(const LightThread* thread) { thread_ = thread; }

    size_t Count() {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }
    std::vector<uint32_t> Last() {
        std::lock_guard lock(mutex_);
        return frames_.empty() ? std::vector<uint32_t>{} : frames_.back();
    }
    std::vector<std::vector<uint32_t>> All() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    bool WaitForCount(size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHang, [&] { return frames_.size() >= n; });
    }
    // Until a frame equal to `want` is announced.
    bool WaitForFrame(const std::vector<uint32_t>& want) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHang, [&] { return !frames_.empty() && frames_.back() == want; });
    }

  private:
    const LightThread* thread_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<uint32_t>> frames_;
};

// A thread of seven LEDs whose announcements are recorded.
struct Fixture {
    explicit Fixture(uint32_t interval = LightThread::kDefaultMinFrameIntervalMs,
                     LightThread::FrameSender sender = {})
        : thread(kLeds, MouseLightStep, seen.Callback(), interval, std::move(sender)) {
        seen.Watch(&thread);
    }
    Announcements seen;
    LightThread thread;
};

void Settle(const LightThread& thread) {
    nurak::testing::SettleWakes(thread);
}

TEST(LightThread, AnimatedEffectsStepAndAnnounceChangingFrames) {
    struct Case {
        const char* what;
        LightState setting;
    };
    const Case cases[] = {
        {"breathing", Setting(kBreathing, 4, 255, 0, 0)},
        {"wave of one colour", Setting(kWave, 4, 0, 255, 0)},
        {"colour cycle", Setting(kColourCycle, 4)},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.thread.SetLightState(c.setting);
        f.thread.Start();
        ASSERT_TRUE(f.seen.WaitForCount(5)) << c.what;
        f.thread.Stop();
        const auto frames = f.seen.All();
        size_t changes = 0;
        for (size_t i = 1; i < frames.size(); ++i)
            if (frames[i] != frames[i - 1]) ++changes;
        EXPECT_GE(changes, 4u) << c.what << ": each announcement brings a new frame";
        EXPECT_GE(f.thread.StepCount(), frames.size()) << c.what;
    }
}

TEST(LightThread, AFastEffectIsAnnouncedNoFasterThanTheInterval) {
    // Speed 4 steps every 14 ms, more than twice the announcement rate.
    Fixture f;
    f.thread.SetLightState(Setting(kColourCycle, 4));
    const uint64_t start = TickCount64();
    f.thread.Start();
    std::this_thread::sleep_for(1s);
    f.thread.Stop();
    const uint64_t elapsed = TickCount64() - start;
    const size_t announced = f.seen.Count();
    // The first announcement goes at once, then at most one per interval
    // (less a millisecond for the clock's rounding).
    EXPECT_LE(announced, elapsed / (LightThread::kDefaultMinFrameIntervalMs - 1) + 2) << "over " << elapsed << " ms";
    EXPECT_GE(announced, 5u) << "over " << elapsed << " ms";
    EXPECT_GE(f.thread.StepCount(), announced);
}

TEST(LightThread, AFrameHeldBackByTheIntervalIsAnnouncedWhenItEnds) {
    // A long interval: the second frame comes well inside it.
    Fixture f(400);
    f.thread.SetLightState(Setting(kStatic, 0, 255, 0, 0));
    f.thread.Start();
    ASSERT_TRUE(f.seen.WaitForFrame(Filled(Value(255, 0, 0, 255))));
    f.thread.SetLightState(Setting(kStatic, 0, 0, 0, 255));
    // Published at once, announced only once the interval has passed.
    const auto deadline = std::chrono::steady_clock::now() + kHang;
    while (f.thread.Frame() != Filled(Value(0, 0, 255, 255)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(f.thread.Frame(), Filled(Value(0, 0, 255, 255)));
    ASSERT_TRUE(f.seen.WaitForFrame(Filled(Value(0, 0, 255, 255))));
    EXPECT_EQ(f.seen.Count(), 2u);
    // A static colour brings nothing new.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(f.seen.Count(), 2u);

    // While following the thread runs no steps that could carry a held-back
    // frame along: its wait ends with the interval.
    f.thread.SetFollowing(true);
    f.thread.SetLedColour(0, Value(1, 1, 1, 1));
    f.thread.SetLedColour(0, Value(2, 2, 2, 2));
    ASSERT_TRUE(f.seen.WaitForCount(3));
    std::vector<uint32_t> want = Filled(Value(0, 0, 255, 255));
    want[0] = Value(2, 2, 2, 2);
    f.thread.SetLedColour(1, Value(3, 3, 3, 3));
    want[1] = Value(3, 3, 3, 3);
    EXPECT_TRUE(f.seen.WaitForFrame(want));
}

TEST(LightThread, WithoutPreviewTheThreadRunsNoStepsAndNeverWakes) {
    Fixture f;
    f.thread.SetLightState(Setting(kColourCycle, 4));
    f.thread.SetPreviewEnabled(false);
    f.thread.Start();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(f.thread.StepCount(), 0u);
    EXPECT_EQ(f.thread.WakeCount(), 0u);
    EXPECT_EQ(f.seen.Count(), 0u);

    // Turning the preview on wakes the sleep that had no end.
    f.thread.SetPreviewEnabled(true);
    ASSERT_TRUE(f.seen.WaitForCount(3));

    // And off again: the thread goes back to sleep for good.
    f.thread.SetPreviewEnabled(false);
    Settle(f.thread);
    const uint64_t steps = f.thread.StepCount();
    const uint64_t wakes = f.thread.WakeCount();
    const size_t announced = f.seen.Count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(f.thread.StepCount(), steps);
    EXPECT_EQ(f.thread.WakeCount(), wakes);
    EXPECT_EQ(f.seen.Count(), announced);
}

TEST(LightThread, WhileFollowingTheFrameIsTheSynchronisations) {
    Fixture f;
    f.thread.SetLightState(Setting(kWave, 4, 0, 255, 0));
    f.thread.Start();
    ASSERT_TRUE(f.seen.WaitForCount(2));

    f.thread.SetFollowing(true);
    Settle(f.thread);
    const uint32_t synced = Value(1, 2, 3, 200);
    f.thread.SetLedColour(2, synced);
    std::vector<uint32_t> want = f.thread.Frame();
    want[2] = synced;
    const uint64_t steps = f.thread.StepCount();
    // The written colour is announced like a frame of the thread's own.
    ASSERT_TRUE(f.seen.WaitForFrame(want));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(f.thread.Frame(), want) << "the wave went on over the synchronised frame";
    EXPECT_EQ(f.thread.LedColour(2), synced);
    EXPECT_EQ(f.thread.StepCount(), steps);

    // Following ends: the wave takes the frame back.
    f.thread.SetFollowing(false);
    const auto deadline = std::chrono::steady_clock::now() + kHang;
    while (f.thread.LedColour(2) == synced && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_NE(f.thread.LedColour(2), synced);
    EXPECT_EQ(LedFrameEntry::FromValue(f.thread.LedColour(2)).green, 255);
}

TEST(LightThread, ASettingChangeShowsAtOnce) {
    struct Case {
        const char* what;
        LightState first;
        std::vector<uint32_t> firstFrame;
        LightState then;
        std::vector<uint32_t> thenFrame;
    };
    const Case cases[] = {
        {"another colour", Setting(kStatic, 0, 255, 0, 0), Filled(Value(255, 0, 0, 255)),
         Setting(kStatic, 0, 0, 255, 0), Filled(Value(0, 255, 0, 255))},
        {"another mode", Setting(kStatic, 0, 0, 0, 255), Filled(Value(0, 0, 255, 255)), Setting(kLightsOff, 0),
         Filled(0)},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.thread.SetLightState(c.first);
        f.thread.Start();
        ASSERT_TRUE(f.seen.WaitForFrame(c.firstFrame)) << c.what;
        f.thread.SetLightState(c.then);
        EXPECT_TRUE(f.seen.WaitForFrame(c.thenFrame)) << c.what;
        EXPECT_EQ(f.thread.GetLightState(), c.then) << c.what;
    }
}

TEST(LightThread, ACustomLightPlaysItsEffectList) {
    Fixture f;
    f.thread.SetLightState(Setting(12, 0));
    f.thread.Start();
    // No list: the lights are off.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(f.thread.Frame(), Filled(0));
    profile::LightEffectStep step;
    step.mode = 4;  // a static colour
    step.brightness = 4;
    step.red = 9;
    step.green = 8;
    step.blue = 7;
    step.time = 1000;
    f.thread.SetEffectList({step});
    EXPECT_TRUE(f.seen.WaitForFrame(Filled(Value(9, 8, 7, 255))));
}

TEST(LightThread, AStaticColourIsPublishedAsTheEngineComputesIt) {
    LightState setting = Setting(kStatic, 0, 10, 200, 30);
    setting.brightness = 2;
    Fixture f;
    f.thread.SetLightState(setting);
    f.thread.Start();
    // Brightness level 2 is 135.
    ASSERT_TRUE(f.seen.WaitForFrame(Filled(Value(10, 200, 30, 135))));
    LightEngine engine(kLeds);
    engine.SetLightState(setting);
    engine.RunStep(0);
    for (size_t i = 0; i < kLeds; ++i)
        EXPECT_EQ(f.thread.LedColour(static_cast<int>(i)), engine.Frame()[i].Value()) << "LED " << i;
}

TEST(LightThread, LedColoursOutsideTheFrameAreIgnored) {
    LightThread thread(3, MouseLightStep, {});
    thread.SetLedColour(-1, 0x11223344);
    thread.SetLedColour(3, 0x11223344);
    thread.SetLedColour(1, 0x55667788);
    EXPECT_EQ(thread.Frame(), (std::vector<uint32_t>{0, 0x55667788, 0}));
    EXPECT_EQ(thread.LedColour(-1), 0u);
    EXPECT_EQ(thread.LedColour(3), 0u);
    EXPECT_EQ(thread.LedColour(1), 0x55667788u);

    LightThread large(500, MouseLightStep, {});
    EXPECT_EQ(large.LedCount(), kMaxLedCount);
    large.SetLedColour(125, 1);
    EXPECT_EQ(large.LedColour(125), 1u);
    EXPECT_EQ(large.LedColour(126), 0u);
}

// Records the frames handed to the device; refuses them while `refuse` is set.
class Device {
  public:
    LightThread::FrameSender Sender() {
        return [this](std::span<const uint8_t> frame) {
            std::lock_guard lock(mutex_);
            frames_.emplace_back(frame.begin(), frame.end());
            changed_.notify_all();
            return !refuse_;
        };
    }
    void Refuse(bool refuse) {
        std::lock_guard lock(mutex_);
        refuse_ = refuse;
    }
    size_t Count() {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }
    bool WaitForFrame(const std::vector<uint8_t>& want) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHang, [&] { return !frames_.empty() && frames_.back() == want; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<uint8_t>> frames_;
    bool refuse_ = false;
};

TEST(LightThread, FramesGoToTheDeviceOnlyWhileSendingIsOn) {
    Device device;
    Fixture f(LightThread::kDefaultMinFrameIntervalMs, device.Sender());
    EXPECT_FALSE(f.thread.FrameSendEnabled());
    LightState setting = Setting(kStatic, 0, 200, 100, 50);
    setting.brightness = 1;  // 80
    f.thread.SetLightState(setting);
    f.thread.Start();
    ASSERT_TRUE(f.seen.WaitForCount(1));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(device.Count(), 0u);

    // Switched on, the current frame goes at once: each colour × level >> 8.
    f.thread.SetFrameSendEnabled(true);
    std::vector<uint8_t> want;
    for (size_t i = 0; i < kLeds; ++i) want.insert(want.end(), {200 * 80 >> 8, 100 * 80 >> 8, 50 * 80 >> 8});
    ASSERT_TRUE(device.WaitForFrame(want));

    // Colours written by the synchronisation go too.
    f.thread.SetFollowing(true);
    f.thread.SetLedColour(0, Value(255, 255, 255, 128));
    want[0] = want[1] = want[2] = 127;
    ASSERT_TRUE(device.WaitForFrame(want));

    f.thread.SetFrameSendEnabled(false);
    Settle(f.thread);
    const size_t sent = device.Count();
    const size_t announced = f.seen.Count();
    f.thread.SetLedColour(1, Value(255, 0, 0, 255));
    ASSERT_TRUE(f.seen.WaitForCount(announced + 1));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(device.Count(), sent);
}

TEST(LightThread, ARefusedFrameHoldsSendsBackAndIsSentAgain) {
    Device device;
    device.Refuse(true);
    Fixture f(LightThread::kDefaultMinFrameIntervalMs, device.Sender());
    f.thread.SetLightState(Setting(kColourCycle, 4));
    f.thread.SetFrameSendEnabled(true);
    const uint64_t start = TickCount64();
    f.thread.Start();
    std::this_thread::sleep_for(600ms);
    const size_t tries = device.Count();
    const uint64_t elapsed = TickCount64() - start;
    // A try, then at most one per pause, though the colours change every 14 ms.
    EXPECT_GE(tries, 1u);
    EXPECT_LE(tries, elapsed / LightThread::kSendRetryMs + 2) << "over " << elapsed << " ms";

    // A frame refused while nothing changes any more goes once the device takes it.
    f.thread.SetLightState(Setting(kStatic, 0, 0, 0, 255));
    std::this_thread::sleep_for(50ms);
    device.Refuse(false);
    std::vector<uint8_t> want;
    for (size_t i = 0; i < kLeds; ++i) want.insert(want.end(), {0, 0, 255 * 255 >> 8});
    EXPECT_TRUE(device.WaitForFrame(want));
}

TEST(LightThread, StopEndsASleepingOrSteppingThreadAtOnce) {
    struct Case {
        const char* what;
        bool preview;
    };
    const Case cases[] = {{"sleeping with no end", false}, {"stepping", true}};
    for (const Case& c : cases) {
        Fixture f;
        f.thread.SetLightState(Setting(kBreathing, 0, 255, 255, 255));
        f.thread.SetPreviewEnabled(c.preview);
        f.thread.Start();
        f.thread.Start();  // a second start changes nothing
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(f.thread.IsRunning()) << c.what;
        const auto before = std::chrono::steady_clock::now();
        f.thread.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << c.what;
        EXPECT_FALSE(f.thread.IsRunning()) << c.what;
        // Nothing is announced once Stop has returned.
        const size_t announced = f.seen.Count();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(f.seen.Count(), announced) << c.what;
        f.thread.Stop();  // a second stop changes nothing
    }
}

TEST(LightThread, AStoppedThreadStartsAgain) {
    Fixture f;
    f.thread.SetLightState(Setting(kStatic, 0, 255, 0, 0));
    f.thread.Start();
    ASSERT_TRUE(f.seen.WaitForFrame(Filled(Value(255, 0, 0, 255))));
    f.thread.Stop();
    f.thread.SetLightState(Setting(kStatic, 0, 0, 255, 0));
    f.thread.Start();
    EXPECT_TRUE(f.seen.WaitForFrame(Filled(Value(0, 255, 0, 255))));
}

}  // namespace
}  // namespace nurak::devices
