#include "profile/stored_names.h"

#include <cstdint>
#include <cstdio>

namespace nurak::profile {

namespace {

// Decodes the sequence at `pos`: its length, or 0 when the byte there does
// not start a valid one (overlong forms, surrogates and values beyond
// U+10FFFF are invalid).
std::size_t DecodeAt(std::string_view text, std::size_t pos, char32_t& cp) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t length;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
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
    if (pos + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0u) != 0x80u) return 0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

bool IsControl(char32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

void AppendHexByte(std::string& out, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", value & 0xFFu);
    out += text;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    char32_t cp;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = DecodeAt(text, pos, cp);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

std::string RepairUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char32_t cp;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = DecodeAt(text, pos, cp);
        if (length == 0) {
            out += kReplacement;
            ++pos;
        } else {
            out.append(text.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

std::size_t CountCharacters(std::string_view text) {
    std::size_t count = 0;
    char32_t cp;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        const std::size_t length = DecodeAt(text, pos, cp);
        pos += length == 0 ? 1 : length;
    }
    return count;
}

bool HasControlCharacters(std::string_view text) {
    char32_t cp;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = DecodeAt(text, pos, cp);
        if (length != 0 && IsControl(cp)) return true;
        pos += length == 0 ? 1 : length;
    }
    return false;
}

std::string RemoveControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char32_t cp;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = DecodeAt(text, pos, cp);
        if (length == 0) {
            length = 1;
            out.append(text.substr(pos, 1));
        } else if (!IsControl(cp)) {
            out.append(text.substr(pos, length));
        }
        pos += length;
    }
    return out;
}

std::string CleanName(std::string_view text, bool& changed) {
    std::string clean = RemoveControlCharacters(RepairUtf8(text));
    changed = clean != text;
    return clean;
}

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char32_t cp;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = DecodeAt(text, pos, cp);
        if (length == 0) {
            AppendHexByte(out, static_cast<unsigned char>(text[pos]));
            ++pos;
            continue;
        }
        if (cp < 0x20 || cp == 0x7F) {
            AppendHexByte(out, static_cast<unsigned>(cp));
        } else if (IsControl(cp)) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(cp));
            out += escaped;
        } else {
            out.append(text.substr(pos, length));
        }
        pos += length;
    }
    return out;
}

std::string EscapeControlsInJson(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    char32_t cp;
    for (std::size_t pos = 0; pos < json.size();) {
        const std::size_t length = DecodeAt(json, pos, cp);
        if (length == 0) {
            out += kReplacement;
            ++pos;
            continue;
        }
        if (IsControl(cp)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(cp));
            out += escaped;
        } else {
            out.append(json.substr(pos, length));
        }
        pos += length;
    }
    return out;
}

std::string JsonStringLiteral(std::string_view text) {
    std::string out = "\"";
    char32_t cp;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = DecodeAt(text, pos, cp);
        if (length == 0) {
            out += kReplacement;
            ++pos;
            continue;
        }
        switch (cp) {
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
                if (IsControl(cp)) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(cp));
                    out += escaped;
                } else {
                    out.append(text.substr(pos, length));
                }
        }
        pos += length;
    }
    return out + "\"";
}

}  // namespace nurak::profile
