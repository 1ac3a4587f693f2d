#pragma once

// The products the update check asks about, and the result of one check.

#include <array>
#include <cstdint>
#include <string>

#include "devices/device_models.h"

namespace nurak::update {

// One product the update service knows: a device's firmware or the program.
struct UpdateEntry {
    uint32_t kind = 0;       // 0 the program (decimal versions), else firmware (hexadecimal)
    uint32_t keyNumber = 1;  // goes into the application key only
    uint32_t version = 0;    // installed version; 0: none available, not asked about
    std::string brand;
    std::string modelCode;  // "ALL" marks the program's entry
    std::string productName;
    std::string displayName;
    std::string versionLabel;  // printable program version, e.g. "Ver1.2"
};

// Status values of UpdateInfo.
inline constexpr uint32_t kUpdateAvailable = 1;
inline constexpr uint32_t kUpdateCurrent = 7;

// Stored as the name when no request could be sent.
inline constexpr const char* kNoLinkServer = "NO_LINK_SERVER";

struct UpdateInfo {
    uint32_t status = 0;  // set only when the answer parsed as JSON
    int32_t deviceId = 0;
    std::string name;
    std::string installedVersionText;
    std::string versionName;
    std::string newVersionText;
    std::string downloadAddress;
    std::string localFile;
};

// One row per device model, in the order of the model table (and of the
// device selector), then a row of the program's own: every model is asked
// about, the second mouse too.
inline constexpr std::size_t kProgramUpdateRow = devices::kModelCount;
inline constexpr std::size_t kUpdateRows = kProgramUpdateRow + 1;

// The fixed product table. Versions are 0 until filled in before a check.
std::array<UpdateEntry, kUpdateRows> UpdateQueryTable();

// brand_kind_model_product_keynumber, or "NULL" for an entry without version.
std::string ApplicationKey(const UpdateEntry& entry);

// "V%04x" for firmware, "V%d" for the program.
std::string InstalledVersionText(const UpdateEntry& entry);

// The program's version with the dots removed, read as a decimal number:
// 1.2.0 gives 120.
uint32_t VersionNumberFromText(const std::string& dotted);
uint32_t ApplicationVersionNumber();

}  // namespace nurak::update
