#include "devices/light_thread.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "platform/tick.h"
#include "platform/trace.h"

namespace nurak::devices {

namespace {

void Trace(const std::string& text) {
    if (trace::Enabled()) trace::Write("light thread: " + text);
}

}  // namespace

LightThread::LightThread(size_t ledCount, LightModeTable modes, FrameCallback onFrame, uint32_t minFrameIntervalMs,
                         FrameSender sendFrame)
    : ledCount_(std::min(ledCount, kMaxLedCount)),
      onFrame_(std::move(onFrame)),
      sendFrame_(std::move(sendFrame)),
      minFrameIntervalMs_(minFrameIntervalMs),
      engine_(ledCount_, modes),
      published_(std::make_unique<std::atomic<uint32_t>[]>(ledCount_)) {
    for (size_t i = 0; i < ledCount_; ++i) published_[i].store(0, std::memory_order_relaxed);
}

LightThread::~LightThread() {
    Stop();
}

void LightThread::Start() {
    std::lock_guard life(lifeLock_);
    if (thread_.joinable()) return;
    stop_.Reset();
    // The first pass takes every change made before the start.
    wake_.Reset();
    {
        // A restarted thread shows the current setting at once.
        std::lock_guard guard(lock_);
        restartEngine_ = true;
    }
    thread_ = std::thread([this] { Run(); });
}

void LightThread::Stop() {
    std::lock_guard life(lifeLock_);
    if (!thread_.joinable()) return;
    stop_.Set();
    thread_.join();
}

bool LightThread::IsRunning() const {
    std::lock_guard life(lifeLock_);
    return thread_.joinable();
}

// --- Settings

void LightThread::SetLightState(const LightState& state) {
    {
        std::lock_guard guard(lock_);
        if (engine_.GetLightState() == state) return;
        engine_.SetLightState(state);
        restartEngine_ = true;
    }
    wake_.Set();
}

LightState LightThread::GetLightState() const {
    std::lock_guard guard(lock_);
    return engine_.GetLightState();
}

void LightThread::SetEffectList(std::vector<profile::LightEffectStep> list) {
    {
        std::lock_guard guard(lock_);
        engine_.SetEffectList(std::move(list));
        restartEngine_ = true;
    }
    wake_.Set();
}

void LightThread::SetPreviewEnabled(bool enabled) {
    {
        std::lock_guard guard(lock_);
        if (previewEnabled_ == enabled) return;
        previewEnabled_ = enabled;
        if (enabled) restartEngine_ = true;
    }
    wake_.Set();
}

bool LightThread::PreviewEnabled() const {
    std::lock_guard guard(lock_);
    return previewEnabled_;
}

void LightThread::SetFollowing(bool following) {
    {
        std::lock_guard guard(lock_);
        if (following_ == following) return;
        following_ = following;
        if (!following) {
            restartEngine_ = true;
            republish_ = true;
        }
    }
    wake_.Set();
}

bool LightThread::Following() const {
    std::lock_guard guard(lock_);
    return following_;
}

void LightThread::SetFrameSendEnabled(bool enabled) {
    {
        std::lock_guard guard(lock_);
        if (frameSendEnabled_ == enabled) return;
        frameSendEnabled_ = enabled;
        // The device gets the current frame at once, not only the next change.
        if (enabled) sendPending_.store(true);
    }
    wake_.Set();
}

bool LightThread::FrameSendEnabled() const {
    std::lock_guard guard(lock_);
    return frameSendEnabled_;
}

// --- The published frame

uint32_t LightThread::LedColour(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= ledCount_) return 0;
    return published_[static_cast<size_t>(index)].load(std::memory_order_relaxed);
}

void LightThread::SetLedColour(int index, uint32_t value) {
    if (index < 0 || static_cast<size_t>(index) >= ledCount_) return;
    if (published_[static_cast<size_t>(index)].exchange(value) == value) return;
    sendPending_.store(true);
    // A whole frame comes LED by LED: the thread is woken once, by the
    // first change it has not announced yet; it delivers that pending
    // announcement (and send) in its turn.
    if (!announcePending_.exchange(true)) wake_.Set();
}

std::vector<uint32_t> LightThread::Frame() const {
    std::vector<uint32_t> frame(ledCount_);
    for (size_t i = 0; i < ledCount_; ++i) frame[i] = published_[i].load(std::memory_order_relaxed);
    return frame;
}

uint32_t LightThread::Send(uint32_t now) {
    if (sendBlocked_ && now - sendBlockedTick_ < kSendRetryMs) return kSendRetryMs - (now - sendBlockedTick_);
    sendPending_.store(false);
    sendBlocked_ = false;
    const std::vector<uint8_t> bytes = PublishedBytes();
    bool sent = false;
    try {
        sent = sendFrame_(bytes);
    } catch (...) {
        Trace("sending a frame failed: " + trace::CurrentExceptionText());
    }
    if (sent) return kInfinite;
    // The device is busy or gone: the latest frame goes after a pause
    // instead of at every step.
    sendBlocked_ = true;
    sendBlockedTick_ = now;
    sendPending_.store(true);
    return kSendRetryMs;
}

std::vector<uint8_t> LightThread::PublishedBytes() const {
    LedFrame frame(ledCount_);
    for (size_t i = 0; i < ledCount_; ++i)
        frame[i] = LedFrameEntry::FromValue(published_[i].load(std::memory_order_relaxed));
    return EncodeLightFrame(frame);
}

// --- The thread

void LightThread::Run() {
    Trace("started");
    for (;;) {
        const uint32_t untilStep = StepEngine(TickCount());
        const uint32_t untilDelivery = Deliver(TickCount());
        if (WaitAny(stop_, wake_, std::min(untilStep, untilDelivery)) == 0) break;
        wakes_.fetch_add(1, std::memory_order_relaxed);
    }
    Trace("stopped");
}

uint32_t LightThread::StepEngine(uint32_t now) {
    std::lock_guard guard(lock_);
    if (republish_) {
        republish_ = false;
        if (!following_) Publish();
    }
    if (!previewEnabled_ || following_) return kInfinite;

    bool ran = false;
    if (restartEngine_) {
        // Started, resumed or given a new setting: show it now and count the
        // next period from here, rather than after a period of the old pace.
        restartEngine_ = false;
        engine_.RunStep(now);
        engine_.Restart(now);
        ran = true;
    } else if (engine_.MsUntilNextStep(now) == 0) {
        ran = true;
        engine_.Step(now);
    }
    if (ran) {
        steps_.fetch_add(1, std::memory_order_relaxed);
        // Every step publishes the whole frame, so colours a synchronisation
        // left behind go with the next step too.
        Publish();
    }
    const uint32_t wait = engine_.MsUntilNextStep(now);
    // Never spin: a step due now (woken late) is taken on the next pass.
    return std::max<uint32_t>(wait, 1);
}

bool LightThread::Publish() {
    bool changed = false;
    const LedFrame& frame = engine_.Frame();
    for (size_t i = 0; i < ledCount_ && i < frame.size(); ++i) {
        const uint32_t value = frame[i].Value();
        if (published_[i].exchange(value, std::memory_order_relaxed) != value) changed = true;
    }
    if (changed) {
        announcePending_.store(true);
        sendPending_.store(true);
    }
    return changed;
}

uint32_t LightThread::Deliver(uint32_t now) {
    uint32_t wait = kInfinite;

    if (announcePending_.load()) {
        const uint32_t since = now - lastAnnounceTick_;
        if (!announcedOnce_ || since >= minFrameIntervalMs_) {
            // Cleared first: a frame published while the owner is told is
            // announced in its turn.
            announcePending_.store(false);
            announcedOnce_ = true;
            lastAnnounceTick_ = now;
            if (onFrame_) {
                try {
                    onFrame_();
                } catch (...) {
                    Trace("the frame announcement failed: " + trace::CurrentExceptionText());
                }
            }
        } else {
            wait = minFrameIntervalMs_ - since;
        }
    }

    if (sendPending_.load()) {
        bool enabled = false;
        {
            // Dropped under the lock, so that a SetFrameSendEnabled(true)
            // just after still finds its frame pending.
            std::lock_guard guard(lock_);
            enabled = frameSendEnabled_ && sendFrame_;
            if (!enabled) sendPending_.store(false);
        }
        if (enabled) wait = std::min(wait, Send(now));
    }
    return wait;
}

}  // namespace nurak::devices
