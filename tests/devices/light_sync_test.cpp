// Light synchronisation: the effect codes of each kind both ways, the
// settings a lighting record gives, the animator's steps on an injected
// clock, and the thread that writes one colour into every synchronised
// device.

#include "devices/light_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devices/light_thread.h"
#include "support/wake_settle.h"

namespace nurak::devices {
namespace {

using namespace std::chrono_literals;
// Only to catch a hang.
constexpr auto kHang = 5s;

// --- Effect codes

struct CodeRow {
    DeviceKind kind;
    const char* name;
    std::array<uint8_t, kSyncTypeCount> codes;  // breathing, steady, blinking, colour cycle, off
};
// The codes of each kind, indexed by SyncType value; a mouse on a slow link shares the mouse's
// codes, and the mousepad and headset share one set.
const CodeRow kCodeRows[] = {
    {DeviceKind::Keyboard, "keyboard", {2, 3, 17, 1, 24}},
    {DeviceKind::Mouse, "mouse", {4, 9, 8, 2, 7}},
    {DeviceKind::SlowLinkMouse, "mouse on a slow link", {4, 9, 8, 2, 7}},
    {DeviceKind::Mousepad, "mousepad", {2, 3, 4, 1, 8}},
    {DeviceKind::Headset, "headset", {2, 3, 4, 1, 8}},
};

TEST(LightSyncCodes, EveryKindsCodesTranslateBothWays) {
    for (const CodeRow& row : kCodeRows) {
        for (size_t t = 0; t < kSyncTypeCount; ++t) {
            const auto type = static_cast<SyncType>(t);
            // Each code maps back to the type at its index, and each type maps to that code.
            EXPECT_EQ(SyncTypeOf(row.kind, row.codes[t]), type) << row.name << " code " << int{row.codes[t]};
            EXPECT_EQ(EffectCodeOf(row.kind, type), row.codes[t]) << row.name << " type " << t;
        }
        // Every other code is unknown.
        for (int code = 0; code < 256; ++code) {
            // Skip the kind's five codes; each of the other 251 byte values must map to no type.
            if (std::find(row.codes.begin(), row.codes.end(), code) != row.codes.end()) continue;
            EXPECT_EQ(SyncTypeOf(row.kind, static_cast<uint8_t>(code)), std::nullopt)
                << row.name << " code " << code;
        }
        // SyncType 5 is one past the last type, so no kind has a code for it.
        EXPECT_EQ(EffectCodeOf(row.kind, static_cast<SyncType>(5)), std::nullopt) << row.name;
    }
    // These raw kind values have no code table, so neither direction translates anything for them.
    for (const uint16_t kind : {0, 4, 5, 8}) {
        EXPECT_EQ(SyncTypeOf(static_cast<DeviceKind>(kind), 2), std::nullopt) << "kind " << kind;
        EXPECT_EQ(EffectCodeOf(static_cast<DeviceKind>(kind), SyncType::Breathing), std::nullopt)
            << "kind " << kind;
    }
}

// For every pair of kinds, a kind with itself included, only the effect byte changes, to the
// target kind's code for the same type; levels, flags and colour pass through as they are.
TEST(LightSyncCodes, ARecordIsTranslatedForEveryOtherKind) {
    for (const CodeRow& from : kCodeRows) {
        for (const CodeRow& to : kCodeRows) {
            for (size_t t = 0; t < kSyncTypeCount; ++t) {
                const LightingRecord record{from.codes[t], 3, 1, 1, 1, 10, 20, 30};
                LightingRecord want = record;
                want.effect = to.codes[t];
                EXPECT_EQ(TranslateRecord(record, from.kind, to.kind), want)
                    << from.name << " to " << to.name << ", type " << t;
            }
        }
    }
}

TEST(LightSyncCodes, AnUnknownCodeOrKindTranslatesToNothing) {
    struct Case {
        const char* what;
        uint8_t code;
        DeviceKind from;
        DeviceKind to;
        bool leads;  // the code is the leader's own: it gives settings
    };
    // A code that belongs to some other kind, such as 4 from a keyboard or 17 from a headset, is
    // unknown to its source; only the case with an unknown target has a code its source knows.
    const Case cases[] = {
        {"a mouse's effect 5", 5, DeviceKind::Mouse, DeviceKind::Keyboard, false},
        {"a keyboard's effect 4 (a mousepad's blinking)", 4, DeviceKind::Keyboard, DeviceKind::Mouse, false},
        {"a headset's effect 17 (a keyboard's blinking)", 17, DeviceKind::Headset, DeviceKind::Keyboard,
         false},
        {"to a kind without codes", 4, DeviceKind::Mouse, static_cast<DeviceKind>(5), true},
        {"from a kind without codes", 2, static_cast<DeviceKind>(0), DeviceKind::Mouse, false},
    };
    for (const Case& c : cases) {
        const LightingRecord record{c.code, 4, 4, 1, 0, 1, 2, 3};
        EXPECT_EQ(TranslateRecord(record, c.from, c.to), std::nullopt) << c.what;
        // Settings depend on the source kind alone, so a code the leader knows yields settings
        // even when the target kind cannot translate it.
        EXPECT_EQ(SyncSettingsOf(record, c.from).has_value(), c.leads) << c.what;
    }
}

TEST(LightSyncCodes, TheRecordIsTheLightStatesFirstEightBytes) {
    LightState state;
    state.mode = 8;
    state.brightness = 2;
    state.speed = 3;
    state.direction = 1;
    state.multiColour = 1;
    state.red = 40;
    state.green = 50;
    state.blue = 60;
    state.spare = {7, 8, 9};
    // The record keeps mode, brightness, speed, direction, the colourful flag and red, green,
    // blue, in that order; the spare bytes are not part of it.
    const LightingRecord record = LightingRecord::Of(state);
    EXPECT_EQ(record, (LightingRecord{8, 2, 3, 1, 1, 40, 50, 60}));

    // Handed to another device, the record leaves that device's spare bytes.
    LightState other;
    other.spare = {1, 2, 3};
    // A mouse's code 8 is blinking, which a keyboard codes as 17; AppliedTo gives other with the
    // eight record fields replaced and its own spare bytes left.
    const LightState taken =
        TranslateRecord(record, DeviceKind::Mouse, DeviceKind::Keyboard)->AppliedTo(other);
    EXPECT_EQ(taken.mode, 17);
    EXPECT_EQ(LightingRecord::Of(taken), (LightingRecord{17, 2, 3, 1, 1, 40, 50, 60}));
    EXPECT_EQ(taken.spare, (std::array<uint8_t, 3>{1, 2, 3}));
}

TEST(LightSyncCodes, SettingsTakeTheRecordWithLevelsClamped) {
    struct Case {
        const char* what;
        LightingRecord record;
        DeviceKind kind;
        LightSyncSettings want;
    };
    // Brightness and speed above 4 become 4, and direction and the colourful flag are true for any
    // nonzero byte, as 7 and 255 show; the effect is read with the given kind's codes.
    const Case cases[] = {
        {"in range",
         {2, 3, 1, 1, 0, 10, 20, 30},
         DeviceKind::Keyboard,
         {SyncType::Breathing, 3, 1, true, false, {10, 20, 30}}},
        {"levels above 4",
         {9, 9, 200, 0, 1, 1, 2, 3},
         DeviceKind::Mouse,
         {SyncType::Steady, 4, 4, false, true, {1, 2, 3}}},
        {"flags other than 1",
         {4, 0, 0, 7, 255, 0, 0, 0},
         DeviceKind::Mousepad,
         {SyncType::Blinking, 0, 0, true, true, {0, 0, 0}}},
        {"off",
         {8, 4, 4, 0, 0, 255, 255, 255},
         DeviceKind::Headset,
         {SyncType::Off, 4, 4, false, false, {255, 255, 255}}},
    };
    for (const Case& c : cases) EXPECT_EQ(SyncSettingsOf(c.record, c.kind), c.want) << c.what;
}

TEST(LightSyncCodes, TheColourValuePacksRedGreenBlueAndLevel) {
    // Red, green and blue fill the low three bytes from the bottom and the level takes the top
    // byte.
    EXPECT_EQ(SyncColourValue(0x11, 0x22, 0x33, 0x44), 0x44332211u);
    // The Rgb overload packs the same way, with the level as its second argument.
    EXPECT_EQ(SyncColourValue(Rgb{255, 0, 0}, 0), 0x000000FFu);
    EXPECT_EQ(SyncColourValue(Rgb{0, 0, 0}, 255), 0xFF000000u);
}

// --- The animator

LightSyncSettings Settings(SyncType type, uint8_t speed, uint8_t brightness = 4, bool colourful = false,
                           bool forward = true, Rgb colour = {10, 20, 30}) {
    // The struct's order is type, brightness, speed, forward, colourful, colour, which differs
    // from the parameters' order.
    return {type, brightness, speed, forward, colourful, colour};
}

uint8_t LevelOf(uint32_t value) {
    // The level sits in the top byte of a colour value.
    return static_cast<uint8_t>(value >> 24);
}

// The steps an animator runs when ticked every kTickMs, as the tick indices
// they fall on, and their values.
struct StepRun {
    std::vector<uint32_t> ticks;
    std::vector<uint32_t> values;
};
// Ticks tickCount times, kTickMs apart from start, and records the index and value of each tick
// that ran a step; the unsigned sum wraps as the 32-bit clock does.
StepRun TickFor(LightSyncAnimator& animator, uint32_t start, uint32_t tickCount) {
    StepRun run;
    for (uint32_t i = 0; i < tickCount; ++i) {
        if (const auto value = animator.Tick(start + i * kTickMs)) {
            run.ticks.push_back(i);
            run.values.push_back(*value);
        }
    }
    return run;
}

TEST(LightSyncAnimator, StepsComeEveryStepIntervalOfTicks) {
    struct Case {
        uint8_t speed;
        uint32_t interval;
        uint32_t start;
    };
    // The step interval in ticks falls from 28 at speed 0 to 7 at speed 4; each speed is also
    // checked just before the 32-bit wrap.
    const Case cases[] = {
        {0, 28, 1000},
        {1, 23, 1000},
        {2, 18, 1000},
        {3, 13, 1000},
        {4, 7, 1000},
        // Across the wrap of the 32-bit clock.
        {4, 7, 0xFFFFFF00u},
        {0, 28, 0xFFFFFF00u},
    };
    for (const Case& c : cases) {
        const std::string what = "speed " + std::to_string(c.speed) + " from " + std::to_string(c.start);
        for (const SyncType type : {SyncType::Breathing, SyncType::ColourCycle}) {
            LightSyncAnimator animator(Settings(type, c.speed));
            // Ten intervals and one more tick hold exactly eleven steps when the first runs at
            // tick 0.
            const StepRun run = TickFor(animator, c.start, 10 * c.interval + 1);
            ASSERT_EQ(run.ticks.size(), 11u) << what;
            EXPECT_EQ(run.ticks.front(), 0u) << what << ": the first step runs at once";
            for (size_t i = 1; i < run.ticks.size(); ++i)
                EXPECT_EQ(run.ticks[i] - run.ticks[i - 1], c.interval) << what << ", step " << i;
        }
    }
}

TEST(LightSyncAnimator, ALateTickKeepsTheBeatAndCatchesNothingUp) {
    LightSyncAnimator animator(Settings(SyncType::ColourCycle, 4));  // a step every 14 ms
    ASSERT_TRUE(animator.Tick(100));
    // The next step is due at 114, 14 ms after the step at 100, and NextDue counts down to it: 4
    // ms remain at 110.
    EXPECT_EQ(animator.NextDue(100), 14u);
    EXPECT_EQ(animator.NextDue(110), 4u);
    EXPECT_FALSE(animator.Tick(113));
    // Woken 3 ms late: one step, and the next one still on the beat.
    ASSERT_TRUE(animator.Tick(117));
    EXPECT_EQ(animator.CycleWheel(), 2);
    EXPECT_EQ(animator.NextDue(117), 11u);
    // A stall of ten periods runs one step, not ten.
    ASSERT_TRUE(animator.Tick(128 + 140 + 5));
    EXPECT_EQ(animator.CycleWheel(), 3);
    EXPECT_EQ(animator.NextDue(128 + 140 + 5), 9u);
    // 281 is still before the beat at 282, so no step runs there.
    EXPECT_FALSE(animator.Tick(128 + 140 + 13));
    EXPECT_TRUE(animator.Tick(128 + 140 + 14));
}

TEST(LightSyncAnimator, BreathingFollowsTheCurveAtTheBrightness) {
    // Brightness 4 is 255: the top of the curve gives 255 * 255 / 256.
    LightSyncAnimator animator(Settings(SyncType::Breathing, 4, 4, false, true, {10, 20, 30}));
    uint32_t now = 0;
    std::vector<uint32_t> values;
    // At speed 4 each tick 14 ms apart is due, so every Tick returns a value.
    for (int i = 0; i < 128; ++i, now += 14) values.push_back(*animator.Tick(now));
    // Phase 1 comes first, then up to 127 and round to 0.
    for (size_t i = 0; i < values.size(); ++i) {
        // Each step moves the phase before showing it, so the value at index i is at phase i + 1
        // and the last of the 128 wraps to phase 0.
        const size_t phase = (i + 1) % 128;
        EXPECT_EQ(values[i],
                  SyncColourValue(10, 20, 30, static_cast<uint8_t>(255 * kBreathingCurve[phase] / 256)))
            << "phase " << phase;
    }
    // The curve peaks at phases 63 and 64, where brightness 255 gives 255 * 255 / 256 = 254.
    EXPECT_EQ(LevelOf(values[62]), 254) << "phase 63";
    EXPECT_EQ(LevelOf(values[63]), 254) << "phase 64";
    EXPECT_EQ(LevelOf(values[127]), 0) << "phase 0";
    EXPECT_EQ(animator.Phase(), 0);

    // Backward from 0 the phase wraps to 127; brightness 1 is 80.
    LightSyncAnimator backward(Settings(SyncType::Breathing, 0, 1, false, false));
    // The first step moves backward from phase 0, wrapping to 127, where the level is 0.
    const uint32_t first = *backward.Tick(0);
    EXPECT_EQ(backward.Phase(), 127);
    EXPECT_EQ(LevelOf(first), 0);
    uint32_t value = 0;
    // Sixty-three more steps, 56 ms apart, bring the phase from 127 down to 64.
    for (uint32_t i = 1; i <= 63; ++i) value = *backward.Tick(i * 56);
    EXPECT_EQ(backward.Phase(), 64);
    EXPECT_EQ(LevelOf(value), 80 * 255 / 256) << "phase 64";
    // Phases 64 and 63 share the peak, so the level stays at 80 * 255 / 256 before it falls at
    // phase 62.
    EXPECT_EQ(LevelOf(*backward.Tick(64 * 56)), 80 * 255 / 256) << "phase 63";
    EXPECT_EQ(LevelOf(*backward.Tick(65 * 56)), 80 * 248 / 256) << "phase 62";
}

TEST(LightSyncAnimator, ColourfulBreathingMovesOnTheWheelNearTheBottomOfTheCurve) {
    for (const bool forward : {true, false}) {
        const char* what = forward ? "forward" : "backward";
        LightSyncAnimator animator(Settings(SyncType::Breathing, 4, 4, true, forward));
        uint32_t now = 0;
        std::vector<uint8_t> moves;
        // Three full breaths of 128 steps each at speed 4's 14 ms period.
        for (int i = 0; i < 3 * 128; ++i, now += 14) {
            const uint8_t before = animator.BreathingWheel();
            const uint32_t value = *animator.Tick(now);
            const Rgb colour = kColourWheel[animator.BreathingWheel()];
            // The low three bytes always carry the wheel colour at the position after the step,
            // with the level only in the top byte.
            ASSERT_EQ(value & 0xFFFFFFu, SyncColourValue(colour, 0)) << what << " step " << i;
            if (animator.BreathingWheel() != before) {
                // Only while the phase is below 2, so only in the dark.
                ASSERT_LT(animator.Phase(), 2) << what << " step " << i;
                moves.push_back(animator.BreathingWheel());
            }
        }
        // By 16 at phases 1 and 0 of each breath, whatever the direction.
        EXPECT_EQ(moves, (std::vector<uint8_t>{16, 32, 48, 64, 80, 96})) << what;
    }
}

TEST(LightSyncAnimator, BlinkingTogglesEveryStepIntervalTimes200Ms) {
    struct Case {
        uint8_t speed;
        uint32_t halfPeriod;
    };
    // The toggle period is the step interval times 200 ms: speed 0 gives 28 * 200 = 5600, speed 4
    // gives 7 * 200 = 1400 and speed 2 gives 18 * 200 = 3600.
    for (const Case c : {Case{0, 5600}, Case{4, 1400}, Case{2, 3600}}) {
        const std::string what = "speed " + std::to_string(c.speed);
        LightSyncAnimator animator(Settings(SyncType::Blinking, c.speed, 2, false, true, {1, 2, 3}));
        std::vector<uint32_t> toggles;
        bool on = false;
        // Four half periods from 50000 hold exactly four toggles: on at once, then off, on and
        // off.
        for (uint32_t now = 50000; now < 50000 + 4 * c.halfPeriod; now += kTickMs) {
            const auto value = animator.Tick(now);
            if (!value) continue;
            // On: the colour at brightness 2 (135); off: nothing.
            ASSERT_EQ(*value, animator.BlinkOn() ? SyncColourValue(1, 2, 3, 135) : 0u)
                << what << " at " << now;
            // Only a change of BlinkOn counts as a toggle, so a repeated value is not counted
            // twice.
            if (animator.BlinkOn() != on) {
                on = animator.BlinkOn();
                toggles.push_back(now);
            }
        }
        ASSERT_EQ(toggles.size(), 4u) << what;
        EXPECT_EQ(toggles[0], 50000u) << what << ": it comes on at once";
        for (size_t i = 1; i < toggles.size(); ++i)
            EXPECT_EQ(toggles[i] - toggles[i - 1], c.halfPeriod) << what;
    }
}

TEST(LightSyncAnimator, TheBlinkWheelWrapsInsideTheWheel) {
    LightSyncAnimator animator(Settings(SyncType::Blinking, 4, 4, true));
    uint32_t now = 0;
    std::vector<uint8_t> positions;
    for (int toggle = 0; toggle < 30; ++toggle) {
        // Each toggle at the time the animator gives.
        const auto value = animator.Tick(now);
        ASSERT_TRUE(value);
        positions.push_back(animator.BlinkWheel());
        ASSERT_LT(animator.BlinkWheel(), kWheelSize) << "toggle " << toggle;
        if (animator.BlinkOn())
            EXPECT_EQ(*value, SyncColourValue(kColourWheel[animator.BlinkWheel()], 255))
                << "toggle " << toggle;
        else
            EXPECT_EQ(*value, 0u) << "toggle " << toggle;
        // Jumping straight to the due time makes every Tick land on a toggle.
        now += animator.NextDue(now);
    }
    // 14, 28 ... 182, then 196 would pass the end: back to 0.
    for (size_t i = 0; i < 13; ++i) EXPECT_EQ(positions[i], 14 * (i + 1)) << "toggle " << i;
    EXPECT_EQ(positions[13], 0);
    EXPECT_EQ(positions[14], 14);
    // The positions repeat every 14 toggles, so toggle 27 is back at 0 like toggle 13.
    EXPECT_EQ(positions[27], 0);
}

TEST(LightSyncAnimator, ColourCycleWalksTheWheelWhateverTheDirection) {
    for (const bool forward : {true, false}) {
        LightSyncAnimator animator(Settings(SyncType::ColourCycle, 4, 3, false, forward));
        for (int i = 1; i <= 200; ++i) {
            // Ticks start at 14 ms and come 14 ms apart; the first runs at once, so step i sits at
            // position i modulo kWheelSize whichever way the direction points.
            const uint32_t value = *animator.Tick(static_cast<uint32_t>(i * 14));
            const size_t position = static_cast<size_t>(i) % kWheelSize;
            ASSERT_EQ(animator.CycleWheel(), position) << (forward ? "forward" : "backward") << " step " << i;
            // Brightness 3 is level 195.
            ASSERT_EQ(value, SyncColourValue(kColourWheel[position], 195)) << "step " << i;
        }
    }
}

TEST(LightSyncAnimator, SteadyAndOffShowOnceAndWaitForever) {
    struct Case {
        const char* what;
        LightSyncSettings settings;
        uint32_t value;
    };
    // Steady at brightness 0 shows level 30; off and a type out of range show 0 whatever the
    // colour.
    const Case cases[] = {
        {"steady", Settings(SyncType::Steady, 4, 0, true, true, {200, 100, 50}),
         SyncColourValue(200, 100, 50, 30)},
        {"off", Settings(SyncType::Off, 0, 4, true, true, {200, 100, 50}), 0},
        {"a type out of range", Settings(static_cast<SyncType>(9), 0), 0},
    };
    for (const Case& c : cases) {
        LightSyncAnimator animator(c.settings);
        // Before the first Tick the value is due at once.
        EXPECT_EQ(animator.NextDue(0), 0u) << c.what;
        EXPECT_EQ(animator.Tick(0), c.value) << c.what;
        // After showing once, no later step is ever due.
        EXPECT_EQ(animator.NextDue(0), kInfinite) << c.what;
        // Asked again, it gives the same.
        EXPECT_EQ(animator.Tick(1000), c.value) << c.what;
        // Resume makes the held value due again at once, at any time.
        animator.Resume();
        EXPECT_EQ(animator.NextDue(5000), 0u) << c.what;
    }
}

// A thread that sleeps until NextDue sees every change at the same time as
// one that ticks every kTickMs.
TEST(LightSyncAnimator, SleepingUntilNextDueMissesNoChange) {
    struct Case {
        const char* what;
        LightSyncSettings settings;
        bool everyStep;  // every step can bring a change
    };
    const Case cases[] = {
        {"breathing", Settings(SyncType::Breathing, 3, 4, true), true},
        {"blinking", Settings(SyncType::Blinking, 4, 4, true), false},
        {"blinking slowly", Settings(SyncType::Blinking, 0, 1), false},
        {"colour cycle", Settings(SyncType::ColourCycle, 1), true},
        {"steady", Settings(SyncType::Steady, 2), false},
        {"off", Settings(SyncType::Off, 2), false},
    };
    // Across the wrap of the clock.
    constexpr uint32_t kStart = 0xFFFFC000u;
    // Thirty seconds from 0xFFFFC000 cross the 32-bit wrap 16384 ms in.
    constexpr uint32_t kSpan = 30000;
    for (const Case& c : cases) {
        // Changes of value, with their time, ticking every kTickMs.
        std::vector<std::pair<uint32_t, uint32_t>> ticked;
        size_t steps = 0;
        LightSyncAnimator every(c.settings);
        for (uint32_t t = 0; t < kSpan; t += kTickMs) {
            const auto value = every.Tick(kStart + t);
            if (value) ++steps;
            // Only a change of value is recorded, with its offset from kStart, so a step that
            // repeats a value adds nothing.
            if (value && (ticked.empty() || ticked.back().second != *value)) ticked.emplace_back(t, *value);
        }
        std::vector<std::pair<uint32_t, uint32_t>> slept;
        LightSyncAnimator sleeper(c.settings);
        size_t wakes = 0;
        // The sleeper ticks only at the times NextDue gives, so each wake must run a step.
        for (uint32_t t = 0; t < kSpan; ++wakes) {
            const auto value = sleeper.Tick(kStart + t);
            ASSERT_TRUE(value) << c.what << ": woken at " << t << " for no step";
            if (slept.empty() || slept.back().second != *value) slept.emplace_back(t, *value);
            const uint32_t wait = sleeper.NextDue(kStart + t);
            // A wait of 0 would keep the sleeper at the same time forever.
            ASSERT_GT(wait, 0u) << c.what << " at " << t;
            // Steady and off are never due again once shown, which ends the loop.
            if (wait == kInfinite) break;
            t += wait;
        }
        EXPECT_EQ(slept, ticked) << c.what;
        // For breathing and colour cycle every step changes the value, so wakes and steps match
        // one for one; for the others the sleeper may wake no more often than the value changes.
        if (c.everyStep) {
            EXPECT_EQ(wakes, steps) << c.what;
        } else {
            EXPECT_LE(wakes, ticked.size()) << c.what << ": it wakes only for a change";
        }
    }
}

TEST(LightSyncAnimator, NewSettingsStartTheAnimationOver) {
    LightSyncAnimator animator(Settings(SyncType::Blinking, 4, 4, true));
    // Enough blinking toggles to move the blink wheel away from 0.
    for (uint32_t now = 0; now < 5000; now += 14) animator.Tick(now);
    ASSERT_NE(animator.BlinkWheel(), 0);
    animator.SetSettings(Settings(SyncType::Breathing, 0, 4, true));
    EXPECT_EQ(animator.Phase(), 0);
    EXPECT_EQ(animator.BlinkWheel(), 0);
    EXPECT_FALSE(animator.BlinkOn());
    // The new settings are due at once, whatever time the old animation had reached.
    EXPECT_EQ(animator.NextDue(5001), 0u);
    ASSERT_TRUE(animator.Tick(5001));
    EXPECT_EQ(animator.Phase(), 1);
    // After the first breathing step the next is a full speed 0 period, 56 ms, away.
    EXPECT_EQ(animator.NextDue(5001), 56u);
}

// --- The thread

// A device whose LEDs the thread writes. It notes any call that comes while
// it is not registered; a slow one takes a while over each LED.
class Target : public LightSyncTarget {
  public:
    // The LEDs start at 0; perLed is 0 unless the target is slow.
    explicit Target(size_t leds = 16, bool synchronised = true, std::chrono::microseconds perLed = {})
        : leds_(leds), synchronised_(synchronised), perLed_(perLed) {
        for (auto& led : leds_) led.store(0);
    }

    bool Synchronised() const override {
        Check();
        return synchronised_.load();
    }
    size_t LedCount() const override {
        Check();
        return leds_.size();
    }
    void SetLedColour(int index, uint32_t value) override {
        Check();
        // at() throws for an index past the target's LEDs, so a write beyond its LED count shows
        // up.
        leds_.at(static_cast<size_t>(index)).store(value);
        writes_.fetch_add(1);
        // The sleep keeps the thread inside this target longer, so a Remove can land in the middle
        // of a pass.
        if (perLed_.count() > 0) std::this_thread::sleep_for(perLed_);
    }

    void SetSynchronised(bool on) { synchronised_.store(on); }
    void SetRegistered(bool on) { registered_.store(on); }
    uint32_t Led(size_t i) const { return leds_.at(i).load(); }
    bool AllAre(uint32_t value) const {
        for (const auto& led : leds_)
            if (led.load() != value) return false;
        return true;
    }
    uint64_t Writes() const { return writes_.load(); }
    uint64_t CallsWhileOut() const { return callsWhileOut_.load(); }

  private:
    // Counts any call that comes while unregistered; SetRegistered(false) follows Remove, so a
    // count afterwards is a call to a removed target.
    void Check() const {
        if (!registered_.load()) callsWhileOut_.fetch_add(1);
    }

    // The atomics let the sync thread write the LEDs while the test thread reads them.
    std::vector<std::atomic<uint32_t>> leds_;
    std::atomic<bool> synchronised_;
    const std::chrono::microseconds perLed_;
    std::atomic<bool> registered_{true};
    std::atomic<uint64_t> writes_{0};
    // Mutable because the const overrides also call Check.
    mutable std::atomic<uint64_t> callsWhileOut_{0};
};

template <typename Condition>
bool WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + kHang;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void Settle(const LightSyncThread& thread) {
    nurak::testing::SettleWakes(thread);
}

TEST(LightSyncThread, SynchronisedTargetsTakeTheColourAndOthersKeepTheirs) {
    Target a, b(7), out(5, false);
    LightSyncThread sync;
    sync.Add(a);
    sync.Add(b);
    sync.Add(out);
    sync.Add(a);  // once only
    EXPECT_EQ(sync.TargetCount(), 3u);
    sync.Start();
    sync.Apply(Settings(SyncType::Steady, 0, 3, false, true, {9, 8, 7}));
    // Brightness 3 is level 195.
    const uint32_t steady = SyncColourValue(9, 8, 7, 195);
    ASSERT_TRUE(WaitFor([&] { return a.AllAre(steady) && b.AllAre(steady); }));
    // A target that is not synchronised keeps the zeros it started with.
    EXPECT_TRUE(out.AllAre(0));
    EXPECT_EQ(sync.Settings(), Settings(SyncType::Steady, 0, 3, false, true, {9, 8, 7}));

    // A steady colour has no further steps; a target that joins still gets it.
    out.SetSynchronised(true);
    // The steady colour is not due again, so the joining target is reached through TargetsChanged.
    sync.TargetsChanged();
    EXPECT_TRUE(WaitFor([&] { return out.AllAre(steady); }));

    // New settings show at once.
    sync.Apply(Settings(SyncType::Off, 0));
    EXPECT_TRUE(WaitFor([&] { return a.AllAre(0) && b.AllAre(0) && out.AllAre(0); }));

    // An animated effect keeps changing the colour.
    sync.Apply(Settings(SyncType::ColourCycle, 4, 4));
    std::vector<uint32_t> seen;
    // Gathers distinct values of the last LED until six have been seen.
    ASSERT_TRUE(WaitFor([&] {
        const uint32_t led = a.Led(15);
        if (seen.empty() || seen.back() != led) seen.push_back(led);
        return seen.size() >= 6;
    }));
    sync.Stop();
    // Brightness 4 puts level 255 in the top byte.
    EXPECT_EQ(LevelOf(seen.back()), 255);
    // After Stop nothing writes, so both targets can be compared without a race.
    EXPECT_TRUE(b.AllAre(a.Led(0))) << "every target shows the same colour";
}

TEST(LightSyncThread, SetSyncColourWritesEverySynchronisedLed) {
    Target in(3), out(3, false);
    LightSyncThread sync;
    sync.Add(in);
    sync.Add(out);
    // Without Start, every write is done before the call returns, as the checks come at once with
    // no wait.
    sync.SetSyncColour(1, 2, 3, 4);
    EXPECT_TRUE(in.AllAre(0x04030201u));
    EXPECT_TRUE(out.AllAre(0));
    // One write for each of the three synchronised LEDs and none for the other target.
    EXPECT_EQ(in.Writes(), 3u);
}

TEST(LightSyncThread, WithNothingToShowTheThreadNeverWakes) {
    Target a(16, false);
    LightSyncThread sync;
    sync.Add(a);
    sync.Start();
    // No settings yet: nothing is written even to a synchronised target.
    a.SetSynchronised(true);
    // With no settings applied, even a synchronised target is left unwritten.
    sync.TargetsChanged();
    Settle(sync);
    // Once settled, the wake count must stay still for 300 ms.
    const uint64_t wakes = sync.WakeCount();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sync.WakeCount(), wakes);
    EXPECT_EQ(a.Writes(), 0u);
    EXPECT_EQ(sync.StepCount(), 0u);

    // Settings but no synchronised target.
    a.SetSynchronised(false);
    // Colour cycle would step every 14 ms, yet with no synchronised target the thread stays
    // asleep.
    sync.Apply(Settings(SyncType::ColourCycle, 4));
    Settle(sync);
    const uint64_t idleWakes = sync.WakeCount();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sync.WakeCount(), idleWakes);
    EXPECT_EQ(a.Writes(), 0u);

    // A target joins: the animation runs...
    a.SetSynchronised(true);
    sync.TargetsChanged();
    ASSERT_TRUE(WaitFor([&] { return sync.StepCount() >= 5; }));
    // ...and stops waking once the target leaves, after one more step.
    a.SetSynchronised(false);
    Settle(sync);
    const uint64_t steps = sync.StepCount();
    // Both the step count and the wake count must hold still for the next 300 ms.
    const uint64_t afterWakes = sync.WakeCount();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sync.StepCount(), steps);
    EXPECT_EQ(sync.WakeCount(), afterWakes);

    // A steady colour, once shown, costs nothing either.
    a.SetSynchronised(true);
    // Applying new settings wakes the thread to show the steady colour once, after which it waits
    // without waking.
    sync.Apply(Settings(SyncType::Steady, 4, 4, false, true, {1, 1, 1}));
    ASSERT_TRUE(WaitFor([&] { return a.AllAre(SyncColourValue(1, 1, 1, 255)); }));
    Settle(sync);
    const uint64_t steadyWakes = sync.WakeCount();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sync.WakeCount(), steadyWakes);
}

TEST(LightSyncThread, ARemovedTargetIsNeverCalledAgain) {
    std::vector<std::unique_ptr<Target>> steady;
    LightSyncThread sync;
    for (int i = 0; i < 3; ++i) {
        steady.push_back(std::make_unique<Target>(16));
        // The three lasting targets keep the thread writing throughout.
        sync.Add(*steady.back());
    }
    sync.Apply(Settings(SyncType::ColourCycle, 4));
    sync.Start();
    uint64_t calledWhileOut = 0;
    for (int round = 0; round < 100; ++round) {
        // A short-lived, slow target: registered, removed while the thread
        // is writing to it, and freed, while the thread keeps writing to the
        // others.
        auto passing = std::make_unique<Target>(16, true, 100us);
        sync.Add(*passing);
        // Waiting for the first write puts the Remove while the thread is busy with this slow
        // target.
        ASSERT_TRUE(WaitFor([&] { return passing->Writes() > 0; })) << "round " << round;
        sync.Remove(*passing);
        // Registration ends only after Remove returns, so only calls made after that return are
        // counted.
        passing->SetRegistered(false);
        // Gives the thread time to make any call to the removed target before it is freed.
        std::this_thread::sleep_for(2ms);
        // The count is read before the unique_ptr frees the target at the end of the round.
        calledWhileOut += passing->CallsWhileOut();
    }
    // Removed between passes too.
    for (int round = 0; round < 100; ++round) {
        auto passing = std::make_unique<Target>(16);
        sync.Add(*passing);
        // Half the rounds remove the target at once, perhaps before the thread has reached it.
        if (round % 2 == 0) std::this_thread::sleep_for(3ms);
        sync.Remove(*passing);
        passing->SetRegistered(false);
        std::this_thread::sleep_for(1ms);
        calledWhileOut += passing->CallsWhileOut();
    }
    sync.Stop();
    EXPECT_EQ(calledWhileOut, 0u);
    // The 200 passing targets are all gone and only the three lasting ones remain.
    EXPECT_EQ(sync.TargetCount(), 3u);
}

TEST(LightSyncThread, StopEndsEveryWaitAtOnce) {
    struct Case {
        const char* what;
        std::optional<LightSyncSettings> settings;
        bool synchronised;
    };
    // Each state the thread can wait in: no settings, no synchronised target, a slow blink, a
    // steady colour shown once and a fast cycle.
    const Case cases[] = {
        {"idle, no settings", std::nullopt, true},
        {"idle, nothing synchronised", Settings(SyncType::Breathing, 0), false},
        {"blinking slowly", Settings(SyncType::Blinking, 0), true},
        {"steady", Settings(SyncType::Steady, 0), true},
        {"colour cycle", Settings(SyncType::ColourCycle, 4), true},
    };
    for (const Case& c : cases) {
        Target a(16, c.synchronised);
        LightSyncThread sync;
        sync.Add(a);
        if (c.settings) sync.Apply(*c.settings);
        sync.Start();
        EXPECT_TRUE(sync.IsRunning()) << c.what;
        std::this_thread::sleep_for(50ms);
        // Stop runs on another thread so a hang shows up as a timeout rather than stalling the
        // run.
        auto stopped = std::async(std::launch::async, [&] { sync.Stop(); });
        EXPECT_EQ(stopped.wait_for(kHang), std::future_status::ready) << c.what;
        // The full wait keeps sync alive until Stop returns, as the lambda holds it by reference.
        stopped.wait();
        EXPECT_FALSE(sync.IsRunning()) << c.what;
        // Stopped, it writes no more.
        const uint64_t writes = a.Writes();
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(a.Writes(), writes) << c.what;
    }
}

TEST(LightSyncThread, ARestartedThreadGoesOn) {
    Target a(4);
    LightSyncThread sync;
    sync.Add(a);
    sync.Apply(Settings(SyncType::ColourCycle, 4));
    sync.Start();
    ASSERT_TRUE(WaitFor([&] { return sync.StepCount() >= 3; }));
    sync.Stop();
    sync.Start();
    // The count is read after the restart, so the thread must run three more steps of its own.
    const uint64_t steps = sync.StepCount();
    EXPECT_TRUE(WaitFor([&] { return sync.StepCount() >= steps + 3; }));
}

// A device's light thread, following the synchronisation.
class FollowingThread : public LightSyncTarget {
  public:
    explicit FollowingThread(LightThread& thread) : thread_(thread) {}
    // The light thread counts as synchronised only while it follows.
    bool Synchronised() const override { return thread_.Following(); }
    size_t LedCount() const override { return thread_.LedCount(); }
    void SetLedColour(int index, uint32_t value) override { thread_.SetLedColour(index, value); }

  private:
    // A reference, so the light thread must outlive this target.
    LightThread& thread_;
};

TEST(LightSyncThread, ALightThreadThatFollowsShowsTheSynchronisedColour) {
    // A light thread of seven LEDs stepping as a mouse.
    LightThread mouse(7, MouseLightStep, {});
    LightState own;
    own.mode = 5;  // a static colour of its own
    own.brightness = 4;
    own.red = 255;
    mouse.SetLightState(own);
    mouse.Start();
    // Waits for the device's own red at full brightness on its last LED.
    ASSERT_TRUE(WaitFor([&] { return mouse.LedColour(6) == SyncColourValue(255, 0, 0, 255); }));

    FollowingThread target(mouse);
    LightSyncThread sync;
    sync.Add(target);
    sync.Apply(Settings(SyncType::Steady, 0, 2, false, true, {0, 0, 255}));
    sync.Start();
    // Following changes what Synchronised reports, so TargetsChanged comes after it.
    mouse.SetFollowing(true);
    sync.TargetsChanged();
    // Blue at brightness 2, level 135, on all seven LEDs.
    const std::vector<uint32_t> synced(7, SyncColourValue(0, 0, 255, 135));
    EXPECT_TRUE(WaitFor([&] { return mouse.Frame() == synced; }));

    // Leaving the synchronisation gives the device its own colour back.
    mouse.SetFollowing(false);
    // Once it no longer follows, the device shows its own red again.
    EXPECT_TRUE(WaitFor([&] { return mouse.LedColour(0) == SyncColourValue(255, 0, 0, 255); }));
    sync.Stop();
    mouse.Stop();
}

}  // namespace
}  // namespace nurak::devices
