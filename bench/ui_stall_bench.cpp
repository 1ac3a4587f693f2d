// The main window offscreen against a virtual mouse, driven as the user
// drives the mouse page: how long the UI thread goes without running its
// event loop while the page writes to the device, and how many exchanges
// each action puts on the wire against the fewest the protocol allows.
//
// Stall: a 5 ms precise timer on the UI thread notes each tick; a gap
// between two ticks is time the loop could not run. The baseline is the same
// window with the mouse connected and nothing happening. Every event the
// loop hands out is timed as well, so a long gap can be put down to the
// event (and receiver) that took it; a second thread takes the UI thread's
// stack when it has not ticked for 50 ms, and tells by its own ticks whether
// the whole process stood still instead (machine load).
//
// Exchanges: the requests the virtual mouse handled, recorded by command.
// The fewest a store needs is Begin, the chunks of the bytes it writes (at
// most 56 each) and End; reads and light frames are shown apart.
//
// A plain program rather than a Google Benchmark: each figure is one run of
// a user scenario with its own distribution (largest gap, 99th percentile,
// wire counts), not a loop of identical iterations.
//
//   bench_ui_stall [--runs N]    (N runs of each stall scenario, 3 by default)

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaEnum>
#include <QTimer>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/main_wnd.h"
#include "controls/register_controls.h"
#include "device/command_channel.h"
#include "devices/device_models.h"
#include "devices/ui/register_device_controls.h"
#include "devices/ui/tavrinox_mouse_device.h"
#include "emulator/faults.h"
#include "emulator/firmware.h"
#include "emulator/virtual_hid.h"
#include "panels/device_profile.h"
#include "panels/register_panels.h"
#include "profile/data_places.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "ui/combo.h"
#include "ui/paint_manager.h"
#include "ui/resource_manager.h"
#include "ui/slider.h"
#include "windows/msg_wnd.h"

namespace {

using namespace nurak;
using Clock = std::chrono::steady_clock;
using devices::CTavrinoxMouseDevice;

constexpr double kLatencyMs = 1.0;
constexpr int kTickMs = 5;
constexpr double kStallTargetMs = 50.0;
constexpr int kChanges = 50;
constexpr int kChangesOverMs = 2000;
constexpr size_t kChunk = 56;
constexpr size_t kBlockStageCodes = 15;  // X codes of the stages in the parameter block, 16-bit each

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The calling thread's time on a CPU and its time runnable but waiting for
// one, from the scheduler's statistics; ms.
class ThreadSchedule {
  public:
    struct Times {
        double cpuMs = 0;
        double waitMs = 0;
    };
    ThreadSchedule() : fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~ThreadSchedule() {
        if (fd_ >= 0) ::close(fd_);
    }
    ThreadSchedule(const ThreadSchedule&) = delete;
    ThreadSchedule& operator=(const ThreadSchedule&) = delete;

    Times Now() const {
        char text[96];
        const ssize_t n = fd_ >= 0 ? ::pread(fd_, text, sizeof text - 1, 0) : -1;
        if (n <= 0) return {};
        text[n] = 0;
        unsigned long long cpu = 0, wait = 0;
        if (std::sscanf(text, "%llu %llu", &cpu, &wait) != 2) return {};
        return {static_cast<double>(cpu) / 1e6, static_cast<double>(wait) / 1e6};
    }

  private:
    int fd_;
};

// --- every event the loop hands out, timed ---

struct SlowEvent {
    double ms = 0;
    std::string what;
};

class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!armed_) return QApplication::notify(receiver, event);
        const bool outer = depth_++ == 0;
        const auto start = Clock::now();
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        // Only events the measured loop itself handed out: one run inside
        // another's handler is part of that one's time.
        if (outer) {
            const double ms = Ms(Clock::now() - start);
            if (ms > slowest_.ms) slowest_ = {ms, Describe(receiver, event)};
        }
        return handled;
    }

    void Arm() {
        slowest_ = {};
        armed_ = true;
    }
    SlowEvent Disarm() {
        armed_ = false;
        return slowest_;
    }

  private:
    static std::string Describe(QObject* receiver, QEvent* event) {
        std::string what = receiver != nullptr ? receiver->metaObject()->className() : "?";
        if (receiver != nullptr && !receiver->objectName().isEmpty())
            what += " '" + receiver->objectName().toStdString() + "'";
        const int type = static_cast<int>(event->type());
        // The window messages of the UI layer travel as one registered type.
        if (type >= QEvent::User) return what + " posted window message";
        const char* name = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
        return what + " " + (name != nullptr ? name : std::to_string(type));
    }

    bool armed_ = false;
    int depth_ = 0;
    SlowEvent slowest_;
};

// --- a second thread that watches the UI thread ---
//
// It ticks every 5 ms itself, so a gap it sees too means the whole process
// (or machine) stood still, not the UI thread alone. When the UI thread has
// not ticked for 50 ms it takes the UI thread's stack with a signal, again
// every 100 ms while the gap lasts: the call the UI thread is in.

constexpr int kMaxSamples = 16;
constexpr int kMaxFrames = 48;

struct StackSample {
    void* frames[kMaxFrames];
    int depth = 0;
    double atMs = 0;  // how long the UI thread had not ticked
};
StackSample gSamples[kMaxSamples];
std::atomic<int> gSampleTarget{-1};

void TakeSample(int) {
    const int i = gSampleTarget.load();
    if (i >= 0 && i < kMaxSamples) gSamples[i].depth = ::backtrace(gSamples[i].frames, kMaxFrames);
    gSampleTarget.store(-1);
}

std::string Demangled(const char* symbol) {
    // "binary(_ZN...+0x12) [0x...]" -> the function name
    std::string text = symbol;
    const size_t open = text.find('(');
    const size_t plus = text.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return text;
    const std::string mangled = text.substr(open + 1, plus - open - 1);
    int status = 0;
    char* name = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    if (status != 0 || name == nullptr) return text;
    std::string out = name;
    std::free(name);
    if (out.size() > 150) out = out.substr(0, 150) + "...";
    return out + "  [" + text.substr(0, open) + "]";
}

class UiWatch {
  public:
    struct Gap {
        Clock::time_point start, end;
    };

    void Start() {
        ui_ = ::pthread_self();
        lastTick_.store(Clock::now().time_since_epoch().count());
        samples_ = 0;
        sampledGapStart_ = 0;
        ownGaps_.clear();
        stop_.store(false);
        thread_ = std::thread([this] { Run(); });
    }
    void Tick(Clock::time_point now) { lastTick_.store(now.time_since_epoch().count()); }
    void Stop() {
        stop_.store(true);
        thread_.join();
    }

    // The longest stretch within [from, to] in which this thread did not run.
    double OwnGapWithin(Clock::time_point from, Clock::time_point to) const {
        double longest = 0;
        for (const Gap& g : ownGaps_) {
            const auto a = std::max(g.start, from);
            const auto b = std::min(g.end, to);
            if (b > a) longest = std::max(longest, Ms(b - a));
        }
        return longest;
    }
    std::vector<std::string> Stacks() const {
        std::vector<std::string> out;
        for (int i = 0; i < samples_; ++i) {
            char head[96];
            std::snprintf(head, sizeof head, "UI thread stack %.0f ms into a gap:", gSamples[i].atMs);
            out.push_back(head);
            char** symbols = ::backtrace_symbols(gSamples[i].frames, gSamples[i].depth);
            // Frames 0-1 are the signal handler and the trampoline; below
            // the event's delivery is only the loop.
            for (int f = 2; symbols != nullptr && f < gSamples[i].depth; ++f) {
                out.push_back("    " + Demangled(symbols[f]));
                if (out.back().find("QCoreApplication::notifyInternal2") != std::string::npos) {
                    out.push_back("    ... (the event loop)");
                    break;
                }
            }
            std::free(symbols);
        }
        return out;
    }

  private:
    void Run() {
        auto next = Clock::now();
        auto last = next;
        while (!stop_.load()) {
            next += std::chrono::milliseconds(kTickMs);
            std::this_thread::sleep_until(next);
            const auto now = Clock::now();
            if (Ms(now - last) > 20) ownGaps_.push_back({last, now});
            last = now;
            if (now > next + std::chrono::milliseconds(kTickMs)) next = now;
            const int64_t tick = lastTick_.load();
            const double since = Ms(now.time_since_epoch() - Clock::duration(tick));
            // The first sample at 50 ms into a gap, then one every 100 ms.
            const double due = sampledGapStart_ == tick ? lastSampleAt_ + 100 : kStallTargetMs;
            if (since >= due && samples_ < kMaxSamples && gSampleTarget.load() < 0) {
                sampledGapStart_ = tick;
                lastSampleAt_ = since;
                gSamples[samples_].depth = 0;
                gSamples[samples_].atMs = since;
                gSampleTarget.store(samples_);
                ::pthread_kill(ui_, SIGUSR2);
                // The handler runs on the UI thread as soon as it is scheduled.
                for (int w = 0; w < 200 && gSampleTarget.load() >= 0; ++w)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (gSampleTarget.exchange(-1) < 0) ++samples_;
                // That wait is not a gap of this thread.
                last = next = Clock::now();
            }
        }
    }

    pthread_t ui_{};
    std::atomic<int64_t> lastTick_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<Gap> ownGaps_;  // read after Stop
    int samples_ = 0;
    int64_t sampledGapStart_ = 0;
    double lastSampleAt_ = 0;
};

UiWatch gWatch;

// --- the UI thread's loop ---

// Runs the loop until done() holds (tested every 5 ms) or limitMs passed.
bool RunUntil(const std::function<bool()>& done, int limitMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    bool ok = false;
    QObject::connect(&check, &QTimer::timeout, [&] {
        ok = done();
        if (ok || Clock::now() > end) loop.quit();
    });
    check.start(5);
    loop.exec();
    return ok;
}

void Pause(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    RunUntil([&] { return Clock::now() >= end; }, ms + 1000);
}

struct Stall {
    size_t gaps = 0;
    double maxMs = 0;
    double maxAtS = 0;     // when the largest gap began, from the start
    double maxCpuMs = 0;   // the UI thread's time on a CPU in it
    double maxWaitMs = 0;  // its time runnable but waiting for a CPU (machine load); the rest it was blocked
    double otherMs = 0;    // the watching thread's own longest gap inside it: the process stood still
    std::vector<std::string> stacks;  // the UI thread's stack in gaps above the target
    double p99Ms = 0;
    int over = 0;  // gaps above the target
    double seconds = 0;
    bool settled = true;
    SlowEvent slowest;
};

// Runs the loop with the 5 ms tick while `actions` calls of act(i) are made
// every everyMs (all at once for 0), until they were all made, done() holds
// and at least minMs passed; limitMs guards against a hang.
Stall Measure(TimedApplication& app, int actions, int everyMs, const std::function<void(int)>& act,
              const std::function<bool()>& done, int minMs, int limitMs = 30000) {
    std::vector<Clock::time_point> ticks;
    std::vector<ThreadSchedule::Times> cpu;
    const ThreadSchedule schedule;
    ticks.reserve(static_cast<size_t>(limitMs / kTickMs) + 16);
    cpu.reserve(ticks.capacity());
    QEventLoop loop;
    QTimer tick;
    tick.setObjectName("bench tick");
    tick.setTimerType(Qt::PreciseTimer);
    QTimer action;
    action.setObjectName("bench user action");
    action.setTimerType(Qt::PreciseTimer);
    int made = 0;
    const auto start = Clock::now();
    Stall stall;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        gWatch.Tick(now);
        ticks.push_back(now);
        cpu.push_back(schedule.Now());
        const bool finished = made == actions && Ms(now - start) >= minMs && done();
        if (finished || Ms(now - start) > limitMs) {
            stall.settled = finished;
            loop.quit();
        }
    });
    QObject::connect(&action, &QTimer::timeout, [&] {
        if (everyMs == 0)
            while (made < actions) act(made++);
        else if (made < actions)
            act(made++);
        if (made == actions) action.stop();
    });
    app.Arm();
    gWatch.Start();
    ticks.push_back(start);
    cpu.push_back(schedule.Now());
    tick.start(kTickMs);
    if (actions > 0) action.start(everyMs);
    loop.exec();
    gWatch.Stop();
    stall.slowest = app.Disarm();
    stall.stacks = gWatch.Stacks();
    stall.seconds = Ms(ticks.back() - start) / 1000.0;

    std::vector<double> gaps;
    for (size_t i = 1; i < ticks.size(); ++i) {
        gaps.push_back(Ms(ticks[i] - ticks[i - 1]));
        if (gaps.back() > stall.maxMs) {
            stall.maxMs = gaps.back();
            stall.maxAtS = Ms(ticks[i - 1] - start) / 1000.0;
            stall.maxCpuMs = cpu[i].cpuMs - cpu[i - 1].cpuMs;
            stall.maxWaitMs = cpu[i].waitMs - cpu[i - 1].waitMs;
            stall.otherMs = gWatch.OwnGapWithin(ticks[i - 1], ticks[i]);
        }
    }
    std::sort(gaps.begin(), gaps.end());
    stall.gaps = gaps.size();
    if (!gaps.empty()) {
        const size_t at = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(gaps.size()))) - 1;
        stall.p99Ms = gaps[std::min(at, gaps.size() - 1)];
        stall.over = static_cast<int>(
            std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > kStallTargetMs; }));
    }
    return stall;
}

// --- the window against one virtual mouse ---

class Rig {
  public:
    Rig() : dataHome_("XDG_DATA_HOME", data_.path().c_str()), emu_(hid_.path()) {
        mouse_ = &emu_.Add(emu::Model::Mouse);
        mouse_->SetLatency(kLatencyMs);
        app::CMainWnd::Options options;
        options.root = HidRoot::Under(hid_.path());
        options.startScan = true;  // as the program runs: the scan on its thread
        options.quitOnDestroy = false;
        window_ = std::make_unique<app::CMainWnd>(options);
        if (window_->Create(0, "Brakk 400100 Gaming Mouse", ui::WS_POPUP, 0, 0, 0, 1000, 640) == 0)
            throw std::runtime_error("the main window was not created");
        if (!RunUntil([&] { return window_->IsInitialised() && FindMouse() != nullptr; }, 10000))
            throw std::runtime_error("the mouse did not open");
        device_ = FindMouse();
        if (!window_->IsWindowVisible()) throw std::runtime_error("the main window is not shown");
        if (!RunUntil([&] { return device_->State().parametersRead && device_->WorkerIdle(); }, 10000))
            throw std::runtime_error("the mouse was not read: " + device_->ProblemText());
        device_->SelectFunctionPage(4);  // DPI stages, polling and pointer
        // The connect's follow-ups (fit timer, first frames) out of the way.
        Pause(300);
    }
    ~Rig() {
        window_->DestroyWindow();
        QApplication::processEvents();
        window_.reset();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    emu::VirtualDevice& mouse() { return *mouse_; }
    CTavrinoxMouseDevice& device() { return *device_; }
    ui::CPaintManagerUI& pm() { return window_->GetPaintManager(); }

    ui::CSliderUI* Slider(int stage) {
        return dynamic_cast<ui::CSliderUI*>(
            pm().FindSubControlByName(device_, "DPI_slider_" + std::to_string(stage)));
    }
    int Stages() const { return device_->State().settings.stageCount; }

    // What the framework does when the user lets go of a slider.
    void UserSets(ui::CSliderUI* slider, int value) {
        slider->SetValue(value);
        ui::TNotifyUI msg;
        msg.sType = "valuechanged";
        msg.pSender = slider;
        msg.lParam = value;
        pm().SendNotify(msg);
    }

    // Change i of a series: the stages in turn, each to a code it does not
    // hold, inside the slider's range.
    std::pair<int, int> Change(int i) {
        const int stage = i % Stages();
        ui::CSliderUI* slider = Slider(stage);
        const int low = slider->GetMinValue() + 10;
        const int span = std::max(1, std::min(200, slider->GetMaxValue() - low));
        int value = low + (i * 7) % span;
        if (value == slider->GetValue()) value = value + 1 <= slider->GetMaxValue() ? value + 1 : value - 1;
        UserSets(slider, value);
        return {stage, value};
    }

    bool Settled() { return device_->WorkerIdle(); }

    uint16_t DeviceStageCode(int stage) {
        uint16_t code = 0;
        mouse_->WithFirmware([&](emu::Firmware& f) {
            const auto p = f.parameters();
            const size_t at = kBlockStageCodes + 2 * static_cast<size_t>(stage);
            code = static_cast<uint16_t>(p[at] | (p[at + 1] << 8));
        });
        return code;
    }

    uint64_t Begins() {
        uint64_t n = 0;
        mouse_->WithFirmware([&](emu::Firmware& f) { n = f.beginCount(); });
        return n;
    }
    uint64_t Handled(uint8_t command) {
        uint64_t n = 0;
        mouse_->WithFirmware([&](emu::Firmware& f) { n = f.HandledCount(command); });
        return n;
    }
    uint64_t Requests() {
        uint64_t n = 0;
        mouse_->WithFirmware([&](emu::Firmware& f) { n = f.requestCount(); });
        return n;
    }
    // Requests the mouse handles from now on are kept for StopRecording.
    void StartRecording() {
        mouse_->WithFirmware([&](emu::Firmware& f) {
            f.RecordRequests(true);
            recordMark_ = f.recordedRequests().size();
            requestMark_ = f.requestCount();
        });
    }
    std::vector<emu::Report> StopRecording() {
        std::vector<emu::Report> r;
        uint64_t handled = 0;
        mouse_->WithFirmware([&](emu::Firmware& f) {
            f.RecordRequests(false);
            const auto& all = f.recordedRequests();
            r.assign(all.begin() + static_cast<std::ptrdiff_t>(recordMark_), all.end());
            handled = f.requestCount() - requestMark_;
        });
        if (handled != r.size()) throw std::runtime_error("the recording missed requests the mouse handled");
        return r;
    }

    panels::CDeviceProfileUI* Panel() { return device_->ProfilePanel(); }
    void ClickOnPanel(const char* name) {
        ui::CControlUI* c = pm().FindSubControlByName(Panel(), name);
        if (c == nullptr) throw std::runtime_error(std::string("no ") + name + " on the profile panel");
        pm().SendNotify(c, "click");
    }

  private:
    CTavrinoxMouseDevice* FindMouse() {
        for (size_t k = 0; k < devices::kModelCount; ++k)
            if (auto* m = dynamic_cast<CTavrinoxMouseDevice*>(window_->Device(k));
                m != nullptr && m->LinkState() == devices::DeviceLinkState::Open)
                return m;
        return nullptr;
    }

    testing::TempDir hid_{"nurak-bench-hid"};
    testing::TempDir data_{"nurak-bench-data"};
    testing::ScopedEnv dataHome_;
    emu::VirtualHidRoot emu_;
    emu::VirtualDevice* mouse_ = nullptr;
    size_t recordMark_ = 0;
    uint64_t requestMark_ = 0;
    std::unique_ptr<app::CMainWnd> window_;
    CTavrinoxMouseDevice* device_ = nullptr;
};

// --- wire traffic ---

const char* CommandName(uint8_t c) {
    using namespace emu::command;
    switch (c) {
        case kBegin:
            return "Begin";
        case kEnd:
            return "End";
        case kReadInfo:
            return "ReadInfo";
        case kReadParameters:
            return "ReadParameters";
        case kWriteParameters:
            return "WriteParameters";
        case kReadKeyTable:
            return "ReadKeyTable";
        case kWriteKeyTable:
            return "WriteKeyTable";
        case kLightFrame:
            return "LightFrame";
        case kWriteMacro:
            return "WriteMacro";
        case kWriteRecoil:
            return "WriteRecoil";
        case kReadStatus:
            return "ReadStatus";
        case kReadPerKeyTable:
            return "ReadPerKeyTable";
        case kProbe:
            return "Probe";
        default:
            return "other";
    }
}

bool IsStoreWrite(uint8_t c) {
    using namespace emu::command;
    return c == kWriteParameters || c == kWriteKeyTable || c == kWriteMacro || c == kWriteRecoil;
}

struct Traffic {
    size_t requests = 0;  // light frames left out
    size_t lightFrames = 0;
    size_t minimum = 0;  // Begin + chunks of the bytes written + End, per store
    size_t extra = 0;    // reads and anything not part of a store
    std::map<std::string, size_t> byCommand;
    size_t stores = 0;                  // Begin ... End brackets
    std::vector<std::string> sequence;  // what each bracket wrote, and requests outside any
};

// Splits the recorded requests into stores and counts the fewest requests
// that could have carried the same bytes.
Traffic Analyse(const std::vector<emu::Report>& requests) {
    Traffic t;
    bool open = false;
    std::map<uint8_t, std::set<size_t>> written;  // bytes of each command in the open store
    size_t inStore = 0;
    const auto close = [&] {
        size_t fewest = 2;
        std::string what;
        for (const auto& [command, bytes] : written) {
            fewest += (bytes.size() + kChunk - 1) / kChunk;
            what += std::string(what.empty() ? "" : " + ") + CommandName(command) + " " +
                    std::to_string(bytes.size()) + " B";
        }
        if (written.empty()) {
            t.extra += inStore;  // a bracket that wrote nothing
            what = "nothing written";
        } else {
            t.minimum += fewest;
            t.extra += inStore > fewest ? inStore - fewest : 0;
        }
        ++t.stores;
        t.sequence.push_back("store: " + what + " (" + std::to_string(inStore) + " requests, fewest " +
                             std::to_string(written.empty() ? 0 : fewest) + ")");
        written.clear();
        inStore = 0;
    };
    for (const emu::Report& r : requests) {
        const uint8_t c = r[3];
        if (c == emu::command::kLightFrame) {
            ++t.lightFrames;
            continue;
        }
        ++t.requests;
        ++t.byCommand[CommandName(c)];
        if (c == emu::command::kBegin) {
            if (open) close();
            open = true;
            inStore = 1;
            continue;
        }
        if (!open) {
            ++t.extra;
            t.sequence.push_back(std::string(CommandName(c)) + " outside a store");
            continue;
        }
        ++inStore;
        if (IsStoreWrite(c)) {
            const size_t length = r[4];
            const size_t offset = static_cast<size_t>(r[5] | (r[6] << 8));
            for (size_t b = offset; b < offset + length; ++b) written[c].insert(b);
        }
        if (c == emu::command::kEnd) {
            close();
            open = false;
        }
    }
    if (open) close();
    return t;
}

std::string Breakdown(const Traffic& t) {
    std::string s;
    for (const auto& [name, n] : t.byCommand) s += (s.empty() ? "" : ", ") + name + " " + std::to_string(n);
    if (t.lightFrames > 0) s += " (+" + std::to_string(t.lightFrames) + " light frames)";
    return s;
}

// --- the scenarios ---

struct StallRow {
    std::string scenario;
    Stall stall;
    uint64_t writeSequences = 0;  // Begins the mouse saw
    uint64_t parameterChunks = 0;
    std::string outcome;
};

enum class Load { Idle, BlockedOnPurpose, Changes, ChangesNoReply };

// What the probe must see when the UI thread is held on purpose.
constexpr int kBlockMs = 100;

StallRow RunStall(TimedApplication& app, Load load) {
    Rig rig;
    StallRow row;
    if (load == Load::ChangesNoReply) {
        emu::FaultRule rule;
        rule.kind = emu::FaultKind::NoReply;
        rule.command = emu::command::kWriteParameters;
        rig.mouse().AddFault(rule);
    }
    const uint64_t begins = rig.Begins();
    const uint64_t chunks = rig.Handled(emu::command::kWriteParameters);
    std::vector<int> last(static_cast<size_t>(rig.Stages()), -1);
    if (load == Load::Idle) {
        row.scenario = "idle, mouse connected (baseline)";
        row.stall = Measure(
            app, 0, 0, {}, [] { return true; }, kChangesOverMs + 500);
    } else if (load == Load::BlockedOnPurpose) {
        // Shows the probe sees a stall: one 100 ms sleep on the UI thread.
        row.scenario = "idle + one 100 ms sleep on the UI thread (probe)";
        row.stall = Measure(
            app, 1, 1000, [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(kBlockMs)); },
            [] { return true; }, kChangesOverMs + 500);
    } else {
        row.scenario = load == Load::Changes ? "50 DPI changes / 2 s, 1 ms each way"
                                             : "50 DPI changes / 2 s, WriteParameters unanswered";
        row.stall = Measure(
            app, kChanges, kChangesOverMs / kChanges,
            [&](int i) {
                const auto [stage, value] = rig.Change(i);
                last[static_cast<size_t>(stage)] = value;
            },
            [&] { return rig.Settled(); }, 0);
    }
    row.writeSequences = rig.Begins() - begins;
    row.parameterChunks = rig.Handled(emu::command::kWriteParameters) - chunks;
    if (load == Load::Idle || load == Load::BlockedOnPurpose) {
        row.outcome = "-";
    } else if (load == Load::Changes) {
        bool all = true;
        for (size_t s = 0; s < last.size(); ++s)
            if (last[s] >= 0 && rig.DeviceStageCode(static_cast<int>(s)) != last[s]) all = false;
        row.outcome = all ? "mouse holds the last values" : "MOUSE DOES NOT HOLD THE LAST VALUES";
    } else {
        row.outcome = rig.device().ProblemText().empty() ? "NO PROBLEM SHOWN" : "problem shown";
    }
    rig.mouse().ClearFaults();
    return row;
}

std::string StallText(const Stall& s) {
    char line[160];
    std::snprintf(line, sizeof line, "%8.1f %6.1f %6.1f %6.1f %5.2f %8.1f %5d %6.2f%s", s.maxMs, s.maxCpuMs,
                  s.maxWaitMs, s.otherMs, s.maxAtS, s.p99Ms, s.over, s.seconds,
                  s.settled ? "" : " (not settled)");
    return line;
}

struct TrafficRow {
    std::string action;
    Traffic traffic;
    std::string note;
};

// Records the requests of one action from the moment it starts until the
// device worker is idle again.
template <typename Action>
Traffic Traced(Rig& rig, Action action, int minMs = 0) {
    if (!RunUntil([&] { return rig.Settled(); }, 10000))
        throw std::runtime_error("the worker did not settle");
    rig.StartRecording();
    action();
    const auto start = Clock::now();
    const bool settled = RunUntil([&] { return Ms(Clock::now() - start) >= minMs && rig.Settled(); }, 30000);
    const auto requests = rig.StopRecording();
    if (!settled) throw std::runtime_error("the worker did not settle after the action");
    return Analyse(requests);
}

void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
            return 2;
        }
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("QT_QPA_PLATFORMTHEME");
    ::setenv("QT_QPA_FONTDIR", "/usr/share/fonts", 0);
    if (::getenv("XDG_RUNTIME_DIR") == nullptr) {
        const std::string folder = "/tmp/nurak-bench-" + std::to_string(::getuid());
        ::mkdir(folder.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    // Settings and caches of the runs stay out of the user's folders.
    testing::TempDir home{"nurak-bench-home"};
    const std::string config = (home.path() / "config").string();
    const std::string cache = (home.path() / "cache").string();
    testing::ScopedEnv configHome{"XDG_CONFIG_HOME", config.c_str()};
    testing::ScopedEnv cacheHome{"XDG_CACHE_HOME", cache.c_str()};
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.contains("does not support raise")) return;
        std::fprintf(stderr, "%s\n", qPrintable(text));
    });

    struct sigaction action {};
    action.sa_handler = TakeSample;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR2, &action, nullptr);
    {
        // backtrace loads its unwinder on first use: not in a signal handler.
        void* warm[4];
        ::backtrace(warm, 4);
    }

    TimedApplication app(argc, argv);
    ui::CPaintManagerUI::SetResourcePath(NURAK_SOURCE_DIR "/skin");
    if (!ui::CResourceManager::GetInstance()->LoadResource("res.xml") ||
        !ui::CResourceManager::GetInstance()->LoadLanguage("lang/en.xml")) {
        std::fprintf(stderr, "cannot load the skin from %s/skin\n", NURAK_SOURCE_DIR);
        return 1;
    }
    controls::RegisterSystemControls();
    devices::RegisterDeviceControls();
    panels::RegisterPanelControls();
    profile::SetShippedDataFolder(NURAK_SOURCE_DIR "/data");
    std::vector<std::string> messages;
    ui::CMsgWnd::SetAnswerer([&](const std::string& text) {
        messages.push_back(text);
        return 1;
    });

    try {
        std::printf("UI-thread stall: gaps between ticks of a %d ms timer on the UI thread\n", kTickMs);
        std::printf(
            "(virtual mouse %.0f ms each way; channel time-out %u ms; target: no gap above %.0f ms)\n\n",
            kLatencyMs, DeviceCommandChannel::kTimeoutMs, kStallTargetMs);
        std::printf(
            "In the largest gap: cpu = the UI thread on a CPU, queued = runnable but no CPU free,\n"
            "other = the watching thread's own longest gap (the whole process stood still); ms.\n\n");
        std::printf("%-50s %3s %8s %6s %6s %6s %5s %8s %5s %6s  %6s %6s  %s\n", "scenario", "run", "max ms",
                    "cpu", "queued", "other", "at s", "p99 ms", ">50", "s", "writes", "chunks",
                    "outcome / slowest event on the UI thread");
        for (Load load : {Load::Idle, Load::BlockedOnPurpose, Load::Changes, Load::ChangesNoReply}) {
            for (int run = 1; run <= (load == Load::BlockedOnPurpose ? 1 : runs); ++run) {
                StallRow row = RunStall(app, load);
                std::printf("%-50s %3d %s  %6llu %6llu  %s; slowest %.1f ms: %s\n", row.scenario.c_str(), run,
                            StallText(row.stall).c_str(), static_cast<unsigned long long>(row.writeSequences),
                            static_cast<unsigned long long>(row.parameterChunks), row.outcome.c_str(),
                            row.stall.slowest.ms, row.stall.slowest.what.c_str());
                for (const std::string& line : row.stall.stacks) std::printf("      %s\n", line.c_str());
                std::fflush(stdout);
            }
        }

        std::printf("\nWire exchanges per user action (1 ms each way; light frames apart)\n\n");
        std::vector<TrafficRow> traffic;
        Stall switchStall;
        {
            Rig rig;
            traffic.push_back({"one DPI slider release", Traced(rig, [&] { rig.Change(3); }),
                               "fewest: Begin, 2 WriteParameters chunks, End"});

            // A second profile to switch to, made from the default.
            rig.ClickOnPanel("device_add_btn");
            Pause(100);
            if (rig.Panel()->Model().Names().size() != 2)
                throw std::runtime_error("the profile was not added");
            traffic.push_back({"profile switch (no macro library yet)",
                               Traced(
                                   rig, [&] { rig.Panel()->GetCombo()->SelectItem(1, false, true); }, 500),
                               "reload, parameter block, macros (none), key table"});

            // The same switch back once the user has a macro: the macro image
            // goes too.
            const std::filesystem::path folder = rig.Panel()->Model().DeviceDataFolder();
            const std::string guid = "2020_01_02_03_04_05_006";
            WriteText(folder / "macro.config",
                      R"({"MacroInfo":[{"MacroName":"m","Guid":")" + guid + R"("}]})");
            WriteText(folder / (guid + ".mac"),
                      R"({"Events":[{"Delay":"5","Type":1,"Action":"down","Button":4},)"
                      R"({"Delay":"5","Type":1,"Action":"up","Button":4}]})");
            Traffic back;
            switchStall = Measure(
                app, 1, 20,
                [&](int) {
                    rig.StartRecording();
                    rig.Panel()->GetCombo()->SelectItem(0, false, true);
                },
                [&] { return rig.Settled(); }, 600);
            back = Analyse(rig.StopRecording());
            traffic.push_back({"profile switch (one macro of 2 events)", back,
                               "reload, parameter block, macros, key table"});

            // A burst: 50 releases handed over in one go.
            traffic.push_back({"50 DPI changes at once",
                               Traced(rig,
                                      [&] {
                                          for (int i = 0; i < kChanges; ++i) rig.Change(i);
                                      }),
                               "queued stores merge"});
            // 50 changes 5 ms apart, as fast as a hand lets go.
            {
                rig.StartRecording();
                Measure(
                    app, kChanges, 5, [&](int i) { rig.Change(i + 1); }, [&] { return rig.Settled(); }, 0);
                traffic.push_back(
                    {"50 DPI changes 5 ms apart", Analyse(rig.StopRecording()), "queued stores merge"});
            }
        }
        {
            // 50 changes over 2 s, as in the stall runs.
            Rig rig;
            rig.StartRecording();
            Measure(
                app, kChanges, kChangesOverMs / kChanges, [&](int i) { rig.Change(i); },
                [&] { return rig.Settled(); }, 0);
            traffic.push_back(
                {"50 DPI changes 40 ms apart", Analyse(rig.StopRecording()), "queued stores merge"});
        }

        std::printf("%-40s %8s %8s %6s %6s  %s\n", "action", "requests", "fewest", "extra", "stores",
                    "by command");
        for (const TrafficRow& r : traffic) {
            std::printf("%-40s %8zu %8zu %6zu %6zu  %s\n", r.action.c_str(), r.traffic.requests,
                        r.traffic.minimum, r.traffic.extra, r.traffic.stores, Breakdown(r.traffic).c_str());
        }
        std::printf("\nIn order (a store is Begin ... End):\n");
        for (const TrafficRow& r : traffic) {
            std::printf("  %s (%s):\n", r.action.c_str(), r.note.c_str());
            size_t shown = 0;
            for (const std::string& s : r.traffic.sequence) {
                if (++shown > 6) {
                    std::printf("    ... %zu more\n", r.traffic.sequence.size() - 6);
                    break;
                }
                std::printf("    %s\n", s.c_str());
            }
        }
        std::printf("\nThe UI thread during the profile switch with the macro (columns as above):\n");
        std::printf("%-50s %3s %8s %6s %6s %6s %5s %8s %5s %6s\n", "", "", "max ms", "cpu", "queued", "other",
                    "at s", "p99 ms", ">50", "s");
        std::printf("%-50s %3d %s  slowest %.1f ms: %s\n", "profile switch, 1 ms each way", 1,
                    StallText(switchStall).c_str(), switchStall.slowest.ms, switchStall.slowest.what.c_str());
        for (const std::string& line : switchStall.stacks) std::printf("      %s\n", line.c_str());
        if (!messages.empty()) {
            std::printf("\nMessages shown to the user:\n");
            for (const std::string& m : messages) std::printf("  %s\n", m.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_ui_stall: %s\n", e.what());
        return 1;
    }
    return 0;
}
