// The background update check against an update service on loopback: which
// products it asks about, in which order, when it stops, what it reports,
// and that stopping it cuts a request in progress short.

#include "windows/update_check_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/http_test_server.h"
#include "windows/proxy_environment.h"
#include "windows/update_check.h"

namespace nurak::update {
namespace {

using nurak::testing::HttpTestResponse;
using nurak::testing::HttpTestServer;
using nurak::testing::RecordedRequest;
using namespace std::chrono_literals;

// The table's row for a model is its ModelId value, so these indexes address both the table and
// Versions.
constexpr size_t kMouseRow = static_cast<size_t>(devices::ModelId::Mouse);
constexpr size_t kKeyboardRow = static_cast<size_t>(devices::ModelId::Keyboard);
constexpr size_t kMouse3389Row = static_cast<size_t>(devices::ModelId::Mouse3389);

// Version 1 is set because a zero version makes ApplicationKey return "NULL" for every row, as the
// entry tests show.
std::string KeyOf(size_t row) {
    UpdateEntry entry = UpdateQueryTable()[row];
    entry.version = 1;
    return ApplicationKey(entry);
}

// The key a request asked about.
std::string AskedKey(const RecordedRequest& r) {
    // Bodies start with "app_key=" (8 characters), and the key ends at the first '&'.
    // "app_key=K&version=1" gives "K"; any other shape gives "?".
    const size_t start = r.body.find("app_key=");
    const size_t end = r.body.find('&');
    if (start != 0 || end == std::string::npos) return "?";
    return r.body.substr(8, end - 8);
}

// Collects what the thread reports; the test waits on it instead of sleeping.
class OutcomeLog {
  public:
    // The returned function holds this, so the log must outlive the thread that calls it. Pushing
    // and notifying under the lock keeps WaitFor from missing a report.
    UpdateCheckThread::ResultSink Sink() {
        return [this](const UpdateCheckThread::Outcome& o) {
            const std::lock_guard<std::mutex> hold(lock_);
            outcomes_.push_back(o);
            changed_.notify_all();
        };
    }
    // Gives up after 10 s and returns false, so a thread that never reports fails the assertion
    // instead of hanging the test.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, 10s, [&] { return outcomes_.size() >= count; });
    }
    // Returns a copy taken under the lock, so callers can read it while the thread keeps
    // reporting.
    std::vector<UpdateCheckThread::Outcome> Outcomes() {
        const std::lock_guard<std::mutex> hold(lock_);
        return outcomes_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<UpdateCheckThread::Outcome> outcomes_;
};

// Answers per key: a JSON body, or "" for an empty answer. Keys not listed
// are current.
void Answers(HttpTestServer& server, std::map<std::string, std::string> answers) {
    // The map is captured by value. An unlisted key gets version "0", which is never above an
    // installed version, so that row counts as current.
    server.SetHandler([answers](const RecordedRequest& r) {
        HttpTestResponse response;
        const auto it = answers.find(AskedKey(r));
        response.body = it != answers.end() ? it->second : R"({"name":"same","version":"0"})";
        return response;
    });
}

// Returns the keys in the order the server recorded the requests.
std::vector<std::string> AskedKeys(const HttpTestServer& server) {
    std::vector<std::string> keys;
    for (const RecordedRequest& r : server.Requests()) keys.push_back(AskedKey(r));
    return keys;
}

std::string BaseOf(const HttpTestServer& server) {
    return server.BaseUrl() + "api/";
}

// Uses the same member order as the single-check fixture: environment_ is made before server_.
class UpdateCheckThreadTest : public ::testing::Test {
  protected:
    std::string Base() const { return BaseOf(server_); }

    nurak::testing::ProxyEnvironment environment_;
    HttpTestServer server_;
};

// The value is value-initialised, so every row other than the two mice and the program holds 0,
// and those rows are never asked about.
UpdateCheckThread::Versions SomeVersions() {
    UpdateCheckThread::Versions v{};
    v[kMouseRow] = 0x0105;
    v[kMouse3389Row] = 0x0203;
    v[kProgramUpdateRow] = 120;
    return v;
}

// 9999 beats every installed version in SomeVersions, whether read as hex (0x9999 against 0x0203)
// or as decimal (against 120).
const std::string kNewer = R"({"name":"Newer","version":"9999","version_name":"9999","path":"http://h/x.run"})";

// Rows are asked about in table order, and the check ends at the first newer answer. Empty or
// unparseable answers are skipped. A NO_LINK_SERVER name ends the check without a find, even
// though the next row would be newer.
TEST_F(UpdateCheckThreadTest, AsksRowByRowAndStopsAtTheFirstNewerVersion) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> answers;
        bool found;
        size_t row;
        std::vector<size_t> asked;  // rows, in order
    };
    const Case cases[] = {
        {"the first mouse is newer", {{KeyOf(kMouseRow), kNewer}}, true, kMouseRow, {kMouseRow}},
        {"the second mouse is newer", {{KeyOf(kMouse3389Row), kNewer}}, true, kMouse3389Row,
         {kMouseRow, kMouse3389Row}},
        {"the program is newer", {{KeyOf(kProgramUpdateRow), kNewer}}, true, kProgramUpdateRow,
         {kMouseRow, kMouse3389Row, kProgramUpdateRow}},
        {"all current", {}, false, 0, {kMouseRow, kMouse3389Row, kProgramUpdateRow}},
        {"unanswered rows are passed over",
         {{KeyOf(kMouseRow), ""}, {KeyOf(kMouse3389Row), "not json"}, {KeyOf(kProgramUpdateRow), kNewer}},
         true, kProgramUpdateRow, {kMouseRow, kMouse3389Row, kProgramUpdateRow}},
        {"a service that says it is not linked ends the check",
         {{KeyOf(kMouseRow), R"({"name":"NO_LINK_SERVER","version":"9999"})"},
          {KeyOf(kMouse3389Row), kNewer}},
         false, 0, {kMouseRow}},
    };
    for (const Case& c : cases) {
        // A fresh server per case keeps one case's recorded requests out of the next.
        HttpTestServer server;
        Answers(server, c.answers);
        OutcomeLog log;
        UpdateCheckThread thread(BaseOf(server), log.Sink());
        thread.Start();
        thread.RequestCheck(SomeVersions());
        ASSERT_TRUE(log.WaitFor(1)) << c.what;
        thread.Stop();

        const auto outcomes = log.Outcomes();
        // The count is read after Stop returns, so a second report for the same request would show
        // up as a size above 1.
        ASSERT_EQ(outcomes.size(), 1u) << c.what;
        EXPECT_EQ(outcomes[0].newVersion, c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(outcomes[0].row, c.row) << c.what;
            EXPECT_EQ(outcomes[0].info.status, kUpdateAvailable) << c.what;
            EXPECT_EQ(outcomes[0].info.downloadAddress, "http://h/x.run") << c.what;
        }
        std::vector<std::string> expected;
        for (size_t row : c.asked) expected.push_back(KeyOf(row));
        EXPECT_EQ(AskedKeys(server), expected) << c.what << ": rows without a version are never asked about";
    }
}

// Both the refused port and the empty base end the check with exactly one outcome and no new
// version.
TEST_F(UpdateCheckThreadTest, NoServerEndsTheCheckWithoutANewVersion) {
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(nurak::testing::UnusedLoopbackPort()) + "/api/";
    for (const std::string& base : {refused, std::string()}) {
        OutcomeLog log;
        UpdateCheckThread thread(base, log.Sink());
        thread.Start();
        thread.RequestCheck(SomeVersions());
        ASSERT_TRUE(log.WaitFor(1)) << base;
        thread.Stop();
        const auto outcomes = log.Outcomes();
        ASSERT_EQ(outcomes.size(), 1u) << base;
        EXPECT_FALSE(outcomes[0].newVersion) << base;
    }
}

// The thread keeps serving requests until one finds a newer version; after that it finishes and
// ignores further requests.
TEST_F(UpdateCheckThreadTest, ARequestChecksAgainUntilANewVersionIsFound) {
    Answers(server_, {});
    OutcomeLog log;
    UpdateCheckThread thread(Base(), log.Sink());
    // A request made before the start is not lost.
    thread.RequestCheck(SomeVersions());
    // Although started after the request, the thread still runs the queued check.
    thread.Start();
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_FALSE(log.Outcomes()[0].newVersion);
    EXPECT_FALSE(thread.Finished()) << "it waits for the next request";

    // Asked again with other versions: the keyboard now has one too.
    Answers(server_, {{KeyOf(kKeyboardRow), kNewer}});
    UpdateCheckThread::Versions versions = SomeVersions();
    versions[kKeyboardRow] = 0x0100;
    const size_t before = server_.Requests().size();
    // Only two requests follow: the mouse's, then the keyboard's. The keyboard's newer answer ends
    // the check, so the keyboard's row comes before the 3389 mouse's.
    thread.RequestCheck(versions);
    ASSERT_TRUE(log.WaitFor(2));
    EXPECT_TRUE(log.Outcomes()[1].newVersion);
    EXPECT_EQ(log.Outcomes()[1].row, kKeyboardRow);
    EXPECT_EQ(server_.Requests().size(), before + 2) << "mouse, then keyboard";

    // With the mark lit the thread is done; further requests ask nothing.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!thread.Finished() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    // Finished turns true on the thread after it reports, so the loop above polls every 5 ms for
    // up to 5 s rather than reading it once.
    EXPECT_TRUE(thread.Finished());
    // A request after the find is ignored; the counts below are read after Stop returns.
    thread.RequestCheck(versions);
    thread.Stop();
    EXPECT_EQ(server_.Requests().size(), before + 2);
    EXPECT_EQ(log.Outcomes().size(), 2u);
}

TEST_F(UpdateCheckThreadTest, StopCutsASlowAnswerShortAndReportsNothing) {
    // The held reply keeps a request in flight for 30 s. Waiting for the server to see it makes
    // sure Stop lands mid-request.
    server_.SetHandler([](const RecordedRequest&) {
        HttpTestResponse response;
        response.body = kNewer;
        response.delayBeforeReply = 30s;
        return response;
    });
    OutcomeLog log;
    UpdateCheckThread thread(Base(), log.Sink());
    thread.Start();
    thread.RequestCheck(SomeVersions());
    ASSERT_TRUE(server_.WaitForRequests(1, 5s));

    const auto start = std::chrono::steady_clock::now();
    thread.Stop();
    // The printed time is only for reading. The assertion bounds it at 1000 ms, far under the 30 s
    // hold.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ measured ] Stop during a held answer took %.2f ms (target 100 ms)\n", ms);
    EXPECT_LT(ms, 1000);
    EXPECT_TRUE(thread.Finished());
    // A cut check produces no outcome, not even a negative one.
    EXPECT_TRUE(log.Outcomes().empty()) << "a cut check says nothing";
    EXPECT_EQ(server_.Requests().size(), 1u) << "no further row is asked about";
}

// Stop before Start makes a later Start do nothing, and Finished stays false because no thread
// ever ran. A started idle thread stops promptly, and a second Stop returns too.
TEST_F(UpdateCheckThreadTest, StopOfAnIdleOrUnstartedThreadReturns) {
    OutcomeLog log;
    {
        UpdateCheckThread never(Base(), log.Sink());
        never.Stop();
        never.Start();  // stopped stays stopped
        EXPECT_FALSE(never.Finished());
    }
    UpdateCheckThread idle(Base(), log.Sink());
    idle.Start();
    const auto start = std::chrono::steady_clock::now();
    idle.Stop();
    idle.Stop();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ measured ] Stop of an idle thread took %.2f ms\n", ms);
    EXPECT_LT(ms, 1000);
    EXPECT_TRUE(idle.Finished());
    // Started without RequestCheck, the thread sends nothing.
    EXPECT_TRUE(server_.Requests().empty()) << "nothing is asked without a request";
}

}  // namespace
}  // namespace nurak::update
