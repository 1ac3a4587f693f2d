#pragma once

// A download server on 127.0.0.1 that holds a transfer in the middle: HEAD
// announces the file's size, GET sends the first `heldAfter` bytes and then
// waits until the test releases the rest, or the client goes away. Tests of
// progress and of cancelling a download use it to stop in a known place.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace nurak::testing {

class HeldDownloadServer {
  public:
    HeldDownloadServer(std::string body, size_t heldAfter) : body_(std::move(body)), heldAfter_(heldAfter) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 8) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("HeldDownloadServer: listen");
        port_ = ntohs(addr.sin_port);
        release_ = ::eventfd(0, EFD_CLOEXEC);
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { Run(); });
    }

    ~HeldDownloadServer() {
        Signal(stop_);
        thread_.join();
        ::close(listen_);
        ::close(release_);
        ::close(stop_);
    }

    HeldDownloadServer(const HeldDownloadServer&) = delete;
    HeldDownloadServer& operator=(const HeldDownloadServer&) = delete;

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
    }

    // Sends the rest of the held transfer.
    void Release() { Signal(release_); }

    // True once a GET has sent its first part and is holding.
    bool WaitUntilHolding(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, timeout, [&] { return holding_; });
    }
    // True once the client of a held transfer has closed its connection.
    bool WaitUntilClientLeft(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, timeout, [&] { return clientLeft_; });
    }
    int Gets() const { return gets_.load(); }

  private:
    static void Signal(int fd) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    }

    static bool SendAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    // Waits for `fd` (or the stop event); false when stopping.
    bool WaitFor(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0) {
        }
        return (fds[1].revents & POLLIN) == 0;
    }

    void Run() {
        for (;;) {
            if (!WaitFor(listen_)) return;
            const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            Serve(client);
            ::close(client);
        }
    }

    void Serve(int client) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            if (!WaitFor(client)) return;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<size_t>(n));
        }
        const bool head = request.rfind("HEAD ", 0) == 0;
        const std::string headers = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                                    "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        if (!SendAll(client, headers.data(), headers.size()) || head) return;
        ++gets_;
        if (!SendAll(client, body_.data(), heldAfter_)) return;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            holding_ = true;
        }
        changed_.notify_all();
        // Held until released, or until the client hangs up.
        pollfd fds[3] = {{release_, POLLIN, 0}, {client, POLLIN, 0}, {stop_, POLLIN, 0}};
        while (::poll(fds, 3, -1) < 0) {
        }
        if (fds[1].revents != 0) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) {
                const std::lock_guard<std::mutex> hold(lock_);
                clientLeft_ = true;
                changed_.notify_all();
                return;
            }
        }
        if (fds[0].revents != 0) {
            uint64_t value = 0;
            [[maybe_unused]] const ssize_t n = ::read(release_, &value, sizeof value);
            SendAll(client, body_.data() + heldAfter_, body_.size() - heldAfter_);
        }
    }

    const std::string body_;
    const size_t heldAfter_;
    int listen_ = -1;
    int release_ = -1;
    int stop_ = -1;
    uint16_t port_ = 0;
    std::mutex lock_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool clientLeft_ = false;
    std::atomic<int> gets_{0};
    std::thread thread_;
};

}  // namespace nurak::testing
