// nurakctl macro run as its own process on a data home of the test's own:
// the macro library the editor keeps, and the selected mouse profile's keys
// after a deletion.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "devices/device_models.h"
#include "devices/key_names.h"
#include "devices/mouse_driver.h"
#include "profile/data_places.h"
#include "profile/json_file_store.h"
#include "support/file_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace nurak::devices {
namespace {

namespace fs = std::filesystem;
using nurak::testing::ReadFileText;
using nurak::testing::RunResult;
using nurak::testing::WriteFileText;

// Runs nurakctl macro as a child process on an XDG_DATA_HOME inside a temporary folder, so the
// macro library it reads and writes is the test's own. Before each test the fixture aims that
// variable at the folder, points the shipped data at the source tree and writes a two-event macro
// file; afterwards it puts the old value back. Macro adds the shipped data folder to every command
// line, and Names lists the library through the tool's own list --json. One test also reads and
// sets key assignments through MouseDriver in this process, which sees the same data home as the
// child. The second event's delay of 70000 does not fit the device's 16 bits.
constexpr const char* kTwoKeys =
    R"({"Events":[{"Action":"down","Button":4,"Type":10,"Delay":"30"},)"
    R"({"Action":"up","Button":4,"Type":10,"Delay":"70000"}]})";

class MacroCliTest : public ::testing::Test {
  protected:
    MacroCliTest() {
        // The old value is copied into a string because the pointer getenv returns need not stay
        // valid once setenv changes the variable.
        const char* old = ::getenv("XDG_DATA_HOME");
        if (old) oldDataHome_ = old;
        ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
        // The in-process MouseDriver reads the same shipped data as the child, which gets it
        // through --data-dir.
        profile::SetShippedDataFolder(NURAK_SOURCE_DIR "/data");
        WriteFileText(macFile_, kTwoKeys);
    }
    // Restores the variable, or removes it if it was unset, so later tests run in the environment
    // they started with.
    ~MacroCliTest() override {
        if (oldDataHome_)
            ::setenv("XDG_DATA_HOME", oldDataHome_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    static RunResult Macro(std::vector<std::string> args) {
        // --data-dir follows the "macro" word and comes before the test's own arguments.
        std::vector<std::string> all = {"macro", "--data-dir", NURAK_SOURCE_DIR "/data"};
        all.insert(all.end(), args.begin(), args.end());
        return nurak::testing::RunProgram(NURAK_CTL_PROGRAM, all);
    }
    static std::vector<std::string> Names() {
        // EXPECT rather than ASSERT, so a failed listing is reported and the function still
        // returns the names it could parse.
        const RunResult r = Macro({"list", "--json"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> names;
        // The JSON output is an array with one object per macro; only each object's "name" is
        // kept, in the order listed.
        for (const auto& m : profile::ParseJsonText(r.out)) names.push_back(m["name"].asString());
        return names;
    }

    // Declared before home_ and macFile_, which are built from its path: members are initialised
    // in declaration order.
    nurak::testing::TempDir dir_{"macro-cli-test"};
    fs::path home_ = dir_.path() / "home";
    fs::path macFile_ = dir_.path() / "keys.mac";
    std::optional<std::string> oldDataHome_;
};

// Every refusal must exit with the given code, start standard error with "nurakctl: " and mention
// the given text.
void ExpectOneLineError(const RunResult& r, int exitCode, const std::string& mentions) {
    EXPECT_EQ(r.exitCode, exitCode) << r.err;
    EXPECT_TRUE(r.err.starts_with("nurakctl: ")) << r.err;
    EXPECT_NE(r.err.find(mentions), std::string::npos) << "stderr: " << r.err << "\nwanted: " << mentions;
}

TEST_F(MacroCliTest, ImportShowExportAndDeleteOnTheEditorsLibrary) {
    EXPECT_TRUE(Names().empty());
    // Listing an empty library must not create the data home.
    EXPECT_FALSE(fs::exists(home_)) << "a reader created the data folder";

    const RunResult imported = Macro({"import", macFile_.string()});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    // An imported macro takes the name macro_1, not the file's name.
    ASSERT_EQ(Names(), (std::vector<std::string>{"macro_1"}));

    const RunResult shown = Macro({"show", "MACRO_1"});  // names compare without letter case
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("2 events"), std::string::npos) << shown.out;
    // The first event's delay of 30 is shown unchanged.
    EXPECT_NE(shown.out.find("down    type 10  code 4   delay 30 ms"), std::string::npos) << shown.out;
    // The second event's delay of 70000 is shown as 65535, the largest 16-bit value.
    EXPECT_NE(shown.out.find("delay 65535 ms"), std::string::npos) << "the device keeps 16 bits\n" << shown.out;

    const fs::path out = dir_.path() / "out.mac";
    ASSERT_EQ(Macro({"export", "macro_1", out.string()}).exitCode, 0);
    // Only the Events arrays are compared, so anything else export adds to the file does not
    // matter.
    EXPECT_EQ(profile::ParseJsonText(ReadFileText(out))["Events"], profile::ParseJsonText(kTwoKeys)["Events"]);

    const RunResult deleted = Macro({"delete", "macro_1"});
    ASSERT_EQ(deleted.exitCode, 0) << deleted.err;
    EXPECT_TRUE(Names().empty());
}

TEST_F(MacroCliTest, DeletingAMacroMovesTheSelectedProfilesKeys) {
    // Three imports of the same file give macro_1, macro_2 and macro_3, at indexes 0, 1 and 2.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Macro({"import", macFile_.string()}).exitCode, 0);
    ASSERT_EQ(Names(), (std::vector<std::string>{"macro_1", "macro_2", "macro_3"}));
    const DeviceModel& model = ModelById(ModelId::Mouse);
    {
        MouseDriver driver(model);
        ASSERT_TRUE(driver.ReloadProfile());
        const profile::KeyCode first = driver.KeyList()[0].current;
        // Key 0 plays macro index 1 (macro_2) and key 1 plays macro index 2 (macro_3), each
        // keeping its own key index.
        ASSERT_TRUE(driver.SetKeyAssignment(0, {first.keyIndex, kKeyTypeMacro, 1, 0}));
        ASSERT_TRUE(driver.SetKeyAssignment(1, {driver.KeyList()[1].current.keyIndex, kKeyTypeMacro, 2, 0}));
    }
    const RunResult deleted = Macro({"delete", "macro_2"});
    ASSERT_EQ(deleted.exitCode, 0) << deleted.err;
    // The command only changes the files, so its output tells the user to run nurakctl mouse apply
    // to send them to the device.
    EXPECT_NE(deleted.out.find("nurakctl mouse apply"), std::string::npos) << deleted.out;
    EXPECT_EQ(Names(), (std::vector<std::string>{"macro_1", "macro_3"}));
    MouseDriver driver(model);
    ASSERT_TRUE(driver.ReloadProfile());
    // Key 0 played the deleted macro_2 and goes back to its defaults.
    EXPECT_EQ(driver.KeyList()[0].current, driver.KeyList()[0].defaults) << "it played the deleted macro";
    EXPECT_EQ(driver.KeyList()[1].current.byte2, kKeyTypeMacro);
    // Key 1 still plays macro_3, but its index drops from 2 to 1 because macro_2 before it is
    // gone.
    EXPECT_EQ(driver.KeyList()[1].current.byte1, 1) << "macro_3 is now at index 1";
}

TEST_F(MacroCliTest, RefusalsAreOneLineWithTheReason) {
    // Refusals about content (a missing macro, a file that is not a macro) exit 1; malformed
    // command lines exit 2.
    ExpectOneLineError(Macro({"show", "nothing"}), 1, "no macro 'nothing'");
    // A JSON array is valid JSON but not a macro file.
    WriteFileText(dir_.path() / "list.mac", "[1,2]");
    ExpectOneLineError(Macro({"import", (dir_.path() / "list.mac").string()}), 1, "not a macro file");
    ExpectOneLineError(Macro({"delete"}), 2, "needs a macro NAME");
    ExpectOneLineError(Macro({"juggle"}), 2, "unknown macro command 'juggle'");
    ExpectOneLineError(Macro({"--folder", "toaster", "list"}), 2, "unknown device folder 'toaster'");
    // None of the refusals may have added a macro to the library.
    EXPECT_TRUE(Names().empty()) << "nothing was created";
}

}  // namespace
}  // namespace nurak::devices
