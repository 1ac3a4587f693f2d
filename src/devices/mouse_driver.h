#pragma once

// Everything a mouse is told and asked, without a screen: the reads on
// connect and of the onboard parameters, the stores of the parameter block,
// key table, macro and recoil images, and the setters the page and nurakctl
// share. The profile is read and written only through CMouseProfiledata and
// the stored-file models; what the device says is checked before it is used.
//
// Every operation returns what failed as a step and a reason. A store stops
// at its first failed step and still sends End once Begin was sent.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/command_channel.h"
#include "device/device_info_block.h"
#include "device/device_session.h"
#include "device/hid_root.h"
#include "devices/device_models.h"
#include "devices/dpi_rules.h"
#include "devices/light_state.h"
#include "devices/mouse_page_settings.h"
#include "devices/mouse_parameter_block.h"
#include "profile/light_library.h"
#include "profile/profile_list.h"
#include "profile/mouse_profile_data.h"

namespace nurak::devices {

// Parameter memory: the active profile byte at 0 and one block per onboard
// profile at 128 × profile.
inline constexpr size_t kMouseParameterMemory = 1024;
inline constexpr int kMouseOnboardProfiles = static_cast<int>(kMouseParameterMemory / kMouseProfileStride);

// A change of the light setting; members left empty stay as they are.
struct MouseLightChange {
    std::optional<int> mode{};
    std::optional<int> brightness{};
    std::optional<int> speed{};
    std::optional<int> direction{};
    std::optional<int> multiColour{};
    std::optional<std::array<uint8_t, 3>> colour{};
};

// What a macro or recoil store did.
struct ImageStoreOutcome {
    bool written = false;  // false: nothing to store (no macro library yet)
    size_t bytes = 0;
    int entries = 0;  // macros, or the four recoil slots
    int events = 0;
};

// The device's own memories, for a backup: its information record, the
// active profile byte, the block of each onboard profile and the key table.
struct MouseMemorySnapshot {
    DeviceInfoBlock info;
    uint8_t activeProfile = 0;
    std::vector<std::array<uint8_t, kMouseBlockSize>> blocks;  // kMouseOnboardProfiles of them
    std::vector<uint8_t> keyTable;                             // keys × 3 bytes

    bool operator==(const MouseMemorySnapshot&) const = default;
};

class MouseDriver {
  public:
    // model must be a mouse of the model table.
    explicit MouseDriver(const DeviceModel& model, const HidRoot& root = CurrentHidRoot());
    MouseDriver(const MouseDriver&) = delete;
    MouseDriver& operator=(const MouseDriver&) = delete;
    ~MouseDriver();

    const DeviceModel& model() const { return model_; }

    // --- connection ---
    StepResult<> Open(const std::string& path, bool slowLink = false);
    void Close();
    bool IsOpen() const { return session_.IsOpen(); }
    DeviceCommandChannel& channel() { return channel_; }

    // --- where the profile lives ---
    // The model's data folder and shipped default profile unless set here.
    void SetDataPlaces(const std::filesystem::path& dataFolder, const std::filesystem::path& defaultProfile);
    const std::filesystem::path& DataFolder() const { return dataFolder_; }
    const std::filesystem::path& DefaultProfile() const { return defaultProfile_; }

    // --- reads ---
    // Begin, the information record (refused when it makes no sense), the
    // key table, End; then the key positions and the DPI rules. The profile
    // is not touched: ReloadProfile reads it for the sensor found.
    StepResult<> ReadDeviceOnConnect();
    // The information record alone, outside a Begin ... End bracket: what a
    // setter needs to know the sensor's rules.
    StepResult<> ReadDeviceInformation();
    // The active onboard profile p and its block, between Begin and End,
    // into the mirror; the profile is not touched. A read that did not
    // wholly succeed changes nothing.
    StepResult<> ReadParameterBlock();
    // ReadParameterBlock, then the light setting and the current stage into
    // the profile, which is saved.
    StepResult<> ReadDeviceParameters();

    // --- the profile ---
    // The selected profile of the data folder (made from the default profile
    // when it is new), and the records taken from it.
    StepResult<> ReloadProfile();
    // The shipped default profile into the selected profile, saved.
    StepResult<> LoadDefaultProfile();
    StepResult<> SaveProfile();
    // The macro names and light names of the data folder.
    void LoadLibraries();

    // --- stores ---
    // The block built from the profile, written as profile 0's block at
    // offset 0 with byte 0 = 0, which also makes profile 0 the active one.
    StepResult<> StoreParameters();
    // Saves the profile, then StoreParameters: Begin, 85 bytes, End.
    StepResult<> ApplyDeviceParameters();
    // Refused unless the key table was read on this connection: writing a
    // zeroed or stale image would wipe the user's buttons.
    StepResult<> StoreKeyTable(const std::vector<profile::KeyAssignmentRecord>& list);
    StepResult<> StoreCurrentKeyTable();
    StepResult<ImageStoreOutcome> StoreMacros();
    StepResult<ImageStoreOutcome> StoreRecoil();
    // Key k's function in force, into the profile (saved); nothing goes to
    // the device yet.
    StepResult<> SetKeyAssignment(int key, const profile::KeyCode& current);
    // Macro `deleted` left the library: the profile's keys that played it
    // get their default function back and later macros' keys follow it
    // down (saved; nothing goes to the device yet). True when a key changed.
    StepResult<bool> ForgetMacro(int deleted);
    // The pending key changes to the device: the macro image first (a key
    // may name a macro the device does not hold yet), then the key table.
    // A macro image that fails or does not fit leaves the key table
    // unwritten, so no key points at a macro the device lacks.
    StepResult<> WriteKeyChanges();
    // Keys assigned to a macro the library does not have get their default
    // function back; when any did, the key table is stored.
    StepResult<> CheckMacroKeys();
    // What choosing another profile sends: ReloadProfile, CheckMacroKeys,
    // StoreParameters, StoreMacros, StoreCurrentKeyTable.
    StepResult<> ApplyProfile();

    // Profile list changes that touch the selected profile's file. They run
    // where the profile's saves run (the device worker), so a queued save
    // can never write over them. Each refusal of the list says why.
    // The selected profile back to the shipped default (name and identity
    // kept), then reloaded and written: parameters, macros, key table.
    StepResult<> ResetSelectedProfile();
    // Renames the selected profile and reloads it.
    StepResult<> RenameSelectedProfile(const std::string& name);
    // Deletes the selected profile; the list then selects another, which is
    // loaded and written as after a switch.
    StepResult<> DeleteSelectedProfile();

    // Events over capacity plus one of the last image that did not fit; 0
    // when it fitted.
    int LastOverflow() const { return lastOverflow_; }

    // --- setters; each checks its values, changes the profile and is
    // followed by ApplyDeviceParameters ---
    // Needs the DPI rules (ReadDeviceInformation or ReadDeviceOnConnect).
    StepResult<> SetStageDpi(int stage, uint32_t dpi);
    StepResult<> SetStageEnabled(int stage, bool on);
    StepResult<> SetCurrentStage(int stage);
    StepResult<> SetPolling(int index);
    StepResult<> SetLight(const MouseLightChange& change);

    // --- the page's settings as one value ---
    // What the profile holds now (stage codes as stored).
    MousePageSettings PageSettings() const;
    // Takes the page's settings into the profile and saves it; with
    // writeDevice, then writes the parameter block. Checked first: a refusal
    // changes nothing. A failed write leaves the profile with the new
    // values (what the user chose is kept) and says what failed.
    StepResult<> ApplyPageSettings(const MousePageSettings& settings, bool writeDevice);

    // --- device memory as a whole ---
    StepResult<MouseMemorySnapshot> ReadMemory();
    // Checks the snapshot against the device first; writes each block and
    // the key table between Begin and End, reading each back. A difference
    // fails with the block named.
    StepResult<> WriteMemory(const MouseMemorySnapshot& snapshot);

    // --- state ---
    bool InfoRead() const { return infoRead_; }
    const DeviceInfoBlock& DeviceInfo() const { return deviceInfo_; }
    const std::optional<DpiRules>& Rules() const { return rules_; }
    bool KeyTableRead() const { return keyTableRead_; }
    std::span<const uint8_t> KeyTableImage() const;
    const std::vector<int>& KeyPositions() const { return keyPositions_; }
    const std::vector<profile::KeyAssignmentRecord>& KeyList() const { return keyList_; }
    const std::vector<profile::DpiStageRecord>& DpiStages() const { return dpiStages_; }
    int ActiveStage() const { return activeStage_; }
    const profile::MouseSystemSettings& SystemSettings() const { return systemSettings_; }
    bool ParametersRead() const { return parametersRead_; }
    const MouseParameterMirror& ParamMirror() const { return paramMirror_; }
    const MouseParameterMirror& PreviousMirror() const { return previousMirror_; }
    // The polling index the page shows: what the last parameter read gave.
    int PagePollingIndex() const { return pagePollingIndex_; }
    const LightState& Light() const { return lightState_; }
    const profile::DeviceLibraryLists& Libraries() const { return libraries_; }
    profile::CMouseProfiledata& Profile() { return profile_; }
    const std::filesystem::path& ProfilePath() const { return profile_.GetProfilePath(); }
    // The sensor the profile is read for: the device's once known.
    uint32_t Sensor() const;

  private:
    // A failure with no channel code behind it.
    static StepError Refused(std::string step, std::string detail);
    // Over a slow link: Probe before the step; a false probe fails it.
    bool ProbeBefore(DeviceSequence& sequence, const std::string& step);
    StepResult<> ProbeOutside(const std::string& step);
    StepResult<> NeedOpen(const std::string& step) const;
    StepResult<> NeedInfo(const std::string& step) const;
    StepResult<DeviceInfoBlock> ReadInfoRecord(const std::string& step);
    // Makes the info record the driver's: rules and image size.
    StepResult<> TakeInfo(const DeviceInfoBlock& info, const std::string& step);
    StepResult<> PrepareProfilePaths();
    // The profile list of the data folder, read; a refusal says why.
    StepResult<> WithProfileList(const std::string& step,
                                 profile::ProfileListResult (*change)(profile::ProfileListModel&, const std::string&),
                                 const std::string& argument);
    StepResult<> LoadProfileFrom(const std::filesystem::path& file, bool saveAfter);
    void TakeProfileRecords();
    void WriteLightToProfile(const profile::LightInfoRecord& light);
    MouseParameterImage BuildBlock() const;
    StepResult<ImageStoreOutcome> StoreImage(bool macros);
    StepResult<> NeedStage(int stage, const std::string& step) const;

    const DeviceModel& model_;
    DeviceCommandChannel channel_;
    DeviceSession session_;
    std::filesystem::path dataFolder_;
    std::filesystem::path defaultProfile_;

    profile::CMouseProfiledata profile_;
    bool profileLoaded_ = false;

    bool infoRead_ = false;
    DeviceInfoBlock deviceInfo_;
    std::optional<DpiRules> rules_;
    bool keyTableRead_ = false;
    std::array<uint8_t, DeviceCommandChannel::kMaxImageSize> keyTableImage_{};
    std::vector<int> keyPositions_;
    std::vector<profile::KeyAssignmentRecord> keyList_;
    std::vector<profile::DpiStageRecord> dpiStages_;
    int activeStage_ = 0;
    profile::MouseSystemSettings systemSettings_;
    bool parametersRead_ = false;
    MouseParameterMirror paramMirror_;
    MouseParameterMirror previousMirror_;
    int pagePollingIndex_ = 0;
    LightState lightState_;
    profile::DeviceLibraryLists libraries_;
    int lastOverflow_ = 0;
};

}  // namespace nurak::devices
