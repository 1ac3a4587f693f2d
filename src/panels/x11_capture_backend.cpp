#include "panels/x11_capture_backend.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/event.h"
#include "platform/tick.h"
#include "platform/trace.h"

// Xlib last: its macros (None, Bool, Status, KeyPress, ...) clash with
// names in other headers.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

namespace nurak::panels {

namespace {

constexpr uint32_t kStartTimeoutMs = 3000;
constexpr uint32_t kRequestTimeoutMs = 2000;
constexpr uint32_t kDrainTimeoutMs = 1000;
constexpr int kGrabRetryMs = 100;

void Trace(const std::string& text) {
    if (trace::Enabled()) trace::Write("input capture (x11): " + text);
}

// Xlib's default error handler ends the program. Errors on our own
// connections are traced instead; all others go where they went before.
std::mutex displaysLock;
std::set<Display*> ourDisplays;
XErrorHandler previousErrorHandler = nullptr;

bool IsOurs(Display* display) {
    std::lock_guard hold(displaysLock);
    return ourDisplays.count(display) != 0;
}

int OnXError(Display* display, XErrorEvent* error) {
    if (IsOurs(display)) {
        Trace("X error " + std::to_string(error->error_code) + " on request " +
              std::to_string(error->request_code) + "." + std::to_string(error->minor_code));
        return 0;
    }
    return previousErrorHandler ? previousErrorHandler(display, error) : 0;
}

// Xlib's default I/O error handler ends the program when the server goes.
// For our connections the per-display exit handler takes over instead.
XIOErrorHandler previousIoErrorHandler = nullptr;

int OnXIoError(Display* display) {
    if (IsOurs(display)) return 0;
    return previousIoErrorHandler ? previousIoErrorHandler(display) : 0;
}

void PrepareXlib() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Current libX11 does this itself on the first XOpenDisplay; older
        // ones need it before two threads use Xlib at all.
        XInitThreads();
        previousErrorHandler = XSetErrorHandler(&OnXError);
        previousIoErrorHandler = XSetIOErrorHandler(&OnXIoError);
    });
}

Display* OpenDisplay(const std::string& name) {
    return XOpenDisplay(name.empty() ? nullptr : name.c_str());
}

uint32_t Swap32(uint32_t v) {
    return __builtin_bswap32(v);
}
int16_t Swap16(int16_t v) {
    return static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(v)));
}

}  // namespace

// One recording session: a thread with two connections of its own. The
// data connection carries the RECORD stream; the control connection creates
// and ends the context and holds the keyboard grab. Only this thread touches
// either connection.
class X11CaptureBackend::Recorder {
  public:
    using Deliver = std::function<void(const RawInputEvent&)>;

    Recorder(std::string displayName, Deliver deliver)
        : displayName_(std::move(displayName)), deliver_(std::move(deliver)) {}
    ~Recorder() { Stop(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // True once the server reports that recording has begun.
    bool Start() {
        thread_ = std::thread([this] { Run(); });
        if (started_.Wait(kStartTimeoutMs) && recording_) return true;
        Trace("recording did not start");
        Stop();
        return false;
    }

    void Stop() {
        if (!thread_.joinable()) return;
        stop_.Set();
        thread_.join();
    }

    bool running() const { return running_; }
    bool grabbed() const { return grabbed_; }

    // Asks the thread to take or give up the keyboard grab and waits until
    // it has acted, so keys go where they should once this returns.
    void SetGrab(bool on) {
        wantGrab_ = on;
        const uint64_t ticket = ++requests_;
        wake_.Set();
        const uint64_t deadline = TickCount64() + kRequestTimeoutMs;
        while (handled_ < ticket) {
            const uint64_t now = TickCount64();
            if (now >= deadline) {
                Trace("no answer from the recording thread");
                return;
            }
            acted_.Wait(static_cast<uint32_t>(deadline - now));
        }
    }

  private:
    void Run() {
        running_ = true;
        if (Open()) Loop();
        Close();
        running_ = false;
        // Nothing waits in vain once the thread is gone.
        handled_ = UINT64_MAX;
        acted_.Set();
        started_.Set();
    }

    bool Open() {
        control_ = OpenDisplay(displayName_);
        data_ = OpenDisplay(displayName_);
        if (control_ == nullptr || data_ == nullptr) {
            Trace("cannot open the display");
            return false;
        }
        {
            std::lock_guard hold(displaysLock);
            ourDisplays.insert(control_);
            ourDisplays.insert(data_);
        }
        // A server that goes away ends the capture, not the program.
        XSetIOErrorExitHandler(control_, &Recorder::OnConnectionLost, this);
        XSetIOErrorExitHandler(data_, &Recorder::OnConnectionLost, this);

        XRecordRange* range = XRecordAllocRange();
        if (range == nullptr) return false;
        range->device_events.first = KeyPress;
        range->device_events.last = MotionNotify;
        XRecordClientSpec clients = XRecordAllClients;
        context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
        XFree(range);
        if (context_ == 0) {
            Trace("cannot create a RECORD context");
            return false;
        }
        // The context must exist before the data connection names it.
        XSync(control_, False);
        if (!XRecordEnableContextAsync(data_, context_, &Recorder::OnRecord,
                                       reinterpret_cast<XPointer>(this))) {
            Trace("cannot enable the RECORD context");
            return false;
        }
        enabled_ = true;
        XFlush(data_);
        return true;
    }

    void Loop() {
        while (!lost_) {
            ProcessData();
            DiscardControlEvents();
            if (lost_) break;
            const bool retrying = wantGrab_ && !grabbed_;
            pollfd fds[4] = {{ConnectionNumber(data_), POLLIN, 0},
                             {ConnectionNumber(control_), POLLIN, 0},
                             {stop_.fd(), POLLIN, 0},
                             {wake_.fd(), POLLIN, 0}};
            const int n = ::poll(fds, 4, retrying ? kGrabRetryMs : -1);
            if (n < 0 && errno != EINTR) {
                Trace(std::string("poll failed: ") + std::strerror(errno));
                break;
            }
            if (fds[2].revents & POLLIN) break;
            const bool asked = (fds[3].revents & POLLIN) && wake_.Consume();
            const uint64_t seen = requests_;
            if (asked || retrying) ApplyGrab();
            if (asked) {
                handled_ = seen;
                acted_.Set();
            }
        }
    }

    // Hands on what the RECORD stream brought, outside Xlib's callback.
    void ProcessData() {
        XRecordProcessReplies(data_);
        for (const RawInputEvent& event : pending_) deliver_(event);
        pending_.clear();
    }

    // The grab sends us every key; nobody needs them from this connection.
    void DiscardControlEvents() {
        while (!lost_ && XPending(control_) > 0) {
            XEvent event;
            XNextEvent(control_, &event);
        }
    }

    // Caps Lock and Num Lock need nothing from us while the keyboard is
    // grabbed: the server's XKB runs the lock actions of a key before it
    // delivers the key to anyone, grab or no grab, so the lock state and the
    // LEDs follow as usual (tried under Xvfb with xset q). Toggling them again
    // ourselves (XkbLockModifiers, or a fake key press after an ungrab) would
    // undo the user's press. Scroll Lock behaves as the keymap says either way.
    void ApplyGrab() {
        if (wantGrab_ && !grabbed_) {
            const int result = XGrabKeyboard(control_, DefaultRootWindow(control_), False, GrabModeAsync,
                                             GrabModeAsync, CurrentTime);
            grabbed_ = result == GrabSuccess;
            if (!grabbed_) Trace("keyboard grab refused (" + std::to_string(result) + "), retrying");
        } else if (!wantGrab_ && grabbed_) {
            XUngrabKeyboard(control_, CurrentTime);
            XSync(control_, False);
            grabbed_ = false;
        }
    }

    void Close() {
        if (control_ != nullptr && data_ != nullptr && !lost_) {
            if (grabbed_) XUngrabKeyboard(control_, CurrentTime);
            grabbed_ = false;
            if (enabled_) {
                XRecordDisableContext(control_, context_);
                XSync(control_, False);
                // The stream ends with EndOfData; until then Xlib holds the
                // state EnableContextAsync made.
                const uint64_t deadline = TickCount64() + kDrainTimeoutMs;
                while (!ended_ && !lost_) {
                    XRecordProcessReplies(data_);
                    if (ended_ || lost_) break;
                    const uint64_t now = TickCount64();
                    if (now >= deadline) break;
                    pollfd fd = {ConnectionNumber(data_), POLLIN, 0};
                    ::poll(&fd, 1, static_cast<int>(deadline - now));
                }
                pending_.clear();
            }
            if (context_ != 0) {
                XRecordFreeContext(control_, context_);
                XSync(control_, False);
            }
        }
        for (Display* display : {data_, control_}) {
            if (display == nullptr) continue;
            XCloseDisplay(display);
            std::lock_guard hold(displaysLock);
            ourDisplays.erase(display);
        }
        data_ = control_ = nullptr;
        grabbed_ = false;
    }

    static void OnConnectionLost(Display*, void* self) {
        Trace("the X server connection was lost; the capture ends");
        static_cast<Recorder*>(self)->lost_ = true;
    }

    static void OnRecord(XPointer closure, XRecordInterceptData* data) {
        auto* self = reinterpret_cast<Recorder*>(closure);
        switch (data->category) {
            case XRecordStartOfData:
                self->recording_ = true;
                self->started_.Set();
                break;
            case XRecordEndOfData:
                self->ended_ = true;
                break;
            case XRecordFromServer:
                if (data->data_len * 4 >= sizeof(xEvent)) self->Decode(data->data, data->client_swapped != 0);
                break;
            default:
                break;
        }
        XRecordFreeData(data);
    }

    void Decode(const unsigned char* bytes, bool swapped) {
        xEvent event;
        std::memcpy(&event, bytes, sizeof event);
        RawInputEvent raw;
        raw.time = swapped ? Swap32(event.u.keyButtonPointer.time) : event.u.keyButtonPointer.time;
        raw.x = swapped ? Swap16(event.u.keyButtonPointer.rootX) : event.u.keyButtonPointer.rootX;
        raw.y = swapped ? Swap16(event.u.keyButtonPointer.rootY) : event.u.keyButtonPointer.rootY;
        const unsigned detail = event.u.u.detail;
        switch (event.u.u.type & 0x7F) {
            case KeyPress:
            case KeyRelease:
                if (detail < 8) return;
                raw.kind = (event.u.u.type & 0x7F) == KeyPress ? RawInputEvent::Kind::KeyDown
                                                               : RawInputEvent::Kind::KeyUp;
                raw.code = detail - 8;
                break;
            case ButtonPress:
                // Wheels are buttons 4-7 on X: one press a notch, the release
                // means nothing.
                if (detail >= 4 && detail <= 7) {
                    raw.kind = detail <= 5 ? RawInputEvent::Kind::Wheel : RawInputEvent::Kind::HWheel;
                    raw.delta = (detail == 4 || detail == 7) ? kWheelDelta : -kWheelDelta;
                } else {
                    raw.kind = RawInputEvent::Kind::ButtonDown;
                    raw.code = detail;
                }
                break;
            case ButtonRelease:
                if (detail >= 4 && detail <= 7) return;
                raw.kind = RawInputEvent::Kind::ButtonUp;
                raw.code = detail;
                break;
            case MotionNotify:
                raw.kind = RawInputEvent::Kind::Move;
                break;
            default:
                return;
        }
        pending_.push_back(raw);
    }

    const std::string displayName_;
    const Deliver deliver_;
    std::thread thread_;
    Event stop_{true};
    Event started_{true};
    Event wake_{false};
    Event acted_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> recording_{false};
    std::atomic<bool> wantGrab_{false};
    std::atomic<bool> grabbed_{false};
    std::atomic<uint64_t> requests_{0};
    std::atomic<uint64_t> handled_{0};

    // The thread's own.
    Display* control_ = nullptr;
    Display* data_ = nullptr;
    XRecordContext context_ = 0;
    bool enabled_ = false;
    bool ended_ = false;
    bool lost_ = false;
    std::vector<RawInputEvent> pending_;
};

std::unique_ptr<X11CaptureBackend> X11CaptureBackend::Open(const std::string& displayName) {
    PrepareXlib();
    Display* probe = OpenDisplay(displayName);
    if (probe == nullptr) return nullptr;
    int major = 0;
    int minor = 0;
    const bool hasRecord = XRecordQueryVersion(probe, &major, &minor) != 0;
    XCloseDisplay(probe);
    if (!hasRecord) {
        Trace("the display has no RECORD extension");
        return nullptr;
    }
    return std::unique_ptr<X11CaptureBackend>(new X11CaptureBackend(displayName));
}

X11CaptureBackend::X11CaptureBackend(std::string displayName) : displayName_(std::move(displayName)) {}

X11CaptureBackend::~X11CaptureBackend() {
    {
        std::lock_guard hold(sinkLock_);
        keySink_ = nullptr;
        mouseSink_ = nullptr;
    }
    recorder_.reset();
}

bool X11CaptureBackend::EnsureRecorder() {
    // A session whose connection was lost is replaced by a fresh one.
    if (recorder_ && recorder_->running()) return true;
    recorder_.reset();
    auto recorder = std::make_unique<Recorder>(displayName_, [this](const RawInputEvent& e) { Deliver(e); });
    if (!recorder->Start()) return false;
    recorder_ = std::move(recorder);
    bool keyboard;
    {
        std::lock_guard hold(sinkLock_);
        keyboard = static_cast<bool>(keySink_);
    }
    if (keyboard) recorder_->SetGrab(true);
    return true;
}

void X11CaptureBackend::StopRecorderWhenIdle() {
    bool idle;
    {
        std::lock_guard hold(sinkLock_);
        idle = !keySink_ && !mouseSink_;
    }
    if (idle) recorder_.reset();
}

bool X11CaptureBackend::StartKeyboard(ui::WindowHandle, Sink sink) {
    if (!sink || !EnsureRecorder()) return false;
    {
        std::lock_guard hold(sinkLock_);
        keySink_ = std::move(sink);
    }
    recorder_->SetGrab(true);
    return true;
}

void X11CaptureBackend::StopKeyboard() {
    {
        std::lock_guard hold(sinkLock_);
        keySink_ = nullptr;
    }
    if (recorder_) recorder_->SetGrab(false);
    StopRecorderWhenIdle();
}

bool X11CaptureBackend::StartMouse(ui::WindowHandle, Sink sink) {
    if (!sink || !EnsureRecorder()) return false;
    std::lock_guard hold(sinkLock_);
    mouseSink_ = std::move(sink);
    return true;
}

void X11CaptureBackend::StopMouse() {
    {
        std::lock_guard hold(sinkLock_);
        mouseSink_ = nullptr;
    }
    StopRecorderWhenIdle();
}

bool X11CaptureBackend::IsKeyboardGrabbed() const {
    return recorder_ && recorder_->grabbed();
}

void X11CaptureBackend::Deliver(const RawInputEvent& event) {
    std::lock_guard hold(sinkLock_);
    const Sink& sink = event.IsKey() ? keySink_ : mouseSink_;
    if (sink) sink(event);
}

}  // namespace nurak::panels
