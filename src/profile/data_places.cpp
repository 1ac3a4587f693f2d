/*
 * Works out where stored data lives: the per-device folder under the user's data home, the shipped
 * data folder with its DefaultData, and identity-named files inside a folder. Folder names and
 * identities are checked before they are joined to a path, so each stays a single component. The
 * shipped folder is searched in a fixed order: the override, then the installed folder, then the
 * source tree for build-tree runs.
 */
#include "profile/data_places.h"

#include <mutex>
#include <string>
#include <system_error>

#include "platform/user_dirs.h"
#include "profile/time_stamp_name.h"

namespace nurak::profile {

namespace {

// Shared by SetShippedDataFolder and ShippedDataFolder, which may run on different threads; an
// empty shippedOverride means no override.
std::mutex placesLock;
std::filesystem::path shippedOverride;

// A folder counts as a shipped data folder only when it holds a DefaultData directory; any file
// system error reads as false.
bool HasDefaults(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_directory(folder / "DefaultData", error);
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
    // "." and ".." would name the folder itself or its parent once joined, so "abc" passes while
    // "..", "a/b" and "" fail.
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::filesystem::path DeviceDataFolderPath(std::string_view deviceFolder) {
    // The empty path is the refusal, and DeviceDataFolder passes it on without creating anything.
    if (!IsPlainFileName(deviceFolder)) return {};
    return platform::DataHome() / platform::kProductTitle / std::string(deviceFolder);
}

std::filesystem::path DeviceDataFolder(std::string_view deviceFolder) {
    const std::filesystem::path folder = DeviceDataFolderPath(deviceFolder);
    if (folder.empty()) return {};
    std::error_code error;
    // A failure shows later as files that cannot be written, as on a full disk.
    std::filesystem::create_directories(folder, error);
    return folder;
}

void SetShippedDataFolder(const std::filesystem::path& folder) {
    const std::lock_guard<std::mutex> hold(placesLock);
    shippedOverride = folder;
}

std::filesystem::path ShippedDataFolder() {
    {
        const std::lock_guard<std::mutex> hold(placesLock);
        // The lock covers only the override read and is released before the slower file system
        // probes.
        if (!shippedOverride.empty()) return shippedOverride;
    }
    const std::filesystem::path installed = platform::InstalledDataFolder();
    if (HasDefaults(installed)) return installed;
#ifdef NURAK_SOURCE_DATA_DIR
    if (platform::RunsFromBuildTree()) {
        const std::filesystem::path source = NURAK_SOURCE_DATA_DIR;
        if (HasDefaults(source)) return source;
    }
#endif
    // The installed path is returned even without DefaultData, so callers still get a path to
    // report.
    return installed;
}

std::filesystem::path DefaultDataFolder() {
    return ShippedDataFolder() / "DefaultData";
}

std::filesystem::path DefaultProfilePath(std::string_view deviceFolder) {
    return DefaultDataFolder() / (std::string(deviceFolder) + ".Json");
}

std::optional<std::filesystem::path> IdentifiedFile(const std::filesystem::path& folder,
                                                    std::string_view identity, std::string_view extension) {
    // Names not in the time-stamp form give nullopt, so a stored value cannot name a file outside
    // the folder.
    if (!IsTimeStampName(identity)) return std::nullopt;
    return folder / (std::string(identity) + std::string(extension));
}

}  // namespace nurak::profile
