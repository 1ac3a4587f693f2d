/*
 * Checks the cross-program lock on a device node by attaching two DeviceExchangeLock objects to
 * one node, one for each program, and driving Attach, Acquire and Release on them. Each test then
 * looks at the other lock's status, the holder it reports and how long a refused Acquire waits.
 * Socket nodes are locked through a lock file beside them, and character nodes are locked on the
 * node itself. When a node or its lock file cannot be locked, Attach fails with a reason and
 * Acquire returns Unlocked at once. Nested sequences, tickets voided by Detach, the linger after
 * the last hold and a waiter's turn between back-to-back holds are covered too.
 */
#include "device/device_exchange_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/tick.h"
#include "support/temp_dir.h"

namespace nurak {

// Readable failure messages.
void PrintTo(DeviceExchangeLock::Status s, std::ostream* os) {
    using S = DeviceExchangeLock::Status;
    *os << (s == S::Held ? "Held" : s == S::Busy ? "Busy" : "Unlocked");
}

namespace {

namespace fs = std::filesystem;
using Status = DeviceExchangeLock::Status;

// Slack in milliseconds for scheduling delays. With it, a waited Acquire(200) must end between 200
// and 700 ticks, and an Acquire on a refused node must end within 500.
constexpr uint64_t kMargin = 500;
// Long enough for a released lock to be let go after its linger.
constexpr uint32_t kLetGoMs = 200;

// Reads this process's name from procfs, the name the lock reports for a holder in this process;
// getline leaves out the newline the file ends with.
std::string OwnProgram() {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// A listening socket node, as a test HID root has them.
class SocketNode {
  public:
    // Binds a SOCK_SEQPACKET Unix socket at the path and listens on it, so the path is a live
    // socket file. A path longer than sun_path is cut short to keep its terminating zero, and a
    // failed bind or listen throws.
    explicit SocketNode(const fs::path& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0)
            throw std::runtime_error("socket node " + path.string());
    }
    // Closes the socket only; the socket file is not unlinked here.
    ~SocketNode() { ::close(fd_); }
    std::string path() const { return path_.string(); }

  private:
    fs::path path_;
    int fd_ = -1;
};

// Each test gets a fresh temporary folder in dir_ for its nodes and lock files.
class ExchangeLockTest : public ::testing::Test {
  protected:
    // A private character device (the null device's numbers): locks on it
    // meet nobody else's. Empty when this system refuses mknod.
    std::string MakeCharNode() {
        // The node lives in the test's own temporary folder under the name hidraw9, apart from any
        // real device path.
        const fs::path p = dir_.path() / "hidraw9";
        if (::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return {};
        return p.string();
    }

    // Two locks on one node stand for two programs: each has a lock
    // description of its own, as separate processes do.
    void ExpectExclusive(const std::string& node) {
        DeviceExchangeLock a, b;
        ASSERT_TRUE(a.Attach(node)) << a.reason();
        ASSERT_TRUE(b.Attach(node)) << b.reason();
        // A zero timeout tries once without waiting; the returned ticket is what a later Release
        // needs.
        const auto held = a.Acquire(0);
        ASSERT_EQ(held.status, Status::Held);

        const uint64_t start = TickCount64();
        // b waits out its whole 200 ms while a holds the lock, so the elapsed time is checked at
        // both ends: at least 200 and at most 200 + kMargin.
        const auto busy = b.Acquire(200);
        const uint64_t elapsed = TickCount64() - start;
        EXPECT_EQ(busy.status, Status::Busy);
        EXPECT_GE(elapsed, 200u);
        EXPECT_LE(elapsed, 200 + kMargin);
        // Both locks live in this process, so the holder b reports must carry this process's pid
        // and name.
        EXPECT_EQ(busy.holder.pid, static_cast<int>(::getpid()));
        EXPECT_EQ(busy.holder.program, OwnProgram());

        // After the release a keeps the lock for its linger, and b's wait of kLetGoMs outlasts
        // that, so b gets it. b does not release, so a then finds the lock busy.
        a.Release(held.ticket);
        EXPECT_EQ(b.Acquire(kLetGoMs).status, Status::Held) << "let go within its linger";
        EXPECT_EQ(a.Acquire(0).status, Status::Busy);
    }

    testing::TempDir dir_{"nurak-lock-test"};
};

TEST_F(ExchangeLockTest, SocketNodesLockAFileBesideThem) {
    SocketNode node(dir_.path() / "hidraw0");
    ExpectExclusive(node.path());
    struct stat st {};
    // lstat rather than stat, so a symbolic link in the lock file's place would be seen as a link
    // and fail S_ISREG.
    ASSERT_EQ(::lstat(DeviceExchangeLock::LockFileFor(node.path()).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0666u) << "every user of the device may lock it";
}

TEST_F(ExchangeLockTest, CharacterNodesAreLockedThemselves) {
    const std::string node = MakeCharNode();
    if (node.empty()) GTEST_SKIP() << "mknod is not allowed here";
    ExpectExclusive(node);
    // No lock file is made beside a character node, because the lock is taken on the node itself.
    EXPECT_FALSE(fs::exists(DeviceExchangeLock::LockFileFor(node)));
}

TEST_F(ExchangeLockTest, SharingFlocksOnTheNodeAreUntouched) {
    const std::string node = MakeCharNode();
    if (node.empty()) GTEST_SKIP() << "mknod is not allowed here";
    // HidDevice shares the node with flock; the exchange lock must neither
    // stop that nor be stopped by it.
    const int shared = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    // One shared flock is taken before the exchange lock is attached and a second while it is
    // held. Both must succeed, which shows the two kinds of lock do not conflict in either order.
    ASSERT_EQ(::flock(shared, LOCK_SH | LOCK_NB), 0);
    DeviceExchangeLock lock;
    ASSERT_TRUE(lock.Attach(node));
    const auto hold = lock.Acquire(0);
    EXPECT_EQ(hold.status, Status::Held);
    const int other = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);
    lock.Release(hold.ticket);
    ::close(other);
    ::close(shared);
}

// Each case builds a node the lock cannot use and checks that Attach fails with a reason naming
// the part at fault. It also checks that a later Acquire gives Unlocked without waiting out its
// 1000 ms.
TEST_F(ExchangeLockTest, NodesThatCannotBeLockedAreRefusedWithAReason) {
    using Sockets = std::vector<std::unique_ptr<SocketNode>>;
    struct Case {
        const char* name;
        // Cases that need a listening socket push it into the shared vector, so it stays open
        // after the lambda returns.
        std::function<std::string(const fs::path&, Sockets&)> make;  // returns the node
        const char* reasonMentions;
    };
    const Case cases[] = {
        {"missing node", [](const fs::path& d, Sockets&) { return (d / "gone").string(); }, "gone"},
        {"regular file",
         [](const fs::path& d, Sockets&) {
             std::ofstream(d / "file") << "x";
             return (d / "file").string();
         },
         "neither"},
        {"directory",
         [](const fs::path& d, Sockets&) {
             fs::create_directory(d / "dir");
             return (d / "dir").string();
         },
         "neither"},
        {"fifo",
         [](const fs::path& d, Sockets&) {
             ::mkfifo((d / "fifo").c_str(), 0600);
             return (d / "fifo").string();
         },
         "neither"},
        {"lock file is a directory",
         [](const fs::path& d, Sockets& sockets) {
             auto& node = sockets.emplace_back(std::make_unique<SocketNode>(d / "s1"));
             fs::create_directory(d / "s1.lock");
             return node->path();
         },
         "s1.lock"},
        {"lock file is a symbolic link",
         [](const fs::path& d, Sockets& sockets) {
             auto& node = sockets.emplace_back(std::make_unique<SocketNode>(d / "s2"));
             fs::create_symlink(d / "elsewhere", d / "s2.lock");
             return node->path();
         },
         "s2.lock"},
        {"lock file is a fifo",
         [](const fs::path& d, Sockets& sockets) {
             auto& node = sockets.emplace_back(std::make_unique<SocketNode>(d / "s3"));
             ::mkfifo((d / "s3.lock").c_str(), 0666);
             return node->path();
         },
         "s3.lock"},
    };
    // Declared outside the loop so every socket node made by a case lives until the test ends.
    Sockets sockets;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string node = c.make(dir_.path(), sockets);
        DeviceExchangeLock lock;
        const uint64_t start = TickCount64();
        EXPECT_FALSE(lock.Attach(node));
        EXPECT_NE(lock.reason().find(c.reasonMentions), std::string::npos) << lock.reason();
        // Exchanges then go ahead without the lock, at once.
        EXPECT_EQ(lock.Acquire(1000).status, Status::Unlocked);
        EXPECT_LT(TickCount64() - start, kMargin);
    }
    // elsewhere is only the link's target; if it existed, the lock file would have been created
    // through the link.
    EXPECT_FALSE(fs::exists(dir_.path() / "elsewhere")) << "a link was followed";
}

TEST_F(ExchangeLockTest, HoldsAndSequencesAreCounted) {
    SocketNode node(dir_.path() / "hidraw0");
    DeviceExchangeLock mine, other;
    ASSERT_TRUE(mine.Attach(node.path()));
    ASSERT_TRUE(other.Attach(node.path()));
    // Whether another program finds the device held now, or gets it soon.
    auto held = [&] { return other.Acquire(0).status == Status::Busy; };
    // Detach and Attach drop other's hold at once instead of letting it linger, so mine can take
    // the lock again on its next call.
    auto freeSoon = [&] {
        const auto h = other.Acquire(kLetGoMs);
        other.Detach();  // gives it back at once, without lingering
        other.Attach(node.path());
        return h.status == Status::Held;
    };

    // Two BeginSequence calls nest, and the lock stays held until EndSequence has been called as
    // many times.
    ASSERT_EQ(mine.BeginSequence(0).status, Status::Held);
    ASSERT_EQ(mine.BeginSequence(0).status, Status::Held);
    const auto exchange = mine.Acquire(0);
    ASSERT_EQ(exchange.status, Status::Held);
    mine.Release(exchange.ticket);
    EXPECT_TRUE(held()) << "the sequences still hold it";
    // One EndSequence of two leaves the outer sequence open.
    mine.EndSequence();
    EXPECT_TRUE(mine.InSequence());
    // Sleeping past twice the linger shows that an open sequence keeps the lock, which a released
    // exchange would not.
    SleepMs(2 * DeviceExchangeLock::kLingerMs + 20);
    EXPECT_TRUE(held()) << "a sequence does not lapse";
    mine.EndSequence();
    EXPECT_FALSE(mine.InSequence());
    EXPECT_TRUE(freeSoon());
    mine.EndSequence();  // one too many does nothing
    EXPECT_TRUE(freeSoon());

    // Tickets from before a Detach are void: they cannot release a later hold.
    const auto old = mine.Acquire(0);
    ASSERT_EQ(old.status, Status::Held);
    // Detach drops the lock without the linger a Release would leave, and it voids every ticket
    // handed out before it.
    mine.Detach();
    EXPECT_EQ(other.Acquire(0).status, Status::Held) << "detaching lets go at once";
    other.Detach();
    other.Attach(node.path());
    ASSERT_TRUE(mine.Attach(node.path()));
    const auto current = mine.Acquire(0);
    ASSERT_EQ(current.status, Status::Held);
    // Releasing the stale ticket must leave current held. The sleep gives any wrong release time
    // to pass its linger before held() looks.
    mine.Release(old.ticket);
    SleepMs(2 * DeviceExchangeLock::kLingerMs + 20);
    EXPECT_TRUE(held()) << "an old ticket released the new hold";
    mine.Release(current.ticket);
    EXPECT_TRUE(freeSoon());
}

// Back-to-back holds keep the lock without a system call (see the bench);
// once the holds stop, the helper thread lets it go by itself.
TEST_F(ExchangeLockTest, LingersBrieflyAfterTheLastHold) {
    SocketNode node(dir_.path() / "hidraw0");
    DeviceExchangeLock mine, other;
    ASSERT_TRUE(mine.Attach(node.path()));
    ASSERT_TRUE(other.Attach(node.path()));
    // Three holds in a row. After the last Release nothing calls mine again, so only its helper
    // thread can let the lock go.
    for (int i = 0; i < 3; ++i) {
        const auto h = mine.Acquire(0);
        ASSERT_EQ(h.status, Status::Held);
        mine.Release(h.ticket);
    }
    // Three lingers plus 30 ms leave room for the helper thread to wake and release.
    SleepMs(DeviceExchangeLock::kLingerMs * 3 + 30);
    EXPECT_EQ(other.Acquire(0).status, Status::Held) << "let go without another call";
}

TEST_F(ExchangeLockTest, AWaiterGetsItsTurnBetweenBackToBackHolds) {
    SocketNode node(dir_.path() / "hidraw0");
    DeviceExchangeLock hog, waiter;
    ASSERT_TRUE(hog.Attach(node.path()));
    ASSERT_TRUE(waiter.Attach(node.path()));
    std::atomic<bool> stop{false};
    // The hog takes the lock again right after each 2 ms hold, and the waiter must still get it
    // within 200 ms. Its Acquire status is not checked; each ticket is released as returned.
    std::thread busy([&] {
        while (!stop) {
            const auto h = hog.Acquire(5000);
            SleepMs(2);
            hog.Release(h.ticket);
        }
    });
    // Lets the hog thread enter its loop before the waiter asks.
    SleepMs(20);
    const uint64_t start = TickCount64();
    const auto turn = waiter.Acquire(1000);
    const uint64_t waited = TickCount64() - start;
    EXPECT_EQ(turn.status, Status::Held);
    EXPECT_LT(waited, 200u) << "one hold of the other side and a little more";
    // The waiter releases before stop is set, so the hog's pending Acquire can finish and its loop
    // can see the flag.
    waiter.Release(turn.ticket);
    stop = true;
    busy.join();
}

TEST_F(ExchangeLockTest, HolderNamesCannotGarbleATerminal) {
    SocketNode node(dir_.path() / "hidraw0");
    // 32 bytes is more than the 16 that PR_GET_NAME fills.
    char saved[32] = {};
    ::prctl(PR_GET_NAME, saved);
    ::prctl(PR_SET_NAME, "ev\x1b[2J\x07il");
    DeviceExchangeLock a, b;
    ASSERT_TRUE(a.Attach(node.path()));
    ASSERT_TRUE(b.Attach(node.path()));
    ASSERT_EQ(a.Acquire(0).status, Status::Held);
    // The name is put back before the check, so a failing check does not leave the thread renamed.
    // a's holder name carries the non-printing bytes, and the expected text has a '?' for each.
    const auto busy = b.Acquire(0);
    ::prctl(PR_SET_NAME, saved);
    EXPECT_EQ(busy.holder.program, "ev?[2J?il");
}

TEST(LockHolder, Text) {
    // With no program name the pid stands alone; a default holder gives a generic phrase.
    EXPECT_EQ((LockHolder{1234, "nurak"}).Text(), "nurak (pid 1234)");
    EXPECT_EQ((LockHolder{1234, ""}).Text(), "pid 1234");
    EXPECT_EQ(LockHolder{}.Text(), "another program");
}

}  // namespace
}  // namespace nurak
