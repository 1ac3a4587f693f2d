#pragma once

// The light thread of one device: drives the device's light engine at the
// pace of its setting and publishes each new frame for the device page (and,
// when asked, for the device).
//
// The thread only wakes when it has something to do. It steps while the
// preview is wanted and the device does not follow another device's
// lighting; between steps it waits exactly until the engine's next step is
// due, and any setting change cuts that wait short. With nothing to do it
// waits on its events with no time-out at all.
//
// New frames are announced through onFrame, at most one announcement per
// minFrameIntervalMs: frames computed in between are published at once and
// the latest of them is announced when the interval has passed.
//
// All members may be called from any thread, except that Start, Stop and the
// destructor must not be called from the callbacks.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "devices/light_engine.h"
#include "devices/light_state.h"
#include "platform/event.h"
#include "profile/basic_profile_data.h"

namespace nurak::devices {

class LightThread {
  public:
    // Runs on the light thread after a new frame was published; it must only
    // post (the owner posts a repaint to its UI thread) and never block.
    using FrameCallback = std::function<void()>;
    // Runs on the light thread with the frame as the device takes it (three
    // bytes per LED); returns whether the device took it. After a refusal no
    // frame is sent for kSendRetryMs.
    using FrameSender = std::function<bool(std::span<const uint8_t> frame)>;

    static constexpr uint32_t kDefaultMinFrameIntervalMs = 33;
    static constexpr uint32_t kSendRetryMs = 200;

    // `ledCount` above kMaxLedCount is cut to it. Neither callback runs once
    // Stop has returned.
    LightThread(size_t ledCount, LightModeTable modes, FrameCallback onFrame,
                uint32_t minFrameIntervalMs = kDefaultMinFrameIntervalMs, FrameSender sendFrame = {});
    // Stop().
    ~LightThread();
    LightThread(const LightThread&) = delete;
    LightThread& operator=(const LightThread&) = delete;

    // Starts the thread; does nothing while it runs. It may start again
    // after a Stop.
    void Start();
    // Wakes the thread to end and joins it; never kills it.
    void Stop();
    bool IsRunning() const;

    size_t LedCount() const { return ledCount_; }

    // --- Settings; each change wakes the thread, which runs the new setting's
    // first step at once.
    void SetLightState(const LightState& state);
    LightState GetLightState() const;
    // The custom light's effect list; playback starts from its first step.
    void SetEffectList(std::vector<profile::LightEffectStep> list);

    // Steps run only while the preview is wanted (wanted from the start).
    void SetPreviewEnabled(bool enabled);
    bool PreviewEnabled() const;
    // While set, another device leads the lighting: the thread runs no steps
    // and leaves the published frame to SetLedColour. When it is cleared the
    // engine's own frame is published again.
    void SetFollowing(bool following);
    bool Following() const;
    // Frames go to sendFrame only while set (off from the start).
    void SetFrameSendEnabled(bool enabled);
    bool FrameSendEnabled() const;

    // --- The published frame: per LED red | green << 8 | blue << 16 |
    // level << 24.
    // 0 for a bad index.
    uint32_t LedColour(int index) const;
    // Writes one LED of the published frame (for the light synchronisation;
    // no lock, whole values). A bad index is ignored. The thread announces
    // (and sends) the change; while the device does not follow, the engine's
    // next changed frame replaces it.
    void SetLedColour(int index, uint32_t value);
    std::vector<uint32_t> Frame() const;

    // --- For diagnostics and tests: steps run, and times the thread woke.
    uint64_t StepCount() const { return steps_.load(std::memory_order_relaxed); }
    uint64_t WakeCount() const { return wakes_.load(std::memory_order_relaxed); }

  private:
    void Run();
    // Steps the engine when due (under the lock); returns the time to wait
    // for the next step, kInfinite when idle.
    uint32_t StepEngine(uint32_t now);
    // Copies the engine's frame into the published one; true when any LED
    // changed.
    bool Publish();
    // Announces and sends what is pending; returns the time to wait until a
    // held-back announcement or send is due, kInfinite when none is.
    uint32_t Deliver(uint32_t now);
    // Sends the published frame unless a refusal holds sends back; returns
    // the time until the next attempt, kInfinite when none is due.
    uint32_t Send(uint32_t now);
    std::vector<uint8_t> PublishedBytes() const;

    const size_t ledCount_;
    const FrameCallback onFrame_;
    const FrameSender sendFrame_;
    const uint32_t minFrameIntervalMs_;

    // Guards the engine and the settings below.
    mutable std::mutex lock_;
    LightEngine engine_;
    bool previewEnabled_ = true;
    bool following_ = false;
    bool frameSendEnabled_ = false;
    bool restartEngine_ = true;  // run a step at once: started, resumed or a setting changed
    bool republish_ = false;     // following ended: the engine's frame replaces the synchronised one

    std::unique_ptr<std::atomic<uint32_t>[]> published_;
    // Set by SetLedColour and by the thread's publishing.
    std::atomic<bool> announcePending_{false};
    std::atomic<bool> sendPending_{false};

    // Light thread only.
    bool announcedOnce_ = false;
    uint32_t lastAnnounceTick_ = 0;
    bool sendBlocked_ = false;
    uint32_t sendBlockedTick_ = 0;

    std::atomic<uint64_t> steps_{0};
    std::atomic<uint64_t> wakes_{0};

    Event stop_{true};
    Event wake_{false};
    mutable std::mutex lifeLock_;  // Start and Stop
    std::thread thread_;
};

}  // namespace nurak::devices
