/*
 * Turns an installer's download address into a local file name and decides which addresses may be
 * fetched. DownloadFileName takes the last path segment through libcurl's URL parser and
 * percent-decodes it. It then replaces separators, control bytes and broken UTF-8, and bounds the
 * length without splitting a character, falling back to a given name and then to
 * kFallbackDownloadName. UnusedDownloadName appends " (n)" to avoid names already taken.
 * DownloadAddressAllowed accepts https to any host, but plain http only to a loopback host.
 */
#include "windows/update_download.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace nurak::update {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// One part of a parsed address, as libcurl will use it; nothing when the
// address does not parse or lacks the part.
std::optional<std::string> UrlPart(std::string_view address, CURLUPart part) {
    const Url url(curl_url());
    if (!url) return std::nullopt;
    const std::string text(address);
    // A NUL inside would cut the C string that libcurl sees, so such an address is refused rather
    // than parsed short.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* value = nullptr;
    if (curl_url_get(url.get(), part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    // The part is copied out before curl_free releases libcurl's allocation.
    std::string out(value);
    curl_free(value);
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded. "%2F" becomes '/', which CleanName
        // then replaces, while "%zz" or a trailing '%' stays as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The length of the UTF-8 character at `at` (1-4), or 0 when the bytes
// there are no well-formed character.
size_t Utf8Length(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned min = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    // 0x7F >> length keeps the lead byte's payload bits: 5 for two bytes, 4 for three, 3 for four.
    // Example: C3 A9 gives (3 << 6) | 0x29 = 0xE9, which is at least 0x80, so the length is 2; C0
    // 80 gives 0, an overlong form.
    unsigned code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are no characters.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Separators, control characters and broken UTF-8 become '_'; leading dots,
// blanks and dashes and trailing blanks are dropped.
std::string CleanName(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) {
        const auto c = static_cast<unsigned char>(raw[i]);
        // Each step consumes one whole character, or one byte of broken UTF-8, so the loop always
        // advances.
        const size_t length = Utf8Length(raw, i);
        if (length == 0) {
            out.push_back('_');
            ++i;
            continue;
        }
        if (length == 1) {
            const bool unsafe = c < 0x20 || c == 0x7F || c == '/' || c == '\\';
            out.push_back(unsafe ? '_' : static_cast<char>(c));
        } else {
            out.append(raw.substr(i, length));
        }
        i += length;
    }
    // A name made only of dots, blanks and dashes becomes empty, which sends DownloadFileName to
    // its fallback.
    const size_t first = out.find_first_not_of(". -");
    if (first == std::string::npos) return {};
    out.erase(0, first);
    const size_t last = out.find_last_not_of(' ');
    out.erase(last + 1);
    return out;
}

// Cuts `text` to at most `limit` bytes without splitting a character.
std::string CutWhole(const std::string& text, size_t limit) {
    size_t end = 0;
    while (end < text.size()) {
        // Invalid bytes count as one byte so the loop cannot stall.
        const size_t length = std::max<size_t>(1, Utf8Length(text, end));
        if (end + length > limit) break;
        end += length;
    }
    return text.substr(0, end);
}

// At most kMaxDownloadNameBytes, keeping an extension of up to 16 bytes.
std::string Bounded(const std::string& name) {
    if (name.size() <= kMaxDownloadNameBytes) return name;
    const size_t dot = name.rfind('.');
    // The extension is kept when the text from the last dot, dot included, is at most 16 bytes and
    // the dot is not the first character; "setup.exe" keeps ".exe".
    const bool keepExtension = dot != std::string::npos && dot > 0 && name.size() - dot <= 16;
    const std::string extension = keepExtension ? name.substr(dot) : std::string();
    const std::string stem = keepExtension ? name.substr(0, dot) : name;
    std::string cut = CutWhole(stem, kMaxDownloadNameBytes - extension.size());
    // The cut may leave blanks at the end.
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    return cut + extension;
}

std::string LastSegment(std::string_view address) {
    const std::optional<std::string> path = UrlPart(address, CURLUPART_PATH);
    if (!path) return {};
    const size_t slash = path->rfind('/');
    // A path ending in '/' gives an empty segment, which leads to the fallback name.
    return slash == std::string::npos ? *path : path->substr(slash + 1);
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lower(std::string text) {
    for (char& c : text) c = AsciiLower(c);
    return text;
}

bool IsLoopbackHost(std::string host) {
    host = Lower(std::move(host));
    if (host == "localhost") return true;
    // A bracketed host is read as an IPv6 literal and must equal ::1.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        in6_addr address{};
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &address) != 1) return false;
        return std::memcmp(&address, &in6addr_loopback, sizeof address) == 0;
    }
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

std::string DownloadFileName(std::string_view address, std::string_view fallback) {
    std::string name = Bounded(CleanName(PercentDecoded(LastSegment(address))));
    // The fallback gets the same cleaning and bounding as the address's segment.
    if (name.empty()) name = Bounded(CleanName(fallback));
    if (name.empty()) name = kFallbackDownloadName;
    return name;
}

std::string UnusedDownloadName(const std::string& name, const std::vector<std::string>& taken) {
    const auto used = [&](const std::string& candidate) {
        for (const std::string& t : taken)
            if (t == candidate) return true;
        return false;
    };
    if (!used(name)) return name;
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    // Counting starts at 2, so with "setup.exe" taken the first try is "setup (2).exe". The stem
    // is cut so that the candidate stays within kMaxDownloadNameBytes.
    for (int n = 2;; ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        const std::string candidate =
            CutWhole(stem, kMaxDownloadNameBytes - extension.size() - suffix.size()) + suffix + extension;
        if (!used(candidate)) return candidate;
    }
}

bool DownloadAddressAllowed(std::string_view address) {
    const std::optional<std::string> scheme = UrlPart(address, CURLUPART_SCHEME);
    const std::optional<std::string> host = UrlPart(address, CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return false;
    const std::string lower = Lower(*scheme);
    if (lower == "https") return true;
    return lower == "http" && IsLoopbackHost(*host);
}

}  // namespace nurak::update
