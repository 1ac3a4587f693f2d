/*
 * Maps each device kind's effect codes to the five synchronised effects and back, and turns a
 * leading device's lighting record into sync settings. LightSyncAnimator steps those settings on a
 * clock the caller passes in. LightSyncThread drives one animator and writes its single LED value
 * into every registered target whose Synchronised() is true. Apply hands settings over under
 * settingsLock_ with a version counter, and each pass takes a new version, then ticks and writes
 * under targetsLock_. Changes are seen early only because Apply and TargetsChanged set wake_ to
 * cut the wait short.
 */
#include "devices/light_sync.h"

#include <algorithm>
#include <string>

#include "platform/tick.h"
#include "platform/trace.h"

namespace nurak::devices {

namespace {

void Trace(const std::string& text) {
    if (trace::Enabled()) trace::Write("light sync: " + text);
}

// A kind without a row gives null, which every lookup below turns into nothing.
const SyncEffectCodes* CodesOf(DeviceKind kind) {
    for (const SyncEffectCodes& row : kSyncEffectCodes)
        if (row.kind == kind) return &row;
    return nullptr;
}

// A record level of 7, for example, becomes 4.
uint8_t Level(uint8_t level) {
    return std::min(level, kMaxLevel);
}

}  // namespace

// --- The effects and their codes

std::optional<SyncType> SyncTypeOf(DeviceKind kind, uint8_t code) {
    const SyncEffectCodes* row = CodesOf(kind);
    if (row == nullptr) return std::nullopt;
    // The code's position in the row is the SyncType, and the first match wins: keyboard code 17
    // sits at index 2, so it is Blinking.
    for (size_t type = 0; type < row->codes.size(); ++type)
        if (row->codes[type] == code) return static_cast<SyncType>(type);
    return std::nullopt;
}

std::optional<uint8_t> EffectCodeOf(DeviceKind kind, SyncType type) {
    const SyncEffectCodes* row = CodesOf(kind);
    const auto index = static_cast<size_t>(type);
    // A SyncType cast from a value above 4 gives nothing here instead of reading past the row.
    if (row == nullptr || index >= row->codes.size()) return std::nullopt;
    return row->codes[index];
}

// --- The lighting record

LightingRecord LightingRecord::Of(const LightState& state) {
    return {state.mode,        state.brightness, state.speed, state.direction,
            state.multiColour, state.red,        state.green, state.blue};
}

LightState LightingRecord::AppliedTo(LightState state) const {
    state.mode = effect;
    state.brightness = brightness;
    state.speed = speed;
    state.direction = direction;
    state.multiColour = colourful;
    state.red = red;
    state.green = green;
    state.blue = blue;
    return state;
}

// Translation goes through the sync type: a mouse record with effect 8 is Blinking (index 2) and
// leaves as keyboard code 17, with every other byte copied.
std::optional<LightingRecord> TranslateRecord(const LightingRecord& record, DeviceKind from, DeviceKind to) {
    const std::optional<SyncType> type = SyncTypeOf(from, record.effect);
    if (!type) return std::nullopt;
    const std::optional<uint8_t> code = EffectCodeOf(to, *type);
    if (!code) return std::nullopt;
    LightingRecord translated = record;
    translated.effect = *code;
    return translated;
}

// Only the effect is checked against the row. Levels are clamped, and any non-zero direction or
// colourful byte counts as set.
std::optional<LightSyncSettings> SyncSettingsOf(const LightingRecord& record, DeviceKind kind) {
    const std::optional<SyncType> type = SyncTypeOf(kind, record.effect);
    if (!type) return std::nullopt;
    LightSyncSettings settings;
    settings.type = *type;
    settings.brightness = Level(record.brightness);
    settings.speed = Level(record.speed);
    settings.direction = record.direction != 0;
    settings.colourful = record.colourful != 0;
    settings.colour = {record.red, record.green, record.blue};
    return settings;
}

// --- The animation

LightSyncAnimator::LightSyncAnimator(const LightSyncSettings& settings) {
    SetSettings(settings);
}

// started_ is cleared too, so the next Tick steps at once, whatever time it gets.
void LightSyncAnimator::SetSettings(const LightSyncSettings& settings) {
    settings_ = settings;
    phase_ = 0;
    breathingWheel_ = 0;
    cycleWheel_ = 0;
    blinkWheel_ = 0;
    blinkOn_ = false;
    blinkStarted_ = false;
    lastToggle_ = 0;
    started_ = false;
    nextStep_ = 0;
}

// Only started_ clears; phase and wheel positions stay, so the effect goes on from where it stood.
void LightSyncAnimator::Resume() {
    started_ = false;
}

uint32_t LightSyncAnimator::StepPeriod() const {
    return StepPeriodMs(settings_.speed);
}

uint32_t LightSyncAnimator::BlinkHalfPeriod() const {
    return BlinkHalfPeriodMs(settings_.speed);
}

std::optional<uint32_t> LightSyncAnimator::Tick(uint32_t now) {
    if (!started_) {
        started_ = true;
        nextStep_ = now;
    }
    // A signed difference keeps the comparison right across the 32-bit tick wrap.
    const auto late = static_cast<int32_t>(now - nextStep_);
    if (late < 0) return std::nullopt;
    // The step takes the time it was due at, the last beat not after `now`,
    // so a late wake neither shifts the beat nor the blink toggles.
    const uint32_t period = StepPeriod();
    // At speed 0 the period is 28 × 2 = 56 ms. With nextStep_ 1000 and now 1130, late is 130, and
    // 130 / 56 = 2, so the step time is 1112 and the next step falls at 1168. The step at 1056 is
    // never run.
    const uint32_t stepTime = nextStep_ + static_cast<uint32_t>(late) / period * period;
    nextStep_ = stepTime + period;
    return Step(stepTime);
}

uint32_t LightSyncAnimator::NextDue(uint32_t now) const {
    // Before the first Tick a step is due at once.
    if (!started_) return 0;
    uint32_t due = nextStep_;
    switch (settings_.type) {
        case SyncType::Breathing:
        case SyncType::ColourCycle:
            break;
        case SyncType::Blinking:
            if (blinkStarted_) {
                // The first step on the beat at or after the toggle time.
                const auto untilToggle = static_cast<int32_t>(lastToggle_ + BlinkHalfPeriod() - nextStep_);
                if (untilToggle > 0) {
                    const uint32_t period = StepPeriod();
                    due += (static_cast<uint32_t>(untilToggle) + period - 1) / period * period;
                }
            }
            break;
        case SyncType::Steady:
        case SyncType::Off:
        default:
            // Shown once; every further step gives the same value.
            return kInfinite;
    }
    // A due time already passed gives 0, read through a signed difference because of the wrap.
    const auto wait = static_cast<int32_t>(due - now);
    return wait > 0 ? static_cast<uint32_t>(wait) : 0;
}

uint32_t LightSyncAnimator::Step(uint32_t time) {
    const LightSyncSettings& s = settings_;
    // Level 2, for example, gives 135.
    const uint8_t brightness = BrightnessOf(s.brightness);
    switch (s.type) {
        case SyncType::Breathing: {
            phase_ = CycleStep(s.direction, kBreathingSteps, phase_, 1);
            // The colour moves on while the curve is at its two darkest entries, phases 0 and 1,
            // by 16 wheel entries at each of them.
            if (s.colourful && phase_ < 2) breathingWheel_ = CycleStep(true, kWheelSize, breathingWheel_, 16);
            const Rgb colour = s.colourful ? kColourWheel[breathingWheel_] : s.colour;
            // At the peak, 255 × 255 / 256 = 254, so the light level never reaches 255.
            return SyncColourValue(colour, static_cast<uint8_t>(brightness * kBreathingCurve[phase_] / 256));
        }
        case SyncType::Steady:
            return SyncColourValue(s.colour, brightness);
        case SyncType::Blinking:
            // The unsigned subtraction stays right across the tick wrap. The first blinking step
            // toggles on without waiting.
            if (!blinkStarted_ || time - lastToggle_ >= BlinkHalfPeriod()) {
                blinkStarted_ = true;
                blinkOn_ = !blinkOn_;
                lastToggle_ = time;
                // Steps of 14 never land on 192: the position wraps to 0
                // once it would pass the wheel's end.
                blinkWheel_ = CycleStep(true, kWheelSize, blinkWheel_, 14);
            }
            // The dark half of a blink writes 0 to every LED.
            if (!blinkOn_) return 0;
            return SyncColourValue(s.colourful ? kColourWheel[blinkWheel_] : s.colour, brightness);
        case SyncType::ColourCycle:
            // A colour cycle ignores direction, colourful and the set colour.
            cycleWheel_ = CycleStep(true, kWheelSize, cycleWheel_, 1);
            return SyncColourValue(kColourWheel[cycleWheel_], brightness);
        case SyncType::Off:
        default:
            return 0;
    }
}

// --- The thread

LightSyncThread::~LightSyncThread() {
    Stop();
}

void LightSyncThread::Start() {
    std::lock_guard life(lifeLock_);
    // A running thread is left alone; lifeLock_ keeps Start and Stop from overlapping.
    if (thread_.joinable()) return;
    stop_.Reset();
    // The first pass takes every change made before the start.
    wake_.Reset();
    active_ = false;
    targetsJoined_.store(true);
    thread_ = std::thread([this] { Run(); });
}

void LightSyncThread::Stop() {
    std::lock_guard life(lifeLock_);
    if (!thread_.joinable()) return;
    // The thread may finish its current pass, target writes included, before it sees stop_.
    stop_.Set();
    thread_.join();
}

bool LightSyncThread::IsRunning() const {
    std::lock_guard life(lifeLock_);
    return thread_.joinable();
}

void LightSyncThread::Apply(const LightSyncSettings& settings) {
    {
        std::lock_guard guard(settingsLock_);
        settings_ = settings;
        // The counter makes every Apply, even one with equal settings, restart the animation.
        ++settingsVersion_;
    }
    wake_.Set();
}

std::optional<LightSyncSettings> LightSyncThread::Settings() const {
    std::lock_guard guard(settingsLock_);
    return settings_;
}

void LightSyncThread::Add(LightSyncTarget& target) {
    {
        std::lock_guard guard(targetsLock_);
        // A pointer already in the list is ignored, with no wake.
        if (std::find(targets_.begin(), targets_.end(), &target) != targets_.end()) return;
        targets_.push_back(&target);
    }
    // Called once targetsLock_ is released.
    TargetsChanged();
}

void LightSyncThread::Remove(LightSyncTarget& target) {
    // Taking the lock waits for any WriteLocked in progress, so no callback reaches the target
    // after this returns.
    std::lock_guard guard(targetsLock_);
    std::erase(targets_, &target);
}

size_t LightSyncThread::TargetCount() const {
    std::lock_guard guard(targetsLock_);
    return targets_.size();
}

void LightSyncThread::TargetsChanged() {
    targetsJoined_.store(true);
    wake_.Set();
}

void LightSyncThread::SetSyncColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t level) {
    std::lock_guard guard(targetsLock_);
    // Writes on the caller's thread; the next animator step overwrites it, and lastValue_ keeps
    // the animator's value.
    WriteLocked(SyncColourValue(red, green, blue, level));
}

// The caller holds targetsLock_. Each synchronised target gets the same value on every LED.
void LightSyncThread::WriteLocked(uint32_t value) {
    for (LightSyncTarget* target : targets_) {
        if (!target->Synchronised()) continue;
        const size_t count = target->LedCount();
        for (size_t i = 0; i < count; ++i) target->SetLedColour(static_cast<int>(i), value);
    }
}

void LightSyncThread::Run() {
    Trace("started");
    for (;;) {
        const uint32_t wait = Pass(TickCount());
        // WaitAny's 0 is taken as stop_, the first event passed.
        if (WaitAny(stop_, wake_, wait) == 0) break;
        wakes_.fetch_add(1, std::memory_order_relaxed);
    }
    Trace("stopped");
}

uint32_t LightSyncThread::Pass(uint32_t now) {
    {
        std::lock_guard guard(settingsLock_);
        // This lock is released before targetsLock_ is taken, so the two never nest.
        if (settings_ && settingsVersion_ != seenVersion_) {
            seenVersion_ = settingsVersion_;
            animator_.SetSettings(*settings_);
            animating_ = true;
            // This keeps a target that joins from getting the old settings' colour before the
            // first new step.
            lastValue_.reset();
        }
    }
    // Nothing to show before the first settings.
    if (!animating_) return kInfinite;

    std::lock_guard guard(targetsLock_);
    // The flag is cleared as it is read, so a join during this pass sets it again for the next
    // one.
    const bool joined = targetsJoined_.exchange(false);
    const bool active = std::any_of(targets_.begin(), targets_.end(),
                                    [](const LightSyncTarget* target) { return target->Synchronised(); });
    // With no synchronised target, the thread steps nothing and waits for a wake.
    if (!active) {
        active_ = false;
        return kInfinite;
    }
    if (!active_) {
        // Back after a pause: a step now, and the beat from here.
        active_ = true;
        animator_.Resume();
    }
    // Tick gives nothing until a step is due on the beat.
    if (const std::optional<uint32_t> value = animator_.Tick(now)) {
        lastValue_ = value;
        WriteLocked(*value);
        steps_.fetch_add(1, std::memory_order_relaxed);
    } else if (joined && lastValue_) {
        // A steady colour has no further steps: a target that joined
        // meanwhile takes the current one now.
        WriteLocked(*lastValue_);
    }
    const uint32_t wait = animator_.NextDue(now);
    // Never spin: a step due now (woken early) is taken on the next pass.
    return std::max<uint32_t>(wait, 1);
}

}  // namespace nurak::devices
