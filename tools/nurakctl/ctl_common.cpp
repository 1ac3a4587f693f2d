/*
 * Shared plumbing for the nurakctl commands. OptionReader takes options out of a word list, so the
 * words left over can be checked as positionals. ParseFolderCommand splits a folder command into
 * its leading options and its subcommand. Small parsers and formatters convert numbers, hex and
 * JSON text. Device lookup walks the HID interfaces through the identification table to the first
 * command interface of a mouse model, and the Check helpers turn result codes into CtlError, which
 * main reports with its exit code.
 */
#include "ctl_common.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "device/device_tables.h"
#include "device/hid_enumerate.h"

namespace nurak::ctl {

// Removes only the first matching word, so a flag given twice leaves the second copy behind, and
// Positionals then refuses it as an unknown option.
bool OptionReader::Flag(std::string_view name) {
    for (auto it = words_.begin(); it != words_.end(); ++it) {
        if (*it == name) {
            words_.erase(it);
            return true;
        }
    }
    return false;
}

// Accepts both "--len 8" and "--len=8" and erases the matched words, so calling Value for each
// known option before Positionals leaves only the words no option claimed.
std::optional<std::string> OptionReader::Value(std::string_view name) {
    for (auto it = words_.begin(); it != words_.end(); ++it) {
        if (*it == name) {
            // An option name as the last word is a usage error, not an absent option.
            if (it + 1 == words_.end()) throw UsageError(std::string(name) + " needs a value");
            std::string value = *(it + 1);
            words_.erase(it, it + 2);
            return value;
        }
        const std::string prefix = std::string(name) + "=";
        if (it->starts_with(prefix)) {
            std::string value = it->substr(prefix.size());
            words_.erase(it);
            return value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> OptionReader::Positionals() {
    // A leftover word longer than one character that starts with '-' is an unknown option; a lone
    // "-" passes as a positional.
    for (const auto& w : words_)
        if (w.size() > 1 && w[0] == '-') throw UsageError("unknown option " + w);
    return words_;
}

// Example: ["--folder","keyboard","list","--json"] gives folder "keyboard", command "list" and
// rest ["--json"]; the scan stops at the first word not starting with '-', so options after the
// subcommand belong to it.
FolderCommand ParseFolderCommand(const std::vector<std::string>& words, const std::string& what) {
    std::vector<std::string> before;
    std::size_t at = 0;
    for (; at < words.size(); ++at) {
        const std::string& word = words[at];
        if (word == "--folder" || word == "--data-dir") {
            before.push_back(word);
            // The next word is taken as the value even if it starts with '-'; with no word left
            // only the name is kept, and Value below then throws that it needs a value.
            if (at + 1 < words.size()) before.push_back(words[++at]);
        } else if (word.starts_with("-")) {
            before.push_back(word);
        } else {
            break;
        }
    }
    OptionReader options(before);
    FolderCommand parsed;
    parsed.folder = options.Value("--folder").value_or("mouse");
    parsed.dataDir = options.Value("--data-dir");
    // Leftover dash words longer than one character make Positionals throw "unknown option" first,
    // so only a lone "-" reaches this message.
    if (!options.Positionals().empty()) throw UsageError(what + ": options go before the " + what + " command");
    if (at >= words.size()) throw UsageError(what + " needs a command (nurakctl --help lists them)");
    parsed.command = words[at];
    parsed.rest.assign(words.begin() + static_cast<std::ptrdiff_t>(at) + 1, words.end());
    return parsed;
}

// Base 0 reads decimal, 0x hex and leading-zero octal, so "16", "0x10" and "020" all give 16;
// empty text, trailing characters, overflow, values above max and a leading '-' (which strtoull
// would accept) all throw.
uint32_t ParseNumber(std::string_view text, std::string_view what, uint32_t max) {
    const std::string s(text);
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (s.empty() || *end != '\0' || errno != 0 || v > max || s[0] == '-')
        throw UsageError("bad " + std::string(what) + " '" + s + "' (0.." + std::to_string(max) + ")");
    return static_cast<uint32_t>(v);
}

// Separators may fall anywhere, even inside a byte: "0a:FF" and "0 a f f" both give {0x0a, 0xff},
// while "123" fails on the odd digit count.
std::vector<uint8_t> ParseHexBytes(std::string_view text) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == ',' || c == '-') continue;
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else throw UsageError("bad hex data '" + std::string(text) + "'");
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    if (high >= 0) throw UsageError("hex data has an odd number of digits");
    return out;
}

// Two lowercase digits per byte with no separators: {0xAB, 0x01} gives "ab01".
std::string HexBytes(std::span<const uint8_t> bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

std::string Hex4(uint32_t value) {
    char buf[16];
    // Four lowercase digits at least: 26 gives "0x001a", while 0x12345 prints all five digits.
    std::snprintf(buf, sizeof buf, "0x%04x", value);
    return buf;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// The path gives the match fields; the interface's own usage page and usage are filled in before
// the lookup, and the result points into IdentificationTable().
const DeviceMatchEntry* IdentificationRowOf(const HidInterfaceInfo& i) {
    DeviceMatchEntry entry = MatchEntryFromPath(i.path);
    entry.usagePage = i.tlc.usagePage;
    entry.usage = i.tlc.usage;
    const auto row = FindIdentificationRow(entry);
    return row ? &IdentificationTable()[*row] : nullptr;
}

FoundDevice FindFirstMouse(const HidRoot& root) {
    std::vector<HidInterfaceInfo> interfaces;
    if (!EnumerateHidInterfaces(root, interfaces))
        throw CtlError("cannot list HID devices under " + root.sys.string());
    for (const auto& i : interfaces) {
        const DeviceMatchEntry* r = IdentificationRowOf(i);
        // Only command-role rows count, and only when their model is a mouse.
        if (r == nullptr || r->role != InterfaceRole::Command) continue;
        const devices::DeviceModel* model = devices::ModelForInterface(*r);
        if (model && model->IsMouse()) return {i.path, model};
    }
    throw CtlError("no supported mouse found (nurakctl list shows every HID interface)");
}

std::string FindMouseCommandPath(const HidRoot& root) {
    return FindFirstMouse(root).path;
}

void OpenSession(DeviceSession& session, const std::string& path) {
    if (auto opened = session.Open(path); !opened) throw CtlError(opened.error());
}

std::string ResultText(int result, const LockHolder& holder) {
    // Only the busy case names the holder; every other code gets DeviceResultText.
    if (result == kResultBusy) return "device busy: " + holder.Text() + " is using it";
    return DeviceResultText(result);
}

void Check(const StepResult<>& result) {
    if (!result) throw CtlError(result.error().Text());
}

void Check(int result, std::string_view step) {
    if (result != kResultOk) throw CtlError(std::string(step) + ": " + ResultText(result));
}

void Check(int result, std::string_view step, const DeviceCommandChannel& channel) {
    if (result != kResultOk)
        throw CtlError(std::string(step) + ": " + ResultText(result, channel.BusyHolder()));
}

}  // namespace nurak::ctl
