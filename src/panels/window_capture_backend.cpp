#include "panels/window_capture_backend.h"

#include <linux/input-event-codes.h>

#include <utility>

namespace nurak::panels {

namespace {

RawInputEvent::Kind KindOf(ui::InputTapEvent::Kind kind) {
    using K = ui::InputTapEvent::Kind;
    switch (kind) {
        case K::KeyDown:
            return RawInputEvent::Kind::KeyDown;
        case K::KeyUp:
            return RawInputEvent::Kind::KeyUp;
        case K::ButtonDown:
            return RawInputEvent::Kind::ButtonDown;
        case K::ButtonUp:
            return RawInputEvent::Kind::ButtonUp;
        case K::Move:
            return RawInputEvent::Kind::Move;
        case K::Wheel:
            return RawInputEvent::Kind::Wheel;
        case K::HWheel:
            return RawInputEvent::Kind::HWheel;
    }
    return RawInputEvent::Kind::Move;
}

// The system has already toggled these before our window hears of them;
// they go on to the window as well.
bool IsLockKey(uint32_t code) {
    return code == KEY_CAPSLOCK || code == KEY_NUMLOCK || code == KEY_SCROLLLOCK;
}

}  // namespace

bool WindowCaptureBackend::StartKeyboard(ui::WindowHandle, Sink sink) {
    if (!sink) return false;
    Sink previous = std::exchange(keySink_, std::move(sink));
    UpdateTap();
    if (!tap_.IsActive()) {
        keySink_ = std::move(previous);
        return false;
    }
    return true;
}

void WindowCaptureBackend::StopKeyboard() {
    keySink_ = nullptr;
    UpdateTap();
}

bool WindowCaptureBackend::StartMouse(ui::WindowHandle, Sink sink) {
    if (!sink) return false;
    Sink previous = std::exchange(mouseSink_, std::move(sink));
    UpdateTap();
    if (!tap_.IsActive()) {
        mouseSink_ = std::move(previous);
        return false;
    }
    return true;
}

void WindowCaptureBackend::StopMouse() {
    mouseSink_ = nullptr;
    UpdateTap();
}

void WindowCaptureBackend::UpdateTap() {
    if (!keySink_ && !mouseSink_) {
        tap_.Stop();
        return;
    }
    if (!tap_.IsActive()) tap_.Start([this](const ui::InputTapEvent& e) { return OnInput(e); });
}

bool WindowCaptureBackend::OnInput(const ui::InputTapEvent& event) {
    RawInputEvent raw;
    raw.kind = KindOf(event.kind);
    raw.x = event.x;
    raw.y = event.y;
    raw.delta = event.delta;
    raw.time = event.time;
    if (raw.IsKey()) {
        if (!keySink_) return false;
        raw.code = event.keyCode;
        // A copy: the sink may stop the capture.
        const Sink sink = keySink_;
        sink(raw);
        return !IsLockKey(raw.code);
    }
    if (mouseSink_) {
        raw.code = static_cast<uint32_t>(event.button);
        const Sink sink = mouseSink_;
        sink(raw);
    }
    return false;
}

}  // namespace nurak::panels
