// nurakctl update run as its own process: the check against virtual devices
// and an update service on loopback, and the download of an installer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/virtual_hid.h"
#include "support/file_text.h"
#include "support/http_test_server.h"
#include "support/run_program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "windows/update_entry.h"

namespace nurak::emu {
namespace {

using nurak::testing::HttpTestResponse;
using nurak::testing::HttpTestServer;
using nurak::testing::RecordedRequest;
using nurak::testing::RunResult;

// Each test gets a fresh temp dir holding the virtual HID tree, environment overrides pointing
// settings and cache into it, and a loopback HTTP server whose default handler mimics the update
// service.
class UpdateCliTest : public ::testing::Test {
  protected:
    // emu_ is built from dir_, which works because dir_ is declared before emu_ and the ScopedEnv
    // members, and members are initialised in declaration order.
    UpdateCliTest() : emu_(dir_.path() / "hid") {
        server_.SetHandler([](const RecordedRequest& r) {
            HttpTestResponse response;
            // Any target other than /api/updates gets a 404, so a request sent to the wrong path
            // shows up as an unreached or failed entry.
            if (r.target != "/api/updates") {
                response.status = 404;
                return response;
            }
            // The mouse has newer firmware; the program is current.
            if (r.body.starts_with("app_key=NURAK_1_"))
                response.body =
                    R"({"name":"Mouse firmware","version":"0106","version_name":"1.06","device_id":2,)"
                    R"("path":"http://dl.test/fw.run"})";
            else
                response.body = R"({"name":"Tool","version":"1","version_name":"Ver0.0.1","path":"http://dl.test/t.run"})";
            return response;
        });
    }

    RunResult Ctl(std::vector<std::string> args) {
        // --hid-root is prepended so nurakctl enumerates the virtual devices instead of real
        // hardware. args is taken by value, so the caller's vector is not changed.
        args.insert(args.begin(), {"--hid-root", (dir_.path() / "hid").string()});
        return nurak::testing::RunProgram(NURAK_CTL_PROGRAM, args);
    }

    // The check sends its requests to /api/updates under this base, which is the only target the
    // default handler answers.
    std::string ServiceUrl() const { return server_.BaseUrl() + "api/"; }

    nurak::testing::TempDir dir_{"nurakctl-update"};
    // No user settings file may name another service.
    nurak::testing::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.path().c_str()};
    // Sends the update download cache into dir_, which DownloadStoresTheInstaller relies on when
    // it reads the cached file back.
    nurak::testing::ScopedEnv cache_{"XDG_CACHE_HOME", dir_.path().c_str()};
    // Keeps any proxy setting in the environment from rerouting the loopback requests.
    nurak::testing::ScopedEnv proxy_{"http_proxy", nullptr};
    VirtualHidRoot emu_;
    HttpTestServer server_;
};

// Builds the expected row for the program key. The installed version is "V" followed by
// ApplicationVersionNumber(), and status is spliced in as raw JSON, so "7" becomes a number rather
// than a string.
std::string ProgramKeyEntry(const std::string& status, const std::string& name, const std::string& newText,
                            const std::string& path) {
    return R"({"key":"NURAK_0_ALL_ConfigTool_1","installed":"V)" + std::to_string(nurak::update::ApplicationVersionNumber()) +
           R"(","new":")" + newText + R"(","status":)" + status + R"(,"name":")" + name + R"(","path":")" + path +
           R"("})";
}

TEST_F(UpdateCliTest, ChecksBothConnectedMiceAndTheProgram) {
    DeviceOptions options;
    // A bcdDevice of 0x0105 appears as installed "V0105" in the output and as version=105 in the
    // request body.
    options.bcdDevice = 0x0105;
    emu_.Add(Model::Mouse, options);
    // The second mouse model has a row of its own and is asked about too.
    DeviceOptions second;
    second.bcdDevice = 0x0203;
    emu_.Add(Model::Mouse3389, second);
    // Both mice get the same firmware offer of 0106. The first, installed at 0105, gets status 1,
    // while the second, installed at 0203, gets status 7, the same status as the program row.
    const RunResult r = Ctl({"update", "check", "--url", ServiceUrl(), "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string mouse =
        R"({"key":"NURAK_1_M7643_GamingMouse_1","installed":"V0105","new":"V0106","status":1,)"
        R"("name":"Mouse firmware","path":"http://dl.test/fw.run"})";
    const std::string mouse3389 =
        R"({"key":"NURAK_1_M21FD_GamingMouse3389_1","installed":"V0203","new":"V0106","status":7,)"
        R"("name":"Mouse firmware","path":"http://dl.test/fw.run"})";
    EXPECT_EQ(r.out, "{\"entries\":[" + mouse + "," + mouse3389 + "," +
                         ProgramKeyEntry("7", "Tool", "Ver0.0.1", "http://dl.test/t.run") + "]}\n");

    const auto requests = server_.Requests();
    // One request goes out per key: two mice and the program.
    ASSERT_EQ(requests.size(), 3u);
    // Each body ends with a NUL byte, which the exact comparison includes.
    EXPECT_EQ(requests[0].body, "app_key=NURAK_1_M7643_GamingMouse_1&version=105" + std::string(1, '\0'));
    EXPECT_EQ(requests[1].body, "app_key=NURAK_1_M21FD_GamingMouse3389_1&version=203" + std::string(1, '\0'));

    const RunResult text = Ctl({"update", "check", "--url", ServiceUrl()});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("installed V0105, offered V0106, new version available, http://dl.test/fw.run"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("up to date"), std::string::npos) << text.out;
}

TEST_F(UpdateCliTest, WithoutServerEveryEntryIsUnreached) {
    emu_.Add(Model::Mouse);
    // UnusedLoopbackPort gives a port nothing listens on, so the connection is refused instead of
    // timing out.
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(nurak::testing::UnusedLoopbackPort()) + "/api/";
    // An explicit address that refuses, and no address at all: no request leaves.
    for (const std::vector<std::string>& url : {std::vector<std::string>{"--url", refused},
                                                std::vector<std::string>{}}) {
        std::vector<std::string> args = {"update", "check", "--json"};
        args.insert(args.end(), url.begin(), url.end());
        const RunResult r = Ctl(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // An unreached entry keeps its installed version, has an empty offer and status 0, and
        // takes NO_LINK_SERVER as its name.
        EXPECT_NE(r.out.find(R"("installed":"V0105","new":"","status":0,"name":"NO_LINK_SERVER")"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(ProgramKeyEntry("0", "NO_LINK_SERVER", "", "")), std::string::npos) << r.out;
    }
    // Neither run reached the test server, including the one with no --url at all.
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(UpdateCliTest, DownloadStoresTheInstaller) {
    // A 3000-byte body makes the byte count in the success message easy to check exactly.
    const std::string installer(3000, 'i');
    server_.SetHandler([&](const RecordedRequest&) {
        HttpTestResponse response;
        response.body = installer;
        return response;
    });
    const auto file = dir_.path() / "setup.run";
    const RunResult r = Ctl({"update", "download", server_.BaseUrl() + "files/setup.run", file.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "downloaded 3000 bytes to " + file.string() + "\n");
    EXPECT_EQ(nurak::testing::ReadFileText(file), installer);

    // Without FILE it lands in the update cache under the address's file name.
    const RunResult cached = Ctl({"update", "download", server_.BaseUrl() + "files/tool-1.2.run?x=1"});
    ASSERT_EQ(cached.exitCode, 0) << cached.err;
    // The cache root is XDG_CACHE_HOME, which the fixture set to dir_.
    EXPECT_EQ(nurak::testing::ReadFileText(dir_.path() / "Brakk 400100 Gaming Mouse" / "UpdateData" / "tool-1.2.run"),
              installer);
}

TEST_F(UpdateCliTest, RefusalsAndFailures) {
    // Every request fails with 404, so only the last case, the one that actually downloads, can
    // reach the server.
    server_.SetHandler([](const RecordedRequest&) {
        HttpTestResponse response;
        response.status = 404;
        return response;
    });
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // Usage errors exit with 2, and a download the server refuses exits with 1.
    const Case cases[] = {
        {{"update"}, 2, "update needs check or download"},
        {{"update", "fetch"}, 2, "unknown update command"},
        {{"update", "check", "extra"}, 2, "takes no arguments"},
        {{"update", "download"}, 2, "needs URL"},
        {{"update", "download", server_.BaseUrl()}, 2, "names no file"},
        {{"update", "download", server_.BaseUrl() + "missing.run", (dir_.path() / "m.run").string()}, 1,
         "download of"},
    };
    for (const Case& c : cases) {
        const RunResult r = Ctl(c.args);
        // The last argument is printed to identify which case failed.
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A failed download leaves no file behind at the target path.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "m.run"));
}

}  // namespace
}  // namespace nurak::emu
