#pragma once

// Light synchronisation: one device's lighting, taken over by every other
// connected device, and one animation that colours all of them alike.
//
// - The effect-code table ties each kind's own effect codes to the five
//   synchronised effects, both ways.
// - LightSyncAnimator is the step logic on an injected millisecond clock.
// - LightSyncThread runs one animator for the whole program and writes its
//   colour into every registered device that takes part.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "device/device_tables.h"
#include "devices/light_state.h"
#include "devices/light_tables.h"
#include "platform/event.h"

namespace nurak::devices {

// --- The effects and their codes

enum class SyncType : uint8_t {
    Breathing = 0,
    Steady = 1,
    Blinking = 2,
    ColourCycle = 3,
    Off = 4,
};
inline constexpr size_t kSyncTypeCount = 5;

// A kind's effect code for each sync type, in SyncType order.
struct SyncEffectCodes {
    DeviceKind kind;
    std::array<uint8_t, kSyncTypeCount> codes;
};

// A mouse on a slow link is a mouse; kinds without a row take no part.
inline constexpr std::array<SyncEffectCodes, 5> kSyncEffectCodes = {{
    {DeviceKind::Keyboard, {2, 3, 17, 1, 24}},
    {DeviceKind::Mouse, {4, 9, 8, 2, 7}},
    {DeviceKind::SlowLinkMouse, {4, 9, 8, 2, 7}},
    {DeviceKind::Mousepad, {2, 3, 4, 1, 8}},
    {DeviceKind::Headset, {2, 3, 4, 1, 8}},
}};

// The sync type a device of `kind` shows with effect `code`; nothing for a
// code (or kind) the table does not have.
std::optional<SyncType> SyncTypeOf(DeviceKind kind, uint8_t code);
// The effect code that shows `type` on a device of `kind`; nothing for a
// kind without a row or a type outside 0-4.
std::optional<uint8_t> EffectCodeOf(DeviceKind kind, SyncType type);

// --- The lighting record

// The part of a device's light setting that synchronisation hands on: the
// first eight bytes of its LightState. The three spare bytes belong to each
// device and are never passed between devices.
struct LightingRecord {
    uint8_t effect = 0;
    uint8_t brightness = 0;  // level 0-4
    uint8_t speed = 0;       // level 0-4
    uint8_t direction = 0;   // set = forward
    uint8_t colourful = 0;   // colours from the wheel instead of red, green, blue
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    static LightingRecord Of(const LightState& state);
    // `state` with this record's eight bytes; its spare bytes stay.
    LightState AppliedTo(LightState state) const;

    bool operator==(const LightingRecord&) const = default;
};

// `record` of a device of kind `from` as a device of kind `to` takes it: the
// effect code translated, the rest as it is. Nothing when either kind has no
// row or the code is not in `from`'s row.
std::optional<LightingRecord> TranslateRecord(const LightingRecord& record, DeviceKind from, DeviceKind to);

// --- The settings

struct LightSyncSettings {
    SyncType type = SyncType::Breathing;
    uint8_t brightness = 0;  // level 0-4
    uint8_t speed = 0;       // level 0-4
    bool direction = false;  // forward when set
    bool colourful = false;  // wheel colours instead of `colour`
    Rgb colour;

    bool operator==(const LightSyncSettings&) const = default;
};

// The settings a device of `kind` leads with: nothing when its effect code is
// not in its row. Levels above 4 count as 4.
std::optional<LightSyncSettings> SyncSettingsOf(const LightingRecord& record, DeviceKind kind);

// An LED value: red | green << 8 | blue << 16 | level << 24.
constexpr uint32_t SyncColourValue(uint8_t red, uint8_t green, uint8_t blue, uint8_t level) {
    return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16 | uint32_t{level} << 24;
}
constexpr uint32_t SyncColourValue(Rgb colour, uint8_t level) {
    return SyncColourValue(colour.red, colour.green, colour.blue, level);
}

// --- The animation

// Steps one synchronised effect on a millisecond clock (a wrapping 32-bit
// tick) that comes in with each call; it never reads a clock or sleeps.
// Steps fall on a fixed beat of the speed's step interval in ticks of
// kTickMs, the pace of a device's own light engine.
class LightSyncAnimator {
  public:
    explicit LightSyncAnimator(const LightSyncSettings& settings = {});

    // Takes new settings and starts the animation over: the next Tick runs
    // a step at once and the beat counts from there.
    void SetSettings(const LightSyncSettings& settings);
    const LightSyncSettings& Settings() const { return settings_; }

    // After a pause: the next Tick runs a step at once and the beat counts
    // from there; where the animation stood is kept.
    void Resume();

    // Runs a step when one is due and returns the LED value it gives to
    // every synchronised LED; nothing when no step is due. A late call runs
    // one step and keeps the beat; missed steps are not caught up.
    std::optional<uint32_t> Tick(uint32_t now);

    // Milliseconds from `now` until the next step that can change the value
    // (0 when one is due now); kInfinite when none can (a steady colour or
    // lights off, once shown). Between blink toggles only the toggle's step
    // counts.
    uint32_t NextDue(uint32_t now) const;

    // Milliseconds between two steps at the current speed.
    uint32_t StepPeriod() const;

    // --- Where the animation stands, for tests and diagnostics.
    uint8_t Phase() const { return phase_; }
    uint8_t BreathingWheel() const { return breathingWheel_; }
    uint8_t CycleWheel() const { return cycleWheel_; }
    uint8_t BlinkWheel() const { return blinkWheel_; }
    bool BlinkOn() const { return blinkOn_; }
    uint32_t LastToggle() const { return lastToggle_; }

  private:
    uint32_t Step(uint32_t time);
    uint32_t BlinkHalfPeriod() const;

    LightSyncSettings settings_;
    uint8_t phase_ = 0;
    uint8_t breathingWheel_ = 0;
    uint8_t cycleWheel_ = 0;
    uint8_t blinkWheel_ = 0;
    bool blinkOn_ = false;
    bool blinkStarted_ = false;  // the first blinking step comes on at once
    uint32_t lastToggle_ = 0;

    bool started_ = false;
    uint32_t nextStep_ = 0;  // tick of the next step on the beat
};

// --- The thread

// A device that can follow the synchronisation, as its owner registers it.
// The thread calls these on its own thread while the device is registered;
// they must be quick and must not block. A target is removed (or the thread
// stopped) before it goes.
class LightSyncTarget {
  public:
    virtual ~LightSyncTarget() = default;
    // Whether the device takes part now (its channel's light-sync flag).
    virtual bool Synchronised() const = 0;
    virtual size_t LedCount() const = 0;
    virtual void SetLedColour(int index, uint32_t value) = 0;
};

// The program's one synchronisation animator thread.
//
// It runs steps only while settings have been applied and some registered
// target is synchronised, and waits on its events exactly until the next
// step that can change the colour is due; otherwise it waits with no
// time-out. Settings pass to the thread under a lock and are taken between
// passes, so a pass never mixes old and new settings.
//
// All members may be called from any thread but the synchronisation thread
// itself (that is, not from a target's callbacks).
class LightSyncThread {
  public:
    LightSyncThread() = default;
    // Stop().
    ~LightSyncThread();
    LightSyncThread(const LightSyncThread&) = delete;
    LightSyncThread& operator=(const LightSyncThread&) = delete;

    // Starts the thread; does nothing while it runs. It may start again
    // after a Stop.
    void Start();
    // Wakes the thread to end and joins it; never kills it.
    void Stop();
    bool IsRunning() const;

    // Replaces the settings and starts the animation over; the first step
    // runs at once.
    void Apply(const LightSyncSettings& settings);
    // The settings last applied; nothing before the first Apply.
    std::optional<LightSyncSettings> Settings() const;

    // Targets, registered by their owner; a target may be added once (a
    // second Add does nothing). A target that joins gets the current colour
    // at once.
    void Add(LightSyncTarget& target);
    // Once Remove returns the thread no longer calls the target: a pass that
    // is writing to it finishes first.
    void Remove(LightSyncTarget& target);
    size_t TargetCount() const;
    // Tells the thread that a target's Synchronised() may have turned true:
    // it wakes, and a target that joins gets the current colour at once.
    void TargetsChanged();

    // Packs the colour and writes it to every LED of every synchronised
    // target.
    void SetSyncColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t level);

    // --- For diagnostics and tests: steps run, and times the thread woke.
    uint64_t StepCount() const { return steps_.load(std::memory_order_relaxed); }
    uint64_t WakeCount() const { return wakes_.load(std::memory_order_relaxed); }

  private:
    void Run();
    // One pass: takes new settings, steps when due; returns the time to wait.
    uint32_t Pass(uint32_t now);
    // Under targetsLock_: writes `value` to the synchronised targets.
    void WriteLocked(uint32_t value);

    // Guards the settings handed over by Apply.
    mutable std::mutex settingsLock_;
    std::optional<LightSyncSettings> settings_;
    uint64_t settingsVersion_ = 0;

    // Guards the target list; held for a whole write, which Remove waits for.
    mutable std::mutex targetsLock_;
    std::vector<LightSyncTarget*> targets_;
    std::atomic<bool> targetsJoined_{false};

    // Synchronisation thread only.
    LightSyncAnimator animator_;
    bool animating_ = false;  // settings taken
    uint64_t seenVersion_ = 0;
    bool active_ = false;  // some target was synchronised at the last pass
    std::optional<uint32_t> lastValue_;

    std::atomic<uint64_t> steps_{0};
    std::atomic<uint64_t> wakes_{0};

    Event stop_{true};
    Event wake_{false};
    mutable std::mutex lifeLock_;  // Start and Stop
    std::thread thread_;
};

}  // namespace nurak::devices
