/*
 * Keeps the date of the last update check in a small JSON file under the user's data folder.
 * DateText and TodayText make the unpadded "year-month-day" text, which WriteLastCheckDate stores
 * and ReadLastCheckDate gives back unchanged.
 */
#include "windows/last_check.h"

#include <cstdio>
#include <ctime>
#include <system_error>

#include "platform/user_dirs.h"
#include "profile/json_file_store.h"

namespace nurak::update {

std::filesystem::path LastCheckFile() {
    return platform::DataHome() / platform::kProductTitle / "updatetime.config";
}

std::string DateText(int year, int month, int day) {
    char text[48];
    // For 3 May 2024 this gives "2024-5-3". The buffer is large enough for three ints and two
    // dashes.
    std::snprintf(text, sizeof text, "%d-%d-%d", year, month, day);
    return text;
}

std::string TodayText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a caller-owned struct. tm_year counts from 1900 and tm_mon from 0, hence
    // the corrections.
    localtime_r(&now, &local);
    return DateText(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::optional<std::string> ReadLastCheckDate(const std::filesystem::path& file) {
    profile::JsonFileStore store;
    const Json::Value root = store.ReadJsonFile(file);
    const Json::Value& value = profile::JsonMember(profile::JsonMember(root, "updatelasttime"), "value");
    // A missing member, or one that is not a string, gives nothing, as does an empty string.
    if (!value.isString()) return std::nullopt;
    std::string text = value.asString();
    if (text.empty()) return std::nullopt;
    return text;
}

bool WriteLastCheckDate(const std::filesystem::path& file, const std::string& date) {
    std::error_code error;
    // The error_code overload keeps create_directories from throwing. Only the result of the write
    // decides the return value.
    std::filesystem::create_directories(file.parent_path(), error);
    Json::Value root(Json::objectValue);
    root["updatelasttime"]["value"] = date;
    profile::JsonFileStore store;
    // WriteJsonFile signals success with 0.
    return store.WriteJsonFile(file, root) == 0;
}

}  // namespace nurak::update
