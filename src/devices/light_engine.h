#pragma once

// The software light engine of a device: from the device's light setting it
// computes, step by step, the colour of each LED, and paces the steps by the
// setting's speed. Time comes in as a millisecond tick (a wrapping 32-bit
// clock value) on every call, so the engine never reads a clock or sleeps;
// the thread that drives it asks MsUntilNextStep how long to wait.
//
// Not synchronised: the owner serialises calls (the light thread and the
// thread that changes the setting share one lock around the engine).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "devices/led_frame.h"
#include "devices/light_reactions.h"
#include "devices/light_state.h"
#include "devices/light_tables.h"
#include "profile/basic_profile_data.h"

namespace nurak::devices {

// The effect steps a light mode can select.
enum class LightStep : uint8_t {
    Wave,
    ColourCycle,
    Ripple,
    BreathingWheel,
    StaticColour,
    LightsOff,
    Blink,
    BreathingFourColours,
    BlinkFourColours,
    CustomEffect,  // plays the custom light's effect list
};

const char* LightStepName(LightStep step);

// Light mode to step, per device kind.
using LightModeTable = LightStep (*)(uint8_t mode);

// The mouse's modes: 0-11 its own effects, 12 and up a custom light.
LightStep MouseLightStep(uint8_t mode);

// LED indices lit by each of the ripple's nine groups; kNoLed fills a group
// of fewer LEDs.
inline constexpr uint8_t kNoLed = 255;
inline constexpr std::array<std::array<uint8_t, 3>, 9> kMouseRippleGroups = {{{0, 18, 18},
                                                                              {1, kNoLed, 17},
                                                                              {2, kNoLed, 16},
                                                                              {3, kNoLed, 15},
                                                                              {4, kNoLed, 14},
                                                                              {5, kNoLed, 13},
                                                                              {6, kNoLed, 12},
                                                                              {7, 9, 11},
                                                                              {8, 9, 10}}};

// How the custom light effect's steps play, by their mode byte.
enum class CustomEffectMode : uint8_t {
    Breathing = 0,
    ColourCycle = 1,
    Blinking = 2,
    StaticColour = 4,
    Wave = 5,
};

class LightEngine {
  public:
    // `ledCount` above kMaxLedCount is cut to it.
    explicit LightEngine(size_t ledCount, LightModeTable modes = MouseLightStep);

    size_t LedCount() const { return frame_.size(); }

    // Takes a new setting. A change of mode clears the reaction buffers and
    // seeds the first ring position, so a ripple starts from its first group.
    // Out-of-range levels are kept as given and clamped where they are used.
    void SetLightState(const LightState& state);
    const LightState& GetLightState() const { return state_; }

    // The effect list of the custom light the mode names; playback starts
    // again from its first step.
    void SetEffectList(std::vector<profile::LightEffectStep> list);
    size_t EffectIndex() const { return effectIndex_; }

    // --- Pacing. Steps are due every StepPeriodMs(speed) milliseconds; while
    // a custom light plays, its current step's speed sets the pace.

    // Counts the next period from `now`.
    void Restart(uint32_t now);
    // Milliseconds from `now` until the next step is due; 0 when it is due
    // (or the engine has not started, which the next Step does).
    uint32_t MsUntilNextStep(uint32_t now) const;
    // Runs the mode's step when it is due. The first call only starts the
    // count. Returns whether the frame changed.
    bool Step(uint32_t now);
    // Runs the mode's step at once, whatever the pace; returns whether the
    // frame changed.
    bool RunStep(uint32_t now);

    // --- The steps, on the current setting. Counters move forward when the
    // direction flag is set, backward otherwise.

    // Breathes along the curve; each full breath moves to the next colour of
    // the wheel (multi-colour) or keeps the setting's colour.
    void StepBreathingWheel();
    // Breathes through the four fixed colours, one per breath.
    void StepBreathingFourColours();
    void StepStaticColour();
    // All LEDs walk the colour wheel together.
    void StepColourCycle();
    // On and off by the blink half-period of the speed; each time it comes
    // on it moves on to the next wheel colour (multi-colour) or keeps the
    // setting's colour.
    void StepBlink(uint32_t now);
    // Blinks through the four fixed colours, the next one each time it comes on.
    void StepBlinkFourColours(uint32_t now);
    void StepLightsOff();
    // LED i shows the wheel (multi-colour) or the wave curve 7 entries ahead
    // of LED i - 1.
    void StepWave();
    // A lit spot travels along the ring through the nine LED groups, each
    // group fading after it passes.
    void StepRipple();
    // Plays the effect list: each of its steps for its play time in ms; an
    // empty list turns the lights off.
    void StepCustomEffect(uint32_t now);

    // --- The frame.
    const LedFrame& Frame() const { return frame_; }
    // red | green << 8 | blue << 16 | level << 24; a bad index is ignored
    // (and reads 0).
    void SetLedColour(int index, uint32_t value);
    uint32_t GetLedColour(int index) const;
    // The frame as the device takes it: three bytes per LED.
    std::vector<uint8_t> FrameBytes() const { return EncodeLightFrame(frame_); }
    size_t FrameBytes(std::span<uint8_t> out) const { return EncodeLightFrame(frame_, out); }

    // --- State, for the device's page and for tests.
    uint8_t Counter() const { return step_; }
    uint8_t ColourIndex() const { return colourIndex_; }
    bool BlinkOn() const { return blinkOn_; }
    uint32_t LastToggleTick() const { return lastToggleTick_; }
    const ReactionBuffers& Reactions() const { return reactions_; }
    ReactionBuffers& Reactions() { return reactions_; }

  private:
    void Breathing(const LightState& s, bool fourColours);
    void Blink(const LightState& s, uint32_t now, bool fourColours);
    void ColourCycle(const LightState& s);
    void StaticColour(const LightState& s);
    void Wave(const LightState& s);
    void Ripple(const LightState& s);
    void LightsOff();

    uint8_t EffectiveSpeed() const;
    bool PlaysCustomEffect() const;
    uint8_t WheelIndex();
    uint8_t FourColourIndex();
    void Put(size_t index, Rgb colour, uint8_t level);
    void Fill(Rgb colour, uint8_t level);

    LightModeTable modes_;
    LightState state_;
    LedFrame frame_;
    ReactionBuffers reactions_;
    bool changed_ = false;

    uint8_t step_ = 0;         // the effect counter
    uint8_t colourIndex_ = 0;  // wheel entry or fixed colour in use
    bool blinkOn_ = false;
    uint32_t lastToggleTick_ = 0;

    std::vector<profile::LightEffectStep> effectList_;
    size_t effectIndex_ = 0;
    bool recordStarted_ = false;
    uint32_t recordStartTick_ = 0;

    bool started_ = false;
    uint32_t lastStepTick_ = 0;
};

}  // namespace nurak::devices
