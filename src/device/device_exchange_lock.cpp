/*
 * Serializes device exchanges across programs with an open-file-description write lock, taken on
 * the device node or on a lock file beside a socket node. Holds are counted within this object, so
 * threads and Begin ... End sequences share one kernel lock. Acquire takes the kernel lock or
 * joins a hold already here, polling with growing pauses while another program holds it. Release
 * and EndSequence drop holds through ReleaseLocked, which lets go at once, yields to a queued
 * waiter, or leaves the lock lingering for the keeper thread. All state sits under mutex_, and
 * closing the descriptor bumps generation_ so older tickets are ignored.
 */
#include "device/device_exchange_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/tick.h"
#include "platform/trace.h"

namespace nurak {

namespace {

// The lock proper covers [0, kHolderBase + pid): any two holders overlap at 0,
// and the length tells a waiter the holder's pid.
constexpr off_t kHolderBase = off_t{1} << 32;
// Waiters keep a read lock on this byte while they wait, so a holder knows
// someone is queued when it lets go.
constexpr off_t kWaiterMark = off_t{1} << 40;

// Sets or clears one lock range, without blocking under the default command, and retries on EINTR.
// Returns 0 on success or the errno of the failing fcntl; callers treat EAGAIN and EACCES as a
// conflict with another holder.
int Lock(int fd, short type, off_t start, off_t length, int command = F_OFD_SETLK) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    int rc;
    do {
        rc = ::fcntl(fd, command, &fl);
    } while (rc < 0 && errno == EINTR);
    return rc < 0 ? errno : 0;
}

// /proc/PID/comm, with anything a terminal could act on replaced.
std::string ProgramOf(int pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/comm";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    // A failed open or an empty read gives an empty name, which Text turns into the bare pid; at
    // most 64 bytes are read.
    if (n <= 0) return {};
    std::string name(buf, static_cast<size_t>(n));
    while (!name.empty() && name.back() == '\n') name.pop_back();
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '?';
    }
    return name;
}

std::string Errno(const char* what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

}  // namespace

std::string LockHolder::Text() const {
    // A pid of 0 (not known) or below gives the generic text, whatever the program field holds.
    if (pid <= 0) return "another program";
    if (program.empty()) return "pid " + std::to_string(pid);
    return program + " (pid " + std::to_string(pid) + ")";
}

// The keeper is stopped and joined first, so it cannot touch the members while Detach closes the
// descriptor and the object goes away.
DeviceExchangeLock::~DeviceExchangeLock() {
    {
        std::lock_guard lock(mutex_);
        stopKeeper_ = true;
        keeperWake_.notify_all();
    }
    if (keeper_.joinable()) keeper_.join();
    Detach();
}

std::string DeviceExchangeLock::LockFileFor(const std::string& node) {
    return node + ".lock";
}

bool DeviceExchangeLock::Attach(const std::string& node) {
    std::lock_guard lock(mutex_);
    // Same node again: the open descriptor and its holds stay, and a node that already failed is
    // not retried (its reason_ is kept) until Detach or another node clears it.
    if (node == node_ && (fd_ >= 0 || !reason_.empty())) return fd_ >= 0;
    CloseLocked();
    node_ = node;
    reason_.clear();

    struct stat st {};
    if (::stat(node.c_str(), &st) != 0) {
        reason_ = Errno("cannot stat", node, errno);
    } else if (S_ISCHR(st.st_mode)) {
        fd_ = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) reason_ = Errno("cannot open", node, errno);
    } else if (S_ISSOCK(st.st_mode)) {
        const std::string file = LockFileFor(node);
        constexpr int kFlags = O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
        // O_EXCL tells a newly created file, which alone gets the fchmod, from one that already
        // exists; O_NOFOLLOW refuses a symbolic link in place of the lock file.
        fd_ = ::open(file.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
        if (fd_ >= 0) {
            ::fchmod(fd_, 0666);  // whatever the umask: every user of the device may lock it
        } else if (errno == EEXIST) {
            fd_ = ::open(file.c_str(), kFlags);
        }
        struct stat fst {};
        if (fd_ < 0) {
            reason_ = Errno("cannot open", file, errno);
        } else if (::fstat(fd_, &fst) != 0 || !S_ISREG(fst.st_mode)) {
            reason_ = file + " is not a regular file";
            ::close(fd_);
            fd_ = -1;
        }
    } else {
        reason_ = node + " is neither a character device nor a socket";
    }
    if (fd_ < 0 && trace::Enabled()) trace::Write("exchange lock unavailable: " + reason_);
    return fd_ >= 0;
}

void DeviceExchangeLock::Detach() {
    std::lock_guard lock(mutex_);
    CloseLocked();
    node_.clear();
    reason_.clear();
}

// Resets every count tied to the descriptor and bumps generation_, so a Release with an older
// ticket does nothing. Waking changed_ ends any Acquire wait at once; that Acquire then returns
// Unlocked.
void DeviceExchangeLock::CloseLocked() {
    // Closing the descriptor drops every lock it holds.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    kernelHeld_ = false;
    ++generation_;
    holds_ = 0;
    depth_ = 0;
    waiterMark_ = false;
    yieldUntil_ = 0;
    changed_.notify_all();
}

bool DeviceExchangeLock::attached() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

std::string DeviceExchangeLock::node() const {
    std::lock_guard lock(mutex_);
    return node_;
}

std::string DeviceExchangeLock::reason() const {
    std::lock_guard lock(mutex_);
    return reason_;
}

bool DeviceExchangeLock::TryLockLocked(int& error) {
    // Example: pid 1234 locks [0, 4294968530). Any two holders overlap at byte 0, so only one can
    // hold at a time, and the range ends below kWaiterMark, so the holder's lock never covers the
    // waiter byte.
    error = Lock(fd_, F_WRLCK, 0, kHolderBase + ::getpid());
    return error == 0;
}

void DeviceExchangeLock::UnlockLocked() {
    // Clears everything below kWaiterMark, so the holder range goes whatever pid length it had,
    // while this descriptor's waiter mark is left alone.
    Lock(fd_, F_UNLCK, 0, kWaiterMark);
}

void DeviceExchangeLock::UnlockKernelLocked() {
    if (!kernelHeld_) return;
    UnlockLocked();
    kernelHeld_ = false;
}

void DeviceExchangeLock::StartKeeperLocked() {
    // A running keeper is only woken when idle; it is started on the first kernel lock and runs
    // until destruction.
    if (keeper_.joinable()) {
        if (keeperIdle_) keeperWake_.notify_one();
        return;
    }
    if (keeperFailed_) return;
    try {
        keeper_ = std::thread(&DeviceExchangeLock::KeeperLoop, this);
    } catch (const std::system_error&) {
        keeperFailed_ = true;  // each hold then lets go at once
    }
}

void DeviceExchangeLock::KeeperLoop() {
    std::unique_lock lock(mutex_);
    while (!stopKeeper_) {
        if (!kernelHeld_ || depth_ > 0) {
            // Nothing to let go, or a sequence keeps it until its End.
            keeperIdle_ = true;
            keeperWake_.wait(lock);
            keeperIdle_ = false;
            continue;
        }
        const uint64_t now = TickCount64();
        if (holds_ == 0 && now >= lingerUntil_) {
            UnlockKernelLocked();
            continue;
        }
        // Example: the last hold ended at tick 1000, so lingerUntil_ is 1002; the keeper sleeps
        // the remaining 2 ms and then lets go. While holds remain it rechecks every kLingerMs.
        const uint64_t wait = holds_ == 0 ? lingerUntil_ - now : kLingerMs;
        keeperWake_.wait_for(lock, std::chrono::milliseconds(wait));
    }
}

void DeviceExchangeLock::SetWaiterMarkLocked(bool on) {
    // Turning the mark on is recorded only when the read lock was granted, so a failed attempt is
    // tried again on the next wait; turning it off always clears the flag.
    if (on == waiterMark_) return;
    // Without the mark a waiter still gets in, only without a turn of its own.
    if (Lock(fd_, on ? F_RDLCK : F_UNLCK, kWaiterMark, 1) == 0 || !on) waiterMark_ = on;
}

// Probes with a write lock on the waiter byte. A read lock held there through another open file
// description conflicts and is reported; this descriptor's own mark does not count. A failed probe
// counts as no waiter.
bool DeviceExchangeLock::OtherWaiterLocked() {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kWaiterMark;
    fl.l_len = 1;
    return ::fcntl(fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

LockHolder DeviceExchangeLock::QueryHolderLocked(bool& held) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    LockHolder holder;
    // Probing byte 0 finds any holder, since every holder's range starts there. An OFD lock
    // reports no pid, so its pid is read back from the range length beyond kHolderBase.
    held = ::fcntl(fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    if (!held) return holder;
    if (fl.l_pid > 0) {
        holder.pid = fl.l_pid;  // a process-owned lock reports its pid itself
    } else if (fl.l_len > kHolderBase && fl.l_len - kHolderBase <= 0x3FFFFFFF) {
        holder.pid = static_cast<int>(fl.l_len - kHolderBase);
    }
    if (holder.pid > 0) holder.program = ProgramOf(holder.pid);
    return holder;
}

// Loops until the hold is joined, taken, impossible or timed out. Each wait on changed_ frees
// mutex_ so other threads can release meanwhile. changed_ is notified only when the descriptor
// closes, so otherwise each wait ends on its timeout and the lock is tried again.
DeviceExchangeLock::Hold DeviceExchangeLock::Acquire(uint32_t waitMs) {
    std::unique_lock lock(mutex_);
    const uint64_t generation = generation_;
    const uint64_t deadline = TickCount64() + waitMs;
    uint32_t pause = kPollMinMs;
    Hold hold;
    for (;;) {
        if (fd_ < 0 || generation_ != generation) return hold;  // Unlocked
        // Joining a hold already here costs no system call: a lingering kernel lock is reused as
        // it is.
        if (holds_ > 0 || kernelHeld_) {  // held here, or still lingering from the last hold
            ++holds_;
            break;
        }
        const uint64_t now = TickCount64();
        if (yieldUntil_ > now) {
            // Our turn is over: let the program that waited meanwhile go first.
            changed_.wait_for(lock, std::chrono::milliseconds(yieldUntil_ - now));
            yieldUntil_ = 0;
            continue;
        }
        int error = 0;
        if (TryLockLocked(error)) {
            holds_ = 1;
            kernelHeld_ = true;
            StartKeeperLocked();
            break;
        }
        if (error != EAGAIN && error != EACCES) {
            // No locking here (no OFD locks, a descriptor without write access):
            // the exchange goes ahead as it would without the lock.
            reason_ = "cannot lock " + node_ + ": " + std::strerror(error);
            if (trace::Enabled()) trace::Write("exchange lock unavailable: " + reason_);
            SetWaiterMarkLocked(false);
            return hold;
        }
        // At the deadline the holder is queried once more; if it let go in between, the lock is
        // taken instead of reporting Busy.
        if (now >= deadline) {
            bool held = false;
            hold.holder = QueryHolderLocked(held);
            if (!held && TryLockLocked(error)) {  // let go just now
                holds_ = 1;
                kernelHeld_ = true;
                StartKeeperLocked();
                break;
            }
            SetWaiterMarkLocked(false);
            hold.status = Status::Busy;
            return hold;
        }
        SetWaiterMarkLocked(true);
        changed_.wait_for(lock, std::chrono::milliseconds(std::min<uint64_t>(pause, deadline - now)));
        // Pauses grow as 1, 2, 4, 4 ... ms, each one cut to the time left before the deadline.
        pause = std::min(pause * 2, kPollMaxMs);
    }
    // Every way out of the wait clears the waiter mark, so an Acquire that returns never stays
    // queued.
    SetWaiterMarkLocked(false);
    hold.status = Status::Held;
    hold.ticket = generation;
    return hold;
}

void DeviceExchangeLock::ReleaseLocked() {
    // Only the last hold goes on to the release logic; a call with no hold left does nothing.
    if (holds_ == 0 || --holds_ > 0) return;
    const uint64_t now = TickCount64();
    // The waiter probe costs a system call, so it runs at most once every kWaiterCheckMs. In
    // between, a waiter gets the lock when the linger runs out.
    if (now - waiterCheckedAt_ >= kWaiterCheckMs) {
        waiterCheckedAt_ = now;
        if (OtherWaiterLocked()) {
            // Another program waits: it goes next, and our next hold waits for it.
            UnlockKernelLocked();
            yieldUntil_ = now + kYieldMs;
            return;
        }
    }
    // Without a keeper thread nothing would let a lingering lock go, so it is dropped at once.
    if (!keeper_.joinable()) {
        UnlockKernelLocked();
        return;
    }
    lingerUntil_ = now + kLingerMs;
    // During a sequence the keeper stays asleep; the ReleaseLocked inside EndSequence wakes it
    // once the depth is back to 0.
    if (depth_ == 0 && keeperIdle_) keeperWake_.notify_one();
}

void DeviceExchangeLock::Release(uint64_t ticket) {
    std::lock_guard lock(mutex_);
    // A ticket from before a Detach or reattach no longer matches generation_ and is ignored, so
    // it cannot drop a hold on the new channel.
    if (fd_ < 0 || ticket != generation_) return;
    ReleaseLocked();
}

DeviceExchangeLock::Hold DeviceExchangeLock::BeginSequence(uint32_t waitMs) {
    Hold hold = Acquire(waitMs);
    if (hold.status == Status::Held) {
        std::lock_guard lock(mutex_);
        // The ticket check leaves the depth alone when the channel closed between Acquire and
        // here.
        if (hold.ticket == generation_) ++depth_;
    }
    return hold;
}

void DeviceExchangeLock::EndSequence() {
    std::lock_guard lock(mutex_);
    // Ends without a ticket: an EndSequence with no sequence open, or after the channel closed, is
    // ignored.
    if (fd_ < 0 || depth_ == 0) return;
    --depth_;
    ReleaseLocked();
}

bool DeviceExchangeLock::InSequence() const {
    std::lock_guard lock(mutex_);
    return depth_ > 0;
}

}  // namespace nurak
