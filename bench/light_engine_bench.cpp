// Cost of one light-engine step, the work the light thread does per step,
// for a mouse (7 LEDs) and a full keyboard frame (126 LEDs).
//
// Each benchmark runs one step of a mode through the mode table (RunStep);
// StepAndFrameBytes adds turning the frame into the device's bytes. The
// "per_led" counter is the time per LED: the target is well under 1 us.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "devices/light_engine.h"

namespace {

using namespace nurak::devices;

LightState Setting(uint8_t mode, bool multi) {
    LightState s;
    s.mode = mode;
    s.brightness = 3;
    s.speed = 4;
    s.direction = 1;
    s.multiColour = multi ? 1 : 0;
    s.red = 200;
    s.green = 40;
    s.blue = 90;
    return s;
}

void RunMode(benchmark::State& state, uint8_t mode, bool multi) {
    const auto leds = static_cast<size_t>(state.range(0));
    LightEngine engine(leds);
    engine.SetLightState(Setting(mode, multi));
    uint32_t now = 0;
    for (auto _ : state) {
        now += 14;
        benchmark::DoNotOptimize(engine.RunStep(now));
        benchmark::ClobberMemory();
    }
    state.counters["per_led"] =
        benchmark::Counter(static_cast<double>(leds),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void WaveWheel(benchmark::State& state) {
    RunMode(state, 0, true);
}
void WaveOneColour(benchmark::State& state) {
    RunMode(state, 1, false);
}
void ColourCycle(benchmark::State& state) {
    RunMode(state, 2, false);
}
void Ripple(benchmark::State& state) {
    RunMode(state, 3, true);
}
void BreathingWheel(benchmark::State& state) {
    RunMode(state, 4, true);
}
void StaticColour(benchmark::State& state) {
    RunMode(state, 9, false);
}
void Blink(benchmark::State& state) {
    RunMode(state, 8, true);
}

void StepAndFrameBytes(benchmark::State& state) {
    const auto leds = static_cast<size_t>(state.range(0));
    LightEngine engine(leds);
    engine.SetLightState(Setting(0, true));
    std::array<uint8_t, kMaxLedCount * kLightFrameBytesPerLed> frame{};
    uint32_t now = 0;
    for (auto _ : state) {
        now += 14;
        benchmark::DoNotOptimize(engine.RunStep(now));
        benchmark::DoNotOptimize(engine.FrameBytes(frame));
        benchmark::ClobberMemory();
    }
    state.counters["per_led"] =
        benchmark::Counter(static_cast<double>(leds),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(WaveWheel)->Arg(7)->Arg(126);
BENCHMARK(WaveOneColour)->Arg(7)->Arg(126);
BENCHMARK(ColourCycle)->Arg(7)->Arg(126);
BENCHMARK(Ripple)->Arg(7)->Arg(126);
BENCHMARK(BreathingWheel)->Arg(7)->Arg(126);
BENCHMARK(StaticColour)->Arg(7)->Arg(126);
BENCHMARK(Blink)->Arg(7)->Arg(126);
BENCHMARK(StepAndFrameBytes)->Arg(7)->Arg(126);

}  // namespace

BENCHMARK_MAIN();
