// The main window's background update check against an update service on
// loopback: the new-version mark on "setbtn", the settings request, and a
// close while the service is slow to answer.

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/main_window_fixture.h"
#include "support/http_test_server.h"
#include "ui/image_string.h"
#include "windows/update_entry.h"

namespace nurak::app {
namespace {

using nurak::testing::HttpTestResponse;
using nurak::testing::HttpTestServer;
using nurak::testing::RecordedRequest;
using namespace std::chrono_literals;

constexpr const char* kMouseKey = "NURAK_1_M7643_GamingMouse_1";

class UpdateMarkTest : public MainWindowTest {
  protected:
    UpdateMarkTest() {
        adjustOptions_ = [this](CMainWnd::Options& options) {
            options.updateServiceAddress = server_.BaseUrl() + "api/";
        };
    }

    // The service has a newer version for `newerKey` only, and answers
    // after `delay`.
    void Serve(const std::string& newerKey, std::chrono::milliseconds delay = {}) {
        server_.SetHandler([newerKey, delay](const RecordedRequest& r) {
            HttpTestResponse response;
            const bool newer = !newerKey.empty() && r.body.starts_with("app_key=" + newerKey + "&");
            response.body = newer ? R"({"name":"New","version":"9999","path":"http://h/x.run"})"
                                  : R"({"name":"Same","version":"0"})";
            response.delayBeforeReply = delay;
            return response;
        });
    }

    std::string SetButtonImage() {
        ui::CControlUI* button = window_->FindControl("setbtn");
        return button != nullptr ? button->GetForeImage() : "(no setbtn)";
    }

    HttpTestServer server_;
};

TEST_F(UpdateMarkTest, NewerFirmwareOfAnOpenedDeviceLightsTheMarkAndAsksForTheSettings) {
    Serve(kMouseKey);
    emu::DeviceOptions options;
    options.bcdDevice = 0x0105;
    Add(emu::Model::Mouse, options);
    TestMainWnd& window = Open();
    // The settings window that 3093 opens asks the service too; the
    // background check's requests are those before it.
    std::vector<RecordedRequest> requests;
    window.onSettingsRequest = [&] { requests = server_.Requests(); };
    Pass();

    ASSERT_TRUE(SpinUntil([&] { return SetButtonImage() == kNewVersionMark && window.settingsRequests == 1; }))
        << "image " << SetButtonImage() << ", 3093 seen " << window.settingsRequests << " times";
    // The check waited for the mouse to open: it was asked about with its version.
    ASSERT_EQ(requests.size(), 1u) << "the check ends at the first newer version";
    EXPECT_EQ(requests[0].body, std::string("app_key=") + kMouseKey + "&version=105" + std::string(1, '\0'));
    EXPECT_EQ(window.Device(kMouseItem)->LinkState(), devices::DeviceLinkState::Open);

    // The mark is a picture the skin has.
    const auto mark = ui::ParseImageString(kNewVersionMark);
    ASSERT_TRUE(mark.has_value());
    EXPECT_NE(window.GetPaintManager().GetImage(*mark, {32, 32}), nullptr) << mark->file;

    // 3094 clears the mark.
    ui::PostMessage(window.GetHWND(), kClearUpdateMarkMessage, 0, 0);
    EXPECT_TRUE(SpinUntil([&] { return SetButtonImage().empty(); }));
    EXPECT_EQ(window.settingsRequests, 1);
}

TEST_F(UpdateMarkTest, ACheckThatFindsNothingClearsTheMark) {
    Serve({});
    TestMainWnd& window = Open();
    // A mark from before; no device, so only the program is asked about.
    window.FindControl("setbtn")->SetForeImage(kNewVersionMark);
    Pass();
    ASSERT_TRUE(server_.WaitForRequests(1, 5000ms));
    EXPECT_TRUE(SpinUntil([&] { return SetButtonImage().empty(); })) << SetButtonImage();
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].body.starts_with("app_key=NURAK_0_ALL_ConfigTool_1&version=")) << requests[0].body;
    QApplication::processEvents();
    EXPECT_EQ(window.settingsRequests, 0);
}

TEST_F(UpdateMarkTest, ClosingWhileTheServiceIsSlowReturnsPromptly) {
    Serve("NURAK_0_ALL_ConfigTool_1", 30s);
    Open();
    Pass();
    ASSERT_TRUE(server_.WaitForRequests(1, 5000ms));

    const auto start = std::chrono::steady_clock::now();
    window_->DestroyWindow();
    QApplication::processEvents();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ measured ] closing the main window during a held update answer took %.2f ms\n", ms);
    EXPECT_LT(ms, 1000);
    window_.reset();
}

}  // namespace
}  // namespace nurak::app
