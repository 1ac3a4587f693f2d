#pragma once

// The few per-user values of the program (interface language, update
// address) kept in an INI file below the user's config folder. The file is
// edited in place: comments, unknown lines and the order of everything read
// survive a save, so hand edits are not lost.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nurak::platform {

// $XDG_CONFIG_HOME/<product title>/settings.ini
std::filesystem::path UserSettingsPath();

// Sections and keys are matched ignoring ASCII letter case; the spelling first
// written is kept. Keys before any section header belong to section "".
// Thread-compatible: use one object per thread or guard it.
class UserSettings {
  public:
    explicit UserSettings(std::filesystem::path file = UserSettingsPath());

    // Reads the file; false (and no settings) when it is missing, unreadable,
    // not a regular file or larger than kMaxFileSize.
    bool Load();

    // The value of the first matching key.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;

    // Replaces the value in place or adds the key at the end of its section
    // (the section goes to the end of the file when new). False, and nothing
    // changes, for names or values the file could not give back unchanged.
    bool Set(std::string_view section, std::string_view key, std::string_view value);

    // Removes every line of the key; false when there was none.
    bool Remove(std::string_view section, std::string_view key);

    // Atomically replaces the file, creating missing parent folders.
    bool Save() const;

    const std::filesystem::path& file() const { return file_; }

    static constexpr std::uintmax_t kMaxFileSize = 1024u * 1024u;

  private:
    enum class LineKind { kOther, kSection, kEntry };
    struct Line {
        LineKind kind = LineKind::kOther;
        std::string text;         // as read or written, without the line end
        std::string name;         // section name or key, trimmed
        std::string value;        // trimmed, for entries
        std::size_t valueAt = 0;  // where the value starts in text, for entries
    };

    static Line ParseLine(std::string_view text);

    std::filesystem::path file_;
    std::vector<Line> lines_;
    bool hadBom_ = false;
    bool unreadable_ = false;  // the last Load found a file it could not read
};

}  // namespace nurak::platform
