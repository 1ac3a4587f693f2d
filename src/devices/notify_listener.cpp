/*
 * Runs a thread that blocks on reads from one HID interface, decodes each input report and passes
 * its first set button usage to a callback. Open and Stop are serialised by lifecycle_. Stop sets
 * the stop event and closes the handle so the blocked read returns, then joins the thread. The
 * thread counts reads, reports, usages and failures in atomics that stats() copies out. It also
 * tells a vanished device apart from a read cut short by Stop. A thread-local pointer lets Stop
 * and Open notice when they are called from this listener's own callbacks.
 */
#include "devices/notify_listener.h"

#include <cerrno>
#include <exception>
#include <system_error>
#include <utility>

#include "device/command_report.h"
#include "platform/trace.h"

namespace nurak::devices {

namespace {

// The listener whose thread this is: a callback that calls Stop must not
// join its own thread, and one that calls Open must not replace it.
thread_local const NotifyListener* tCurrentListener = nullptr;

// This usage only gets an extra trace line; every nonzero usage, this one included, goes to the
// callback.
constexpr uint16_t kSettingsChangedUsage = 0x0401;

void Trace(const std::string& text) {
    if (trace::Enabled()) trace::Write("notification listener: " + text);
}

// Every Open failure is reported under the same step name with kResultNotWritten; only the detail
// text differs.
StepError OpenFailure(std::string detail) {
    return StepError{"open notification interface", kResultNotWritten, std::move(detail)};
}

}  // namespace

NotifyListener::NotifyListener(const HidRoot& root) : hid_(root) {}

NotifyListener::~NotifyListener() {
    Stop();
}

StepResult<> NotifyListener::Open(const std::string& path, Callbacks callbacks) {
    // Refused before taking lifecycle_, because StopLocked would otherwise join the very thread
    // that is making the call.
    if (tCurrentListener == this) return Fail(OpenFailure("cannot reopen from the listener's own callback"));
    std::lock_guard life(lifecycle_);
    StopLocked();
    // StopLocked leaves the event set, and the new thread would leave its loop at once if the
    // event were not cleared here.
    stop_.Reset();
    if (!hid_.Open(path, true, true, true, false)) {
        const int error = hid_.lastError();
        // The node is the path cut at the first '?'. A path without one is kept whole, since find
        // then returns npos.
        const std::string node = path.substr(0, path.find('?'));
        // Permission errors get their own hint; every other error carries the handle's error text,
        // or "unknown error" when that text is empty.
        if (error == EACCES || error == EPERM)
            return Fail(
                OpenFailure("permission denied on " + node +
                            ": install the udev rule packaging/udev/70-nurak.rules and replug the device"));
        const std::string why = hid_.lastErrorText();
        return Fail(OpenFailure("cannot open " + path + ": " + (why.empty() ? "unknown error" : why)));
    }
    // A zero input length would give a buffer no report fits into, so such an interface is closed
    // and refused.
    const uint16_t inputLength = hid_.caps().inputReportByteLength;
    if (inputLength == 0) {
        hid_.Close();
        return Fail(OpenFailure(path + " has no input reports to listen to"));
    }
    // The report buffer is exactly inputReportByteLength long, so every read asks for one full
    // input report.
    Decoding decoding{hid_.preparsed(), hid_.data(hid::ReportType::Input), std::vector<uint8_t>(inputLength)};
    {
        std::lock_guard lock(stateMutex_);
        path_ = path;
    }
    // Set before the thread starts so IsOpen is true at once. Run clears it when the loop ends for
    // any reason.
    open_ = true;
    try {
        thread_ = std::thread([this, d = std::move(decoding), c = std::move(callbacks)]() mutable {
            Run(std::move(d), std::move(c));
        });
    } catch (const std::system_error& e) {
        // If the thread cannot start, StopLocked closes the handle again and clears open_ and
        // path_, so a failed Open leaves nothing half open.
        StopLocked();
        return Fail(OpenFailure(std::string("cannot start the listener thread: ") + e.what()));
    }
    return {};
}

void NotifyListener::Stop() {
    // A callback runs on the listener thread itself, which cannot join itself.
    if (tCurrentListener == this) {
        // From a callback: the thread ends when it returns; the handle is
        // closed by whoever joins.
        stop_.Set();
        return;
    }
    std::lock_guard life(lifecycle_);
    StopLocked();
}

void NotifyListener::StopLocked() {
    // The event first: the read that Close cuts short must be told apart
    // from a failing device.
    stop_.Set();
    hid_.Close();
    // The thread may already have ended on its own, for example after the device went away;
    // joining it still releases it.
    if (thread_.joinable()) {
        thread_.join();
        trace::Write("线程退出：：对象处于激发状态\n");
    }
    open_ = false;
    std::lock_guard lock(stateMutex_);
    path_.clear();
}

std::string NotifyListener::path() const {
    std::lock_guard lock(stateMutex_);
    return path_;
}

NotifyListener::Stats NotifyListener::stats() const {
    Stats s;
    // Each counter is loaded separately, so the four numbers may come from slightly different
    // moments.
    s.reads = reads_.load();
    s.reports = reports_.load();
    s.usages = usages_.load();
    s.failures = failures_.load();
    return s;
}

uint16_t NotifyListener::FirstUsage(const Decoding& d) {
    // The first report byte is taken as the report id, and only entries decoded for that id are
    // considered.
    const uint8_t reportId = d.report[0];
    for (const HidData& e : d.entries) {
        // Entries of other reports still hold what their last report said.
        if (!e.isButton || !e.isSet || e.reportId != reportId) continue;
        // An entry whose first usage is 0 is skipped, so 0 can stand for "nothing to report".
        if (!e.usages.empty() && e.usages[0] != 0) return e.usages[0];
    }
    return 0;
}

void NotifyListener::Run(Decoding d, Callbacks callbacks) {
    // Lets Stop and Open recognise calls made from inside this thread's callbacks.
    tCurrentListener = this;
    int failedInRow = 0;
    bool deviceGone = false;
    while (!stop_.IsSet()) {
        ++reads_;
        uint32_t got = 0;
        // Blocks without a time limit; only a report, an error or Stop closing the handle ends the
        // read.
        if (hid_.ReadReport(d.report.data(), static_cast<uint32_t>(d.report.size()), kInfinite, &got)) {
            // Any successful read resets the run of failures, even if the report then fails to
            // decode.
            failedInRow = 0;
            ++reports_;
            trace::Write("接收到自动添加设备的同步信息要求  TEST");
            if (!HidDevice::UnpackInputReport(d.entries.data(), d.entries.size(), d.report.data(), got,
                                              hid::ReportType::Input, d.collection)) {
                Trace("a report of id " + std::to_string(d.report[0]) + " did not decode");
                continue;
            }
            const uint16_t usage = FirstUsage(d);
            // Reports without a set button usage are counted as reports but not as usages.
            if (usage == 0) continue;
            if (usage == kSettingsChangedUsage) trace::Write("接收到自动添加设备的同步信息要求");
            ++usages_;
            if (callbacks.usage) {
                // A throwing callback is traced and the loop goes on, so one bad callback does not
                // end the listener.
                try {
                    callbacks.usage(usage);
                } catch (...) {
                    Trace("the usage callback failed: " + trace::CurrentExceptionText());
                }
            }
            continue;
        }
        // A read that fails after Stop is neither counted as a failure nor reported as a lost
        // device.
        if (stop_.IsSet()) break;  // Stop closed the handle
        const int error = hid_.lastError();
        // Hang-up, ENODEV and EPIPE end the loop at once with the device counted as gone.
        if (hid_.Gone() || error == ENODEV || error == EPIPE) {
            Trace(hid_.lastErrorText());
            deviceGone = true;
            break;
        }
        // Failing at once without the device gone: never spin on it.
        ++failures_;
        Trace("read failed: " + hid_.lastErrorText());
        // With kMaxFailedReads at 5, the fifth failure in a row without a success between them
        // ends the loop as if the device had gone.
        if (++failedInRow >= kMaxFailedReads) {
            Trace("giving up after " + std::to_string(failedInRow) + " failed reads in a row");
            deviceGone = true;
            break;
        }
        // The pause waits on the stop event, so Stop during the 100 ms pause ends the loop without
        // another read.
        if (stop_.Wait(kRetryPauseMs)) break;
    }
    open_ = false;
    // gone runs only when the loop ended because the device was lost or kept failing, never after
    // Stop.
    if (deviceGone && callbacks.gone) {
        try {
            callbacks.gone();
        } catch (...) {
            Trace("the gone callback failed: " + trace::CurrentExceptionText());
        }
    }
    trace::Write("MS设备同步线程设定退出");
    tCurrentListener = nullptr;
}

}  // namespace nurak::devices
