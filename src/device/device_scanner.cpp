/*
 * Watches hidraw interfaces on a thread of its own and fills a fixed table of slots with matching
 * devices, reporting arrivals, departures and newly gained access through callbacks. Run sleeps in
 * poll on a stop event, a wake event and a hotplug monitor, and runs Pass on a fast or idle
 * schedule. Pass lists and claims new interfaces while slots are free, then rechecks every
 * connected slot. Only the scanning thread, or RunPass when none runs, changes slots_; mutex_
 * guards slots_, extras_ and stats_ for readers on other threads.
 */
#include "device/device_scanner.h"

#include <poll.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "device/device_path.h"
#include "platform/trace.h"

namespace nurak {

namespace {

using Clock = std::chrono::steady_clock;

std::string NodeOf(std::string_view path) {
    return std::string(PathNode(path));
}

std::string NoAccessText(std::string_view path) {
    return "no access to " + NodeOf(path) +
           " (permission denied): install the udev rule packaging/udev/70-nurak.rules and replug the device";
}

// Returns 0 when the clock cannot be read, so the stats then show no CPU time instead of failing.
uint64_t ThreadCpuNs() {
    timespec ts{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Example: 2.3 ms left gives 3, and a time already past gives 0, which makes poll return at once.
int MsUntil(Clock::time_point when) {
    const auto left = when - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up, so that the wake-up does not come a hair early and sleep again.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<int64_t>(ms, INT_MAX));
}

void Trace(const std::string& text) {
    if (trace::Enabled()) trace::Write("device scan: " + text);
}

}  // namespace

// The identity is the resolved sysfs device path plus the node's file system, inode and device
// number. Any failure returns false with out left default. The hidraw name is the node's last path
// component, so a path ending in a slash yields no identity.
bool ReadNodeIdentity(const HidRoot& root, std::string_view path, NodeIdentity& out) {
    out = NodeIdentity{};
    const std::string node = NodeOf(path);
    const size_t slash = node.rfind('/');
    const std::string name = slash == std::string::npos ? node : node.substr(slash + 1);
    if (name.empty()) return false;
    const std::string link = (root.sys / "class" / "hidraw" / name / "device").string();
    char resolved[PATH_MAX];
    if (!::realpath(link.c_str(), resolved)) return false;
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0) return false;
    out.sysDevice = resolved;
    out.fileSystem = st.st_dev;
    out.inode = st.st_ino;
    out.rdev = st.st_rdev;
    return true;
}

DeviceScanner::DeviceScanner(const HidRoot& root, Callbacks callbacks)
    : DeviceScanner(root, std::move(callbacks), Timing{}) {}

DeviceScanner::DeviceScanner(const HidRoot& root, Callbacks callbacks, Timing timing)
    : root_(root), callbacks_(std::move(callbacks)), timing_(timing), hid_(root) {
    // A socket node that keeps us waiting for its connection cannot hold up Stop.
    hid_.SetAbortEvent(&stop_);
}

DeviceScanner::~DeviceScanner() {
    Stop();
}

void DeviceScanner::Start() {
    // Does nothing while running; otherwise it clears any stop left over before starting the
    // thread.
    if (thread_.joinable()) return;
    stopping_ = false;
    stop_.Reset();
    thread_ = std::thread([this] { Run(); });
}

void DeviceScanner::Stop() {
    if (!thread_.joinable()) return;
    // stopping_ is set before the event so that loops inside a pass see it and leave early; stop_
    // is cleared after the join so a later Start begins fresh.
    stopping_ = true;
    stop_.Set();
    thread_.join();
    stop_.Reset();
    stopping_ = false;
}

bool DeviceScanner::RunPass() {
    // Runs one pass synchronously on the caller's thread. It is refused while the scanning thread
    // runs, so only one thread ever changes the slots.
    if (thread_.joinable()) return false;
    Pass();
    return true;
}

void DeviceScanner::ReportGone(size_t slot, std::string_view path) {
    // Only marks the slot; the scanning thread departs it on its next check without probing the
    // node. A nonempty path that no longer matches the slot belongs to an earlier connection and
    // is dropped.
    if (slot >= slots_.size()) return;
    {
        std::lock_guard lock(mutex_);
        const DeviceMatchEntry& s = slots_[slot];
        if (!s.connected) return;
        if (!path.empty() && path != s.path) return;  // about a connection that already ended
        extras_[slot].goneReported = true;
    }
    wake_.Set();
}

ScanSlot DeviceScanner::SlotLocked(size_t index) const {
    ScanSlot s;
    s.index = index;
    s.entry = slots_[index];
    s.accessError = extras_[index].accessError;
    return s;
}

ScanSlot DeviceScanner::Slot(size_t index) const {
    std::lock_guard lock(mutex_);
    // An index beyond the table gives an empty slot that still carries the index asked for.
    if (index >= slots_.size()) return ScanSlot{index, {}, {}};
    return SlotLocked(index);
}

std::array<ScanSlot, kIdentificationRows> DeviceScanner::Slots() const {
    std::lock_guard lock(mutex_);
    std::array<ScanSlot, kIdentificationRows> all;
    for (size_t i = 0; i < all.size(); ++i) all[i] = SlotLocked(i);
    return all;
}

DeviceScanner::Stats DeviceScanner::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

// failingNow_ collects this pass's failures. A path counts as new only if it is missing from
// failedPaths_, the previous pass's list, so a path that keeps failing does not keep the fast
// schedule going.
void DeviceScanner::NoteFailure(const std::string& path, bool& newFailure) {
    failingNow_.push_back(path);
    if (std::find(failedPaths_.begin(), failedPaths_.end(), path) == failedPaths_.end()) newFailure = true;
}

bool DeviceScanner::Pass() {
    bool newFailure = false;
    bool departed = false;
    failingNow_.clear();
    {
        std::lock_guard lock(mutex_);
        ++stats_.passes;
    }
    // Only this thread changes the slots, so it reads them without the lock.
    if (!slots_.AllSlotsTaken()) {
        ListAndClaim(newFailure);
        // Also after a failed listing: the owner then shows what it knows
        // (no device) instead of waiting for a pass that may never list.
        if (!firstPassDone_ && !stopping_) {
            firstPassDone_ = true;
            if (callbacks_.firstPass) callbacks_.firstPass();
        }
    }
    CheckConnected(departed, newFailure);
    // This pass's failures become the reference for the next pass.
    failedPaths_.swap(failingNow_);
    // True makes Run keep the fast schedule.
    return newFailure || departed;
}

void DeviceScanner::ListAndClaim(bool& newFailure) {
    if (!hid_.FindInterfaces()) {
        {
            std::lock_guard lock(mutex_);
            ++stats_.listingFailures;
        }
        // An empty name stands for the listing among the failed opens.
        NoteFailure(std::string(), newFailure);
        Trace("listing the interfaces of " + (root_.sys / "class" / "hidraw").string() +
              " failed; trying again on the next pass");
        hid_.FreePaths();
        return;
    }
    while (const char* next = hid_.NextPath()) {
        if (stopping_) break;
        const std::string path = next;
        DeviceMatchEntry entry = MatchEntryFromPath(path);
        // Paths that no row of the table asks for are skipped before any open.
        if (!slots_.FindRowForPath(entry)) continue;

        std::string accessError;
        // When the first open fails for a reason other than permission, or the permission fallback
        // fails too, the path stays unclaimed and counts as failing; the next pass lists it and
        // tries again.
        if (!hid_.Open(path, true, false, true, false)) {
            const int error = hid_.lastError();
            // Without permission the ids and the usage still come from sysfs,
            // so the device can be shown as there but out of reach.
            if ((error == EACCES || error == EPERM) && hid_.Open(path, false, false, true, false)) {
                accessError = NoAccessText(path);
            } else {
                Trace("cannot open " + path + ": " + hid_.lastErrorText() +
                      "; trying again on the next pass");
                NoteFailure(path, newFailure);
                continue;
            }
        }
        entry.vendorId = hid_.attributes().vendorId;
        entry.productId = hid_.attributes().productId;
        entry.usagePage = hid_.caps().usagePage;
        entry.usage = hid_.caps().usage;
        NodeIdentity identity;
        // The identity is read before Close and recorded, so that CheckConnected can tell when
        // another device has taken the same node name.
        const bool identified = ReadNodeIdentity(root_, path, identity);
        hid_.Close();
        if (!identified) {  // gone again already
            NoteFailure(path, newFailure);
            continue;
        }

        std::optional<size_t> slot;
        {
            std::lock_guard lock(mutex_);
            // The claim and its extras are set under one lock, so a reader never sees a claimed
            // slot with the previous device's extras.
            slot = slots_.ClaimSlot(entry);
            if (slot) extras_[*slot] = SlotExtra{identity, accessError, false};
        }
        if (!slot) continue;  // another usage, or no free slot left
        // When the first open succeeded, AccessProblem still tries its own open, and a refusal
        // there becomes the slot's access error.
        if (accessError.empty()) {
            accessError = AccessProblem(path);
            if (!accessError.empty()) {
                std::lock_guard lock(mutex_);
                extras_[*slot].accessError = accessError;
            }
        }
        // The arrival is reported even with an access error, so the owner can show the device as
        // present but out of reach; the path also counts as failing in this pass.
        if (!accessError.empty()) {
            Trace("slot " + std::to_string(*slot) + ": " + accessError);
            NoteFailure(path, newFailure);
        }
        ScanSlot report;
        {
            std::lock_guard lock(mutex_);
            report = SlotLocked(*slot);
        }
        Trace("arrival in slot " + std::to_string(*slot) + ": " + path);
        if (callbacks_.arrival) callbacks_.arrival(report);
    }
    hid_.FreePaths();
}

// Empty when the open succeeds. A permission refusal gives the install hint, and any other error
// gives its own text.
std::string DeviceScanner::AccessProblem(const std::string& path) {
    if (hid_.Open(path, true, true, true, false)) {
        hid_.Close();
        return {};
    }
    const int error = hid_.lastError();
    if (error == EACCES || error == EPERM) return NoAccessText(path);
    return "cannot open " + NodeOf(path) + " for reading and writing: " + hid_.lastErrorText();
}

// The report is taken before the slot is released, so the departure callback sees the entry and
// its extras as they were.
void DeviceScanner::Depart(size_t index) {
    ScanSlot report;
    {
        std::lock_guard lock(mutex_);
        report = SlotLocked(index);
        slots_.Release(index);
        extras_[index] = SlotExtra{};
    }
    Trace("departure from slot " + std::to_string(index) + ": " + report.entry.path);
    if (callbacks_.departure) callbacks_.departure(report);
}

void DeviceScanner::CheckConnected(bool& departed, bool& newFailure) {
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (stopping_) return;
        if (!slots_[i].connected) continue;
        const std::string path = slots_[i].path;
        bool reported;
        NodeIdentity recorded;
        bool noAccess;
        {
            std::lock_guard lock(mutex_);
            reported = extras_[i].goneReported;
            recorded = extras_[i].identity;
            noAccess = !extras_[i].accessError.empty();
        }
        // A slot marked through ReportGone departs without a probe.
        bool gone = reported;
        if (!gone) {
            // Opened without access rights: the node and its sysfs entry are there.
            if (hid_.Open(path, false, false, true, false)) {
                hid_.Close();
                // Same name, other device: it was unplugged and another took the node.
                NodeIdentity now;
                gone = !ReadNodeIdentity(root_, path, now) || now != recorded;
            } else {
                gone = true;
            }
        }
        if (gone) {
            Depart(i);
            departed = true;
            continue;
        }
        // Slots without an access error need nothing more. Slots with one retry AccessProblem on
        // each pass and keep counting as failing until it succeeds.
        if (!noAccess) continue;
        std::string problem = AccessProblem(path);
        if (!problem.empty()) {
            NoteFailure(path, newFailure);
            std::lock_guard lock(mutex_);
            extras_[i].accessError = std::move(problem);
            continue;
        }
        ScanSlot report;
        {
            std::lock_guard lock(mutex_);
            extras_[i].accessError.clear();
            report = SlotLocked(i);
        }
        Trace("slot " + std::to_string(i) + " is accessible now: " + path);
        // A second arrival for the same slot tells the owner that access has come; the slot's
        // entry itself is unchanged.
        if (callbacks_.arrival) callbacks_.arrival(report);
    }
}

void DeviceScanner::Run() {
    // Set up before the first pass: whatever changes after that wakes us.
    HotplugMonitor monitor(root_);
    // The mode is read again after each drain of the monitor.
    monitorMode_ = monitor.mode();

    const auto fast = std::chrono::milliseconds(timing_.fastPassMs);
    const auto idle = std::chrono::milliseconds(timing_.idlePassMs);
    const auto window = std::chrono::milliseconds(timing_.fastWindowMs);
    const auto gap = std::chrono::milliseconds(timing_.eventGapMs);

    // next = now gives the first poll a zero timeout, so the first pass runs at once. lastPassEnd
    // starts one gap back, so an early wake is not held back.
    Clock::time_point next = Clock::now();  // the first pass at once
    Clock::time_point fastUntil = next + window;
    Clock::time_point lastPassEnd = next - gap;
    for (;;) {
        const int timeoutMs = MsUntil(next);
        pollfd fds[3] = {{stop_.fd(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}, {monitor.fd(), POLLIN, 0}};
        // Without a monitor descriptor only the stop and wake events are polled.
        const int n = ::poll(fds, monitor.fd() >= 0 ? 3 : 2, timeoutMs);
        if (n < 0 && errno != EINTR) {
            // Not expected; a short pause keeps a persistent error from spinning.
            stop_.Wait(timing_.fastPassMs);
        }
        // A zero-timeout poll that returned nothing is not a wake-up and is not counted.
        const bool slept = timeoutMs != 0 || n > 0;
        bool hotplug = false;
        bool soon = false;
        if (n > 0) {
            // Stop wins over everything else that arrived in the same wake.
            if (fds[0].revents & POLLIN) break;
            if (fds[1].revents & POLLIN) {
                wake_.Reset();
                soon = true;
            }
            if (fds[2].revents & (POLLIN | POLLERR | POLLHUP)) {
                hotplug = monitor.Drain();
                soon = soon || hotplug;
                monitorMode_ = monitor.mode();
            }
        }
        const auto now = Clock::now();
        if (slept || hotplug) {
            std::lock_guard lock(mutex_);
            if (slept) ++stats_.wakeups;
            if (hotplug) ++stats_.hotplugEvents;
            stats_.threadCpuNs = ThreadCpuNs();
        }
        if (hotplug) fastUntil = now + window;
        // A wake or hotplug event pulls the next pass forward, but no closer than eventGapMs after
        // the last pass ended. Example: with a 50 ms gap and the last pass ended 20 ms ago, the
        // pass comes in 30 ms; a pass already due sooner keeps its time.
        if (soon) next = std::min(next, std::max(now, lastPassEnd + gap));
        // Other wakes, such as a drain that found no change, only loop back to poll.
        if (now < next) continue;

        const bool busy = Pass();
        lastPassEnd = Clock::now();
        if (stopping_) break;
        if (busy) fastUntil = lastPassEnd + window;
        // Within fastWindowMs of a hotplug event, or of a pass with a new failure or a departure,
        // passes come every fastPassMs; after that they come every idlePassMs.
        next = lastPassEnd + (lastPassEnd < fastUntil ? fast : idle);
    }
    trace::Write("抓取设备线程设定退出");
}

}  // namespace nurak
