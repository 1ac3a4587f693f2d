#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>
#include <utility>

#include "platform/event.h"
#include "platform/tick.h"
#include "platform/trace.h"
#include "platform/user_dirs.h"

namespace nurak::platform {

namespace {

constexpr std::string_view kRequestWord = "ACTIVATE";
constexpr std::string_view kAnswer = "OK\n";
// How long Activate waits between attempts while nobody listens yet.
constexpr uint32_t kConnectRetryMs = 20;

class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_;
};

std::string ErrnoText(int error) {
    return std::strerror(error);
}

void Trace(const std::string& text) {
    if (trace::Enabled()) trace::Write("single instance: " + text);
}

bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// /tmp/<name>-<uid>, made if missing; refused unless it is a real folder of
// ours, and closed to others if it was not.
std::filesystem::path PrivateTmpFolder(const std::string& name, std::string& error) {
    const uid_t uid = ::geteuid();
    const std::filesystem::path folder = "/tmp/" + name + "-" + std::to_string(uid);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + folder.string() + ": " + ErrnoText(errno);
        return {};
    }
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        error = folder.string() + " is not a usable folder: " + ErrnoText(errno);
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = "cannot examine " + folder.string() + ": " + ErrnoText(errno);
        return {};
    }
    if (st.st_uid != uid) {
        error = folder.string() + " belongs to another user";
        return {};
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
        error = "cannot close " + folder.string() + " to other users: " + ErrnoText(errno);
        return {};
    }
    return folder;
}

bool IsFolder(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

sockaddr_un SocketAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    std::memcpy(address.sun_path, text.data(), std::min(text.size(), sizeof address.sun_path - 1));
    return address;
}

bool PeerIsUs(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && length == sizeof cred &&
           cred.uid == ::geteuid();
}

// Milliseconds left until the deadline, for poll.
int Remaining(uint64_t deadline) {
    const uint64_t now = TickCount64();
    return now >= deadline ? 0 : static_cast<int>(std::min<uint64_t>(deadline - now, 60u * 60u * 1000u));
}

// A connected non-blocking socket, or -1 with the reason in `error`.
int ConnectTo(const std::filesystem::path& path, int& error) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        error = errno;
        return -1;
    }
    const sockaddr_un address = SocketAddress(path);
    for (;;) {
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd.release();
        if (errno != EINTR) break;
    }
    error = errno;
    return -1;
}

// The request line: the token only when it can travel unharmed.
std::string RequestLine(const std::string& token) {
    std::string line(kRequestWord);
    if (IsTransferableActivationToken(token)) {
        line += ' ';
        line += token;
    }
    line += '\n';
    return line;
}

// A request line without its line feed, to the token it carries.
bool ParseRequest(std::string_view line, std::string& token) {
    if (line == kRequestWord) {
        token.clear();
        return true;
    }
    if (!line.starts_with(kRequestWord) || line.size() < kRequestWord.size() + 2 ||
        line[kRequestWord.size()] != ' ')
        return false;
    std::string candidate(line.substr(kRequestWord.size() + 1));
    if (!IsTransferableActivationToken(candidate)) return false;
    token = std::move(candidate);
    return true;
}

}  // namespace

std::string ActivationTokenFromEnvironment() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return {};
}

bool IsTransferableActivationToken(const std::string& token) {
    if (token.empty() || token.size() + kRequestWord.size() + 2 > kMaxActivationRequest) return false;
    return std::all_of(token.begin(), token.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= 0x20 && byte < 0x7F) || byte >= 0x80;
    });
}

SingleInstance::SingleInstance(std::string name, std::filesystem::path dir)
    : name_(std::move(name)), dir_(std::move(dir)) {}

SingleInstance::~SingleInstance() {
    StopListening();
    ReleasePrimary();
}

bool SingleInstance::ResolvePaths() {
    if (!socketPath_.empty()) return true;
    if (!IsPlainName(name_)) {
        error_ = "'" + name_ + "' cannot name an instance file";
        return false;
    }
    std::filesystem::path folder = dir_;
    if (folder.empty()) {
        folder = RuntimeDir();
        if (folder.empty() || !IsFolder(folder)) folder = PrivateTmpFolder(name_, error_);
        if (folder.empty()) return false;
    } else if (!IsFolder(folder)) {
        if (::mkdir(folder.c_str(), 0700) != 0 && !IsFolder(folder)) {
            error_ = "cannot create " + folder.string() + ": " + ErrnoText(errno);
            return false;
        }
    }
    const std::filesystem::path socket = folder / (name_ + ".sock");
    if (socket.native().size() >= sizeof(sockaddr_un{}.sun_path)) {
        error_ = "the socket path " + socket.string() + " is too long";
        return false;
    }
    socketPath_ = socket;
    lockPath_ = folder / (name_ + ".lock");
    return true;
}

SingleInstance::Role SingleInstance::Acquire() {
    if (primary_) return Role::Primary;
    error_.clear();
    if (!ResolvePaths()) return Role::Failed;

    // Close-on-exec everywhere: a program we start must not keep the lock
    // after we are gone, or no later start would become the primary.
    UniqueFd fd(::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        error_ = "cannot open " + lockPath_.string() + ": " + ErrnoText(errno);
        return Role::Failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = lockPath_.string() + " is not a regular file";
        return Role::Failed;
    }
    // flock belongs to the open file description, so a second object in the
    // same process is refused just like a second process.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return Role::Secondary;
        error_ = "cannot lock " + lockPath_.string() + ": " + ErrnoText(errno);
        return Role::Failed;
    }
    // The holder's process id, for people who look; nothing reads it back.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd.get(), 0) == 0 && ::pwrite(fd.get(), pid.data(), pid.size(), 0) < 0) {
        Trace("cannot write the process id to " + lockPath_.string());
    }
    lockFd_ = fd.release();
    if (!BindSocket()) {
        ::close(lockFd_);
        lockFd_ = -1;
        return Role::Failed;
    }
    primary_ = true;
    return Role::Primary;
}

bool SingleInstance::BindSocket() {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        error_ = "cannot create a socket: " + ErrnoText(errno);
        return false;
    }
    // We hold the lock, so whatever stands at the socket path was left by a
    // primary that died: nobody listens there any more.
    struct stat st {};
    if (::lstat(socketPath_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error_ = socketPath_.string() + " is a folder";
            return false;
        }
        if (::unlink(socketPath_.c_str()) != 0) {
            error_ = "cannot remove the stale " + socketPath_.string() + ": " + ErrnoText(errno);
            return false;
        }
        Trace("removed the stale " + socketPath_.string());
    }
    const sockaddr_un address = SocketAddress(socketPath_);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error_ = "cannot bind " + socketPath_.string() + ": " + ErrnoText(errno);
        return false;
    }
    // The runtime folder keeps others out already; this covers a shared one.
    (void)::chmod(socketPath_.c_str(), 0600);
    if (::lstat(socketPath_.c_str(), &st) == 0) {
        socketDev_ = st.st_dev;
        socketIno_ = st.st_ino;
    }
    if (::listen(fd.get(), 16) != 0) {
        error_ = "cannot listen on " + socketPath_.string() + ": " + ErrnoText(errno);
        (void)::unlink(socketPath_.c_str());
        return false;
    }
    listenFd_ = fd.release();
    return true;
}

void SingleInstance::ReleasePrimary() {
    if (!primary_) return;
    ::close(listenFd_);
    listenFd_ = -1;
    // Only the file we bound: never one that replaced it.
    struct stat st {};
    if (::lstat(socketPath_.c_str(), &st) == 0 && st.st_dev == socketDev_ && st.st_ino == socketIno_)
        (void)::unlink(socketPath_.c_str());
    // The socket file goes first, so a later primary never finds ours.
    ::close(lockFd_);
    lockFd_ = -1;
    primary_ = false;
}

bool SingleInstance::Activate(const std::string& activationToken, uint32_t timeoutMs) {
    error_.clear();
    if (!ResolvePaths()) return false;
    const std::string line = RequestLine(activationToken);
    const uint64_t deadline = TickCount64() + timeoutMs;

    // Nobody listening (a primary between its lock and its socket) or a full
    // backlog: try again until the deadline.
    UniqueFd fd;
    for (;;) {
        int error = 0;
        fd.reset(ConnectTo(socketPath_, error));
        if (fd) break;
        if (error != ENOENT && error != ECONNREFUSED && error != EAGAIN) {
            error_ = "cannot connect to " + socketPath_.string() + ": " + ErrnoText(error);
            return false;
        }
        const int left = Remaining(deadline);
        if (left == 0) {
            error_ = "no running instance listens on " + socketPath_.string();
            return false;
        }
        SleepMs(std::min<uint32_t>(kConnectRetryMs, static_cast<uint32_t>(left)));
    }
    if (!PeerIsUs(fd.get())) {
        error_ = socketPath_.string() + " is served by another user";
        return false;
    }

    size_t sent = 0;
    while (sent < line.size()) {
        pollfd pfd{fd.get(), POLLOUT, 0};
        const int n = ::poll(&pfd, 1, Remaining(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ =
                "the running instance did not take the request within " + std::to_string(timeoutMs) + " ms";
            return false;
        }
        const ssize_t written = ::send(fd.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            error_ = "the running instance closed the connection: " + ErrnoText(errno);
            return false;
        }
        sent += static_cast<size_t>(written);
    }

    std::string answer;
    while (answer.find('\n') == std::string::npos && answer.size() < kAnswer.size()) {
        pollfd pfd{fd.get(), POLLIN, 0};
        const int n = ::poll(&pfd, 1, Remaining(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = "the running instance did not answer within " + std::to_string(timeoutMs) + " ms";
            return false;
        }
        char buffer[8];
        const ssize_t got =
            ::recv(fd.get(), buffer, std::min(sizeof buffer, kAnswer.size() - answer.size()), 0);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            error_ = "the running instance closed the connection: " + ErrnoText(errno);
            return false;
        }
        if (got == 0) break;
        answer.append(buffer, static_cast<size_t>(got));
    }
    if (answer != kAnswer) {
        error_ = "the running instance refused the request";
        return false;
    }
    return true;
}

void SingleInstance::StartListening(std::function<void(const std::string& token)> onActivate) {
    if (!primary_ || listenFd_ < 0 || listener_.joinable()) return;
    try {
        if (!stop_) stop_ = std::make_unique<Event>(true);
        stop_->Reset();
        onActivate_ = std::move(onActivate);
        listener_ = std::thread([this] { ListenLoop(); });
    } catch (const std::exception& e) {
        error_ = std::string("cannot start the listener: ") + e.what();
    }
}

void SingleInstance::StopListening() {
    if (!listener_.joinable()) return;
    stop_->Set();
    listener_.join();
}

void SingleInstance::ListenLoop() {
    for (;;) {
        pollfd fds[2] = {{stop_->fd(), POLLIN, 0}, {listenFd_, POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (stop_->Wait(100)) return;
            continue;
        }
        if (fds[0].revents != 0) return;
        if ((fds[1].revents & POLLIN) == 0) continue;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            // Out of descriptors: the pending client stays readable, so pause
            // rather than spin.
            if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) &&
                stop_->Wait(100))
                return;
            continue;
        }
        ServeClient(client);
    }
}

void SingleInstance::ServeClient(int client) {
    UniqueFd fd(client);
    if (!PeerIsUs(fd.get())) {
        Trace("refused a request from another user");
        return;
    }
    const uint64_t deadline = TickCount64() + clientDeadlineMs_;
    std::string line;
    for (;;) {
        const int left = Remaining(deadline);
        if (left == 0) {
            Trace("dropped a request that did not arrive in time");
            return;
        }
        pollfd fds[2] = {{stop_->fd(), POLLIN, 0}, {fd.get(), POLLIN, 0}};
        const int n = ::poll(fds, 2, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;
        if (n == 0 || fds[1].revents == 0) continue;
        char buffer[256];
        const size_t room = std::min(sizeof buffer, kMaxActivationRequest - line.size());
        const ssize_t got = ::recv(fd.get(), buffer, room, 0);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        if (got == 0) {
            Trace("dropped a request without a line end");
            return;
        }
        line.append(buffer, static_cast<size_t>(got));
        if (const size_t end = line.find('\n'); end != std::string::npos) {
            line.resize(end);
            break;
        }
        if (line.size() >= kMaxActivationRequest) {
            Trace("dropped an overlong request");
            return;
        }
    }
    std::string token;
    if (!ParseRequest(line, token)) {
        Trace("dropped a malformed request");
        return;
    }
    try {
        if (onActivate_) onActivate_(token);
    } catch (const std::exception& e) {
        Trace(std::string("the activation handler failed: ") + e.what());
        return;
    } catch (...) {
        Trace("the activation handler failed");
        return;
    }
    // Small enough for any socket buffer; a client that went away is no harm.
    (void)::send(fd.get(), kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace nurak::platform
