// The update client's HTTP requests and downloads against real servers on
// loopback.

#include "windows/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/file_text.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"
#include "windows/proxy_environment.h"
#include "windows/tls_test_server.h"
#include "windows/update_entry.h"

namespace nurak::update {
namespace {

using nurak::testing::HttpTestResponse;
using nurak::testing::HttpTestServer;
using nurak::testing::ProxyEnvironment;
using nurak::testing::RecordedRequest;
using namespace std::chrono_literals;

// Every test that calls this expects the connection to fail, so it stands for an address with no
// server behind it. The path is appended as given: callers pass "/api/updates" with its slash, and
// an empty path leaves an address that ends at the port, as the proxy setting in one test uses it.
std::string RefusedAddress(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(nurak::testing::UnusedLoopbackPort()) + path;
}

// A loopback port whose listen queue is full, so a new connection hangs in
// its handshake (the kernel drops the SYN) until the client gives up.
class HeldConnectPort {
  public:
    // Any setup step that fails returns early and leaves held_ false, which the cancel test reads
    // as "skip the connecting case". The listener never accepts, so the filler stays in the queue
    // while the object lives.
    HeldConnectPort() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // addr has port zero, so bind lets the kernel pick a free port; getsockname writes that
        // port back into addr, which both later connects reuse.
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        // The first connection fills the queue; a second one must then hang.
        filler_ = Connect(addr, 1000);
        probe_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (filler_ < 0 || probe_ < 0) return;
        // A non-blocking connect that returns zero at once was taken by the queue, so the queue is
        // not full and held_ stays false.
        if (::connect(probe_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return;
        pollfd p{probe_, POLLOUT, 0};
        // Zero from poll means the probe did not become writable within 200 ms, so its handshake
        // still hangs; a ready or failed poll leaves held_ false.
        held_ = ::poll(&p, 1, 200) == 0;
    }
    ~HeldConnectPort() {
        for (int fd : {probe_, filler_, listener_})
            if (fd >= 0) ::close(fd);
    }
    bool held() const { return held_; }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/updates"; }

  private:
    // Gives back the socket once its connect completes at once or poll reports it writable within
    // waitMs; otherwise the socket is closed and -1 returned.
    static int Connect(const sockaddr_in& addr, int waitMs) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, waitMs) == 1) return fd;
        ::close(fd);
        return -1;
    }
    int listener_ = -1;
    int filler_ = -1;
    int probe_ = -1;
    uint16_t port_ = 0;
    bool held_ = false;
};

// Cancels `token` from another thread once `ready` holds, and keeps the time
// it did so.
class Canceller {
  public:
    // The thread starts in the initializer list and may already write cancelledAt_, which is built
    // first because it is declared before thread_. The result of ready is ignored: the cancel
    // follows whether it returns true or false.
    Canceller(CancelToken& token, std::function<bool()> ready)
        : thread_([this, &token, ready = std::move(ready)] {
              if (ready) ready();
              // The time is taken just before Cancel, so Since measures from the cancel until the
              // caller reads it.
              cancelledAt_ = std::chrono::steady_clock::now();
              token.Cancel();
          }) {}
    ~Canceller() {
        if (thread_.joinable()) thread_.join();
    }
    // Milliseconds from the cancel to now.
    double Since() {
        // Joining first ensures the thread has written cancelledAt_ before it is read; the
        // destructor then skips its join because the thread is no longer joinable.
        thread_.join();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cancelledAt_).count();
    }

  private:
    std::chrono::steady_clock::time_point cancelledAt_{};
    std::thread thread_;
};

class HttpClientTest : public ::testing::Test {
  protected:
    // Both ends reset the client settings, so timeouts, proxies or certificate choices one test
    // sets with SetClientSettings do not reach the next.
    void SetUp() override { ResetClientSettings(); }
    void TearDown() override { ResetClientSettings(); }

    void Answer(std::string body) {
        // The handler keeps its own copy of body, so it stays valid after Answer returns and
        // serves every request until the handler is replaced.
        server_.SetHandler([body](const RecordedRequest&) {
            HttpTestResponse r;
            r.body = body;
            return r;
        });
    }

    ProxyEnvironment environment_;
    HttpTestServer server_;
};

TEST_F(HttpClientTest, PostSendsTheHeaderBlockInOrderAndTheExactBody) {
    Answer("{\"name\":\"x\"}");
    // The zero byte is appended as a char because inside the literal it would end the string; the
    // body is 21 characters plus the zero, 22 bytes, which Content-Length must report.
    const std::string body = std::string("app_key=K&version=1a2") + '\0';
    std::string response;
    // The return value counts the stored answer bytes: the 12 characters of {"name":"x"}.
    EXPECT_EQ(HttpRequest("post", server_.BaseUrl() + "api/updates", body, response, false), 12);
    EXPECT_EQ(response, "{\"name\":\"x\"}");

    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/updates");
    EXPECT_EQ(r.body, body) << "the terminating zero byte is sent";
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(r.HeaderCount("Content-Length"), 1u);
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.Header("Accept"), "application/prs.Nurak.v1+json");
    EXPECT_EQ(r.Header("User-Agent"), "WinHTTP Client/1.0");
    EXPECT_FALSE(r.Header("Expect").has_value());

    // Only the three headers of interest are collected, in the order received, so other headers
    // around or between them do not affect the check.
    std::vector<std::string> order;
    for (const auto& [name, value] : r.headers)
        if (name == "Content-Length" || name == "Content-Type" || name == "Accept") order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"Content-Length", "Content-Type", "Accept"}));
}

TEST_F(HttpClientTest, RefusesOtherMethodsAndEmptyAddresses) {
    struct Case {
        const char* method;
        bool emptyAddress;
    };
    // Methods other than GET and POST, an empty one, one that only begins with GET, and a GET with
    // an empty address must all give -1 before anything is sent.
    const Case cases[] = {{"PUT", false}, {"HEAD", false}, {"", false}, {"GETX", false}, {"GET", true}};
    for (const Case& c : cases) {
        std::string response = "untouched";
        const std::string address = c.emptyAddress ? "" : server_.BaseUrl();
        EXPECT_EQ(HttpRequest(c.method, address, "", response, false), -1) << c.method;
    }
    EXPECT_TRUE(server_.Requests().empty());

    Answer("ok");
    std::string response;
    // A mixed-case "Get" is accepted and goes out as "GET"; the 2 is the length of "ok".
    EXPECT_EQ(HttpRequest("Get", server_.BaseUrl() + "x", "", response, false), 2);
    ASSERT_EQ(server_.Requests().size(), 1u);
    EXPECT_EQ(server_.Requests()[0].method, "GET");
}

TEST_F(HttpClientTest, NoServerGivesTheNoLinkMarker) {
    std::string response = "old";
    // A refused connection returns 0 and replaces the response with the kNoLinkServer marker.
    EXPECT_EQ(HttpRequest("POST", RefusedAddress("/api/updates"), "a", response, false), 0);
    EXPECT_EQ(response, kNoLinkServer);
}

TEST_F(HttpClientTest, AnAnswerWithoutBodyIsNotTheNoLinkMarker) {
    server_.SetHandler([](const RecordedRequest&) {
        HttpTestResponse r;
        r.status = 204;
        return r;
    });
    std::string response = "old";
    // A 204 also returns 0 but leaves the response empty, so the marker alone tells a missing
    // server from an empty answer.
    EXPECT_EQ(HttpRequest("POST", server_.BaseUrl() + "api/updates", "a", response, false), 0);
    EXPECT_EQ(response, "");
}

TEST_F(HttpClientTest, LongAnswersAreCutAtTheBuffer) {
    // The sizes sit one below, at and one above kResponseBufferSize, plus a far larger one. The
    // final 'z' marks the end: for kResponseBufferSize + 1 bytes, expected is kResponseBufferSize
    // and the 'z' is cut off.
    for (const size_t size : {kResponseBufferSize - 1, kResponseBufferSize, kResponseBufferSize + 1, size_t{300000}}) {
        std::string body(size, 'a');
        body.back() = 'z';
        Answer(body);
        std::string response;
        const int stored = HttpRequest("POST", server_.BaseUrl(), "", response, false);
        const size_t expected = std::min(size, kResponseBufferSize);
        EXPECT_EQ(stored, static_cast<int>(expected)) << size;
        EXPECT_EQ(response, body.substr(0, expected)) << size;
    }
}

TEST_F(HttpClientTest, AStalledAnswerEndsAtTheReceiveLimit) {
    HttpClientSettings s;
    // A one-second receive limit against a four-second delay; the 3900 ms bound lies below the
    // delay, so a client that waited for the reply fails the check.
    s.receiveTimeoutMs = 1000;
    s.sendTimeoutMs = 1000;
    SetClientSettings(s);
    server_.SetHandler([](const RecordedRequest&) {
        HttpTestResponse r;
        r.body = "late";
        r.delayBeforeReply = 4s;
        return r;
    });
    std::string response = "old";
    const auto start = std::chrono::steady_clock::now();
    // A timed-out answer returns 0 like a missing server but leaves the response empty instead of
    // setting the marker.
    EXPECT_EQ(HttpRequest("POST", server_.BaseUrl(), "a", response, false), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3900ms) << "the request waited for the late reply";
    EXPECT_EQ(response, "") << "the request went out, so this is no missing server";
}

TEST_F(HttpClientTest, ACancelEndsTheRequestInAnyPhaseAsAFailure) {
    server_.SetHandler([](const RecordedRequest&) {
        HttpTestResponse r;
        r.body = "{\"name\":\"late\"}";
        r.delayBeforeReply = 30s;
        return r;
    });
    // Built before the cases because whether the connecting case can run depends on held.held().
    HeldConnectPort held;
    struct Case {
        const char* phase;
        std::string address;
        std::function<bool()> ready;  // when to cancel
        bool possible = true;
    };
    const Case cases[] = {
        {"waiting for the answer", server_.BaseUrl() + "api/updates",
         [&] { return server_.WaitForRequests(1, 5s); }},
        {"connecting", held.Address(),
         [] {
             // The connect to the full queue hangs, so after 200 ms the request is still
             // connecting when the token is cancelled.
             std::this_thread::sleep_for(200ms);
             return true;
         },
         held.held()},
    };
    for (const Case& c : cases) {
        if (!c.possible) {
            std::printf("[ skipped  ] %s: connections to a full queue complete here\n", c.phase);
            continue;
        }
        CancelToken token;
        std::string response = "old";
        // The canceller's thread starts before HttpRequest is called; its ready function decides
        // in which phase the cancel lands, the first case waiting until the server recorded the
        // request and so sits in the 30 s delay.
        Canceller canceller(token, c.ready);
        EXPECT_EQ(HttpRequest("POST", c.address, "a", response, false, &token), -1) << c.phase;
        const double ms = canceller.Since();
        std::printf("[ measured ] cancel while %s: the request returned %.2f ms after the cancel\n", c.phase, ms);
        // One second is far below the 30 s reply delay, so staying under it shows the cancel, not
        // a timeout, ended the request.
        EXPECT_LT(ms, 1000) << c.phase << ": the cancel did not cut the transfer short";
        EXPECT_EQ(response, "") << c.phase << ": a cut answer is no answer";
    }

    // Cancelled before it starts: nothing goes out, and it is not taken for a
    // missing server either.
    CancelToken cancelled;
    cancelled.Cancel();
    std::string response = "old";
    const size_t before = server_.Requests().size();
    // A token cancelled beforehand gives -1 and an empty response, not the marker, and the
    // server's request count stays as it was.
    EXPECT_EQ(HttpRequest("POST", server_.BaseUrl(), "a", response, false, &cancelled), -1);
    EXPECT_EQ(response, "");
    EXPECT_EQ(server_.Requests().size(), before);

    // A token that is not cancelled changes nothing.
    Answer("ok");
    CancelToken idle;
    EXPECT_EQ(HttpRequest("POST", server_.BaseUrl(), "a", response, false, &idle), 2);
    EXPECT_EQ(response, "ok");
}

TEST_F(HttpClientTest, AFailedDirectSendIsRetriedThroughTheUsersProxy) {
    Answer("{\"name\":\"via proxy\"}");
    // http_proxy points at the test server while the direct address is refused, so only the retry
    // through the proxy can get an answer.
    ProxyEnvironment::Set("http_proxy", "http://127.0.0.1:" + std::to_string(server_.port()));
    const std::string address = RefusedAddress("/api/updates");
    std::string response;
    // 20 is the length of {"name":"via proxy"}; the proxy sees the absolute address as its request
    // target.
    EXPECT_EQ(HttpRequest("POST", address, "k=v", response, false), 20);
    EXPECT_EQ(response, "{\"name\":\"via proxy\"}");
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, address) << "a proxy gets the whole address";
    EXPECT_EQ(requests[0].body, "k=v");
}

TEST_F(HttpClientTest, TheProxyIsNotUsedWhenTheDirectSendWorks) {
    HttpTestServer proxy;
    // The proxy answers with a default response; its empty request list afterwards shows the
    // direct send was used.
    proxy.SetHandler([](const RecordedRequest&) { return HttpTestResponse{}; });
    ProxyEnvironment::Set("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    Answer("direct");
    std::string response;
    EXPECT_EQ(HttpRequest("POST", server_.BaseUrl() + "api/updates", "", response, false), 6);
    EXPECT_EQ(response, "direct");
    EXPECT_TRUE(proxy.Requests().empty());
    EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(HttpClientTest, WithoutAProxyAFailedSendIsNotRepeated) {
    std::string response;
    EXPECT_EQ(HttpRequest("POST", RefusedAddress("/"), "", response, false), 0);
    // With an empty path this gives a proxy address with no server behind it, so the retry fails
    // too and the result stays 0 with the marker.
    ProxyEnvironment::Set("http_proxy", RefusedAddress(""));
    EXPECT_EQ(HttpRequest("POST", RefusedAddress("/"), "", response, false), 0)
        << "a proxy that is not there either";
    EXPECT_EQ(response, kNoLinkServer);
}

TEST_F(HttpClientTest, TheClientsOwnProxyIsUsedOnlyWhenAsked) {
    Answer("own");
    HttpClientSettings s;
    s.proxyName = "127.0.0.1:" + std::to_string(server_.port());
    s.proxyUser = "user";
    s.proxyPassword = "secret";
    SetClientSettings(s);
    const std::string address = RefusedAddress("/api/updates");
    std::string response;
    // The final true asks for the client's own proxy from the settings, which carries the user and
    // password as a Basic Proxy-Authorization header; "own" gives 3.
    EXPECT_EQ(HttpRequest("POST", address, "", response, true), 3);
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, address);
    EXPECT_EQ(requests[0].Header("Proxy-Authorization"), "Basic dXNlcjpzZWNyZXQ=");

    // Without that flag the same refused address fails with the marker and the proxy server sees
    // no second request.
    EXPECT_EQ(HttpRequest("POST", address, "", response, false), 0);
    EXPECT_EQ(response, kNoLinkServer);
    EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(HttpClientTest, SecureConnectionsRefuseUntrustedCertificatesUnlessSwitchedOff) {
    nurak::testing::TlsTestServer tls;
    if (!tls.available()) GTEST_SKIP() << "no TLS test server: " << nurak::testing::TlsTestServer::kOpenssl;
    EXPECT_FALSE(ClientSettings().acceptInsecureCertificates) << "checks are on by default";
    std::string response;
    // With checks on, the server's certificate is refused and the failure is reported like a
    // missing server: 0 and the marker.
    EXPECT_EQ(HttpRequest("GET", tls.BaseUrl(), "", response, false), 0);
    EXPECT_EQ(response, kNoLinkServer) << "a self-signed certificate must not be trusted";

    HttpClientSettings s;
    s.acceptInsecureCertificates = true;
    SetClientSettings(s);
    EXPECT_GT(HttpRequest("GET", tls.BaseUrl(), "", response, false), 0);
    EXPECT_NE(response.find("<HTML>"), std::string::npos) << response;
}

TEST_F(HttpClientTest, ASecureAddressIsNotRedirectedToPlainHttp) {
    // The plain server would answer; only the refused redirect stops it.
    server_.SetHandler([](const nurak::testing::RecordedRequest&) {
        nurak::testing::HttpTestResponse r;
        r.body = "installer";
        return r;
    });
    nurak::testing::TempDir dir{"redirect-test"};
    const std::filesystem::path responses = dir.path() / "responses";
    std::filesystem::create_directories(responses);
    // The files hold raw responses for the TLS test server: to-http redirects to the plain server,
    // to-https to the relative /target, which sends the six bytes "secure".
    nurak::testing::WriteFileText(responses / "to-http", "HTTP/1.0 302 Found\r\nLocation: " + server_.BaseUrl() +
                                         "setup.run\r\nContent-Length: 0\r\n\r\n");
    nurak::testing::WriteFileText(responses / "to-https", "HTTP/1.0 302 Found\r\nLocation: /target\r\nContent-Length: 0\r\n\r\n");
    nurak::testing::WriteFileText(responses / "target", "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nsecure");
    nurak::testing::TlsTestServer tls(responses);
    if (!tls.available()) GTEST_SKIP() << "no TLS test server: " << nurak::testing::TlsTestServer::kOpenssl;
    HttpClientSettings s;
    s.acceptInsecureCertificates = true;  // the test server's own certificate
    SetClientSettings(s);

    std::string response;
    EXPECT_EQ(HttpRequest("GET", tls.BaseUrl() + "to-https", "", response, false), 6) << response;
    EXPECT_EQ(response, "secure") << "a redirect within https is followed";
    response.clear();
    // Any result of zero or less is accepted, as long as no plain-http answer reaches the response
    // and the plain server records no request.
    EXPECT_LE(HttpRequest("GET", tls.BaseUrl() + "to-http", "", response, false), 0) << response;
    EXPECT_EQ(response.find("installer"), std::string::npos) << "the plain-http target was fetched";
    EXPECT_TRUE(server_.Requests().empty()) << "the plain-http server was asked";
    // Plain addresses may still be redirected (to either).
    EXPECT_GT(HttpRequest("GET", server_.BaseUrl() + "setup.run", "", response, false), 0);
}

struct ProgressCall {
    double total;
    double done;
    void* context;
};

class DownloadTest : public HttpClientTest {
  protected:
    std::filesystem::path File() const { return dir_.path() / "setup.run"; }

    // calls_ is cleared each time so a test sees only this download's progress; this is passed as
    // context so the callback's third argument can be checked against it.
    bool Download(const std::string& address) {
        calls_.clear();
        return DownloadFile(
            address, File(), [this](double total, double done, void* context) { calls_.push_back({total, done, context}); },
            this);
    }

    nurak::testing::TempDir dir_;
    std::vector<ProgressCall> calls_;
};

TEST_F(DownloadTest, HeadForTheSizeThenBlocksOf1024WithProgress) {
    std::string body;
    // The letters cycle through A to Z, so a block written out of place changes the file's
    // content.
    for (int i = 0; i < 5000; ++i) body.push_back(static_cast<char>('A' + i % 26));
    Answer(body);
    ASSERT_TRUE(Download(server_.BaseUrl() + "files/setup.run"));
    EXPECT_EQ(nurak::testing::ReadFileText(File()), body);

    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/files/setup.run");

    // HEAD gave the total 5000; progress follows each 1024-byte block, so four full blocks give
    // 1024 to 4096 and the last 904 bytes reach 5000.
    const std::vector<double> expected = {1024, 2048, 3072, 4096, 5000};
    ASSERT_EQ(calls_.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(calls_[i].total, 5000);
        EXPECT_EQ(calls_[i].done, expected[i]);
        EXPECT_EQ(calls_[i].context, this);
    }
}

TEST_F(DownloadTest, ACutDownloadReportsTotalZeroAndLeavesNoFile) {
    nurak::testing::WriteFileText(File(), "older installer");
    server_.SetHandler([](const RecordedRequest& r) {
        HttpTestResponse response;
        response.body = std::string(4000, 'x');
        // HEAD announces all 4000 bytes while the GET answer stops after 2500, so the download
        // ends short of the size it was told.
        if (r.method == "GET") response.cutAfterBodyBytes = 2500;
        return response;
    });
    EXPECT_FALSE(Download(server_.BaseUrl() + "setup.run"));
    ASSERT_FALSE(calls_.empty());
    // The failure is reported by a final call with total zero; done can be at most the 2500 bytes
    // that came.
    EXPECT_EQ(calls_.back().total, 0);
    EXPECT_LE(calls_.back().done, 2500);
    EXPECT_EQ(nurak::testing::ReadFileText(File()), "older installer") << "the old file stays until a whole one came";
    EXPECT_FALSE(std::filesystem::exists(File().string() + ".part"));
}

TEST_F(DownloadTest, FailuresCallBackWithTotalZero) {
    server_.SetHandler([](const RecordedRequest&) {
        HttpTestResponse r;
        r.status = 404;
        r.body = "missing";
        return r;
    });
    // A 404, a refused connection and an empty address each fail before any block, with exactly
    // one call of total and done zero and no file created.
    const std::string addresses[] = {server_.BaseUrl() + "missing", RefusedAddress("/setup.run"), ""};
    for (const std::string& address : addresses) {
        EXPECT_FALSE(Download(address)) << address;
        ASSERT_EQ(calls_.size(), 1u) << address;
        EXPECT_EQ(calls_[0].total, 0);
        EXPECT_EQ(calls_[0].done, 0);
        EXPECT_FALSE(std::filesystem::exists(File()));
    }
}

TEST_F(DownloadTest, ACancelledDownloadFailsAndLeavesNoFile) {
    // One MiB spans many blocks, so a cancel in the first progress call leaves most of the file
    // unwritten.
    const std::string body(1 << 20, 'x');
    // A copy: the server may still be answering when the test is done.
    server_.SetHandler([body](const RecordedRequest& r) {
        HttpTestResponse response;
        response.body = body;
        // The answer to the GET is held back when the test wants it.
        if (r.method == "GET" && r.target == "/held.run") response.delayBeforeReply = 30s;
        return response;
    });

    // From the progress of the first block: the rest is not written.
    CancelToken token;
    calls_.clear();
    EXPECT_FALSE(DownloadFile(
        server_.BaseUrl() + "setup.run", File(),
        [&](double total, double done, void* context) {
            calls_.push_back({total, done, context});
            // Cancelling in the first progress call must stop the download before the rest is
            // written and end with a call of total zero.
            token.Cancel();
        },
        nullptr, &token));
    ASSERT_FALSE(calls_.empty());
    EXPECT_EQ(calls_.back().total, 0) << "a cancel is reported like any failure";
    EXPECT_LT(calls_.back().done, static_cast<double>(body.size()));
    EXPECT_FALSE(std::filesystem::exists(File()));
    EXPECT_FALSE(std::filesystem::exists(File().string() + ".part"));

    // From another thread while the GET waits for its answer.
    CancelToken held;
    const size_t seen = server_.Requests().size();
    // seen + 2 waits until the server has recorded both the HEAD and the GET, so the cancel falls
    // into the GET's 30 s delay.
    Canceller canceller(held, [&] { return server_.WaitForRequests(seen + 2, 5s); });
    // An empty progress function and a null context are passed, so this download reports no
    // progress.
    EXPECT_FALSE(DownloadFile(server_.BaseUrl() + "held.run", File(), {}, nullptr, &held));
    const double ms = canceller.Since();
    std::printf("[ measured ] cancel while the download waits: returned %.2f ms after the cancel\n", ms);
    EXPECT_LT(ms, 1000);
    EXPECT_FALSE(std::filesystem::exists(File()));
    EXPECT_FALSE(std::filesystem::exists(File().string() + ".part"));
}

TEST_F(DownloadTest, AnEmptyFileDownloadsWithoutProgressCalls) {
    Answer("");
    EXPECT_TRUE(Download(server_.BaseUrl() + "empty"));
    // Zero bytes make no block, so no progress call happens, yet the file is created with size
    // zero.
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(std::filesystem::file_size(File()), 0u);
}

}  // namespace
}  // namespace nurak::update
