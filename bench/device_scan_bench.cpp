// Cost of the device scan with one virtual mouse connected.
//
// ScanPass is the baseline: one whole pass (listing, probing the connected
// slots) on the calling thread. IdleScanThread runs the thread for 5 s after
// the fast passes that follow its start have ended and reports its CPU time
// (as a share of one core) and how often it woke; an idle scan should cost
// about one pass per fallback period, nothing more. ArrivalLatency and
// DepartureLatency time a plug from VirtualHidRoot::Add (and an unplug from
// VirtualHidRoot::Unplug) to the callback for the command slot.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "device/device_scanner.h"
#include "emulator/virtual_hid.h"
#include "support/temp_dir.h"

namespace {

using namespace nurak;
using Clock = std::chrono::steady_clock;

constexpr size_t kCommandSlot = 2;

// The time of the last arrival and departure of the mouse's command slot.
class Watch {
  public:
    DeviceScanner::Callbacks Callbacks() {
        return {[this](const ScanSlot& s) { Note(s, arrived_); },
                [this](const ScanSlot& s) { Note(s, departed_); }, nullptr};
    }
    // Waits for the next arrival (or departure) after `since`; nothing after 5 s.
    std::optional<Clock::time_point> Arrival(Clock::time_point since) { return Wait(arrived_, since); }
    std::optional<Clock::time_point> Departure(Clock::time_point since) { return Wait(departed_, since); }

  private:
    void Note(const ScanSlot& s, std::optional<Clock::time_point>& at) {
        if (s.index != kCommandSlot) return;
        std::lock_guard lock(mutex_);
        at = Clock::now();
        changed_.notify_all();
    }
    std::optional<Clock::time_point> Wait(std::optional<Clock::time_point>& at, Clock::time_point since) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(5), [&] { return at && *at >= since; }))
            return std::nullopt;
        return at;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Clock::time_point> arrived_, departed_;
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void ScanPass(benchmark::State& state) {
    testing::TempDir dir{"nurak-bench"};
    emu::VirtualHidRoot root{dir.path()};
    root.Add(emu::Model::Mouse);
    DeviceScanner scanner(HidRoot::Under(dir.path()));
    scanner.RunPass();
    if (!scanner.Slot(kCommandSlot).entry.connected) state.SkipWithError("the mouse was not found");
    for (auto _ : state) scanner.RunPass();
}
BENCHMARK(ScanPass)->Unit(benchmark::kMicrosecond);

void IdleScanThread(benchmark::State& state) {
    testing::TempDir dir{"nurak-bench"};
    emu::VirtualHidRoot root{dir.path()};
    root.Add(emu::Model::Mouse);
    Watch watch;
    DeviceScanner scanner(HidRoot::Under(dir.path()), watch.Callbacks());
    const DeviceScanner::Timing timing;
    const auto started = Clock::now();
    scanner.Start();
    if (!watch.Arrival(started)) state.SkipWithError("the mouse was not found");
    // Past the fast passes that follow the start.
    std::this_thread::sleep_for(std::chrono::milliseconds(timing.fastWindowMs + timing.idlePassMs));
    const auto period = std::chrono::seconds(5);
    for (auto _ : state) {
        const auto before = scanner.stats();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(period);
        const auto after = scanner.stats();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        state.counters["cpu_percent"] =
            100.0 * static_cast<double>(after.threadCpuNs - before.threadCpuNs) / 1e9 / seconds;
        state.counters["wakeups_per_s"] = static_cast<double>(after.wakeups - before.wakeups) / seconds;
        state.counters["passes_per_s"] = static_cast<double>(after.passes - before.passes) / seconds;
    }
    scanner.Stop();
}
BENCHMARK(IdleScanThread)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void PlugLatency(benchmark::State& state, bool arrival) {
    testing::TempDir dir{"nurak-bench"};
    emu::VirtualHidRoot root{dir.path()};
    Watch watch;
    DeviceScanner scanner(HidRoot::Under(dir.path()), watch.Callbacks());
    scanner.Start();
    double worst = 0;
    for (auto _ : state) {
        const auto plugged = Clock::now();
        auto& mouse = root.Add(emu::Model::Mouse);
        const auto in = watch.Arrival(plugged);
        const auto unplugged = Clock::now();
        root.Unplug(mouse);
        const auto out = watch.Departure(unplugged);
        if (!in || !out) {
            state.SkipWithError("no arrival or departure within 5 s");
            break;
        }
        const double ms = arrival ? Ms(*in - plugged) : Ms(*out - unplugged);
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_ms"] = worst;
    scanner.Stop();
}
void ArrivalLatency(benchmark::State& state) {
    PlugLatency(state, true);
}
void DepartureLatency(benchmark::State& state) {
    PlugLatency(state, false);
}
BENCHMARK(ArrivalLatency)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(DepartureLatency)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
