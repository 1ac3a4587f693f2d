#pragma once

// The profiles of one device: the list file "ProfileList.ini" in the device
// data folder, one "<identity>.Json" file per profile, and the selection the
// profile panel shows. The panel displays Names() and forwards every action
// here; nurakctl drives the same operations on the same files.
//
// The list file on disk is the authority: every operation reads it again
// before it changes anything, and the names kept here are only a cache.
// Changes hold the folder's lock (FolderLock) from that read to the last
// write, so the GUI and nurakctl, or two nurakctl runs, never lose each
// other's changes. LoadProfileList and ExportProfile write nothing in the
// data folder; they work on a read-only folder and on a full disk.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

#include "profile/folder_lock.h"
#include "profile/json_file_store.h"

namespace nurak::profile {

inline constexpr const char* kProfileListFileName = "ProfileList.ini";
inline constexpr const char* kProfileFileExtension = ".Json";

// AddProfile stops here; copies and imports are not limited.
inline constexpr int kMaxAddedProfiles = 50;

enum class ProfileListResult {
    Done,
    NameTaken,           // rename to a name another profile has (case-insensitive)
    EmptyName,           // rename to "" (or to nothing but control characters)
    NameTooLong,         // a new name of more than kMaxNameLength characters
    NameNotUtf8,         // rename to text that is not UTF-8
    TooManyProfiles,     // add with kMaxAddedProfiles profiles listed
    LastProfile,         // delete of the only profile
    NoSelection,         // the operation needs a selected profile
    BadImportFile,       // not an object with a non-empty "profilename" and a "profileUUID"
    BadIndex,            // select of an index outside the list
    MissingProfileFile,  // export of a profile whose file is missing
    NoDataFolder,        // SetProfilePaths was not given a folder
    WriteFailed,         // a file could not be written; see each operation for what is left
    DamagedList,         // the list file is there but unusable; nothing was changed
    DamagedProfileFile,  // the profile's file is there but unusable; nothing was changed
    TooLarge,            // the file to write would be more than a reader takes; nothing written
    NotARegularFile,     // export to a directory, FIFO or device
    FolderBusy,          // another program kept changing the folder for the whole wait
};

// A short English text for messages.
const char* ProfileListResultText(ProfileListResult result);

class ProfileListModel {
  public:
    // The device kind as the panel knows it (1 keyboard, 2 mouse, 3 mousepad,
    // 4, 5, 7 headset); it decides what a reset keeps.
    void SetDeviceKind(int kind) { deviceKind_ = kind; }
    int DeviceKind() const { return deviceKind_; }

    // The default profile may be missing: new profiles then hold only their
    // name and identity. The folder is created by the first change.
    void SetProfilePaths(const std::filesystem::path& deviceDataFolder,
                         const std::filesystem::path& defaultProfilePath);
    const std::filesystem::path& DeviceDataFolder() const { return folder_; }
    std::filesystem::path ListFilePath() const;

    // How long a change waits for another program's change (kFolderLockWait).
    void SetLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }

    // Sets the list up as a device page does when it opens, and selects the
    // entry "profileselect" names (0 when that is missing or out of range).
    // A missing or empty list is built from the profile files in the folder,
    // or with a single "profile1" from the default profile when there are
    // none. Temporary files of interrupted saves are removed, profile files
    // the list lacks (an add cut short) are listed, broken entries are
    // dropped from the file. A list file that is there but cannot be used
    // (not JSON, too large, only broken entries) gives DamagedList and is
    // left as it is.
    ProfileListResult InitProfileList();

    // The same view without writing anything: what InitProfileList would
    // show. On a fresh folder that is "profile1" with an empty identity
    // (no file yet).
    ProfileListResult LoadProfileList();

    // Selects entry `index` and stores it as "profileselect". An index
    // outside the list changes nothing.
    ProfileListResult SelectProfile(int index);

    int GetSelectedIndex() const { return selected_; }
    const std::string& GetCurrentProfileId() const { return currentId_; }
    // Empty when nothing is selected or the profile has no file yet.
    std::filesystem::path CurrentProfilePath() const;

    const std::string& GetNameFieldText() const { return nameField_; }
    void SetNameFieldText(std::string text) { nameField_ = std::move(text); }

    // A new profile "profile<n>" from the default profile. The file's
    // "profileselect" names it, but the selection here stays.
    ProfileListResult AddProfile();
    // Deletes the selected profile and its file, then selects the one before.
    ProfileListResult DeleteProfile();
    // A new profile "<name> copy" holding the selected profile's settings.
    ProfileListResult CopyProfile();
    // A new profile holding the settings of a profile file from elsewhere.
    // Its name is repaired: invalid UTF-8 becomes U+FFFD and control
    // characters are removed (ImportedNameRepaired tells); a name longer
    // than kMaxNameLength is refused.
    ProfileListResult ImportProfile(const std::filesystem::path& file);
    bool ImportedNameRepaired() const { return importedNameRepaired_; }
    // Writes the selected profile's file to `file`, a regular file or a new
    // one; nothing in the data folder is written.
    ProfileListResult ExportProfile(const std::filesystem::path& file);
    // Replaces the selected profile's settings by the default profile; a
    // headset keeps its own equalisers.
    ProfileListResult ResetProfile();
    // Control characters are removed from the name; text that is not UTF-8
    // or longer than kMaxNameLength characters is refused.
    ProfileListResult RenameProfile(const std::string& name);

    const std::vector<std::string>& Names() const { return names_; }
    const std::vector<std::string>& Identities() const { return identities_; }

    // What went wrong in the last operation beyond its result, naming the
    // file: "/…/ProfileList.ini: not valid JSON". Empty when there is nothing
    // to add.
    const std::string& Problem() const { return problem_; }

  private:
    struct LoadedList {
        Json::Value root;      // the file's root object, for members we do not know
        int select = 0;        // "profileselect", 0 when unusable
        bool missing = false;  // no list, or one without profiles
    };
    // A profile file the list lacks, and the name it will be listed under.
    struct Unlisted {
        std::string identity;
        std::string name;
        Json::Value file;
        bool renamed = false;  // the file's own name or identity differs
    };

    ProfileListResult Begin();
    ProfileListResult BeginChange(FolderLock& lock, LoadedList& list);
    ProfileListResult ReadList(LoadedList& list);
    ProfileListResult ReadView(LoadedList& list);
    ProfileListResult Refresh(LoadedList& list);
    void FollowSelection();
    ProfileListResult Build(LoadedList& list);
    std::vector<Unlisted> FindUnlisted() const;
    ProfileListResult ListUnlisted(LoadedList& list, const std::vector<Unlisted>& unlisted);
    ProfileListResult WriteList(const LoadedList& list, const std::vector<std::string>& names,
                                const std::vector<std::string>& identities, int select);
    ProfileListResult SelectLoaded(const LoadedList& list, int index);
    bool NameTaken(std::string_view name, int except = -1) const;
    std::string FreeProfileName(const std::vector<std::string>& alsoTaken = {}) const;
    std::string NewIdentity();
    std::filesystem::path ProfileFile(std::string_view identity) const;
    // The selected profile's file for reading its settings: null with Done
    // when it is missing, DamagedProfileFile when it cannot be used.
    ProfileListResult ReadCurrentProfile(Json::Value& value);
    ProfileListResult WriteProfileFile(Json::Value value, const std::string& name,
                                       const std::string& identity);
    ProfileListResult Written(JsonWriteResult result, const std::filesystem::path& file);
    // Lists a profile whose file was just written; the file is removed again
    // when the list cannot be written, so no listed profile lacks a file.
    ProfileListResult AppendProfile(const LoadedList& list, const std::string& name,
                                    const std::string& identity, int select);

    int deviceKind_ = 0;
    std::filesystem::path folder_;
    std::filesystem::path defaultProfile_;
    std::vector<std::string> names_;
    std::vector<std::string> identities_;
    int selected_ = -1;
    std::string nameField_;
    std::string currentId_;
    std::string problem_;
    bool importedNameRepaired_ = false;
    std::chrono::milliseconds lockWait_ = kFolderLockWait;
    JsonFileStore store_;
};

}  // namespace nurak::profile
