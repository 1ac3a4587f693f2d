#include "windows/update_check_thread.h"

#include <utility>

#include "platform/trace.h"
#include "windows/update_check.h"

namespace nurak::update {

UpdateCheckThread::UpdateCheckThread(std::string baseAddress, ResultSink sink)
    : baseAddress_(std::move(baseAddress)), sink_(std::move(sink)) {}

UpdateCheckThread::~UpdateCheckThread() {
    Stop();
}

void UpdateCheckThread::Start() {
    if (thread_.joinable() || stop_.Cancelled()) return;
    thread_ = std::thread([this] { Run(); });
}

void UpdateCheckThread::RequestCheck(const Versions& versions) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        versions_ = versions;
    }
    request_.Set();
}

void UpdateCheckThread::Stop() {
    // The token's event wakes both the idle wait and a transfer in progress.
    stop_.Cancel();
    if (thread_.joinable()) thread_.join();
}

void UpdateCheckThread::Run() {
    for (;;) {
        // Idle until asked or stopped; the request event resets as it wakes us.
        if (WaitAny(stop_.event(), request_, kInfinite) != 1) break;
        Versions versions;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            versions = versions_;
        }
        Outcome outcome;
        if (!RunCheck(versions, outcome)) break;
        if (sink_) sink_(outcome);
        // The mark is lit; there is nothing more to find out.
        if (outcome.newVersion) break;
    }
    trace::Write("获取更新线程退出");
    finished_.store(true);
}

bool UpdateCheckThread::RunCheck(const Versions& versions, Outcome& outcome) {
    const auto table = UpdateQueryTable();
    for (size_t row = 0; row < kUpdateRows; ++row) {
        if (versions[row] == 0) continue;
        UpdateEntry entry = table[row];
        entry.version = versions[row];
        UpdateInfo info = CheckForUpdate(entry, ApplicationKey(entry), baseAddress_, &stop_);
        if (stop_.Cancelled()) return false;
        // Unanswered: ask about the next product.
        if (info.name.empty()) continue;
        // The service cannot be reached: the others would not get through either.
        if (info.name == kNoLinkServer) return true;
        if (info.status == kUpdateCurrent) continue;
        outcome.newVersion = true;
        outcome.row = row;
        outcome.info = std::move(info);
        return true;
    }
    return true;
}

}  // namespace nurak::update
