#pragma once

// Guards a test step that must never open a FIFO: should the code under test
// block opening it (for reading or for writing), the watchdog opens the FIFO
// itself after the time limit, which lets the blocked open return, and
// records that it had to. The test then fails instead of hanging.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace nurak::testing {

class FifoWatchdog {
  public:
    FifoWatchdog(std::filesystem::path fifo, std::chrono::milliseconds limit)
        : fifo_(std::move(fifo)), thread_([this, limit] { Watch(limit); }) {}
    ~FifoWatchdog() { Stop(); }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // Ends the watch; true when the watchdog had to unblock an open.
    bool Stop() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

  private:
    void Watch(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(lock_);
        if (wake_.wait_for(hold, limit, [this] { return done_; })) return;
        fired_ = true;
        // Both ends at once, without blocking: whichever end the code under
        // test waits for is now there. Held until the watch ends.
        const int fd = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        wake_.wait(hold, [this] { return done_; });
        if (fd >= 0) ::close(fd);
    }

    std::filesystem::path fifo_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

}  // namespace nurak::testing
