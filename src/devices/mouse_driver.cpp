/*
 * Drives one mouse over its command channel and keeps its profile file in step with the device.
 * Open and Close bound a connection, and what is read on it (device information, DPI rules, key
 * table, parameter block) is dropped on Close, so most stores refuse until the matching read has
 * run again. Device work runs as a DeviceSequence begun on the session, with a probe before each
 * step on a slow link, and every call returns a StepResult whose error names the failing step.
 * Setters check their input and preconditions first, then edit the cached records, write them into
 * the profile, save it and write the parameter block.
 */
#include "devices/mouse_driver.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "devices/key_functions.h"
#include "devices/key_positions.h"
#include "devices/macro_keys.h"
#include "profile/data_places.h"
#include "profile/memory_image.h"
#include "profile/profile_list.h"
#include "profile/recoil_files.h"

namespace nurak::devices {

namespace {

// The profile list's kind number of a mouse.
constexpr int kProfileListMouseKind = 2;

// Field-by-field copy between the driver's light state and the profile's light record; ToState is
// its inverse, so a round trip keeps all nine values.
profile::LightInfoRecord ToRecord(const LightState& s) {
    return {s.mode, s.brightness, s.speed, s.direction, s.multiColour, s.red, s.green, s.blue, s.spare};
}

LightState ToState(const profile::LightInfoRecord& r) {
    return {r.selectItem, r.light, r.speed, r.fx, r.multiColor, r.red, r.green, r.blue, r.deviceBytes};
}

// Packs four bytes low byte first: Word(1, 2, 3, 4) is 0x04030201.
uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return uint32_t{b0} | uint32_t{b1} << 8 | uint32_t{b2} << 16 | uint32_t{b3} << 24;
}

// Text such as "0-4" for refusal messages.
std::string Range(int low, int high) {
    return std::to_string(low) + "-" + std::to_string(high);
}

}  // namespace

// session_ is given channel_, which must already be built; members are built in their declaration
// order, not in this list's order.
MouseDriver::MouseDriver(const DeviceModel& model, const HidRoot& root)
    : model_(model), channel_(root), session_(channel_) {}

MouseDriver::~MouseDriver() = default;

// A refusal made by the driver itself, as opposed to an error code returned by the device, always
// carries kResultNotWritten.
StepError MouseDriver::Refused(std::string step, std::string detail) {
    return StepError{std::move(step), kResultNotWritten, std::move(detail)};
}

// --- connection ---

StepResult<> MouseDriver::Open(const std::string& path, bool slowLink) {
    // The earlier connection and everything read on it are dropped first, even if the new open
    // then fails.
    Close();
    if (auto opened = session_.Open(path, slowLink); !opened) return Fail(Refused("open", opened.error()));
    return {};
}

void MouseDriver::Close() {
    if (session_.IsOpen()) session_.Close();
    // What was read belongs to the connection.
    infoRead_ = false;
    rules_.reset();
    keyTableRead_ = false;
    parametersRead_ = false;
}

// Empty paths are replaced later by the model's defaults in PrepareProfilePaths, LoadLibraries and
// StoreImage.
void MouseDriver::SetDataPlaces(const std::filesystem::path& dataFolder,
                                const std::filesystem::path& defaultProfile) {
    dataFolder_ = dataFolder;
    defaultProfile_ = defaultProfile;
}

// Uses the sensor the device reported once its information was read on this connection, otherwise
// the model table's profile sensor.
uint32_t MouseDriver::Sensor() const {
    return infoRead_ ? deviceInfo_.sensor : model_.profileSensor;
}

// The span is empty until the key table is read on this connection; its length is the byte count
// for the device's key count, not the whole buffer.
std::span<const uint8_t> MouseDriver::KeyTableImage() const {
    return {keyTableImage_.data(), keyTableRead_ ? size_t{deviceInfo_.KeyTableBytes()} : size_t{0}};
}

// --- preconditions and probes ---

StepResult<> MouseDriver::NeedOpen(const std::string& step) const {
    // Uses kResultNoReply, unlike the refusals made with Refused.
    if (!session_.IsOpen()) return Fail(StepError{step, kResultNoReply, "the device is not open"});
    return {};
}

StepResult<> MouseDriver::NeedInfo(const std::string& step) const {
    if (!infoRead_) return Fail(Refused(step, "the device information was not read on this connection"));
    return {};
}

// Inside a sequence: on a slow link the probe runs as its own step, so a silent receiver fails the
// sequence there; on a fast link it only reports the sequence's state. Callers ignore the return
// value and rely on the sequence.
bool MouseDriver::ProbeBefore(DeviceSequence& sequence, const std::string& step) {
    if (!channel_.SlowLink()) return sequence.ok();
    return sequence.Run("probe before " + step,
                        [&] { return channel_.Probe() ? kResultOk : kResultNoReply; });
}

// The same probe before a sequence begins; a fast link skips it.
StepResult<> MouseDriver::ProbeOutside(const std::string& step) {
    if (channel_.SlowLink() && !channel_.Probe())
        return Fail(
            StepError{"probe before " + step, kResultNoReply, "the receiver did not answer the probe"});
    return {};
}

// Reads and parses the information block without taking it into the driver's state; callers
// compare it with what they hold or hand it to TakeInfo.
StepResult<DeviceInfoBlock> MouseDriver::ReadInfoRecord(const std::string& step) {
    if (auto open = NeedOpen(step); !open) return Fail(open.error());
    if (auto probe = ProbeOutside(step); !probe) return Fail(probe.error());
    uint8_t raw[DeviceInfoBlock::kSize] = {};
    // A device error code is passed on as it is, with no detail text.
    if (const int result = channel_.ReadDeviceInfo(raw); result != kResultOk)
        return Fail(StepError{step, result, {}});
    auto parsed = DeviceInfoBlock::Parse(raw);
    if (!parsed) return Fail(Refused(step, parsed.error()));
    return parsed.value();
}

// DPI rules are derived and the transfer size set before deviceInfo_ and rules_ are replaced, so a
// refusal from either leaves those two as they were.
StepResult<> MouseDriver::TakeInfo(const DeviceInfoBlock& info, const std::string& step) {
    auto rules = DpiRules::FromInfo(info);
    if (!rules) return Fail(Refused(step, rules.error()));
    // Another key count makes the key table read earlier useless.
    if (keyTableRead_ && info.keyCount != deviceInfo_.keyCount) keyTableRead_ = false;
    // The transfer size is the key table's byte count for this key count; when the channel refuses
    // it, the block's own Problem() text is reported.
    if (!channel_.SetImageSize(static_cast<uint16_t>(info.KeyTableBytes())))
        return Fail(Refused(step, info.Problem()));
    deviceInfo_ = info;
    rules_ = rules.value();
    infoRead_ = true;
    profile_.SetSensorModel(info.sensor);
    return {};
}

// --- reads ---

StepResult<> MouseDriver::ReadDeviceOnConnect() {
    const std::string infoStep = "read device information";
    if (auto open = NeedOpen(infoStep); !open) return open;
    if (auto probe = ProbeOutside("begin"); !probe) return probe;
    // Kept so a failed sequence can restore the transfer size that SetImageSize below may already
    // have changed.
    const uint16_t oldImageSize = channel_.ImageSize();

    DeviceSequence sequence = session_.Begin();
    uint8_t raw[DeviceInfoBlock::kSize] = {};
    sequence.Run(infoStep, [&] { return channel_.ReadDeviceInfo(raw); });
    std::optional<DeviceInfoBlock> info;
    std::optional<DpiRules> rules;
    // A parse or rule failure is recorded on the sequence rather than returned, so Finish reports
    // it and the restore below still runs.
    if (sequence.ok()) {
        auto parsed = DeviceInfoBlock::Parse(raw);
        if (!parsed) {
            sequence.Fail(Refused(infoStep, parsed.error()));
        } else if (auto found = DpiRules::FromInfo(*parsed); !found) {
            sequence.Fail(Refused(infoStep, found.error()));
        } else {
            info = parsed.value();
            rules = found.value();
            if (!channel_.SetImageSize(static_cast<uint16_t>(info->KeyTableBytes())))
                sequence.Fail(Refused("set key table size", info->Problem()));
        }
    }
    // Sized for the largest image the channel handles; only KeyTableBytes() of it hold the
    // device's keys.
    std::array<uint8_t, DeviceCommandChannel::kMaxImageSize> table{};
    sequence.Run("read key table", [&] { return channel_.ReadKeyTable(table.data()); });
    if (auto done = sequence.Finish(); !done) {
        // What was read before stays in force, with the transfer size it had.
        (void)channel_.SetImageSize(oldImageSize);
        return done;
    }

    deviceInfo_ = *info;
    rules_ = *rules;
    infoRead_ = true;
    keyTableImage_ = table;
    keyTableRead_ = true;
    // keyPositions_ maps profile key numbers to three-byte slots of this table, as StoreKeyTable
    // uses them.
    keyPositions_ =
        FindKeyPositions(std::span<const uint8_t>(table.data(), info->KeyTableBytes()), info->keyCount);
    // Keys assigned earlier no longer hold their factory function.
    if (profileLoaded_) FindAssignedKeyPositions(KeyTableImage(), keyList_, keyPositions_);
    profile_.SetSensorModel(info->sensor);
    return {};
}

// Unlike ReadDeviceOnConnect, keeps the key table unless the reported key count changed.
StepResult<> MouseDriver::ReadDeviceInformation() {
    const std::string step = "read device information";
    auto info = ReadInfoRecord(step);
    if (!info) return Fail(info.error());
    return TakeInfo(*info, step);
}

StepResult<> MouseDriver::ReadParameterBlock() {
    if (auto open = NeedOpen("read active profile"); !open) return open;
    // The block's stage codes depend on the sensor.
    if (auto info = NeedInfo("read parameters"); !info) return info;
    if (auto probe = ProbeOutside("begin"); !probe) return probe;
    channel_.SetLightSync(false);

    DeviceSequence sequence = session_.Begin();
    uint8_t active = 0;
    // Byte 0 of parameter memory names the active onboard profile; its block starts at
    // kMouseProfileStride times that number, so active 2 is read from offset 2 *
    // kMouseProfileStride.
    sequence.Run("read active profile", [&] { return channel_.ReadParameters(&active, 1, 0); });
    // A number beyond the onboard profiles would read past parameter memory, so the sequence fails
    // before the block read.
    if (sequence.ok() && active >= kMouseOnboardProfiles)
        sequence.Fail(Refused("read active profile", "the device names onboard profile " +
                                                         std::to_string(active) +
                                                         ", outside its parameter memory (profiles " +
                                                         Range(0, kMouseOnboardProfiles - 1) + ")"));
    std::array<uint8_t, kMouseBlockSize> block{};
    sequence.Run("read parameter block", [&] {
        return channel_.ReadParameters(block.data(), kMouseBlockSize,
                                       static_cast<uint16_t>(kMouseProfileStride * active));
    });
    if (auto done = sequence.Finish(); !done) return done;

    // The previous mirror is kept before the new block replaces it, and the page's polling index
    // follows the device's.
    previousMirror_ = paramMirror_;
    paramMirror_ = ParseMouseParameterBlock(block, active, deviceInfo_.sensor);
    parametersRead_ = true;
    pagePollingIndex_ = paramMirror_.pollingIndex;
    return {};
}

// Takes the device's light and current stage into the profile and saves it; the profile must be
// loaded first, checked before any device traffic.
StepResult<> MouseDriver::ReadDeviceParameters() {
    if (!profileLoaded_) return Fail(Refused("read parameters", "the profile was not loaded"));
    if (auto read = ReadParameterBlock(); !read) return read;
    // The cached light state is the base that CopyMirrorLight updates from the block just read.
    profile::LightInfoRecord light = ToRecord(lightState_);
    CopyMirrorLight(paramMirror_, light);
    WriteLightToProfile(light);
    profile_.SetActiveDpiStage(paramMirror_.currentStage);
    activeStage_ = paramMirror_.currentStage;
    return SaveProfile();
}

// --- the profile ---

StepResult<> MouseDriver::PrepareProfilePaths() {
    if (dataFolder_.empty()) dataFolder_ = ModelDataFolder(model_);
    if (defaultProfile_.empty()) defaultProfile_ = ModelDefaultProfilePath(model_);
    if (dataFolder_.empty())
        return Fail(Refused("find profile", "no data folder for " + std::string(model_.folder())));
    std::error_code error;
    // The data folder is created when missing; an existing folder is no error.
    std::filesystem::create_directories(dataFolder_, error);
    if (error)
        return Fail(
            Refused("find profile", "cannot create " + dataFolder_.string() + ": " + error.message()));
    profile::ProfileListModel list;
    list.SetDeviceKind(kProfileListMouseKind);
    list.SetProfilePaths(dataFolder_, defaultProfile_);
    if (const auto result = list.InitProfileList(); result != profile::ProfileListResult::Done)
        return Fail(Refused("find profile", std::string(profile::ProfileListResultText(result)) + " (in " +
                                                dataFolder_.string() + ")"));
    const std::filesystem::path path = list.CurrentProfilePath();
    // The list can succeed and still name no profile, which is refused here.
    if (path.empty())
        return Fail(Refused("find profile", "no profile is selected in " + dataFolder_.string()));
    // The fresh object drops every record of the previous file; its sensor comes from Sensor(), so
    // it is the model's until the device information is read.
    profile_ = profile::CMouseProfiledata();
    profile_.SetSensorModel(Sensor());
    profile_.SetDeviceIndex(0);
    profile_.SetDefaultProfilePath(defaultProfile_);
    profile_.SetProfilePath(path);
    profile_.SetLightLibraryPath(dataFolder_ / (std::string(model_.lightLibrary) + ".config"));
    profileLoaded_ = false;
    return {};
}

// On success the records are copied into the driver's caches before profileLoaded_ is set; with
// saveAfter the loaded content is written through Save, which LoadDefaultProfile uses.
StepResult<> MouseDriver::LoadProfileFrom(const std::filesystem::path& file, bool saveAfter) {
    if (profile_.LoadProfile(file).isNull())
        return Fail(Refused("load profile", file.string() + " holds no profile and the default profile " +
                                                defaultProfile_.string() + " cannot be read"));
    TakeProfileRecords();
    profileLoaded_ = true;
    if (saveAfter) return SaveProfile();
    return {};
}

// Refreshes every cached record from profile_; the setters edit these caches and write them back.
void MouseDriver::TakeProfileRecords() {
    keyList_ = profile_.ReadKeyList();
    // Keys assigned earlier no longer hold their factory function.
    if (keyTableRead_) FindAssignedKeyPositions(KeyTableImage(), keyList_, keyPositions_);
    lightState_ = ToState(profile_.ReadLightInfo());
    dpiStages_ = profile_.ReadDpiStages();
    activeStage_ = profile_.GetActiveDpiStage();
    systemSettings_ = profile_.ReadMouseSystemSettings();
}

// Replaces the caches with the file's content, dropping cache edits not written to the profile,
// and saves nothing.
StepResult<> MouseDriver::ReloadProfile() {
    if (auto paths = PrepareProfilePaths(); !paths) return paths;
    return LoadProfileFrom(profile_.GetProfilePath(), false);
}

StepResult<> MouseDriver::LoadDefaultProfile() {
    if (auto paths = PrepareProfilePaths(); !paths) return paths;
    return LoadProfileFrom(defaultProfile_, true);
}

// Save returns 0 on success; any other value becomes a refusal naming the file.
StepResult<> MouseDriver::SaveProfile() {
    if (!profileLoaded_) return Fail(Refused("save profile", "the profile was not loaded"));
    if (profile_.Save() != 0) return Fail(Refused("save profile", "cannot write " + ProfilePath().string()));
    return {};
}

// Reads the macro names and custom lights again on each call, so their counts follow the files as
// they are now.
void MouseDriver::LoadLibraries() {
    if (dataFolder_.empty()) dataFolder_ = ModelDataFolder(model_);
    profile::LoadLibraries(libraries_, profile::DeviceLibraryPlaces(dataFolder_, profile::kMouseLibrary));
}

// Packs the record into the profile's three words: mode, brightness, speed, direction; then
// multicolour, red, green, blue; then three device bytes and a zero top byte. Mode 3, brightness
// 4, speed 2, direction 1 give 0x01020403.
void MouseDriver::WriteLightToProfile(const profile::LightInfoRecord& light) {
    profile_.WriteLightInfo(Word(light.selectItem, light.light, light.speed, light.fx),
                            Word(light.multiColor, light.red, light.green, light.blue),
                            Word(light.deviceBytes[0], light.deviceBytes[1], light.deviceBytes[2], 0));
    lightState_ = ToState(light);
}

// --- stores ---

MouseParameterImage MouseDriver::BuildBlock() const {
    MouseParameterInput input;
    input.stages = dpiStages_;
    input.system = systemSettings_;
    input.activeStage = activeStage_;
    input.light = ToRecord(lightState_);
    input.slowLink = channel_.SlowLink();
    input.sensor = Sensor();
    return BuildMouseParameterBlock(input);
}

// Checks run open, information, profile in that order, so the first missing one is reported; the
// profile itself is not saved here.
StepResult<> MouseDriver::StoreParameters() {
    const std::string step = "write parameters";
    if (auto open = NeedOpen(step); !open) return open;
    if (auto info = NeedInfo(step); !info) return info;
    if (!profileLoaded_) return Fail(Refused(step, "the profile was not loaded"));
    const MouseParameterImage image = BuildBlock();
    if (auto probe = ProbeOutside("begin"); !probe) return probe;
    DeviceSequence sequence = session_.Begin();
    ProbeBefore(sequence, step);
    // The block is written from offset 0 with kMouseBlockWriteSize bytes.
    sequence.Run(step, [&] { return channel_.WriteParameters(image.data(), kMouseBlockWriteSize, 0); });
    ProbeBefore(sequence, "end");
    return sequence.Finish();
}

StepResult<> MouseDriver::ApplyDeviceParameters() {
    // Checked before the profile is saved, so a refusal changes nothing.
    if (auto open = NeedOpen("write parameters"); !open) return open;
    if (auto info = NeedInfo("write parameters"); !info) return info;
    // The profile is saved before the device write, so a failed write still leaves the saved
    // profile changed.
    if (auto saved = SaveProfile(); !saved) return saved;
    return StoreParameters();
}

// Edits a copy of the table last read from the device, changing only the slots of keys in the
// list, so slots with no profile key keep what the device held.
StepResult<> MouseDriver::StoreKeyTable(const std::vector<profile::KeyAssignmentRecord>& list) {
    const std::string step = "write key table";
    if (auto open = NeedOpen(step); !open) return open;
    if (!keyTableRead_)
        return Fail(Refused(step,
                            "the key table was not read from the device on this connection; "
                            "writing it would replace the buttons with a stale image"));
    // The information is read again first; when the key count changed since the table was read,
    // the positions no longer fit, so the table is marked unread and the write refused.
    auto info = ReadInfoRecord("read device information");
    if (!info) return Fail(info.error());
    if (info->keyCount != deviceInfo_.keyCount) {
        keyTableRead_ = false;
        return Fail(Refused(step, "the device now reports " + std::to_string(info->keyCount) +
                                      " keys instead of " + std::to_string(deviceInfo_.keyCount) +
                                      "; read it again first"));
    }
    const size_t size = deviceInfo_.KeyTableBytes();
    std::array<uint8_t, DeviceCommandChannel::kMaxImageSize> image = keyTableImage_;
    // Only keys present in both the position map and the list are written; absent or negative
    // positions and slots past the table's end are skipped.
    const size_t keys = std::min(keyPositions_.size(), list.size());
    for (size_t k = 0; k < keys; ++k) {
        const int position = keyPositions_[k];
        if (position == kKeyAbsent || position < 0) continue;
        // Each slot is three bytes, byte2, byte1 and byte0 of the key code in that order; position
        // 4 fills bytes 12, 13 and 14.
        const size_t at = static_cast<size_t>(position) * 3;
        if (at + 3 > size) continue;
        const profile::KeyCode& code = list[k].current;
        image[at] = code.byte2;
        image[at + 1] = code.byte1;
        image[at + 2] = code.byte0;
    }
    if (auto probe = ProbeOutside("begin"); !probe) return probe;
    DeviceSequence sequence = session_.Begin();
    ProbeBefore(sequence, step);
    sequence.Run(step, [&] { return channel_.WriteKeyTable(image.data(), 0); });
    ProbeBefore(sequence, "end");
    if (auto done = sequence.Finish(); !done) return done;
    // The cache takes the new image only after the write finished, so a failed write leaves it as
    // the device's last known table.
    keyTableImage_ = image;
    return {};
}

StepResult<> MouseDriver::StoreCurrentKeyTable() {
    return StoreKeyTable(keyList_);
}

// Builds the macro or recoil image from files, checks that it fits the device memory and writes
// it. lastOverflow_ is cleared at entry and set only when the image is too large.
StepResult<ImageStoreOutcome> MouseDriver::StoreImage(bool macros) {
    const std::string what = macros ? "macro" : "recoil";
    const std::string step = macros ? "write macro data" : "write recoil data";
    lastOverflow_ = 0;
    if (auto open = NeedOpen(step); !open) return Fail(open.error());
    if (auto info = NeedInfo(step); !info) return Fail(info.error());
    // Both images are built from the data folder, so an empty one is filled with the model's
    // default.
    if (dataFolder_.empty()) dataFolder_ = ModelDataFolder(model_);
    const std::string libraryName = profile::MacroLibraryFileName(profile::kMouseLibrary);
    if (macros) {
        std::error_code error;
        // No library yet: the user never made a macro, and there is nothing
        // to replace on the device.
        if (!std::filesystem::exists(dataFolder_ / libraryName, error)) return ImageStoreOutcome{};
    }
    // The builder takes the memory unit count, so the image can be rebuilt for another size.
    auto build = [&](int units) {
        return macros ? profile::BuildMacroImageFromLibrary(dataFolder_, libraryName, units)
                      : profile::BuildRecoilImageFromFolder(dataFolder_, units);
    };
    // Turns a build result into a refusal: unreadable library, overflow (recorded in
    // lastOverflow_), then empty image, in that order.
    auto checked = [&](const profile::MemoryImageBuild& image, int units) -> StepResult<> {
        if (!image.libraryReadable)
            return Fail(Refused("read macro library", "cannot read " + (dataFolder_ / libraryName).string()));
        if (image.overflow > 0) {
            lastOverflow_ = image.overflow;
            return Fail(Refused(
                "build " + what + " image",
                "the " + what + " image is too large for the device: " + std::to_string(image.overflow) +
                    " events over its " + std::to_string(profile::ImageCapacity(units)) + " bytes"));
        }
        if (image.image.empty())
            return Fail(Refused("build " + what + " image", "the " + what + " image cannot be built"));
        return {};
    };

    if (!macros) {
        // Gun files the user never changed are the factory's, as the recoil
        // page makes them.
        profile::RecoilFiles files;
        files.SetDataFolder(dataFolder_);
        files.SetDefaultFolder(profile::DefaultDataFolder());
        files.Init();
    }
    // The first build uses the memory size from the last information read; only when the device
    // now reports another size is the image built and checked again, and deviceInfo_ takes the new
    // size.
    int units = deviceInfo_.memoryUnits;
    profile::MemoryImageBuild image = build(units);
    if (auto fits = checked(image, units); !fits) return Fail(fits.error());
    // The memory size as the device states it now.
    auto info = ReadInfoRecord("read device information");
    if (!info) return Fail(info.error());
    if (info->memoryUnits != units) {
        units = info->memoryUnits;
        deviceInfo_.memoryUnits = info->memoryUnits;
        image = build(units);
        if (auto fits = checked(image, units); !fits) return Fail(fits.error());
    }

    if (auto probe = ProbeOutside("begin"); !probe) return Fail(probe.error());
    DeviceSequence sequence = session_.Begin();
    ProbeBefore(sequence, step);
    // The write is given the built image's byte count as a 16-bit size.
    const auto size = static_cast<uint16_t>(image.image.size());
    sequence.Run(step, [&] {
        return macros ? channel_.WriteMacroData(image.image.data(), size)
                      : channel_.WriteRecoilData(image.image.data(), size);
    });
    ProbeBefore(sequence, "end");
    if (auto done = sequence.Finish(); !done) return Fail(done.error());
    // Success carries the written flag with the image's byte count and its macro and event counts.
    return ImageStoreOutcome{true, image.image.size(), image.macroCount, image.eventCount};
}

StepResult<ImageStoreOutcome> MouseDriver::StoreMacros() {
    return StoreImage(true);
}

StepResult<ImageStoreOutcome> MouseDriver::StoreRecoil() {
    return StoreImage(false);
}

// Resets keys playing a macro index past the current library to their defaults, keeping each
// keyIndex, and writes the table only when a key changed. With 3 macros, a key on macro 3 is reset
// and one on 2 is kept.
StepResult<> MouseDriver::CheckMacroKeys() {
    if (!profileLoaded_) return Fail(Refused("check macro keys", "the profile was not loaded"));
    LoadLibraries();
    const size_t macros = libraries_.macroNames.size();
    std::vector<profile::KeyAssignmentRecord> list = keyList_;
    bool changed = false;
    for (profile::KeyAssignmentRecord& entry : list) {
        if (PlaysMacro(entry.current) && entry.current.byte1 >= macros) {
            const uint16_t keyIndex = entry.current.keyIndex;
            entry.current = entry.defaults;
            entry.current.keyIndex = keyIndex;
            changed = true;
        }
    }
    if (!changed) return {};
    // keyList_ takes the corrected list before the device write, so a failed write still leaves it
    // cached.
    keyList_ = list;
    return StoreKeyTable(list);
}

// Reloads the selected profile and writes it to the device: stale macro keys first, then
// parameters, macros and the key table. The first failure stops the chain and leaves the later
// parts as the device had them.
StepResult<> MouseDriver::ApplyProfile() {
    if (auto r = ReloadProfile(); !r) return r;
    if (auto r = CheckMacroKeys(); !r) return r;
    if (auto r = StoreParameters(); !r) return r;
    if (auto r = StoreMacros(); !r) return Fail(r.error());
    return StoreCurrentKeyTable();
}

StepResult<> MouseDriver::WithProfileList(
    const std::string& step, profile::ProfileListResult (*change)(profile::ProfileListModel&, const std::string&),
    const std::string& argument) {
    if (auto paths = PrepareProfilePaths(); !paths) return paths;
    profile::ProfileListModel list;
    list.SetDeviceKind(kProfileListMouseKind);
    list.SetProfilePaths(dataFolder_, defaultProfile_);
    profile::ProfileListResult result = list.LoadProfileList();
    // A load failure skips the change; either failure is reported with kResultNoReply and the
    // list's result text.
    if (result == profile::ProfileListResult::Done) result = change(list, argument);
    if (result != profile::ProfileListResult::Done)
        return Fail(StepError{step, kResultNoReply, profile::ProfileListResultText(result)});
    return {};
}

// Resets the file and reloads it; with a device open it also writes the key table, parameters and
// macros, otherwise only the file and the caches change.
StepResult<> MouseDriver::ResetSelectedProfile() {
    auto reset = WithProfileList(
        "reset profile", [](profile::ProfileListModel& list, const std::string&) { return list.ResetProfile(); }, {});
    if (!reset) return reset;
    if (auto r = ReloadProfile(); !r) return r;
    if (!IsOpen()) return {};
    if (auto r = StoreCurrentKeyTable(); !r) return r;
    if (auto r = StoreParameters(); !r) return r;
    if (auto r = StoreMacros(); !r) return Fail(r.error());
    return {};
}

StepResult<> MouseDriver::RenameSelectedProfile(const std::string& name) {
    auto renamed = WithProfileList(
        "rename profile",
        [](profile::ProfileListModel& list, const std::string& newName) { return list.RenameProfile(newName); },
        name);
    if (!renamed) return renamed;
    // Reloads only; nothing is written to the device.
    return ReloadProfile();
}

StepResult<> MouseDriver::DeleteSelectedProfile() {
    auto deleted = WithProfileList(
        "delete profile", [](profile::ProfileListModel& list, const std::string&) { return list.DeleteProfile(); },
        {});
    if (!deleted) return deleted;
    // Reloads whichever profile the list now names; with a device open, ApplyProfile also writes
    // it to the device.
    if (!IsOpen()) return ReloadProfile();
    return ApplyProfile();
}

// Works on a copy, so keyList_ changes only after the profile is saved; nothing reaches the device
// until WriteKeyChanges.
StepResult<> MouseDriver::SetKeyAssignment(int key, const profile::KeyCode& current) {
    const std::string step = "assign key";
    if (!profileLoaded_) return Fail(Refused(step, "the profile was not loaded"));
    if (key < 0 || static_cast<size_t>(key) >= keyList_.size())
        return Fail(Refused(step, "key " + std::to_string(key) + " is outside the profile's " +
                                      std::to_string(keyList_.size()) + " keys"));
    std::vector<profile::KeyAssignmentRecord> list = keyList_;
    list[static_cast<size_t>(key)].current = current;
    profile_.WriteKeyAssignments(list);
    if (auto saved = SaveProfile(); !saved) return saved;
    keyList_ = std::move(list);
    return {};
}

// Returns false without saving when no key played the deleted macro or a later one; otherwise
// saves the renumbered list.
StepResult<bool> MouseDriver::ForgetMacro(int deleted) {
    if (!profileLoaded_) return Fail(Refused("forget macro", "the profile was not loaded"));
    std::vector<profile::KeyAssignmentRecord> list = keyList_;
    // The devices:: qualifier calls the free function, which the member of the same name would
    // otherwise hide.
    if (!devices::ForgetMacro(list, deleted)) return false;
    profile_.WriteKeyAssignments(list);
    if (auto saved = SaveProfile(); !saved) return Fail(saved.error());
    keyList_ = std::move(list);
    return true;
}

// Macros go to the device before the key table that may play them, and the profile is saved last,
// only after both writes succeeded.
StepResult<> MouseDriver::WriteKeyChanges() {
    if (auto macros = StoreMacros(); !macros) return Fail(macros.error());
    if (auto keys = StoreCurrentKeyTable(); !keys) return keys;
    return SaveProfile();
}

// --- setters ---

StepResult<> MouseDriver::NeedStage(int stage, const std::string& step) const {
    if (!profileLoaded_) return Fail(Refused(step, "the profile was not loaded"));
    const int count = static_cast<int>(std::min(dpiStages_.size(), kMouseStages));
    if (count == 0) return Fail(Refused(step, "the profile has no DPI stages"));
    if (stage < 0 || stage >= count)
        return Fail(Refused(step, "stage " + std::to_string(stage) + " is outside " + Range(0, count - 1)));
    return {};
}

// Built from the cached records, not the device; each stage's code is its X value.
MousePageSettings MouseDriver::PageSettings() const {
    MousePageSettings s;
    s.stageCount = static_cast<int>(std::min(dpiStages_.size(), kMouseStages));
    for (int i = 0; i < s.stageCount; ++i) {
        s.codes[static_cast<size_t>(i)] = dpiStages_[static_cast<size_t>(i)].DpiX();
        s.enabled[static_cast<size_t>(i)] = dpiStages_[static_cast<size_t>(i)].stageActive != 0;
    }
    s.currentStage = activeStage_;
    s.polling = systemSettings_.ReportRateIndex();
    s.doubleClickTime = systemSettings_.DoubleClickTime();
    s.pointerSpeed = systemSettings_.MouseSpeed();
    s.pointerPrecision = systemSettings_.PointerPrecision();
    s.scrollPage = systemSettings_.ScrollPage();
    s.wheelLines = systemSettings_.WheelLines();
    s.mshSelectItem = systemSettings_.MshSelectItem();
    return s;
}

// WithCurrentStageOn is applied to the asked settings first, and every check runs before any
// cached record changes, so a refusal leaves the driver and the profile untouched.
StepResult<> MouseDriver::ApplyPageSettings(const MousePageSettings& asked, bool writeDevice) {
    const MousePageSettings settings = WithCurrentStageOn(asked);
    const std::string step = "store the page's settings";
    if (!profileLoaded_) return Fail(Refused(step, "the profile was not loaded"));
    if (settings.stageCount != static_cast<int>(std::min(dpiStages_.size(), kMouseStages)))
        return Fail(Refused(step, "the profile has " + std::to_string(dpiStages_.size()) + " DPI stages, the page " +
                                      std::to_string(settings.stageCount)));
    // Without DPI rules the bound is 0xFFFF, so only the other checks in MousePageSettingsProblem
    // limit the codes.
    const uint16_t sliderMax = rules_ ? static_cast<uint16_t>(rules_->Limits().sliderMax) : 0xFFFF;
    if (std::string problem = MousePageSettingsProblem(settings, sliderMax); !problem.empty())
        return Fail(Refused(step, problem));
    if (writeDevice) {
        if (auto open = NeedOpen("write parameters"); !open) return open;
        if (auto info = NeedInfo("write parameters"); !info) return info;
    }
    for (int i = 0; i < settings.stageCount; ++i) {
        profile::DpiStageRecord& record = dpiStages_[static_cast<size_t>(i)];
        const uint16_t code = settings.codes[static_cast<size_t>(i)];
        record.SetDpiX(code);
        // A stage whose stageXY is 0 keeps Y equal to X; otherwise Y stays as the profile had it.
        if (record.stageXY == 0) record.SetDpiY(code);
        record.stageActive = settings.enabled[static_cast<size_t>(i)] ? 1 : 0;
    }
    profile_.WriteDpiStages(dpiStages_);
    activeStage_ = settings.currentStage;
    profile_.SetActiveDpiStage(settings.currentStage);
    // The system words are rebuilt whole from the page's values, polling index included.
    systemSettings_ = profile::MouseSystemSettings::FromValues(
        settings.doubleClickTime, settings.pointerSpeed, settings.pointerPrecision, settings.scrollPage,
        settings.wheelLines, static_cast<uint16_t>(settings.polling), settings.mshSelectItem);
    profile_.WriteMouseSystemSettings(systemSettings_.word0, systemSettings_.word1, systemSettings_.word2,
                                      systemSettings_.word3);
    // Without writeDevice only the profile is saved; otherwise it is saved and the block written.
    if (!writeDevice) return SaveProfile();
    return ApplyDeviceParameters();
}

// The DPI becomes the sensor's code through the rules read from the device, so they must exist
// before any record changes.
StepResult<> MouseDriver::SetStageDpi(int stage, uint32_t dpi) {
    const std::string step = "set stage DPI";
    if (auto ok = NeedStage(stage, step); !ok) return ok;
    if (!rules_) return Fail(Refused(step, "the device information was not read on this connection"));
    const DpiLimits limits = rules_->Limits();
    if (dpi > static_cast<uint32_t>(limits.editMax))
        return Fail(Refused(
            step, "DPI " + std::to_string(dpi) + " is outside " + Range(limits.editMin, limits.editMax)));
    if (auto open = NeedOpen("write parameters"); !open) return open;
    const uint16_t code = rules_->CodeForDpi(dpi);
    profile::DpiStageRecord& record = dpiStages_[static_cast<size_t>(stage)];
    record.SetDpiX(code);
    if (record.stageXY == 0) record.SetDpiY(code);
    profile_.WriteDpiStages(dpiStages_);
    return ApplyDeviceParameters();
}

// Counts the stages switched on among the valid ones so the last one on cannot be switched off:
// with stages 0 and 2 on, switching off 2 passes, then switching off 0 is refused.
StepResult<> MouseDriver::SetStageEnabled(int stage, bool on) {
    const std::string step = "switch stage";
    if (auto ok = NeedStage(stage, step); !ok) return ok;
    const size_t count = std::min(dpiStages_.size(), kMouseStages);
    const auto enabled =
        std::count_if(dpiStages_.begin(), dpiStages_.begin() + static_cast<std::ptrdiff_t>(count),
                      [](const profile::DpiStageRecord& s) { return s.stageActive != 0; });
    profile::DpiStageRecord& record = dpiStages_[static_cast<size_t>(stage)];
    if (!on && record.stageActive != 0 && enabled <= 1)
        return Fail(Refused(step, "stage " + std::to_string(stage) + " is the only stage switched on"));
    if (auto open = NeedOpen("write parameters"); !open) return open;
    if (auto info = NeedInfo("write parameters"); !info) return info;
    record.stageActive = on ? 1 : 0;
    profile_.WriteDpiStages(dpiStages_);
    return ApplyDeviceParameters();
}

StepResult<> MouseDriver::SetCurrentStage(int stage) {
    const std::string step = "set current stage";
    if (auto ok = NeedStage(stage, step); !ok) return ok;
    // A switched-off stage cannot become current.
    if (dpiStages_[static_cast<size_t>(stage)].stageActive == 0)
        return Fail(Refused(step, "stage " + std::to_string(stage) + " is switched off"));
    if (auto open = NeedOpen("write parameters"); !open) return open;
    if (auto info = NeedInfo("write parameters"); !info) return info;
    activeStage_ = stage;
    profile_.SetActiveDpiStage(stage);
    return ApplyDeviceParameters();
}

// The polling index sits in the upper 16 bits of word2 and the lower 16 are kept: index 3 with
// word2 0x00000120 gives 0x00030120.
StepResult<> MouseDriver::SetPolling(int index) {
    const std::string step = "set polling rate";
    if (!profileLoaded_) return Fail(Refused(step, "the profile was not loaded"));
    if (index < 0 || index >= kPollingIndexes)
        return Fail(Refused(
            step, "polling index " + std::to_string(index) + " is outside " + Range(0, kPollingIndexes - 1)));
    if (auto open = NeedOpen("write parameters"); !open) return open;
    if (auto info = NeedInfo("write parameters"); !info) return info;
    profile::MouseSystemSettings s = systemSettings_;
    s.word2 = (s.word2 & 0xFFFFu) | (static_cast<uint32_t>(index) << 16);
    profile_.WriteMouseSystemSettings(s.word0, s.word1, s.word2, s.word3);
    systemSettings_ = s;
    return ApplyDeviceParameters();
}

// Every field is optional; only the given ones are checked and changed, and all of them are
// checked before anything is written.
StepResult<> MouseDriver::SetLight(const MouseLightChange& change) {
    const std::string step = "set light";
    if (!profileLoaded_) return Fail(Refused(step, "the profile was not loaded"));
    auto within = [&](const std::optional<int>& value, const char* name, int high) -> StepResult<> {
        if (value && (*value < 0 || *value > high))
            return Fail(Refused(
                step, std::string(name) + " " + std::to_string(*value) + " is outside " + Range(0, high)));
        return {};
    };
    if (change.mode) {
        // 0-11 the device's own modes, from 12 the user's custom lights.
        LoadLibraries();
        // With the 12 device modes and 3 custom lights, modes 0-14 pass; the bound never exceeds
        // 255, since the mode is stored in one byte.
        const int modes = kDeviceLightModes + static_cast<int>(libraries_.customLights.size());
        if (auto ok = within(change.mode, "light mode", std::min(modes - 1, 255)); !ok) return ok;
    }
    if (auto ok = within(change.brightness, "brightness", kMaxLevel); !ok) return ok;
    if (auto ok = within(change.speed, "speed", kMaxLevel); !ok) return ok;
    if (auto ok = within(change.direction, "direction", 1); !ok) return ok;
    if (auto ok = within(change.multiColour, "multicolour", 1); !ok) return ok;
    if (auto open = NeedOpen("write parameters"); !open) return open;
    if (auto info = NeedInfo("write parameters"); !info) return info;

    profile::LightInfoRecord light = ToRecord(lightState_);
    if (change.mode) light.selectItem = static_cast<uint8_t>(*change.mode);
    if (change.brightness) light.light = static_cast<uint8_t>(*change.brightness);
    if (change.speed) light.speed = static_cast<uint8_t>(*change.speed);
    if (change.direction) light.fx = static_cast<uint8_t>(*change.direction);
    if (change.multiColour) light.multiColor = static_cast<uint8_t>(*change.multiColour);
    // The colour holds red, green and blue in that order.
    if (change.colour) {
        light.red = (*change.colour)[0];
        light.green = (*change.colour)[1];
        light.blue = (*change.colour)[2];
    }
    WriteLightToProfile(light);
    return ApplyDeviceParameters();
}

// --- device memory as a whole ---

StepResult<MouseMemorySnapshot> MouseDriver::ReadMemory() {
    const std::string infoStep = "read device information";
    if (auto open = NeedOpen(infoStep); !open) return Fail(open.error());
    if (auto probe = ProbeOutside("begin"); !probe) return Fail(probe.error());
    MouseMemorySnapshot snapshot;
    DeviceSequence sequence = session_.Begin();
    uint8_t raw[DeviceInfoBlock::kSize] = {};
    sequence.Run(infoStep, [&] { return channel_.ReadDeviceInfo(raw); });
    if (sequence.ok()) {
        if (auto parsed = DeviceInfoBlock::Parse(raw); !parsed)
            sequence.Fail(Refused(infoStep, parsed.error()));
        else
            snapshot.info = parsed.value();
    }
    sequence.Run("read active profile",
                 [&] { return channel_.ReadParameters(&snapshot.activeProfile, 1, 0); });
    snapshot.blocks.resize(kMouseOnboardProfiles);
    for (int p = 0; p < kMouseOnboardProfiles; ++p) {
        sequence.Run("read parameter block " + std::to_string(p), [&] {
            return channel_.ReadParameters(snapshot.blocks[static_cast<size_t>(p)].data(), kMouseBlockSize,
                                           static_cast<uint16_t>(kMouseProfileStride * p));
        });
    }
    std::array<uint8_t, DeviceCommandChannel::kMaxImageSize> table{};
    // The transfer size is set only when the information parsed, as snapshot.info is empty
    // otherwise.
    if (sequence.ok() && !channel_.SetImageSize(static_cast<uint16_t>(snapshot.info.KeyTableBytes())))
        sequence.Fail(Refused("set key table size", snapshot.info.Problem()));
    sequence.Run("read key table", [&] { return channel_.ReadKeyTable(table.data()); });
    if (auto done = sequence.Finish(); !done) return Fail(done.error());
    // Only the key table's bytes are kept, not the whole buffer.
    snapshot.keyTable.assign(table.begin(), table.begin() + snapshot.info.KeyTableBytes());
    return snapshot;
}

// Restores a snapshot: checks its shape and that the connected mouse has the same key count and
// sensor, then writes and reads back each block and the key table, failing at the first byte that
// differs.
StepResult<> MouseDriver::WriteMemory(const MouseMemorySnapshot& snapshot) {
    const std::string step = "check backup";
    if (auto open = NeedOpen(step); !open) return open;
    // Shape checks need no device traffic and run before the information read.
    if (snapshot.blocks.size() != static_cast<size_t>(kMouseOnboardProfiles))
        return Fail(Refused(step, "the backup holds " + std::to_string(snapshot.blocks.size()) +
                                      " parameter blocks, not " + std::to_string(kMouseOnboardProfiles)));
    if (snapshot.keyTable.size() != snapshot.info.KeyTableBytes())
        return Fail(Refused(step, "the backup's key table is " + std::to_string(snapshot.keyTable.size()) +
                                      " bytes, not the " + std::to_string(snapshot.info.KeyTableBytes()) +
                                      " of its " + std::to_string(snapshot.info.keyCount) + " keys"));
    if (snapshot.activeProfile >= kMouseOnboardProfiles)
        return Fail(
            Refused(step, "the backup names onboard profile " + std::to_string(snapshot.activeProfile)));
    auto info = ReadInfoRecord("read device information");
    if (!info) return Fail(info.error());
    if (info->keyCount != snapshot.info.keyCount || info->sensor != snapshot.info.sensor) {
        // snprintf cuts the message to the buffer if the numbers ever made it longer.
        char text[160];
        std::snprintf(
            text, sizeof text,
            "the backup is of a mouse with %u keys and sensor 0x%04x; this one has %u keys and sensor 0x%04x",
            unsigned{snapshot.info.keyCount}, unsigned{snapshot.info.sensor}, unsigned{info->keyCount},
            unsigned{info->sensor});
        return Fail(Refused(step, text));
    }
    if (!channel_.SetImageSize(static_cast<uint16_t>(info->KeyTableBytes())))
        return Fail(Refused(step, info->Problem()));

    // What the device held is unknown until the writes are read back.
    keyTableRead_ = false;
    parametersRead_ = false;
    if (auto probe = ProbeOutside("begin"); !probe) return probe;
    DeviceSequence sequence = session_.Begin();
    // Fails the sequence at the first differing byte, naming its offset and both values; got must
    // be at least as long as wanted.
    auto verify = [&](const std::string& what, std::span<const uint8_t> wanted,
                      std::span<const uint8_t> got) {
        const auto diff = std::mismatch(wanted.begin(), wanted.end(), got.begin());
        if (diff.first == wanted.end()) return;
        const auto at = diff.first - wanted.begin();
        sequence.Fail(Refused("verify " + what, "byte " + std::to_string(at) + " reads back as " +
                                                    std::to_string(*diff.second) + " instead of " +
                                                    std::to_string(*diff.first)));
    };
    for (int p = 0; p < kMouseOnboardProfiles; ++p) {
        std::array<uint8_t, kMouseBlockSize> block = snapshot.blocks[static_cast<size_t>(p)];
        // The active profile number lives in byte 0 of block 0, so it overwrites whatever the
        // stored block held there.
        if (p == 0) block[0] = snapshot.activeProfile;
        const auto offset = static_cast<uint16_t>(kMouseProfileStride * p);
        const std::string name = "parameter block " + std::to_string(p);
        ProbeBefore(sequence, "write " + name);
        sequence.Run("write " + name,
                     [&] { return channel_.WriteParameters(block.data(), kMouseBlockSize, offset); });
        std::array<uint8_t, kMouseBlockSize> back{};
        sequence.Run("read back " + name,
                     [&] { return channel_.ReadParameters(back.data(), kMouseBlockSize, offset); });
        if (sequence.ok()) verify(name, block, back);
    }
    std::array<uint8_t, DeviceCommandChannel::kMaxImageSize> table{};
    // The snapshot's table fills the front of a full-size buffer and the rest stays zero.
    std::copy(snapshot.keyTable.begin(), snapshot.keyTable.end(), table.begin());
    ProbeBefore(sequence, "write key table");
    sequence.Run("write key table", [&] { return channel_.WriteKeyTable(table.data(), 0); });
    std::array<uint8_t, DeviceCommandChannel::kMaxImageSize> back{};
    sequence.Run("read back key table", [&] { return channel_.ReadKeyTable(back.data()); });
    // Only the snapshot's length of the read-back table is compared.
    if (sequence.ok())
        verify("key table", snapshot.keyTable,
               std::span<const uint8_t>(back.data(), snapshot.keyTable.size()));
    ProbeBefore(sequence, "end");
    if (auto done = sequence.Finish(); !done) return done;

    // The table just verified is what the device holds.
    if (auto taken = TakeInfo(*info, "read device information"); taken) {
        keyTableImage_ = table;
        keyTableRead_ = true;
        keyPositions_ = FindKeyPositions(snapshot.keyTable, info->keyCount);
    }
    return {};
}

}  // namespace nurak::devices
