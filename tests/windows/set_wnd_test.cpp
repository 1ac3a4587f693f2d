// The settings window offscreen on the shipped skin, against an update
// service and download servers on loopback: the rows and their states, the
// progress of a download, closing during one, the language choice, and
// that nothing downloaded is ever started.

#include "windows/set_wnd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/trace.h"
#include "profile/data_places.h"
#include "support/file_text.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/combo.h"
#include "ui/list.h"
#include "ui/option.h"
#include "ui/resource_manager.h"
#include "ui/tab_layout.h"
#include "windows/held_download_server.h"
#include "windows/last_check.h"
#include "windows/update_info_list_item.h"

namespace nurak::ui {
namespace {

namespace fs = std::filesystem;
using nurak::testing::HeldDownloadServer;
using nurak::testing::HttpTestResponse;
using nurak::testing::HttpTestServer;
using nurak::testing::LayoutWindow;
using nurak::testing::ReadFileText;
using nurak::testing::RecordedRequest;
using nurak::testing::ScopedEnv;
using nurak::testing::TempDir;
using nurak::testing::UiDriver;
using nurak::testing::WriteFileText;
using update::UpdateEntry;
using Item = CUpdateInfoListItemUI;
using namespace std::chrono_literals;

// Runs the UI thread's events until `done` holds or the time is up (a hang
// guard, not a measurement).
bool SpinUntil(const std::function<bool()>& done, int limitMs = 10000) {
    // Each pass handles events for up to 10 ms and then waits 5 ms. At the deadline it returns
    // false, so the caller's ASSERT fails instead of the test hanging.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

// The process was not asked to quit: a new event loop still runs.
bool EventLoopStillRuns() {
    // The single-shot timer ends the loop with code 7. Any other result means something else ended
    // it first.
    QEventLoop loop;
    QTimer::singleShot(20, &loop, [&] { loop.exit(7); });
    return loop.exec() == 7;
}

// These are the product keys the service is asked about. KeyOf reads them back out of each request
// to choose the answer.
constexpr const char* kMouseKey = "NURAK_1_M7643_GamingMouse_1";
constexpr const char* kKeyboardKey = "NURAK_1_K126_GamingKeyboard_1";
constexpr const char* kHeadsetKey = "NURAK_1_CM6533_USBHeadset_1";
constexpr const char* kProgramKey = "NURAK_0_ALL_ConfigTool_1";

// Copies the model's row from the query table and overrides only the installed version.
UpdateEntry EntryOf(devices::ModelId id, uint32_t version) {
    UpdateEntry entry = update::UpdateQueryTable()[static_cast<size_t>(id)];
    entry.version = version;
    return entry;
}

// The program's own row, installed at version 120 unless told otherwise.
UpdateEntry ProgramEntry(uint32_t version = 120) {
    UpdateEntry entry = update::UpdateQueryTable()[update::kProgramUpdateRow];
    entry.version = version;
    return entry;
}

// The body must start with "app_key=" and have a '&' after it. "app_key=X&v=1" gives "X", taking 8
// characters after the prefix up to the '&'. Anything else gives "?", which no answer map holds,
// so Serve answers it with 404.
std::string KeyOf(const RecordedRequest& r) {
    const size_t end = r.body.find('&');
    return r.body.starts_with("app_key=") && end != std::string::npos ? r.body.substr(8, end - 8) : "?";
}

class SetWndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CPaintManagerUI::SetResourcePath(NURAK_SOURCE_DIR "/skin");
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("res.xml"));
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage("lang/en.xml"));
        profile::SetShippedDataFolder(NURAK_SOURCE_DIR "/data");
        main_ = std::make_unique<LayoutWindow>(R"(<Window size="400,300"><VerticalLayout/></Window>)", "MainWnd");
        main_->onMessage = [this](uint32_t msg, uintptr_t wParam, intptr_t, bool&) -> intptr_t {
            if (msg == 3089 || msg == 3094) mainMessages_.push_back({msg, wParam});
            return 0;
        };
        ASSERT_TRUE(main_->Open(400, 300));
    }

    // The settings window is parented to the main window, so it is destroyed first. Settle handles
    // the pending destruction before the shared resources are released.
    void TearDown() override {
        if (window_ != nullptr) window_->DestroyWindow();
        window_.reset();
        main_->DestroyWindow();
        LayoutWindow::Settle();
        CResourceManager::GetInstance()->Release();
        CPaintManagerUI::SetAllDPI(96);
    }

    // The service answers each product key with its text (a missing key: 404).
    void Serve(std::map<std::string, std::string> answers) {
        // The map is copied into the handler so the answers outlive this call. A known key gets
        // its text as the body, and any other key gets 404.
        service_.SetHandler([answers](const RecordedRequest& r) {
            HttpTestResponse response;
            const auto it = answers.find(KeyOf(r));
            if (it == answers.end())
                response.status = 404;
            else
                response.body = it->second;
            return response;
        });
    }

    // The window is pointed at the local service under "api/" unless an address is given. The
    // downloads go to a temp folder. The opener only records paths, so the tests can prove nothing
    // downloaded is ever started.
    CSetWnd& Open(const std::vector<UpdateEntry>& entries, std::optional<std::string> address = {},
                  int languageIndex = 1) {
        CSetWnd::Options options;
        options.serviceAddress = address.value_or(service_.BaseUrl() + "api/");
        options.downloadFolder = downloads_;
        options.lastCheckFile = lastCheck_;
        options.opener = [this](const fs::path& path) {
            opened_.push_back(path);
            return true;
        };
        window_ = std::make_unique<CSetWnd>(options);
        window_->SetMainWindow(main_->GetHWND());
        window_->SetLanguageIndex(languageIndex);
        window_->SetUpdateEntries(entries);
        EXPECT_NE(window_->Create(main_->GetHWND(), "SetWnd", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, CSetWnd::kWidth,
                                  CSetWnd::kHeight),
                  0u)
            << window_->GetSkinError();
        window_->ShowWindow(true, false);
        // A negative state means the window has not finished initialising yet.
        EXPECT_TRUE(SpinUntil([&] { return window_->GetState() >= 0; })) << "windowinit";
        return *window_;
    }

    // Waits for the check to end.
    bool Checked() {
        // Both conditions are needed, because the state can leave checking while worker threads
        // are still finishing.
        return SpinUntil([&] { return window_->GetState() != CSetWnd::kStateChecking && window_->WorkersIdle(); });
    }

    CControlUI* Control(const char* name) { return window_->FindControl(name); }
    bool Shown(const char* name) {
        CControlUI* c = Control(name);
        return c != nullptr && c->IsVisible();
    }
    std::string StatusText() { return Control("Update_Status_text")->GetText(); }
    static std::string RowStatusText(Item* row) { return row->Part("update_status_text")->GetText(); }
    // Page 0 is the list of rows and page 1 is the confirmation step.
    int Page() { return dynamic_cast<CTabLayoutUI*>(Control("get_update_tab_layout"))->GetCurSel(); }

    // Ticked rows go: "update_fw_and_ap" and then "update_OK_btn", as the user clicks them.
    void StartDownloads() {
        UiDriver::Click(Control("update_fw_and_ap"));
        ASSERT_EQ(Page(), 1);
        UiDriver::Click(Control("update_OK_btn"));
        EXPECT_EQ(Page(), 0);
    }

    struct MainMessage {
        uint32_t msg;
        uintptr_t wParam;
    };

    // Members are built in declaration order, so dir_ exists before the ScopedEnv members and
    // paths below use it. The XDG variables keep the window's data and cache files inside the temp
    // folder.
    TempDir dir_{"nurak-setwnd"};
    ScopedEnv dataHome_{"XDG_DATA_HOME", (dir_.path() / "data").c_str()};
    ScopedEnv cacheHome_{"XDG_CACHE_HOME", (dir_.path() / "cache").c_str()};
    const fs::path downloads_ = dir_.path() / "downloads";
    const fs::path lastCheck_ = dir_.path() / "data" / "updatetime.config";
    HttpTestServer service_;
    std::unique_ptr<LayoutWindow> main_;
    std::unique_ptr<CSetWnd> window_;
    std::vector<MainMessage> mainMessages_;
    std::vector<fs::path> opened_;
};

// The mouse is offered 0106 over its installed 0105. The keyboard's 0200 equals what is installed.
// The headset's answer has no name, so it counts as no answer. The program's 120 matches. The
// mousepad has version 0, so five entries give four rows.
TEST_F(SetWndTest, RowsShowWhatTheServiceSaidAboutEachProduct) {
    Serve({
        {kMouseKey, R"({"name":"M","version":"0106","version_name":"1.06","path":"https://dl.example/fw/Mouse%20FW%201.06.bin"})"},
        {kKeyboardKey, R"({"name":"K","version":"0200"})"},
        {kHeadsetKey, R"({"version":"0200"})"},  // no name: no answer
        {kProgramKey, R"({"name":"P","version":"120","version_name":"Ver1.2"})"},
    });
    // The mousepad has no version: it is not asked about and gets no row.
    CSetWnd& window = Open({EntryOf(devices::ModelId::Mouse, 0x0105), EntryOf(devices::ModelId::Keyboard, 0x0200),
                            EntryOf(devices::ModelId::MousePad, 0), EntryOf(devices::ModelId::Headset, 0x0101),
                            ProgramEntry()});
    ASSERT_EQ(window.RowCount(), 4u);
    // Before any answer every row is being checked, and says so.
    for (size_t k = 0; k < window.RowCount(); ++k) {
        // Only rows still checking are tested here, because answers can already have arrived.
        if (window.Row(k)->GetStatus() == Item::kChecking) {
            EXPECT_EQ(RowStatusText(window.Row(k)), "Checking…") << k;
            EXPECT_FALSE(window.Row(k)->IsTickEnabled()) << k;
        }
    }
    ASSERT_TRUE(Checked());

    struct Expected {
        const char* name;
        const char* installed;
        const char* offered;
        int status;
        const char* text;
        bool ticked;
        bool tickEnabled;
    };
    const Expected rows[] = {
        {"Gaming Mouse", "V0105", "V0106", Item::kNewVersion, "New version", true, true},
        {"Gaming Keyboard", "V0200", "", Item::kCurrent, "Up to date", false, false},
        {"USB Headset", "V0101", "", Item::kNoAnswer, "Not checked", false, false},
        {"Brakk 400100 Gaming Mouse", "V120", "", Item::kCurrent, "Up to date", false, false},
    };
    for (size_t k = 0; k < 4; ++k) {
        Item* row = window.Row(k);
        const Expected& e = rows[k];
        EXPECT_EQ(row->GetProductName(), e.name) << k;
        EXPECT_EQ(row->GetInstalledVersion(), e.installed) << e.name;
        EXPECT_EQ(row->GetNewVersion(), e.offered) << e.name;
        // updateRev is shown exactly when a new version was offered, that is, when its text is
        // non-empty.
        EXPECT_EQ(row->Part("updateRev")->IsVisible(), *e.offered != '\0') << e.name;
        EXPECT_EQ(row->GetStatus(), e.status) << e.name;
        EXPECT_EQ(RowStatusText(row), e.text) << e.name;
        EXPECT_EQ(row->IsTicked(), e.ticked) << e.name;
        EXPECT_EQ(row->IsTickEnabled(), e.tickEnabled) << e.name;
    }
    // The installer's name comes from its address, in the download folder.
    EXPECT_EQ(window.Row(0)->GetDownloadAddress(), "https://dl.example/fw/Mouse%20FW%201.06.bin");
    // The file name is the address's last segment with the percent-escapes decoded:
    // "Mouse%20FW%201.06.bin" becomes "Mouse FW 1.06.bin".
    EXPECT_EQ(window.Row(0)->GetLocalFile(), downloads_ / "Mouse FW 1.06.bin");

    EXPECT_EQ(window.GetState(), CSetWnd::kStateUpdatesFound);
    EXPECT_EQ(StatusText(), "Updates are available.");
    EXPECT_TRUE(Shown("update_status_image"));
    EXPECT_FALSE(Shown("update_status_ring"));
    EXPECT_TRUE(Shown("update_fw_and_ap"));
    EXPECT_TRUE(Control("update_fw_and_ap")->IsEnabled());
    // Every product was asked and answered, so today is stored as the last check.
    EXPECT_EQ(update::ReadLastCheckDate(lastCheck_).value_or("(none)"), update::TodayText());
    LayoutWindow::Settle();
    // Settle delivers any posted messages before the list is checked.
    EXPECT_TRUE(mainMessages_.empty()) << "neither a language choice nor the all-current message";

    // Clearing the only tick takes the button away; ticking brings it back.
    UiDriver::Click(window.Row(0)->CheckBox());
    EXPECT_FALSE(window.Row(0)->IsTicked());
    EXPECT_FALSE(Shown("update_fw_and_ap"));
    UiDriver::Click(window.Row(0)->CheckBox());
    EXPECT_TRUE(Shown("update_fw_and_ap"));
    EXPECT_TRUE(opened_.empty());
}

// Today is stored whenever the service was reached, even if one answer lacked a name. When nothing
// listens, the earlier date stays, or no file is created. Only an all-current result sends 3094.
// LastCheckDate reports the date from before this check.
TEST_F(SetWndTest, StateAndLastCheckDateFollowTheAnswers) {
    struct Case {
        const char* what;
        bool service;          // false: nothing listens
        bool mouseAnswers;     // else the mouse's answer has no name
        const char* previous;  // stored before, nullptr: no file
        int state;
        const char* text;
        const char* storedAfter;  // nullptr: no file; "today"
        bool allCurrentSent;
    };
    const Case cases[] = {
        {"all current", true, true, "2020-1-2", CSetWnd::kStateAllCurrent,
         "Everything is up to date. Previous check: 2020-1-2", "today", true},
        {"all current, first check", true, true, nullptr, CSetWnd::kStateAllCurrent, "Everything is up to date.",
         "today", true},
        {"one unanswered", true, false, "2020-1-2", CSetWnd::kStateNoConnection,
         "The update service did not answer for every product.", "today", false},
        {"no service", false, true, "2020-1-2", CSetWnd::kStateNoConnection,
         "The update service did not answer for every product.", "2020-1-2", false},
        {"no service, never checked", false, true, nullptr, CSetWnd::kStateNoConnection,
         "The update service did not answer for every product.", nullptr, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a known file: either none, or the given earlier date.
        fs::remove(lastCheck_);
        if (c.previous != nullptr) {
            ASSERT_TRUE(update::WriteLastCheckDate(lastCheck_, c.previous));
        }
        Serve({{kMouseKey, c.mouseAnswers ? R"({"name":"M","version":"0105"})" : R"({"version":"0105"})"},
               {kProgramKey, R"({"name":"P","version":"120"})"}});
        mainMessages_.clear();
        // Nothing listens on an unused loopback port, so the connection is refused at once.
        const std::string address =
            c.service ? service_.BaseUrl() + "api/"
                      : "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort()) + "/api/";
        CSetWnd& window = Open({EntryOf(devices::ModelId::Mouse, 0x0105), ProgramEntry()}, address);
        ASSERT_TRUE(Checked()) << c.what;
        EXPECT_EQ(window.GetState(), c.state) << c.what;
        EXPECT_EQ(StatusText(), c.text) << c.what;
        EXPECT_EQ(window.LastCheckDate(), c.previous != nullptr ? c.previous : "") << c.what;
        const std::optional<std::string> stored = update::ReadLastCheckDate(lastCheck_);
        if (c.storedAfter == nullptr) {
            EXPECT_FALSE(fs::exists(lastCheck_)) << c.what;
        } else {
            EXPECT_EQ(stored.value_or("(none)"),
                      std::string(c.storedAfter) == "today" ? update::TodayText() : c.storedAfter)
                << c.what;
        }
        LayoutWindow::Settle();
        bool sent = false;
        // Counts any 3094 among the recorded messages.
        for (const MainMessage& m : mainMessages_) sent = sent || m.msg == 3094;
        EXPECT_EQ(sent, c.allCurrentSent) << c.what;
        EXPECT_FALSE(Shown("update_fw_and_ap")) << c.what;
        // Each case opens a fresh window against the new answers.
        window_->DestroyWindow();
        window_.reset();
    }
}

// The body is 100 KiB filled with i % 251, so any missing or misplaced byte changes the content.
// The held server sends 25 KiB and then waits, which is exactly 25% of the file.
class HeldDownloadTest : public SetWndTest {
  protected:
    static std::string Body() {
        std::string body(100 * 1024, '\0');
        for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 251);
        return body;
    }
    CSetWnd& OpenWithOffer() {
        Serve({{kMouseKey, R"({"name":"M","version":"0106","path":")" + held_.Url("fw/Mouse%20FW.bin") + "\"}"},
               {kProgramKey, R"({"name":"P","version":"120"})"}});
        CSetWnd& window = Open({EntryOf(devices::ModelId::Mouse, 0x0105), ProgramEntry()});
        EXPECT_TRUE(Checked());
        EXPECT_EQ(window.Row(0)->GetStatus(), Item::kNewVersion);
        return window;
    }

    // body_ is declared before held_, so it is built before held_ is constructed from it.
    const std::string body_ = Body();
    HeldDownloadServer held_{body_, 25 * 1024};
};

TEST_F(HeldDownloadTest, ProgressThenTheFileIsOfferedAndOpenedOnlyOnClick) {
    CSetWnd& window = OpenWithOffer();
    Item* row = window.Row(0);
    const fs::path file = downloads_ / "Mouse FW.bin";
    ASSERT_EQ(row->GetLocalFile(), file);
    StartDownloads();
    EXPECT_EQ(window.GetState(), CSetWnd::kStateDownloading);
    EXPECT_EQ(StatusText(), "Downloading updates…");
    EXPECT_FALSE(Control("update_fw_and_ap")->IsEnabled());

    // A quarter arrived and the rest is held: the row shows exactly that.
    ASSERT_TRUE(held_.WaitUntilHolding(5000ms));
    // 25 KiB of 100 KiB arrived, so 25% is expected.
    ASSERT_TRUE(SpinUntil([&] { return row->GetProgress() == 25; })) << row->GetProgressText();
    EXPECT_EQ(row->GetStatus(), Item::kDownloading);
    EXPECT_EQ(RowStatusText(row), "Downloading");
    EXPECT_EQ(row->GetProgressText(), "25%");
    EXPECT_TRUE(row->Part("update_status_ing")->IsVisible());
    EXPECT_TRUE(row->Part("update_progress_value")->IsVisible());
    // The partial data must not appear under the installer's final name.
    EXPECT_FALSE(fs::exists(file)) << "no file under the installer's name before it is complete";

    held_.Release();
    ASSERT_TRUE(SpinUntil([&] { return row->GetStatus() == Item::kDownloaded && window.WorkersIdle(); }));
    EXPECT_EQ(window.GetState(), CSetWnd::kStateDownloaded);
    EXPECT_EQ(RowStatusText(row), "Downloaded");
    EXPECT_TRUE(ReadFileText(file) == body_) << "the file holds what was served";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // None of the three execute bits may be set on the saved file.
    EXPECT_EQ(info.st_mode & 0111, 0u) << "an installer is not made executable";
    EXPECT_TRUE(row->Part("update_status_ok")->IsVisible());
    EXPECT_FALSE(row->Part("update_status_ing")->IsVisible());
    ASSERT_TRUE(row->Part(Item::kOpenButton)->IsVisible());
    ASSERT_TRUE(row->Part(Item::kFolderButton)->IsVisible());
    EXPECT_TRUE(opened_.empty()) << "nothing is opened until the user asks";

    // Both buttons go through the opener: the first call gets the file, the second the download
    // folder.
    UiDriver::Click(row->Part(Item::kOpenButton));
    UiDriver::Click(row->Part(Item::kFolderButton));
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_EQ(opened_[0], file);
    EXPECT_EQ(opened_[1], downloads_);

    // The file went away meanwhile: the row can be downloaded again instead.
    fs::remove(file);
    // The opener is not called for a missing file. The row turns failed and stays ticked, so the
    // download button comes back.
    UiDriver::Click(row->Part(Item::kOpenButton));
    EXPECT_EQ(opened_.size(), 2u);
    EXPECT_EQ(row->GetStatus(), Item::kFailed);
    EXPECT_TRUE(row->IsTicked());
    EXPECT_TRUE(Shown("update_fw_and_ap"));
}

TEST_F(HeldDownloadTest, ClosingDuringADownloadStopsItAndLeavesNoFile) {
    CSetWnd& window = OpenWithOffer();
    StartDownloads();
    ASSERT_TRUE(held_.WaitUntilHolding(5000ms));
    ASSERT_TRUE(SpinUntil([&] { return window.Row(0)->GetProgress() == 25; }));

    // The server holds the rest for ever: the window closes only because
    // closing cuts the transfer.
    const WindowHandle handle = window.GetHWND();
    // The handle is kept because the window object is gone after it closes; FromHandle gives
    // nullptr once it is destroyed.
    const auto start = std::chrono::steady_clock::now();
    UiDriver::Click(Control("closebtn"));
    ASSERT_TRUE(SpinUntil([&] { return CWindowWnd::FromHandle(handle) == nullptr; }, 5000));
    // Left to itself the transfer would end only at the client's 30 s stall
    // limit; well below that means the close cut it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(held_.WaitUntilClientLeft(5000ms));
    // Closing removes both the finished name and any partial file, leaving the folder empty.
    EXPECT_TRUE(fs::is_empty(downloads_)) << "neither the installer nor its partial file is left";
    EXPECT_NE(CWindowWnd::FromHandle(main_->GetHWND()), nullptr);
    // Only the settings window closed: the main window remains and the event loop is still
    // running.
    EXPECT_TRUE(EventLoopStillRuns()) << "closing the settings ends only the settings";
}

// The check requests go to /api/updates. The mouse is offered the service's own fw.bin. The first
// GET gets 503 and every later GET gets the body, while `gets` counts the GETs.
TEST_F(SetWndTest, AFailedDownloadCanBeChosenAgain) {
    int gets = 0;
    const std::string body(3000, 'f');
    service_.SetHandler([&](const RecordedRequest& r) {
        HttpTestResponse response;
        if (r.target == "/api/updates") {
            response.body = KeyOf(r) == kMouseKey
                                ? R"({"name":"M","version":"0106","path":")" + service_.BaseUrl() + "fw.bin\"}"
                                : R"({"name":"P","version":"120"})";
        } else if (r.method == "GET" && ++gets == 1) {
            response.status = 503;
        } else {
            response.body = body;
        }
        return response;
    });
    CSetWnd& window = Open({EntryOf(devices::ModelId::Mouse, 0x0105), ProgramEntry()});
    ASSERT_TRUE(Checked());
    Item* row = window.Row(0);
    StartDownloads();
    // After the failure the row is ticked and can be ticked again, the window is back to updates
    // found, and no file remains.
    ASSERT_TRUE(SpinUntil([&] { return row->GetStatus() == Item::kFailed && window.WorkersIdle(); }));
    EXPECT_EQ(RowStatusText(row), "Download failed");
    EXPECT_TRUE(row->IsTicked());
    EXPECT_TRUE(row->IsTickEnabled());
    EXPECT_TRUE(Shown("update_fw_and_ap"));
    EXPECT_TRUE(Control("update_fw_and_ap")->IsEnabled());
    EXPECT_EQ(window.GetState(), CSetWnd::kStateUpdatesFound);
    EXPECT_FALSE(fs::exists(row->GetLocalFile()));

    StartDownloads();
    ASSERT_TRUE(SpinUntil([&] { return row->GetStatus() == Item::kDownloaded && window.WorkersIdle(); }));
    EXPECT_EQ(ReadFileText(row->GetLocalFile()), body);
    // One failed GET and one successful GET; the check requests are not counted.
    EXPECT_EQ(gets, 2);
    EXPECT_TRUE(opened_.empty());
}

// Both offers point at a port where nothing listens. The keyboard is unticked first, so only the
// mouse is tried.
TEST_F(SetWndTest, AnUntickedOfferIsLeftAloneByTheDownload) {
    const std::string nowhere = "https://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
    Serve({{kMouseKey, R"({"name":"M","version":"0106","path":")" + nowhere + "/m.bin\"}"},
           {kKeyboardKey, R"({"name":"K","version":"0300","path":")" + nowhere + "/k.bin\"}"},
           {kProgramKey, R"({"name":"P","version":"120"})"}});
    CSetWnd& window = Open(
        {EntryOf(devices::ModelId::Mouse, 0x0105), EntryOf(devices::ModelId::Keyboard, 0x0200), ProgramEntry()});
    ASSERT_TRUE(Checked());
    UiDriver::Click(window.Row(1)->CheckBox());
    ASSERT_FALSE(window.Row(1)->IsTicked());
    // The mouse's address cannot be reached: it fails; the keyboard is not tried.
    StartDownloads();
    ASSERT_TRUE(SpinUntil([&] { return window.Row(0)->GetStatus() == Item::kFailed && window.WorkersIdle(); }));
    EXPECT_EQ(window.Row(1)->GetStatus(), Item::kNewVersion);
    // An unticked row cannot be ticked while the round runs.
    EXPECT_FALSE(window.Row(1)->IsTickEnabled()) << "left out of this round";
}

TEST_F(SetWndTest, SystemCloseEndsOnlyThisWindow) {
    Serve({{kProgramKey, R"({"name":"P","version":"120"})"}});
    CSetWnd& window = Open({ProgramEntry()});
    const WindowHandle handle = window.GetHWND();
    // The close command is posted rather than sent, so it arrives through the event loop.
    window.PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(SpinUntil([&] { return CWindowWnd::FromHandle(handle) == nullptr; }));
    EXPECT_TRUE(EventLoopStillRuns());
    EXPECT_NE(CWindowWnd::FromHandle(main_->GetHWND()), nullptr);
}

// The combo is filled from the shipped Language.config and starts at the index given to Open.
TEST_F(SetWndTest, TheLanguageChoiceGoesToTheMainWindow) {
    Serve({{kProgramKey, R"({"name":"P","version":"120"})"}});
    ASSERT_TRUE(update::WriteLastCheckDate(lastCheck_, "2020-1-2"));
    CSetWnd& window = Open({ProgramEntry()}, {}, 1);
    auto* combo = dynamic_cast<CComboUI*>(Control("Language_combox_info"));
    ASSERT_NE(combo, nullptr);
    // One item per language of Language.config, named by its language text.
    ASSERT_EQ(combo->GetCount(), 2);
    EXPECT_EQ(combo->GetItemAt(0)->GetText(), "简体中文");
    EXPECT_EQ(combo->GetItemAt(1)->GetText(), "English");
    EXPECT_EQ(combo->GetCurSel(), 1);
    ASSERT_TRUE(Checked());
    ASSERT_EQ(window.GetState(), CSetWnd::kStateAllCurrent);
    LayoutWindow::Settle();
    // Selecting the starting index while opening must not send 3089.
    for (const MainMessage& m : mainMessages_) EXPECT_NE(m.msg, 3089u) << "opening chose nothing";

    // The user picks the first language: the main window is told its index.
    mainMessages_.clear();
    // A selection made as a user would make it sends 3089 with the chosen index in wParam.
    ASSERT_TRUE(combo->SelectItem(0, false, true));
    LayoutWindow::Settle();
    ASSERT_EQ(mainMessages_.size(), 1u);
    EXPECT_EQ(mainMessages_[0].msg, 3089u);
    EXPECT_EQ(mainMessages_[0].wParam, 0u);
    EXPECT_EQ(window.GetLanguageIndex(), 0);

    // The main window applies it and says so: the state text follows.
    ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage("lang/zh_CN.xml"));
    CResourceManager::GetInstance()->ReloadText();
    window.SendMessage(3089, 0, 0);
    EXPECT_EQ(StatusText(), "所有产品均为最新版本。上次检查：2020-1-2");
    EXPECT_EQ(RowStatusText(window.Row(0)), "已是最新");
}

// An unsupported 100 DPI is traced and 96 is used instead. 144 is accepted, and the window is 945
// wide at that setting.
TEST_F(SetWndTest, AnUnknownDpiIsReportedAnd96Used) {
    Serve({{kProgramKey, R"({"name":"P","version":"120"})"}});
    CSetWnd& window = Open({ProgramEntry()});
    std::string traced;
    trace::SetEnabled(true);
    trace::SetSink([&](std::string_view text) { traced += std::string(text); });
    window.SetDpi(100);
    trace::SetSink(nullptr);
    trace::SetEnabled(false);
    EXPECT_NE(traced.find("SET_WND DPI SET ERROR"), std::string::npos);
    EXPECT_EQ(window.GetPaintManager().GetDPIObj()->GetDPI(), 96);
    window.SetDpi(144);
    EXPECT_EQ(window.GetPaintManager().GetDPIObj()->GetDPI(), 144);
    EXPECT_EQ(window.GetWindowRect().width(), 945);
}

TEST_F(SetWndTest, EveryTextOfTheWindowIsInBothLanguages) {
    // The keys the program sets, to which every translated text and tooltip of both layouts is
    // added below.
    std::vector<std::string> keys = {
        // Row statuses and window states, set by the program.
        "LessUpdateText", "NeedUpdateText", "DownloadWaitText", "DownloadIngText", "DownloadOkText", "UpdateIngText",
        "UpdateOkText", "UpdateFailText", "NoServiceText", "GetUpdateInfoText", "HaveUpdateInfoText",
        "NoUpdateInfoText", "ISUpdateINGText", "UpdateIsLastText", "UpdateIsLastNoDateText", "DownloadDoneInfoText",
        "Language_zh_CN", "Language_en"};
    // And every language text of the two layouts.
    const std::regex element(R"re(<[A-Za-z]+\s[^>]*resourcetext="true"[^>]*>)re");
    const std::regex attribute(R"re(\s(text|tooltip)="([^"]+)")re");
    for (const char* layout : {"setwnd.xml", "XML/CustomControlXML/device_Update_list_item.xml"}) {
        const std::string text = ReadFileText(fs::path(NURAK_SOURCE_DIR "/skin") / layout);
        ASSERT_FALSE(text.empty()) << layout;
        for (std::sregex_iterator e(text.begin(), text.end(), element), end; e != end; ++e) {
            const std::string tag = e->str();
            for (std::sregex_iterator a(tag.begin(), tag.end(), attribute); a != end; ++a) keys.push_back((*a)[2]);
        }
    }
    // The 18 fixed keys alone cannot pass this, so a regex that matched nothing would fail here.
    EXPECT_GT(keys.size(), 30u) << "the layouts were read";
    for (const char* language : {"lang/en.xml", "lang/zh_CN.xml"}) {
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage(language));
        for (const std::string& key : keys) {
            const std::string shown = CResourceManager::GetInstance()->GetText(key);
            // A result equal to the key is treated as missing from that language file.
            EXPECT_NE(shown, key) << key << " is missing from " << language;
            EXPECT_FALSE(shown.empty()) << key << " in " << language;
        }
    }
}

// The row control on its own, in every status.
TEST_F(SetWndTest, EachRowStatusHasItsLook) {
    // A single row added to a bare list, with no settings window around it.
    LayoutWindow list(R"(<Window size="600,120"><List name="rows"/></Window>)");
    ASSERT_TRUE(list.Open(600, 120));
    auto* item = new Item;
    list.Find<CListUI>("rows")->Add(item);
    ASSERT_TRUE(item->GetLayoutError().empty()) << item->GetLayoutError();
    EXPECT_EQ(item->GetFixedHeight(), 50);
    EXPECT_EQ(item->GetClass(), "UpdateInfoListItemUI");

    // The colours are ARGB with full alpha.
    constexpr UiColor kWhite = 0xFFFFFFFF;
    constexpr UiColor kBlue = 0xFF0099FF;
    struct Look {
        int status;
        const char* text;
        bool progress;
        bool done;
        bool tickEnabled;
        UiColor colour;
        UiColor disabledColour;
        bool fileButtons;
    };
    const Look looks[] = {
        {Item::kChecking, "Checking…", false, false, false, kWhite, 0xFF666666, false},
        {Item::kNewVersion, "New version", false, false, true, kBlue, 0xFF0078C8, false},
        {Item::kNewVersionToo, "New version", false, false, true, kBlue, 0xFF0078C8, false},
        {Item::kWaiting, "Waiting", false, false, false, kBlue, 0xFF0078C8, false},
        {Item::kDownloading, "Downloading", true, false, false, kBlue, 0xFF0078C8, false},
        {Item::kDownloaded, "Downloaded", false, true, false, kBlue, 0xFF0078C8, true},
        {Item::kInstalling, "Installing", true, false, false, kBlue, 0xFF0078C8, false},
        {Item::kCurrent, "Up to date", false, false, false, kWhite, 0xFF666666, false},
        {Item::kFailed, "Download failed", false, false, true, kBlue, 0xFF0078C8, false},
        {Item::kNoAnswer, "Not checked", false, false, false, 0xFFE4A02E, 0xFF9C7428, false},
    };
    // Every status is set in turn on the same row, so each look must also clear whatever the
    // previous status showed.
    for (const Look& l : looks) {
        item->SetStatus(l.status);
        EXPECT_EQ(item->GetStatus(), l.status);
        EXPECT_EQ(RowStatusText(item), l.text) << l.status;
        EXPECT_EQ(item->Part("update_status_ing")->IsVisible(), l.progress) << l.status;
        EXPECT_EQ(item->Part("update_progress_value")->IsVisible(), l.progress) << l.status;
        EXPECT_EQ(item->Part("update_status_ok")->IsVisible(), l.done) << l.status;
        EXPECT_EQ(item->IsTickEnabled(), l.tickEnabled) << l.status;
        EXPECT_EQ(item->CheckBox()->GetTextColor(), l.colour) << l.status;
        EXPECT_EQ(item->CheckBox()->GetDisabledTextColor(), l.disabledColour) << l.status;
        EXPECT_EQ(item->Part("update_status_text")->GetTextColor(), l.colour) << l.status;
        EXPECT_EQ(item->Part(Item::kOpenButton)->IsVisible(), l.fileButtons) << l.status;
        EXPECT_EQ(item->Part(Item::kFolderButton)->IsVisible(), l.fileButtons) << l.status;
    }

    // The status a row has already changes nothing: a download's progress stays.
    item->SetStatus(Item::kDownloading);
    item->SetProgress(40);
    // Setting the status the row already has keeps the progress at 40.
    item->SetStatus(Item::kDownloading);
    EXPECT_EQ(item->GetProgress(), 40);
    EXPECT_EQ(item->GetProgressText(), "40%");
    // A byte count replaces the percentage: 300 * 1024 bytes shows as "300 KB".
    item->SetProgressBytes(300 * 1024);
    EXPECT_EQ(item->GetProgressText(), "300 KB");

    // The new version shows only with a text.
    item->SetNewVersion("V0106");
    // The new version label shows only while it has text.
    EXPECT_TRUE(item->Part("updateRev")->IsVisible());
    item->SetNewVersion("");
    EXPECT_FALSE(item->Part("updateRev")->IsVisible());
    list.DestroyWindow();
}

}  // namespace
}  // namespace nurak::ui
