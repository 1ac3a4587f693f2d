// The settings window's work without its window: file names for downloaded
// installers, the addresses they may come from, the last-check file, and
// the check and download workers against servers on loopback.

#include "windows/update_jobs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "profile/json_file_store.h"
#include "support/file_text.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"
#include "windows/held_download_server.h"
#include "windows/last_check.h"
#include "windows/tls_test_server.h"
#include "windows/update_download.h"

namespace nurak::update {
namespace {

using nurak::testing::HeldDownloadServer;
using nurak::testing::HttpTestResponse;
using nurak::testing::HttpTestServer;
using nurak::testing::RecordedRequest;
using nurak::testing::ReadFileText;
using nurak::testing::TempDir;
using nurak::testing::WriteFileText;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Walks the text one character at a time. The lead byte's high bits give the length: under 0x80
// one byte, 110 two, 1110 three, 11110 four. Each following byte must start with the bits 10. A
// stray continuation byte or a character cut off at the end returns false.
bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(DownloadFileName, IsOneSafeNameTakenFromTheAddress) {
    // Builds fifty three-byte characters, each written as three percent escapes.
    std::string longChinese;
    for (int i = 0; i < 50; ++i) longChinese += "%E5%9B%BA";
    struct Case {
        const char* what;
        std::string address;
        std::string fallback;
        std::string expected;
    };
    // Escapes are decoded first. Then slashes, backslashes, control bytes and invalid UTF-8 become
    // '_', and leading dots and dashes are dropped. "..%2F..%2Fetc%2Fpasswd" decodes to
    // "../../etc/passwd", becomes ".._.._etc_passwd" and loses its two leading dots. When nothing
    // is left, the fallback goes through the same cleaning, and kFallbackDownloadName is used if
    // that empties too.
    const Case cases[] = {
        {"plain", "https://h.example/files/setup.exe", "Mouse", "setup.exe"},
        {"query and fragment", "https://h.example/fw.bin?token=1/2#part", "Mouse", "fw.bin"},
        {"encoded blank", "https://h.example/Mouse%20FW%201.2.bin", "Mouse", "Mouse FW 1.2.bin"},
        {"encoded slash", "https://h.example/a%2Fb.bin", "Mouse", "a_b.bin"},
        {"encoded climb", "https://h.example/..%2F..%2Fetc%2Fpasswd", "Mouse", "_.._etc_passwd"},
        {"backslash", "https://h.example/a%5C..%5Cb.exe", "Mouse", "a_.._b.exe"},
        {"hidden file", "https://h.example/.bashrc", "Mouse", "bashrc"},
        {"dots only", "https://h.example/...", "Gaming Mouse", "Gaming Mouse"},
        {"leading dash", "https://h.example/-rf", "Mouse", "rf"},
        {"control characters", "https://h.example/a%0Ab%00c.bin", "Mouse", "a_b_c.bin"},
        {"not UTF-8", "https://h.example/%FFfw.bin", "Mouse", "_fw.bin"},
        {"UTF-8 kept", "https://h.example/%E5%9B%BA%E4%BB%B6.bin", "Mouse", "固件.bin"},
        {"no path", "https://h.example", "Gaming Mouse", "Gaming Mouse"},
        {"folder address", "https://h.example/dir/", "Gaming Mouse", "Gaming Mouse"},
        {"not an address", "no address at all", "Gaming Mouse", "Gaming Mouse"},
        {"empty", "", "Gaming Mouse", "Gaming Mouse"},
        {"fallback cleaned", "", "../Key/board", "_Key_board"},
        {"nothing usable", "", "..", kFallbackDownloadName},
    };
    for (const Case& c : cases) EXPECT_EQ(DownloadFileName(c.address, c.fallback), c.expected) << c.what;

    // Long names are cut, keeping their extension and whole characters.
    const std::string longAscii = DownloadFileName("https://h.example/" + std::string(300, 'a') + ".exe", "M");
    EXPECT_EQ(longAscii.size(), kMaxDownloadNameBytes);
    EXPECT_TRUE(longAscii.ends_with(".exe")) << longAscii;
    // With three-byte characters, the cut stops at a character boundary. It may fall up to three
    // bytes short of the limit, never four.
    const std::string longUtf8 = DownloadFileName("https://h.example/" + longChinese + ".bin", "M");
    EXPECT_LE(longUtf8.size(), kMaxDownloadNameBytes);
    EXPECT_TRUE(longUtf8.ends_with(".bin")) << longUtf8;
    EXPECT_TRUE(IsUtf8(longUtf8)) << "a character was split";
    EXPECT_GT(longUtf8.size(), kMaxDownloadNameBytes - 4) << "cut further than needed";
}

// A taken name gets " (n)" before its extension, with n counting from 2 until the name is free. A
// name without an extension gets the suffix at the end, and a name already at the limit is
// shortened so the suffix still fits.
TEST(DownloadFileName, TwoRowsNeverShareAFile) {
    EXPECT_EQ(UnusedDownloadName("setup.exe", {}), "setup.exe");
    EXPECT_EQ(UnusedDownloadName("setup.exe", {"other.bin"}), "setup.exe");
    EXPECT_EQ(UnusedDownloadName("setup.exe", {"setup.exe"}), "setup (2).exe");
    EXPECT_EQ(UnusedDownloadName("setup.exe", {"setup.exe", "setup (2).exe"}), "setup (3).exe");
    EXPECT_EQ(UnusedDownloadName("update", {"update"}), "update (2)");
    const std::string longName(kMaxDownloadNameBytes - 4, 'a');
    const std::string unused = UnusedDownloadName(longName + ".bin", {longName + ".bin"});
    EXPECT_LE(unused.size(), kMaxDownloadNameBytes);
    EXPECT_TRUE(unused.ends_with(" (2).bin")) << unused;
}

TEST(DownloadAddressAllowed, HttpsOrThisMachineOnly) {
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://updates.example.com/fw.bin", true},
        {"HTTPS://updates.example.com/fw.bin", true},
        {"http://updates.example.com/fw.bin", false},
        {"http://127.0.0.1:8080/fw.bin", true},
        {"http://127.5.6.7/fw.bin", true},
        {"http://localhost/fw.bin", true},
        {"http://LOCALHOST:99/fw.bin", true},
        {"http://[::1]:8080/fw.bin", true},
        {"http://127.0.0.1.evil.example/fw.bin", false},
        {"http://localhost@evil.example/fw.bin", false},
        {"http://128.0.0.1/fw.bin", false},
        {"http://[::2]/fw.bin", false},
        {"ftp://127.0.0.1/fw.bin", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"", false},
        {"fw.bin", false},
    };
    for (const Case& c : cases) EXPECT_EQ(DownloadAddressAllowed(c.address), c.allowed) << c.address;
}

TEST(LastCheckFile, HoldsTheDateInItsOwnForm) {
    // Dates are written without zero padding.
    EXPECT_EQ(DateText(2024, 5, 3), "2024-5-3");
    EXPECT_EQ(DateText(2031, 12, 30), "2031-12-30");
    // The local date is read before and after TodayText, so a test that straddles midnight accepts
    // either day.
    const auto localDate = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return DateText(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    };
    // Read around midnight, either day is right.
    const std::string before = localDate();
    const std::string today = TodayText();
    EXPECT_TRUE(today == before || today == localDate()) << today;

    TempDir dir("nurak-lastcheck");
    // The "deeper" folder does not exist yet, so the write must create it.
    const fs::path file = dir.path() / "deeper" / "updatetime.config";
    EXPECT_FALSE(ReadLastCheckDate(file).has_value());
    ASSERT_TRUE(WriteLastCheckDate(file, "2024-5-3")) << "the folder is made";
    EXPECT_EQ(ReadLastCheckDate(file).value_or("(none)"), "2024-5-3");
    // On disk, the date is JSON text under updatelasttime.value.
    EXPECT_EQ(profile::ParseJsonText(ReadFileText(file))["updatelasttime"]["value"].asString(), "2024-5-3");

    struct Stored {
        const char* what;
        const char* text;
    };
    const Stored unusable[] = {
        {"not JSON", "2024-5-3"},
        {"no member", R"({"other": 1})"},
        {"value not text", R"({"updatelasttime": {"value": 20240503}})"},
        {"empty value", R"({"updatelasttime": {"value": ""}})"},
    };
    // Each unusable content reads back as no date rather than a wrong one.
    for (const Stored& s : unusable) {
        WriteFileText(file, s.text);
        EXPECT_FALSE(ReadLastCheckDate(file).has_value()) << s.what;
    }
}

// Collects what the workers report; tests wait on it.
class ReportLog {
  public:
    // Follows the same pattern as the thread tests: the sink appends and notifies under the lock,
    // and the log must outlive the jobs.
    UpdateJobs::Sink Sink() {
        return [this](const UpdateReport& r) {
            const std::lock_guard<std::mutex> hold(lock_);
            reports_.push_back(r);
            changed_.notify_all();
        };
    }
    // True once `count` reports of the kind came.
    bool WaitFor(UpdateReport::Kind kind, size_t count = 1, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, timeout, [&] {
            size_t seen = 0;
            for (const auto& r : reports_)
                if (r.kind == kind) ++seen;
            return seen >= count;
        });
    }
    std::vector<UpdateReport> Reports() {
        const std::lock_guard<std::mutex> hold(lock_);
        return reports_;
    }
    // Filters a copy taken by Reports, so the lock is not held while filtering.
    std::vector<UpdateReport> Of(UpdateReport::Kind kind) {
        std::vector<UpdateReport> out;
        for (const auto& r : Reports())
            if (r.kind == kind) out.push_back(r);
        return out;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<UpdateReport> reports_;
};

// Returns two entries with versions set, so report rows 0 and 1 index this list, not the table.
std::vector<UpdateEntry> MouseAndProgram() {
    const auto table = UpdateQueryTable();
    UpdateEntry mouse = table[static_cast<size_t>(devices::ModelId::Mouse)];
    mouse.version = 0x0105;
    UpdateEntry program = table[kProgramUpdateRow];
    program.version = 120;
    return {mouse, program};
}

// A row counts as answered only for a JSON object with a name. The date file is written only when
// at least one row was answered. A second StartCheck on the same jobs is refused, even after the
// first has finished.
TEST(UpdateJobsCheck, ReportsEachRowAndWritesTheDateOnlyAfterAnAnswer) {
    struct Case {
        const char* what;
        // What the service says to the mouse and to the program; nullptr: no service.
        const char* mouse;
        const char* program;
        bool mouseAnswered;
        bool programAnswered;
        bool dateWritten;
    };
    const Case cases[] = {
        {"no service", nullptr, nullptr, false, false, false},
        {"no JSON", "Internal error", "<html>", false, false, false},
        {"JSON without a name", R"({"version":"0106"})", R"({"version":"1"})", false, false, false},
        {"one answer", R"({"name":"M","version":"0106","path":"https://h/x"})", "", true, false, true},
        {"both answer", R"({"name":"M","version":"0105"})", R"({"name":"P","version":"120"})", true, true, true},
    };
    for (const Case& c : cases) {
        TempDir dir("nurak-check");
        const fs::path file = dir.path() / "updatetime.config";
        HttpTestServer server;
        // The program's key holds its model code "ALL", which tells the two requests apart. c is
        // captured by reference and stays valid for the server's whole life in this iteration.
        server.SetHandler([&](const RecordedRequest& r) {
            HttpTestResponse response;
            response.body = r.body.find("ALL") != std::string::npos ? c.program : c.mouse;
            return response;
        });
        // For "no service", the address names an unused port, so the server made above is never
        // reached.
        const std::string address =
            c.mouse == nullptr ? "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort()) + "/api/"
                               : server.BaseUrl() + "api/";
        ReportLog log;
        UpdateJobs jobs(log.Sink());
        ASSERT_TRUE(jobs.StartCheck(MouseAndProgram(), address, file)) << c.what;
        ASSERT_TRUE(log.WaitFor(UpdateReport::Kind::CheckFinished)) << c.what;
        const auto rows = log.Of(UpdateReport::Kind::RowChecked);
        ASSERT_EQ(rows.size(), 2u) << c.what;
        EXPECT_EQ(rows[0].row, 0u) << c.what;
        EXPECT_EQ(rows[1].row, 1u) << c.what;
        EXPECT_EQ(rows[0].answered, c.mouseAnswered) << c.what;
        EXPECT_EQ(rows[1].answered, c.programAnswered) << c.what;
        // CheckFinished comes after every RowChecked.
        EXPECT_EQ(log.Reports().back().kind, UpdateReport::Kind::CheckFinished) << c.what;
        EXPECT_EQ(fs::exists(file), c.dateWritten) << c.what;
        if (c.dateWritten) {
            EXPECT_EQ(ReadLastCheckDate(file).value_or(""), TodayText()) << c.what;
        }
        EXPECT_FALSE(jobs.StartCheck(MouseAndProgram(), address, file)) << "once per window";
    }
}

// The 60 s delay keeps the first request open. Stop must end it, send no report and leave no date
// file.
TEST(UpdateJobsCheck, StopCutsASlowAnswerShortAndReportsNothingMore) {
    HttpTestServer server;
    server.SetHandler([](const RecordedRequest&) {
        HttpTestResponse response;
        response.body = R"({"name":"M","version":"0106"})";
        response.delayBeforeReply = 60s;
        return response;
    });
    TempDir dir("nurak-check");
    ReportLog log;
    UpdateJobs jobs(log.Sink());
    ASSERT_TRUE(jobs.StartCheck(MouseAndProgram(), server.BaseUrl() + "api/", dir.path() / "updatetime.config"));
    ASSERT_TRUE(server.WaitForRequests(1, 5000ms));
    // Without the cut the answer would be a minute away.
    const auto start = std::chrono::steady_clock::now();
    jobs.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(jobs.Checking());
    EXPECT_TRUE(log.Reports().empty()) << "a cut check reports nothing";
    EXPECT_FALSE(fs::exists(dir.path() / "updatetime.config"));
}

TEST(UpdateJobsDownload, CompleteFilesOnlyAndNoPlainHttpFromAfar) {
    // Fills 200 KiB plus 17 bytes with varying values, so a short or shifted file cannot compare
    // equal.
    std::string body(200 * 1024 + 17, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 + 7);
    HttpTestServer server;
    server.SetHandler([&](const RecordedRequest& r) {
        HttpTestResponse response;
        if (r.target == "/whole.bin") {
            response.body = body;
        } else if (r.target == "/cut.bin") {
            response.body = body;
            // Only GET replies are cut after 5000 bytes. A request with any other method gets the
            // whole body.
            response.cutAfterBodyBytes = r.method == "GET" ? 5000 : HttpTestResponse::kNoCut;
        } else {
            response.status = 404;
        }
        return response;
    });
    TempDir dir("nurak-download");
    ReportLog log;
    UpdateJobs jobs(log.Sink());
    // The batch holds a whole file, a cut file, a missing file and a plain http address off this
    // machine; only the first may succeed.
    std::vector<DownloadJob> batch = {
        {0, server.BaseUrl() + "whole.bin", dir.path() / "whole.bin"},
        {1, server.BaseUrl() + "cut.bin", dir.path() / "cut.bin"},
        {2, server.BaseUrl() + "missing.bin", dir.path() / "missing.bin"},
        {3, "http://updates.example.com/far.bin", dir.path() / "far.bin"},
    };
    ASSERT_TRUE(jobs.StartDownloads(batch));
    // A second batch is refused while the first runs.
    EXPECT_FALSE(jobs.StartDownloads(batch)) << "one batch at a time";
    ASSERT_TRUE(log.WaitFor(UpdateReport::Kind::DownloadsFinished));
    EXPECT_FALSE(jobs.Downloading());

    const auto finished = log.Of(UpdateReport::Kind::DownloadFinished);
    ASSERT_EQ(finished.size(), 4u);
    const bool expected[] = {true, false, false, false};
    // There is one DownloadFinished per job, in job order. A failed job leaves neither its file
    // nor a ".part" file.
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(finished[k].row, k);
        EXPECT_EQ(finished[k].ok, expected[k]) << batch[k].address;
        EXPECT_EQ(fs::exists(batch[k].file), expected[k]) << batch[k].address;
        EXPECT_FALSE(fs::exists(batch[k].file.string() + ".part")) << batch[k].address;
    }
    EXPECT_TRUE(ReadFileText(batch[0].file) == body) << "the file holds what was served";
    struct stat info {};
    ASSERT_EQ(::stat(batch[0].file.c_str(), &info), 0);
    // No execute bit may be set for owner, group or others.
    EXPECT_EQ(info.st_mode & 0111, 0u) << "a downloaded installer is not executable";

    // Progress of the whole file: rising percentages, one report per step.
    std::vector<int> percents;
    for (const auto& r : log.Of(UpdateReport::Kind::Progress))
        if (r.row == 0) percents.push_back(static_cast<int>(r.done * 100 / r.total));
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    for (size_t k = 1; k < percents.size(); ++k) EXPECT_LT(percents[k - 1], percents[k]);
    EXPECT_LE(percents.size(), 101u);

    // The refused address went nowhere: no request names it.
    for (const auto& r : server.Requests()) EXPECT_EQ(r.target.find("far.bin"), std::string::npos);

    // A second batch may follow the first.
    ASSERT_TRUE(jobs.StartDownloads({{0, server.BaseUrl() + "whole.bin", dir.path() / "again.bin"}}));
    ASSERT_TRUE(log.WaitFor(UpdateReport::Kind::DownloadsFinished, 2));
    jobs.Stop();
    EXPECT_TRUE(ReadFileText(dir.path() / "again.bin") == body);
}

TEST(UpdateJobsDownload, StopDuringATransferLeavesNoFile) {
    const std::string body(64 * 1024, 'x');
    HeldDownloadServer server(body, 16 * 1024);
    TempDir dir("nurak-download");
    ReportLog log;
    UpdateJobs jobs(log.Sink());
    const fs::path file = dir.path() / "held.bin";
    ASSERT_TRUE(jobs.StartDownloads({{0, server.Url("held.bin"), file}}));
    ASSERT_TRUE(server.WaitUntilHolding(5000ms));
    // Waiting for a Progress report makes sure bytes have been received before Stop.
    ASSERT_TRUE(log.WaitFor(UpdateReport::Kind::Progress));
    // The server holds the rest for ever: only the cancel ends the transfer
    // before the client's 30 s stall limit.
    const auto start = std::chrono::steady_clock::now();
    jobs.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // The server sees the client leave, so the connection is closed rather than left open.
    EXPECT_TRUE(server.WaitUntilClientLeft(5000ms));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::is_empty(dir.path())) << "the partial file is removed too";
    EXPECT_TRUE(log.Of(UpdateReport::Kind::DownloadFinished).empty()) << "nothing reported after the stop";
    // After Stop, the jobs refuse new work.
    EXPECT_FALSE(jobs.StartDownloads({{0, server.Url("held.bin"), file}})) << "stopped for good";
}

// The TLS server's certificate is self-signed, so the download fails and nothing is left in the
// folder. Without openssl the test is skipped.
TEST(UpdateJobsDownload, AnUntrustedCertificateFailsTheDownload) {
    testing::TlsTestServer tls;
    if (!tls.available()) GTEST_SKIP() << "openssl is not installed; no TLS server to test against";
    TempDir dir("nurak-download");
    ReportLog log;
    UpdateJobs jobs(log.Sink());
    const fs::path file = dir.path() / "tls.bin";
    ASSERT_TRUE(jobs.StartDownloads({{0, tls.BaseUrl() + "tls.bin", file}}));
    ASSERT_TRUE(log.WaitFor(UpdateReport::Kind::DownloadsFinished));
    const auto finished = log.Of(UpdateReport::Kind::DownloadFinished);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_FALSE(finished[0].ok) << "a self-signed certificate is not trusted";
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace nurak::update
