#pragma once

// One running instance per user. The first process takes an advisory lock on
// "<name>.lock" and listens on the stream socket "<name>.sock" beside it; a
// later process finds the lock taken, connects and asks the first one to come
// to the front, then ends.
//
// The folder is $XDG_RUNTIME_DIR, or /tmp/<name>-<uid> (mode 0700, ours)
// when that is unset. A socket file left by a process that died is replaced;
// the lock file stays (removing it would race with a starting process).
//
// Request: one line "ACTIVATE" or "ACTIVATE <token>", at most
// kMaxActivationRequest bytes with its line feed; answer "OK". The listener
// gives each client kActivationClientDeadlineMs to send its line, accepts
// only clients of its own user and drops anything else unanswered.
//
// What a caller does with each role:
//   Primary   - runs, and calls StartListening once its window exists
//               (requests made before that wait in the socket's backlog).
//   Secondary - calls Activate and exits with 0 whether or not the primary
//               answered: a primary that holds the lock but does not answer
//               (hung, or busy ending) cannot be helped by a second window.
//   Failed    - no guard could be set up (error() says why); the caller runs
//               alone rather than not at all.

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace nurak {
class Event;
}

namespace nurak::platform {

// The longest request line, line feed included.
inline constexpr std::size_t kMaxActivationRequest = 1024;
// How long the listener waits for one client's request line.
inline constexpr uint32_t kActivationClientDeadlineMs = 250;

// The desktop's activation token for the window a launcher asked for:
// XDG_ACTIVATION_TOKEN (Wayland), else DESKTOP_STARTUP_ID (X11), else empty.
std::string ActivationTokenFromEnvironment();

// True for a token that can travel in a request: not empty, printable ASCII
// or UTF-8 bytes, no control characters, short enough for one line.
bool IsTransferableActivationToken(const std::string& token);

class SingleInstance {
  public:
    // name: e.g. "ORVEN_NURAK" (file names derive from it). dir empty = the runtime dir.
    explicit SingleInstance(std::string name, std::filesystem::path dir = {});
    // Stops the listener; a primary removes its socket file and releases the lock.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class Role { Primary, Secondary, Failed };

    // Takes the lock; a primary binds the socket and listens at once. Again
    // after Primary: Primary. Again after Secondary or Failed: tries anew.
    Role Acquire();
    // Why Failed, or why Activate returned false; one line.
    const std::string& error() const { return error_; }

    // Asks the instance that holds the lock to come to the front, passing the
    // desktop's activation token (may be empty; a token that cannot travel is
    // left out). True when that instance acknowledged within timeoutMs. While
    // nobody listens yet (a primary starting up) it keeps trying until then.
    bool Activate(const std::string& activationToken, uint32_t timeoutMs = 2000);

    // Primary: onActivate runs on the listener thread for each accepted
    // request, with its token (empty when none came). Does nothing unless
    // Acquire() gave Primary or while already listening.
    void StartListening(std::function<void(const std::string& token)> onActivate);
    // Raises the stop event and joins; a client being served is cut short.
    void StopListening();

    bool IsPrimary() const { return primary_; }
    bool IsListening() const { return listener_.joinable(); }
    // Known after Acquire() or Activate() found the folder; empty before.
    const std::filesystem::path& lockPath() const { return lockPath_; }
    const std::filesystem::path& socketPath() const { return socketPath_; }

    // How long the listener waits for one client's line (call before
    // StartListening; tests use a long one to show that Stop cuts it short).
    void SetClientDeadline(uint32_t ms) { clientDeadlineMs_ = ms; }

  private:
    bool ResolvePaths();
    bool BindSocket();
    void ReleasePrimary();
    void ListenLoop();
    void ServeClient(int client);

    std::string name_;
    std::filesystem::path dir_;
    std::filesystem::path lockPath_;
    std::filesystem::path socketPath_;
    std::string error_;

    int lockFd_ = -1;
    int listenFd_ = -1;
    bool primary_ = false;
    // The socket file we bound, so that only that file is removed.
    dev_t socketDev_ = 0;
    ino_t socketIno_ = 0;

    std::unique_ptr<Event> stop_;
    std::thread listener_;
    std::function<void(const std::string&)> onActivate_;
    uint32_t clientDeadlineMs_ = kActivationClientDeadlineMs;
};

}  // namespace nurak::platform
