/*
 * Runs the update check and the installer downloads on two background threads, and turns what
 * happens into UpdateReport values for the sink. Both threads watch the shared stop_ token, which
 * the HTTP calls also receive. Report drops every report once that token is cancelled. Stop
 * cancels the token and then joins both threads. The check thread asks about entries in row order
 * and writes the last-check date at the first answer. The download thread runs its jobs one by one
 * and limits progress reports through ProgressState.
 */
#include "windows/update_jobs.h"

#include <cstdio>
#include <utility>

#include "platform/trace.h"
#include "windows/last_check.h"
#include "windows/update_check.h"
#include "windows/update_download.h"

namespace nurak::update {

namespace {

// Progress goes out when the percentage moves, or every this many bytes
// while the size is unknown: a block of 1 KiB each would flood the window.
constexpr double kUnknownSizeStep = 64.0 * 1024.0;

// OnProgress receives this through the untyped context pointer. lastPercent and lastDone start at
// -1, so the first call always reports.
struct ProgressState {
    const std::function<void(const UpdateReport&)>* report = nullptr;
    size_t row = 0;
    int lastPercent = -1;
    double lastDone = -1;
};

void OnProgress(double total, double done, void* context) {
    auto* state = static_cast<ProgressState*>(context);
    // A total of 0 marks a failure, which the download's result reports.
    if (total == 0) return;
    if (total > 0) {
        // Example: 350000 of 1000000 bytes gives 35, and later calls still at 35 are dropped.
        const int percent = static_cast<int>(done * 100.0 / total);
        if (percent == state->lastPercent) return;
        state->lastPercent = percent;
        if (trace::Enabled()) {
            char line[64];
            std::snprintf(line, sizeof line, "count:%d,size:%d", static_cast<int>(done), static_cast<int>(total));
            trace::Write(line);
        }
    } else {
        // A negative total means the size is unknown. The next report waits until 65536 more bytes
        // have arrived since the last one.
        if (state->lastDone >= 0 && done - state->lastDone < kUnknownSizeStep) return;
        state->lastDone = done;
    }
    UpdateReport report;
    report.kind = UpdateReport::Kind::Progress;
    report.row = state->row;
    report.total = total;
    report.done = done;
    (*state->report)(report);
}

}  // namespace

bool Answered(const UpdateInfo& info) {
    // A nonzero status means the answer parsed. The name must be set, and not the marker stored
    // when no request could be sent.
    return info.status != 0 && !info.name.empty() && info.name != kNoLinkServer;
}

UpdateJobs::UpdateJobs(Sink sink) : sink_(std::move(sink)) {}

UpdateJobs::~UpdateJobs() {
    Stop();
}

void UpdateJobs::Report(const UpdateReport& report) {
    // Reports that race with Stop are dropped here, so the sink gets nothing after cancellation.
    if (sink_ && !stop_.Cancelled()) sink_(report);
}

bool UpdateJobs::StartCheck(std::vector<UpdateEntry> entries, std::string baseAddress,
                            std::filesystem::path lastCheckFile) {
    // checkStarted_ makes the check one-shot for each object.
    if (checkStarted_ || stop_.Cancelled()) return false;
    checkStarted_ = true;
    // The flag is set before the thread starts, so Checking() is already true when StartCheck
    // returns.
    checking_.store(true);
    checkThread_ = std::thread([this, entries = std::move(entries), address = std::move(baseAddress),
                                file = std::move(lastCheckFile)]() mutable {
        RunCheck(std::move(entries), std::move(address), std::move(file));
    });
    return true;
}

void UpdateJobs::RunCheck(std::vector<UpdateEntry> entries, std::string baseAddress,
                          std::filesystem::path lastCheckFile) {
    bool dateWritten = false;
    for (size_t row = 0; row < entries.size(); ++row) {
        const UpdateEntry& entry = entries[row];
        UpdateInfo info = CheckForUpdate(entry, ApplicationKey(entry), baseAddress, &stop_);
        // A cancelled check returns without reporting this row or CheckFinished.
        if (stop_.Cancelled()) {
            checking_.store(false);
            return;
        }
        UpdateReport report;
        report.kind = UpdateReport::Kind::RowChecked;
        report.row = row;
        report.answered = Answered(info);
        // Only the first answered row writes the date. A failed write is traced, and the check
        // goes on.
        if (report.answered && !dateWritten && !lastCheckFile.empty()) {
            dateWritten = true;
            if (!WriteLastCheckDate(lastCheckFile, TodayText()))
                trace::Write("update check: cannot write " + lastCheckFile.string());
        }
        report.info = std::move(info);
        Report(report);
    }
    checking_.store(false);
    UpdateReport done;
    done.kind = UpdateReport::Kind::CheckFinished;
    Report(done);
}

bool UpdateJobs::StartDownloads(std::vector<DownloadJob> jobs) {
    // A second batch is refused while one is running.
    if (stop_.Cancelled() || downloading_.load()) return false;
    // The last batch has reported its end; its thread is ending.
    if (downloadThread_.joinable()) downloadThread_.join();
    // The flag is set before the thread starts, so Downloading() is true as soon as this returns.
    downloading_.store(true);
    downloadThread_ = std::thread([this, jobs = std::move(jobs)]() mutable { RunDownloads(std::move(jobs)); });
    return true;
}

void UpdateJobs::RunDownloads(std::vector<DownloadJob> jobs) {
    for (const DownloadJob& job : jobs) {
        if (stop_.Cancelled()) break;
        UpdateReport started;
        started.kind = UpdateReport::Kind::DownloadStarted;
        started.row = job.row;
        Report(started);

        bool ok = false;
        // A refused address fails without a request, and it is still reported as finished with ok
        // false.
        if (!DownloadAddressAllowed(job.address)) {
            trace::Write("download refused (not https): " + job.address);
        } else {
            // Progress goes through Report, so it gets the same cancel check. state and report
            // live on this stack for the whole DownloadFile call, which the pointers in state
            // depend on.
            const std::function<void(const UpdateReport&)> report = [this](const UpdateReport& r) { Report(r); };
            ProgressState state;
            state.report = &report;
            state.row = job.row;
            ok = DownloadFile(job.address, job.file, OnProgress, &state, &stop_);
        }
        // After cancellation the loop ends, and the DownloadsFinished sent below is dropped by
        // Report.
        if (stop_.Cancelled()) break;
        UpdateReport finished;
        finished.kind = UpdateReport::Kind::DownloadFinished;
        finished.row = job.row;
        finished.ok = ok;
        Report(finished);
    }
    downloading_.store(false);
    UpdateReport done;
    done.kind = UpdateReport::Kind::DownloadsFinished;
    Report(done);
}

void UpdateJobs::Stop() {
    stop_.Cancel();
    // Cancelling first lets the requests in progress return, so the joins can end.
    if (checkThread_.joinable()) checkThread_.join();
    if (downloadThread_.joinable()) downloadThread_.join();
    // Both flags are cleared, whatever state the threads left them in.
    checking_.store(false);
    downloading_.store(false);
}

}  // namespace nurak::update
