#include "devices/device_worker.h"

#include <pthread.h>

#include <exception>
#include <utility>

#include "platform/trace.h"

namespace nurak::devices {

namespace {

// The worker whose thread this is, so that Stop from inside a job does not
// try to join its own thread.
thread_local const DeviceWorker* tCurrentWorker = nullptr;

void Trace(const std::string& worker, const std::string& text) {
    if (trace::Enabled()) trace::Write("device worker " + worker + ": " + text);
}

}  // namespace

DeviceWorker::DeviceWorker(std::string name, std::function<void()> wake)
    : name_(std::move(name)), wake_(std::move(wake)) {}

DeviceWorker::~DeviceWorker() {
    Stop();
}

void DeviceWorker::Start() {
    if (tCurrentWorker == this) return;  // from one of our own jobs: the thread runs
    std::lock_guard life(lifecycle_);
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            if (!stopping_) return;
        }
        // A Stop from inside a job left the thread ending; let it end first.
        thread_.join();
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { Run(); });
}

void DeviceWorker::Enqueue(std::string key, Job job) {
    Job replaced;  // destroyed after the lock is released
    {
        std::lock_guard lock(mutex_);
        bool done = false;
        if (!key.empty()) {
            for (Entry& e : queue_) {
                if (e.key == key) {
                    replaced = std::exchange(e.job, std::move(job));
                    done = true;
                    break;
                }
            }
        }
        if (!done) queue_.push_back(Entry{std::move(key), std::move(job)});
    }
    work_.notify_one();
}

void DeviceWorker::Submit(Job job) {
    if (!job) return;
    Enqueue(std::string(), std::move(job));
}

void DeviceWorker::SubmitCoalesced(std::string key, Job job) {
    if (!job) return;
    Enqueue(std::move(key), std::move(job));
}

size_t DeviceWorker::DeliverFinished() {
    size_t available;
    {
        std::lock_guard lock(mutex_);
        available = finished_.size();
    }
    // One at a time and never more than were there on entry: a UiStep may
    // call this again (which then delivers the next ones, still in order),
    // and a worker that keeps finishing jobs cannot hold the caller here.
    size_t ran = 0;
    while (ran < available) {
        UiStep step;
        {
            std::lock_guard lock(mutex_);
            if (finished_.empty()) break;
            step = std::move(finished_.front());
            finished_.pop_front();
        }
        ++ran;
        try {
            step();
        } catch (...) {
            Trace(name_, "a step on the UI thread failed: " + trace::CurrentExceptionText());
        }
    }
    return ran;
}

void DeviceWorker::CancelPending() {
    std::deque<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
    }
    if (!dropped.empty()) Trace(name_, "dropped " + std::to_string(dropped.size()) + " queued jobs");
}

void DeviceWorker::Stop() {
    std::deque<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    work_.notify_all();
    dropped.clear();
    if (tCurrentWorker == this) return;  // the thread ends after the job that called us
    std::lock_guard life(lifecycle_);
    if (thread_.joinable()) thread_.join();
}

bool DeviceWorker::Idle() const {
    std::lock_guard lock(mutex_);
    return queue_.empty() && !busy_ && finished_.empty();
}

size_t DeviceWorker::Pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size() + (busy_ ? 1 : 0);
}

size_t DeviceWorker::Queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

bool DeviceWorker::busy() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

void DeviceWorker::Run() {
    tCurrentWorker = this;
    // Thread names are at most 15 characters.
    const std::string threadName = name_.substr(0, 15);
    pthread_setname_np(pthread_self(), threadName.c_str());

    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) break;
        Job job = std::move(queue_.front().job);
        queue_.pop_front();
        busy_ = true;
        lock.unlock();

        UiStep step;
        try {
            step = job();
        } catch (...) {
            step = nullptr;
            Trace(name_, "a job failed: " + trace::CurrentExceptionText());
        }
        job = nullptr;  // its captures go here, outside the lock

        lock.lock();
        busy_ = false;
        if (step) finished_.push_back(std::move(step));
        lock.unlock();
        // After the state is final: whoever wakes sees this job finished.
        if (wake_) {
            try {
                wake_();
            } catch (...) {
                Trace(name_, "wake failed: " + trace::CurrentExceptionText());
            }
        }
        lock.lock();
    }
    tCurrentWorker = nullptr;
}

}  // namespace nurak::devices
