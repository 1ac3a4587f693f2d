#pragma once

// A capture backend for tests: records what the hook asked of it and lets
// the test play events into the running captures. Keyboard captures pile up
// like hooks do unless the hook removes the old one first.

#include <algorithm>
#include <memory>
#include <utility>

#include "panels/capture_backend.h"

namespace nurak::testing {

struct FakeCaptureState {
    int keyboardStarts = 0;
    int keyboardStops = 0;
    int mouseStarts = 0;
    int mouseStops = 0;
    int keyboardCaptures = 0;      // running now
    int mostKeyboardCaptures = 0;  // running at once, at most
    bool refuseKeyboard = false;
    bool windowOnly = false;
    bool devicePixels = false;
    panels::ICaptureBackend::Sink key;
    panels::ICaptureBackend::Sink mouse;
    ui::WindowHandle mouseTarget = 0;
};

class FakeCaptureBackend : public panels::ICaptureBackend {
  public:
    explicit FakeCaptureBackend(std::shared_ptr<FakeCaptureState> state) : state_(std::move(state)) {}

    const char* Name() const override { return "fake"; }
    bool IsWindowOnly() const override { return state_->windowOnly; }
    bool ReportsDevicePixels() const override { return state_->devicePixels; }
    bool StartKeyboard(ui::WindowHandle, Sink sink) override {
        ++state_->keyboardStarts;
        if (state_->refuseKeyboard) return false;
        ++state_->keyboardCaptures;
        state_->mostKeyboardCaptures = std::max(state_->mostKeyboardCaptures, state_->keyboardCaptures);
        state_->key = std::move(sink);
        return true;
    }
    void StopKeyboard() override {
        ++state_->keyboardStops;
        if (state_->keyboardCaptures > 0) --state_->keyboardCaptures;
        state_->key = nullptr;
    }
    bool StartMouse(ui::WindowHandle target, Sink sink) override {
        ++state_->mouseStarts;
        state_->mouse = std::move(sink);
        state_->mouseTarget = target;
        return true;
    }
    void StopMouse() override {
        ++state_->mouseStops;
        state_->mouse = nullptr;
    }

  private:
    std::shared_ptr<FakeCaptureState> state_;
};

}  // namespace nurak::testing
