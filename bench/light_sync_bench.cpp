// CPU cost of the light synchronisation thread: four synchronised devices of
// 16 LEDs each, for every effect at speed 4 and 0, and with no device
// synchronised. Prints one row per case: the process's CPU time as a share
// of one core over the wall time (the main thread only sleeps meanwhile),
// the thread's wakes and steps per second.
//
// Two more rows put the figures in context: the same devices as light
// threads that follow the synchronisation (the cost of the whole picture,
// the light threads' announcements included), and a thread that only polls
// every millisecond, as a loop paced by a 1 ms wait would.
//
// Usage: bench_light_sync [seconds per case, default 3]

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devices/light_sync.h"
#include "devices/light_thread.h"
#include "platform/event.h"

namespace {

using namespace nurak;
using namespace nurak::devices;

constexpr size_t kDevices = 4;
constexpr size_t kLeds = 16;

// A device that keeps the colours it is given.
class Device : public LightSyncTarget {
  public:
    explicit Device(bool synchronised) : synchronised_(synchronised), leds_(kLeds) {}
    bool Synchronised() const override { return synchronised_; }
    size_t LedCount() const override { return leds_.size(); }
    void SetLedColour(int index, uint32_t value) override {
        leds_[static_cast<size_t>(index)].store(value, std::memory_order_relaxed);
    }

  private:
    const bool synchronised_;
    std::vector<std::atomic<uint32_t>> leds_;
};

// A device's light thread, following the synchronisation.
class FollowingThread : public LightSyncTarget {
  public:
    explicit FollowingThread(LightThread& thread) : thread_(thread) {}
    bool Synchronised() const override { return thread_.Following(); }
    size_t LedCount() const override { return thread_.LedCount(); }
    void SetLedColour(int index, uint32_t value) override { thread_.SetLedColour(index, value); }

  private:
    LightThread& thread_;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Measure {
    double cpuPercent = 0;
    double seconds = 0;
};

// Sleeps for the given time and measures the process meanwhile.
Measure Over(double seconds) {
    const double cpu0 = CpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = CpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    return {100.0 * cpu / wall, wall};
}

void PrintRow(const std::string& what, const Measure& m, uint64_t wakes, uint64_t steps) {
    std::printf("%-34s %8.3f %% %10.1f %10.1f\n", what.c_str(), m.cpuPercent, wakes / m.seconds,
                steps / m.seconds);
}

const char* TypeName(SyncType type) {
    switch (type) {
        case SyncType::Breathing:
            return "breathing";
        case SyncType::Steady:
            return "steady";
        case SyncType::Blinking:
            return "blinking";
        case SyncType::ColourCycle:
            return "colour cycle";
        case SyncType::Off:
            return "off";
    }
    return "?";
}

LightSyncSettings Settings(SyncType type, uint8_t speed) {
    return {type, 3, speed, true, true, {200, 40, 90}};
}

void RunSync(const std::string& what, const LightSyncSettings& settings, bool synchronised, double seconds) {
    std::vector<std::unique_ptr<Device>> devices;
    for (size_t i = 0; i < kDevices; ++i) devices.push_back(std::make_unique<Device>(synchronised));
    LightSyncThread sync;
    for (auto& device : devices) sync.Add(*device);
    sync.Apply(settings);
    sync.Start();
    // Past the first step and its start-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t wakes0 = sync.WakeCount();
    const uint64_t steps0 = sync.StepCount();
    const Measure m = Over(seconds);
    PrintRow(what, m, sync.WakeCount() - wakes0, sync.StepCount() - steps0);
    sync.Stop();
}

void RunFollowing(const LightSyncSettings& settings, double seconds) {
    std::atomic<uint64_t> announced{0};
    std::vector<std::unique_ptr<LightThread>> threads;
    std::vector<std::unique_ptr<FollowingThread>> targets;
    for (size_t i = 0; i < kDevices; ++i) {
        threads.push_back(
            std::make_unique<LightThread>(kLeds, MouseLightStep, [&announced] { ++announced; }));
        threads.back()->SetFollowing(true);
        threads.back()->Start();
        targets.push_back(std::make_unique<FollowingThread>(*threads.back()));
    }
    {
        LightSyncThread sync;
        for (auto& target : targets) sync.Add(*target);
        sync.Apply(settings);
        sync.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const uint64_t wakes0 = sync.WakeCount();
        const uint64_t steps0 = sync.StepCount();
        const Measure m = Over(seconds);
        PrintRow(std::string("  with light threads: ") + TypeName(settings.type) + " " +
                     std::to_string(settings.speed),
                 m, sync.WakeCount() - wakes0, sync.StepCount() - steps0);
        sync.Stop();
    }
    for (auto& thread : threads) thread->Stop();
}

void RunPolling(double seconds) {
    Event stop(true);
    std::atomic<uint64_t> wakes{0};
    std::thread poller([&] {
        Event never(false);
        while (WaitAny(stop, never, 1) != 0) ++wakes;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t wakes0 = wakes.load();
    const Measure m = Over(seconds);
    PrintRow("  reference: a 1 ms polling loop", m, wakes.load() - wakes0, 0);
    stop.Set();
    poller.join();
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds per case]\n", argv[0]);
        return 2;
    }
    std::printf("light synchronisation, %zu devices x %zu LEDs, %.1f s per case\n", kDevices, kLeds, seconds);
    std::printf("%-34s %10s %10s %10s\n", "case", "CPU", "wakes/s", "steps/s");
    for (const uint8_t speed : {4, 0}) {
        for (size_t t = 0; t < kSyncTypeCount; ++t) {
            const auto type = static_cast<SyncType>(t);
            RunSync(std::string(TypeName(type)) + ", speed " + std::to_string(speed), Settings(type, speed),
                    true, seconds);
        }
    }
    RunSync("no device synchronised", Settings(SyncType::ColourCycle, 4), false, seconds);
    RunFollowing(Settings(SyncType::ColourCycle, 4), seconds);
    RunFollowing(Settings(SyncType::Breathing, 0), seconds);
    RunPolling(seconds);
    return 0;
}
