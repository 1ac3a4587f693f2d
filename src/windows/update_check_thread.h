#pragma once

// The main window's background update check: asks the update service about
// each product with an installed version, in table order, and tells the
// window whether a newer version exists. It touches no control: versions
// come in as a snapshot, the result goes out through a callback that only
// posts.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/event.h"
#include "windows/http_client.h"
#include "windows/update_entry.h"

namespace nurak::update {

class UpdateCheckThread {
  public:
    // Installed version per row of UpdateQueryTable; 0: not asked about.
    using Versions = std::array<uint32_t, kUpdateRows>;

    struct Outcome {
        bool newVersion = false;
        size_t row = 0;   // the row with the newer version
        UpdateInfo info;  // what the service said about it
    };
    // Called on the checking thread once per finished check (not for one cut
    // short by Stop). It must only hand the outcome on (post a message):
    // Stop waits for the thread.
    using ResultSink = std::function<void(const Outcome&)>;

    UpdateCheckThread(std::string baseAddress, ResultSink sink);
    ~UpdateCheckThread();
    UpdateCheckThread(const UpdateCheckThread&) = delete;
    UpdateCheckThread& operator=(const UpdateCheckThread&) = delete;

    // Starts the thread, which then waits for a request. Once only.
    void Start();
    // Asks for a check with these versions; a check that is running goes on
    // with the versions it took. After a newer version was found the thread
    // has ended and requests do nothing.
    void RequestCheck(const Versions& versions);
    // Cancels a running request and joins. Idempotent.
    void Stop();

    // The thread ended (stopped, or a newer version was found).
    bool Finished() const { return finished_.load(); }

  private:
    void Run();
    // False when Stop cut the check short.
    bool RunCheck(const Versions& versions, Outcome& outcome);

    const std::string baseAddress_;
    const ResultSink sink_;
    CancelToken stop_;
    Event request_{false};
    std::atomic<bool> finished_{false};
    std::mutex lock_;
    Versions versions_{};
    std::thread thread_;
};

}  // namespace nurak::update
