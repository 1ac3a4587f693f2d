/*
 * Asks the update service about one product. UpdateRequestBody builds the form, CheckForUpdate
 * posts it to the configured address plus "updates", and ReadUpdateAnswer turns the JSON reply
 * into an UpdateInfo with a decision. ParseVersion reads the reply's version as hexadecimal for
 * firmware entries and as decimal otherwise, the same way the body sends it.
 */
#include "windows/update_check.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/user_dirs.h"
#include "platform/user_settings.h"
#include "profile/json_file_store.h"
#include "windows/http_client.h"

namespace nurak::update {

namespace {

// The answer's "version": digits of the entry's base; anything after the
// digits is ignored, no digits give 0.
uint32_t ParseVersion(const std::string& text, int base) {
    // errno is cleared so that an ERANGE left by earlier code is not taken for an overflow here.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, base);
    // Examples: "1a2" in base 16 gives 418 and "105" in base 10 gives 105. Text with no leading
    // digits, or a value past 32 bits, gives 0.
    if (end == text.c_str() || errno == ERANGE || value > 0xFFFFFFFFull) return 0;
    return static_cast<uint32_t>(value);
}

}  // namespace

void ReadUpdateAnswer(const UpdateEntry& entry, std::string_view response, UpdateInfo& info) {
    const Json::Value answer = profile::ParseJsonText(response);
    if (!answer.isObject()) return;
    using profile::JsonInt;
    using profile::JsonString;
    info.downloadAddress = JsonString(answer, "path", "");
    info.name = JsonString(answer, "name", "");
    info.versionName = JsonString(answer, "version_name", "");
    info.deviceId = JsonInt(answer, "device_id", 0);
    const std::string version = JsonString(answer, "version", "");
    const bool firmware = entry.kind != 0;
    const uint32_t newVersion = ParseVersion(version, firmware ? 16 : 10);
    info.newVersionText = firmware ? "V" + version : info.versionName;
    // Both versions are compared as signed 32-bit values and only a strictly greater one counts.
    // Example: 106 against 105 gives kUpdateAvailable; an equal version, or an unreadable one read
    // as 0, gives kUpdateCurrent when the installed one is positive.
    info.status = static_cast<int32_t>(newVersion) > static_cast<int32_t>(entry.version) ? kUpdateAvailable
                                                                                           : kUpdateCurrent;
}

std::string ConfiguredServiceAddress() {
    platform::UserSettings settings;
    if (settings.Load()) {
        // An empty BaseUrl, like a settings file that fails to load, falls back to the build's
        // address.
        if (const auto address = settings.Get("Update", "BaseUrl"); address && !address->empty()) return *address;
    }
    return NURAK_UPDATE_BASE_URL;
}

std::string UpdateRequestBody(const UpdateEntry& entry, const std::string& applicationKey) {
    char version[32];
    if (entry.kind != 0)
        std::snprintf(version, sizeof version, "&version=%x", entry.version);
    else
        std::snprintf(version, sizeof version, "&version=%d", static_cast<int32_t>(entry.version));
    std::string body = "app_key=" + applicationKey + version;
    body.push_back('\0');
    return body;
}

UpdateInfo CheckForUpdate(const UpdateEntry& entry, const std::string& applicationKey,
                          const std::string& baseAddress, CancelToken* cancel) {
    UpdateInfo info;
    info.installedVersionText = InstalledVersionText(entry);
    if (baseAddress.empty()) {
        info.name = kNoLinkServer;
        return info;
    }
    std::string address = baseAddress;
    // A base without a trailing slash gets one, so ".../api" and ".../api/" both lead to
    // ".../api/updates".
    if (address.back() != '/') address.push_back('/');
    address += "updates";

    ResetClientSettings();
    std::string response;
    const int received =
        HttpRequest("POST", address, UpdateRequestBody(entry, applicationKey), response, false, cancel);
    if (received <= 0) {
        // "NO_LINK_SERVER" when nothing went out, empty when nothing came back.
        info.name = received == 0 ? response : std::string();
        return info;
    }
    // Only a positive received count gets here, so only a reply that arrived is parsed.
    ReadUpdateAnswer(entry, response, info);
    return info;
}

std::filesystem::path UpdateDownloadFolder() {
    const std::filesystem::path folder = platform::CacheHome() / platform::kProductTitle / "UpdateData";
    std::error_code error;
    // The error_code overload keeps a failure from throwing; the path is returned either way.
    std::filesystem::create_directories(folder, error);
    return folder;
}

}  // namespace nurak::update
