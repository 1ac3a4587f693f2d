// The mouse driver against virtual mice: what goes on the wire byte for
// byte, and what the device and the profile hold after each fault.

#include "devices/mouse_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/virtual_device_fixture.h"
#include "devices/key_positions.h"
#include "emulator/firmware.h"
#include "profile/json_file_store.h"

namespace nurak::devices {
namespace {

namespace fs = std::filesystem;
using emu::FaultKind;
using emu::FaultRule;
using emu::Report;

// Pairs an emulator model with the driver's model id. The name picks both the data subfolder and
// the default data file "<name>.Json".
struct ModelCase {
    emu::Model emu;
    ModelId id;
    const char* name;
};
// Tests that loop over this array run once per mouse model and add a fresh virtual device each
// time.
const ModelCase kMice[] = {{emu::Model::Mouse, ModelId::Mouse, "mouse"},
                           {emu::Model::Mouse3389, ModelId::Mouse3389, "mouse3389"}};

// Missing parent folders are created first, because the driver's data folder may not exist yet
// when a test plants a library or profile file in it.
void WriteText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Reads through the same JSON store the driver uses, so tests see the profile as the driver would
// parse it.
Json::Value ReadJson(const fs::path& file) {
    return profile::JsonFileStore().ReadJsonFile(file);
}

// Fixture for one virtual mouse at a time. device_ points at a device the base fixture owns, so
// loops call Unplug before the next Connect adds another.
class MouseDriverTest : public testing::VirtualDeviceTest {
  protected:
    // A virtual mouse, and a driver with its own data folder that has read
    // the mouse as on connect and loaded the selected profile.
    MouseDriver& Connect(const ModelCase& m, bool slowLink = false, bool readOnConnect = true) {
        device_ = &Add(m.emu);
        driver_ = std::make_unique<MouseDriver>(ModelById(m.id), root());
        // Each model gets its own data folder, so a profile saved for one mouse is not loaded for
        // the other.
        folder_ = dir_.path() / "data" / m.name;
        driver_->SetDataPlaces(
            folder_, fs::path(NURAK_SOURCE_DIR) / "data" / "DefaultData" / (std::string(m.name) + ".Json"));
        EXPECT_TRUE(driver_->Open(CommandPath(*device_), slowLink).ok());
        // Passing false leaves the device information and key table unread; the key table test
        // relies on this.
        if (readOnConnect) {
            const auto read = driver_->ReadDeviceOnConnect();
            EXPECT_TRUE(read.ok()) << read.error().Text();
        }
        // The selected profile is loaded last, whether or not the device was read.
        const auto loaded = driver_->ReloadProfile();
        EXPECT_TRUE(loaded.ok()) << loaded.error().Text();
        return *driver_;
    }

    // Clears the firmware's counters and starts recording, so Requests and Commands show only what
    // follows. Tests call it just before the step they examine.
    void Record() {
        device_->WithFirmware([](emu::Firmware& f) {
            f.ResetCounters();
            f.RecordRequests(true);
        });
    }
    std::vector<Report> Requests() {
        std::vector<Report> out;
        device_->WithFirmware([&](emu::Firmware& f) { out = f.recordedRequests(); });
        return out;
    }
    std::vector<int> Commands() {
        std::vector<int> out;
        // Byte 3 of each report is the command, as ExpectRequest also checks.
        for (const Report& r : Requests()) out.push_back(r[3]);
        return out;
    }
    // Copies part of one firmware memory, chosen by member pointer. n = SIZE_MAX means to the end,
    // and the end is clamped to the memory size, so Parameters(128, 56) copies bytes 128 to 183.
    std::vector<uint8_t> Memory(std::span<uint8_t> (emu::Firmware::*which)(), size_t from = 0,
                                size_t n = SIZE_MAX) {
        std::vector<uint8_t> out;
        device_->WithFirmware([&](emu::Firmware& f) {
            const auto all = (f.*which)();
            const size_t end = std::min(all.size(), n == SIZE_MAX ? all.size() : from + n);
            out.assign(all.begin() + static_cast<std::ptrdiff_t>(from),
                       all.begin() + static_cast<std::ptrdiff_t>(end));
        });
        return out;
    }
    std::vector<uint8_t> Parameters(size_t from = 0, size_t n = SIZE_MAX) {
        return Memory(&emu::Firmware::parameters, from, n);
    }
    std::vector<uint8_t> KeyTable() { return Memory(&emu::Firmware::keyTable); }
    // False once End has been answered. Tests use it to show that a failed step still closed the
    // sequence.
    bool InSequence() {
        bool in = false;
        device_->WithFirmware([&](emu::Firmware& f) { in = f.inSequence(); });
        return in;
    }
    Json::Value Profile() { return ReadJson(driver_->ProfilePath()); }
    // Returns the stored stage code, not a DPI, which is why tests compare it with CodeForDpi or
    // with fixed codes.
    static uint32_t StageCode(const Json::Value& profile, int stage) {
        return profile["Device"][0]["DPIStages"]["StageDPIs"][stage]["StageDPIX"].asUInt();
    }

    // The block the driver would send for its profile now.
    MouseParameterImage ExpectedBlock() {
        // Built from the driver's own state through the builder it uses, so wire checks compare
        // against what the driver should send now. The byte layout itself is pinned in the
        // parameter block test.
        MouseParameterInput in;
        in.stages = driver_->DpiStages();
        in.system = driver_->SystemSettings();
        in.activeStage = driver_->ActiveStage();
        const LightState& l = driver_->Light();
        in.light = {l.mode, l.brightness, l.speed, l.direction, l.multiColour,
                    l.red,  l.green,      l.blue,  l.spare};
        // The slow link changes how the light speed byte is encoded, so this must match the
        // connection.
        in.slowLink = driver_->channel().SlowLink();
        in.sensor = driver_->Sensor();
        return BuildMouseParameterBlock(in);
    }

    // Command, length and offset of a request, then its payload.
    static void ExpectRequest(const Report& r, uint8_t command, uint8_t length, uint16_t offset,
                              std::span<const uint8_t> payload, const std::string& what) {
        EXPECT_EQ(r[3], command) << what;
        EXPECT_EQ(r[4], length) << what;
        // The offset is two bytes, low byte first: offset 56 arrives as r[5] = 56 and r[6] = 0.
        EXPECT_EQ(r[5] | r[6] << 8, offset) << what;
        EXPECT_TRUE(emu::ChecksumValid(r)) << what;
        // An empty payload compares nothing, so Begin and End are checked only by command, length,
        // offset and checksum.
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), r.begin() + emu::kPayloadOffset)) << what;
    }

    emu::VirtualDevice* device_ = nullptr;
    std::unique_ptr<MouseDriver> driver_;
    fs::path folder_;
};

// A connect read is Begin, device information, key table, End. It leaves the driver's key map, key
// table image, rules and sensor matching the firmware.
TEST_F(MouseDriverTest, ConnectReadFindsEveryFactoryKey) {
    for (const ModelCase& m : kMice) {
        SCOPED_TRACE(m.name);
        device_ = &Add(m.emu);
        Record();
        // This driver has no data places and loads no profile, since only the connect read is
        // checked.
        MouseDriver driver(ModelById(m.id), root());
        ASSERT_TRUE(driver.Open(CommandPath(*device_)).ok());
        const auto read = driver.ReadDeviceOnConnect();
        ASSERT_TRUE(read.ok()) << read.error().Text();
        EXPECT_EQ(Commands(), (std::vector<int>{kCmdBegin, kCmdReadDeviceInfo, kCmdReadKeyTable, kCmdEnd}));
        EXPECT_FALSE(InSequence());

        int keys = 0;
        // KeyPositions maps each of ten logical keys to its physical position, with kKeyAbsent
        // where the mouse has none. For example, if position 0 holds logical key 2, expected[2] is
        // 0.
        std::vector<int> expected(10, kKeyAbsent);
        device_->WithFirmware([&](emu::Firmware& f) {
            keys = f.keyCount();
            for (int p = 0; p < keys; ++p) expected[static_cast<size_t>(f.FactoryLogicalKeyAt(p))] = p;
        });
        EXPECT_EQ(driver.DeviceInfo().keyCount, keys);
        EXPECT_EQ(driver.KeyPositions(), expected);
        EXPECT_EQ(std::vector<uint8_t>(driver.KeyTableImage().begin(), driver.KeyTableImage().end()),
                  KeyTable());
        ASSERT_TRUE(driver.Rules().has_value());
        EXPECT_EQ(driver.Sensor(), m.emu == emu::Model::Mouse ? profile::kSensor3327 : profile::kSensor3389);
    }
}

// Corrupting one byte of the information record makes the connect read fail at its first step, and
// the error text names the rule that was broken.
TEST_F(MouseDriverTest, ConnectReadRefusesANonsenseRecordAndStillEnds) {
    struct Case {
        const char* name;
        size_t byte;
        uint8_t value;
        const char* says;
    };
    const Case cases[] = {{"step 0", emu::info::kDpiStep, 0, "step of 0"},
                          {"minimum above the largest DPI", emu::info::kDpiMinimum + 1, 0xF0, "minimum"},
                          {"key table too large", emu::info::kKeyCount, 200, "keys"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device_ = &Add(emu::Model::Mouse);
        // The byte is changed before the driver reads, so the record it receives carries the bad
        // value.
        device_->WithFirmware([&](emu::Firmware& f) { f.info()[c.byte] = c.value; });
        Record();
        MouseDriver driver(ModelById(ModelId::Mouse), root());
        ASSERT_TRUE(driver.Open(CommandPath(*device_)).ok());
        const auto read = driver.ReadDeviceOnConnect();
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().step, "read device information");
        EXPECT_NE(read.error().Text().find(c.says), std::string::npos) << read.error().Text();
        // No key table is read on a record refused, but End follows Begin.
        EXPECT_EQ(Commands(), (std::vector<int>{kCmdBegin, kCmdReadDeviceInfo, kCmdEnd}));
        EXPECT_FALSE(driver.InfoRead());
        EXPECT_FALSE(driver.KeyTableRead());
        // A refused record leaves the channel's image size at its maximum.
        EXPECT_EQ(driver.channel().ImageSize(), DeviceCommandChannel::kMaxImageSize);
    }
}

TEST_F(MouseDriverTest, DpiChangeIsBeginTwoChunksEndAndUpdatesTheProfile) {
    struct Expect {
        uint32_t dpi;
        uint16_t code;        // in the profile
        uint16_t deviceCode;  // in the block
    };
    // The same 1600 DPI gives code 14 for the first mouse and 31 for the second. The second
    // mouse's block carries 32, since that sensor's codes are sent one higher.
    const Expect expects[] = {{1600, 14, 14}, {1600, 31, 32}};
    for (size_t i = 0; i < std::size(kMice); ++i) {
        const ModelCase& m = kMice[i];
        SCOPED_TRACE(m.name);
        MouseDriver& driver = Connect(m);
        Record();
        const auto set = driver.SetStageDpi(1, expects[i].dpi);
        ASSERT_TRUE(set.ok()) << set.error().Text();

        const MouseParameterImage block = ExpectedBlock();
        // Stage codes start at byte 15, two bytes each, so stage 1 sits at bytes 17 and 18.
        EXPECT_EQ(block[15 + 2] | block[16 + 2] << 8, expects[i].deviceCode);
        const auto requests = Requests();
        ASSERT_EQ(requests.size(), 4u);
        ExpectRequest(requests[0], kCmdBegin, 0, 0, {}, "begin");
        // The 85-byte block goes out in two writes: 56 bytes at offset 0, then the remaining 29 at
        // offset 56.
        ExpectRequest(requests[1], kCmdWriteParameters, 56, 0, std::span(block).first(56), "first chunk");
        ExpectRequest(requests[2], kCmdWriteParameters, 29, 56, std::span(block).subspan(56), "second chunk");
        ExpectRequest(requests[3], kCmdEnd, 0, 0, {}, "end");
        // The device keeps exactly the block that was sent.
        EXPECT_EQ(Parameters(0, kMouseBlockWriteSize), std::vector<uint8_t>(block.begin(), block.end()));
        // The profile stores the code, not the DPI.
        EXPECT_EQ(StageCode(Profile(), 1), expects[i].code);
        // Unplugging frees the slot for the next model's device.
        device_->Unplug();
    }
}

// When another onboard profile is active, the parameter read takes its light and stage into the
// driver. The next write then goes to block 0 with those settings and makes profile 0 active.
TEST_F(MouseDriverTest, WritingFromProfileTwoLeavesProfileZeroActiveWithItsSettings) {
    for (const ModelCase& m : kMice) {
        SCOPED_TRACE(m.name);
        device_ = &Add(m.emu);
        // Onboard profile 2 differs from 0 in its light and current stage.
        device_->WithFirmware([](emu::Firmware& f) {
            // Byte 0 selects the active onboard profile. Blocks lie 128 bytes apart, so block 2
            // starts at 256.
            auto p = f.parameters();
            p[0] = 2;
            uint8_t* b = &p[256];
            b[1] = 4;  // mode
            b[2] = 1;  // brightness
            b[3] = 4;  // speed level 0
            b[5] = 0;  // single colour
            b[6] = 10, b[7] = 20, b[8] = 30;
            b[29] = 3;  // current stage
        });
        driver_ = std::make_unique<MouseDriver>(ModelById(m.id), root());
        folder_ = dir_.path() / "data2" / m.name;
        driver_->SetDataPlaces(
            folder_, fs::path(NURAK_SOURCE_DIR) / "data" / "DefaultData" / (std::string(m.name) + ".Json"));
        ASSERT_TRUE(driver_->Open(CommandPath(*device_)).ok());
        ASSERT_TRUE(driver_->ReadDeviceOnConnect().ok());
        ASSERT_TRUE(driver_->ReloadProfile().ok());
        const auto read = driver_->ReadDeviceParameters();
        ASSERT_TRUE(read.ok()) << read.error().Text();
        // The mirror records which onboard profile the read came from.
        EXPECT_EQ(driver_->ParamMirror().activeProfile, 2);
        EXPECT_EQ(driver_->ActiveStage(), 3);
        // The read also saved block 2's light into the profile file.
        const Json::Value light = Profile()["Device"][0]["LightInfo"];
        EXPECT_EQ(light["SelectItem"].asInt(), 4);
        EXPECT_EQ(light["Light"].asInt(), 1);
        EXPECT_EQ(light["Red"].asInt(), 10);

        ASSERT_TRUE(driver_->SetStageDpi(0, 800).ok());
        const auto p = Parameters();
        EXPECT_EQ(p[0], 0) << "profile 0 is active";
        const std::vector<uint8_t> lightBytes(p.begin() + 1, p.begin() + 9);
        // Bytes 1 to 8 hold mode 4, brightness 1, speed byte 4, direction 1, single colour, then
        // the colour from block 2.
        EXPECT_EQ(lightBytes, (std::vector<uint8_t>{4, 1, 4, 1, 0, 10, 20, 30}));
        EXPECT_EQ(p[29], 3);
        const DpiRules& rules = *driver_->Rules();
        const uint16_t code = rules.CodeForDpi(800);
        // This is the same conversion the block builder uses: the Mouse3389 model's codes go out
        // one higher.
        EXPECT_EQ(p[15] | p[16] << 8, m.emu == emu::Model::Mouse3389 ? code + 1 : code);
        // Block 2 itself is not touched.
        EXPECT_EQ(p[256 + 1], 4);
        device_->Unplug();
    }
}

// Each fault of the device during a DPI write: the profile holds the change
// in every case (it is saved first); the device holds what the table says.
TEST_F(MouseDriverTest, FaultsDuringAParameterWriteLeaveAStatedState) {
    // Which part of the first 85 parameter bytes the device holds after the fault: none, the 56
    // bytes of the first chunk, or the whole block.
    enum class Device { Unchanged, FirstChunk, Whole };
    struct Case {
        const char* name;
        FaultRule fault;
        bool ok;
        const char* step;
        Device device;
        bool endSent;
    };
    // A lost or spoiled reply to the first chunk leaves that chunk written, while a status refusal
    // leaves the device unchanged. A stale echo, or a delay of 100 rather than 1500, still lets
    // the write succeed. A refused Begin writes nothing, yet End is sent.
    const Case cases[] = {
        {"no reply to the first chunk",
         {FaultKind::NoReply, kCmdWriteParameters, 1, 0},
         false,
         "write parameters",
         Device::FirstChunk,
         true},
        {"reply too late",
         {FaultKind::LateReply, kCmdWriteParameters, 1, 1500},
         false,
         "write parameters",
         Device::FirstChunk,
         true},
        {"reply late but in time",
         {FaultKind::LateReply, kCmdWriteParameters, 1, 100},
         true,
         "",
         Device::Whole,
         true},
        {"stale echo first",
         {FaultKind::StaleEcho, kCmdWriteParameters, 1, 0},
         true,
         "",
         Device::Whole,
         true},
        {"status 0xff",
         {FaultKind::StatusFF, kCmdWriteParameters, 1, 0},
         false,
         "write parameters",
         Device::Unchanged,
         true},
        {"status 0xfe on begin",
         {FaultKind::StatusFE, kCmdBegin, 1, 0},
         false,
         "begin",
         Device::Unchanged,
         true},
        {"garbage reply",
         {FaultKind::Garbage, kCmdWriteParameters, 1, 0},
         false,
         "write parameters",
         Device::FirstChunk,
         true},
        {"no reply to end", {FaultKind::NoReply, kCmdEnd, 1, 0}, false, "end", Device::Whole, true},
        {"unplugged after the first chunk",
         {FaultKind::UnplugAfter, -1, 2, 0},
         false,
         "write parameters",
         Device::FirstChunk,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MouseDriver& driver = Connect(kMice[0]);
        const auto before = Parameters(0, kMouseBlockWriteSize);
        device_->AddFault(c.fault);
        const auto result = driver.SetStageDpi(2, 3000);
        const MouseParameterImage block = ExpectedBlock();
        EXPECT_EQ(result.ok(), c.ok) << (result.ok() ? "" : result.error().Text());
        if (!result.ok()) {
            EXPECT_EQ(result.error().step, c.step) << result.error().Text();
        }
        // The profile is saved before the device is written, so the new code is there whatever the
        // device did.
        EXPECT_EQ(StageCode(Profile(), 2), driver.Rules()->CodeForDpi(3000));

        // Expected device memory starts from what it held before and takes whichever part of the
        // new block the case says was written.
        std::vector<uint8_t> expected = before;
        if (c.device == Device::FirstChunk) std::copy_n(block.begin(), 56, expected.begin());
        if (c.device == Device::Whole) std::copy(block.begin(), block.end(), expected.begin());
        EXPECT_EQ(Parameters(0, kMouseBlockWriteSize), expected);
        // After an unplug, End cannot reach the device, so the sequence is checked only where End
        // was sent.
        if (c.endSent) {
            EXPECT_FALSE(InSequence());
        }
        device_->Unplug();
    }
}

// A read that fails at any step leaves the mirror, the profile file and the read flag as they
// were, and it still ends with End.
TEST_F(MouseDriverTest, AParameterReadThatFailsChangesNeitherMirrorNorProfile) {
    struct Case {
        const char* name;
        bool addFault;
        FaultRule fault;
        const char* step;
        uint8_t activeProfile;
    };
    const Case cases[] = {
        {"no reply", true, {FaultKind::NoReply, kCmdReadParameters, 1, 0}, "read active profile", 0},
        {"refused", true, {FaultKind::StatusFF, kCmdReadParameters, 1, 0}, "read active profile", 0},
        {"garbage", true, {FaultKind::Garbage, kCmdReadParameters, 1, 0}, "read active profile", 0},
        {"end unanswered", true, {FaultKind::NoReply, kCmdEnd, 1, 0}, "end", 0},
        {"active profile beyond memory", false, {}, "read active profile", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MouseDriver& driver = Connect(kMice[0]);
        device_->WithFirmware([&](emu::Firmware& f) {
            // Mode 9 is not in the profile, so a read that reached the profile would show up as a
            // change.
            f.parameters()[1] = 9;  // a mode the profile does not have
            f.SetActiveProfile(c.activeProfile);
        });
        const std::string profileBefore = profile::CompactJsonText(Profile());
        const MouseParameterMirror mirrorBefore = driver.ParamMirror();
        if (c.addFault) device_->AddFault(c.fault);
        Record();
        const auto read = driver.ReadDeviceParameters();
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().step, c.step) << read.error().Text();
        EXPECT_EQ(driver.ParamMirror(), mirrorBefore);
        EXPECT_FALSE(driver.ParametersRead());
        EXPECT_EQ(profile::CompactJsonText(Profile()), profileBefore);
        EXPECT_EQ(Commands().back(), kCmdEnd);
        // An active profile of 8 is refused after the single read of it and before any block read,
        // so only Begin, that read and End go out.
        if (c.activeProfile == 8) {
            EXPECT_EQ(Commands(), (std::vector<int>{kCmdBegin, kCmdReadParameters, kCmdEnd}));
        }
        device_->Unplug();
    }
}

// Storing the key table is refused unless this connection read the table successfully, and nothing
// is sent when the store is refused.
TEST_F(MouseDriverTest, AKeyTableNotReadOnThisConnectionIsNeverWritten) {
    // Never read.
    MouseDriver& driver = Connect(kMice[0], false, false);
    // Reading only the device information leaves the key table unread.
    ASSERT_TRUE(driver.ReadDeviceInformation().ok());
    const auto factory = KeyTable();
    Record();
    auto stored = driver.StoreCurrentKeyTable();
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().step, "write key table");
    EXPECT_TRUE(Requests().empty());

    // A connect read whose key table read failed.
    device_->AddFault({FaultKind::StatusFF, kCmdReadKeyTable, 1, 0});
    EXPECT_FALSE(driver.ReadDeviceOnConnect().ok());
    Record();
    EXPECT_FALSE(driver.StoreCurrentKeyTable().ok());
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(KeyTable(), factory);

    // Read now: only the positions of keys found change.
    ASSERT_TRUE(driver.ReadDeviceOnConnect().ok());
    std::vector<profile::KeyAssignmentRecord> list = driver.KeyList();
    ASSERT_GE(list.size(), 2u);
    list[0].current = profile::KeyCode::FromCode(0, 0x100201);  // left button does a right click
    Record();
    const auto ok = driver.StoreKeyTable(list);
    ASSERT_TRUE(ok.ok()) << ok.error().Text();
    // The store reads device information first, outside Begin and End, then writes the table.
    EXPECT_EQ(Commands(), (std::vector<int>{kCmdReadDeviceInfo, kCmdBegin, kCmdWriteKeyTable, kCmdEnd}));
    std::vector<uint8_t> expected = factory;
    // Three bytes per physical position. The key code goes in highest byte first, so 0x100201 is
    // written as 0x10, 0x02, 0x01.
    const size_t at = static_cast<size_t>(driver.KeyPositions()[0]) * 3;
    expected[at] = 0x10, expected[at + 1] = 0x02, expected[at + 2] = 0x01;
    // Logical keys beyond the key map, and keys the mouse lacks, are skipped. The others take
    // their current code at their position.
    for (size_t k = 1; k < std::min(list.size(), driver.KeyPositions().size()); ++k) {
        const int position = driver.KeyPositions()[k];
        if (position == kKeyAbsent) continue;
        const auto& code = list[k].current;
        expected[static_cast<size_t>(position) * 3] = code.byte2;
        expected[static_cast<size_t>(position) * 3 + 1] = code.byte1;
        expected[static_cast<size_t>(position) * 3 + 2] = code.byte0;
    }
    EXPECT_EQ(KeyTable(), expected);
}

// Writes a one-macro library into the connected mouse's data folder.
class MouseImageTest : public MouseDriverTest {
  protected:
    // The same id names the macro in macro.config and its event file "<id>.mac".
    static constexpr const char* kGuid = "2020_01_02_03_04_05_006";
    // Every event is the same button-down with a delay of 5, so only the event count varies.
    void WriteLibrary(int events) {
        WriteText(folder_ / "macro.config",
                  std::string(R"({"MacroInfo":[{"MacroName":"m","Guid":")") + kGuid + R"("}]})");
        std::string list;
        for (int e = 0; e < events; ++e)
            list += std::string(e ? "," : "") + R"({"Delay":"5","Type":1,"Action":"down","Button":4})";
        WriteText(folder_ / (std::string(kGuid) + ".mac"), R"({"Events":[)" + list + "]}");
    }
};

TEST_F(MouseImageTest, MacroStoreWritesTheImageBetweenBeginAndEnd) {
    MouseDriver& driver = Connect(kMice[0]);
    WriteLibrary(3);
    Record();
    const auto stored = driver.StoreMacros();
    ASSERT_TRUE(stored.ok()) << stored.error().Text();
    EXPECT_TRUE(stored->written);
    // 16 header bytes, 6 for the one macro, and 4 for each of its 3 events.
    EXPECT_EQ(stored->bytes, 16u + 6 + 12);
    // Macro writes also read the device information first.
    EXPECT_EQ(Commands(), (std::vector<int>{kCmdReadDeviceInfo, kCmdBegin, kCmdWriteMacroData, kCmdEnd}));
    const auto memory = Memory(&emu::Firmware::macroMemory, 0, 34);
    EXPECT_EQ(memory[0], 0xAA);
    EXPECT_EQ(memory[1], 0x55);
    // Byte 2 holds the image size, 34.
    EXPECT_EQ(memory[2], 34);
    EXPECT_EQ(memory[4], 1);
    EXPECT_EQ(memory[16], 18) << "the macro's offset";
    EXPECT_EQ(memory[18], 3) << "its event count";
    EXPECT_EQ(memory[22], 5) << "the first event's delay";
    EXPECT_EQ(memory[24], 0x81) << "type 1, down";
}

// A data folder without macro.config is no error: nothing is written and no request is sent.
TEST_F(MouseImageTest, NoLibraryYetStoresNothingAndSucceeds) {
    MouseDriver& driver = Connect(kMice[0]);
    Record();
    const auto stored = driver.StoreMacros();
    ASSERT_TRUE(stored.ok()) << stored.error().Text();
    EXPECT_FALSE(stored->written);
    EXPECT_TRUE(Requests().empty());
}

// Unreadable JSON fails the macro step before any request is sent.
TEST_F(MouseImageTest, AnUnreadableLibrarySendsNothingAndLeavesTheKeyTable) {
    MouseDriver& driver = Connect(kMice[0]);
    WriteText(folder_ / "macro.config", "{ not json");
    const auto keysBefore = KeyTable();
    const auto paramsBefore = Parameters();
    Record();
    const auto stored = driver.StoreMacros();
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().step, "read macro library");
    EXPECT_TRUE(Requests().empty());

    // A profile switch stops there: parameters go out, the key table does not.
    const auto applied = driver.ApplyProfile();
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().step, "read macro library");
    const auto commands = Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), kCmdWriteKeyTable), 0);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), kCmdWriteMacroData), 0);
    EXPECT_EQ(KeyTable(), keysBefore);
    // The parameter block did change, showing that ApplyProfile sends parameters before it reads
    // the macro library.
    EXPECT_NE(Parameters(), paramsBefore);
}

TEST_F(MouseImageTest, AnImageTooLargeSaysByHowMuchAndSendsNothing) {
    MouseDriver& driver = Connect(kMice[0]);
    // 16 + 6 + 4 × 1100 = 4422 bytes in 32 × 128 = 4096: (4422 − 4096) / 4 + 1 = 82.
    WriteLibrary(1100);
    Record();
    const auto stored = driver.StoreMacros();
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().step, "build macro image");
    // LastOverflow holds the number of events to remove, the same figure the error text gives.
    EXPECT_EQ(driver.LastOverflow(), 82);
    EXPECT_NE(stored.error().Text().find("82 events"), std::string::npos) << stored.error().Text();
    EXPECT_TRUE(Requests().empty());

    // The recoil image follows the same rule.
    std::string events;
    // Each recoil event takes 4 bytes, like a macro event. Gun 0 gets all 1100 events and guns 1
    // to 3 get none.
    for (int e = 0; e < 1100; ++e)
        events += std::string(e ? "," : "") + R"({"Delay":"1","Type":4,"Button":0})";
    WriteText(folder_ / "ShootData_0.Shoot", R"({"Events":[)" + events + "]}");
    for (int gun = 1; gun < 4; ++gun)
        WriteText(folder_ / ("ShootData_" + std::to_string(gun) + ".Shoot"), R"({"Events":[]})");
    const auto recoil = driver.StoreRecoil();
    ASSERT_FALSE(recoil.ok());
    EXPECT_EQ(recoil.error().step, "build recoil image");
    // 16 + 4 × 6 + 4 × 1100 = 4440: (4440 − 4096) / 4 + 1 = 87.
    EXPECT_EQ(driver.LastOverflow(), 87);
    // Record was not called again, so this check covers both refused stores.
    EXPECT_TRUE(Requests().empty());
}

// A key assigned to a macro that is absent from the library is reset to its default, and the key
// table is written.
TEST_F(MouseImageTest, KeysOnMissingMacrosGetTheirDefaultBack) {
    MouseDriver& driver = Connect(kMice[0]);
    Json::Value root = Profile();
    root["Device"][0]["KeyList"][0]["Assignment"] = 0x700300;  // macro 3; there is none
    // The profile is edited on disk and reloaded so the driver sees the assignment.
    WriteText(driver.ProfilePath(), profile::CompactJsonText(root));
    ASSERT_TRUE(driver.ReloadProfile().ok());
    Record();
    const auto checked = driver.CheckMacroKeys();
    ASSERT_TRUE(checked.ok()) << checked.error().Text();
    EXPECT_EQ(driver.KeyList()[0].current.Code(), driver.KeyList()[0].defaults.Code());
    // Same order as the other stores: device information, then Begin, key table, End.
    EXPECT_EQ(Commands(), (std::vector<int>{kCmdReadDeviceInfo, kCmdBegin, kCmdWriteKeyTable, kCmdEnd}));
}

// Each invalid value is refused with kResultNotWritten before any request, and the profile file
// stays as it was.
TEST_F(MouseDriverTest, OutOfRangeValuesAreRefusedBeforeAnythingIsWritten) {
    for (const ModelCase& m : kMice) {
        MouseDriver& driver = Connect(m);
        // The DPI limit comes from rules read from the device, so it differs by model.
        const int editMax = driver.Rules()->Limits().editMax;
        struct Case {
            const char* name;
            std::function<StepResult<>()> run;
        };
        const Case cases[] = {
            {"DPI above the edit maximum",
             [&] { return driver.SetStageDpi(0, static_cast<uint32_t>(editMax) + 1); }},
            {"stage 7", [&] { return driver.SetStageDpi(7, 800); }},
            {"stage -1", [&] { return driver.SetCurrentStage(-1); }},
            {"current stage switched off", [&] { return driver.SetCurrentStage(6); }},
            {"polling 5", [&] { return driver.SetPolling(5); }},
            {"brightness 5", [&] { return driver.SetLight({.brightness = 5}); }},
            {"speed -1", [&] { return driver.SetLight({.speed = -1}); }},
            {"direction 2", [&] { return driver.SetLight({.direction = 2}); }},
            {"custom mode without custom lights", [&] { return driver.SetLight({.mode = 12}); }},
            {"only stage switched off",
             [&] {
                 // Switching off stages 1 to 6 succeeds and saves; only switching off the last
                 // remaining stage must be refused.
                 for (int s = 1; s < 7; ++s) {
                     auto r = driver.SetStageEnabled(s, false);
                     if (!r) return r;
                 }
                 // Recording restarts so the six accepted writes are not counted.
                 Record();
                 return driver.SetStageEnabled(0, false);
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(m.name) + ": " + c.name);
            const std::string before = profile::CompactJsonText(Profile());
            Record();
            const auto result = c.run();
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().result, kResultNotWritten);
            EXPECT_TRUE(Requests().empty());
            // The first six switch-offs changed the profile, so that case's profile is not
            // compared.
            if (std::string(c.name) != "only stage switched off") {
                EXPECT_EQ(profile::CompactJsonText(Profile()), before);
            }
        }
        device_->Unplug();
    }
}

// Over the slow link a probe goes before Begin, before the parameter writes and before End; the
// two chunks share one probe.
TEST_F(MouseDriverTest, SlowLinkProbesBeforeEachStep) {
    MouseDriver& driver = Connect(kMice[0], true);
    Record();
    ASSERT_TRUE(driver.StoreParameters().ok());
    EXPECT_EQ(Commands(), (std::vector<int>{kCmdProbe, kCmdBegin, kCmdProbe, kCmdWriteParameters,
                                            kCmdWriteParameters, kCmdProbe, kCmdEnd}));
    // Over the slow link the speed level goes out as it is.
    EXPECT_EQ(Parameters(3, 1)[0], driver.Light().speed);

    // A refused probe stops the store before Begin, so no End is needed.
    device_->AddFault({FaultKind::StatusFF, kCmdProbe, 1, 0});
    Record();
    const auto failed = driver.StoreParameters();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().step, "probe before begin");
    EXPECT_EQ(Commands(), (std::vector<int>{}));  // the refused probe never reached the firmware
}

// A backup holds the key table and the parameter blocks. Writing it back restores the device
// exactly, and a backup carrying the other sensor is refused.
TEST_F(MouseDriverTest, MemoryBackupRestoresAndVerifies) {
    for (const ModelCase& m : kMice) {
        SCOPED_TRACE(m.name);
        MouseDriver& driver = Connect(m);
        auto saved = driver.ReadMemory();
        ASSERT_TRUE(saved.ok()) << saved.error().Text();
        EXPECT_EQ(saved->keyTable, KeyTable());
        const auto block1 = Parameters(128, 56);
        // Block 1 starts at byte 128, and its first 56 bytes are compared.
        EXPECT_TRUE(std::equal(block1.begin(), block1.end(), saved->blocks[1].begin()));

        // Everything changes on the device, then the backup goes back.
        device_->WithFirmware([](emu::Firmware& f) {
            // Every parameter byte is overwritten, then byte 0 makes profile 3 active.
            std::fill(f.parameters().begin(), f.parameters().end(), 0x11);
            f.parameters()[0] = 3;
            std::fill(f.keyTable().begin(), f.keyTable().end(), 0x22);
        });
        const auto restored = driver.WriteMemory(*saved);
        ASSERT_TRUE(restored.ok()) << restored.error().Text();
        auto again = driver.ReadMemory();
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(*again, *saved);
        // Writing a backup counts as knowing the key table, so later key stores are allowed.
        EXPECT_TRUE(driver.KeyTableRead());

        // A backup of the other mouse is refused before anything is written.
        MouseMemorySnapshot other = *saved;
        // Swapping the sensor between the two known values makes the backup look like the other
        // model's.
        other.info.sensor =
            other.info.sensor == profile::kSensor3389 ? profile::kSensor3327 : profile::kSensor3389;
        Record();
        const auto refused = driver.WriteMemory(other);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().step, "check backup");
        // Only the device information is read, to compare sensors; nothing is written.
        EXPECT_EQ(Commands(), (std::vector<int>{kCmdReadDeviceInfo}));

        // A write the device does not keep is named.
        device_->AddFault({FaultKind::StatusFF, kCmdReadParameters, 1, 0});
        const auto unverified = driver.WriteMemory(*saved);
        ASSERT_FALSE(unverified.ok());
        // The write is verified by reading blocks back, and the refused read names block 0 as
        // unverified.
        EXPECT_EQ(unverified.error().step, "read back parameter block 0");
        // End still follows the failed read-back.
        EXPECT_FALSE(InSequence());
        device_->Unplug();
    }
}

}  // namespace
}  // namespace nurak::devices
