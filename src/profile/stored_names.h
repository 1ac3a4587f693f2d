#pragma once

// Names the user gives (profiles, macros) are stored in JSON files and shown
// in the GUI and on a terminal. New names are valid UTF-8 without control
// characters and at most kMaxNameLength characters long; names already in a
// file are shown through the escaping functions below, so a name edited by
// hand can neither garble a terminal nor cut a listing short.

#include <cstddef>
#include <string>
#include <string_view>

namespace nurak::profile {

// Characters (code points), not bytes: at most 256 bytes of UTF-8.
inline constexpr std::size_t kMaxNameLength = 64;

bool IsValidUtf8(std::string_view text);

// Each byte that is not part of a valid UTF-8 sequence becomes U+FFFD.
std::string RepairUtf8(std::string_view text);

// Code points of valid UTF-8 text (bytes of invalid sequences count one each).
std::size_t CountCharacters(std::string_view text);

// C0 controls (NUL, ESC, tab, line feed...), DEL and C1 controls; the text
// must be valid UTF-8.
bool HasControlCharacters(std::string_view text);
std::string RemoveControlCharacters(std::string_view text);

// A name from outside (an imported file): invalid UTF-8 repaired, control
// characters removed. `changed` tells whether anything was.
std::string CleanName(std::string_view text, bool& changed);

// For a terminal: printable text stays, control characters and invalid bytes
// become \xNN (\u{NNNN} for C1).
std::string TerminalText(std::string_view text);

// JSON text as a JSON writer made it, safe for a terminal: control
// characters left raw in its strings become \u escapes, invalid UTF-8
// becomes U+FFFD. Only strings can hold such bytes, so the value is the same.
std::string EscapeControlsInJson(std::string_view json);

// A JSON string literal, quotes included, that any JSON reader takes:
// control characters escaped, invalid UTF-8 replaced by U+FFFD.
std::string JsonStringLiteral(std::string_view text);

}  // namespace nurak::profile
