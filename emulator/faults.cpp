/*
 * Turns a colon-separated fault description such as late:250:0x12:3 into a FaultRule, and supplies
 * the matching help text. ParseFaultRule splits the text on colons and picks the kind from the
 * first field. The late, flood, short and unplug-after kinds then consume their own numeric
 * fields, and the optional command and count fields that follow go to ParseCommand and ParseCount.
 * Every numeric field goes through ParseNumber, which accepts decimal or 0x-prefixed hex within a
 * given range. Failures yield no rule and report their reason through the optional error string
 * via Fail.
 */
#include "emulator/faults.h"

#include <charconv>
#include <vector>

namespace nurak::emu {

namespace {

// Empty fields are kept, so "a::b" gives three parts and an empty input gives one empty part. The
// result therefore always has at least one element, which ParseFaultRule relies on when it reads
// parts[0].
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t pos = s.find(sep, start);
        parts.push_back(
            s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return parts;
}

// Base 16 is chosen only when at least one character follows the 0x prefix, so "0x" alone stays
// decimal and fails. The whole remaining text must parse, so "12ms" or "" yields nothing, as does
// a value outside [minimum, maximum]. Example: "0x1F" with range 0-255 gives 31. A leading minus
// is accepted by from_chars and then rejected by the range check when minimum is non-negative.
std::optional<long> ParseNumber(std::string_view s, long minimum, long maximum) {
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    long value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (value < minimum || value > maximum) return std::nullopt;
    return value;
}

// Returns false so that callers can write return Fail(...). The text is stored only when a
// destination was given.
bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// The literal any maps to -1, the value FaultRule uses to match every command. Otherwise a code of
// 0-255 is required, so 256 or -1 typed by hand is rejected.
bool ParseCommand(std::string_view s, FaultRule& rule, std::string* error) {
    if (s == "any") {
        rule.command = -1;
        return true;
    }
    auto v = ParseNumber(s, 0, 255);
    if (!v) return Fail(error, "bad command code '" + std::string(s) + "' (0-255 or any)");
    rule.command = static_cast<int>(*v);
    return true;
}

// The upper bound keeps the parsed long within int range before the cast.
bool ParseCount(std::string_view s, FaultRule& rule, std::string* error) {
    auto v = ParseNumber(s, 1, 1'000'000'000);
    if (!v) return Fail(error, "bad count '" + std::string(s) + "' (a positive number)");
    rule.count = static_cast<int>(*v);
    return true;
}

}  // namespace

// The fields after the kind-specific ones are CMD and then COUNT, starting at index next. Trace of
// flood:5:100:0x21:2: the parts are flood, 5, 100, 0x21 and 2, giving copies 5, delayMs 100 and
// next 3, then command 0x21 and count 2. A sixth field would exceed next + 2 and be refused.
std::optional<FaultRule> ParseFaultRule(std::string_view text, std::string* error) {
    const std::vector<std::string_view> parts = Split(text, ':');
    const std::string_view name = parts[0];
    FaultRule rule;
    size_t next = 1;  // index of the optional [CMD[:COUNT]] part
    // Set only for status-ff and status-fe, which must name the command they refuse.
    bool commandRequired = false;

    if (name == "noreply") {
        rule.kind = FaultKind::NoReply;
    } else if (name == "late") {
        rule.kind = FaultKind::LateReply;
        // This is checked before parts[1] is read, so a bare late is an error rather than a zero
        // delay.
        if (parts.size() < 2) {
            Fail(error, "late needs a delay: late:MS[:CMD[:COUNT]]");
            return std::nullopt;
        }
        auto ms = ParseNumber(parts[1], 0, 3'600'000);
        if (!ms) {
            Fail(error, "bad delay '" + std::string(parts[1]) + "' (milliseconds)");
            return std::nullopt;
        }
        rule.delayMs = static_cast<int>(*ms);
        next = 2;
    } else if (name == "stale") {
        rule.kind = FaultKind::StaleEcho;
    } else if (name == "status-ff" || name == "status-fe") {
        rule.kind = name == "status-ff" ? FaultKind::StatusFF : FaultKind::StatusFE;
        commandRequired = true;
    } else if (name == "garbage") {
        rule.kind = FaultKind::Garbage;
    } else if (name == "flood") {
        rule.kind = FaultKind::Flood;
        if (parts.size() < 3) {
            Fail(error, "flood needs a count and a spacing: flood:N:MS[:CMD[:COUNT]]");
            return std::nullopt;
        }
        auto n = ParseNumber(parts[1], 1, 100'000);
        auto ms = ParseNumber(parts[2], 0, 60'000);
        if (!n || !ms) {
            Fail(error, "bad flood '" + std::string(text) + "' (N 1-100000 copies, MS 0-60000)");
            return std::nullopt;
        }
        rule.copies = static_cast<int>(*n);
        rule.delayMs = static_cast<int>(*ms);
        next = 3;
    } else if (name == "short") {
        rule.kind = FaultKind::ShortReply;
        // A missing length field and an out-of-range one produce the same message.
        auto n = parts.size() >= 2 ? ParseNumber(parts[1], 1, 63) : std::nullopt;
        if (!n) {
            Fail(error, "short needs a reply length of 1-63 bytes: short:N[:CMD[:COUNT]]");
            return std::nullopt;
        }
        rule.bytes = static_cast<int>(*n);
        next = 2;
    } else if (name == "wrong-offset") {
        rule.kind = FaultKind::WrongOffset;
    } else if (name == "wrong-length") {
        rule.kind = FaultKind::WrongLength;
    } else if (name == "unplug-after") {
        rule.kind = FaultKind::UnplugAfter;
        // Exactly two fields are allowed because unplug-after takes no CMD or COUNT. It returns
        // here and skips the shared tail below, so its command stays -1 and it applies to every
        // command.
        if (parts.size() != 2) {
            Fail(error, "unplug-after needs one number: unplug-after:N");
            return std::nullopt;
        }
        auto n = ParseNumber(parts[1], 1, 1'000'000'000);
        if (!n) {
            Fail(error, "bad request count '" + std::string(parts[1]) + "'");
            return std::nullopt;
        }
        rule.count = static_cast<int>(*n);
        return rule;
    } else {
        Fail(error, "unknown fault '" + std::string(name) + "'");
        return std::nullopt;
    }

    // Extra trailing fields are refused instead of ignored. For example, noreply:1:2:3 has next 1
    // and four parts.
    if (parts.size() > next + 2) {
        Fail(error, "too many fields in fault '" + std::string(text) + "'");
        return std::nullopt;
    }
    if (parts.size() > next) {
        if (!ParseCommand(parts[next], rule, error)) return std::nullopt;
    } else if (commandRequired) {
        Fail(error, std::string(name) + " needs a command: " + std::string(name) + ":CMD[:COUNT]");
        return std::nullopt;
    }
    // Without a count field, rule.count keeps -1, which means no limit.
    if (parts.size() > next + 1 && !ParseCount(parts[next + 1], rule, error)) return std::nullopt;
    return rule;
}

// The lines mirror the forms ParseFaultRule accepts, so adding a kind means changing both.
std::string_view FaultFormsHelp() {
    return "  noreply[:CMD[:COUNT]]     carry the request out, send no reply\n"
           "  late:MS[:CMD[:COUNT]]     send the reply MS milliseconds late\n"
           "  stale[:CMD[:COUNT]]       send a reply with a wrong echo first, then the real one\n"
           "  status-ff:CMD[:COUNT]     refuse the command with status 0xFF\n"
           "  status-fe:CMD[:COUNT]     refuse the command with status 0xFE\n"
           "  garbage[:CMD[:COUNT]]     carry the request out, reply with random bytes\n"
           "  unplug-after:N            unplug the device after N handled requests\n"
           "  flood:N:MS[:CMD[:COUNT]]  send N replies with a wrong echo, one every MS milliseconds,\n"
           "                            then the real one\n"
           "  short:N[:CMD[:COUNT]]     carry the request out, cut the reply to N bytes (1-63)\n"
           "  wrong-offset[:CMD[:COUNT]] carry the request out, echo another offset in the reply\n"
           "  wrong-length[:CMD[:COUNT]] carry the request out, echo another length in the reply\n"
           "  CMD is a command code (decimal or 0x-hex) or 'any' (the default);\n"
           "  COUNT is how often the fault fires (default: every time).\n";
}

}  // namespace nurak::emu
