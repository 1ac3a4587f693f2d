#pragma once

// The device sync thread: listens on a device's notification interface and
// hands each usage the device reports to its owner (0x0401: the device's
// settings changed on the device itself).
//
// The thread blocks in one read without a time limit; Stop closes the
// handle, which cuts that read short, and joins. An idle listener costs no
// wake-ups. Callbacks run on the listener thread; they must not block for
// long and should hand their news to the owner's own thread. From a callback
// Stop only asks the thread to end (the next Stop from outside, Open or the
// destructor joins it) and Open is refused.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/device_session.h"
#include "device/hid_device.h"
#include "device/hid_root.h"
#include "platform/event.h"

namespace nurak::devices {

class NotifyListener {
  public:
    struct Callbacks {
        // First decoded usage of each input report (on the listener thread).
        std::function<void(uint16_t usage)> usage;
        // The device went away (ENODEV/EPIPE or hang-up); the thread then ends.
        std::function<void()> gone;
    };

    struct Stats {
        uint64_t reads = 0;     // reads started
        uint64_t reports = 0;   // input reports received
        uint64_t usages = 0;    // usages handed to the callback
        uint64_t failures = 0;  // reads that failed while the device was still there
    };

    // Reads that fail at once while the device still seems there are retried
    // after this pause; after this many in a row the device counts as gone.
    static constexpr uint32_t kRetryPauseMs = 100;
    static constexpr int kMaxFailedReads = 5;

    explicit NotifyListener(const HidRoot& root = CurrentHidRoot());
    // Stop().
    ~NotifyListener();
    NotifyListener(const NotifyListener&) = delete;
    NotifyListener& operator=(const NotifyListener&) = delete;

    // Closes a previous open first; opens the path read+write, overlapped,
    // shared; starts the thread. Failure: the reason (HidDevice::lastErrorText).
    StepResult<> Open(const std::string& path, Callbacks callbacks);
    // Raises the stop event, closes the HidDevice (cuts the blocking read), joins.
    void Stop();
    // Open and listening: false after Stop and once the device went away.
    bool IsOpen() const { return open_.load(); }
    // The path of the last successful Open, until Stop.
    std::string path() const;
    Stats stats() const;

  private:
    // What the thread decodes with: its own copies, since Close (from Stop)
    // releases the handle's tables while the thread may still look at them.
    struct Decoding {
        hid::Collection collection;
        std::vector<HidData> entries;
        std::vector<uint8_t> report;
    };

    void StopLocked();
    void Run(Decoding decoding, Callbacks callbacks);
    // The first usage that is on among the entries of the report just
    // decoded; 0 for none.
    static uint16_t FirstUsage(const Decoding& decoding);

    HidDevice hid_;
    Event stop_{true};
    std::atomic<bool> open_{false};

    std::mutex lifecycle_;  // Open and Stop, for hid_'s open and thread_
    std::thread thread_;

    mutable std::mutex stateMutex_;  // path_
    std::string path_;

    std::atomic<uint64_t> reads_{0};
    std::atomic<uint64_t> reports_{0};
    std::atomic<uint64_t> usages_{0};
    std::atomic<uint64_t> failures_{0};
};

}  // namespace nurak::devices
