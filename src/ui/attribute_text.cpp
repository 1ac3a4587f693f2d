/*
 * Turns layout attribute texts into values and back. Numbers and colours are parsed with
 * std::from_chars after trimming blanks, and text that does not parse yields a fallback, zeros or
 * nullopt instead of failing.
 */
#include "ui/attribute_text.h"

#include <charconv>
#include <cstdio>

namespace nurak::ui {

namespace {

// Only space, tab, newline and carriage return count as blanks; the view is narrowed and nothing
// is copied.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Always yields exactly count values: missing fields stay 0, a field that is not a number becomes
// 0, and extra fields are ignored, so "1,2" for a rectangle gives {1,2,0,0} and "1,2,3,4,5" gives
// {1,2,3,4}.
std::vector<int> ParseNumbers(std::string_view text, size_t count) {
    std::vector<int> values(count, 0);
    size_t i = 0;
    while (i < count) {
        const size_t comma = text.find(',');
        values[i++] = ParseInt(text.substr(0, comma), 0);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return values;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool ParseBool(std::string_view text, bool fallback) {
    text = Trim(text);
    if (EqualsNoCase(text, "true") || text == "1") return true;
    if (EqualsNoCase(text, "false") || text == "0") return false;
    return fallback;
}

int ParseInt(std::string_view text, int fallback) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects trailing text such as "12px", and a number too large for int, such as
    // "99999999999", also returns the fallback.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return fallback;
    return value;
}

UiRect ParseRect(std::string_view text) {
    const auto v = ParseNumbers(text, 4);
    return {v[0], v[1], v[2], v[3]};
}

UiSize ParseSize(std::string_view text) {
    const auto v = ParseNumbers(text, 2);
    return {v[0], v[1]};
}

std::optional<UiColor> ParseColor(std::string_view text) {
    text = Trim(text);
    if (text.starts_with('#'))
        text.remove_prefix(1);
    else if (text.starts_with("0x") || text.starts_with("0X"))
        text.remove_prefix(2);
    else
        return std::nullopt;
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Six digits get an opaque alpha: "#FF0000" gives 0xFFFF0000, while "#80FF0000" keeps its
    // alpha of 0x80.
    if (text.size() == 6) value |= 0xFF000000u;
    return value;
}

std::string FormatColor(UiColor color) {
    char text[16];
    // Zero-padded to eight upper-case digits, alpha first, which is a form ParseColor reads back.
    std::snprintf(text, sizeof text, "#%08X", color);
    return text;
}

// Each round takes a name up to '=' and then a value between matching quotes. The first malformed
// piece (no '=', an unquoted or unclosed value, an empty name) ends the scan and keeps the pairs
// found so far: a="1" b='x"y' c=3 gives (a,1) and (b,x"y). Duplicate names are all kept.
std::vector<std::pair<std::string, std::string>> ParseAttributeList(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    for (;;) {
        text = Trim(text);
        const size_t equals = text.find('=');
        if (text.empty() || equals == std::string_view::npos) break;
        const std::string name(Trim(text.substr(0, equals)));
        text.remove_prefix(equals + 1);
        text = Trim(text);
        if (text.empty() || (text.front() != '"' && text.front() != '\'')) break;
        const char quote = text.front();
        const size_t close = text.find(quote, 1);
        if (close == std::string_view::npos || name.empty()) break;
        out.emplace_back(name, std::string(text.substr(1, close - 1)));
        text.remove_prefix(close + 1);
    }
    return out;
}

std::string NormalizeSkinPath(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

}  // namespace nurak::ui
