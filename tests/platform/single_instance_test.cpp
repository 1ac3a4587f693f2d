/*
 * Drives SingleInstance through its whole life over a real Unix socket and lock file in a
 * temporary folder. Acquire decides Primary, Secondary or Failed, the primary's StartListening
 * hands each activation token to a callback, and Activate on another object sends a token and
 * waits for the primary. Received gathers tokens across threads, while RawConnect, SendAll and
 * ReadUntilClosed act as a hand-written client for malformed requests the class never sends. The
 * tests cover stale or wrong files at the socket path, timeouts, lock release on destruction and
 * across spawned programs, stopping and restarting, refused names, folder locations and where the
 * activation token comes from.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

// Declared for posix_spawnp, which passes the test's own environment to the child.
extern char** environ;

namespace nurak::platform {
namespace {

using Role = SingleInstance::Role;
using namespace std::chrono_literals;

// Instance name shared by the tests; the socket and lock file names are built from it.
constexpr const char* kName = "NURAK_TEST";
// Long enough that only a hang runs into it.
constexpr uint32_t kPatientMs = 10000;

// Tokens the primary received, in order.
class Received {
  public:
    // The returned callback captures this object, so the Received must outlive the listener that
    // calls it; each token is appended under the mutex and any waiter is woken.
    std::function<void(const std::string&)> Handler() {
        return [this](const std::string& token) {
            std::lock_guard lock(mutex_);
            tokens_.push_back(token);
            changed_.notify_all();
        };
    }
    // Waits up to ten seconds for at least count tokens and returns whatever has arrived by then,
    // so a shortfall shows up in the caller's comparison instead of as a hang.
    std::vector<std::string> WaitFor(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return tokens_.size() >= count; });
        return tokens_;
    }
    // A copy taken without waiting, for checking that nothing arrived.
    std::vector<std::string> Now() {
        std::lock_guard lock(mutex_);
        return tokens_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> tokens_;
};

sockaddr_un Address(const std::filesystem::path& path) {
    // Zeroed so the byte after the copied path stays a terminating zero.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most sizeof sun_path - 1 bytes; a longer path is cut short without notice.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A plain blocking client, for requests SingleInstance would never send.
int RawConnect(const std::filesystem::path& path) {
    // Returns -1 if either the socket or the connection cannot be made.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Address(path);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

void SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a send on a connection the listener closed fail with an error instead
        // of raising SIGPIPE and ending the test process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;  // the listener may drop us half-way: that is allowed
        sent += static_cast<size_t>(n);
    }
}

// What a raw client got back before the connection closed or its time ran out.
struct Reply {
    std::string bytes;
    bool closed = false;  // EOF or reset seen before the wait ran out
};

Reply ReadUntilClosed(int fd, int timeoutMs) {
    Reply reply;
    // One deadline for the whole read; the remaining time is recomputed each round, so many small
    // reads cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return reply;
        pollfd pfd{fd, POLLIN, 0};
        // A timeout or poll error returns with closed still false.
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return reply;
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is end of data and a negative value an error such as a reset; both count as the
        // listener having dropped the client.
        if (n <= 0) {
            reply.closed = true;
            return reply;
        }
        reply.bytes.append(buffer, static_cast<size_t>(n));
    }
}

// A socket file with nobody behind it, as a primary that died leaves it.
void LeaveDeadSocket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = Address(path);
    // Binding creates the socket file; closing it without listen or unlink leaves a file that
    // nothing answers behind.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    ::close(fd);
}

class SingleInstanceTest : public ::testing::Test {
  protected:
    // Each test gets its own folder, so socket and lock files never carry over between tests.
    testing::TempDir dir_{"nurak-instance"};
    // The paths the class is expected to pick: <name>.sock and <name>.lock directly in the folder.
    std::filesystem::path SocketFile() const { return dir_.path() / (std::string(kName) + ".sock"); }
    std::filesystem::path LockFile() const { return dir_.path() / (std::string(kName) + ".lock"); }
};

TEST_F(SingleInstanceTest, SecondObjectIsSecondaryAndActivateDeliversTheToken) {
    SingleInstance first(kName, dir_.path());
    // A lone object becomes primary and has the socket file in place before any listening starts.
    ASSERT_EQ(first.Acquire(), Role::Primary) << first.error();
    EXPECT_TRUE(first.IsPrimary());
    EXPECT_EQ(first.socketPath(), SocketFile());
    EXPECT_EQ(first.lockPath(), LockFile());
    struct stat st {};
    ASSERT_EQ(::lstat(SocketFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Only the owner's permission bits may be set on the socket.
    EXPECT_EQ(st.st_mode & 077, 0u) << "others must not reach the socket";
    EXPECT_EQ(first.Acquire(), Role::Primary) << "asking again keeps the role";

    Received received;
    first.StartListening(received.Handler());
    ASSERT_TRUE(first.IsListening());

    // A second object on the same name and folder finds the lock held.
    SingleInstance second(kName, dir_.path());
    EXPECT_EQ(second.Acquire(), Role::Secondary) << second.error();
    EXPECT_FALSE(second.IsPrimary());
    EXPECT_TRUE(second.Activate("gnome-shell/app/1234-0_TIME99", kPatientMs)) << second.error();
    // An empty token is still a valid request and arrives as an empty string.
    EXPECT_TRUE(second.Activate("", kPatientMs)) << second.error();
    // Tokens arrive in the order they were sent.
    EXPECT_EQ(received.WaitFor(2), (std::vector<std::string>{"gnome-shell/app/1234-0_TIME99", ""}));
}

TEST_F(SingleInstanceTest, TokenThatCannotTravelIsLeftOutButTheRequestStillGoes) {
    SingleInstance first(kName, dir_.path());
    ASSERT_EQ(first.Acquire(), Role::Primary) << first.error();
    Received received;
    first.StartListening(received.Handler());

    struct Case {
        const char* name;
        std::string token;
        std::string delivered;
    };
    // A request is "ACTIVATE ", the token and a line feed, as the raw cases further down show, so
    // a token of kMaxActivationRequest - 10 bytes makes a line of exactly the limit. One byte
    // more, a line feed or a control character gets the token dropped, yet Activate still succeeds
    // and the primary receives an empty token. UTF-8 bytes are not taken for control characters.
    const std::vector<Case> cases = {
        {"longest that fits", std::string(kMaxActivationRequest - 10, 't'),
         std::string(kMaxActivationRequest - 10, 't')},
        {"one byte too long", std::string(kMaxActivationRequest - 9, 't'), ""},
        {"line feed inside", "abc\nACTIVATE evil", ""},
        {"control character", "abc\x01", ""},
        {"UTF-8 passes", "t\xC3\xA9st", "t\xC3\xA9st"},
    };
    SingleInstance second(kName, dir_.path());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(second.Activate(cases[i].token, kPatientMs)) << second.error();
        // Tokens pile up across cases, so case i waits for i + 1 in total and checks the newest.
        const auto tokens = received.WaitFor(i + 1);
        ASSERT_EQ(tokens.size(), i + 1);
        EXPECT_EQ(tokens[i], cases[i].delivered);
    }
}

TEST_F(SingleInstanceTest, StaleFilesAtTheSocketPathAreReplaced) {
    struct Case {
        const char* name;
        void (*leave)(const std::filesystem::path&);
    };
    // Each case leaves a different stale file; the previous case's primary was destroyed at the
    // end of its loop body, which removes its socket file.
    const Case cases[] = {
        {"socket of a primary that died", [](const std::filesystem::path& p) { LeaveDeadSocket(p); }},
        {"regular file", [](const std::filesystem::path& p) { ::close(::creat(p.c_str(), 0600)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.leave(SocketFile());
        // symlink_status checks the entry itself without following it, so a socket file counts as
        // existing.
        ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(SocketFile())));

        SingleInstance asker(kName, dir_.path());
        // With no primary yet, a short Activate must fail and give a reason.
        EXPECT_FALSE(asker.Activate("x", 100)) << "nobody listens behind a stale file";
        EXPECT_FALSE(asker.error().empty());

        SingleInstance first(kName, dir_.path());
        // Acquire takes over the path despite the stale file.
        ASSERT_EQ(first.Acquire(), Role::Primary) << first.error();
        Received received;
        first.StartListening(received.Handler());
        // The same object whose Activate failed can try again and succeed.
        EXPECT_TRUE(asker.Activate("after-crash", kPatientMs)) << asker.error();
        EXPECT_EQ(received.WaitFor(1), std::vector<std::string>{"after-crash"});
    }
}

TEST_F(SingleInstanceTest, FolderAtTheSocketPathFails) {
    std::filesystem::create_directory(SocketFile());
    SingleInstance first(kName, dir_.path());
    EXPECT_EQ(first.Acquire(), Role::Failed);
    // The error names the cause.
    EXPECT_NE(first.error().find("folder"), std::string::npos) << first.error();
    EXPECT_FALSE(first.IsPrimary());
    // Built while first still exists, so its success once the folder is gone shows the failed
    // Acquire did not keep the lock.
    SingleInstance again(kName, dir_.path());
    std::filesystem::remove(SocketFile());
    EXPECT_EQ(again.Acquire(), Role::Primary) << "a failed attempt must not keep the lock: " << again.error();
}

TEST_F(SingleInstanceTest, GarbageIsDroppedAndTheListenerGoesOn) {
    SingleInstance first(kName, dir_.path());
    ASSERT_EQ(first.Acquire(), Role::Primary) << first.error();
    Received received;
    first.StartListening(received.Handler());

    struct Case {
        const char* name;
        std::string bytes;
        bool endWriting;  // half-close after sending
    };
    // Every case must end with the listener closing the connection and sending nothing back; cases
    // with no line end depend on the listener giving up on the client instead of waiting. The
    // one-byte-too-long line is 9 bytes of "ACTIVATE ", kMaxActivationRequest - 9 token bytes and
    // a line feed, kMaxActivationRequest + 1 in all. The 64 KiB case may be cut off part-way,
    // which SendAll ignores.
    const std::vector<Case> cases = {
        {"unknown word", "HELLO\n", false},
        {"word run into the token", "ACTIVATEX\n", false},
        {"empty token after the space", "ACTIVATE \n", false},
        {"control character in the token", "ACTIVATE a\x02z\n", false},
        {"carriage return", "ACTIVATE\r\n", false},
        {"zero bytes", std::string("\0\0\0\n", 4), false},
        {"overlong line", "ACTIVATE " + std::string(3 * kMaxActivationRequest, 'a') + "\n", false},
        {"exactly one byte too long", "ACTIVATE " + std::string(kMaxActivationRequest - 9, 'a') + "\n",
         false},
        {"no line end, then end of data", "ACTIVATE", true},
        {"no line end, kept open", "ACTIVATE tok", false},
        {"nothing at all, kept open", "", false},
        {"endless bytes without a line end", std::string(64 * 1024, 'z'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = RawConnect(SocketFile());
        ASSERT_GE(fd, 0) << std::strerror(errno);
        SendAll(fd, c.bytes);
        // Half-closing ends the data, so the listener sees end of input without a line end.
        if (c.endWriting) ::shutdown(fd, SHUT_WR);
        // kPatientMs bounds each case, so a listener that keeps waiting on a client fails the test
        // instead of hanging it.
        const Reply reply = ReadUntilClosed(fd, kPatientMs);
        ::close(fd);
        EXPECT_TRUE(reply.closed) << "the listener must drop the client, not wait on it";
        EXPECT_EQ(reply.bytes, "");
    }
    // No garbage case may reach the handler.
    EXPECT_TRUE(received.Now().empty());

    // The listener still serves a well-formed request after all the garbage.
    SingleInstance second(kName, dir_.path());
    EXPECT_TRUE(second.Activate("still-here", kPatientMs)) << second.error();
    EXPECT_EQ(received.WaitFor(1), std::vector<std::string>{"still-here"});
}

TEST_F(SingleInstanceTest, SilentClientHoldsTheListenerOnlyUntilItsDeadline) {
    SingleInstance first(kName, dir_.path());
    ASSERT_EQ(first.Acquire(), Role::Primary) << first.error();
    Received received;
    first.StartListening(received.Handler());

    // Connected but never sends a byte.
    const int silent = RawConnect(SocketFile());
    ASSERT_GE(silent, 0);
    SingleInstance second(kName, dir_.path());
    // Must get through while the silent connection is still open, within kPatientMs.
    EXPECT_TRUE(second.Activate("behind-silent", kPatientMs)) << second.error();
    EXPECT_EQ(received.WaitFor(1), std::vector<std::string>{"behind-silent"});
    ::close(silent);
}

TEST_F(SingleInstanceTest, PrimaryThatDoesNotAnswerTimesOut) {
    SingleInstance first(kName, dir_.path());
    ASSERT_EQ(first.Acquire(), Role::Primary) << first.error();
    SingleInstance second(kName, dir_.path());
    ASSERT_EQ(second.Acquire(), Role::Secondary);

    // Not listening yet: the request waits in the backlog and nobody answers.
    EXPECT_FALSE(second.Activate("t", 200));
    // The error says the primary did not answer.
    EXPECT_NE(second.error().find("did not answer"), std::string::npos) << second.error();

    // Listening, but the handler is stuck.
    Event release(true);
    // The handler blocks until released or for up to kPatientMs, far past Activate's 200 ms wait.
    first.StartListening([&](const std::string&) { release.Wait(kPatientMs); });
    EXPECT_FALSE(second.Activate("t", 200));
    EXPECT_FALSE(second.error().empty());
    // Releasing the handler first lets listening stop without the handler sitting out its full
    // wait.
    release.Set();
    first.StopListening();
}

TEST_F(SingleInstanceTest, LockHolderWithoutSocketTimesOut) {
    // A primary between taking its lock and binding its socket.
    const int lock = ::open(LockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    // The test itself holds an exclusive flock on the lock file, which the class takes for a
    // running primary.
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    SingleInstance second(kName, dir_.path());
    EXPECT_EQ(second.Acquire(), Role::Secondary);
    // Secondary, yet no socket exists, so Activate fails within its 150 ms.
    EXPECT_FALSE(second.Activate("t", 150));
    EXPECT_NE(second.error().find("no running instance"), std::string::npos) << second.error();
    ::close(lock);
}

TEST_F(SingleInstanceTest, ActivateWaitsForAPrimaryThatIsStillStarting) {
    SingleInstance second(kName, dir_.path());
    // Activate starts before any primary exists and has kPatientMs to get through.
    auto asked = std::async(std::launch::async, [&] { return second.Activate("early", kPatientMs); });
    std::this_thread::sleep_for(100ms);
    // The primary takes the lock about 100 ms later and listens some 50 ms after that; the request
    // must survive both gaps.
    SingleInstance first(kName, dir_.path());
    ASSERT_EQ(first.Acquire(), Role::Primary) << first.error();
    std::this_thread::sleep_for(50ms);  // the request queues until the window is up
    Received received;
    first.StartListening(received.Handler());
    EXPECT_TRUE(asked.get()) << second.error();
    EXPECT_EQ(received.WaitFor(1), std::vector<std::string>{"early"});
}

TEST_F(SingleInstanceTest, DestroyingThePrimaryLetsTheNextOneTakeOver) {
    {
        SingleInstance first(kName, dir_.path());
        ASSERT_EQ(first.Acquire(), Role::Primary) << first.error();
        Received received;
        first.StartListening(received.Handler());
        {
            // A secondary that is destroyed at once.
            SingleInstance second(kName, dir_.path());
            ASSERT_EQ(second.Acquire(), Role::Secondary);
        }
        // A secondary going away leaves the primary's socket alone.
        SingleInstance third(kName, dir_.path());
        // Activate works on an object that never called Acquire.
        EXPECT_TRUE(third.Activate("t", kPatientMs)) << third.error();
    }
    // Destroying the primary removes its socket file but leaves the lock file for the next
    // primary.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(SocketFile())));
    EXPECT_TRUE(std::filesystem::exists(LockFile()));

    SingleInstance next(kName, dir_.path());
    ASSERT_EQ(next.Acquire(), Role::Primary) << next.error();
    Received received;
    next.StartListening(received.Handler());
    SingleInstance asker(kName, dir_.path());
    EXPECT_TRUE(asker.Activate("to-next", kPatientMs)) << asker.error();
    EXPECT_EQ(received.WaitFor(1), std::vector<std::string>{"to-next"});
}

TEST_F(SingleInstanceTest, ProgramsStartedByThePrimaryDoNotKeepTheLock) {
    // Filled in by posix_spawnp; the child is killed and reaped below.
    pid_t child = -1;
    {
        SingleInstance first(kName, dir_.path());
        ASSERT_EQ(first.Acquire(), Role::Primary) << first.error();
        first.StartListening([](const std::string&) {});
        char sleepName[] = "sleep";
        char seconds[] = "30";
        char* argv[] = {sleepName, seconds, nullptr};
        // The child starts while the primary holds its lock and outlives the primary's scope.
        ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    }
    SingleInstance next(kName, dir_.path());
    // The child still runs here; flock locks are shared through inherited descriptors, so a
    // Primary result shows the child kept no descriptor of the lock file. The child is killed and
    // reaped before the check so none is left behind whatever the result.
    const Role role = next.Acquire();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(role, Role::Primary) << next.error();
}

TEST_F(SingleInstanceTest, StopCutsAClientShortAndListeningCanStartAgain) {
    SingleInstance first(kName, dir_.path());
    ASSERT_EQ(first.Acquire(), Role::Primary) << first.error();
    // A two-minute client deadline, so only stopping can end the wait on the silent client below.
    first.SetClientDeadline(120000);
    Received received;
    first.StartListening(received.Handler());

    const int silent = RawConnect(SocketFile());
    ASSERT_GE(silent, 0);
    std::this_thread::sleep_for(100ms);  // let the listener take it up
    // Run on another thread so a StopListening that hangs is caught by the timed wait instead of
    // blocking the test.
    auto stopped = std::async(std::launch::async, [&] { first.StopListening(); });
    // Far below the client deadline: only the stop event can end the wait.
    ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready) << "StopListening waited on the client";
    EXPECT_FALSE(first.IsListening());
    ::close(silent);

    // Stopped is not released: the lock and socket stay ours.
    SingleInstance second(kName, dir_.path());
    // After StopListening the lock is still held, so a new object is Secondary.
    EXPECT_EQ(second.Acquire(), Role::Secondary);
    // Back to the normal client deadline before listening again.
    first.SetClientDeadline(kActivationClientDeadlineMs);
    first.StartListening(received.Handler());
    EXPECT_TRUE(second.Activate("again", kPatientMs)) << second.error();
    // The reused Received held no tokens before, so this is the first.
    EXPECT_EQ(received.WaitFor(1), std::vector<std::string>{"again"});
}

TEST_F(SingleInstanceTest, StartListeningNeedsThePrimaryRole) {
    SingleInstance first(kName, dir_.path());
    ASSERT_EQ(first.Acquire(), Role::Primary);
    SingleInstance second(kName, dir_.path());
    ASSERT_EQ(second.Acquire(), Role::Secondary);
    // A secondary's StartListening does nothing.
    second.StartListening([](const std::string&) {});
    EXPECT_FALSE(second.IsListening());
    SingleInstance never(kName, dir_.path());
    // Neither does that of an object that never called Acquire.
    never.StartListening([](const std::string&) {});
    EXPECT_FALSE(never.IsListening());
}

TEST_F(SingleInstanceTest, UnusableNamesAndPathsFail) {
    struct Case {
        const char* name;
        std::string instanceName;
        std::filesystem::path dir;
    };
    // Each case must fail Acquire with a one-line error, and Activate on it must fail too. The
    // long name's 120 bytes plus the folder and ".sock" do not fit sun_path, which is 108 bytes on
    // Linux.
    const std::vector<Case> cases = {
        {"slash in the name", "a/b", dir_.path()},
        {"empty name", "", dir_.path()},
        {"dot-dot", "..", dir_.path()},
        {"socket path too long", std::string(120, 'n'), dir_.path()},
        {"folder below a file", kName, dir_.path() / "file" / "sub"},
    };
    ::close(::creat((dir_.path() / "file").c_str(), 0600));
    // "file" was just made a plain file, so the last case's folder cannot be created.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SingleInstance instance(c.instanceName, c.dir);
        EXPECT_EQ(instance.Acquire(), Role::Failed);
        EXPECT_FALSE(instance.error().empty());
        EXPECT_EQ(instance.error().find('\n'), std::string::npos);
        EXPECT_FALSE(instance.Activate("t", 10));
    }
}

TEST(SingleInstanceFolder, RuntimeDirIsUsedWhenSet) {
    testing::TempDir runtime("nurak-runtime");
    // With XDG_RUNTIME_DIR set, the one-argument constructor puts both files directly in it.
    testing::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
    SingleInstance first(kName);
    ASSERT_EQ(first.Acquire(), Role::Primary) << first.error();
    EXPECT_EQ(first.socketPath(), runtime.path() / "NURAK_TEST.sock");
    EXPECT_EQ(first.lockPath(), runtime.path() / "NURAK_TEST.lock");
}

// Without a runtime dir: /tmp/<name>-<uid>, ours and closed to others.
TEST(SingleInstanceFolder, TmpFallbackIsAPrivateFolderOfOurs) {
    // Runs with XDG_RUNTIME_DIR unset.
    testing::ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
    // The process id in the name keeps parallel runs from sharing one /tmp folder.
    const std::string name = "NURAK_TEST_" + std::to_string(::getpid());
    const std::filesystem::path folder = "/tmp/" + name + "-" + std::to_string(::geteuid());
    testing::TempDir elsewhere("nurak-target");

    struct Case {
        const char* name;
        void (*prepare)(const std::filesystem::path& folder, const std::filesystem::path& elsewhere);
        bool works;
    };
    // Each case sets up the folder differently before Acquire; works says whether Acquire must
    // succeed. The second case makes the folder private, then opens it to everyone, which Acquire
    // must undo.
    const Case cases[] = {
        {"missing: created", [](const auto&, const auto&) {}, true},
        {"open to others: closed",
         [](const auto& f, const auto&) {
             ::mkdir(f.c_str(), 0700);
             ::chmod(f.c_str(), 0777);
         },
         true},
        {"a symbolic link: refused",
         [](const auto& f, const auto& e) { std::filesystem::create_directory_symlink(e, f); }, false},
        {"a file: refused", [](const auto& f, const auto&) { ::close(::creat(f.c_str(), 0600)); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from nothing; remove_all on a link removes the link, not its target.
        std::filesystem::remove_all(folder);
        c.prepare(folder, elsewhere.path());
        {
            SingleInstance instance(name);
            const Role role = instance.Acquire();
            if (c.works) {
                ASSERT_EQ(role, Role::Primary) << instance.error();
                EXPECT_EQ(instance.socketPath().parent_path(), folder);
                struct stat st {};
                ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
                EXPECT_TRUE(S_ISDIR(st.st_mode));
                // Exactly 0700 and owned by the effective user.
                EXPECT_EQ(st.st_mode & 0777, 0700u);
                EXPECT_EQ(st.st_uid, ::geteuid());
            } else {
                EXPECT_EQ(role, Role::Failed);
                // The error names the refused folder.
                EXPECT_NE(instance.error().find(folder.string()), std::string::npos) << instance.error();
                // Nothing may have been created in the link's target.
                EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()))
                    << "nothing may be made through a link";
            }
        }
        std::filesystem::remove_all(folder);
    }
}

TEST(ActivationToken, ComesFromTheDesktopsVariable) {
    struct Case {
        const char* name;
        const char* xdgActivation;
        const char* startupId;
        std::string expected;
    };
    // XDG_ACTIVATION_TOKEN wins when set and non-empty, DESKTOP_STARTUP_ID comes next, and with
    // neither the result is empty.
    const Case cases[] = {
        {"Wayland token first", "wl-token", "x11-id", "wl-token"},
        {"X11 startup id alone", nullptr, "x11-id_TIME42", "x11-id_TIME42"},
        {"empty Wayland token falls through", "", "x11-id", "x11-id"},
        {"neither", nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A nullptr leaves the variable unset for the case.
        testing::ScopedEnv a("XDG_ACTIVATION_TOKEN", c.xdgActivation);
        testing::ScopedEnv b("DESKTOP_STARTUP_ID", c.startupId);
        EXPECT_EQ(ActivationTokenFromEnvironment(), c.expected);
    }
}

}  // namespace
}  // namespace nurak::platform
