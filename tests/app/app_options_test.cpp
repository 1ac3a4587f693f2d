/*
 * Tests command-line handling: ParseAppOptions against a table of argument vectors,
 * WithoutQtOptions taking out the options that belong to Qt, the usage and version texts, and
 * ApplyAppOptions changing process-wide settings. The apply tests share a fixture. It records the
 * HID root when it is built, puts the HID root, the shipped data folder and tracing back after
 * each test, and holds the NURAK_TRACE variable for the test's length.
 */
#include "app/app_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/hid_root.h"
#include "platform/trace.h"
#include "profile/data_places.h"
#include "support/scoped_env.h"

namespace nurak::app {
namespace {

using Action = AppOptions::Action;

// Builds a real-looking argv: the program name first and a null pointer last, with argc not
// counting the null.
AppOptions Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "nurak");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return ParseAppOptions(static_cast<int>(args.size()), argv.data());
}

TEST(AppOptions, ArgumentVectors) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Action action;
        std::string hidRoot;
        std::string dataDir;
        bool trace;
        std::string errorPart;  // for Action::Error: a part of the message
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"nothing", {}, Action::Run, "", "", false, ""},
        {"separate values", {"--hid-root", "/r", "--data-dir", "/d", "--trace"}, Action::Run, "/r", "/d", true, ""},
        {"joined values", {"--trace", "--data-dir=/d", "--hid-root=/r"}, Action::Run, "/r", "/d", true, ""},
        {"later value wins", {"--hid-root=/a", "--hid-root", "/b"}, Action::Run, "/b", "", false, ""},
        {"joined value may start with a dash", {"--data-dir=-odd"}, Action::Run, "", "-odd", false, ""},
        {"joined value keeps its '='", {"--hid-root=/a=b"}, Action::Run, "/a=b", "", false, ""},
        {"relative folder", {"--hid-root", "rig"}, Action::Run, "rig", "", false, ""},
        {"trailing --", {"--trace", "--"}, Action::Run, "", "", true, ""},
        {"--help", {"--help"}, Action::Help, "", "", false, ""},
        {"-h", {"-h"}, Action::Help, "", "", false, ""},
        {"--version", {"--version"}, Action::Version, "", "", false, ""},
        {"help before an error wins", {"--help", "--bogus"}, Action::Help, "", "", false, ""},
        {"error before help wins", {"--bogus", "--help"}, Action::Error, "", "", false, "'--bogus'"},
        {"unknown long option", {"--verbose"}, Action::Error, "", "", false, "unknown option '--verbose'"},
        {"Qt option that Qt did not take", {"-platform", "offscreen"}, Action::Error, "", "", false,
         "unknown option '-platform'"},
        {"option name with a tail", {"--hid-rootx=/a"}, Action::Error, "", "", false, "'--hid-rootx=/a'"},
        {"value missing at the end", {"--hid-root"}, Action::Error, "", "", false, "--hid-root needs a folder"},
        {"next option taken for no value", {"--data-dir", "--trace"}, Action::Error, "", "", false,
         "--data-dir needs a folder"},
        {"empty joined value", {"--data-dir="}, Action::Error, "", "", false, "--data-dir needs a folder"},
        {"empty separate value", {"--hid-root", ""}, Action::Error, "", "", false, "--hid-root needs a folder"},
        {"flag given a value", {"--trace=1"}, Action::Error, "", "", false, "--trace takes no value"},
        {"positional argument", {"profile.Json"}, Action::Error, "", "", false, "nurakctl"},
        {"argument after --", {"--", "--trace"}, Action::Error, "", "", false, "'--trace'"},
        {"lone dash", {"-"}, Action::Error, "", "", false, "unexpected argument '-'"},
        {"control characters stay out of the message", {"--a\nb\r"}, Action::Error, "", "", false, "'--a?b?'"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Names the failing case in any failure message from the loop.
        SCOPED_TRACE(c.name);
        const AppOptions got = Parse(c.args);
        EXPECT_EQ(got.action, c.action);
        if (c.action == Action::Error) {
            // An error is matched by a part of its message, and the message must stay on one line.
            EXPECT_NE(got.error.find(c.errorPart), std::string::npos) << got.error;
            EXPECT_EQ(got.error.find_first_of("\r\n"), std::string::npos) << "one line: " << got.error;
            continue;
        }
        // Only Run results have their fields checked. For Help and Version, just the empty error
        // is checked.
        EXPECT_EQ(got.error, "");
        if (c.action != Action::Run) continue;
        EXPECT_EQ(got.hidRoot, c.hidRoot);
        EXPECT_EQ(got.dataDir, c.dataDir);
        EXPECT_EQ(got.trace, c.trace);
    }
}

TEST(AppOptions, NoArgumentVectorAtAllIsARun) {
    // A null argv with a count of 0 is a plain run, like a vector holding only the program name.
    EXPECT_EQ(ParseAppOptions(0, nullptr).action, Action::Run);
    const char* const onlyProgram[] = {"nurak", nullptr};
    EXPECT_EQ(ParseAppOptions(1, onlyProgram).action, Action::Run);
}

TEST(AppOptions, QtOptionsAreLeftToQt) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> kept;
    };
    // kept lists what remains after the program name. Qt options and their values go, even a
    // trailing "-platform" with no value. The program's own options, unknown options and plain
    // arguments stay for ParseAppOptions to judge.
    const Case cases[] = {
        {"value as next argument", {"-platform", "offscreen", "--trace"}, {"--trace"}},
        {"value after =", {"--platform=xcb", "--hid-root", "/x"}, {"--hid-root", "/x"}},
        {"flag", {"-reverse", "--version"}, {"--version"}},
        {"display and style", {"-display", ":9", "-style", "fusion"}, {}},
        {"ours stay, unknown stay", {"--data-dir", "/d", "--bogus"}, {"--data-dir", "/d", "--bogus"}},
        {"value missing at the end", {"--trace", "-platform"}, {"--trace"}},
        {"a plain argument", {"file"}, {"file"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "nurak");
        std::vector<const char*> argv;
        for (const auto& a : args) argv.push_back(a.c_str());
        // Unlike Parse, this argv has no null at the end. The result is compared with the program
        // name put in front of the expected list.
        const std::vector<const char*> kept = WithoutQtOptions(static_cast<int>(argv.size()), argv.data());
        std::vector<std::string> got(kept.begin(), kept.end());
        std::vector<std::string> want = c.kept;
        want.insert(want.begin(), "nurak");
        EXPECT_EQ(got, want) << c.name;
    }
}

TEST(AppOptions, HelpNamesEveryOptionTheParserTakesAndTheCommandLineTool) {
    const std::string usage = AppUsageText();
    // Every option the parser accepts must also appear in the usage text, which ties the help to
    // the parser.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--hid-root", "/r"}, {"--data-dir", "/d"}, {"--trace"}, {"--help"}, {"-h"}, {"--version"}}) {
        SCOPED_TRACE(args[0]);
        EXPECT_NE(Parse(args).action, Action::Error);
        EXPECT_NE(usage.find(args[0]), std::string::npos);
    }
    EXPECT_NE(usage.find("nurakctl is the command-line tool"), std::string::npos);
    EXPECT_TRUE(usage.starts_with("usage: nurak "));
}

TEST(AppOptions, VersionIsTheProjectVersion) {
    EXPECT_EQ(AppVersionText(), std::string("nurak ") + NURAK_VERSION_TEXT);
}

// Puts the process-wide settings back after a test changed them.
class ApplyAppOptionsTest : public ::testing::Test {
  protected:
    // Puts back the settings that ApplyAppOptions changes, so later tests start from the same
    // state.
    void TearDown() override {
        SetCurrentHidRoot(savedRoot_);
        profile::SetShippedDataFolder({});
        trace::SetEnabled(false);
    }
    // Read when the fixture is built, before the test body changes the root.
    HidRoot savedRoot_ = CurrentHidRoot();
    // Holds NURAK_TRACE with no value for the test, so tracing depends only on what the test sets.
    testing::ScopedEnv noTraceVariable_{"NURAK_TRACE", nullptr};
};

TEST_F(ApplyAppOptionsTest, SetsTheHidRootDataFolderAndTrace) {
    AppOptions options;
    options.hidRoot = "/rig";
    options.dataDir = "/opt/nurak-data";
    options.trace = true;
    // Tracing is switched off first, so Enabled() afterwards shows that the option turned it on.
    trace::SetEnabled(false);
    ApplyAppOptions(options);
    // A HID root folder maps to its sys and dev folders.
    EXPECT_EQ(CurrentHidRoot().sys, std::filesystem::path("/rig/sys"));
    EXPECT_EQ(CurrentHidRoot().dev, std::filesystem::path("/rig/dev"));
    EXPECT_EQ(profile::ShippedDataFolder(), std::filesystem::path("/opt/nurak-data"));
    // The default data folder follows the shipped folder, as its DefaultData subfolder.
    EXPECT_EQ(profile::DefaultDataFolder(), std::filesystem::path("/opt/nurak-data/DefaultData"));
    EXPECT_TRUE(trace::Enabled());
}

TEST_F(ApplyAppOptionsTest, EmptyOptionsLeaveEarlierSettingsAlone) {
    // Settings made beforehand must survive options whose fields are all empty.
    SetCurrentHidRoot(HidRoot::Under("/earlier"));
    profile::SetShippedDataFolder("/earlier-data");
    trace::SetEnabled(false);
    ApplyAppOptions(AppOptions{});
    EXPECT_EQ(CurrentHidRoot().sys, std::filesystem::path("/earlier/sys"));
    EXPECT_EQ(profile::ShippedDataFolder(), std::filesystem::path("/earlier-data"));
    EXPECT_FALSE(trace::Enabled());
}

TEST_F(ApplyAppOptionsTest, TraceVariableSwitchesTracingOnWithoutTheOption) {
    // This overrides the fixture's setting for the test alone, so the variable by itself turns
    // tracing on.
    testing::ScopedEnv traceOn("NURAK_TRACE", "1");
    trace::SetEnabled(false);
    ApplyAppOptions(AppOptions{});
    EXPECT_TRUE(trace::Enabled());
}

}  // namespace
}  // namespace nurak::app
