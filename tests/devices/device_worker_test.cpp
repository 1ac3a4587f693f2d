// The device worker: jobs in order on one thread, their UI steps only where
// and when the owner delivers them, coalescing, cancelling and stopping.

#include "devices/device_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/trace.h"

namespace nurak::devices {
namespace {

using namespace std::chrono_literals;
// Only to catch a hang; nothing here is expected to take long.
constexpr auto kHang = 10s;

// Counts wake calls and lets the test wait for a number of them.
class WakeCounter {
  public:
    // Each call bumps the count under the lock and wakes every waiter; the lambda captures this,
    // so the counter must outlive the worker holding the callback.
    std::function<void()> Callback() {
        return [this] {
            std::lock_guard lock(mutex_);
            ++count_;
            changed_.notify_all();
        };
    }
    bool WaitFor(int n) {
        std::unique_lock lock(mutex_);
        // Returns false after kHang so a lost wake fails the test instead of hanging it.
        return changed_.wait_for(lock, kHang, [&] { return count_ >= n; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// A job that holds the worker until the test opens the gate.
class Gate {
  public:
    // Each promise can be set only once, so a Gate serves one job. The job signals entry, blocks
    // until Open, sets finished only then, and hands back step as its UI step.
    DeviceWorker::Job Job(std::atomic<bool>* finished = nullptr, DeviceWorker::UiStep step = {}) {
        return [this, finished, step] {
            entered_.set_value();
            open_.wait();
            if (finished) *finished = true;
            return step;
        };
    }
    bool WaitEntered() { return enteredFuture_.wait_for(kHang) == std::future_status::ready; }
    void Open() { release_.set_value(); }

  private:
    std::promise<void> entered_;
    std::future<void> enteredFuture_ = entered_.get_future();
    std::promise<void> release_;
    std::shared_future<void> open_ = release_.get_future().share();
};

// What the jobs did, in the order they ran; written on the worker thread.
class Journal {
  public:
    // The job appends name under the lock and returns an empty UI step, so it gives
    // DeliverFinished nothing.
    DeviceWorker::Job Record(std::string name) {
        return [this, name] {
            std::lock_guard lock(mutex_);
            entries_.push_back(name);
            return DeviceWorker::UiStep{};
        };
    }
    std::vector<std::string> entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

TEST(DeviceWorker, RunsJobsInOrderOnOneThreadAndDeliversOnTheCaller) {
    WakeCounter wakes;
    DeviceWorker worker("order", wakes.Callback());
    constexpr int kJobs = 20;
    std::vector<std::thread::id> jobThreads(kJobs);
    std::vector<int> applied;  // touched only by the UI steps
    std::vector<std::thread::id> stepThreads;
    // Submitted before Start: they wait for the thread.
    for (int i = 0; i < kJobs; ++i) {
        // i is captured by value so each job writes its own slot; jobThreads is sized up front so
        // no job resizes it while others write.
        worker.Submit([&, i] {
            jobThreads[i] = std::this_thread::get_id();
            // Every fifth job has nothing for the UI thread.
            if (i % 5 == 4) return DeviceWorker::UiStep{};
            return DeviceWorker::UiStep([&, i] {
                applied.push_back(i);
                stepThreads.push_back(std::this_thread::get_id());
            });
        });
    }
    // All 20 count as pending while no thread runs.
    EXPECT_EQ(worker.Pending(), static_cast<size_t>(kJobs));
    worker.Start();
    worker.Start();  // a second Start changes nothing
    // 20 wakes show every job finished, since each job wakes its owner once whether or not it
    // returns a UI step.
    ASSERT_TRUE(wakes.WaitFor(kJobs));
    EXPECT_EQ(wakes.count(), kJobs) << "one wake per job";
    EXPECT_TRUE(applied.empty()) << "UI steps run only in DeliverFinished";
    EXPECT_FALSE(worker.Idle()) << "undelivered steps keep the worker from idle";
    EXPECT_EQ(worker.Pending(), 0u);

    // 16 = 20 jobs less the four with i % 5 == 4 (4, 9, 14, 19).
    EXPECT_EQ(worker.DeliverFinished(), 16u);
    std::vector<int> expected;
    for (int i = 0; i < kJobs; ++i)
        if (i % 5 != 4) expected.push_back(i);
    EXPECT_EQ(applied, expected);
    // Each step ran on the thread that called DeliverFinished.
    for (const auto& id : stepThreads) EXPECT_EQ(id, std::this_thread::get_id());
    for (int i = 0; i < kJobs; ++i) {
        // Every job ran on the same thread, and not on the test's.
        EXPECT_EQ(jobThreads[i], jobThreads[0]) << "job " << i;
        EXPECT_NE(jobThreads[i], std::this_thread::get_id()) << "job " << i;
    }
    EXPECT_TRUE(worker.Idle());
    EXPECT_EQ(worker.DeliverFinished(), 0u);
}

TEST(DeviceWorker, StepsDeliveredFromAStepKeepTheirOrder) {
    WakeCounter wakes;
    DeviceWorker worker("reentrant", wakes.Callback());
    worker.Start();
    std::vector<int> applied;
    size_t nested = 0;
    worker.Submit([&] {
        return DeviceWorker::UiStep([&] {
            applied.push_back(0);
            nested = worker.DeliverFinished();  // the owner's handler may run again inside a step
        });
    });
    for (int i = 1; i < 4; ++i)
        worker.Submit([&, i] { return DeviceWorker::UiStep([&, i] { applied.push_back(i); }); });
    ASSERT_TRUE(wakes.WaitFor(4));
    // The outer call counts only the step it ran; the nested call inside step 0 delivered the
    // other three, yet applied stays 0, 1, 2, 3, so a re-entrant delivery keeps submission order.
    EXPECT_EQ(worker.DeliverFinished(), 1u);
    EXPECT_EQ(nested, 3u);
    EXPECT_EQ(applied, (std::vector<int>{0, 1, 2, 3}));
}

TEST(DeviceWorker, CoalescingReplacesOnlyQueuedJobsInTheirPlace) {
    WakeCounter wakes;
    DeviceWorker worker("coalesce", wakes.Callback());
    Journal journal;
    Gate gate;
    worker.Start();
    // The running job has the same key: a running job is never replaced.
    worker.SubmitCoalesced("dpi", [&] {
        // The gate runs inline, so this coalesced job stays running until Open.
        gate.Job()();
        return journal.Record("dpi running")();
    });
    ASSERT_TRUE(gate.WaitEntered());
    worker.SubmitCoalesced("dpi", journal.Record("dpi 1"));
    worker.Submit(journal.Record("read"));
    worker.SubmitCoalesced("dpi", journal.Record("dpi 2"));
    worker.SubmitCoalesced("light", journal.Record("light 1"));
    worker.SubmitCoalesced("dpi", journal.Record("dpi 3"));
    worker.SubmitCoalesced("", journal.Record("no key 1"));
    worker.SubmitCoalesced("", journal.Record("no key 2"));  // an empty key never matches
    // dpi 2 and then dpi 3 replaced dpi 1 in its place, leaving dpi 3, read, light 1 and both
    // empty-key jobs: 5 queued, and 6 pending with the running job.
    EXPECT_EQ(worker.Queued(), 5u);
    EXPECT_EQ(worker.Pending(), 6u);
    gate.Open();
    ASSERT_TRUE(wakes.WaitFor(6));
    // dpi 3 runs before read because a replacement keeps the place of the first queued dpi job.
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"dpi running", "dpi 3", "read", "light 1", "no key 1", "no key 2"}));
}

TEST(DeviceWorker, CancelPendingDropsQueuedJobsAndKeepsWorking) {
    WakeCounter wakes;
    DeviceWorker worker("cancel", wakes.Callback());
    Journal journal;
    Gate gate;
    std::atomic<bool> gateDone{false};
    worker.Start();
    worker.Submit(gate.Job(&gateDone));
    ASSERT_TRUE(gate.WaitEntered());
    // Dropped jobs are destroyed without running; their captures go with them.
    auto token = std::make_shared<int>(0);
    worker.Submit([&, token] { return journal.Record("dropped 1")(); });
    worker.SubmitCoalesced("dpi", journal.Record("dropped 2"));
    // One reference here and one in the queued job's capture.
    EXPECT_EQ(token.use_count(), 2);
    worker.CancelPending();
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(worker.Queued(), 0u);
    EXPECT_EQ(worker.Pending(), 1u) << "the running job is not cancelled";
    gate.Open();
    ASSERT_TRUE(wakes.WaitFor(1));
    EXPECT_TRUE(gateDone);
    worker.Submit(journal.Record("after"));
    ASSERT_TRUE(wakes.WaitFor(2));
    // Neither cancelled job ran; only the job submitted afterwards is in the journal.
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"after"});
    EXPECT_TRUE(worker.Idle());
}

TEST(DeviceWorker, StopWaitsForTheRunningJobAndDropsTheRest) {
    WakeCounter wakes;
    DeviceWorker worker("stop", wakes.Callback());
    Journal journal;
    Gate gate;
    std::atomic<bool> gateDone{false};
    bool applied = false;
    worker.Start();
    worker.Submit(gate.Job(&gateDone, [&] { applied = true; }));
    ASSERT_TRUE(gate.WaitEntered());
    worker.Submit(journal.Record("queued 1"));
    worker.SubmitCoalesced("dpi", journal.Record("queued 2"));
    // Stop runs on another thread because it blocks until the gated job ends.
    auto stopped = std::async(std::launch::async, [&] { worker.Stop(); });
    // 200 ms only shows that Stop is still blocked at that moment.
    EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout) << "Stop must wait for the running job";
    gate.Open();
    ASSERT_EQ(stopped.wait_for(kHang), std::future_status::ready);
    EXPECT_TRUE(gateDone) << "the running job ran to its end";
    EXPECT_EQ(wakes.count(), 1) << "its wake came before Stop returned";
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_EQ(worker.Pending(), 0u);
    // What the finished job had for the UI thread is still delivered.
    EXPECT_EQ(worker.DeliverFinished(), 1u);
    EXPECT_TRUE(applied);
    EXPECT_TRUE(worker.Idle());
}

TEST(DeviceWorker, StopIsPromptWhenIdleAndTheWorkerRestarts) {
    WakeCounter wakes;
    Journal journal;
    {
        DeviceWorker never("never", {});
        never.Stop();  // never started: nothing to join
    }
    DeviceWorker worker("restart", wakes.Callback());
    worker.Start();
    auto stopped = std::async(std::launch::async, [&] { worker.Stop(); });
    ASSERT_EQ(stopped.wait_for(kHang), std::future_status::ready);
    // Queued while stopped, run after the next Start.
    worker.Submit(journal.Record("after restart"));
    worker.Start();
    ASSERT_TRUE(wakes.WaitFor(1));
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"after restart"});
    auto destroyed =
        std::async(std::launch::async, [w = std::make_unique<DeviceWorker>("dtor", nullptr)]() mutable {
            w->Start();
            w.reset();  // the destructor stops an idle thread
        });
    ASSERT_EQ(destroyed.wait_for(kHang), std::future_status::ready);
}

TEST(DeviceWorker, StopFromInsideAJobEndsTheThreadAfterIt) {
    WakeCounter wakes;
    DeviceWorker worker("self stop", wakes.Callback());
    Journal journal;
    Gate gate;
    worker.Start();
    worker.Submit(gate.Job());
    ASSERT_TRUE(gate.WaitEntered());
    worker.Submit([&] {
        worker.Stop();  // must not join its own thread
        return journal.Record("stopping")();
    });
    worker.Submit(journal.Record("dropped"));
    gate.Open();
    // Two wakes: the gate job and the stopping job; the job queued after them was dropped by the
    // Stop inside the job.
    ASSERT_TRUE(wakes.WaitFor(2));
    worker.Stop();  // joins the thread that ended
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"stopping"});
    // After a Stop called from within a job, Start brings up a new thread.
    worker.Start();
    worker.Submit(journal.Record("restarted"));
    ASSERT_TRUE(wakes.WaitFor(3));
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"stopping", "restarted"}));
}

TEST(DeviceWorker, AJobThatThrowsDeliversNothingAndTheWorkerGoesOn) {
    std::mutex traceMutex;
    std::string traced;
    // The sink is called from the worker thread, so appends take traceMutex; the test reads traced
    // only under the same lock.
    trace::SetSink([&](std::string_view text) {
        std::lock_guard lock(traceMutex);
        traced.append(text).push_back('\n');
    });
    trace::SetEnabled(true);

    WakeCounter wakes;
    DeviceWorker worker("thrower", wakes.Callback());
    std::vector<std::string> applied;
    worker.Start();
    worker.Submit([]() -> DeviceWorker::UiStep { throw std::runtime_error("read key table exploded"); });
    // A thrown value that is not a std::exception; the trace check below expects the text "not a
    // std::exception".
    worker.Submit([]() -> DeviceWorker::UiStep { throw 42; });
    worker.Submit([&] { return DeviceWorker::UiStep([&] { applied.push_back("good"); }); });
    worker.Submit([&] { return DeviceWorker::UiStep([]() { throw std::logic_error("step exploded"); }); });
    worker.Submit([&] { return DeviceWorker::UiStep([&] { applied.push_back("after a failed step"); }); });
    ASSERT_TRUE(wakes.WaitFor(5));
    EXPECT_EQ(wakes.count(), 5) << "a failed job still wakes its owner";
    // Three steps were delivered, the throwing one among them; the two failed jobs gave none, and
    // the step that threw does not stop the one after it.
    EXPECT_EQ(worker.DeliverFinished(), 3u);
    EXPECT_EQ(applied, (std::vector<std::string>{"good", "after a failed step"}));
    EXPECT_TRUE(worker.Idle());
    worker.Stop();

    trace::SetEnabled(false);
    // The sink captures locals, so it is cleared before they go out of scope.
    trace::SetSink({});
    std::lock_guard lock(traceMutex);
    EXPECT_NE(traced.find("thrower"), std::string::npos) << traced;
    EXPECT_NE(traced.find("read key table exploded"), std::string::npos) << traced;
    EXPECT_NE(traced.find("not a std::exception"), std::string::npos) << traced;
    EXPECT_NE(traced.find("step exploded"), std::string::npos) << traced;
}

}  // namespace
}  // namespace nurak::devices
