// The notification listener against virtual mice: usages the device reports
// reach the owner, a device that goes is reported once, and Stop never
// waits on the device.

#include "devices/notify_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "device/virtual_device_fixture.h"
#include "emulator/descriptors.h"
#include "platform/tick.h"

namespace nurak::devices {
namespace {

using namespace std::chrono_literals;
// Only to catch a hang.
constexpr auto kHang = 10s;

// What the callbacks saw, and a way to wait for it.
class Heard {
  public:
    NotifyListener::Callbacks Callbacks() {
        return {[this](uint16_t usage) {
                    std::lock_guard lock(mutex_);
                    usages_.push_back(usage);
                    threads_.push_back(std::this_thread::get_id());
                    changed_.notify_all();
                },
                [this] {
                    std::lock_guard lock(mutex_);
                    ++gone_;
                    changed_.notify_all();
                }};
    }
    bool WaitForUsages(size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHang, [&] { return usages_.size() >= n; });
    }
    bool WaitForGone() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHang, [&] { return gone_ > 0; });
    }
    std::vector<uint16_t> usages() {
        std::lock_guard lock(mutex_);
        return usages_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    int gone() {
        std::lock_guard lock(mutex_);
        return gone_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint16_t> usages_;
    std::vector<std::thread::id> threads_;
    int gone_ = 0;
};

class NotifyListenerTest : public testing::VirtualDeviceTest {
  protected:
    // The consumer collection of the vendor interface.
    static std::string NotifyPath(const emu::VirtualDevice& d) { return PathOf(d, 1, 3); }

    // Until the listener has started a read (and so blocks in it).
    static bool WaitUntilReading(const NotifyListener& l, uint64_t reads = 1) {
        const uint64_t until = TickCount64() + 10000;
        while (l.stats().reads < reads) {
            if (TickCount64() > until) return false;
            SleepMs(1);
        }
        SleepMs(20);  // into the wait itself
        return true;
    }
    // Until the virtual node has this many connections (the server sees a
    // close on its own thread).
    static bool WaitForConnections(emu::VirtualDevice& d, size_t n) {
        const uint64_t until = TickCount64() + 10000;
        while (d.ConnectionCount(1) != n) {
            if (TickCount64() > until) return false;
            SleepMs(1);
        }
        return true;
    }
};

TEST_F(NotifyListenerTest, UsagesArriveAsTheDeviceSendsThem) {
    auto& mouse = Add(emu::Model::Mouse);
    Heard heard;
    NotifyListener listener(root());
    const auto opened = listener.Open(NotifyPath(mouse), heard.Callbacks());
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    EXPECT_TRUE(listener.IsOpen());
    EXPECT_EQ(listener.path(), NotifyPath(mouse));
    EXPECT_EQ(mouse.ConnectionCount(1), 1u);

    // Each usage comes with its release, a report without a usage on.
    ASSERT_TRUE(mouse.SendConsumerUsage(0x0401));
    ASSERT_TRUE(heard.WaitForUsages(1));
    ASSERT_TRUE(mouse.SendConsumerUsage(0x0512));
    ASSERT_TRUE(heard.WaitForUsages(2));
    // A report of another collection on the same node is not this interface's.
    const uint8_t keyboard[] = {emu::kKeyboardReportId, 0, 0, 4, 0, 0, 0, 0, 0};
    ASSERT_TRUE(mouse.SendInput(1, keyboard));
    ASSERT_TRUE(mouse.SendConsumerUsage(0x00E9));
    ASSERT_TRUE(heard.WaitForUsages(3));
    EXPECT_EQ(heard.usages(), (std::vector<uint16_t>{0x0401, 0x0512, 0x00E9}));
    for (const auto& id : heard.threads()) EXPECT_NE(id, std::this_thread::get_id());
    ASSERT_TRUE(WaitUntilReading(listener, 7)) << "the last release read";
    const auto stats = listener.stats();
    EXPECT_EQ(stats.reports, 6u) << "three presses and three releases";
    EXPECT_EQ(stats.usages, 3u);
    EXPECT_EQ(stats.failures, 0u);
    EXPECT_EQ(heard.gone(), 0);

    listener.Stop();
    EXPECT_FALSE(listener.IsOpen());
    EXPECT_TRUE(listener.path().empty());
    ASSERT_TRUE(WaitForConnections(mouse, 0));
    EXPECT_EQ(heard.gone(), 0) << "a stop is not a departure";
}

TEST_F(NotifyListenerTest, AnIdleListenerWaitsInOneRead) {
    auto& mouse = Add(emu::Model::Mouse);
    NotifyListener listener(root());
    ASSERT_TRUE(listener.Open(NotifyPath(mouse), {}).ok());
    ASSERT_TRUE(WaitUntilReading(listener));
    SleepMs(300);
    EXPECT_EQ(listener.stats().reads, 1u) << "the thread must block, not poll";
    // Without callbacks, usages are still read and dropped.
    ASSERT_TRUE(mouse.SendConsumerUsage(0x0401));
    ASSERT_TRUE(WaitUntilReading(listener, 3));
    EXPECT_EQ(listener.stats().usages, 1u);
}

TEST_F(NotifyListenerTest, UnplugCallsGoneOnceAndEndsTheThread) {
    auto& mouse = Add(emu::Model::Mouse);
    Heard heard;
    NotifyListener listener(root());
    ASSERT_TRUE(listener.Open(NotifyPath(mouse), heard.Callbacks()).ok());
    ASSERT_TRUE(WaitUntilReading(listener));
    emu().Unplug(mouse);
    ASSERT_TRUE(heard.WaitForGone());
    EXPECT_FALSE(listener.IsOpen());
    const uint64_t reads = listener.stats().reads;
    SleepMs(200);
    EXPECT_EQ(heard.gone(), 1);
    EXPECT_EQ(listener.stats().reads, reads) << "no reads after the device went";
    EXPECT_TRUE(heard.usages().empty());
    listener.Stop();
    EXPECT_EQ(heard.gone(), 1) << "Stop after the departure reports nothing more";
}

TEST_F(NotifyListenerTest, StopCutsABlockingReadShort) {
    auto& mouse = Add(emu::Model::Mouse);
    Heard heard;
    NotifyListener listener(root());
    ASSERT_TRUE(listener.Open(NotifyPath(mouse), heard.Callbacks()).ok());
    ASSERT_TRUE(WaitUntilReading(listener));
    auto stopped = std::async(std::launch::async, [&] { listener.Stop(); });
    ASSERT_EQ(stopped.wait_for(kHang), std::future_status::ready);
    EXPECT_FALSE(listener.IsOpen());
    EXPECT_EQ(heard.gone(), 0);
    EXPECT_EQ(listener.stats().failures, 0u) << "the closed read is not a failure";
    listener.Stop();  // again: nothing to do
    // The listener opens again after a stop.
    ASSERT_TRUE(listener.Open(NotifyPath(mouse), heard.Callbacks()).ok());
    ASSERT_TRUE(mouse.SendConsumerUsage(0x0401));
    ASSERT_TRUE(heard.WaitForUsages(1));
}

TEST_F(NotifyListenerTest, ReopeningOnAnotherPathClosesTheFirst) {
    auto& first = Add(emu::Model::Mouse);
    auto& second = Add(emu::Model::Mouse3389);
    Heard heardFirst, heardSecond;
    NotifyListener listener(root());
    ASSERT_TRUE(listener.Open(NotifyPath(first), heardFirst.Callbacks()).ok());
    ASSERT_TRUE(WaitUntilReading(listener));
    ASSERT_TRUE(listener.Open(NotifyPath(second), heardSecond.Callbacks()).ok());
    EXPECT_EQ(listener.path(), NotifyPath(second));
    EXPECT_TRUE(WaitForConnections(first, 0)) << "the first handle is closed";
    EXPECT_EQ(second.ConnectionCount(1), 1u);

    ASSERT_TRUE(first.SendConsumerUsage(0x0401));
    ASSERT_TRUE(second.SendConsumerUsage(0x0512));
    ASSERT_TRUE(heardSecond.WaitForUsages(1));
    EXPECT_EQ(heardSecond.usages(), std::vector<uint16_t>{0x0512});
    // The first device going does not concern the listener any more.
    emu().Unplug(first);
    SleepMs(100);
    EXPECT_TRUE(heardFirst.usages().empty());
    EXPECT_EQ(heardFirst.gone(), 0);
    EXPECT_EQ(heardSecond.gone(), 0);
    EXPECT_TRUE(listener.IsOpen());
}

TEST_F(NotifyListenerTest, OpenFailsWithAReason) {
    auto& mouse = Add(emu::Model::Mouse);
    struct Case {
        const char* name;
        std::string path;
        const char* inReason;
    };
    const Case cases[] = {
        {"missing node", (dir_.path() / "dev" / "hidraw97").string() + "?vid_0c45&pid_7643&mi_01&col03",
         "hidraw97"},
        // The boot mouse node has no report ids and a single collection: col03 does not exist.
        {"missing collection", PathOf(mouse, 0, 3), "cannot open"},
    };
    for (const Case& c : cases) {
        Heard heard;
        NotifyListener listener(root());
        // A failed open leaves nothing of a previous one running.
        ASSERT_TRUE(listener.Open(NotifyPath(mouse), heard.Callbacks()).ok()) << c.name;
        const auto opened = listener.Open(c.path, heard.Callbacks());
        ASSERT_FALSE(opened.ok()) << c.name;
        const std::string reason = opened.error().Text();
        EXPECT_NE(reason.find(c.inReason), std::string::npos) << c.name << ": " << reason;
        EXPECT_FALSE(listener.IsOpen()) << c.name;
        EXPECT_TRUE(listener.path().empty()) << c.name;
        EXPECT_TRUE(WaitForConnections(mouse, 0)) << c.name;
    }
}

}  // namespace
}  // namespace nurak::devices
