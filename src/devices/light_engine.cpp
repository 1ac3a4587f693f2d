/*
 * Computes LED colours step by step from a light setting, and paces those steps against a
 * millisecond tick that the caller passes in. Step checks whether a period has passed and then
 * calls RunStep. RunStep maps the setting's mode through the mode table to one effect routine, and
 * that routine rewrites the frame through Put. Every effect shares the step counter, the colour
 * index and the blink state, so a change of mode carries their values over. For a custom light,
 * StepCustomEffect walks the effect list and feeds each entry, turned into a LightState, to those
 * same effect routines.
 */
#include "devices/light_engine.h"

#include <algorithm>
#include <utility>

namespace nurak::devices {

namespace {

bool Forward(const LightState& s) {
    return s.direction != 0;
}
Rgb OwnColour(const LightState& s) {
    return {s.red, s.green, s.blue};
}

uint8_t Scale(uint8_t level, uint8_t factor) {
    return static_cast<uint8_t>(level * factor >> 8);
}

// A custom light step as a setting the effect steps understand.
LightState RecordState(const profile::LightEffectStep& r) {
    LightState s;
    s.mode = r.mode;
    s.brightness = r.brightness;
    s.speed = r.speed;
    s.direction = r.direction;
    s.multiColour = r.multiColor;
    s.red = r.red;
    s.green = r.green;
    s.blue = r.blue;
    return s;
}

}  // namespace

const char* LightStepName(LightStep step) {
    switch (step) {
        case LightStep::Wave:
            return "StepWave";
        case LightStep::ColourCycle:
            return "StepColourCycle";
        case LightStep::Ripple:
            return "StepRipple";
        case LightStep::BreathingWheel:
            return "StepBreathingWheel";
        case LightStep::StaticColour:
            return "StepStaticColour";
        case LightStep::LightsOff:
            return "StepLightsOff";
        case LightStep::Blink:
            return "StepBlink";
        case LightStep::BreathingFourColours:
            return "StepBreathingFourColours";
        case LightStep::BlinkFourColours:
            return "StepBlinkFourColours";
        case LightStep::CustomEffect:
            return "StepCustomEffect";
    }
    // Reached only for a value outside the enum's named steps.
    return "?";
}

LightStep MouseLightStep(uint8_t mode) {
    switch (mode) {
        // Modes 0 and 1 both give Wave, and 5, 6 and 9 all give a static colour; 12 and above play
        // the custom effect list.
        case 0:
        case 1:
            return LightStep::Wave;
        case 2:
            return LightStep::ColourCycle;
        case 3:
            return LightStep::Ripple;
        case 4:
            return LightStep::BreathingWheel;
        case 5:
        case 6:
        case 9:
            return LightStep::StaticColour;
        case 7:
            return LightStep::LightsOff;
        case 8:
            return LightStep::Blink;
        case 10:
            return LightStep::BreathingFourColours;
        case 11:
            return LightStep::BlinkFourColours;
        default:
            return LightStep::CustomEffect;
    }
}

LightEngine::LightEngine(size_t ledCount, LightModeTable modes)
    : modes_(modes ? modes : MouseLightStep), frame_(std::min(ledCount, kMaxLedCount)) {
    // Seeds ring position 0 so that a ripple which starts before any mode change has a spot to
    // carry.
    reactions_.ripple[0] = 1;
}

void LightEngine::SetLightState(const LightState& state) {
    // Only a change of mode resets the reaction buffers; a new colour or speed in the same mode
    // keeps a running ripple going.
    if (state.mode != state_.mode) {
        reactions_.ClearKeyGlow();
        reactions_.ripple[0] = 1;
    }
    state_ = state;
}

void LightEngine::SetEffectList(std::vector<profile::LightEffectStep> list) {
    effectList_ = std::move(list);
    effectIndex_ = 0;
    recordStarted_ = false;
}

// --- Pacing

void LightEngine::Restart(uint32_t now) {
    started_ = true;
    lastStepTick_ = now;
}

bool LightEngine::PlaysCustomEffect() const {
    return modes_(state_.mode) == LightStep::CustomEffect && !effectList_.empty();
}

uint8_t LightEngine::EffectiveSpeed() const {
    if (!PlaysCustomEffect()) return state_.speed;
    // The index is guarded here because this const method cannot wrap it; StepCustomEffect wraps
    // it on its next run.
    const size_t index = effectIndex_ < effectList_.size() ? effectIndex_ : 0;
    return effectList_[index].speed;
}

uint32_t LightEngine::MsUntilNextStep(uint32_t now) const {
    // Returning 0 makes the driver call Step at once, and that first call starts the count.
    if (!started_) return 0;
    const uint32_t period = StepPeriodMs(EffectiveSpeed());
    // Unsigned subtraction keeps elapsed right across the 32-bit tick wrapping round.
    const uint32_t elapsed = now - lastStepTick_;
    return elapsed >= period ? 0 : period - elapsed;
}

bool LightEngine::Step(uint32_t now) {
    if (!started_) {
        Restart(now);
        return false;
    }
    const uint32_t period = StepPeriodMs(EffectiveSpeed());
    const uint32_t elapsed = now - lastStepTick_;
    // Worked case with period 100 and the last step at 1000: now 1130 gives elapsed 130, so the
    // next beat is counted from 1100. Now 1500 gives elapsed 500, which is at least twice the
    // period, so counting starts again from 1500.
    if (elapsed < period) return false;
    // Keep to the beat when woken a little late; after a stall (a closed
    // device, a suspended machine) count afresh instead of catching up.
    lastStepTick_ = elapsed < 2 * period ? lastStepTick_ + period : now;
    return RunStep(now);
}

bool LightEngine::RunStep(uint32_t now) {
    // Cleared before the step so that the result reports only changes Put makes during this step.
    changed_ = false;
    switch (modes_(state_.mode)) {
        case LightStep::Wave:
            Wave(state_);
            break;
        case LightStep::ColourCycle:
            ColourCycle(state_);
            break;
        case LightStep::Ripple:
            Ripple(state_);
            break;
        case LightStep::BreathingWheel:
            Breathing(state_, false);
            break;
        case LightStep::StaticColour:
            StaticColour(state_);
            break;
        case LightStep::LightsOff:
            LightsOff();
            break;
        case LightStep::Blink:
            Blink(state_, now, false);
            break;
        case LightStep::BreathingFourColours:
            Breathing(state_, true);
            break;
        case LightStep::BlinkFourColours:
            Blink(state_, now, true);
            break;
        case LightStep::CustomEffect:
            StepCustomEffect(now);
            break;
    }
    return changed_;
}

// --- Steps

void LightEngine::StepBreathingWheel() {
    Breathing(state_, false);
}
void LightEngine::StepBreathingFourColours() {
    Breathing(state_, true);
}
void LightEngine::StepStaticColour() {
    StaticColour(state_);
}
void LightEngine::StepColourCycle() {
    ColourCycle(state_);
}
void LightEngine::StepBlink(uint32_t now) {
    Blink(state_, now, false);
}
void LightEngine::StepBlinkFourColours(uint32_t now) {
    Blink(state_, now, true);
}
void LightEngine::StepLightsOff() {
    LightsOff();
}
void LightEngine::StepWave() {
    Wave(state_);
}
void LightEngine::StepRipple() {
    Ripple(state_);
}

// The colour index is shared by the wheel effects (0-191) and the
// four-colour effects (0-3); one left by the other kind restarts at 0.
uint8_t LightEngine::WheelIndex() {
    if (colourIndex_ >= kWheelSize) colourIndex_ = 0;
    return colourIndex_;
}

uint8_t LightEngine::FourColourIndex() {
    if (colourIndex_ >= kFourColours.size()) colourIndex_ = 0;
    return colourIndex_;
}

void LightEngine::Breathing(const LightState& s, bool fourColours) {
    // step_ coming back to 0 marks a finished breath, and only then does the colour move on: by 16
    // wheel entries, or to the next of the four fixed colours.
    step_ = CycleStep(Forward(s), kBreathingSteps, step_, 1);
    if (step_ == 0) {
        colourIndex_ = fourColours ? CycleStep(true, kFourColours.size(), colourIndex_, 1)
                                   : CycleStep(true, kWheelSize, colourIndex_, 16);
    }
    Rgb colour;
    if (fourColours) {
        colour = kFourColours[FourColourIndex()];
    } else {
        colour = s.multiColour ? kColourWheel[WheelIndex()] : OwnColour(s);
    }
    // The curve value at this step, scaled by the brightness, gives the level for every LED.
    Fill(colour, Scale(kBreathingCurve[step_], BrightnessOf(s.brightness)));
}

void LightEngine::Blink(const LightState& s, uint32_t now, bool fourColours) {
    // lastToggleTick_ starts at 0, so the first toggle comes once the tick reaches one
    // half-period.
    if (now - lastToggleTick_ >= BlinkHalfPeriodMs(s.speed)) {
        blinkOn_ = !blinkOn_;
        lastToggleTick_ = now;
        // The colour moves on as the light comes on: moving on at every
        // toggle would show only every second colour (two of the four).
        if (blinkOn_) {
            colourIndex_ = fourColours ? CycleStep(true, kFourColours.size(), colourIndex_, 1)
                                       : CycleStep(true, kWheelSize, colourIndex_, 16);
        }
    }
    if (!blinkOn_) {
        // The off half of a blink blacks out every LED, whatever the colour.
        Fill({}, 0);
        return;
    }
    Rgb colour;
    if (fourColours) {
        colour = kFourColours[FourColourIndex()];
    } else {
        colour = s.multiColour ? kColourWheel[WheelIndex()] : OwnColour(s);
    }
    Fill(colour, BrightnessOf(s.brightness));
}

void LightEngine::ColourCycle(const LightState& s) {
    step_ = CycleStep(Forward(s), kWheelSize, step_, 1);
    Fill(kColourWheel[step_], BrightnessOf(s.brightness));
}

void LightEngine::StaticColour(const LightState& s) {
    Fill(OwnColour(s), BrightnessOf(s.brightness));
}

void LightEngine::LightsOff() {
    Fill({}, 0);
}

void LightEngine::Wave(const LightState& s) {
    const uint8_t brightness = BrightnessOf(s.brightness);
    if (s.multiColour) {
        step_ = CycleStep(Forward(s), kWheelSize, step_, 1);
        for (size_t i = 0; i < frame_.size(); ++i) {
            // Each LED is 7 wheel entries ahead of the one before it: at step_ 10, LED 2 shows
            // entry 10 + 1 + 14 = 25.
            Put(i, kColourWheel[(step_ + 1 + 7 * i) % kWheelSize], brightness);
        }
        return;
    }
    step_ = CycleStep(Forward(s), kWaveSteps, step_, 1);
    const Rgb colour = OwnColour(s);
    for (size_t i = 0; i < frame_.size(); ++i) {
        // The same 7-entry offset indexes the wave curve, modulo kWaveSteps, which sets each LED's
        // share of the brightness.
        Put(i, colour, Scale(brightness, kWaveCurve[(step_ + 1 + 7 * i) % kWaveSteps]));
    }
}

void LightEngine::Ripple(const LightState& s) {
    const uint8_t brightness = BrightnessOf(s.brightness);
    step_ = CycleStep(Forward(s), kWheelSize, step_, 1);
    // Seeding happens before the shift, so a spot lights its current group at full glow and then
    // moves one place along the ring.
    reactions_.SeedRipple();
    reactions_.ShiftRipple(Forward(s));
    for (size_t g = 0; g < kMouseRippleGroups.size(); ++g) {
        // Decay runs for every group on every step, so groups the spot has left fade out at the
        // DecayKeyGlow rates.
        reactions_.DecayKeyGlow(g, s.mode != 0);
        Rgb colour = OwnColour(s);
        if (s.multiColour) {
            // Each group moves the counter on by 12 as a byte; 192-255 reuse
            // the start of the wheel.
            step_ = static_cast<uint8_t>(step_ + 12);
            // Example: step_ 185 + 12 = 197, which reads entry 5; step_ 250 + 12 wraps as a byte
            // to 6.
            colour = kColourWheel[step_ < kWheelSize ? step_ : step_ - kWheelSize];
        }
        // The group's fading glow scales the brightness, so a group with glow 0 is written as
        // black.
        const uint8_t level = Scale(brightness, reactions_.keyGlow[g]);
        for (const uint8_t led : kMouseRippleGroups[g]) {
            // kNoLed padding, and LED indices beyond a shorter frame, are skipped.
            if (led != kNoLed && led < frame_.size()) Put(led, colour, level);
        }
    }
}

void LightEngine::StepCustomEffect(uint32_t now) {
    if (effectList_.empty()) {
        LightsOff();
        return;
    }
    // Wraps the index if it somehow lies past the end of the list; the step then restarts timing
    // from the first entry.
    if (effectIndex_ >= effectList_.size()) {
        effectIndex_ = 0;
        recordStarted_ = false;
    }
    // The first run only notes the start time. After that, an entry is played until its `time` in
    // ms has passed since it began, and then the next one follows, wrapping to the first.
    if (!recordStarted_) {
        recordStarted_ = true;
        recordStartTick_ = now;
    } else if (now - recordStartTick_ >= effectList_[effectIndex_].time) {
        effectIndex_ = (effectIndex_ + 1) % effectList_.size();
        recordStartTick_ = now;
    }
    const profile::LightEffectStep& record = effectList_[effectIndex_];
    // The entry's own speed, direction and colour drive the effect, but pacing goes through
    // EffectiveSpeed.
    const LightState s = RecordState(record);
    switch (static_cast<CustomEffectMode>(record.mode)) {
        case CustomEffectMode::Breathing:
            Breathing(s, false);
            break;
        case CustomEffectMode::ColourCycle:
            ColourCycle(s);
            break;
        case CustomEffectMode::Blinking:
            Blink(s, now, false);
            break;
        case CustomEffectMode::StaticColour:
            StaticColour(s);
            break;
        case CustomEffectMode::Wave:
            Wave(s);
            break;
        default:
            break;  // an unknown pattern leaves the frame as it is
    }
}

// --- Frame

void LightEngine::Put(size_t index, Rgb colour, uint8_t level) {
    const LedFrameEntry entry{colour.red, colour.green, colour.blue, level};
    // Writing only when the entry differs is what lets Step report a frame as unchanged.
    if (frame_[index] != entry) {
        frame_[index] = entry;
        changed_ = true;
    }
}

void LightEngine::Fill(Rgb colour, uint8_t level) {
    for (size_t i = 0; i < frame_.size(); ++i) Put(i, colour, level);
}

void LightEngine::SetLedColour(int index, uint32_t value) {
    if (index < 0 || static_cast<size_t>(index) >= frame_.size()) return;
    // Writes the entry directly, so the change flag that RunStep reports is left as it is.
    frame_[static_cast<size_t>(index)] = LedFrameEntry::FromValue(value);
}

uint32_t LightEngine::GetLedColour(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= frame_.size()) return 0;
    return frame_[static_cast<size_t>(index)].Value();
}

}  // namespace nurak::devices
