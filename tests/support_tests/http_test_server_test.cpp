/*
 * Tests HttpTestServer by speaking raw HTTP/1.1 to it over loopback TCP and checking the exact
 * bytes it sends and records. RawClient sends byte strings exactly as given, in pieces or whole,
 * and reads either until a byte count arrives or until the server closes. ParseResponse splits one
 * response off the front of what was read, and its size lets a test step through pipelined
 * replies. Each test builds its own server, sets a handler that builds HttpTestResponse values
 * (through Reply), and then checks the client's bytes and server.Requests(). The groups cover
 * request recording, response shapes, and connection handling with misbehaving or departing
 * clients.
 */
#include "support/http_test_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace nurak::testing {
namespace {

using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A plain TCP client, so the server is checked against exact bytes rather than another HTTP library.
class RawClient {
  public:
    explicit RawClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        connectError_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    int connectError() const { return connectError_; }

    // Loops because send may take fewer bytes than offered. MSG_NOSIGNAL makes a peer that has
    // gone away give an error rather than a SIGPIPE that would end the whole test program.
    void Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            // An ASSERT in a void helper returns only from Send; the calling test goes on and then
            // fails at its next check.
            ASSERT_GT(n, 0) << std::strerror(errno);
            bytes.remove_prefix(std::size_t(n));
        }
    }

    // Closes with a reset instead of a FIN, as a client killed mid-transfer may.
    void Abort() {
        // Linger on with a zero timeout makes close drop unsent data and send RST to the server.
        const linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        Close();
    }

    // Setting fd_ to -1 makes a second Close a no-op, so Abort followed by the destructor closes
    // only once.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // poll counts any reported event, so a hang-up or reset also returns true here; a following
    // recv then returns 0 or -1.
    bool DataArrivesWithin(std::chrono::milliseconds wait) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, int(wait.count())) > 0;
    }

    // Reads until `want` bytes are buffered or the server closes; true when it closed.
    bool Read(std::size_t want = SIZE_MAX, std::chrono::milliseconds timeout = 10s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (received_.size() < want) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !DataArrivesWithin(left)) {
                ADD_FAILURE() << "timed out waiting for the server";
                return false;
            }
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // A FIN (0) and an error such as a reset (-1) both count as closed; bytes already
            // appended stay in received_.
            if (n <= 0) return true;  // closed, or reset after the reply
            received_.append(buffer, std::size_t(n));
        }
        return false;
    }

    // With SIZE_MAX as the target, only a close or the 10 s timeout ends the read.
    bool ReadUntilClosed() { return Read(SIZE_MAX); }
    const std::string& received() const { return received_; }

  private:
    int fd_ = -1;
    int connectError_ = 0;
    std::string received_;
};

struct ParsedResponse {
    int status = 0;
    Headers headers;
    std::string body;
    // Tests add this to a string_view offset to reach the next pipelined response.
    std::size_t size = 0;  // bytes of `raw` this response took

    std::optional<std::string> Header(std::string_view name) const {
        // Exact, case-sensitive name match; the first header of that name wins.
        for (const auto& [n, v] : headers)
            if (n == name) return v;
        return std::nullopt;
    }
};

// Splits one response off the front of `raw`. Without Content-Length the body is everything left.
ParsedResponse ParseResponse(std::string_view raw) {
    ParsedResponse r;
    const std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        ADD_FAILURE() << "no complete header block in: " << raw;
        return r;
    }
    // Keeps the CRLF that ends the last header line, so every pass of the header loop finds a line
    // end.
    std::string_view head = raw.substr(0, end + 2);
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view statusLine = head.substr(0, lineEnd);
    EXPECT_TRUE(statusLine.starts_with("HTTP/1.1 ")) << statusLine;
    // The three characters after "HTTP/1.1 ": "HTTP/1.1 404 Not Found" gives 404. stoi throws on
    // non-digits.
    r.status = std::stoi(std::string(statusLine.substr(9, 3)));
    head.remove_prefix(lineEnd + 2);
    while (!head.empty()) {
        const std::size_t e = head.find("\r\n");
        const std::string_view line = head.substr(0, e);
        const std::size_t colon = line.find(": ");
        r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
        head.remove_prefix(e + 2);
    }
    std::string_view rest = raw.substr(end + 4);
    // The min guards against a body shorter than advertised, as a cut or HEAD response gives; the
    // body is then whatever did arrive.
    if (const auto length = r.Header("Content-Length"); length && r.status != 100)
        rest = rest.substr(0, std::min<std::size_t>(rest.size(), std::stoul(*length)));
    // An interim 100 response ends at its blank line, so any bytes after it belong to the next
    // response.
    if (r.status == 100) rest = {};
    r.body = std::string(rest);
    r.size = end + 4 + rest.size();
    return r;
}

// Builds a response with only status and body set; all other fields keep their defaults.
HttpTestResponse Reply(int status, std::string body) {
    HttpTestResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// --- Recording ----------------------------------------------------------------------------------

const std::string kBody("ab\0c\r\n\r\nd", 9);  // a NUL, and a blank line that must not end anything
// Each line tests a different rule: a double space and a trailing tab around a value, a lowercase
// name, and an empty value. The declared length of 9 matches kBody.
const std::string kHeaderBlock =
    "Host: 127.0.0.1\r\n"
    "X-Padded:  spaced value \t\r\n"
    "content-type: application/octet-stream\r\n"
    "X-Empty:\r\n"
    "Content-Length: 9\r\n";
// The full request: the request line, the header block, the blank line, then the 9-byte body.
const std::string kPost = "POST /api/updates?channel=stable HTTP/1.1\r\n" + kHeaderBlock + "\r\n" + kBody;

struct SplitCase {
    const char* name;
    // Cuts must be ascending and no larger than kPost.size(); each cut ends one send and is
    // followed by a pause.
    std::vector<std::size_t> cuts;  // offsets into kPost where the client pauses
};

class RequestRecordingTest : public ::testing::TestWithParam<SplitCase> {};

// Whatever the cuts, the request must come out the same, and the reply's "got 9" shows the handler
// saw all 9 body bytes, the NUL included.
TEST_P(RequestRecordingTest, PostIsRecordedByteForByteWhateverTheFragmentation) {
    HttpTestServer server;
    server.SetHandler(
        [](const RecordedRequest& r) { return Reply(201, "got " + std::to_string(r.body.size())); });

    RawClient client(server.port());
    ASSERT_EQ(client.connectError(), 0);
    std::size_t from = 0;
    for (const std::size_t cut : GetParam().cuts) {
        client.Send(std::string_view(kPost).substr(from, cut - from));
        // The pause makes it likely that each piece arrives in a separate read on the server.
        std::this_thread::sleep_for(20ms);  // let the server see the partial request
        from = cut;
    }
    client.Send(std::string_view(kPost).substr(from));
    // True means the server closed after the reply, which is its default when keep-alive is off.
    ASSERT_TRUE(client.ReadUntilClosed());

    const ParsedResponse response = ParseResponse(client.received());
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "got 9");
    EXPECT_EQ(response.Header("Content-Length"), "5");
    EXPECT_EQ(response.Header("Connection"), "close");

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/updates?channel=stable");
    EXPECT_EQ(r.version, "HTTP/1.1");
    // Parsed values are trimmed of surrounding whitespace, while rawHeaderLines and rawHeaderBlock
    // keep the bytes as sent.
    EXPECT_EQ(r.headers, (Headers{{"Host", "127.0.0.1"},
                                  {"X-Padded", "spaced value"},
                                  {"content-type", "application/octet-stream"},
                                  {"X-Empty", ""},
                                  {"Content-Length", "9"}}));
    EXPECT_EQ(r.rawHeaderLines, (std::vector<std::string>{"Host: 127.0.0.1", "X-Padded:  spaced value \t",
                                                          "content-type: application/octet-stream",
                                                          "X-Empty:", "Content-Length: 9"}));
    EXPECT_EQ(r.rawHeaderBlock, kHeaderBlock);
    EXPECT_EQ(r.body, kBody);
    // Unlike ParsedResponse::Header, RecordedRequest's lookup is expected to ignore case.
    EXPECT_EQ(r.Header("CONTENT-TYPE"), "application/octet-stream");
    EXPECT_EQ(r.Header("Accept"), std::nullopt);
}

// The offset of the CRLF CRLF, so the body starts at kBlankLine + 4. The cases split between its
// two CRLFs (+1, +3) and after "ab\0" in the body (+4 + 3).
const std::size_t kBlankLine = kPost.find("\r\n\r\n");
INSTANTIATE_TEST_SUITE_P(Fragments, RequestRecordingTest,
                         ::testing::Values(SplitCase{"InOnePiece", {}}, SplitCase{"InsideRequestLine", {6}},
                                           SplitCase{"InsideBlankLine", {kBlankLine + 1, kBlankLine + 3}},
                                           SplitCase{"AfterNulInBody", {kBlankLine + 4 + 3}},
                                           SplitCase{"ManyPieces",
                                                     {3, 30, 60, kBlankLine + 2, kBlankLine + 5}}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Each connection carries one request. Connection ids are expected to count from 1 in accept
// order, and WaitForRequests returns false when fewer requests than asked for arrive in time.
TEST(HttpTestServerTest, RecordsRequestsOfSuccessiveConnectionsInOrder) {
    HttpTestServer server;
    EXPECT_NE(server.port(), 0);
    EXPECT_EQ(server.BaseUrl(), "http://127.0.0.1:" + std::to_string(server.port()) + "/");
    EXPECT_FALSE(server.WaitForRequests(1, 20ms));

    for (const char* target : {"/a", "/b", "/c"}) {
        RawClient client(server.port());
        client.Send(std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(client.ReadUntilClosed());
    }
    ASSERT_TRUE(server.WaitForRequests(3, 5s));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/a");
    EXPECT_EQ(requests[1].target, "/b");
    EXPECT_EQ(requests[2].target, "/c");
    EXPECT_EQ(requests[0].connectionId, 1u);
    EXPECT_EQ(requests[2].connectionId, 3u);
    EXPECT_TRUE(requests[0].rawHeaderBlock == "Host: x\r\n" && requests[0].body.empty());
    EXPECT_FALSE(server.WaitForRequests(4, 20ms));
}

// A proxy receives the absolute URL as the request target; the server must keep it verbatim rather
// than reduce it to a path.
TEST(HttpTestServerTest, AbsoluteFormTargetShowsTheServerWasUsedAsProxy) {
    HttpTestServer proxy;
    std::string seenTarget;
    proxy.SetHandler([&](const RecordedRequest& r) {
        seenTarget = r.target;
        return Reply(200, "via proxy");
    });
    RawClient client(proxy.port());
    client.Send(
        "GET http://updates.example.test:8080/api/updates HTTP/1.1\r\n"
        "Host: updates.example.test:8080\r\nProxy-Connection: Keep-Alive\r\n\r\n");
    ASSERT_TRUE(client.ReadUntilClosed());
    EXPECT_EQ(ParseResponse(client.received()).body, "via proxy");
    EXPECT_EQ(seenTarget, "http://updates.example.test:8080/api/updates");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].Header("Proxy-Connection"), "Keep-Alive");
}

TEST(HttpTestServerTest, WithoutHandlerAnswers404) {
    HttpTestServer server;
    RawClient client(server.port());
    client.Send("GET /missing HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(client.ReadUntilClosed());
    EXPECT_EQ(ParseResponse(client.received()).status, 404);
}

// --- Response shapes ----------------------------------------------------------------------------

TEST(HttpTestServerTest, HeadGetsTheFullLengthButNoBody) {
    // A HEAD answer must advertise the length the GET body has (10) yet send no body bytes.
    HttpTestServer server;
    server.SetHandler([](const RecordedRequest&) {
        HttpTestResponse r = Reply(200, "0123456789");
        r.headers = {{"ETag", "\"v1\""}, {"Content-Type", "text/plain"}};
        return r;
    });

    RawClient head(server.port());
    head.Send("HEAD /file HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(head.ReadUntilClosed());
    // The reply must end right at the blank line; any body byte after it would fail here.
    EXPECT_TRUE(head.received().ends_with("\r\n\r\n")) << head.received();
    const ParsedResponse headResponse = ParseResponse(head.received());
    // The handler's own headers come first and in their given order; the server appends
    // Content-Length and Connection after them.
    EXPECT_EQ(headResponse.headers, (Headers{{"ETag", "\"v1\""},
                                             {"Content-Type", "text/plain"},
                                             {"Content-Length", "10"},
                                             {"Connection", "close"}}));
    EXPECT_EQ(headResponse.body, "");

    RawClient get(server.port());
    get.Send("GET /file HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(get.ReadUntilClosed());
    EXPECT_EQ(ParseResponse(get.received()).body, "0123456789");
}

struct CutCase {
    std::size_t cutAfter;
    std::size_t expectedBodyBytes;
};

class CutResponseTest : public ::testing::TestWithParam<CutCase> {};

// Counts the body bytes that arrived before the server closed, while Content-Length still claims
// all 100000.
TEST_P(CutResponseTest, AdvertisesTheFullLengthAndClosesEarly) {
    HttpTestServer server;
    const std::string body(100000, 'z');  // larger than a socket buffer, so the cut happens mid-stream
    server.SetHandler([&](const RecordedRequest&) {
        HttpTestResponse r = Reply(200, body);
        r.cutAfterBodyBytes = GetParam().cutAfter;
        return r;
    });
    RawClient client(server.port());
    client.Send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(client.ReadUntilClosed());
    const std::string& raw = client.received();
    const std::size_t bodyStart = raw.find("\r\n\r\n") + 4;
    EXPECT_EQ(ParseResponse(raw).Header("Content-Length"), "100000");
    EXPECT_EQ(raw.size() - bodyStart, GetParam().expectedBodyBytes);
}

// A cut of 0 gives headers only; kNoCut sends the whole body.
INSTANTIATE_TEST_SUITE_P(Cuts, CutResponseTest,
                         ::testing::Values(CutCase{0, 0}, CutCase{1, 1}, CutCase{65000, 65000},
                                           CutCase{99999, 99999}, CutCase{HttpTestResponse::kNoCut, 100000}));

TEST(HttpTestServerTest, OmittedContentLengthEndsTheBodyByClosing) {
    HttpTestServer server;
    // Even with keep-alive on, the reply must say Connection: close, because without
    // Content-Length only a close can end the body.
    server.SetKeepAlive(true);  // must not keep a connection whose body only ends by closing
    server.SetHandler([](const RecordedRequest&) {
        HttpTestResponse r = Reply(200, "until close");
        r.omitContentLength = true;
        return r;
    });
    RawClient client(server.port());
    client.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(client.ReadUntilClosed());
    const ParsedResponse r = ParseResponse(client.received());
    EXPECT_EQ(r.Header("Content-Length"), std::nullopt);
    EXPECT_EQ(r.Header("Connection"), "close");
    EXPECT_EQ(r.body, "until close");
}

// Exact bytes: the 304 reply has the standard reason phrase and neither the handler's body nor a
// Content-Length.
TEST(HttpTestServerTest, NotModifiedNeverCarriesABody) {
    HttpTestServer server;
    server.SetHandler([](const RecordedRequest&) { return Reply(304, "ignored"); });
    RawClient client(server.port());
    client.Send("GET / HTTP/1.1\r\nHost: x\r\nIf-None-Match: \"v1\"\r\n\r\n");
    ASSERT_TRUE(client.ReadUntilClosed());
    EXPECT_EQ(client.received(), "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n");
}

// Checks both the delay and a custom reason phrase in the status line.
TEST(HttpTestServerTest, DelayedReplyIsHeldBack) {
    HttpTestServer server;
    server.SetHandler([](const RecordedRequest&) {
        HttpTestResponse r = Reply(200, "late");
        r.reason = "Finally";
        r.delayBeforeReply = 400ms;
        return r;
    });
    RawClient client(server.port());
    client.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(server.WaitForRequests(1, 5s));
    // The request is already recorded, yet nothing arrives within the first 100 ms of the 400 ms
    // delay.
    EXPECT_FALSE(client.DataArrivesWithin(100ms));
    ASSERT_TRUE(client.ReadUntilClosed());
    EXPECT_TRUE(client.received().starts_with("HTTP/1.1 200 Finally\r\n")) << client.received();
    EXPECT_EQ(ParseResponse(client.received()).body, "late");
}

// The exception is turned into a 500 for that connection only; the next connection is still
// handled normally.
TEST(HttpTestServerTest, ThrowingHandlerGives500AndServerGoesOn) {
    HttpTestServer server;
    server.SetHandler([](const RecordedRequest& r) -> HttpTestResponse {
        if (r.target == "/throw") throw std::runtime_error("boom");
        return Reply(200, "fine");
    });
    for (const auto& [target, status] : {std::pair{"/throw", 500}, std::pair{"/ok", 200}}) {
        RawClient client(server.port());
        client.Send(std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(client.ReadUntilClosed());
        EXPECT_EQ(ParseResponse(client.received()).status, status) << target;
    }
}

// --- Connection handling ------------------------------------------------------------------------

TEST(HttpTestServerTest, ClosesAfterEachResponseByDefault) {
    // Both requests come in one send, but the default close after the first reply means the second
    // is never read or recorded.
    HttpTestServer server;
    server.SetHandler([](const RecordedRequest& r) { return Reply(200, r.target); });
    RawClient client(server.port());
    client.Send("GET /one HTTP/1.1\r\nHost: x\r\n\r\nGET /two HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(client.ReadUntilClosed());
    const ParsedResponse first = ParseResponse(client.received());
    EXPECT_EQ(first.body, "/one");
    EXPECT_EQ(first.Header("Connection"), "close");
    // The first response spans everything received, so nothing followed it before the close.
    EXPECT_EQ(first.size, client.received().size());
    ASSERT_EQ(server.Requests().size(), 1u);
}

// The three pipelined requests include a POST whose 3-byte body sits between two requests. Only
// the last asks for Connection: close, so it alone gets that header back, and the server then
// closes.
TEST(HttpTestServerTest, KeepAliveServesPipelinedRequestsOnOneConnection) {
    HttpTestServer server;
    server.SetKeepAlive(true);
    server.SetHandler([](const RecordedRequest& r) { return Reply(200, "for " + r.target); });
    RawClient client(server.port());
    client.Send(
        "GET /one HTTP/1.1\r\nHost: x\r\n\r\n"
        "POST /two HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nxyz"
        "GET /three HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(client.ReadUntilClosed());

    // Walks the received bytes response by response, using each one's size to skip ahead.
    std::string_view rest = client.received();
    for (const char* target : {"/one", "/two", "/three"}) {
        const ParsedResponse r = ParseResponse(rest);
        EXPECT_EQ(r.body, std::string("for ") + target);
        EXPECT_EQ(r.Header("Connection"),
                  target == std::string("/three") ? std::optional<std::string>("close") : std::nullopt);
        rest.remove_prefix(r.size);
    }
    EXPECT_EQ(rest, "");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].body, "xyz");
    EXPECT_EQ(requests[2].connectionId, requests[0].connectionId);
    EXPECT_EQ(server.AcceptedConnections(), 1u);
}

// The interim reply must come before any body byte is sent. Read(interim.size()) returning false
// means all 25 bytes arrived and the connection stayed open.
TEST(HttpTestServerTest, AnswersExpectContinueBeforeTheBodyIsSent) {
    HttpTestServer server;
    server.SetHandler([](const RecordedRequest& r) { return Reply(200, r.body); });
    RawClient client(server.port());
    client.Send("PUT /up HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    ASSERT_FALSE(client.Read(interim.size()));
    EXPECT_EQ(client.received(), interim);
    client.Send("hello");
    ASSERT_TRUE(client.ReadUntilClosed());
    // The final reply follows the interim one in the same stream, so it is parsed from after those
    // 25 bytes.
    const ParsedResponse final = ParseResponse(std::string_view(client.received()).substr(interim.size()));
    EXPECT_EQ(final.status, 200);
    EXPECT_EQ(final.body, "hello");
}

struct BadRequestCase {
    const char* name;
    std::string bytes;
    int status;
};

class BadRequestTest : public ::testing::TestWithParam<BadRequestCase> {};

// No handler is set: these requests are refused before any handler would run, and none appears in
// Requests().
TEST_P(BadRequestTest, IsRefusedAndNotRecorded) {
    HttpTestServer server;
    RawClient client(server.port());
    client.Send(GetParam().bytes);
    ASSERT_TRUE(client.ReadUntilClosed());
    EXPECT_EQ(ParseResponse(client.received()).status, GetParam().status);
    EXPECT_TRUE(server.Requests().empty());
}

// Malformed framing gets 400, chunked transfer coding 501, and a header block of over 70000 bytes
// 431.
INSTANTIATE_TEST_SUITE_P(
    Malformed, BadRequestTest,
    ::testing::Values(
        BadRequestCase{"NoVersion", "GET /\r\n\r\n", 400},
        BadRequestCase{"NotHttp", "GET / FTP/1.0\r\n\r\n", 400},
        BadRequestCase{"HeaderWithoutColon", "GET / HTTP/1.1\r\nHost x\r\n\r\n", 400},
        BadRequestCase{"SpaceBeforeColon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400},
        BadRequestCase{"LengthNotANumber", "POST / HTTP/1.1\r\nContent-Length: 3x\r\n\r\nabc", 400},
        BadRequestCase{"ConflictingLengths",
                       "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
        BadRequestCase{"Chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
        BadRequestCase{"HugeHeaders", "GET / HTTP/1.1\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n",
                       431}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Five clients misbehave in different ways inside a block, and their destructors close any that
// are still open when the block ends. Only the complete requests (/slow and /big) get recorded, so
// a later client's request must be the third.
TEST(HttpTestServerTest, ClientsLeavingMidRequestDoNotDisturbOthers) {
    HttpTestServer server;
    server.SetHandler([](const RecordedRequest& r) {
        HttpTestResponse response = Reply(200, std::string(200000, 'q'));
        if (r.target == "/slow") response.delayBeforeReply = 50ms;
        return response;
    });
    {
        RawClient partialLine(server.port());
        partialLine.Send("GET / HT");
        RawClient partialBody(server.port());
        partialBody.Send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
        RawClient reset(server.port());
        reset.Send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nab");
        // Resets the connection while 8 of the 10 announced body bytes are still missing.
        reset.Abort();
        RawClient goneBeforeReply(server.port());
        goneBeforeReply.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(server.WaitForRequests(1, 5s));
        // Resets before the 50 ms delayed reply is written, so the server later writes to a dead
        // socket.
        goneBeforeReply.Abort();
        RawClient goneDuringBody(server.port());
        goneDuringBody.Send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(server.WaitForRequests(2, 5s));
    }
    // Waits until the delayed write to the reset socket is over before testing a fresh client.
    std::this_thread::sleep_for(150ms);  // past the delayed reply to the vanished client

    RawClient client(server.port());
    client.Send("GET /after HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(client.ReadUntilClosed());
    // A 200000-byte body takes many writes, so the full count shows this connection was served
    // completely.
    EXPECT_EQ(ParseResponse(client.received()).body.size(), 200000u);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].target, "/after");
}

// UnusedLoopbackPort is expected to return a port with no listener, so a connect there is refused
// at once.
TEST(HttpTestServerTest, UnusedLoopbackPortRefusesConnections) {
    const uint16_t port = UnusedLoopbackPort();
    EXPECT_NE(port, 0);
    RawClient client(port);
    EXPECT_EQ(client.connectError(), ECONNREFUSED);
}

TEST(HttpTestServerTest, DestructorDoesNotWaitForClientsOrDelayedReplies) {
    auto server = std::make_unique<HttpTestServer>();
    server->SetHandler([](const RecordedRequest&) {
        HttpTestResponse r = Reply(200, "never");
        r.delayBeforeReply = 60s;
        return r;
    });
    RawClient waiting(server->port());
    waiting.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    RawClient idle(server->port());
    idle.Send("GET / HTTP/1.1\r\nHo");
    ASSERT_TRUE(server->WaitForRequests(1, 5s));

    const auto start = std::chrono::steady_clock::now();
    // Destroys the server while one reply waits out its 60 s delay and another connection holds
    // half a request line.
    server.reset();
    // Far below the 60 s delay: the server dropped the pending reply instead of serving it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    // Both clients see a plain close with no bytes at all: the pending reply is dropped, not sent.
    EXPECT_TRUE(waiting.ReadUntilClosed());
    EXPECT_EQ(waiting.received(), "");
    EXPECT_TRUE(idle.ReadUntilClosed());
    EXPECT_EQ(idle.received(), "");
}

}  // namespace
}  // namespace nurak::testing
