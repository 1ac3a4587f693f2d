#pragma once

// A TLS server on 127.0.0.1 with a self-signed certificate: `openssl
// s_server -www`, which answers a GET with a status page, or, given a
// folder, `-HTTP`, which answers GET /NAME with the file NAME of that folder
// sent as it stands (status line and headers included). Tests of
// certificate checks use it; where the openssl program is missing,
// available() is false and the test skips saying so.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/http_test_server.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace nurak::testing {

class TlsTestServer {
  public:
    static constexpr const char* kOpenssl = "/usr/bin/openssl";

    explicit TlsTestServer(const std::filesystem::path& responses = {}) {
        if (::access(kOpenssl, X_OK) != 0) return;
        const std::string key = (dir_.path() / "key.pem").string();
        const std::string cert = (dir_.path() / "cert.pem").string();
        const RunResult made = RunProgram(kOpenssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                                                     "/CN=localhost", "-days", "2", "-keyout", key, "-out", cert});
        if (made.exitCode != 0) return;
        port_ = UnusedLoopbackPort();
        std::vector<std::string> args = {kOpenssl, "s_server", "-quiet", responses.empty() ? "-www" : "-HTTP", "-accept",
                                         "127.0.0.1:" + std::to_string(port_), "-cert", cert, "-key", key};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (!responses.empty()) posix_spawn_file_actions_addchdir_np(&actions, responses.c_str());
        const int rc = ::posix_spawn(&pid_, kOpenssl, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            return;
        }
        // Listening within a few seconds, or not at all.
        for (int i = 0; i < 100 && !listening_; ++i) {
            listening_ = Accepts();
            if (!listening_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    ~TlsTestServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    bool available() const { return listening_; }
    std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    bool Accepts() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port_);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

    TempDir dir_{"nurak-tls"};
    uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool listening_ = false;
};

}  // namespace nurak::testing
