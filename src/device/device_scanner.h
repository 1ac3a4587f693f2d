#pragma once

// The device scan: finds the interfaces of the identification table as they
// are plugged and unplugged, keeps the slot list, and tells its owner of each
// arrival and departure.
//
// A pass lists the interfaces (unless every slot is taken), opens each
// candidate read-only to learn its ids and top-level usage, claims a slot for
// it and reports the arrival; after the first pass it reports that the first
// pass is done; then it probes every connected slot and reports those whose
// device went away. The thread runs a pass when something changed (hot-plug
// monitor, ReportGone); every 100 ms for a few seconds after that, after its
// start, a departure or an open that failed for the first time; otherwise
// only every 2 s as a safety net. Between passes it sleeps in one poll until
// the next is due, so an idle scan costs next to nothing.
//
// Callbacks run on the scanning thread (the caller's for RunPass), one at a
// time, with no lock of the scanner held: the owner may block in them (e.g.
// until its UI thread handled the news) and may call any method of the
// scanner from them or from the thread it waits for, except Stop and RunPass.
// A callback that waits should also wait on stopEvent(), so that Stop is
// never held up by it.

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/device_tables.h"
#include "device/hid_device.h"
#include "device/hid_root.h"
#include "device/hotplug_monitor.h"
#include "platform/event.h"

namespace nurak {

// What tells one device behind a node from another that later gets the same
// node name: the HID device folder the node's class entry leads to (its name
// carries a number the kernel never hands out twice while running) and the
// node file itself.
struct NodeIdentity {
    std::string sysDevice;  // resolved <sys>/class/hidraw/<name>/device
    dev_t fileSystem = 0;
    ino_t inode = 0;
    dev_t rdev = 0;

    bool operator==(const NodeIdentity&) const = default;
};

// The identity of the node an interface path names; false when the node or
// its class entry is not there.
bool ReadNodeIdentity(const HidRoot& root, std::string_view path, NodeIdentity& out);

// A slot as the scan reports it.
struct ScanSlot {
    size_t index = 0;
    // The slot: ids, interface, collection, usage page and usage, kind and
    // role of its table row; connected and path while a device holds it.
    DeviceMatchEntry entry;
    // Empty when the interface opens for reading and writing. Otherwise why
    // it does not (for a missing permission naming the udev rule): the
    // device is there but cannot be used; the open is retried on every pass
    // and the arrival reported again, with this empty, once it succeeds.
    std::string accessError;

    bool accessible() const { return accessError.empty(); }
};

class DeviceScanner {
  public:
    struct Callbacks {
        // A slot was claimed, or a claimed slot without access became usable.
        std::function<void(const ScanSlot&)> arrival;
        // A claimed slot was freed; the record is the slot as it was.
        std::function<void(const ScanSlot&)> departure;
        // Once, after the arrivals of the first pass and before any departure.
        std::function<void()> firstPass;
    };

    struct Timing {
        uint32_t fastPassMs = 100;     // pause between passes while something is going on
        uint32_t fastWindowMs = 3000;  // how long after an event or a failed open
        uint32_t idlePassMs = 2000;    // pause between passes otherwise (safety net)
        uint32_t eventGapMs = 10;      // least time between the end of a pass and one an event asks for
    };

    struct Stats {
        uint64_t wakeups = 0;  // returns from a sleep of the thread
        uint64_t passes = 0;
        uint64_t listingFailures = 0;  // passes whose listing failed (retried on the next)
        uint64_t hotplugEvents = 0;    // wake-ups by the hot-plug monitor
        uint64_t threadCpuNs = 0;      // CPU time of the thread, as of its last wake-up
    };

    explicit DeviceScanner(const HidRoot& root, Callbacks callbacks = {});
    DeviceScanner(const HidRoot& root, Callbacks callbacks, Timing timing);
    // Stops the thread.
    ~DeviceScanner();
    DeviceScanner(const DeviceScanner&) = delete;
    DeviceScanner& operator=(const DeviceScanner&) = delete;

    // Starts the thread (resetting the stop event); does nothing while it runs.
    void Start();
    // Raises the stop event and joins the thread. Every wait of the thread
    // (poll, socket connect, a callback that waits on stopEvent()) ends on it.
    void Stop();
    bool running() const { return thread_.joinable(); }

    // One pass on the calling thread; false (and nothing done) while the
    // thread runs.
    bool RunPass();

    // The owner's handle on the slot's device failed as if it were gone
    // (ENODEV, EPIPE): the slot is reported departed on the next pass, which
    // comes at once; a device still there arrives again after that. With a
    // path, only while the slot still holds that path.
    void ReportGone(size_t slot, std::string_view path = {});

    ScanSlot Slot(size_t index) const;
    std::array<ScanSlot, kIdentificationRows> Slots() const;
    Stats stats() const;
    // The monitor of the running thread (None before the first Start).
    HotplugMonitor::Mode monitorMode() const { return monitorMode_.load(); }
    const HidRoot& root() const { return root_; }
    // Raised by Stop; what callbacks that wait should wait on as well.
    Event& stopEvent() { return stop_; }

  private:
    struct SlotExtra {
        NodeIdentity identity;
        std::string accessError;
        bool goneReported = false;
    };

    void Run();
    // One pass; true when it saw a new failure or a departure, after which
    // the thread keeps passing fast for a while.
    bool Pass();
    void ListAndClaim(bool& newFailure);
    void CheckConnected(bool& departed, bool& newFailure);
    // The read+write open a slot's device needs; empty when it works.
    std::string AccessProblem(const std::string& path);
    // Remembers a failed open; newFailure is set when it did not fail on
    // the previous pass as well.
    void NoteFailure(const std::string& path, bool& newFailure);
    ScanSlot SlotLocked(size_t index) const;
    void Depart(size_t index);

    const HidRoot root_;
    const Callbacks callbacks_;
    const Timing timing_;

    // Listing and probing, on the scanning thread only.
    HidDevice hid_;
    bool firstPassDone_ = false;
    std::vector<std::string> failedPaths_;  // failed opens of the previous pass
    std::vector<std::string> failingNow_;

    mutable std::mutex mutex_;  // slots_, extras_ and stats_; never held during a callback
    SlotList slots_;
    std::array<SlotExtra, kIdentificationRows> extras_;
    Stats stats_;

    std::atomic<bool> stopping_{false};
    Event stop_{true};
    Event wake_{false};
    std::atomic<HotplugMonitor::Mode> monitorMode_{HotplugMonitor::Mode::None};
    std::thread thread_;
};

}  // namespace nurak
