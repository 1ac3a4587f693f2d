/*
 * Reads an INI file into a list of lines, each keeping its text as read together with its kind,
 * trimmed name and value. Get, Set and Remove walk that list from the top and know the current
 * section from the last header passed, so a section repeated later in the file counts as the same
 * one. Only Set rewrites text, and only from the value's start on, so other lines, comments and
 * spacing are written back as they were, with every line ending in "\n". Load goes first for edits
 * to merge into the existing file; Save refuses after a Load that met an unreadable file.
 */
#include "platform/user_settings.h"

#include <cerrno>

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/file_io.h"
#include "platform/user_dirs.h"

namespace nurak::platform {

namespace {

// When the file starts with this marker, Load strips it and Save writes it back.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// The line feed is left out because lines are already split on it.
constexpr std::string_view kBlanks = " \t\f\v\r";

// Blanks are cut from both ends: " key \t" gives "key", and an all-blank text gives an empty view.
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool HasOuterBlanks(std::string_view text) {
    return !text.empty() && (kBlanks.find(text.front()) != std::string_view::npos ||
                             kBlanks.find(text.back()) != std::string_view::npos);
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only ASCII letters fold: other bytes of UTF-8 names must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// A name is refused when reading the file back would not give it again:
// line breaks split it, '=' or brackets change how the line parses, outer
// blanks are trimmed away and a leading '#' or ';' makes a key a comment.
bool IsStorableName(std::string_view name, bool isKey) {
    // For example, key "#lang" is refused because the line would read back as a comment, and value
    // " x" is refused because trimming would lose the space. Section "" is refused too, so Set
    // cannot add keys before the first header.
    if (name.empty() || HasOuterBlanks(name)) return false;
    if (name.find_first_of("\n\r=[]") != std::string_view::npos) return false;
    if (isKey && (name.front() == '#' || name.front() == ';')) return false;
    return true;
}

bool IsStorableValue(std::string_view value) {
    return value.find_first_of("\n\r") == std::string_view::npos && !HasOuterBlanks(value);
}

}  // namespace

std::filesystem::path UserSettingsPath() {
    return ConfigHome() / kProductTitle / "settings.ini";
}

UserSettings::UserSettings(std::filesystem::path file) : file_(std::move(file)) {}

// A line stays kOther, kept as text only, when it is blank, starts with '#' or ';' after blanks,
// is a '[' line without a closing ']', has no '=', or has nothing before its '='; "[]" is a
// section with an empty name.
UserSettings::Line UserSettings::ParseLine(std::string_view text) {
    Line line;
    line.text = std::string(text);
    const std::string_view body = Trim(text);
    if (body.empty() || body.front() == '#' || body.front() == ';') return line;
    if (body.front() == '[') {
        if (body.back() != ']' || body.size() < 2) return line;
        line.kind = LineKind::kSection;
        line.name = std::string(Trim(body.substr(1, body.size() - 2)));
        return line;
    }
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return line;
    const std::string_view key = Trim(text.substr(0, equals));
    if (key.empty()) return line;
    line.kind = LineKind::kEntry;
    line.name = std::string(key);
    // Rewriting the value keeps the spacing the user chose around '='.
    const std::size_t valueFrom = text.find_first_not_of(kBlanks, equals + 1);
    // For "lang = de", '=' is at 5, so valueAt is 7 and value is "de"; for "lang =", valueAt is
    // the text's length and value is empty.
    line.valueAt = valueFrom == std::string_view::npos ? text.size() : valueFrom;
    line.value = std::string(Trim(text.substr(equals + 1)));
    return line;
}

bool UserSettings::Load() {
    // State is reset first, so a failed Load leaves no settings from an earlier one.
    lines_.clear();
    hadBom_ = false;
    unreadable_ = false;
    std::string bytes;
    if (!ReadWholeFile(file_, kMaxFileSize, bytes)) {
        // A file that exists but cannot be read must not be replaced by
        // the few values set afterwards.
        unreadable_ = errno != ENOENT;
        return false;
    }
    std::string_view rest = bytes;
    if (rest.substr(0, kBom.size()) == kBom) {
        hadBom_ = true;
        rest.remove_prefix(kBom.size());
    }
    // A last line without "\n" is still read, and a final "\n" adds no empty line: "a\r\nb\n"
    // gives lines "a" and "b", which Save writes back as "a\nb\n".
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view text = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        lines_.push_back(ParseLine(text));
    }
    return true;
}

std::optional<std::string> UserSettings::Get(std::string_view section, std::string_view key) const {
    // With section "", keys before the first header match; any header then switches to matching
    // only the named section.
    bool inSection = section.empty();
    for (const Line& line : lines_) {
        if (line.kind == LineKind::kSection)
            inSection = SameName(line.name, section);
        else if (line.kind == LineKind::kEntry && inSection && SameName(line.name, key))
            return line.value;
    }
    return std::nullopt;
}

bool UserSettings::Set(std::string_view section, std::string_view key, std::string_view value) {
    if (!IsStorableName(section, false) || !IsStorableName(key, true) || !IsStorableValue(value))
        return false;
    bool inSection = false;
    // Where a new key goes: after the last header or key of the section, so
    // blank lines and comments ahead of the next section stay with it.
    std::optional<std::size_t> lastOfSection;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        if (line.kind == LineKind::kSection) {
            inSection = SameName(line.name, section);
            if (inSection) lastOfSection = i;
        } else if (line.kind == LineKind::kEntry && inSection) {
            if (SameName(line.name, key)) {
                // For "lang = de" with valueAt 7, setting "fr" gives "lang = fr"; the key keeps
                // its first spelling.
                line.text = line.text.substr(0, line.valueAt) + std::string(value);
                line.value = std::string(value);
                return true;
            }
            lastOfSection = i;
        }
    }
    std::string entry = std::string(key) + "=" + std::string(value);
    if (lastOfSection) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*lastOfSection + 1), ParseLine(entry));
        return true;
    }
    // A new section goes at the end, after one blank line unless the file is empty or already ends
    // in a blank line.
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(ParseLine(""));
    lines_.push_back(ParseLine("[" + std::string(section) + "]"));
    lines_.push_back(ParseLine(entry));
    return true;
}

bool UserSettings::Remove(std::string_view section, std::string_view key) {
    // Rebuilds the list without every matching key in every occurrence of the section; headers
    // stay even when their section becomes empty.
    bool inSection = section.empty();
    std::vector<Line> kept;
    kept.reserve(lines_.size());
    for (Line& line : lines_) {
        if (line.kind == LineKind::kSection) inSection = SameName(line.name, section);
        if (line.kind == LineKind::kEntry && inSection && SameName(line.name, key)) continue;
        kept.push_back(std::move(line));
    }
    const bool removed = kept.size() != lines_.size();
    lines_ = std::move(kept);
    return removed;
}

bool UserSettings::Save() const {
    // After a Load that found a file it could not read, saving would replace that file with only
    // the values set since, so Save fails instead.
    if (unreadable_) return false;
    std::string text;
    if (hadBom_) text += kBom;
    for (const Line& line : lines_) {
        text += line.text;
        text += '\n';
    }
    if (file_.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(file_.parent_path(), error);
        if (error) return false;
    }
    return ReplaceFileContents(file_, text);
}

}  // namespace nurak::platform
