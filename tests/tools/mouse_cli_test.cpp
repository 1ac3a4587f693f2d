// nurakctl mouse run as its own process against virtual mice served by this
// one, on a data home of the test's own.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/firmware.h"
#include "emulator/virtual_hid.h"
#include "profile/json_file_store.h"
#include "profile/profile_list.h"
#include "support/file_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/virtual_paths.h"

namespace nurak::emu {
namespace {

namespace fs = std::filesystem;
using nurak::testing::RunResult;

// Runs nurakctl mouse as a child process against emulated mice. VirtualHidRoot serves virtual HID
// devices under a temporary folder passed as --hid-root, and XDG_DATA_HOME points at a second
// temporary folder that holds the profiles the tool writes. A test plugs one model, arms request
// recording with Record, runs a command through Mouse, and then inspects the emulated firmware's
// recorded command codes, parameter memory, key table, recoil and macro memory under WithFirmware,
// and the selected profile through Profile. The tests cover what each setter sends, that refusals
// leave device and profile untouched, and the order of writes for apply, recoil, backup, restore
// and key assignment.
struct Mouse {
    Model model;
    const char* folder;
};
// Each emulated model with its data folder name, which is also the "model" string show reports.
const Mouse kMice[] = {{Model::Mouse, "mouse"}, {Model::Mouse3389, "mouse3389"}};

class MouseCliTest : public ::testing::Test {
  protected:
    MouseCliTest() {
        // The old value is kept so the destructor can restore it; every child then inherits the
        // test's data home.
        if (const char* old = ::getenv("XDG_DATA_HOME")) oldDataHome_ = old;
        ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    }
    ~MouseCliTest() override {
        if (oldDataHome_)
            ::setenv("XDG_DATA_HOME", oldDataHome_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    // device_ always refers to the last plugged device; tests unplug it before plugging the next
    // model.
    VirtualDevice& Plug(Model model) {
        device_ = &emu_.Add(model);
        return *device_;
    }

    RunResult Mouse(std::vector<std::string> args) {
        // --hid-root comes before the "mouse" word and --data-dir after it; the test's arguments
        // follow.
        std::vector<std::string> all = {"--hid-root", dir_.path().string(), "mouse", "--data-dir",
                                        (fs::path(NURAK_SOURCE_DIR) / "data").string()};
        all.insert(all.end(), args.begin(), args.end());
        return nurak::testing::RunProgram(NURAK_CTL_PROGRAM, all);
    }

    // Counters are reset and recording is switched on, so Commands sees only the requests of the
    // commands that follow.
    void Record() {
        device_->WithFirmware([](Firmware& f) {
            f.ResetCounters();
            f.RecordRequests(true);
        });
    }
    std::vector<int> Commands() {
        std::vector<int> out;
        device_->WithFirmware([&](Firmware& f) {
            // Byte 3 of each recorded request report is taken as its command code.
            for (const Report& r : f.recordedRequests()) out.push_back(r[3]);
        });
        return out;
    }
    std::vector<uint8_t> Parameters() {
        std::vector<uint8_t> out;
        // The bytes are copied inside WithFirmware so they can be compared after the lambda
        // returns.
        device_->WithFirmware([&](Firmware& f) { out.assign(f.parameters().begin(), f.parameters().end()); });
        return out;
    }
    std::vector<uint8_t> KeyTable() {
        std::vector<uint8_t> out;
        device_->WithFirmware([&](Firmware& f) { out.assign(f.keyTable().begin(), f.keyTable().end()); });
        return out;
    }

    // The device object of the selected profile of a data folder.
    Json::Value Profile(const std::string& folder) {
        // Lists the profiles of one model's folder under the data home; no extra paths are given.
        profile::ProfileListModel list;
        list.SetProfilePaths(home_ / "Brakk 400100 Gaming Mouse" / folder, {});
        // An empty JSON value, which is null, stands for a folder with no profile list yet.
        if (list.InitProfileList() != profile::ProfileListResult::Done) return {};
        // Only the first element of the "Device" array of the current profile file is returned.
        return profile::JsonFileStore().ReadJsonFile(list.CurrentProfilePath())["Device"][0];
    }

    // dir_ is declared before emu_, which serves devices under its path, and homeDir_ before
    // home_, since members are initialised in declaration order.
    nurak::testing::TempDir dir_{"nurak-mouse-cli"};
    nurak::testing::TempDir homeDir_{"nurak-mouse-home"};
    fs::path home_ = homeDir_.path();
    VirtualHidRoot emu_{dir_.path()};
    VirtualDevice* device_ = nullptr;
    std::optional<std::string> oldDataHome_;
};

// What each changing command sends: the information record, then Begin,
// the 85 bytes in two chunks, End.
const std::vector<int> kParameterWrite = {command::kReadInfo, command::kBegin, command::kWriteParameters,
                                          command::kWriteParameters, command::kEnd};

// True if any command that changes the device was sent; the information read and End alone do not
// count as writes.
bool Writes(const std::vector<int>& commands) {
    return std::any_of(commands.begin(), commands.end(), [](int c) {
        return c == command::kBegin || c == command::kWriteParameters || c == command::kWriteKeyTable ||
               c == command::kWriteMacro || c == command::kWriteRecoil;
    });
}

TEST_F(MouseCliTest, ShowJsonGivesTheDeviceAsThePageShowsIt) {
    struct Expect {
        unsigned sensor, step, min, max;
        std::vector<std::pair<unsigned, unsigned>> stages;  // dpi, code
    };
    // Per model, in kMice order: sensor, DPI step, minimum and maximum, and the seven stages as
    // DPI and code; the last two stages report the minimum DPI with code 0.
    const Expect expects[] = {
        {0x3327,
         100,
         200,
         12000,
         {{400, 2}, {800, 6}, {1600, 14}, {3200, 30}, {6400, 63}, {200, 0}, {200, 0}}},
        {0x3389, 50, 50, 16000, {{400, 7}, {800, 15}, {1600, 31}, {3200, 63}, {6400, 127}, {50, 0}, {50, 0}}},
    };
    // Both models run in turn on the same fixture, each unplugged at the end of its pass.
    for (size_t i = 0; i < std::size(kMice); ++i) {
        SCOPED_TRACE(kMice[i].folder);
        Plug(kMice[i].model);
        // The active profile set in the firmware must come back as active_profile 2.
        device_->WithFirmware([](Firmware& f) { f.SetActiveProfile(2); });
        const RunResult r = Mouse({"show", "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Json::Value v = profile::ParseJsonText(r.out);
        ASSERT_TRUE(v.isObject()) << r.out;
        const Expect& e = expects[i];
        EXPECT_EQ(v["model"].asString(), kMice[i].folder);
        EXPECT_EQ(v["sensor"].asUInt(), e.sensor);
        EXPECT_EQ(v["dpi_step"].asUInt(), e.step);
        EXPECT_EQ(v["dpi_min"].asUInt(), e.min);
        EXPECT_EQ(v["dpi_max"].asUInt(), e.max);
        EXPECT_EQ(v["active_profile"].asUInt(), 2u);
        ASSERT_EQ(v["stages"].size(), 7u);
        for (unsigned s = 0; s < 7; ++s) {
            EXPECT_EQ(v["stages"][s]["index"].asUInt(), s);
            EXPECT_EQ(v["stages"][s]["dpi"].asUInt(), e.stages[s].first) << "stage " << s;
            EXPECT_EQ(v["stages"][s]["code"].asUInt(), e.stages[s].second) << "stage " << s;
        }
        EXPECT_EQ(v["current_stage"].asUInt(), 1u);
        EXPECT_EQ(v["polling"].asUInt(), 0u);
        const Json::Value& light = v["light"];
        EXPECT_EQ(light["mode"].asUInt(), 0u);
        EXPECT_EQ(light["brightness"].asUInt(), 3u);
        EXPECT_EQ(light["speed"].asUInt(), 2u);
        EXPECT_EQ(light["direction"].asUInt(), 1u);
        EXPECT_EQ(light["multicolour"].asUInt(), 1u);
        // The factory light colour is reported as six hex digits.
        EXPECT_EQ(light["colour"].asString(), "ff0000");
        // Logical key 0 (left button) is wherever the factory put it.
        int position = -1;
        device_->WithFirmware([&](Firmware& f) {
            for (int p = 0; p < f.keyCount(); ++p)
                if (f.FactoryLogicalKeyAt(p) == 0) position = p;
        });
        EXPECT_EQ(v["key_functions"][0]["position"].asInt(), position);
        EXPECT_EQ(v["key_functions"][0]["function"].asString(), "100102");
        // On the Mouse model key 9 has no position and must be null; on Mouse3389 it is not
        // checked.
        EXPECT_TRUE(v["key_functions"][9]["position"].isNull() || kMice[i].model == Model::Mouse3389);
        device_->Unplug();
    }
}

TEST_F(MouseCliTest, EachSetterWritesOneParameterBlockAndTheProfile) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Checks the block at offset 0 and the profile after the command.
        std::function<void(const std::vector<uint8_t>&, const Json::Value&, Model)> check;
    };
    const Case cases[] = {
        {"dpi",
         {"dpi", "2", "2000"},
         [](const std::vector<uint8_t>& b, const Json::Value& p, Model m) {
             // Mouse: (2000 − 200) / 100 = 18; Mouse3389: (2000 − 50) / 50 = 39.
             const unsigned code = m == Model::Mouse ? 18 : 39;  // (2000 − minimum) / step
             // Bytes 19-20 of the block hold the stage DPI little-endian: 18 on Mouse, but 40 (the
             // code plus one) on Mouse3389, while both profiles keep the code itself.
             EXPECT_EQ(b[15 + 4] | b[16 + 4] << 8, m == Model::Mouse ? code : code + 1);
             EXPECT_EQ(p["DPIStages"]["StageDPIs"][2]["StageDPIX"].asUInt(), code);
         }},
        {"stage on",
         {"stage", "5", "on"},
         [](const std::vector<uint8_t>&, const Json::Value& p, Model) {
             // Switching a stage on changes only the profile here; the block is not checked.
             EXPECT_EQ(p["DPIStages"]["StageDPIs"][5]["StageActive"].asInt(), 1);
         }},
        {"current",
         {"current", "3"},
         [](const std::vector<uint8_t>& b, const Json::Value& p, Model) {
             // The current stage is byte 29 of the block.
             EXPECT_EQ(b[29], 3);
             EXPECT_EQ(p["DPIStages"]["StageActive"].asInt(), 3);
         }},
        {"polling",
         {"polling", "4"},
         [](const std::vector<uint8_t>& b, const Json::Value& p, Model) {
             // The polling index is byte 14 of the block.
             EXPECT_EQ(b[14], 4);
             EXPECT_EQ(p["ReportStages"]["StageActive"].asInt(), 4);
         }},
        {"light",
         {"light", "--mode", "2", "--brightness", "1", "--speed", "4", "--direction", "0", "--multicolour",
          "0", "--colour", "102030"},
         [](const std::vector<uint8_t>& b, const Json::Value& p, Model) {
             // Bytes 1-8 of the block; the colour 102030 ends up as 0x10, 0x20, 0x30 at offsets
             // 6-8.
             EXPECT_EQ(std::vector<uint8_t>(b.begin() + 1, b.begin() + 9),
                       (std::vector<uint8_t>{2, 1, 0, 0, 0, 0x10, 0x20, 0x30}));
             // The profile keeps each light option under its own name, speed 4 included, whatever
             // the block holds.
             const Json::Value& l = p["LightInfo"];
             EXPECT_EQ(l["SelectItem"].asInt(), 2);
             EXPECT_EQ(l["Light"].asInt(), 1);
             EXPECT_EQ(l["Speed"].asInt(), 4);
             EXPECT_EQ(l["Fx"].asInt(), 0);
             EXPECT_EQ(l["MultiColor"].asInt(), 0);
             EXPECT_EQ(l["Red"].asInt(), 0x10);
             EXPECT_EQ(l["Green"].asInt(), 0x20);
             EXPECT_EQ(l["Blue"].asInt(), 0x30);
         }},
    };
    // One plug per model, and the cases run in order on it, so each case sees what the cases
    // before it left.
    for (const auto& mouse : kMice) {
        Plug(mouse.model);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(mouse.folder) + ": " + c.name);
            Record();
            const RunResult r = Mouse(c.args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // Every setter sends exactly the information read, Begin, two parameter chunks and
            // End.
            EXPECT_EQ(Commands(), kParameterWrite);
            const auto block = Parameters();
            // Byte 0 of the parameter memory must be 0 after each setter.
            EXPECT_EQ(block[0], 0);
            c.check(block, Profile(mouse.folder), mouse.model);
        }
        device_->Unplug();
    }
}

TEST_F(MouseCliTest, OutOfRangeValuesAreRefusedWithNothingWritten) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    };
    // Exit code 1 for values the device or profile cannot take, 2 for malformed or incomplete
    // command lines.
    const Case cases[] = {
        {{"dpi", "0", "99999"}, 1, "set stage DPI: DPI 99999 is outside"},
        {{"dpi", "7", "800"}, 1, "set stage DPI: stage 7 is outside 0-6"},
        {{"stage", "9", "on"}, 1, "switch stage: stage 9"},
        {{"stage", "1", "maybe"}, 2, "on or off"},
        {{"current", "6"}, 1, "set current stage: stage 6 is switched off"},
        {{"polling", "5"}, 1, "set polling rate: polling index 5 is outside 0-4"},
        {{"polling", "x"}, 2, "bad polling index"},
        {{"light", "--brightness", "9"}, 1, "set light: brightness 9 is outside 0-4"},
        {{"light", "--colour", "12345"}, 2, "bad colour"},
        {{"light"}, 2, "at least one"},
        {{"key", "3"}, 2, "usage: nurakctl mouse key KEY FUNCTION"},
        {{"key", "thumb", "mouse", "left"}, 2, "bad key 'thumb' (a number from 0, or left, right"},
        {{"key", "12", "mouse", "left"}, 1, "key 12: the profile lists 10 keys (0-9)"},
        {{"key", "3", "mouse", "up"},
         2,
         "mouse expects one of left, middle, right, forward or back, not 'up'"},
        {{"key", "3", "wheel", "down", "count", "0"}, 2, "wheel down count must be a number 1-128"},
        {{"key", "3", "macro", "rapid"}, 2, "macro: the macro library holds no macros"},
    };
    for (const auto& mouse : kMice) {
        Plug(mouse.model);
        // A first change makes the profile.
        ASSERT_EQ(Mouse({"polling", "1"}).exitCode, 0);
        // Profile and parameters after the first change; every refusal must leave both exactly as
        // they are.
        const Json::Value before = Profile(mouse.folder);
        const auto params = Parameters();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(mouse.folder) + ": " + c.args[0] + " " + c.says);
            Record();
            const RunResult r = Mouse(c.args);
            EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            // Exactly one newline on standard error: the refusal is a single line.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_FALSE(Writes(Commands()));
            EXPECT_EQ(Parameters(), params);
            // Without this, a missing profile would pass as two equal null values.
            EXPECT_FALSE(before.isNull());
            // The profiles are compared as compact JSON text.
            EXPECT_EQ(profile::CompactJsonText(Profile(mouse.folder)), profile::CompactJsonText(before));
        }
        device_->Unplug();
    }
}

TEST_F(MouseCliTest, AFailedStepIsNamedOnOneLine) {
    Plug(Model::Mouse);
    // The firmware answers with status 0xff to the parameter write.
    device_->AddFault({FaultKind::StatusFF, command::kWriteParameters, 1, 0});
    const RunResult r = Mouse({"dpi", "0", "800"});
    EXPECT_EQ(r.exitCode, 1);
    // Standard error names the failed step and the status, on one line and with nothing else.
    EXPECT_EQ(r.err, "nurakctl: write parameters: the device refused the command (status 0xff)\n");
    bool inSequence = true;
    device_->WithFirmware([&](Firmware& f) { inSequence = f.inSequence(); });
    // The emulated firmware must not be left inside a Begin/End sequence after the failure.
    EXPECT_FALSE(inSequence);
}

TEST_F(MouseCliTest, ApplyWritesTheProfileInProfileSwitchOrder) {
    for (const auto& mouse : kMice) {
        SCOPED_TRACE(mouse.folder);
        Plug(mouse.model);
        Record();
        const RunResult r = Mouse({"apply"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<int> writes;
        // Repeats of the same write command in a row are collapsed, so chunked writes count once.
        for (int c : Commands())
            if (c == command::kWriteParameters || c == command::kWriteKeyTable ||
                c == command::kWriteRecoil || c == command::kWriteMacro)
                if (writes.empty() || writes.back() != c) writes.push_back(c);
        // No macro library yet: no macro image.
        EXPECT_EQ(writes, (std::vector<int>{command::kWriteParameters, command::kWriteKeyTable,
                                            command::kWriteRecoil}));
        std::vector<uint8_t> recoil;
        device_->WithFirmware(
            [&](Firmware& f) { recoil.assign(f.recoilMemory().begin(), f.recoilMemory().begin() + 6); });
        // The recoil image starts with 0xAA, 0x55, and byte 4 counts the gun slots.
        EXPECT_EQ(recoil[0], 0xAA);
        EXPECT_EQ(recoil[1], 0x55);
        EXPECT_EQ(recoil[4], 4) << "four gun slots";
        // The 16-bit little-endian value at bytes 2-3 must exceed 40 (16 + 4 × 6).
        EXPECT_GT(recoil[2] | recoil[3] << 8, 16 + 4 * 6) << "the factory gun files hold events";
        device_->Unplug();
    }
}

TEST_F(MouseCliTest, RecoilApplyWritesOnlyTheRecoilImageAndRefusesOneTooLarge) {
    Plug(kMice[0].model);
    Record();
    // recoil apply runs on the freshly plugged first model with recording already armed.
    RunResult r = Mouse({"recoil", "apply"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<int> writes;
    for (int c : Commands())
        if (c == command::kWriteParameters || c == command::kWriteKeyTable || c == command::kWriteRecoil ||
            c == command::kWriteMacro)
            if (writes.empty() || writes.back() != c) writes.push_back(c);
    // Only the recoil image is sent, not the parameters or key table.
    EXPECT_EQ(writes, std::vector<int>{command::kWriteRecoil});
    uint8_t magic = 0;
    device_->WithFirmware([&](Firmware& f) { magic = f.recoilMemory()[0]; });
    EXPECT_EQ(magic, 0xAA);

    // A mouse with one unit (128 bytes) of memory cannot hold the four guns.
    device_->WithFirmware([](Firmware& f) {
        // Counters are reset and recording re-armed in the same call, so the next check sees only
        // the refused command.
        f.info()[6] = 1;
        f.ResetCounters();
        f.RecordRequests(true);
    });
    r = Mouse({"recoil", "apply"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("too large"), std::string::npos) << r.err;
    // The size is checked before anything is sent to the device.
    EXPECT_FALSE(Writes(Commands())) << "nothing was sent";

    r = Mouse({"recoil", "send"});
    EXPECT_NE(r.exitCode, 0);
    // Any recoil word other than apply is refused.
    EXPECT_NE(r.err.find("recoil takes apply"), std::string::npos) << r.err;
}

TEST_F(MouseCliTest, BackupAndRestoreRoundTripAndRefuseAnotherModel) {
    const fs::path files = homeDir_.path() / "backups";
    fs::create_directories(files);
    for (const auto& mouse : kMice) {
        SCOPED_TRACE(mouse.folder);
        Plug(mouse.model);
        const std::string file = (files / (std::string(mouse.folder) + ".json")).string();
        // The backup is taken from the factory state of each model.
        RunResult r = Mouse({"backup", file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto params = Parameters();
        const auto keys = KeyTable();
        device_->WithFirmware([](Firmware& f) {
            // The first 1024 bytes (eight slots of 128) are overwritten with 0x33 and byte 0 set
            // to 1, and the whole key table with 0x44, so the restore must bring them back.
            std::fill(f.parameters().begin(), f.parameters().begin() + 1024, 0x33);
            f.parameters()[0] = 1;
            std::fill(f.keyTable().begin(), f.keyTable().end(), 0x44);
        });
        r = Mouse({"restore", file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The key table is restored whole.
        EXPECT_EQ(KeyTable(), keys);
        // Only the blocks are restored: bytes 56-127 of each profile's slot keep what they held.
        const auto now = Parameters();
        for (size_t p = 0; p < 8; ++p)
            EXPECT_TRUE(
                std::equal(params.begin() + 128 * p, params.begin() + 128 * p + 56, now.begin() + 128 * p))
                << "block " << p;
        device_->Unplug();
    }

    // The backup of one model is refused on the other before anything is written.
    Plug(Model::Mouse3389);
    Record();
    // The Mouse backup written in the loop above is offered to a Mouse3389.
    RunResult r = Mouse({"restore", (files / "mouse.json").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is a backup of a 'mouse', this is a 'mouse3389'"), std::string::npos) << r.err;
    // The model check happens before any write is sent.
    EXPECT_FALSE(Writes(Commands()));

    // So is a backup whose sizes do not fit its own record.
    Json::Value tampered = profile::JsonFileStore().ReadJsonFile(files / "mouse3389.json");
    // Six more characters on the key_table string make its size disagree with the rest of the
    // backup.
    tampered["key_table"] = tampered["key_table"].asString() + "000000";
    ASSERT_EQ(profile::JsonFileStore().WriteJsonFile(files / "bad.json", tampered), 0);
    Record();
    r = Mouse({"restore", (files / "bad.json").string()});
    EXPECT_EQ(r.exitCode, 1);
    // The refusal names the key_table field.
    EXPECT_NE(r.err.find("\"key_table\""), std::string::npos) << r.err;
    EXPECT_FALSE(Writes(Commands()));
}

// --- key assignment ---

class MouseKeyCliTest : public MouseCliTest {
  protected:
    // The Guid of the test macro, which is also the stem of its .mac file name.
    static constexpr const char* kGuid = "2020_01_02_03_04_05_006";

    // The physical position of a logical key in the factory table.
    int PositionOf(int logicalKey) {
        // -1 if no position holds the key; if several do, the last one scanned wins.
        int position = -1;
        device_->WithFirmware([&](Firmware& f) {
            for (int p = 0; p < f.keyCount(); ++p)
                if (f.FactoryLogicalKeyAt(p) == logicalKey) position = p;
        });
        return position;
    }

    // One macro named `name` with `events` key events, in the data folder of `folder`.
    void WriteMacro(const std::string& folder, const std::string& name, int events) {
        // Rewrites both macro.config and the .mac file, so a second call replaces the one macro
        // rather than adding another.
        const fs::path data = home_ / "Brakk 400100 Gaming Mouse" / folder;
        nurak::testing::WriteFileText(data / "macro.config", R"({"MacroInfo":[{"MacroName":")" + name +
                                                                 R"(","Guid":")" + kGuid + R"("}]})");
        std::string list;
        for (int e = 0; e < events; ++e)
            list += std::string(e ? "," : "") + R"({"Delay":"5","Type":1,"Action":"down","Button":4})";
        nurak::testing::WriteFileText(data / (std::string(kGuid) + ".mac"), R"({"Events":[)" + list + "]}");
    }

    // The distinct write commands, in order.
    std::vector<int> WriteCommands() {
        std::vector<int> writes;
        // Only write commands are kept, and repeats in a row are collapsed so chunked writes count
        // once.
        for (int c : Commands())
            if (c == command::kWriteParameters || c == command::kWriteKeyTable ||
                c == command::kWriteRecoil || c == command::kWriteMacro)
                if (writes.empty() || writes.back() != c) writes.push_back(c);
        return writes;
    }

    std::vector<uint8_t> MacroStart() {
        // The first eight bytes of the macro memory, where the image's header starts.
        std::vector<uint8_t> out;
        device_->WithFirmware(
            [&](Firmware& f) { out.assign(f.macroMemory().begin(), f.macroMemory().begin() + 8); });
        return out;
    }
};

TEST_F(MouseKeyCliTest, AKeyGetsItsFunctionAtItsOwnPositionAndDefaultRestoresIt) {
    for (const auto& mouse : kMice) {
        SCOPED_TRACE(mouse.folder);
        Plug(mouse.model);
        const std::vector<uint8_t> factory = KeyTable();
        // Each key-table entry is three bytes, so key 3's entry starts at three times its
        // position.
        const size_t at = static_cast<size_t>(PositionOf(3)) * 3;

        Record();
        RunResult r = Mouse({"key", "3", "keyboard", "ctrl+c"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Standard output names the key and its new function on one line.
        EXPECT_EQ(r.out, "key 3 (forward): keyboard ctrl+c\n");
        std::vector<uint8_t> expected = factory;
        // ctrl+c becomes the record 0x20, 0x01, 0x06 at key 3's position, the same three bytes as
        // the profile's Assignment 0x200106.
        expected[at] = 0x20, expected[at + 1] = 0x01, expected[at + 2] = 0x06;
        EXPECT_EQ(KeyTable(), expected) << "key 3's position holds the record, no other changed";
        // A keyboard function needs no macro image, so only the key table is written.
        EXPECT_EQ(WriteCommands(), std::vector<int>{command::kWriteKeyTable})
            << "no macro image for a keyboard key";
        const Json::Value keys = Profile(mouse.folder)["KeyList"];
        EXPECT_EQ(keys[3]["Assignment"].asUInt(), 0x200106u);
        // The default of key 3 is kept as 0x101000, and key 0 keeps its left-button function
        // 0x100102.
        EXPECT_EQ(keys[3]["DefaultAssignment"].asUInt(), 0x101000u);
        EXPECT_EQ(keys[0]["Assignment"].asUInt(), 0x100102u);

        // show names what each key does now.
        r = Mouse({"show", "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Json::Value shown = profile::ParseJsonText(r.out)["key_functions"];
        EXPECT_EQ(shown[3]["name"].asString(), "forward");
        EXPECT_EQ(shown[3]["description"].asString(), "keyboard ctrl+c");
        EXPECT_EQ(shown[0]["description"].asString(), "left button");
        r = Mouse({"show"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The text output shows the position as the entry offset divided by three and the function
        // as six hex digits.
        EXPECT_NE(r.out.find("key 3  forward     position " + std::to_string(at / 3) +
                             ", function 200106: keyboard ctrl+c\n"),
                  std::string::npos)
            << r.out;

        // By name, back to the factory's function.
        Record();
        // The name "forward" resolves to key 3, and "default" brings back the factory function.
        r = Mouse({"key", "forward", "default"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "key 3 (forward): forward button\n");
        // The whole key table matches the factory table again.
        EXPECT_EQ(KeyTable(), factory);
        EXPECT_EQ(Profile(mouse.folder)["KeyList"][3]["Assignment"].asUInt(), 0x101000u);
        device_->Unplug();
    }
}

TEST_F(MouseKeyCliTest, AKeyTheMouseDoesNotHaveIsRefusedWithNothingWritten) {
    Plug(Model::Mouse);  // no DPI loop key
    const auto keys = KeyTable();
    Record();
    // "dpi-loop" resolves to key 8, which the Mouse model's table has no position for.
    const RunResult r = Mouse({"key", "dpi-loop", "mouse", "left"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "nurakctl: key 8 (dpi-loop) is not on this mouse: its key table holds no position for it\n");
    // Nothing at all is written for the refused key.
    EXPECT_EQ(WriteCommands(), std::vector<int>{});
    EXPECT_EQ(KeyTable(), keys);
}

TEST_F(MouseKeyCliTest, AMacroImageThatDoesNotFitLeavesTheKeyTableUnwritten) {
    Plug(Model::Mouse);
    const std::vector<uint8_t> factory = KeyTable();
    // 32 units of 128 bytes hold a macro of 1018 events: 1100 are 82 too many.
    WriteMacro("mouse", "big", 1100);
    Record();
    // Assigning a macro builds the macro image first; here it is too large.
    RunResult r = Mouse({"key", "3", "macro", "big"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the macro image is too large for the device: 82 events over its 4096 bytes"),
              std::string::npos)
        << r.err;
    // The error also states that the key table was left alone.
    EXPECT_NE(r.err.find("the key table was not written"), std::string::npos) << r.err;
    EXPECT_EQ(WriteCommands(), std::vector<int>{});
    EXPECT_EQ(KeyTable(), factory);
    // The macro memory start is still all zero: no image was written either.
    EXPECT_EQ(MacroStart(), std::vector<uint8_t>(8, 0));

    // A macro that fits: the image first, then the key table.
    WriteMacro("mouse", "big", 3);
    Record();
    // repeat 4 sets the macro's repeat count in the key's record.
    r = Mouse({"key", "3", "macro", "big", "repeat", "4"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "key 3 (forward): macro 0 (big) repeat 4\n");
    // The macro image is written before the key table.
    EXPECT_EQ(WriteCommands(), (std::vector<int>{command::kWriteMacro, command::kWriteKeyTable}));
    // The image header starts with 0xAA, 0x55, followed by the bytes this three-event macro gives.
    EXPECT_EQ(MacroStart(), (std::vector<uint8_t>{0xAA, 0x55, 34, 0, 1, 0, 0, 0}));
    std::vector<uint8_t> expected = factory;
    const size_t at = static_cast<size_t>(PositionOf(3)) * 3;
    // The record at key 3's position holds 0x71, macro index 0 and the repeat count 4; every other
    // entry keeps the factory bytes.
    expected[at] = 0x71, expected[at + 1] = 0, expected[at + 2] = 4;
    EXPECT_EQ(KeyTable(), expected);
}

}  // namespace
}  // namespace nurak::emu
