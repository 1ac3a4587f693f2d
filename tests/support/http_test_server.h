/*
 * Runs a loopback HTTP/1.1 server for client tests: Run() polls the eventfd, the listening socket
 * and every open connection on one background thread. Each connection moves through Phase: bytes
 * are read into its input buffer, Parse() cuts one request off the front, ServeBufferedInput()
 * records it and asks the handler for a reply, and BuildReply() frames that reply into bytes that
 * WriteOutput() sends. A connection then returns to reading for a pipelined request, or shuts its
 * write side and drains. The request log, handler, keep-alive switch and connection counter are
 * guarded by one mutex, because the test thread reads and sets them while the server thread works.
 * The destructor stops the thread through the eventfd before any socket is closed.
 */
#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests of HTTP clients. It records every request exactly as it
// arrived and answers with whatever the test's handler returns, including broken answers (a body cut short,
// no Content-Length, a late reply). A request with an absolute-form target is recorded as sent, so the same
// server stands in for a forward proxy.
//
// One background thread serves all connections with poll(); an eventfd wakes it to stop.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace nurak::testing {

namespace http_test_detail {

// Folds ASCII letters only, and unequal lengths fail at once; "Content-Length" matches
// "content-length".
inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Strips only spaces and tabs, not CR or LF; callers have already split off the CRLFs.
inline std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// True when the comma-separated header value lists `token` (as in "Connection: keep-alive, close").
inline bool HasToken(std::string_view value, std::string_view token) {
    // "keep-alive, close" is checked as "keep-alive", then " close", which is trimmed to "close"
    // and matches; an empty value gives false.
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        if (EqualsIgnoreCase(TrimSpaces(value.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// Reads errno when called, so callers build the error before close(), which could overwrite errno.
inline std::runtime_error SystemError(const char* what) {
    return std::runtime_error(std::string("HttpTestServer: ") + what + ": " + std::strerror(errno));
}

// Used for the status line when a response has no reason of its own, and as the body of
// parse-error replies; a code not listed gets "Status".
inline const char* StandardReason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 407:
            return "Proxy Authentication Required";
        case 413:
            return "Content Too Large";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace http_test_detail

// One request as Parse() split it, filled in by the server thread and handed out as copies.
struct RecordedRequest {
    std::string method;
    std::string target;   // as sent: "/path?q" or, to a proxy, "http://host:port/path"
    std::string version;  // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // in order; value without surrounding blanks
    std::vector<std::string> rawHeaderLines;                   // each header line as sent, without CRLF
    std::string rawHeaderBlock;    // the bytes after the request line's CRLF up to the empty line, CRLFs kept
    std::string body;              // exactly Content-Length bytes
    std::size_t connectionId = 0;  // 1 for the first accepted connection, 2 for the next, ...

    // First value of the header `name` (case-insensitive), if the request had it.
    std::optional<std::string> Header(std::string_view name) const {
        // Scans in arrival order, so a repeated header yields its first value.
        for (const auto& [n, v] : headers)
            if (http_test_detail::EqualsIgnoreCase(n, name)) return v;
        return std::nullopt;
    }
    // Counts every occurrence, which lets a test see a header the client sent twice.
    std::size_t HeaderCount(std::string_view name) const {
        return std::size_t(std::count_if(headers.begin(), headers.end(), [&](const auto& h) {
            return http_test_detail::EqualsIgnoreCase(h.first, name);
        }));
    }
};

// A test's description of one reply; BuildReply() turns it into bytes.
struct HttpTestResponse {
    // The largest size_t, so min(cut, body size) always picks the whole body and the keep-alive
    // check cut >= size holds.
    static constexpr std::size_t kNoCut = std::numeric_limits<std::size_t>::max();

    int status = 200;
    std::string reason;                                        // empty: the usual phrase for the status
    std::vector<std::pair<std::string, std::string>> headers;  // sent in order after the status line
    std::string body;
    // No Content-Length: the body ends when the server closes the connection.
    bool omitContentLength = false;
    // Advertise the whole body's length but send only this many body bytes, then close.
    std::size_t cutAfterBodyBytes = kNoCut;
    // Only a positive count sends the connection to Delaying; zero sends the reply at once.
    std::chrono::milliseconds delayBeforeReply{0};
};

// A port on 127.0.0.1 on which nothing listens right now, for "connection refused" cases.
inline uint16_t UnusedLoopbackPort() {
    // Binding port 0 makes the kernel pick a free port, which getsockname() then reads back.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw http_test_detail::SystemError("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // The error is built before close() so it reports the errno of the failed call.
        const auto error = http_test_detail::SystemError("bind");
        ::close(fd);
        throw error;
    }
    ::close(fd);
    // The socket is closed before returning, so nothing listens on the port that is returned.
    return ntohs(addr.sin_port);
}

// Listens from construction until destruction; the port is fixed for the object's life.
class HttpTestServer {
  public:
    using Handler = std::function<HttpTestResponse(const RecordedRequest&)>;

    // A header block longer than this is answered with 431.
    static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
    // A Content-Length above this is answered with 413; the sum of both limits also caps how much
    // input a busy connection buffers.
    static constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;

    HttpTestServer() {
        // Non-blocking, so the accept loop in AcceptAll() ends on EAGAIN instead of blocking the
        // poll thread.
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listenFd_ < 0) throw http_test_detail::SystemError("socket");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        // Port 0 again lets the kernel choose; getsockname() reports the choice.
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listenFd_, 64) != 0 ||
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            const auto error = http_test_detail::SystemError("listen");
            ::close(listenFd_);
            throw error;
        }
        // Set before the thread starts, so port() needs no lock.
        port_ = ntohs(addr.sin_port);
        // Run() treats any readable event on this fd as the stop request.
        wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd_ < 0) {
            const auto error = http_test_detail::SystemError("eventfd");
            ::close(listenFd_);
            throw error;
        }
        // A throwing constructor runs no destructor, so each failure path here closes the
        // descriptors opened so far.
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (...) {
            ::close(wakeFd_);
            ::close(listenFd_);
            throw;
        }
    }

    // Writing 1 makes the eventfd readable, poll() returns and Run() leaves its loop; the join
    // comes before the closes so the thread never polls a closed descriptor.
    ~HttpTestServer() {
        const uint64_t one = 1;
        // The counter cannot overflow with a single write, so this only fails on a broken fd.
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
        ::close(wakeFd_);
        ::close(listenFd_);
    }

    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    uint16_t port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    void SetHandler(Handler handler) {
        // ServeBufferedInput() copies the handler per request, so a new handler applies from the
        // next request parsed; with none set, the server answers 404.
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    // Off by default: every response says "Connection: close" and the server closes after it. On, an
    // HTTP/1.1 request without "Connection: close" keeps its connection open for further requests.
    void SetKeepAlive(bool on) {
        std::lock_guard lock(mutex_);
        keepAlive_ = on;
    }

    std::vector<RecordedRequest> Requests() const {
        std::lock_guard lock(mutex_);
        // A copy, so the caller can read it while the server thread keeps appending.
        return requests_;
    }

    // True once at least n complete requests have arrived.
    bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
        // Counts every request recorded so far, including earlier ones; false when the timeout
        // passes first.
        std::unique_lock lock(mutex_);
        return requestArrived_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
    }

    std::size_t AcceptedConnections() const {
        std::lock_guard lock(mutex_);
        // Also the id given to the newest connection, since AcceptAll() assigns ids from this
        // counter.
        return acceptedConnections_;
    }

  private:
    using Clock = std::chrono::steady_clock;

    // Where a connection stands; the same connection may cycle Reading, Writing, Reading for
    // pipelined requests.
    enum class Phase {
        Reading,   // collecting a request
        Delaying,  // reply built, held back until `deadline`
        Writing,   // sending `out`
        Draining,  // write side shut; reading until the peer closes so unread input cannot reset the reply
    };

    // Per-connection state, owned by Run() on the server thread only, so it needs no lock.
    struct Connection {
        int fd = -1;
        std::size_t id = 0;
        Phase phase = Phase::Reading;
        std::string in;
        std::string out;
        std::size_t outSent = 0;
        // The built reply while Delaying; moved into `out` when `deadline` passes.
        std::string delayedReply;
        // Read only in Delaying and Draining; in other phases it is ignored.
        Clock::time_point deadline{};
        bool closeAfterWrite = false;
        // Set once recv() returned 0; no more POLLIN is asked for after that.
        bool peerClosedWrite = false;
        // Keeps "100 Continue" to one per request; reset when a request completes.
        bool sentContinue = false;
        // Marks the connection for closing at the end of the current poll round.
        bool dead = false;
    };

    struct ParseResult {
        // Default NeedMore, so `return {}` in Parse() means "wait for more bytes".
        enum class Kind { NeedMore, Complete, Error } kind = Kind::NeedMore;
        RecordedRequest request;
        // Bytes of c.in that the request took: headers, empty line and body.
        std::size_t consumed = 0;
        int errorStatus = 0;
    };

    // A draining connection whose peer never closes is dropped after this.
    static constexpr auto kDrainTimeout = std::chrono::seconds(2);
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

    void Run() {
        std::list<Connection> connections;
        for (;;) {
            // Rebuilt each round: index 0 is the eventfd, 1 the listener, and 2 onward the
            // connections in list order.
            std::vector<pollfd> fds;
            fds.push_back({wakeFd_, POLLIN, 0});
            fds.push_back({listenFd_, POLLIN, 0});
            std::optional<Clock::time_point> nextDeadline;
            for (auto& c : connections) {
                short events = 0;
                // Outside Reading and Draining, input is still read until the buffer reaches the
                // header and body limits together, so pipelined bytes pile up; beyond that, TCP
                // flow control holds the client back.
                const bool wantsInput = c.phase == Phase::Reading || c.phase == Phase::Draining ||
                                        c.in.size() < kMaxHeaderBytes + kMaxBodyBytes;
                // At end of input the socket stays readable, so asking for POLLIN after EOF would
                // make poll() return at once every round.
                if (!c.peerClosedWrite && wantsInput) events |= POLLIN;
                if (c.outSent < c.out.size()) events |= POLLOUT;
                fds.push_back({c.fd, events, 0});
                // Only Delaying and Draining deadlines bound the poll timeout.
                if (c.phase == Phase::Delaying || c.phase == Phase::Draining)
                    if (!nextDeadline || c.deadline < *nextDeadline) nextDeadline = c.deadline;
            }
            int timeoutMs = -1;
            if (nextDeadline) {
                // Rounds up so poll() does not wake just before the deadline and spin: 3.2 ms left
                // gives 4; a past deadline gives 0, and no deadline leaves -1, which waits without
                // limit.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*nextDeadline - Clock::now());
                timeoutMs = int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
            }
            const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
            // On EINTR every revents is still 0 from initialization, so the round only handles
            // deadlines.
            if (ready < 0 && errno != EINTR) break;
            if (ready > 0 && fds[0].revents != 0) break;

            // Accepting comes after this loop, so every connection visited here has its entry in
            // fds.
            std::size_t index = 2;
            for (auto& c : connections) HandleEvents(c, fds[index++].revents);
            HandleDeadlines(connections);
            if (ready > 0 && (fds[1].revents & POLLIN)) AcceptAll(connections);

            // Dead connections are closed only after all handling, so no descriptor is closed
            // while still in use this round.
            for (auto it = connections.begin(); it != connections.end();) {
                if (it->dead) {
                    ::close(it->fd);
                    it = connections.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // On stop, open connections are closed without any reply.
        for (auto& c : connections) ::close(c.fd);
    }

    void AcceptAll(std::list<Connection>& connections) {
        for (;;) {
            // Loops until accept4() fails, normally with EAGAIN on the non-blocking listener.
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;  // EAGAIN, or a connection that died before we took it
            // Turns off Nagle's delay so small writes, such as a cut body, go out at once.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Connection c;
            c.fd = fd;
            {
                // Under the mutex because AcceptedConnections() reads the counter from the test
                // thread.
                std::lock_guard lock(mutex_);
                c.id = ++acceptedConnections_;
            }
            connections.push_back(std::move(c));
        }
    }

    void HandleEvents(Connection& c, short revents) {
        if (revents == 0) return;
        // Errors end the connection without reading what may remain.
        if (revents & (POLLERR | POLLNVAL)) {
            c.dead = true;
            return;
        }
        // POLLHUP goes through ReadInput() so recv() returns 0 and sets peerClosedWrite.
        if (revents & (POLLIN | POLLHUP)) ReadInput(c);
        if (!c.dead && (revents & POLLOUT)) WriteOutput(c);
    }

    void ReadInput(Connection& c) {
        // A full 16 KiB read loops again because more may be waiting; a shorter read is taken as
        // all there is.
        char buffer[16 * 1024];
        for (;;) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                // While draining, input is read only to be discarded.
                if (c.phase != Phase::Draining) c.in.append(buffer, std::size_t(n));
                if (std::size_t(n) < sizeof buffer) break;
                continue;
            }
            if (n == 0) {
                c.peerClosedWrite = true;
                break;
            }
            if (errno == EINTR) continue;
            // Any other errno, such as a reset, ends the connection.
            if (errno != EAGAIN && errno != EWOULDBLOCK) c.dead = true;  // reset by the peer
            break;
        }
        if (c.dead) return;
        if (c.phase == Phase::Draining) {
            if (c.peerClosedWrite) c.dead = true;
            return;
        }
        // In Delaying or Writing, input stays buffered until WriteOutput() returns the connection
        // to Reading.
        if (c.phase == Phase::Reading) ServeBufferedInput(c);
    }

    // Sends until `out` is empty or the socket would block; the rest goes out on the next POLLOUT.
    void WriteOutput(Connection& c) {
        while (c.outSent < c.out.size()) {
            // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would
            // end the test program.
            const ssize_t n = ::send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent, MSG_NOSIGNAL);
            if (n > 0) {
                c.outSent += std::size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            c.dead = true;  // the client went away
            return;
        }
        c.out.clear();
        c.outSent = 0;
        if (c.phase != Phase::Writing) return;  // only an interim "100 Continue" went out
        // A closing reply shuts only the write side, so the client sees the end of the body while
        // unread input is still consumed.
        if (c.closeAfterWrite || c.peerClosedWrite) {
            ::shutdown(c.fd, SHUT_WR);
            c.phase = Phase::Draining;
            c.deadline = Clock::now() + kDrainTimeout;
            // A peer that already closed its side has nothing more to drain.
            if (c.peerClosedWrite) c.dead = true;
            return;
        }
        c.phase = Phase::Reading;
        ServeBufferedInput(c);  // a pipelined request may already be waiting
    }

    // Reading and Writing connections may pass the time check, but neither branch acts on them.
    void HandleDeadlines(std::list<Connection>& connections) {
        const auto now = Clock::now();
        for (auto& c : connections) {
            if (c.dead || c.deadline > now) continue;
            if (c.phase == Phase::Draining) {
                c.dead = true;
            } else if (c.phase == Phase::Delaying) {
                c.out += c.delayedReply;
                c.delayedReply.clear();
                c.phase = Phase::Writing;
                WriteOutput(c);
            }
        }
    }

    // Parses and answers the request at the front of the input, if it is complete.
    void ServeBufferedInput(Connection& c) {
        // Called from ReadInput() and after each finished reply, so pipelined requests are served
        // one at a time.
        ParseResult parsed = Parse(c);
        if (parsed.kind == ParseResult::Kind::NeedMore) {
            if (c.peerClosedWrite) c.dead = true;  // the client gave up mid-request
            return;
        }
        if (parsed.kind == ParseResult::Kind::Error) {
            // A malformed request is not recorded and does not reach the handler; its input is
            // dropped and the connection closes after the reply.
            HttpTestResponse error;
            error.status = parsed.errorStatus;
            error.body = std::string(http_test_detail::StandardReason(parsed.errorStatus)) + "\n";
            c.in.clear();
            c.closeAfterWrite = true;
            c.out += BuildReply(error, false, true);
            c.phase = Phase::Writing;
            WriteOutput(c);
            return;
        }
        c.in.erase(0, parsed.consumed);
        // Reset so the next request on this connection may get its own "100 Continue".
        c.sentContinue = false;
        parsed.request.connectionId = c.id;

        Handler handler;
        bool keepAliveAllowed = false;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(parsed.request);
            // The handler is copied and called outside the lock, so a handler may call Requests()
            // or SetHandler() without deadlocking.
            handler = handler_;
            keepAliveAllowed = keepAlive_;
        }
        requestArrived_.notify_all();

        HttpTestResponse response;
        try {
            response = handler ? handler(parsed.request) : NotFound(parsed.request);
        } catch (const std::exception& e) {
            response = HttpTestResponse{};
            response.status = 500;
            response.body = std::string("handler threw: ") + e.what() + "\n";
        }

        const RecordedRequest& request = parsed.request;
        const auto connection = request.Header("Connection");
        // When the handler sets framing headers itself, the server cannot vouch for the length, so
        // it closes after the reply.
        const bool userFramed =
            std::any_of(response.headers.begin(), response.headers.end(), [](const auto& h) {
                return http_test_detail::EqualsIgnoreCase(h.first, "Content-Length") ||
                       http_test_detail::EqualsIgnoreCase(h.first, "Connection") ||
                       http_test_detail::EqualsIgnoreCase(h.first, "Transfer-Encoding");
            });
        // Keep-alive needs every condition: a 10-byte body cut after 4 bytes gives 4 >= 10 false,
        // so the connection closes.
        const bool keepAlive = keepAliveAllowed && request.version == "HTTP/1.1" &&
                               !(connection && http_test_detail::HasToken(*connection, "close")) &&
                               !response.omitContentLength &&
                               response.cutAfterBodyBytes >= response.body.size() && !userFramed;
        c.closeAfterWrite = !keepAlive;
        // For HEAD the body is left out, but Content-Length still gives the full body's size.
        std::string reply = BuildReply(response, request.method == "HEAD", !keepAlive);
        if (response.delayBeforeReply.count() > 0) {
            c.delayedReply = std::move(reply);
            c.deadline = Clock::now() + response.delayBeforeReply;
            c.phase = Phase::Delaying;
        } else {
            c.out += reply;
            c.phase = Phase::Writing;
            WriteOutput(c);
        }
    }

    // The answer when no handler is set.
    static HttpTestResponse NotFound(const RecordedRequest&) {
        HttpTestResponse response;
        response.status = 404;
        response.body = "Not Found\n";
        return response;
    }

    // Responses that never carry a body, whatever the handler put in `body`.
    static bool StatusHasNoBody(int status) { return status < 200 || status == 204 || status == 304; }

    // Status 200, empty reason, body "hi" and close give "HTTP/1.1 200 OK\r\nContent-Length:
    // 2\r\nConnection: close\r\n\r\nhi"; handler headers come first, in order.
    static std::string BuildReply(const HttpTestResponse& r, bool headRequest, bool close) {
        std::string out =
            "HTTP/1.1 " + std::to_string(r.status) + " " +
            (r.reason.empty() ? std::string(http_test_detail::StandardReason(r.status)) : r.reason) + "\r\n";
        bool hasLength = false;
        bool hasConnection = false;
        for (const auto& [name, value] : r.headers) {
            out += name + ": " + value + "\r\n";
            hasLength = hasLength || http_test_detail::EqualsIgnoreCase(name, "Content-Length");
            hasConnection = hasConnection || http_test_detail::EqualsIgnoreCase(name, "Connection");
        }
        const bool noBody = StatusHasNoBody(r.status);
        // Only added when the handler gave none and the status carries a body; with a cut, it
        // still counts the whole body.
        if (!hasLength && !r.omitContentLength && !noBody)
            out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        if (close && !hasConnection) out += "Connection: close\r\n";
        out += "\r\n";
        // The cut sends fewer bytes than Content-Length promised.
        if (!headRequest && !noBody) out.append(r.body, 0, std::min(r.cutAfterBodyBytes, r.body.size()));
        return out;
    }

    // A ParseResult that makes ServeBufferedInput() send `status` and close.
    static ParseResult Error(int status) {
        ParseResult result;
        result.kind = ParseResult::Kind::Error;
        result.errorStatus = status;
        return result;
    }

    // Reads one request from the front of c.in. Sends "100 Continue" when a client waits for it.
    ParseResult Parse(Connection& c) {
        // Stray CRLFs between requests are allowed and ignored.
        std::size_t start = 0;
        while (c.in.compare(start, 2, "\r\n") == 0) start += 2;
        if (start > 0) c.in.erase(0, start);

        // Once headersEnd is found, lineEnd is at or before it.
        const std::size_t lineEnd = c.in.find("\r\n");
        const std::size_t headersEnd = c.in.find("\r\n\r\n");
        // Without the empty line the request stays NeedMore, unless the buffer is already past the
        // header limit.
        if (headersEnd == std::string::npos) {
            if (c.in.size() > kMaxHeaderBytes) return Error(431);
            return {};
        }
        if (headersEnd > kMaxHeaderBytes) return Error(431);

        RecordedRequest request;
        // The request line needs exactly two spaces: "GET /a HTTP/1.1" parses, while "GET /a b
        // HTTP/1.1" has a third space and gets 400.
        const std::string_view requestLine = std::string_view(c.in).substr(0, lineEnd);
        const std::size_t sp1 = requestLine.find(' ');
        const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
        if (sp2 == std::string_view::npos || requestLine.find(' ', sp2 + 1) != std::string_view::npos)
            return Error(400);
        request.method = std::string(requestLine.substr(0, sp1));
        request.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
        request.version = std::string(requestLine.substr(sp2 + 1));
        if (request.method.empty() || request.target.empty() || !request.version.starts_with("HTTP/"))
            return Error(400);

        // From after the request line through the last header's CRLF, without the empty line; with
        // no headers, lineEnd equals headersEnd and the block is empty.
        request.rawHeaderBlock = c.in.substr(lineEnd + 2, headersEnd + 2 - (lineEnd + 2));
        std::string_view block = request.rawHeaderBlock;
        while (!block.empty()) {
            // The block always ends in CRLF, so `end` is always found.
            const std::size_t end = block.find("\r\n");
            const std::string_view line = block.substr(0, end);
            block.remove_prefix(end + 2);
            const std::size_t colon = line.find(':');
            // A line with no colon, or with a blank inside the name, is rejected, so "Host : x"
            // and folded continuation lines get 400.
            if (colon == 0 || colon == std::string_view::npos) return Error(400);
            const std::string_view name = line.substr(0, colon);
            if (name.find_first_of(" \t") != std::string_view::npos) return Error(400);
            request.rawHeaderLines.emplace_back(line);
            request.headers.emplace_back(std::string(name),
                                         std::string(http_test_detail::TrimSpaces(line.substr(colon + 1))));
        }

        // Bodies are read only by Content-Length, so any Transfer-Encoding gets 501.
        if (request.Header("Transfer-Encoding")) return Error(501);
        std::optional<std::size_t> length;
        for (const auto& [name, value] : request.headers) {
            if (!http_test_detail::EqualsIgnoreCase(name, "Content-Length")) continue;
            // At most 12 digits, so stoull cannot overflow; repeated equal values ("5" and "5")
            // pass, while differing ones ("5" and "6") get 400.
            if (value.empty() || value.size() > 12 ||
                value.find_first_not_of("0123456789") != std::string::npos)
                return Error(400);
            const std::size_t n = std::stoull(value);
            if (length && *length != n) return Error(400);
            length = n;
        }
        const std::size_t bodyLength = length.value_or(0);
        if (bodyLength > kMaxBodyBytes) return Error(413);

        const std::size_t bodyStart = headersEnd + 4;
        // Body not complete yet: a client that sent "Expect: 100-continue" over HTTP/1.1 gets one
        // interim reply, and parsing resumes when more bytes come.
        if (c.in.size() - bodyStart < bodyLength) {
            const auto expect = request.Header("Expect");
            if (!c.sentContinue && expect && http_test_detail::EqualsIgnoreCase(*expect, "100-continue") &&
                request.version == "HTTP/1.1") {
                c.sentContinue = true;
                c.out += kContinue;
                WriteOutput(c);
            }
            return {};
        }
        ParseResult result;
        result.kind = ParseResult::Kind::Complete;
        // Bytes past the body stay in c.in as the start of the next request.
        request.body = c.in.substr(bodyStart, bodyLength);
        result.request = std::move(request);
        result.consumed = bodyStart + bodyLength;
        return result;
    }

    // Set in the constructor before the thread starts, and only read afterwards.
    int listenFd_ = -1;
    int wakeFd_ = -1;
    uint16_t port_ = 0;

    // Guards the four fields below, which both threads touch.
    mutable std::mutex mutex_;
    mutable std::condition_variable requestArrived_;
    std::vector<RecordedRequest> requests_;
    Handler handler_;
    bool keepAlive_ = false;
    std::size_t acceptedConnections_ = 0;

    std::thread thread_;  // last: started once everything above exists
};

}  // namespace nurak::testing
