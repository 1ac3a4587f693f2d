/*
 * Checks and rewrites user-given names as UTF-8, with every function built on one decoding walk.
 * DecodeAt validates a single sequence. ForEachCharacter walks the text and passes each valid
 * character, or each lone invalid byte, to a callback. The public functions differ only in what
 * that callback appends, counts or flags. An invalid byte consumes exactly one byte, so decoding
 * resumes at the next byte of a broken sequence.
 */
#include "profile/stored_names.h"

#include <cstdint>
#include <cstdio>

namespace nurak::profile {

namespace {

// Decodes the sequence at `pos`: its length, or 0 when the byte there does
// not start a valid one (overlong forms, surrogates and values beyond
// U+10FFFF are invalid).
std::size_t DecodeAt(std::string_view text, std::size_t pos, char32_t& cp) {
    // Bytes are read as unsigned so that comparisons with 0x80 and above work even where char is
    // signed.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t length;
    char32_t min;
    // Lead bytes 0xC0 and 0xC1 can only start overlong two-byte forms, and 0xF5 and above exceed
    // U+10FFFF. Continuation bytes 0x80-0xBF used as lead bytes fall through to the invalid
    // branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        // The masks keep the payload bits of the lead byte: 5, 4 or 3 bits for lengths 2, 3 and 4.
        cp = b0 & 0x1Fu;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0Fu;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (pos + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0u) != 0x80u) return 0;
        // Example: E2 82 AC gives 0x2, then 0x82, then 0x20AC, which is at least 0x800 and is
        // accepted.
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // Example rejections: E0 80 80 decodes below 0x800 (overlong), ED A0 80 gives the surrogate
    // 0xD800, and F4 90 80 80 gives a value above 0x10FFFF.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

// Covers C0 controls, DEL, and the C1 range 0x80-0x9F.
bool IsControl(char32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
}

// Stands for a byte that starts no valid sequence.
constexpr char32_t kInvalid = 0xFFFFFFFFu;

// Walks the text character by character: fn(bytes, code point) for each valid
// sequence, fn(one byte, kInvalid) for each byte that starts none.
template <typename Fn>
void ForEachCharacter(std::string_view text, Fn&& fn) {
    char32_t cp;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = DecodeAt(text, pos, cp);
        if (length == 0) {
            // Example: C3 followed by 'A' yields C3 as invalid, and then 'A' is decoded on its
            // own.
            fn(text.substr(pos, 1), kInvalid);
            ++pos;
        } else {
            fn(text.substr(pos, length), cp);
            pos += length;
        }
    }
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

void AppendEscape(std::string& out, const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

}  // namespace

// Empty text counts as valid.
bool IsValidUtf8(std::string_view text) {
    bool valid = true;
    ForEachCharacter(text, [&](std::string_view, char32_t cp) { valid = valid && cp != kInvalid; });
    return valid;
}

// Each invalid byte grows the output by two bytes, so the reserve is only a starting size.
std::string RepairUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachCharacter(text, [&](std::string_view bytes, char32_t cp) {
        if (cp == kInvalid)
            out += kReplacement;
        else
            out += bytes;
    });
    return out;
}

// Example: "aé" is 3 bytes and 2 characters.
std::size_t CountCharacters(std::string_view text) {
    std::size_t count = 0;
    ForEachCharacter(text, [&](std::string_view, char32_t) { ++count; });
    return count;
}

// Invalid bytes never count as control characters.
bool HasControlCharacters(std::string_view text) {
    bool found = false;
    ForEachCharacter(
        text, [&](std::string_view, char32_t cp) { found = found || (cp != kInvalid && IsControl(cp)); });
    return found;
}

std::string RemoveControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachCharacter(text, [&](std::string_view bytes, char32_t cp) {
        // Invalid bytes are kept as they are, so the result is valid only if the input was.
        if (cp == kInvalid || !IsControl(cp)) out += bytes;
    });
    return out;
}

std::string CleanName(std::string_view text, bool& changed) {
    // Repairing first means the removal pass sees only valid characters. `changed` compares bytes,
    // so any replacement or removal sets it.
    std::string clean = RemoveControlCharacters(RepairUtf8(text));
    changed = clean != text;
    return clean;
}

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachCharacter(text, [&](std::string_view bytes, char32_t cp) {
        if (cp == kInvalid)
            AppendEscape(out, "\\x%02X", static_cast<unsigned char>(bytes[0]));
        else if (cp < 0x20 || cp == 0x7F)
            AppendEscape(out, "\\x%02X", static_cast<unsigned>(cp));
        else if (IsControl(cp))
            AppendEscape(out, "\\u{%04X}", static_cast<unsigned>(cp));
        else
            out += bytes;
    });
    return out;
}

std::string EscapeControlsInJson(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    ForEachCharacter(json, [&](std::string_view bytes, char32_t cp) {
        if (cp == kInvalid)
            out += kReplacement;
        else if (IsControl(cp))
            AppendEscape(out, "\\u%04x", static_cast<unsigned>(cp));
        else
            out += bytes;
    });
    return out;
}

std::string JsonStringLiteral(std::string_view text) {
    std::string out = "\"";
    ForEachCharacter(text, [&](std::string_view bytes, char32_t cp) {
        switch (cp) {
            case kInvalid:
                out += kReplacement;
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (IsControl(cp))
                    AppendEscape(out, "\\u%04x", static_cast<unsigned>(cp));
                else
                    out += bytes;
        }
    });
    return out + "\"";
}

}  // namespace nurak::profile
