// nurakctl capture run as its own process: on a private Xvfb with keys and
// clicks injected by xdotool, and without any display.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/run_program.h"
#include "support/scoped_env.h"
#include "support/xvfb_server.h"

namespace nurak {
namespace {

using testing::ChildProcess;
using testing::RunProgram;
using testing::ScopedEnv;
using testing::XvfbServer;

// Runs the built nurakctl capture command as a child process and checks what it prints on standard
// output, one JSON object per line for each captured key or mouse event. One Xvfb server is
// started for the whole suite, and each fixture test points DISPLAY at it for its own duration. A
// fixture test starts the capture, waits for the "capturing with" notice on standard error,
// injects input with xdotool, and then ends the child by a signal, a typed Ctrl+C or its own time
// limit. The two tests outside the fixture need no display: they check the window-only fallback
// and the usage errors.
const std::string kCtl = NURAK_CTL_PROGRAM;

// Splits text at each '\n'. A trailing piece with no newline is dropped, so a line the child had
// not finished writing is not compared, and an empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Fixture sharing one Xvfb server across the suite. Start is given skipReason_, and a non-empty
// reason makes every test of the suite skip in SetUp instead of failing.
class CaptureCliTest : public ::testing::Test {
  protected:
    // Runs once, before the first SetUp; the server lives until TearDownTestSuite deletes it.
    static void SetUpTestSuite() {
        server_ = new XvfbServer;
        server_->Start(skipReason_);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        // A missing X server is reported as a skip with the reason Start gave, so machines without
        // Xvfb still pass the suite.
        if (!skipReason_.empty()) GTEST_SKIP() << "no X server for the capture tests: " << skipReason_;
        xdotool_ = testing::FindProgram("xdotool");
        if (xdotool_.empty()) GTEST_SKIP() << "xdotool is not installed: nothing can inject input";
        // display_ is an optional so DISPLAY is set only after both skip checks pass; the
        // ScopedEnv keeps DISPLAY aimed at the private server for this test alone.
        display_.emplace("DISPLAY", server_->display().c_str());
    }

    // Starts nurakctl capture and waits until it holds the capture.
    void StartCapture(const std::vector<std::string>& extra = {}) {
        // Extra arguments such as --mode or --seconds follow the "capture" word.
        std::vector<std::string> args = {"capture"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(child_.Start(kCtl, args));
        // Waits up to 10000 for the notice on standard error, so xdotool input is injected only
        // after the capture is held; the child's standard error is printed if it never comes.
        ASSERT_TRUE(child_.WaitForOutput(
            [](const std::string&, const std::string& err) {
                return err.find("capturing with") != std::string::npos;
            },
            10000))
            << child_.err();
    }

    // Runs xdotool to completion and fails the test on a nonzero exit, showing xdotool's standard
    // error.
    void Xdotool(const std::vector<std::string>& args) {
        const auto result = RunProgram(xdotool_, args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    // Matches the line followed by "\n", so only a whole line on standard output counts, not the
    // start of one still being written; gives up after 5000.
    bool WaitForLine(const std::string& line) {
        return child_.WaitForOutput(
            [&](const std::string& out, const std::string&) {
                return out.find(line + "\n") != std::string::npos;
            },
            5000);
    }

    // Static inline so the static suite hooks can reach them; every test shares the same server
    // and skip reason.
    static inline XvfbServer* server_ = nullptr;
    static inline std::string skipReason_;
    std::string xdotool_;
    std::optional<ScopedEnv> display_;
    ChildProcess child_;
};

TEST_F(CaptureCliTest, PrintsEachKeyAndClickAsAJsonLineUntilInterrupted) {
    // No --mode is given, so the mode reported on standard error is the command's default.
    StartCapture();
    EXPECT_NE(child_.err().find("mode 0x4 (x11)"), std::string::npos) << child_.err();
    // One key press of "a", a move to 30,40, a click of button 1 and a click of button 9, all in
    // one xdotool run.
    Xdotool({"key", "a", "mousemove", "30", "40", "click", "1", "click", "9"});
    const std::string last =
        R"({"message":"WM_HOOK_KEY_MSMACRO_MSG","wparam":524,"x":30,"y":40,"xbutton":2})";
    // Waiting for the last expected line makes sure every earlier line is printed before the
    // signal is sent.
    ASSERT_TRUE(WaitForLine(last)) << child_.out();
    child_.Signal(SIGINT);
    // An interrupt by SIGINT is a normal end for the command: the exit code must be 0.
    EXPECT_EQ(child_.Wait(10000), 0) << child_.err();
    // Seven lines in order: "a" down and up (flags 128 on the release), the move as wparam 512,
    // button 1 as 513 and 514, and button 9 as 523 and 524 with xbutton 2, each mouse line at
    // 30,40.
    EXPECT_EQ(Lines(child_.out()),
              (std::vector<std::string>{
                  R"({"message":"WM_HOOK_KEY_KBMACRO_MSG","wparam":256,"vk":65,"scan":30,"flags":0})",
                  R"({"message":"WM_HOOK_KEY_KBMACRO_MSG","wparam":257,"vk":65,"scan":30,"flags":128})",
                  R"({"message":"WM_HOOK_KEY_MSMACRO_MSG","wparam":512,"x":30,"y":40,"xbutton":0})",
                  R"({"message":"WM_HOOK_KEY_MSMACRO_MSG","wparam":513,"x":30,"y":40,"xbutton":0})",
                  R"({"message":"WM_HOOK_KEY_MSMACRO_MSG","wparam":514,"x":30,"y":40,"xbutton":0})",
                  R"({"message":"WM_HOOK_KEY_MSMACRO_MSG","wparam":523,"x":30,"y":40,"xbutton":2})",
                  last,
              }));
}

// The capture holds the keyboard, so the terminal never sees Ctrl+C; the
// command ends on it by itself.
TEST_F(CaptureCliTest, CtrlCTypedAnywhereEndsTheCapture) {
    // Mode 1 names each key line WM_HOOK_KEY_SINGLEKEY_MSG.
    StartCapture({"--mode", "1"});
    Xdotool({"key", "ctrl+c"});
    // No signal is sent: the child must end by itself on the injected Ctrl+C and exit 0.
    EXPECT_EQ(child_.Wait(10000), 0) << child_.err();
    // Only the two key presses are printed, ctrl (vk 162) then c (vk 67); the command ends before
    // any release is printed.
    EXPECT_EQ(Lines(child_.out()),
              (std::vector<std::string>{
                  R"({"message":"WM_HOOK_KEY_SINGLEKEY_MSG","wparam":256,"vk":162,"scan":29,"flags":0})",
                  R"({"message":"WM_HOOK_KEY_SINGLEKEY_MSG","wparam":256,"vk":67,"scan":46,"flags":0})",
              }));
}

TEST_F(CaptureCliTest, AModeWithoutMouseMessagePrintsOnlyKeys) {
    // Mode 0x100 captures no mouse messages, so the click between the two keys prints nothing and
    // the key lines carry the name WM_HOOK_MOU_SINGLEKEY_MSG.
    StartCapture({"--mode", "0x100"});
    Xdotool({"key", "b", "click", "1", "key", "c"});
    const std::string last =
        R"({"message":"WM_HOOK_MOU_SINGLEKEY_MSG","wparam":257,"vk":67,"scan":46,"flags":128})";
    ASSERT_TRUE(WaitForLine(last)) << child_.out();
    // SIGTERM ends the command with exit code 0 just as SIGINT does.
    child_.Signal(SIGTERM);
    EXPECT_EQ(child_.Wait(10000), 0) << child_.err();
    EXPECT_EQ(Lines(child_.out()),
              (std::vector<std::string>{
                  R"({"message":"WM_HOOK_MOU_SINGLEKEY_MSG","wparam":256,"vk":66,"scan":48,"flags":0})",
                  R"({"message":"WM_HOOK_MOU_SINGLEKEY_MSG","wparam":257,"vk":66,"scan":48,"flags":128})",
                  R"({"message":"WM_HOOK_MOU_SINGLEKEY_MSG","wparam":256,"vk":67,"scan":46,"flags":0})",
                  last,
              }));
}

TEST_F(CaptureCliTest, EndsByItselfAfterTheGivenSeconds) {
    // Nothing is injected and no signal sent; the 0.3 second limit alone must end the child well
    // inside the 10000 wait.
    StartCapture({"--seconds", "0.3"});
    EXPECT_EQ(child_.Wait(10000), 0) << child_.err();
}

TEST(CaptureCli, WithoutADisplayTheCaptureIsWindowOnlyAndSaysSo) {
    // DISPLAY and WAYLAND_DISPLAY are cleared for this test only, so no display can be found.
    ScopedEnv noX("DISPLAY", nullptr);
    ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
    // With no backend named, the command falls back to a window-only capture: exit 0, a notice on
    // standard error and nothing on standard output.
    const auto result = RunProgram(kCtl, {"capture", "--seconds", "0.2"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("window-only"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");

    // Naming the x11 backend when there is no display is a failure with exit code 1 rather than a
    // fallback.
    const auto x11 = RunProgram(kCtl, {"capture", "--backend", "x11", "--seconds", "0.2"});
    EXPECT_EQ(x11.exitCode, 1);
    EXPECT_NE(x11.err.find("no X display"), std::string::npos) << x11.err;
}

TEST(CaptureCli, BadArgumentsAreUsageErrors) {
    // Each case must be refused as a usage error: a mode that is not a number or is above 0xffff,
    // a time that is zero, negative or not a number, an unsupported backend, an option missing its
    // value, and a stray word.
    const std::vector<std::vector<std::string>> cases = {
        {"--mode", "zz"},      {"--mode", "0x10000"},    {"--seconds", "0"}, {"--seconds", "-1"},
        {"--seconds", "soon"}, {"--backend", "wayland"}, {"--mode"},         {"extra"},
    };
    for (const auto& words : cases) {
        std::vector<std::string> args = {"capture"};
        args.insert(args.end(), words.begin(), words.end());
        const auto result = RunProgram(kCtl, args);
        // The first word of the case names it in a failure message.
        EXPECT_EQ(result.exitCode, 2) << words.front() << ": " << result.err;
        EXPECT_NE(result.err.find("nurakctl: "), std::string::npos);
    }
}

}  // namespace
}  // namespace nurak
