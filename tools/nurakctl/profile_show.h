#pragma once

// nurakctl profiles show: the selected profile's sections as the profile
// object of the folder's device kind reads them.

#include <cstdint>
#include <optional>
#include <string>

#include "profile/profile_list.h"

namespace nurak::ctl {

struct ShowOptions {
    std::string folder;                   // device folder: "mouse", "keyboard", ...
    std::optional<uint32_t> sensorModel;  // mice: which stage array to read
    bool json = false;
};

// Reads the selected profile (taking the default's settings when it has
// none, as the device page does, but writing nothing) and prints its
// sections. A profile file that cannot be read is an error.
void ShowProfile(const profile::ProfileListModel& model, const ShowOptions& options);

}  // namespace nurak::ctl
