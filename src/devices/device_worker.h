#pragma once

// The one thread of a device control that does all of its device I/O, one
// job at a time in the order submitted, so that the UI thread never waits on
// a device. A job returns what the UI thread applies afterwards; the owner
// collects those with DeliverFinished when wake tells it a job finished.
//
// Jobs hold no lock of the worker while they run: a job may Submit more
// work, and a UiStep may Submit or call DeliverFinished. Dropped jobs (by
// coalescing, CancelPending or Stop) are destroyed outside the worker's lock
// without running.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace nurak::devices {

class DeviceWorker {
  public:
    using UiStep = std::function<void()>;  // what the UI thread applies afterwards (may be empty)
    using Job = std::function<UiStep()>;   // runs on the worker thread

    // wake is called on the worker thread after each finished job (the
    // owner posts a message to its UI thread there); it must not block.
    // It is never called once Stop has returned.
    DeviceWorker(std::string name, std::function<void()> wake);
    // Stop().
    ~DeviceWorker();
    DeviceWorker(const DeviceWorker&) = delete;
    DeviceWorker& operator=(const DeviceWorker&) = delete;

    // Starts the thread; does nothing while it runs. Jobs submitted before
    // (or after a Stop) run once it has started.
    void Start();
    // Queued, run in submission order.
    void Submit(Job job);
    // Replaces a queued (not yet started) job with the same key in its place
    // in the queue, else queues it: repeated writes of one setting (a slider
    // dragged) do not pile up. An empty key never matches.
    void SubmitCoalesced(std::string key, Job job);
    // UI thread: runs finished jobs' UiSteps in order; returns how many ran.
    // Jobs that returned no UiStep or threw have none. A UiStep that throws
    // is logged and the rest still run.
    size_t DeliverFinished();
    // Drops queued jobs not yet started; the running one goes on.
    void CancelPending();
    // Drops queued jobs, lets the running one end (device I/O is bounded by
    // its time-outs) and joins; never kills. Finished UiSteps stay for
    // DeliverFinished. From inside a job it only drops the queue: the thread
    // ends after that job and the next Stop (or the destructor) joins it.
    void Stop();
    // Nothing queued or running and nothing undelivered.
    bool Idle() const;
    // Jobs not finished yet: the queued ones and the one running.
    size_t Pending() const;
    // Queued jobs that have not started.
    size_t Queued() const;
    // A job is running.
    bool busy() const;
    const std::string& name() const { return name_; }

  private:
    struct Entry {
        std::string key;  // empty: never coalesced
        Job job;
    };

    void Run();
    void Enqueue(std::string key, Job job);

    const std::string name_;
    const std::function<void()> wake_;

    mutable std::mutex mutex_;  // everything below but thread_
    std::condition_variable work_;
    std::deque<Entry> queue_;
    std::deque<UiStep> finished_;
    bool busy_ = false;      // a job is running
    bool stopping_ = false;  // the thread is to end

    std::mutex lifecycle_;  // Start and Stop, for thread_
    std::thread thread_;
};

}  // namespace nurak::devices
