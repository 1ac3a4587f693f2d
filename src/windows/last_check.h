#pragma once

// "updatetime.config": the date of the last update check the service
// answered, as {"updatelasttime": {"value": "2024-5-3"}}.

#include <filesystem>
#include <optional>
#include <string>

namespace nurak::update {

// $XDG_DATA_HOME/<product title>/updatetime.config
std::filesystem::path LastCheckFile();

// "%d-%d-%d": year, month, day without leading zeros.
std::string DateText(int year, int month, int day);
// Today's local date in that form.
std::string TodayText();

// The stored date text; nothing when the file, the member or its text is
// missing or the file is not JSON.
std::optional<std::string> ReadLastCheckDate(const std::filesystem::path& file);

// Writes the whole file (folder created when missing), replacing it
// atomically; false when it could not be written.
bool WriteLastCheckDate(const std::filesystem::path& file, const std::string& date);

}  // namespace nurak::update
