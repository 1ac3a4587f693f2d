// One update check against a real service on loopback: the request it sends
// and the decision on the answer.

#include "windows/update_check.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/user_settings.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "windows/http_client.h"
#include "windows/proxy_environment.h"

namespace nurak::update {
namespace {

using nurak::testing::HttpTestResponse;
using nurak::testing::HttpTestServer;
using nurak::testing::RecordedRequest;

// Copies row 0 of the query table and sets only its version. The cases below show this row's
// versions read and printed as hex, as in "V0105".
UpdateEntry Firmware(uint32_t version) {
    UpdateEntry e = UpdateQueryTable()[0];
    e.version = version;
    return e;
}

// Makes the same copy for the program's row. The cases below treat its versions as decimal and
// expect the answer's version_name as its new-version text.
UpdateEntry Program(uint32_t version) {
    UpdateEntry e = UpdateQueryTable()[kProgramUpdateRow];
    e.version = version;
    return e;
}

// Members are built in declaration order, so environment_ exists before server_ starts and is
// destroyed after it.
class UpdateCheckTest : public ::testing::Test {
  protected:
    // Replaces the server's handler. The lambda keeps its own copy of body, so every later request
    // gets the same text until the next call.
    void Answer(std::string body) {
        server_.SetHandler([body](const RecordedRequest&) {
            HttpTestResponse r;
            r.body = body;
            return r;
        });
    }

    // The base ends in "api/", so the request lands on "/api/updates", as the first test checks.
    UpdateInfo Check(const UpdateEntry& entry) {
        return CheckForUpdate(entry, ApplicationKey(entry), server_.BaseUrl() + "api/");
    }

    nurak::testing::ProxyEnvironment environment_;
    HttpTestServer server_;
};

TEST_F(UpdateCheckTest, PostsTheKeyAndVersionToUpdates) {
    Answer("{}");
    const UpdateEntry entry = Firmware(0x1a2);
    Check(entry);
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/updates");
    const std::string key = ApplicationKey(entry);
    // The version goes out as lowercase hex without padding, and one zero byte closes the body as
    // part of what is sent.
    EXPECT_EQ(requests[0].body, "app_key=" + key + "&version=1a2" + std::string(1, '\0'));
    // 21 is 8 for "app_key=", 9 for "&version=", 3 for "1a2" and 1 for the zero byte, so the
    // header counts the zero byte too.
    EXPECT_EQ(requests[0].Header("Content-Length"), std::to_string(21 + key.size()));
}

TEST_F(UpdateCheckTest, DecidesOnTheAnsweredVersion) {
    struct Case {
        UpdateEntry entry;
        const char* version;
        uint32_t status;
        const char* newText;
    };
    // Firmware answers are read as hex: "1a0" is 416, above 0x105 (261), while "00FF" is 255.
    // Empty or unreadable text counts as current, and the new text is "V" plus the raw answer.
    // Program rows show version_name instead.
    const Case cases[] = {
        {Firmware(0x0105), "0106", kUpdateAvailable, "V0106"},
        {Firmware(0x0105), "0105", kUpdateCurrent, "V0105"},
        {Firmware(0x0105), "00FF", kUpdateCurrent, "V00FF"},
        {Firmware(0x0105), "1a0", kUpdateAvailable, "V1a0"},
        {Firmware(0x0105), "", kUpdateCurrent, "V"},
        {Firmware(0x0105), "zz", kUpdateCurrent, "Vzz"},
        // Compared as signed numbers: 0x80000000 is below every positive version.
        {Firmware(0x0105), "80000000", kUpdateCurrent, "V80000000"},
        {Program(12), "12", kUpdateCurrent, "Ver 1.2 release"},
        {Program(12), "13", kUpdateAvailable, "Ver 1.2 release"},
        {Program(120), "99", kUpdateCurrent, "Ver 1.2 release"},
        // Decimal for the program: "0106" is 106, not 0x106.
        {Program(105), "0106", kUpdateAvailable, "Ver 1.2 release"},
    };
    // Every field but version is fixed, so the checks after the status hold for any answer that
    // parses.
    for (const Case& c : cases) {
        Answer(std::string("{\"path\":\"http://host/setup.run\",\"name\":\"Mouse\",\"version_name\":\"Ver 1.2 "
                           "release\",\"device_id\":1,\"version\":\"") +
               c.version + "\"}");
        const UpdateInfo info = Check(c.entry);
        EXPECT_EQ(info.status, c.status) << c.version;
        EXPECT_EQ(info.newVersionText, c.newText) << c.version;
        // The installed text comes from the entry alone, whatever the service answered.
        EXPECT_EQ(info.installedVersionText, InstalledVersionText(c.entry));
        EXPECT_EQ(info.name, "Mouse");
        EXPECT_EQ(info.versionName, "Ver 1.2 release");
        EXPECT_EQ(info.downloadAddress, "http://host/setup.run");
        EXPECT_EQ(info.deviceId, 1);
    }
}

// Only a JSON object is read. Text or an array leaves status 0 and an empty name, a member of the
// wrong type is skipped, and a leading // comment is accepted. A body longer than
// kResponseBufferSize is treated like one that does not parse.
TEST_F(UpdateCheckTest, AnswersThatAreNotWhatTheServiceSends) {
    struct Case {
        const char* what;
        std::string body;
        uint32_t status;
        const char* name;
    };
    const Case cases[] = {
        {"not JSON", "<html>busy</html>", 0, ""},
        {"a JSON array", "[1,2]", 0, ""},
        {"no name", "{\"version\":\"0200\",\"path\":\"p\"}", kUpdateAvailable, ""},
        {"wrong types", "{\"name\":7,\"version\":1,\"device_id\":\"x\",\"path\":[]}", kUpdateCurrent, ""},
        {"UTF-8 name", "{\"name\":\"鼠标 Maus\",\"version\":\"0100\"}", kUpdateCurrent, "鼠标 Maus"},
        {"comments", "// note\n{\"name\":\"n\",\"version\":\"0200\"}", kUpdateAvailable, "n"},
        {"cut at the buffer", "{\"name\":\"n\",\"pad\":\"" + std::string(kResponseBufferSize, 'p') + "\"}", 0, ""},
    };
    for (const Case& c : cases) {
        Answer(c.body);
        const UpdateInfo info = Check(Firmware(0x0105));
        EXPECT_EQ(info.status, c.status) << c.what;
        EXPECT_EQ(info.name, c.name) << c.what;
        // device_id stays 0 in every case, including when it is sent as a string.
        EXPECT_EQ(info.deviceId, 0) << c.what;
    }
}

// A refused port and an empty base both give kNoLinkServer as the name with status 0, yet the
// installed text is still filled in.
TEST_F(UpdateCheckTest, NoServerAndNoAddressGiveTheNoLinkMarker) {
    const UpdateEntry entry = Firmware(0x0105);
    const std::string refused = "http://127.0.0.1:" + std::to_string(nurak::testing::UnusedLoopbackPort()) + "/api/";
    for (const std::string& base : {refused, std::string()}) {
        const UpdateInfo info = CheckForUpdate(entry, ApplicationKey(entry), base);
        EXPECT_EQ(info.name, kNoLinkServer) << base;
        EXPECT_EQ(info.status, 0u);
        EXPECT_EQ(info.installedVersionText, "V0105");
    }
    // Neither address points at the fixture's server, so it must have heard nothing.
    EXPECT_TRUE(server_.Requests().empty());
}

// A reachable service that answers with nothing differs from no service: the name stays empty
// instead of becoming kNoLinkServer.
TEST_F(UpdateCheckTest, AnEmptyAnswerLeavesTheNameEmpty) {
    Answer("");
    const UpdateInfo info = Check(Firmware(0x0105));
    EXPECT_EQ(info.name, "");
    EXPECT_EQ(info.status, 0u);
}

// The missing slash is supplied before "updates", and the program row's key and its decimal
// version 120 go into the body.
TEST_F(UpdateCheckTest, ABaseWithoutTrailingSlashStillReachesUpdates) {
    Answer("{}");
    const UpdateEntry entry = Program(120);
    CheckForUpdate(entry, ApplicationKey(entry), server_.BaseUrl() + "api");
    ASSERT_EQ(server_.Requests().size(), 1u);
    EXPECT_EQ(server_.Requests()[0].target, "/api/updates");
    EXPECT_EQ(server_.Requests()[0].body, "app_key=NURAK_0_ALL_ConfigTool_1&version=120" + std::string(1, '\0'));
}

// With XDG_CONFIG_HOME pointed at an empty folder, the first call gives the compiled address. Once
// BaseUrl is saved under Update, that value wins.
TEST(UpdateServiceAddress, TheUserSettingsNameTheService) {
    nurak::testing::TempDir config;
    const nurak::testing::ScopedEnv configHome("XDG_CONFIG_HOME", config.path().c_str());

    EXPECT_EQ(ConfiguredServiceAddress(), NURAK_UPDATE_BASE_URL_TEXT) << "without settings: the build's address";
    platform::UserSettings settings;
    ASSERT_TRUE(settings.Set("Update", "BaseUrl", "http://updates.example.test/api/"));
    ASSERT_TRUE(settings.Save());
    EXPECT_EQ(ConfiguredServiceAddress(), "http://updates.example.test/api/");
}

// The folder is derived from XDG_CACHE_HOME and is made on the call, not just named.
TEST(UpdateDownloadFolder, LiesInTheUsersCacheAndIsCreated) {
    nurak::testing::TempDir cache;
    const nurak::testing::ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path().c_str());
    const auto folder = UpdateDownloadFolder();
    EXPECT_EQ(folder, cache.path() / "Brakk 400100 Gaming Mouse" / "UpdateData");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
}  // namespace nurak::update
