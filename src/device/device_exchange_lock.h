#pragma once

// Keeps the command exchanges of our programs on one device apart. hidraw
// hands every reply to every open handle, so two programs talking to the same
// device at once would take each other's replies, and one program's End could
// land in the middle of another's Begin ... End sequence.
//
// The lock is an open-file-description lock (F_OFD_SETLK), advisory, taken on
// a descriptor of its own:
// - a character device node (hidraw) is locked itself: whoever may use the
//   device may lock it, root and the seat user meet on the same inode, and
//   nothing is left behind. (HidDevice shares the node with flock(LOCK_SH);
//   flock and fcntl locks do not interact, so that sharing is untouched. The
//   lock's descriptor is never read: hidraw queues a few reports for it and
//   then drops the rest.)
// - a socket node of a test HID root cannot be opened, so "<node>.lock"
//   beside it is locked instead (created mode 0666 when missing).
// The holder's pid rides in the length of its lock range: OFD locks report no
// pid, but F_OFD_GETLK hands back the range, so a program whose wait ran out
// can say who holds the device (pid plus /proc/PID/comm). A holder in
// another pid namespace gives a number that means nothing here: the text may
// then name no program, or the wrong one.
//
// Holds are counted within this object: exchanges of several threads, and a
// Begin ... End sequence with its own exchanges, share one lock. After the
// last hold the lock is kept for kLingerMs and then let go by a helper thread,
// so back-to-back exchanges cost no system call; a program waiting meanwhile
// gets it when the next hold ends, or when the linger runs out. Closing the object (Detach,
// destruction) releases everything, so a sequence whose End never came does
// not outlive its channel.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace nurak {

struct LockHolder {
    int pid = 0;          // 0: not known
    std::string program;  // empty: not known
    // "nurak (pid 1234)", "pid 1234" or "another program".
    std::string Text() const;
};

class DeviceExchangeLock {
  public:
    // Waits between attempts while another program holds the lock.
    static constexpr uint32_t kPollMinMs = 1;
    static constexpr uint32_t kPollMaxMs = 4;
    // After releasing while another program waits, our next hold waits this
    // long first so that the waiter gets its turn instead of polling forever.
    static constexpr uint32_t kYieldMs = 10;
    // Back-to-back holds look for a waiter at most this often, which keeps
    // the price of a hold at two system calls.
    static constexpr uint32_t kWaiterCheckMs = 2;
    // How long the lock stays ours after the last hold ends.
    static constexpr uint32_t kLingerMs = 2;

    enum class Status {
        Held,      // taken (or already held here); give it back with Release
        Unlocked,  // no lock attached or none to be had: go ahead without one
        Busy,      // another program held it for the whole wait; see holder
    };
    struct Hold {
        Status status = Status::Unlocked;
        uint64_t ticket = 0;  // for Release
        LockHolder holder;    // Busy only
    };

    DeviceExchangeLock() = default;
    ~DeviceExchangeLock();
    DeviceExchangeLock(const DeviceExchangeLock&) = delete;
    DeviceExchangeLock& operator=(const DeviceExchangeLock&) = delete;

    // Points the lock at a device node (a path without the "?..." part); a
    // different node than before drops every hold first. False when no lock
    // can be had there (reason() says why); holds then come back Unlocked.
    bool Attach(const std::string& node);
    // Releases every hold and closes the lock; tickets handed out before are void.
    void Detach();
    bool attached() const;
    std::string node() const;
    std::string reason() const;

    // One hold, waiting at most waitMs for another program to let go.
    Hold Acquire(uint32_t waitMs);
    void Release(uint64_t ticket);

    // A hold kept until the matching EndSequence (sequences nest).
    Hold BeginSequence(uint32_t waitMs);
    void EndSequence();
    bool InSequence() const;

    // The file locked for a socket node.
    static std::string LockFileFor(const std::string& node);

  private:
    bool TryLockLocked(int& error);
    void UnlockLocked();
    // Lets go of the lock in the kernel (it may be lingering).
    void UnlockKernelLocked();
    void StartKeeperLocked();
    // The helper thread: lets the lock go once it lingered long enough.
    void KeeperLoop();
    void ReleaseLocked();
    void SetWaiterMarkLocked(bool on);
    bool OtherWaiterLocked();
    // The holder of the lock, or pid 0 when nobody holds it now.
    LockHolder QueryHolderLocked(bool& held);
    void CloseLocked();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int fd_ = -1;
    std::string node_;
    std::string reason_;
    uint64_t generation_ = 1;
    int holds_ = 0;
    int depth_ = 0;
    bool waiterMark_ = false;
    uint64_t yieldUntil_ = 0;
    uint64_t waiterCheckedAt_ = 0;

    bool kernelHeld_ = false;  // the kernel lock is ours (held or lingering)
    uint64_t lingerUntil_ = 0;
    std::condition_variable keeperWake_;
    std::thread keeper_;
    bool keeperIdle_ = false;
    bool stopKeeper_ = false;
    bool keeperFailed_ = false;  // no thread could be started: no lingering
};

}  // namespace nurak
