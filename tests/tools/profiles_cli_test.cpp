// nurakctl profiles run as its own process on a data home of the test's own.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "profile/folder_lock.h"
#include "profile/json_file_store.h"
#include "support/child_process.h"
#include "support/fifo_watchdog.h"
#include "support/file_text.h"
#include "support/file_tree.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace nurak::profile {
using nurak::testing::ReadFileText;
using nurak::testing::WriteFileText;

namespace {

namespace fs = std::filesystem;

using nurak::testing::RunResult;

// Parses the whole file, so checks compare JSON values rather than spacing or formatting.
Json::Value ReadJson(const fs::path& file) {
    return ParseJsonText(ReadFileText(file));
}

// Runs the built nurakctl as a separate process and returns its exit code, stdout and stderr. Each
// command therefore starts from what is on disk, with no state kept between calls.
RunResult RunCtl(const std::vector<std::string>& args) {
    return nurak::testing::RunProgram(NURAK_CTL_PROGRAM, args);
}

// Shipped default for the mouse folder. The "Shipped" marker lets checks tell that a profile was
// built from this default, and StageActive 1 is what show later reports as activeStage.
const char* kMouseDefault = R"({"Device":[{"DPIStages":{"StageActive":1}}],"Shipped":"mouse"})";
// Shipped default for the headset folder. The reset test checks that the equaliser names and
// values survive a reset, while Volume goes back to 50.
const char* kHeadsetDefault =
    R"({"Device":[{"CustomEQNameInfo":["Flat"],"CustomEQHzValueInfo":[0,0],"Volume":50}],"Shipped":"HD"})";

// Each test gets its own temporary directory. home_ is XDG_DATA_HOME, where the program keeps its
// profiles. shipped_ is passed as --data-dir and holds DefaultData, with defaults for mouse and HD
// only; no keyboard default exists there.
class ProfilesCliTest : public ::testing::Test {
  protected:
    // Saves the caller's XDG_DATA_HOME and points it at home_, which is not created here. Several
    // tests rely on home_ not existing until a change is made. Only shipped_ gets files.
    ProfilesCliTest() {
        const char* old = ::getenv("XDG_DATA_HOME");
        if (old) oldDataHome_ = old;
        ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
        WriteFileText(shipped_ / "DefaultData" / "mouse.Json", kMouseDefault);
        WriteFileText(shipped_ / "DefaultData" / "HD.Json", kHeadsetDefault);
    }
    // Restores or unsets the variable so later tests in the same process see the original
    // environment.
    ~ProfilesCliTest() override {
        if (oldDataHome_)
            ::setenv("XDG_DATA_HOME", oldDataHome_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    // nurakctl profiles --data-dir <fixture> [--folder F] ARGS
    RunResult Profiles(std::vector<std::string> args, const std::string& folder = "") {
        // The folder option goes before the subcommand. An empty folder leaves the program's own
        // choice, which Folder() expects to be "mouse".
        std::vector<std::string> all = {"profiles", "--data-dir", shipped_.string()};
        if (!folder.empty()) all.insert(all.end(), {"--folder", folder});
        all.insert(all.end(), args.begin(), args.end());
        return RunCtl(all);
    }

    // Path under XDG_DATA_HOME where the program keeps one folder's list and profile files. Tests
    // that pass no --folder read files from Folder("mouse"), so that is the folder used by
    // default.
    fs::path Folder(const std::string& name = "mouse") const {
        return home_ / "Brakk 400100 Gaming Mouse" / name;
    }

    // The names listed and the selected index, through list --json.
    std::pair<std::vector<std::string>, int> Listed(const std::string& folder = "") {
        // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
        // returning void. A failed run still goes on to parse whatever was printed.
        const RunResult r = Profiles({"list", "--json"}, folder);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const Json::Value value = ParseJsonText(r.out);
        std::vector<std::string> names;
        for (const auto& p : value["profiles"]) names.push_back(p["name"].asString());
        return {names, value["selected"].asInt()};
    }

    // Does not check the exit code. Callers first make a change so that the entry at index has
    // been saved and has a uuid.
    std::string UuidOf(std::size_t index, const std::string& folder = "") {
        const RunResult r = Profiles({"list", "--json"}, folder);
        return ParseJsonText(r.out)["profiles"][static_cast<Json::ArrayIndex>(index)]["uuid"].asString();
    }

    // Lists profiles named `names` directly in the list file.
    void SeedList(const std::vector<std::string>& names, const std::string& folder = "mouse") {
        // Writes only ProfileList.ini, with no profile files, and selects index 0. Callers add the
        // files they need. For example, i = 7 gives the identity "2020_01_01_00_00_00_007", the
        // same shape the fresh-device regex accepts.
        Json::Value list;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // 64 bytes is well above the 23-character identity plus its terminator.
            char identity[64];
            std::snprintf(identity, sizeof identity, "2020_01_01_00_00_00_%03zu", i);
            list["profilelist"][static_cast<Json::ArrayIndex>(i)]["profilename"] = names[i];
            list["profilelist"][static_cast<Json::ArrayIndex>(i)]["profileUUID"] = identity;
        }
        list["profileselect"] = 0;
        WriteFileText(Folder(folder) / "ProfileList.ini", FormatJsonText(list));
    }

    // Declaration order matters: home_ and shipped_ are built from dir_, so dir_ must be declared
    // first.
    testing::TempDir dir_{"profiles-cli-test"};
    fs::path home_ = dir_.path() / "home";
    fs::path shipped_ = dir_.path() / "shipped";
    std::optional<std::string> oldDataHome_;
};

// Checks the shape of every refusal: the given exit code, a "nurakctl: " prefix, exactly one
// newline, nothing on stdout, and the mentions text. An empty mentions is always found, so
// usage-error checks test only the shape.
void ExpectOneLineError(const RunResult& r, int exitCode, std::string_view mentions) {
    EXPECT_EQ(r.exitCode, exitCode) << r.err;
    EXPECT_TRUE(r.err.starts_with("nurakctl: ")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(mentions), std::string::npos) << "stderr: " << r.err << "\nwanted: " << mentions;
    EXPECT_TRUE(r.out.empty()) << r.out;
}

// The list before any change reports profile1 with a null uuid. Because home_ must still be
// missing afterwards, reading never sets the folder up.
TEST_F(ProfilesCliTest, FreshDeviceListsProfile1MadeFromTheDefault) {
    // A reader shows what the device page would set up, but writes nothing.
    const RunResult shown = Profiles({"list", "--json"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out, "{\"profiles\":[{\"name\":\"profile1\",\"uuid\":null}],\"selected\":0}\n");
    EXPECT_EQ(Profiles({"list"}).out, "0 * profile1  (not saved yet)\n");
    EXPECT_FALSE(fs::exists(home_)) << "a reader created the data folder";

    // The first change sets the folder up.
    ASSERT_EQ(Profiles({"select", "0"}).exitCode, 0);
    const RunResult r = Profiles({"list", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::smatch match;
    // The regex captures the generated identity, such as four digits, five "_dd" groups and
    // "_ddd", so the profile file can be found by name.
    ASSERT_TRUE(std::regex_match(
        r.out, match,
        std::regex(
            R"re(\{"profiles":\[\{"name":"profile1","uuid":"(\d{4}(_\d\d){5}_\d{3})"\}\],"selected":0\}\n)re")))
        << r.out;
    const std::string identity = match[1];
    // The saved profile is the shipped default plus exactly two keys: the name and the identity.
    Json::Value expected = ParseJsonText(kMouseDefault);
    expected["profilename"] = "profile1";
    expected["profileUUID"] = identity;
    EXPECT_EQ(ReadJson(Folder() / (identity + ".Json")), expected);

    const RunResult text = Profiles({"list"});
    EXPECT_EQ(text.exitCode, 0);
    // Text form: index, "*" for the selected entry, the name, two spaces, then the identity.
    EXPECT_EQ(text.out, "0 * profile1  " + identity + "\n");

    // The global option works the same.
    const RunResult global = RunCtl({"--data-dir", shipped_.string(), "profiles", "list", "--json"});
    EXPECT_EQ(global.out, r.out);
}

// The steps run in order on one folder, and each one depends on the state left by the step before.
// Every command must print one line containing the expected text and leave the listed names and
// selection shown. Worked example: after "profile1" is renamed and later removed from the names,
// the next add picks "profile1" again and appends it at index 3.
TEST_F(ProfilesCliTest, CommandsChangeTheListAsThePanelWould) {
    struct Step {
        std::vector<std::string> args;
        std::string says;
        std::vector<std::string> names;
        int selected;
    };
    const Step steps[] = {
        {{"add"}, "added 'profile2'", {"profile1", "profile2"}, 1},
        {{"select", "0"}, "selected 'profile1'", {"profile1", "profile2"}, 0},
        {{"copy"}, "copied 'profile1' to 'profile1 copy'", {"profile1", "profile2", "profile1 copy"}, 0},
        {{"copy"},
         "'profile1 copy copy'",
         {"profile1", "profile2", "profile1 copy", "profile1 copy copy"},
         0},
        {{"rename", "Müde ✓"},
         "renamed 'profile1' to 'Müde ✓'",
         {"Müde ✓", "profile2", "profile1 copy", "profile1 copy copy"},
         0},
        {{"select", "2"},
         "selected 'profile1 copy'",
         {"Müde ✓", "profile2", "profile1 copy", "profile1 copy copy"},
         2},
        {{"delete"},
         "deleted 'profile1 copy', selected 'profile2'",
         {"Müde ✓", "profile2", "profile1 copy copy"},
         1},
        {{"add"}, "added 'profile1'", {"Müde ✓", "profile2", "profile1 copy copy", "profile1"}, 3},
        {{"rename", "-dash-"}, "to '-dash-'", {"Müde ✓", "profile2", "profile1 copy copy", "-dash-"}, 3},
    };
    // The trace labels each step by its command word only, so repeated commands share a label. The
    // failing step is found by its position.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.args[0]);
        const RunResult r = Profiles(step.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Only a fragment of the message is required, so wording around it can change; the newline
        // count keeps the output to one line.
        EXPECT_NE(r.out.find(step.says), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_EQ(Listed(), std::make_pair(step.names, step.selected));
    }
    // Names go out as UTF-8, not as escapes.
    EXPECT_NE(Profiles({"list", "--json"}).out.find("\"name\":\"Müde ✓\""), std::string::npos);
}

TEST_F(ProfilesCliTest, DeleteRemovesTheProfileFile) {
    // add appends profile2 and selects it, so the following delete without an index removes that
    // new entry.
    ASSERT_EQ(Profiles({"add"}).exitCode, 0);
    const std::string second = UuidOf(1);
    ASSERT_TRUE(fs::exists(Folder() / (second + ".Json")));
    ASSERT_EQ(Profiles({"delete"}).exitCode, 0);  // the add selected it
    EXPECT_FALSE(fs::exists(Folder() / (second + ".Json")));
    EXPECT_EQ(Listed(), std::make_pair(std::vector<std::string>{"profile1"}, 0));
}

// Export writes the selected profile, profile1, to a path outside the data home. The parent folder
// is created first because the export target must be in an existing directory.
TEST_F(ProfilesCliTest, ExportAndImportRoundTrip) {
    const fs::path exported = dir_.path() / "out" / "mine.json";
    fs::create_directories(exported.parent_path());
    const RunResult out = Profiles({"export", exported.string()});
    ASSERT_EQ(out.exitCode, 0) << out.err;
    EXPECT_EQ(out.out, "exported 'profile1' to " + exported.string() + "\n");
    const Json::Value file = ReadJson(exported);
    EXPECT_EQ(file["profilename"].asString(), "profile1");
    EXPECT_EQ(file["Shipped"].asString(), "mouse");

    // The same exported file is imported twice, and each import must get a new, distinct name. The
    // expected names are "profile1(1)" and then "profile1(1)(2)".
    for (const char* expected : {"profile1(1)", "profile1(1)(2)"}) {
        const RunResult in = Profiles({"import", exported.string()});
        ASSERT_EQ(in.exitCode, 0) << in.err;
        EXPECT_EQ(in.out, "imported " + exported.string() + " as '" + expected + "'\n");
    }
    // Imports append to the list and leave the selection on index 0.
    const auto [names, selected] = Listed();
    EXPECT_EQ(names, (std::vector<std::string>{"profile1", "profile1(1)", "profile1(1)(2)"}));
    EXPECT_EQ(selected, 0);
    const std::string identity = UuidOf(2);
    // The third profile's file must equal the exported content, with only its name and identity
    // replaced.
    Json::Value expected = file;
    expected["profilename"] = "profile1(1)(2)";
    expected["profileUUID"] = identity;
    EXPECT_EQ(ReadJson(Folder() / (identity + ".Json")), expected);
}

// The headset profile is saved and then edited by hand in three places: an equaliser name, an
// equaliser value and the volume.
TEST_F(ProfilesCliTest, ResetOfAHeadsetKeepsItsOwnEqualisers) {
    ASSERT_EQ(Profiles({"select", "0"}, "HD").exitCode, 0);
    const std::string identity = UuidOf(0, "HD");
    const fs::path file = Folder("HD") / (identity + ".Json");
    Json::Value own = ReadJson(file);
    own["Device"][0]["CustomEQNameInfo"][0] = "Mine";
    own["Device"][0]["CustomEQHzValueInfo"][0] = 7;
    own["Device"][0]["Volume"] = 90;
    WriteFileText(file, FormatJsonText(own));

    const RunResult r = Profiles({"reset"}, "HD");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "reset 'profile1' to the default profile\n");
    // After the reset the file is the headset default again, apart from the name, the identity and
    // both equaliser arrays. The arrays keep the hand-edited values, while Volume returns to the
    // default's 50.
    Json::Value expected = ParseJsonText(kHeadsetDefault);
    expected["profilename"] = "profile1";
    expected["profileUUID"] = identity;
    expected["Device"][0]["CustomEQNameInfo"] = own["Device"][0]["CustomEQNameInfo"];
    expected["Device"][0]["CustomEQHzValueInfo"] = own["Device"][0]["CustomEQHzValueInfo"];
    EXPECT_EQ(ReadJson(file), expected);
}

TEST_F(ProfilesCliTest, MissingDefaultProfileStillGivesAProfile) {
    // The shipped folder has no keyboard default.
    const RunResult r = Profiles({"add"}, "keyboard");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string identity = UuidOf(i, "keyboard");
        const Json::Value file = ReadJson(Folder("keyboard") / (identity + ".Json"));
        // Each file holds only the two identifying keys. The expected order is byte order, in
        // which "profileUUID" comes before "profilename" because 'U' sorts before 'n'.
        EXPECT_EQ(file.getMemberNames(), (std::vector<std::string>{"profileUUID", "profilename"}));
    }
}

TEST_F(ProfilesCliTest, RefusalsExitOneWithTheReason) {
    // The file has a name but nothing else, and the case below expects import to refuse it as "not
    // a profile file".
    const fs::path bad = dir_.path() / "bad.json";
    WriteFileText(bad, R"({"profilename":"X"})");
    struct Case {
        std::vector<std::string> args;
        std::string mentions;
    };
    const Case cases[] = {
        {{"delete"}, "last profile"},
        {{"select", "1"}, "cannot select index 1 (0..0)"},
        {{"import", bad.string()}, "not a profile file"},
        {{"import", (dir_.path() / "none.json").string()}, "not a profile file"},
        {{"rename", ""}, "cannot be empty"},
        {{"rename", std::string(65, 'n')}, "at most 64 characters"},
        {{"rename", "bad \xff"}, "must be UTF-8 text"},
        {{"export", dir_.path().string()}, dir_.path().string() + " is a directory"},
    };
    // One change first, so the list file exists and can be compared byte for byte after each
    // refusal.
    ASSERT_EQ(Profiles({"select", "0"}).exitCode, 0);
    const std::string before = ReadFileText(Folder() / "ProfileList.ini");
    // Each refusal must exit 1 with one line and leave the list file exactly as it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ExpectOneLineError(Profiles(c.args), 1, c.mentions);
        EXPECT_EQ(ReadFileText(Folder() / "ProfileList.ini"), before);
    }

    // With two profiles, renaming profile1 to "PROFILE2" clashes with profile2, so names are
    // compared without regard to case. Renaming to "PROFILE1", which differs only in case from its
    // own name, is allowed.
    ASSERT_EQ(Profiles({"add"}).exitCode, 0);
    ASSERT_EQ(Profiles({"select", "0"}).exitCode, 0);
    ExpectOneLineError(Profiles({"rename", "PROFILE2"}), 1, "another profile has this name");
    EXPECT_EQ(Listed().first, (std::vector<std::string>{"profile1", "profile2"}));
    EXPECT_EQ(Profiles({"rename", "PROFILE1"}).exitCode, 0);
}

// Fifty entries are seeded straight into the list file. add is refused at that count, but copy
// still succeeds and reaches 51.
TEST_F(ProfilesCliTest, AddStopsAtFifty) {
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) names.push_back("P" + std::to_string(i));
    SeedList(names);
    ExpectOneLineError(Profiles({"add"}), 1, "50 profiles");
    EXPECT_EQ(Listed().first.size(), 50u);
    EXPECT_EQ(Profiles({"copy"}).exitCode, 0);
    EXPECT_EQ(Listed().first.size(), 51u);
}

// The Evil identity "../../x" would resolve from Folder() to home_/x.Json, which is exactly the
// file planted here. Good's entry has no profile file.
TEST_F(ProfilesCliTest, BrokenEntriesNeverReachOutside) {
    WriteFileText(home_ / "x.Json", "outside");
    WriteFileText(Folder() / "ProfileList.ini",
                  R"({"profileselect":0,"profilelist":[{"profilename":"Evil","profileUUID":"../../x"},)"
                  R"({"profilename":"Good","profileUUID":"2020_01_01_00_00_00_001"}]})");
    // These four changes each go through the broken entry. Afterwards x.Json must be unchanged,
    // the list must hold profile1 alone, and Good's file must not exist.
    ASSERT_EQ(Profiles({"reset"}).exitCode, 0);
    ASSERT_EQ(Profiles({"add"}).exitCode, 0);
    ASSERT_EQ(Profiles({"select", "0"}).exitCode, 0);
    ASSERT_EQ(Profiles({"delete"}).exitCode, 0);
    EXPECT_EQ(ReadFileText(home_ / "x.Json"), "outside");
    EXPECT_EQ(Listed(), std::make_pair(std::vector<std::string>{"profile1"}, 0));
    EXPECT_FALSE(fs::exists(Folder() / "2020_01_01_00_00_00_001.Json"));
}

// Every malformed command line must exit 2 with one line, before any data folder is created. This
// covers an empty command line, unknown words, extra or missing arguments, non-numeric or negative
// indexes, a folder name with capitals or "..", and an unknown option.
TEST_F(ProfilesCliTest, UsageErrorsExitTwoAndTouchNothing) {
    const std::vector<std::string> cases[] = {
        {},
        {"bogus"},
        {"show", "extra"},
        {"show", "--sensor", "nothex"},
        {"add", "extra"},
        {"rename"},
        {"rename", "a", "b"},
        {"select", "first"},
        {"select", "-1"},
        {"import"},
        {"list", "--yaml"},
        {"--folder", "Mouse", "list"},
        {"--folder", "../mouse", "list"},
        {"--folder"},
        {"--colour", "list"},
    };
    for (const auto& args : cases) {
        // Labels each case by its first one or two words so a failure names the command line.
        SCOPED_TRACE(args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : ""));
        ExpectOneLineError(Profiles(args), 2, "");
        EXPECT_FALSE(fs::exists(home_)) << "a usage error created the data folder";
    }
}

// show reads the selected profile through the profile object of the folder's
// kind; the shipped defaults make a profile whose values are known.
TEST_F(ProfilesCliTest, ShowReadsTheStageArrayOfTheSensor) {
    // Uses the data folder from the source tree, not the fixture, so show reads real shipped
    // defaults.
    const std::string data = std::string(NURAK_SOURCE_DIR) + "/data";
    const auto show = [&](std::vector<std::string> args) {
        std::vector<std::string> all = {"profiles", "--data-dir", data, "show", "--json"};
        all.insert(all.end(), args.begin(), args.end());
        const RunResult r = RunCtl(all);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return ParseJsonText(r.out);
    };
    struct Case {
        std::vector<std::string> args;
        const char* sensor;
        std::vector<int> codes;  // X codes of the stages read
    };
    const Case cases[] = {
        {{}, "0x3327", {2, 6, 14, 30, 63, 81, 91}},
        {{"--sensor", "3360"}, "0x3360", {7, 15, 31, 63, 127, 199, 239}},
        {{"--sensor", "0x3335"}, "0x3335", {2, 6, 14, 30, 63, 81, 91}},
        {{"--sensor", "1234"}, "0x1234", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensor);
        const Json::Value out = show(c.args);
        EXPECT_EQ(out["sensor"].asString(), c.sensor);
        std::vector<int> codes;
        // Collects the x value of each stage in order, so both the count and the order of stages
        // are compared.
        for (const Json::Value& stage : out["stages"]) codes.push_back(stage["x"].asInt());
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(out["activeStage"].asInt(), 1);
        EXPECT_EQ(out["system"]["wheelLines"].asInt(), 3);
        ASSERT_EQ(out["keys"].size(), 10u);
        EXPECT_EQ(out["keys"][0]["assignment"].asInt(), 0x100102);
        EXPECT_EQ(out["name"].asString(), "profile1");
    }
}

TEST_F(ProfilesCliTest, ShowOfAHeadsetGivesTheBandsOfItsEqualiser) {
    const std::string data = std::string(NURAK_SOURCE_DIR) + "/data";
    // The headset folder of the real data gives an equaliser view, and the mouse-only fields
    // "keys" and "stages" must be left out entirely.
    const RunResult r = RunCtl({"profiles", "--data-dir", data, "--folder", "HD", "show", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json::Value out = ParseJsonText(r.out);
    EXPECT_EQ(out["system"]["eqType"].asInt(), 5);
    EXPECT_EQ(out["eqBands"].size(), 10u);
    EXPECT_FALSE(out.isMember("keys"));
    EXPECT_FALSE(out.isMember("stages"));
}

TEST_F(ProfilesCliTest, ShowWithoutAnySettingsFailsWithOneLine) {
    // The fixture has no keyboard default, so the profile has no settings.
    ExpectOneLineError(Profiles({"show"}, "keyboard"), 1, "no device settings");
    // "33890" is a usage error, exit 2, not a refusal, and is rejected before any profile is read.
    ExpectOneLineError(Profiles({"show", "--sensor", "33890"}), 2, "bad sensor model");
}

// --- Hostile use ------------------------------------------------------------

// Raw bytes that would act on a terminal: C0 controls but line feeds, DEL,
// C1 controls.
bool HasRawControls(const std::string& text) {
    // Scans byte by byte. C0 bytes other than '\n' count, so a tab counts too, and so does 0x7F. A
    // C1 control is found through its UTF-8 form: 0xC2 followed by a byte from 0x80 to 0x9F. For
    // example, "c1\xC2\x9B" returns true at the 0xC2. The bounds check keeps a trailing 0xC2 from
    // reading past the end.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

// Every profile file in the folder and the identities the list names: equal
// sets, each file naming itself as the list does, no other file.
void ExpectOnlyListedFiles(const fs::path& folder) {
    // The expected set starts with the list file itself. Each listed identity adds its own .Json
    // name, and inserting the same identity twice is reported.
    const Json::Value list = ReadJson(folder / "ProfileList.ini");
    std::set<std::string> listed = {"ProfileList.ini"};
    for (const Json::Value& entry : list["profilelist"]) {
        const std::string identity = entry["profileUUID"].asString();
        EXPECT_TRUE(listed.insert(identity + ".Json").second) << identity << " listed twice";
        // Each profile file must carry the same name as its list entry, so a half-finished rename
        // would show up here.
        EXPECT_EQ(ReadJson(folder / (identity + ".Json"))["profilename"], entry["profilename"]) << identity;
    }
    std::set<std::string> present;
    // Only the top level is listed. Any extra file in the folder, such as an orphan profile or a
    // leftover temporary, makes the sets differ.
    for (const auto& item : fs::directory_iterator(folder)) present.insert(item.path().filename().string());
    EXPECT_EQ(present, listed);
}

// The imported file carries identity "x" and an empty device entry. Each import must still get a
// fresh identity of its own.
TEST_F(ProfilesCliTest, ProgramsRacingOnOneFolderLoseNothing) {
    const fs::path import = dir_.path() / "in.json";
    WriteFileText(import, R"({"profilename":"Imported","profileUUID":"x","Device":[{}]})");
    struct Round {
        const char* what;
        std::vector<std::vector<std::string>> commands;  // started all at once
        std::size_t profilesAfter;
    };
    const std::vector<std::string> add = {"add"};
    // The counts add up across rounds on one folder. The first change sets up profile1, and eight
    // adds give 9. Eight more give 17. Then 2 adds, 2 copies and 2 imports give 23, while the
    // rename and the select change no count.
    const Round rounds[] = {
        {"adds on a fresh folder", std::vector<std::vector<std::string>>(8, add), 9},
        {"more adds", std::vector<std::vector<std::string>>(8, add), 17},
        {"adds, copies, imports and renames",
         {add,
          add,
          {"copy"},
          {"copy"},
          {"import", import.string()},
          {"import", import.string()},
          {"rename", "Renamed"},
          {"select", "3"}},
         23},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.what);
        // All children start before any is waited on, so the commands really run at the same time
        // on the folder.
        std::vector<std::unique_ptr<testing::ChildProcess>> children;
        for (const auto& command : round.commands) {
            std::vector<std::string> args = {"profiles", "--data-dir", shipped_.string()};
            args.insert(args.end(), command.begin(), command.end());
            children.push_back(std::make_unique<testing::ChildProcess>());
            ASSERT_TRUE(children.back()->Start(NURAK_CTL_PROGRAM, args));
        }
        for (auto& child : children) {
            // Every racer must succeed with an empty stderr; a lost update would show up later as
            // a missing name.
            EXPECT_EQ(child->Wait(60000), 0) << child->err();
            EXPECT_TRUE(child->err().empty()) << child->err();
        }
        const auto [names, selected] = Listed();
        EXPECT_EQ(names.size(), round.profilesAfter) << ::testing::PrintToString(names);
        std::set<std::string> unique;
        for (const std::string& name : names) {
            std::string folded = name;
            // Names are folded to lower case before the uniqueness check, so two racing adds must
            // not produce the same name even with different case.
            std::transform(folded.begin(), folded.end(), folded.begin(), ::tolower);
            EXPECT_TRUE(unique.insert(folded).second) << name << " twice";
        }
        ExpectOnlyListedFiles(Folder());
    }
}

TEST_F(ProfilesCliTest, AChangeWaitsWhileAnotherProgramChangesTheFolder) {
    ASSERT_EQ(Profiles({"select", "0"}).exitCode, 0);
    // The test process holds the folder lock itself, as another program changing the folder would.
    profile::FolderLock held;
    ASSERT_EQ(held.Acquire(Folder()), profile::FolderLock::Status::Held);
    testing::ChildProcess child;
    ASSERT_TRUE(child.Start(NURAK_CTL_PROGRAM, {"profiles", "--data-dir", shipped_.string(), "add"}));
    // The child is given 400 ms to act. What is checked is that the list is still unchanged after
    // that time, so the child must be waiting for the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(Listed().first, std::vector<std::string>{"profile1"}) << "changed under another program's lock";
    // Readers go on meanwhile.
    EXPECT_EQ(Profiles({"list"}).exitCode, 0);
    held.Release();
    // Once the lock is released, the waiting add finishes and profile2 appears.
    EXPECT_EQ(child.Wait(30000), 0) << child.err();
    EXPECT_EQ(Listed().first, (std::vector<std::string>{"profile1", "profile2"}));
}

// A small file system of our own, full or read-only; as root, a mode bit
// stops no write, a mount option does.
class SmallFileSystem {
  public:
    // Mounting needs privilege. When the mount fails, mounted_ stays false and the caller skips
    // the test instead of failing it.
    explicit SmallFileSystem(const fs::path& where) : where_(where) {
        fs::create_directories(where);
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    ~SmallFileSystem() {
        // MNT_DETACH unmounts even while something is still using the mount, so cleanup of the
        // temporary directory later sees a plain folder.
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    // Writes a filler until no byte more fits.
    void Fill() {
        // Writes whole 4096-byte blocks until one fails, then single bytes to use up whatever
        // partial block is left. After that, even a one-byte write fails.
        const int fd = ::open((where_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }
    bool MakeReadOnly() {
        // Remounts the same tmpfs read-only, keeping its size, so every existing file stays
        // readable.
        return ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256k") == 0;
    }

  private:
    fs::path where_;
    bool mounted_ = false;
};

TEST_F(ProfilesCliTest, ReadersWorkOnAFullDiskAndAReadOnlyFolder) {
    // The mount goes on home_ before anything exists there, so the whole data home lives on the
    // small file system. Because disk is a local, it is unmounted before the fixture's temporary
    // directory goes away.
    SmallFileSystem disk(home_);
    if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    ASSERT_EQ(Profiles({"add"}).exitCode, 0);
    // A profile without settings: show would fill it from the default.
    const std::string second = UuidOf(1);
    WriteFileText(Folder() / (second + ".Json"),
                  R"({"profilename":"profile2","profileUUID":")" + second + "\"}");
    ASSERT_EQ(Profiles({"select", "1"}).exitCode, 0);

    const fs::path exported = dir_.path() / "exported.json";
    // Every reader must succeed and leave the data home exactly as it was; the export goes to
    // dir_, outside the mount. Then one add must fail with the system's error text. After the
    // failed add only the names of the entries are compared, so that check covers files left
    // behind or lost, not their contents.
    const auto readers = [&](const char* state, const char* error) {
        SCOPED_TRACE(state);
        const testing::FileTree before = testing::SnapshotTree(home_);
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"list"}, {"list", "--json"}, {"show"}, {"show", "--json"}, {"export", exported.string()}}) {
            SCOPED_TRACE(args[0]);
            const RunResult r = Profiles(args);
            EXPECT_EQ(r.exitCode, 0) << r.err;
        }
        EXPECT_EQ(ReadJson(exported)["profilename"].asString(), "profile2");
        EXPECT_EQ(testing::SnapshotTree(home_), before) << testing::TreeNames(testing::SnapshotTree(home_));
        // A change fails with one line and loses nothing.
        const auto listed = Listed().first;
        ExpectOneLineError(Profiles({"add"}), 1, error);
        EXPECT_EQ(Listed().first, listed);
        std::set<std::string> names;
        for (const auto& [name, entry] : testing::SnapshotTree(home_)) names.insert(name);
        std::set<std::string> namesBefore;
        for (const auto& [name, entry] : before) namesBefore.insert(name);
        EXPECT_EQ(names, namesBefore);
    };
    // Full disk first; the same checks then run again read-only on the same data.
    disk.Fill();
    readers("full", "No space left on device");
    ASSERT_TRUE(disk.MakeReadOnly());
    readers("read-only", "Read-only file system");
}

TEST_F(ProfilesCliTest, ReadersLeaveRepairsAndLeftoversToTheNextChange) {
    // Two valid profiles first. Then come a list entry pointing outside the folder, a profile file
    // the list does not name, and a truncated temporary dated an hour back.
    SeedList({"A", "B"});
    WriteFileText(Folder() / "2020_01_01_00_00_00_000.Json", R"({"profilename":"A"})");
    WriteFileText(Folder() / "2020_01_01_00_00_00_001.Json", R"({"profilename":"B"})");
    // A broken entry, a file the list lacks and a temporary of a cut save.
    Json::Value list = ReadJson(Folder() / "ProfileList.ini");
    list["profilelist"][2]["profilename"] = "Evil";
    list["profilelist"][2]["profileUUID"] = "../../x";
    WriteFileText(Folder() / "ProfileList.ini", FormatJsonText(list));
    WriteFileText(Folder() / "2020_01_01_00_00_00_009.Json", R"({"profilename":"Cut short"})");
    const fs::path temp = Folder() / ".ProfileList.ini.tmp-999999-0";
    WriteFileText(temp, "{\"profilel");
    fs::last_write_time(temp, fs::file_time_type::clock::now() - std::chrono::hours(1));

    const testing::FileTree before = testing::SnapshotTree(home_);
    // Readers show the unlisted file's profile as a third entry and drop the Evil one, yet write
    // nothing, as the snapshot comparison shows.
    EXPECT_EQ(Listed(), std::make_pair(std::vector<std::string>{"A", "B", "Cut short"}, 0));
    EXPECT_EQ(Profiles({"show"}).exitCode, 0);
    EXPECT_EQ(Profiles({"export", (dir_.path() / "a.json").string()}).exitCode, 0);
    EXPECT_EQ(testing::SnapshotTree(home_), before);

    // The first change writes the list that the readers only showed, removes the old temporary,
    // and leaves exactly the listed files.
    ASSERT_EQ(Profiles({"select", "2"}).exitCode, 0);
    EXPECT_EQ(Listed(), std::make_pair(std::vector<std::string>{"A", "B", "Cut short"}, 2));
    EXPECT_FALSE(fs::exists(temp));
    ExpectOnlyListedFiles(Folder());
}

// One change first so profile1 has a file to export.
TEST_F(ProfilesCliTest, ExportRefusesTargetsThatAreNoRegularFile) {
    ASSERT_EQ(Profiles({"select", "0"}).exitCode, 0);
    const fs::path out = dir_.path() / "targets";
    fs::create_directories(out / "folder" / "inside");
    const fs::path fifo = out / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("fifo", out / "link");
    fs::path device = out / "null";
    // Making a device node usually needs root. If mknod fails, the existing /dev/null serves as
    // the character device.
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) device = "/dev/null";
    struct Case {
        fs::path target;
        const char* kind;
    };
    // The link points at the FIFO, and its message must report "a FIFO", so the kind comes from
    // the link's target, not the link itself.
    const Case cases[] = {
        {fifo, "a FIFO"},
        {out / "link", "a FIFO"},
        {out / "folder", "a directory"},
        {device, "a character device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.string());
        // The snapshot and the inode and mode from stat together show that the target was neither
        // written, replaced nor removed.
        const testing::FileTree before = testing::SnapshotTree(out);
        struct stat was {};
        ASSERT_EQ(::stat(c.target.c_str(), &was), 0);
        // The watchdog watches the FIFO for five seconds. Stop() reports whether something opened
        // it, and opening a FIFO for writing would block until a reader comes.
        testing::FifoWatchdog watchdog(fifo, std::chrono::seconds(5));
        testing::ChildProcess child;
        ASSERT_TRUE(child.Start(NURAK_CTL_PROGRAM,
                                {"profiles", "--data-dir", shipped_.string(), "export", c.target.string()}));
        // The child runs separately so a hung export cannot stall the test beyond the wait
        // timeout, and must exit 1.
        EXPECT_EQ(child.Wait(20000), 1);
        EXPECT_FALSE(watchdog.Stop()) << "nurakctl opened the FIFO";
        EXPECT_EQ(child.err(), "nurakctl: cannot export 'profile1' to " + c.target.string() +
                                   ": the target is not a regular file (" + c.target.string() + " is " +
                                   c.kind + ")\n");
        EXPECT_EQ(testing::SnapshotTree(out), before);
        struct stat now {};
        ASSERT_EQ(::stat(c.target.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, was.st_ino);
        EXPECT_EQ(now.st_mode, was.st_mode);
    }
    // Importing a FIFO never waits for a writer.
    testing::FifoWatchdog watchdog(fifo, std::chrono::seconds(5));
    // Import must also refuse the FIFO without opening it.
    ExpectOneLineError(Profiles({"import", fifo.string()}), 1, "not a regular file");
    EXPECT_FALSE(watchdog.Stop());
}

TEST_F(ProfilesCliTest, NamesCannotGarbleTheTerminalOrCutTheListShort) {
    // Hand-edited: escapes, a NUL, DEL, a C1 control, and bytes that are no UTF-8.
    WriteFileText(
        Folder() / "ProfileList.ini",
        "{\"profileselect\":0,\"profilelist\":["
        "{\"profilename\":\"\\u001b[2J\\u001b[31mEvil\",\"profileUUID\":\"2020_01_01_00_00_00_001\"},"
        "{\"profilename\":\"cut\\u0000short\",\"profileUUID\":\"2020_01_01_00_00_00_002\"},"
        "{\"profilename\":\"bad\xFF\xFE\",\"profileUUID\":\"2020_01_01_00_00_00_003\"},"
        "{\"profilename\":\"c1\xC2\x9B"
        "1m del\x7F\",\"profileUUID\":\"2020_01_01_00_00_00_004\"},"
        "{\"profilename\":\"last\",\"profileUUID\":\"2020_01_01_00_00_00_005\"}]}");
    const RunResult text = Profiles({"list"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_FALSE(HasRawControls(text.out)) << text.out;
    EXPECT_EQ(text.out,
              "0 * \\x1B[2J\\x1B[31mEvil  2020_01_01_00_00_00_001\n"
              "1   cut\\x00short  2020_01_01_00_00_00_002\n"
              "2   bad\\xFF\\xFE  2020_01_01_00_00_00_003\n"
              "3   c1\\u{009B}1m del\\x7F  2020_01_01_00_00_00_004\n"
              "4   last  2020_01_01_00_00_00_005\n");

    // The JSON listing must escape the same characters and still keep all five entries. A NUL does
    // not end the list early.
    const RunResult json = Profiles({"list", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_FALSE(HasRawControls(json.out)) << json.out;
    const Json::Value parsed = ParseJsonText(json.out);
    ASSERT_EQ(parsed["profiles"].size(), 5u) << json.out;
    EXPECT_EQ(parsed["profiles"][0]["name"].asString(), "\x1b[2J\x1b[31mEvil");
    // The length 9 keeps the embedded NUL inside the expected string.
    EXPECT_EQ(parsed["profiles"][1]["name"].asString(), std::string("cut\0short", 9));
    // Each invalid byte comes back as U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(parsed["profiles"][2]["name"].asString(), "bad\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(parsed["profiles"][3]["name"].asString(),
              "c1\xC2\x9B"
              "1m del\x7F");

    // Each hostile entry is selected in turn, and both forms of show must print it with no raw
    // controls. The JSON form must also parse as an object.
    for (const char* index : {"0", "1", "2", "3"}) {
        SCOPED_TRACE(index);
        // Copying one name here writes the list; show only reads.
        ASSERT_EQ(Profiles({"select", index}).exitCode, 0);
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"show"}, {"show", "--json"}}) {
            const RunResult r = Profiles(args);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_FALSE(HasRawControls(r.out)) << r.out;
            if (args.size() == 2) {
                EXPECT_TRUE(ParseJsonText(r.out).isObject()) << r.out;
            }
        }
    }

    // What the user types or imports loses its control characters.
    const RunResult renamed = Profiles({"rename", "\x1b[1mBold\x07"});
    // The loop left index 3 selected, so that entry is renamed. ESC and BEL are dropped from the
    // typed name, while the printable "[1m" stays.
    EXPECT_EQ(renamed.out, "renamed 'c1\\u{009B}1m del\\x7F' to '[1mBold'\n");
    const fs::path import = dir_.path() / "in.json";
    WriteFileText(import, "{\"profilename\":\"From\xFF\\u001bElsewhere\",\"profileUUID\":\"x\"}");
    const RunResult imported = Profiles({"import", import.string()});
    // An imported name is repaired rather than refused, and the message says what was repaired.
    EXPECT_EQ(imported.out, "imported " + import.string() +
                                " as 'From\xEF\xBF\xBD"
                                "Elsewhere' (name repaired: invalid UTF-8 replaced by U+FFFD, "
                                "control characters removed)\n");
    // A typed name with invalid UTF-8, here an overlong two-byte form, is refused rather than
    // repaired.
    ExpectOneLineError(Profiles({"rename", "not \xC0\xAF UTF-8"}), 1, "must be UTF-8 text");
}

TEST_F(ProfilesCliTest, ADamagedListIsNeverReplaced) {
    // The seeded list is then overwritten with text cut off mid-entry.
    SeedList({"A", "B"});
    const std::string damaged = "{\"profilelist\":[{\"profilename\":\"A\",\"profileUUID\":";
    WriteFileText(Folder() / "ProfileList.ini", damaged);
    const testing::FileTree before = testing::SnapshotTree(home_);
    const std::vector<std::string> commands[] = {
        {"list"}, {"show"},        {"export", (dir_.path() / "e.json").string()},
        {"add"},  {"select", "0"}, {"rename", "X"},
    };
    // Readers and changes alike must fail with exit 1, naming the list file, and must not touch
    // the data home, so the damaged file is never overwritten.
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        ExpectOneLineError(Profiles(args), 1, (Folder() / "ProfileList.ini").string() + ": not valid JSON");
        EXPECT_EQ(testing::SnapshotTree(home_), before);
    }
    // A change's message also tells the user to fix or remove the file.
    ExpectOneLineError(Profiles({"add"}), 1, "fix or remove it");
    // Once it is gone, the profile files come back as the list.
    fs::remove(Folder() / "ProfileList.ini");
    for (const std::string name : {"A", "B"})
        WriteFileText(Folder() / ("2020_01_01_00_00_00_00" + std::to_string(name == "A" ? 0 : 1) + ".Json"),
                      "{\"profilename\":\"" + name + "\"}");
    // With the list gone, the next change rebuilds it from the profile files in the folder.
    ASSERT_EQ(Profiles({"select", "0"}).exitCode, 0);
    EXPECT_EQ(Listed().first, (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace nurak::profile
