/*
 * Exercises the light engine and its tables: brightness, step-period and blink levels with
 * clamping, the breathing, wave and colour-wheel curves, the CycleStep wrap rule, and the mapping
 * from mouse mode to effect. It also covers the packed state and LED records, the ripple's
 * reaction buffers, millisecond pacing, the frame each effect draws, custom effect lists and
 * out-of-range state. RunFor and RunSteps drive Step once per millisecond, as the engine's thread
 * would, and check that a step not yet due changes nothing. Frame bytes are each colour scaled by
 * its entry's level, colour * level >> 8.
 */
#include "devices/light_engine.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace nurak::devices;
using nurak::profile::LightEffectStep;

namespace {

// Expected values below are worked out by hand from the effect rules and the
// tables as listed here, never by asking the engine.

LedFrameEntry E(uint8_t r, uint8_t g, uint8_t b, uint8_t level) {
    // Arguments come in the order red, green, blue, level, matching how every expectation below is
    // written.
    return {r, g, b, level};
}

std::string Show(const LedFrameEntry& e) {
    return "(" + std::to_string(e.red) + "," + std::to_string(e.green) + "," + std::to_string(e.blue) + " @" +
           std::to_string(e.level) + ")";
}

// Builds a LightState from readable arguments. Direction and multiColour become 1 or 0, and an
// omitted colour is a zeroed Rgb.
LightState Setting(uint8_t mode, uint8_t brightness, uint8_t speed, bool forward, bool multi,
                   Rgb colour = {}) {
    LightState s;
    s.mode = mode;
    s.brightness = brightness;
    s.speed = speed;
    s.direction = forward ? 1 : 0;
    s.multiColour = multi ? 1 : 0;
    s.red = colour.red;
    s.green = colour.green;
    s.blue = colour.blue;
    return s;
}

// Drives the engine the way its thread does, one call per millisecond from
// `start` (where the count starts) to `start + ms`; returns how many steps ran.
int RunFor(LightEngine& engine, uint32_t start, uint32_t ms) {
    // Restart(start) moves only the pacing origin. The counter and colour index carry over, which
    // is how a later run continues an effect from where the earlier one left it.
    int steps = 0;
    engine.Restart(start);
    for (uint32_t t = 1; t <= ms; ++t) {
        // Asked before Step at the same tick, so a step counts only when the engine itself said it
        // was due. The counter is read first so that a step that was not due cannot move it
        // unnoticed.
        const bool due = engine.MsUntilNextStep(start + t) == 0;
        const uint8_t counter = engine.Counter();
        const bool changed = engine.Step(start + t);
        if (due) ++steps;
        // A step that was not due must not touch anything.
        if (!due) {
            EXPECT_FALSE(changed) << "at +" << t;
            EXPECT_EQ(engine.Counter(), counter) << "at +" << t;
        }
    }
    return steps;
}

// Runs `steps` steps of the engine's mode at the pace of speed level 4
// (14 ms), starting at `start`.
void RunSteps(LightEngine& engine, int steps, uint32_t start = 100000) {
    // At 14 ms per step, steps * 14 ms holds exactly that many due ticks, the last on the final
    // millisecond. Callers pass a fresh start for each further run.
    ASSERT_EQ(RunFor(engine, start, static_cast<uint32_t>(steps) * 14), steps);
}

struct LedCheck {
    size_t led;
    LedFrameEntry want;
};

void ExpectLeds(const LightEngine& engine, const std::vector<LedCheck>& checks, const std::string& what) {
    for (const auto& c : checks) {
        // The index is checked first, so a bad LED number fails the check instead of reading past
        // the frame.
        ASSERT_LT(c.led, engine.Frame().size()) << what;
        EXPECT_EQ(engine.Frame()[c.led], c.want) << what << ": LED " << c.led << " is "
                                                 << Show(engine.Frame()[c.led]) << ", want " << Show(c.want);
    }
}

void ExpectAll(const LightEngine& engine, LedFrameEntry want, const std::string& what) {
    for (size_t i = 0; i < engine.Frame().size(); ++i) {
        EXPECT_EQ(engine.Frame()[i], want)
            << what << ": LED " << i << " is " << Show(engine.Frame()[i]) << ", want " << Show(want);
    }
}

// ---------------------------------------------------------------- tables

TEST(LightTables, LevelTablesAndTheirClamping) {
    const uint8_t brightness[] = {30, 80, 135, 195, 255};
    const uint32_t stepMs[] = {56, 46, 36, 26, 14};             // 28, 23, 18, 13, 7 ticks of 2 ms
    const uint32_t blinkMs[] = {5600, 4600, 3600, 2600, 1400};  // the same times 200 ms
    for (uint8_t level = 0; level <= 4; ++level) {
        EXPECT_EQ(BrightnessOf(level), brightness[level]) << "level " << int(level);
        EXPECT_EQ(StepPeriodMs(level), stepMs[level]) << "level " << int(level);
        EXPECT_EQ(BlinkHalfPeriodMs(level), blinkMs[level]) << "level " << int(level);
    }
    // Levels from a device or a profile may be anything.
    for (uint8_t level : {5, 17, 128, 255}) {
        EXPECT_EQ(BrightnessOf(level), 255) << "level " << int(level);
        EXPECT_EQ(StepPeriodMs(level), 14u) << "level " << int(level);
        EXPECT_EQ(BlinkHalfPeriodMs(level), 1400u) << "level " << int(level);
    }
}

TEST(LightTables, BreathingCurveRisesAndFallsSymmetrically) {
    const std::vector<uint8_t> rise = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  12,  14,
                                       16,  18,  20,  22,  24,  27,  30,  33,  36,  39,  42,  45,  49,
                                       53,  57,  61,  65,  69,  73,  77,  81,  85,  89,  94,  99,  104,
                                       109, 114, 119, 124, 129, 134, 140, 146, 152, 158, 164, 170, 176,
                                       182, 188, 194, 200, 206, 213, 220, 227, 234, 241, 248, 255};
    // The first 64 entries rise from 0 to 255 and the last 64 mirror them, so one breath takes 128
    // steps.
    ASSERT_EQ(kBreathingCurve.size(), 128u);
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(kBreathingCurve[i], rise[i]) << "rising " << i;
        EXPECT_EQ(kBreathingCurve[127 - i], rise[i]) << "falling " << 127 - i;
    }
    // Full brightness at the top gives 255 * 255 >> 8.
    EXPECT_EQ(kBreathingCurve[63] * 255 >> 8, 254);
    EXPECT_EQ(kBreathingCurve[64] * 255 >> 8, 254);
}

TEST(LightTables, WaveCurveIsTheUpperBreathingLevelsUpAndDown) {
    // The first 48 entries are the rising half of the breathing curve from its entry 16 on (22,
    // 24, 27 up to 255). The other 48 mirror them, so the wave never goes fully dark.
    ASSERT_EQ(kWaveCurve.size(), 96u);
    const std::vector<std::pair<size_t, uint8_t>> points = {
        {0, 22},   {1, 24},   {2, 27},   {3, 30},   {4, 33},  {9, 49},  {44, 234}, {46, 248},
        {47, 255}, {48, 255}, {49, 248}, {62, 164}, {93, 27}, {94, 24}, {95, 22}};
    for (const auto& [i, want] : points) EXPECT_EQ(kWaveCurve[i], want) << "entry " << i;
    // The curve must be symmetric about its middle and strictly rising up to entry 47.
    for (size_t i = 0; i < 48; ++i) {
        EXPECT_EQ(kWaveCurve[i], kWaveCurve[95 - i]) << "entry " << i;
        if (i > 0) {
            EXPECT_GT(kWaveCurve[i], kWaveCurve[i - 1]) << "entry " << i;
        }
    }
}

TEST(LightTables, ColourWheelRunsRoundThroughTheSixHues) {
    // Pure hues fall on entries 31, 63, 95, 127 and 159, with one channel ramping in each stretch
    // between them.
    ASSERT_EQ(kColourWheel.size(), 192u);
    const std::vector<std::pair<size_t, Rgb>> points = {
        {0, {255, 1, 0}},    {6, {255, 18, 0}},    {16, {255, 81, 0}},   {27, {255, 200, 0}},
        {31, {255, 255, 0}}, {32, {248, 255, 0}},  {40, {146, 255, 0}},  {48, {69, 255, 0}},
        {63, {0, 255, 0}},   {85, {0, 255, 129}},  {95, {0, 255, 255}},  {127, {0, 0, 255}},
        {141, {57, 0, 255}}, {159, {255, 0, 255}}, {160, {255, 0, 255}}, {161, {255, 0, 248}},
        {190, {255, 0, 4}},  {191, {255, 0, 2}}};
    for (const auto& [i, want] : points) {
        const Rgb got = kColourWheel[i];
        EXPECT_EQ(got, want) << "entry " << i << " is (" << int(got.red) << "," << int(got.green) << ","
                             << int(got.blue) << ")";
    }
    // Smooth all the way round, including from the last entry back to the first.
    for (size_t i = 0; i < 192; ++i) {
        const Rgb a = kColourWheel[i];
        const Rgb b = kColourWheel[(i + 1) % 192];
        EXPECT_LE(std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue), 14)
            << "between " << i << " and " << (i + 1) % 192;
    }
}

TEST(LightTables, FourFixedColoursInOrder) {
    EXPECT_EQ(kFourColours[0], (Rgb{0, 255, 180}));
    EXPECT_EQ(kFourColours[1], (Rgb{0, 255, 0}));
    EXPECT_EQ(kFourColours[2], (Rgb{255, 255, 255}));
    EXPECT_EQ(kFourColours[3], (Rgb{255, 0, 0}));
}

// CycleStep moves value by step within 0 to limit - 1. Forward, reaching the limit wraps to 0;
// backward, going below zero wraps to limit - step (0 by 16 with limit 192 gives 176). A value
// already at or above the limit goes to 0 forward or to the top of the range backward. The limit
// is an int so that 256, one past a byte, can be given.
TEST(LightTables, CounterRule) {
    struct Row {
        const char* name;
        bool forward;
        int limit;
        uint8_t value;
        uint8_t step;
        uint8_t want;
    };
    const Row rows[] = {
        {"forward by one", true, 128, 0, 1, 1},
        {"forward to the last", true, 128, 126, 1, 127},
        {"forward reaching the limit wraps to 0", true, 128, 127, 1, 0},
        {"backward by one", false, 128, 1, 1, 0},
        {"backward below zero wraps to limit - step", false, 128, 0, 1, 127},
        {"wheel by 16", true, 192, 160, 16, 176},
        {"wheel by 16 reaching 192 wraps", true, 192, 176, 16, 0},
        {"wheel by 16 backward from 0", false, 192, 0, 16, 176},
        {"four colours past 3", true, 4, 3, 1, 0},
        {"four colours backward from 0", false, 4, 0, 1, 3},
        {"byte-wide limit", true, 256, 255, 1, 0},
        // Left over from an effect with a longer range.
        {"forward from above the limit", true, 128, 200, 1, 0},
        {"backward from above the limit", false, 128, 200, 1, 127},
        {"backward from the limit itself", false, 96, 96, 1, 95},
    };
    for (const auto& r : rows) EXPECT_EQ(CycleStep(r.forward, r.limit, r.value, r.step), r.want) << r.name;
}

TEST(LightTables, MouseModeTable) {
    const std::pair<uint8_t, LightStep> rows[] = {
        {0, LightStep::Wave},
        {1, LightStep::Wave},
        {2, LightStep::ColourCycle},
        {3, LightStep::Ripple},
        {4, LightStep::BreathingWheel},
        {5, LightStep::StaticColour},
        {6, LightStep::StaticColour},
        {7, LightStep::LightsOff},
        {8, LightStep::Blink},
        {9, LightStep::StaticColour},
        {10, LightStep::BreathingFourColours},
        {11, LightStep::BlinkFourColours},
        {12, LightStep::CustomEffect},
        {13, LightStep::CustomEffect},
        {255, LightStep::CustomEffect},
    };
    for (const auto& [mode, want] : rows) {
        // LightStepName turns each result into text only for the failure message.
        EXPECT_EQ(MouseLightStep(mode), want)
            << "mode " << int(mode) << " gives " << LightStepName(MouseLightStep(mode)) << ", want "
            << LightStepName(want);
    }
}

// ---------------------------------------------------------------- records

TEST(LightRecords, LightStateFromWordsAndBytes) {
    // Each word is read low byte first: 0x04030201 gives bytes 1, 2, 3, 4, and the top byte 0xFF
    // of the third word falls outside the eleven bytes. The first eight bytes are mode,
    // brightness, speed, direction, multiColour, red, green and blue.
    const LightState s = LightState::FromWords(0x04030201, 0x08070605, 0xFF0B0A09);
    const std::array<uint8_t, 11> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(s.Bytes(), bytes);
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.brightness, 2);
    EXPECT_EQ(s.speed, 3);
    EXPECT_EQ(s.direction, 4);
    EXPECT_EQ(s.multiColour, 5);
    EXPECT_EQ(s.red, 6);
    EXPECT_EQ(s.green, 7);
    EXPECT_EQ(s.blue, 8);
    EXPECT_EQ(LightState::FromBytes(std::span<const uint8_t, 11>(bytes)), s);
}

TEST(LightRecords, LedColourValuesAndBadIndexes) {
    // A colour value holds red in the low byte, then green and blue, with the level in the top
    // byte.
    EXPECT_EQ(LedFrameEntry::FromValue(0x80326496), E(0x96, 0x64, 0x32, 0x80));
    EXPECT_EQ(E(0x96, 0x64, 0x32, 0x80).Value(), 0x80326496u);

    LightEngine engine(3);
    engine.SetLedColour(1, 0xFF0000FF);
    EXPECT_EQ(engine.Frame()[1], E(255, 0, 0, 255));
    EXPECT_EQ(engine.GetLedColour(1), 0xFF0000FFu);
    // Negative indexes and any at or past the LED count write nothing and read 0, leaving LEDs 0
    // and 2 black.
    for (int bad : {-1, 3, 126, 1000}) {
        engine.SetLedColour(bad, 0xFFFFFFFF);
        EXPECT_EQ(engine.GetLedColour(bad), 0u) << "index " << bad;
    }
    EXPECT_EQ(engine.Frame()[0], E(0, 0, 0, 0));
    EXPECT_EQ(engine.Frame()[2], E(0, 0, 0, 0));
}

TEST(LightRecords, FrameBytesAreColourTimesLevel) {
    LedFrame frame = {E(255, 128, 1, 255), E(10, 20, 30, 0), E(200, 100, 50, 128)};
    // Traced: 255 * 255 >> 8 = 254, 128 * 255 >> 8 = 127 and 1 * 255 >> 8 = 0. Level 0 blanks the
    // second LED, and 200, 100, 50 at level 128 halve to 100, 50, 25.
    EXPECT_EQ(EncodeLightFrame(frame), (std::vector<uint8_t>{254, 127, 0, 0, 0, 0, 100, 50, 25}));

    // Only whole LEDs that fit are written.
    std::vector<uint8_t> small(5, 0xEE);
    // Five bytes hold one whole LED, so three bytes are written and that count is returned, while
    // the last two keep 0xEE.
    EXPECT_EQ(EncodeLightFrame(frame, small), 3u);
    EXPECT_EQ(small, (std::vector<uint8_t>{254, 127, 0, 0xEE, 0xEE}));

    // The engine's frame: 3 bytes per LED, LED i at i * 3; never more than 126 LEDs.
    LightEngine engine(7);
    // 0x80FF0010 is red 16, green 0, blue 255 at level 128. That gives 16 * 128 >> 8 = 8, then 0,
    // then 255 * 128 >> 8 = 127 in bytes 18 to 20.
    engine.SetLedColour(6, 0x80FF0010);
    const std::vector<uint8_t> bytes = engine.FrameBytes();
    ASSERT_EQ(bytes.size(), 21u);
    EXPECT_EQ(bytes[18], 8);
    EXPECT_EQ(bytes[19], 0);
    EXPECT_EQ(bytes[20], 127);
    EXPECT_EQ(LightEngine(126).FrameBytes().size(), 378u);
    // Larger counts are cut to 126 LEDs.
    EXPECT_EQ(LightEngine(500).LedCount(), 126u);
    EXPECT_EQ(LightEngine(500).FrameBytes().size(), 378u);
}

// ---------------------------------------------------------------- reaction buffers

TEST(ReactionBuffers, DecayKeyGlow) {
    struct Row {
        uint8_t glow;
        bool slow;
        uint8_t want;
    };
    // The fade depends on how bright the glow is. 255 and 144 lose 40, 80 loses 30, 37 loses 10
    // and 17 loses 8; at 16 the slow fade takes 1 where the fast one takes 4.
    const Row rows[] = {
        {0x90, true, 0x68},
        {0x90, false, 0x68},
        {255, true, 215},
        {80, true, 50},
        {80, false, 50},
        {37, true, 27},
        {17, true, 9},
        {17, false, 9},
        {16, true, 15},
        {16, false, 12},
        {1, true, 0},
        {0, true, 0},
        {0, false, 0},
        // The fast fade stops at zero instead of wrapping round to bright.
        {3, false, 0},
        {4, false, 0},
        {5, false, 1},
    };
    for (const auto& r : rows) {
        ReactionBuffers b;
        b.keyGlow[5] = r.glow;
        b.DecayKeyGlow(5, r.slow);
        EXPECT_EQ(b.keyGlow[5], r.want) << "glow " << int(r.glow) << (r.slow ? " slow" : " fast");
    }
    ReactionBuffers b;
    b.keyGlow.fill(200);
    // keyGlow holds 126 entries, so indexes 126 and beyond change nothing.
    b.DecayKeyGlow(126, true);
    b.DecayKeyGlow(9999, false);
    for (uint8_t g : b.keyGlow) EXPECT_EQ(g, 200);
}

TEST(ReactionBuffers, SeedLightsOnlyTheFirstNineRingPositions) {
    ReactionBuffers b;
    b.ripple[0] = 1;
    b.ripple[8] = 7;
    b.ripple[9] = 1;
    b.ripple[22] = 1;
    b.keyGlow[3] = 40;
    // Any nonzero value in ring places 0 to 8 sets keyGlow at the same index to 255. Places 9 and
    // 22 seed nothing, and other glows, such as 40 at index 3, are kept.
    b.SeedRipple();
    for (size_t i = 0; i < 126; ++i) {
        const uint8_t want = (i == 0 || i == 8) ? 255 : (i == 3 ? 40 : 0);
        EXPECT_EQ(b.keyGlow[i], want) << "position " << i;
    }
}

TEST(ReactionBuffers, ShiftTurnsTheRingThroughTheCarry) {
    ReactionBuffers b;
    for (size_t i = 0; i < 23; ++i) b.ripple[i] = static_cast<uint8_t>(10 + i);
    b.carry = 99;
    const auto ring = b.ripple;

    // Forward, the carry enters place 0, every place moves up one and place 22 becomes the carry.
    // Backward undoes this exactly.
    b.ShiftRipple(true);
    EXPECT_EQ(b.ripple[0], 99);
    EXPECT_EQ(b.ripple[1], 10);
    EXPECT_EQ(b.ripple[22], 31);
    EXPECT_EQ(b.carry, 32);

    b.ShiftRipple(false);
    EXPECT_EQ(b.ripple, ring);
    EXPECT_EQ(b.carry, 99);

    b.ShiftRipple(false);
    EXPECT_EQ(b.ripple[0], 11);
    EXPECT_EQ(b.ripple[21], 32);
    EXPECT_EQ(b.ripple[22], 99);
    EXPECT_EQ(b.carry, 10);
    b.ShiftRipple(true);
    EXPECT_EQ(b.ripple, ring);

    // 24 places (23 and the carry) bring the ring round.
    for (int i = 0; i < 24; ++i) b.ShiftRipple(true);
    EXPECT_EQ(b.ripple, ring);
    EXPECT_EQ(b.carry, 99);

    b.keyGlow.fill(9);
    // Clears the ring and the carry as well as the glows.
    b.ClearKeyGlow();
    for (uint8_t g : b.keyGlow) EXPECT_EQ(g, 0);
    for (uint8_t r : b.ripple) EXPECT_EQ(r, 0);
    EXPECT_EQ(b.carry, 0);
}

TEST(ReactionBuffers, NewModeRestartsTheRipple) {
    LightEngine engine(7);
    engine.SetLightState(Setting(3, 4, 4, true, false, {255, 255, 255}));
    // RunStep runs one step at once, outside the pacing. After two steps the spot has left place 0
    // and group 0 still glows.
    engine.RunStep(0);
    engine.RunStep(0);
    ASSERT_NE(engine.Reactions().keyGlow[0], 0);
    ASSERT_EQ(engine.Reactions().ripple[0], 0);

    // Another setting in the same mode keeps the ripple going.
    engine.SetLightState(Setting(3, 2, 4, true, false, {1, 2, 3}));
    EXPECT_NE(engine.Reactions().keyGlow[0], 0);
    EXPECT_EQ(engine.Reactions().ripple[2], 1);

    // A new mode clears every glow and resets the ring to a single spot at place 0.
    engine.SetLightState(Setting(4, 2, 4, true, false, {1, 2, 3}));
    for (uint8_t g : engine.Reactions().keyGlow) EXPECT_EQ(g, 0);
    EXPECT_EQ(engine.Reactions().ripple[0], 1);
    for (size_t i = 1; i < 23; ++i) EXPECT_EQ(engine.Reactions().ripple[i], 0) << i;
}

// ---------------------------------------------------------------- pacing

TEST(LightPacing, OneStepPerIntervalOfTheSpeed) {
    // At each of the five speeds, ten periods hold exactly ten due steps and one millisecond less
    // holds only nine.
    const uint32_t periods[] = {56, 46, 36, 26, 14};
    for (uint8_t speed = 0; speed <= 4; ++speed) {
        LightEngine engine(7);
        engine.SetLightState(Setting(2, 4, speed, true, false));
        EXPECT_EQ(RunFor(engine, 5000, periods[speed] * 10), 10) << "speed " << int(speed);
        EXPECT_EQ(RunFor(engine, 9000, periods[speed] * 10 - 1), 9) << "speed " << int(speed);
    }
    // A hostile speed paces like the fastest level.
    LightEngine engine(7);
    engine.SetLightState(Setting(2, 4, 200, true, false));
    EXPECT_EQ(RunFor(engine, 0, 140), 10);
}

TEST(LightPacing, SaysHowLongToSleep) {
    LightEngine engine(7);
    engine.SetLightState(Setting(2, 4, 0, true, false));
    // Before Restart nothing is scheduled, so the first Step only fixes the start. It reports no
    // change and leaves the counter at 0.
    EXPECT_EQ(engine.MsUntilNextStep(1000), 0u);  // not started: the next Step starts
    EXPECT_FALSE(engine.Step(1000));
    EXPECT_EQ(engine.Counter(), 0);
    EXPECT_EQ(engine.MsUntilNextStep(1000), 56u);
    EXPECT_EQ(engine.MsUntilNextStep(1050), 6u);
    EXPECT_FALSE(engine.Step(1055));
    EXPECT_EQ(engine.MsUntilNextStep(1056), 0u);
    EXPECT_TRUE(engine.Step(1056));
    EXPECT_EQ(engine.Counter(), 1);

    // Woken 5 ms late: the beat is kept.
    EXPECT_TRUE(engine.Step(1117));
    EXPECT_EQ(engine.MsUntilNextStep(1117), 51u);

    // A faster speed brings the next step nearer.
    engine.SetLightState(Setting(2, 4, 4, true, false));
    // The next step is now at 1112 + 14 = 1126, which is 9 ms from 1117.
    EXPECT_EQ(engine.MsUntilNextStep(1117), 9u);

    // After a stall the count starts afresh instead of catching up.
    EXPECT_TRUE(engine.Step(60000));
    EXPECT_EQ(engine.MsUntilNextStep(60000), 14u);
    EXPECT_FALSE(engine.Step(60013));
}

TEST(LightPacing, TickCountWrapsRound) {
    LightEngine engine(7);
    engine.SetLightState(Setting(2, 4, 4, true, false));
    // Ticks are uint32_t and wrap past 0xFFFFFFFF during this run, yet all forty steps still come
    // 14 ms apart.
    EXPECT_EQ(RunFor(engine, 0xFFFFFF00u, 14 * 40), 40);
    EXPECT_EQ(engine.Counter(), 40);
    EXPECT_EQ(engine.MsUntilNextStep(0xFFFFFF00u + 14 * 40), 14u);
}

TEST(LightPacing, StepSaysWhetherTheFrameChanged) {
    LightEngine engine(7);
    engine.SetLightState(Setting(9, 1, 4, true, false, {200, 100, 50}));
    engine.Restart(0);
    // In static mode the first step paints the frame and the second paints the same one and
    // reports false. A new brightness changes the frame again, and RunStep at 43 draws the same
    // frame.
    EXPECT_TRUE(engine.Step(14));
    EXPECT_FALSE(engine.Step(28));
    engine.SetLightState(Setting(9, 2, 4, true, false, {200, 100, 50}));
    EXPECT_TRUE(engine.Step(42));
    EXPECT_FALSE(engine.RunStep(43));
}

// ---------------------------------------------------------------- frames by mode

TEST(LightFrames, StaticColour) {
    for (uint8_t mode : {5, 6, 9}) {
        LightEngine engine(7);
        engine.SetLightState(Setting(mode, 1, 4, true, true, {200, 100, 50}));
        RunSteps(engine, 1);
        // Brightness level 1 is 80, so each LED's bytes are 200 * 80 >> 8 = 62, 31 and 15. The
        // multi-colour flag makes no difference in these modes.
        ExpectAll(engine, E(200, 100, 50, 80), "mode " + std::to_string(mode));
        EXPECT_EQ(engine.FrameBytes(), (std::vector<uint8_t>{62, 31, 15, 62, 31, 15, 62, 31, 15, 62, 31,
                                                             15, 62, 31, 15, 62, 31, 15, 62, 31, 15}));
    }
}

TEST(LightFrames, BreathingWheel) {
    LightEngine engine(7);
    engine.SetLightState(Setting(4, 4, 4, true, true));
    // Wheel entry 0 is (255, 1, 0).
    RunSteps(engine, 3);
    // Counter 3: curve 3 at 255 gives 2; colour index still 0.
    ExpectAll(engine, E(255, 1, 0, 2), "3 steps");

    LightEngine longer(7);
    longer.SetLightState(Setting(4, 4, 4, true, true));
    // The colour index gains 16 with each breath of 128 steps, and entry 16 is (255, 81, 0).
    // Twelve breaths of 16 reach 192, which wraps to 0.
    RunSteps(longer, 128 + 64);
    // One breath done (colour index 16), counter 64 at the top.
    EXPECT_EQ(longer.Counter(), 64);
    EXPECT_EQ(longer.ColourIndex(), 16);
    ExpectAll(longer, E(255, 81, 0, 254), "192 steps");

    // Twelve breaths bring the wheel colour round.
    RunSteps(longer, 128 * 10 + 64, 900000);
    EXPECT_EQ(longer.Counter(), 0);
    EXPECT_EQ(longer.ColourIndex(), 0);
}

TEST(LightFrames, BreathingBackwardInItsOwnColour) {
    LightEngine engine(7);
    engine.SetLightState(Setting(4, 2, 4, false, false, {10, 20, 30}));
    RunSteps(engine, 1);
    // Backward from 0 wraps to 127, where the curve is 0.
    EXPECT_EQ(engine.Counter(), 127);
    ExpectAll(engine, E(10, 20, 30, 0), "1 step");
    RunSteps(engine, 64, 200000);
    EXPECT_EQ(engine.Counter(), 63);
    ExpectAll(engine, E(10, 20, 30, 134), "65 steps");  // 255 * 135 >> 8
    RunSteps(engine, 63, 300000);
    EXPECT_EQ(engine.Counter(), 0);
    // The colour index still advances after a full breath, even though this mode shows its own
    // colour.
    EXPECT_EQ(engine.ColourIndex(), 16);
    ExpectAll(engine, E(10, 20, 30, 0), "128 steps");
}

TEST(LightFrames, BreathingFourColours) {
    LightEngine engine(7);
    // The multi-colour flag and the own colour play no part.
    engine.SetLightState(Setting(10, 4, 4, true, true, {1, 2, 3}));
    // Entry 0 of kFourColours shows first. After each breath of 128 steps the next colour is used,
    // and four breaths bring it back round.
    RunSteps(engine, 64);
    ExpectAll(engine, E(0, 255, 180, 254), "64 steps");
    RunSteps(engine, 128, 200000);
    ExpectAll(engine, E(0, 255, 0, 254), "192 steps");
    RunSteps(engine, 128 * 3, 300000);
    EXPECT_EQ(engine.ColourIndex(), 0);
    ExpectAll(engine, E(0, 255, 180, 254), "4 breaths later");
}

TEST(LightFrames, ColourCycle) {
    LightEngine engine(7);
    engine.SetLightState(Setting(2, 3, 4, true, false));
    // The counter indexes the wheel directly: after 40 steps it shows entry 40, (146, 255, 0), at
    // level 3's brightness of 195. 192 steps in all bring the counter back to 0.
    RunSteps(engine, 40);
    ExpectAll(engine, E(146, 255, 0, 195), "40 steps forward");
    RunSteps(engine, 152, 200000);
    EXPECT_EQ(engine.Counter(), 0);

    LightEngine back(7);
    back.SetLightState(Setting(2, 3, 4, false, false));
    // Backward from 0 lands on entry 191, (255, 0, 2).
    RunSteps(back, 1);
    ExpectAll(back, E(255, 0, 2, 195), "1 step backward");
}

TEST(LightFrames, WaveInWheelColours) {
    LightEngine engine(7);
    engine.SetLightState(Setting(0, 4, 4, true, true));
    // LED 0 shows entry 6, LED 3 entry 27 and LED 6 entry 48. Brightness 255 becomes the level
    // unchanged.
    RunSteps(engine, 5);
    // LED i shows wheel entry (5 + 1 + 7 i) mod 192.
    ExpectLeds(engine, {{0, E(255, 18, 0, 255)}, {3, E(255, 200, 0, 255)}, {6, E(69, 255, 0, 255)}},
               "5 steps");
    RunSteps(engine, 187, 200000);
    EXPECT_EQ(engine.Counter(), 0);
    // LED 0: entry 1, LED 1: entry 8.
    ExpectLeds(engine, {{0, E(255, 3, 0, 255)}, {1, E(255, 26, 0, 255)}}, "192 steps");
}

TEST(LightFrames, WaveInOneColour) {
    LightEngine engine(7);
    engine.SetLightState(Setting(1, 4, 4, true, false, {0, 0, 200}));
    // For example, LED 0 reads wave entry 2 (27), giving 255 * 27 >> 8 = 26, and LED 6 reads entry
    // 44 (234), giving 233.
    RunSteps(engine, 1);
    // LED i at 255 * wave[(1 + 1 + 7 i) mod 96] >> 8.
    ExpectLeds(engine, {{0, E(0, 0, 200, 26)}, {1, E(0, 0, 200, 48)}, {6, E(0, 0, 200, 233)}}, "1 step");
    RunSteps(engine, 60, 200000);
    EXPECT_EQ(engine.Counter(), 61);
    ExpectLeds(engine, {{0, E(0, 0, 200, 163)}, {5, E(0, 0, 200, 23)}}, "61 steps");
    RunSteps(engine, 35, 300000);
    // 96 steps in all bring the counter round the wave curve.
    EXPECT_EQ(engine.Counter(), 0);
}

TEST(LightFrames, RippleInOneColour) {
    LightEngine engine(7);
    engine.SetLightState(Setting(3, 4, 4, true, false, {255, 255, 255}));
    // In one colour, each group's level is its glow scaled by 255, so 215, 175 and 135 give 214,
    // 174 and 134. A group seeded in the current step already shows one fade.
    RunSteps(engine, 3);
    // The spot lit groups 0, 1, 2 one step apart: glow 255 fades 215, 175, 135.
    ExpectLeds(engine,
               {{0, E(255, 255, 255, 134)},
                {1, E(255, 255, 255, 174)},
                {2, E(255, 255, 255, 214)},
                {3, E(255, 255, 255, 0)},
                {6, E(255, 255, 255, 0)}},
               "3 steps");
    EXPECT_EQ(engine.Reactions().ripple[3], 1);

    // The spot goes round 24 places: at step 25 it lights group 0 again,
    // and every other group has faded out.
    RunSteps(engine, 21, 200000);
    EXPECT_EQ(engine.Reactions().ripple[0], 1);
    RunSteps(engine, 1, 300000);
    ExpectLeds(engine, {{0, E(255, 255, 255, 214)}, {1, E(255, 255, 255, 0)}, {6, E(255, 255, 255, 0)}},
               "25 steps");
}

TEST(LightFrames, RippleInWheelColoursAndOnlyItsLeds) {
    LightEngine engine(7);
    engine.SetLightState(Setting(3, 4, 4, true, true));
    RunSteps(engine, 1);
    // Counter 1, then 12 more per group: group 0 entry 13, group 6 entry 85.
    ExpectLeds(engine, {{0, E(255, 57, 0, 214)}, {6, E(0, 255, 129, 0)}}, "1 step");
    // After the step the counter stands at 109, which is 1 plus 12 for each of the nine groups.
    EXPECT_EQ(engine.Counter(), 109);

    // 19 LEDs: groups 7 and 8 reach LEDs 9-11, group 0 LED 18 as well.
    LightEngine wide(19);
    wide.SetLightState(Setting(3, 4, 4, true, false, {0, 100, 0}));
    // Nine unpaced steps seed groups 0 to 8 in turn.
    for (int i = 0; i < 9; ++i) wide.RunStep(0);
    // Group 8 was seeded last (glow 215), group 7 before it (175), group 0
    // first (faded to 9). LED 9 belongs to groups 7 and 8; the later wins.
    ExpectLeds(wide,
               {{8, E(0, 100, 0, 214)},
                {10, E(0, 100, 0, 214)},
                {7, E(0, 100, 0, 174)},
                {11, E(0, 100, 0, 174)},
                {9, E(0, 100, 0, 214)},
                {0, E(0, 100, 0, 8)},
                {18, E(0, 100, 0, 8)}},
               "9 steps");
}

TEST(LightFrames, BlinkInWheelColours) {
    LightEngine engine(7);
    engine.SetLightState(Setting(8, 4, 4, true, true));
    // Steps at 10014, 10028, ...; the first finds the last toggle (0) long past.
    RunSteps(engine, 1, 10000);
    // The first on phase already shows wheel entry 16, (255, 81, 0).
    EXPECT_TRUE(engine.BlinkOn());
    ExpectAll(engine, E(255, 81, 0, 255), "on");
    EXPECT_EQ(engine.LastToggleTick(), 10014u);

    // 1400 ms on: 100 more steps, then off.
    LightEngine again(7);
    again.SetLightState(Setting(8, 4, 4, true, true));
    // Steps land at 10014 to 11400. 11400 is 1386 ms after the toggle, short of the 1400 ms half
    // period.
    RunSteps(again, 100, 10000);
    ExpectAll(again, E(255, 81, 0, 255), "still on at 11400");
    again.Step(11414);
    EXPECT_FALSE(again.BlinkOn());
    ExpectAll(again, E(0, 0, 0, 0), "off at 11414");
    for (uint32_t t = 11415; t <= 12814; ++t) again.Step(t);
    EXPECT_TRUE(again.BlinkOn());
    // Each on phase moves 16 further round the wheel, and entry 32 is (248, 255, 0).
    ExpectAll(again, E(248, 255, 0, 255), "on again at 12814 in the next colour");
}

TEST(LightFrames, BlinkSlowestInItsOwnColour) {
    LightEngine engine(7);
    engine.SetLightState(Setting(8, 0, 0, true, false, {9, 8, 7}));
    // Level 0 means brightness 30, 56 ms steps and a 5600 ms half period. So the LEDs turn on at
    // 100056 and off at 100056 + 5600 = 105656.
    engine.Restart(100000);
    engine.Step(100056);
    ExpectAll(engine, E(9, 8, 7, 30), "on");
    // 5600 ms later, at a step of 56 ms.
    for (uint32_t t = 100057; t < 105656; ++t) engine.Step(t);
    EXPECT_TRUE(engine.BlinkOn());
    engine.Step(105656);
    EXPECT_FALSE(engine.BlinkOn());
    ExpectAll(engine, E(0, 0, 0, 0), "off");
}

TEST(LightFrames, BlinkShowsEachOfTheFourColours) {
    LightEngine engine(7);
    engine.SetLightState(Setting(11, 4, 4, true, false, {1, 2, 3}));
    const Rgb want[] = {{0, 255, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 180}, {0, 255, 0}};
    uint32_t t = 10000;
    for (int n = 0; n < 5; ++n) {
        // Called directly with ticks 1400 ms apart, so each call toggles. The index advances
        // before each on phase, so the first shows kFourColours[1] and the fifth wraps back to it;
        // the own colour plays no part.
        engine.StepBlinkFourColours(t);
        EXPECT_TRUE(engine.BlinkOn());
        ExpectAll(engine, E(want[n].red, want[n].green, want[n].blue, 255), "on phase " + std::to_string(n));
        t += 1400;
        engine.StepBlinkFourColours(t);
        EXPECT_FALSE(engine.BlinkOn());
        t += 1400;
    }
}

TEST(LightFrames, LightsOff) {
    LightEngine engine(7);
    engine.SetLightState(Setting(9, 4, 4, true, false, {255, 255, 255}));
    engine.RunStep(0);
    engine.SetLightState(Setting(7, 4, 4, true, false, {255, 255, 255}));
    // Dropping to mode 7 after a lit frame counts as a change and blanks every LED.
    EXPECT_TRUE(engine.RunStep(1));
    ExpectAll(engine, E(0, 0, 0, 0), "mode 7");
    EXPECT_EQ(engine.FrameBytes(), std::vector<uint8_t>(21, 0));
}

// ---------------------------------------------------------------- custom lights

LightEffectStep Record(uint8_t mode, uint8_t brightness, uint8_t speed, Rgb colour, uint32_t time,
                       uint8_t multi = 0) {
    // Direction is fixed at 1, and time is how long the step plays in milliseconds.
    LightEffectStep r;
    r.mode = mode;
    r.brightness = brightness;
    r.speed = speed;
    r.direction = 1;
    r.multiColor = multi;
    r.red = colour.red;
    r.green = colour.green;
    r.blue = colour.blue;
    r.time = time;
    return r;
}

TEST(LightCustom, PlaysEachStepForItsTimeAtItsOwnSpeed) {
    LightEngine engine(7);
    engine.SetLightState(Setting(12, 0, 0, true, false));
    // In an effect list, pattern 4 draws a static colour, 0 breathes, 5 waves and 3 is not a known
    // pattern.
    engine.SetEffectList({Record(4, 4, 4, {1, 2, 3}, 100), Record(4, 0, 0, {9, 9, 9}, 1000)});
    // The first step paces at 14 ms and plays from its first run (at 14) for 100 ms.
    EXPECT_EQ(RunFor(engine, 0, 112), 8);
    EXPECT_EQ(engine.EffectIndex(), 0u);
    ExpectAll(engine, E(1, 2, 3, 255), "first step");
    // At 126, 112 ms have passed since 14, so the list moves on. The new step's level-0 brightness
    // gives 30, and its 56 ms pace puts the next run at 182, which is 55 ms from 127.
    engine.Step(126);
    EXPECT_EQ(engine.EffectIndex(), 1u);
    ExpectAll(engine, E(9, 9, 9, 30), "second step");
    EXPECT_EQ(engine.MsUntilNextStep(127), 55u);

    // Round to the first again after the second's 1000 ms.
    for (uint32_t t = 127; t <= 1200; ++t) engine.Step(t);
    EXPECT_EQ(engine.EffectIndex(), 0u);
    ExpectAll(engine, E(1, 2, 3, 255), "first step again");
}

TEST(LightCustom, PatternsEmptyListsAndUnknownModes) {
    LightEngine engine(7);
    engine.SetLightState(Setting(20, 4, 4, true, false));
    engine.SetLedColour(2, 0xFFFFFFFF);
    // Mode 20 with no effect list blanks the frame, including LED 2 that was set white, and
    // reports a change.
    EXPECT_TRUE(engine.RunStep(0));
    ExpectAll(engine, E(0, 0, 0, 0), "empty list");

    // Breathing at a hostile brightness plays at full light.
    engine.SetEffectList({Record(0, 200, 4, {0, 50, 0}, 100000)});
    // 64 steps reach the curve's top, where the clamped brightness of 255 gives 254.
    for (int i = 0; i < 64; ++i) engine.RunStep(0);
    ExpectAll(engine, E(0, 50, 0, 254), "breathing");

    engine.SetEffectList({Record(5, 4, 4, {}, 100000, 1)});
    engine.RunStep(0);
    // The wave's counter goes on from 64: LED 0 at entry 66 = (0, 255, 5).
    ExpectLeds(engine, {{0, E(0, 255, 5, 255)}, {1, E(0, 255, 32, 255)}}, "wave");

    // A step of an unknown pattern leaves the frame as it was.
    const LedFrame before = engine.Frame();
    engine.SetEffectList({Record(3, 4, 4, {7, 7, 7}, 100000)});
    // A step with the unknown pattern reports no change.
    EXPECT_FALSE(engine.RunStep(0));
    EXPECT_EQ(engine.Frame(), before);

    // Hostile speed in a step paces like level 4.
    engine.SetEffectList({Record(4, 4, 250, {7, 7, 7}, 100000)});
    // Speed 250 clamps to 14 ms, so ten steps fit in 140 ms.
    EXPECT_EQ(RunFor(engine, 500, 140), 10);
    ExpectAll(engine, E(7, 7, 7, 255), "static");
}

// ---------------------------------------------------------------- hostile state

TEST(LightHostile, CountersLeftByAnotherModeStayInTheirTables) {
    // Colour cycle backward leaves the counter at 191; breathing backward
    // must not read its 128-entry curve there.
    LightEngine engine(7);
    engine.SetLightState(Setting(2, 4, 4, false, false));
    // One backward step from 0 leaves the counter at 191.
    engine.RunStep(0);
    ASSERT_EQ(engine.Counter(), 191);
    engine.SetLightState(Setting(4, 4, 4, false, false, {5, 5, 5}));
    // Breathing backward steps from 191 to 127, inside its 128-entry curve, where the level is 0.
    engine.RunStep(0);
    EXPECT_EQ(engine.Counter(), 127);
    ExpectAll(engine, E(5, 5, 5, 0), "breathing after colour cycle");

    // A wheel blink leaves colour index 16; the four-colour effects start at their first colour.
    LightEngine blink(7);
    blink.SetLightState(Setting(8, 4, 4, true, true));
    // StepBlink is called straight, without pacing.
    blink.StepBlink(10000);
    ASSERT_EQ(blink.ColourIndex(), 16);
    blink.SetLightState(Setting(10, 4, 4, true, true));
    // After this step the counter is 1, and curve entry 1 at brightness 255 gives level 0.
    blink.RunStep(0);
    ExpectAll(blink, E(0, 255, 180, 0), "four colours after a wheel blink");
    EXPECT_EQ(blink.ColourIndex(), 0);

    // The ripple's byte counter (up to 255) in a backward wave.
    LightEngine ripple(7);
    ripple.SetLightState(Setting(3, 4, 4, true, true));
    ripple.RunStep(0);
    ripple.RunStep(0);
    // Each ripple step adds 1 plus 12 per group, so two steps carry the counter past 191.
    ASSERT_GE(ripple.Counter(), 192);
    ripple.SetLightState(Setting(1, 4, 4, false, false, {1, 1, 1}));
    ripple.RunStep(0);
    // The backward wave brings it to 95, the top of its 96-entry curve.
    EXPECT_EQ(ripple.Counter(), 95);
}

TEST(LightHostile, LevelsAboveTheTableClampToTheTop) {
    LightEngine engine(7);
    LightState s = Setting(9, 255, 255, true, false, {100, 100, 100});
    s.direction = 0xFF;
    s.multiColour = 0xFF;
    engine.SetLightState(s);
    engine.RunStep(0);
    // Brightness 255 lights at level 255, the same as level 4.
    ExpectAll(engine, E(100, 100, 100, 255), "static at brightness 255");
    // RunStep leaves pacing unstarted, so a step is still due. After Restart, speed 255 paces at
    // 14 ms.
    EXPECT_EQ(engine.MsUntilNextStep(0), 0u);
    engine.Restart(0);
    EXPECT_EQ(engine.MsUntilNextStep(0), 14u);
    // The original setting is kept as given.
    EXPECT_EQ(engine.GetLightState().brightness, 255);
}

}  // namespace
