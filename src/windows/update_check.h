#pragma once

// Asking the update service whether a product has a newer version, and
// where its installers are kept.

#include <filesystem>
#include <string>
#include <string_view>

#include "windows/http_client.h"
#include "windows/update_entry.h"

namespace nurak::update {

// The update service's base address (an "http…/api/" address): the user
// settings' [Update] BaseUrl, else the one the build was configured with.
// Empty when neither names one: checks then go out to no host.
std::string ConfiguredServiceAddress();

// The form body: "app_key=<key>&version=<version>" (hexadecimal for
// firmware, decimal for the program) followed by a zero byte, which is sent
// and counted too.
std::string UpdateRequestBody(const UpdateEntry& entry, const std::string& applicationKey);

// Fills the answer's fields and the decision into `info`; an answer that is
// not a JSON object leaves them as they are.
void ReadUpdateAnswer(const UpdateEntry& entry, std::string_view response, UpdateInfo& info);

// One check: POST baseAddress + "updates" and the decision on the answer.
// Without an address no request is made and the name is kNoLinkServer. A
// check cancelled through `cancel` leaves the status unset and the name
// empty.
UpdateInfo CheckForUpdate(const UpdateEntry& entry, const std::string& applicationKey,
                          const std::string& baseAddress, CancelToken* cancel = nullptr);

// $XDG_CACHE_HOME/<product title>/UpdateData/, created when missing.
std::filesystem::path UpdateDownloadFolder();

}  // namespace nurak::update
