#pragma once

// The settings window's background work: one check of the products it
// lists, and the downloads of the installers the user chose. Each runs on a
// thread of its own that touches no control: what happens goes out as
// reports through a sink that only hands them on (posts them). Stop cuts a
// request or download in progress short and waits for the threads.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "windows/http_client.h"
#include "windows/update_entry.h"

namespace nurak::update {

struct UpdateReport {
    enum class Kind {
        RowChecked,         // row, info, answered
        CheckFinished,      // every row was asked about
        DownloadStarted,    // row
        Progress,           // row, total (-1 while unknown), done
        DownloadFinished,   // row, ok
        DownloadsFinished,  // the batch is over
    };
    Kind kind = Kind::CheckFinished;
    size_t row = 0;
    UpdateInfo info;
    // The service answered for this row with a name (a new or the same
    // version); otherwise it could not be reached or said nothing usable.
    bool answered = false;
    bool ok = false;
    double total = 0;
    double done = 0;
};

// The service's answer counts: it parsed and named the product.
bool Answered(const UpdateInfo& info);

struct DownloadJob {
    size_t row = 0;
    std::string address;
    std::filesystem::path file;
};

class UpdateJobs {
  public:
    // Called on the worker threads; must not block on the UI thread.
    using Sink = std::function<void(const UpdateReport&)>;

    explicit UpdateJobs(Sink sink);
    ~UpdateJobs();
    UpdateJobs(const UpdateJobs&) = delete;
    UpdateJobs& operator=(const UpdateJobs&) = delete;

    // Asks the service about each entry in order (row = index), reporting
    // each row and then the end. After the first answer, today's date goes
    // to `lastCheckFile` (unless empty); unanswered checks write nothing.
    // Once per object; false after Stop or a second call.
    bool StartCheck(std::vector<UpdateEntry> entries, std::string baseAddress,
                    std::filesystem::path lastCheckFile);

    // Downloads the jobs one after the other. An address that
    // DownloadAddressAllowed refuses fails without a request. A file
    // appears under its name only when complete. False while a batch runs
    // and after Stop.
    bool StartDownloads(std::vector<DownloadJob> jobs);
    bool Downloading() const { return downloading_.load(); }
    bool Checking() const { return checking_.load(); }

    // Cancels what runs, waits for both threads; nothing is reported once
    // it returns. Idempotent.
    void Stop();

  private:
    void RunCheck(std::vector<UpdateEntry> entries, std::string baseAddress, std::filesystem::path lastCheckFile);
    void RunDownloads(std::vector<DownloadJob> jobs);
    void Report(const UpdateReport& report);

    const Sink sink_;
    CancelToken stop_;
    std::atomic<bool> checking_{false};
    std::atomic<bool> downloading_{false};
    bool checkStarted_ = false;
    std::thread checkThread_;
    std::thread downloadThread_;
};

}  // namespace nurak::update
