/*
 * Turns layout XML from a file or a string into a pugixml document, and on failure writes an error
 * of the form "<name>:<line>: <what>". LineOf converts the parser's byte offset into that line
 * number.
 */
#include "ui/xml_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_io.h"

namespace nurak::ui {

namespace {

// Layout files are small; anything larger is not one.
constexpr std::uintmax_t kMaxXmlFile = 8u * 1024u * 1024u;

}  // namespace

// The offset is clamped to [0, size] so a negative or too-large offset still counts. Example: in
// "a\nb\nc", offset 4 has two '\n' before it, so the result is 3.
long LineOf(const std::string& text, std::ptrdiff_t offset) {
    const auto end = static_cast<size_t>(std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(text.size())));
    return 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n');
}

bool LoadXmlText(const std::string& text, const std::string& name, pugi::xml_document& doc, std::string& error) {
    const pugi::xml_parse_result result =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_trim_pcdata, pugi::encoding_utf8);
    if (result) return true;
    error = name + ":" + std::to_string(LineOf(text, result.offset)) + ": " + result.description();
    return false;
}

bool LoadXmlFile(const std::string& path, pugi::xml_document& doc, std::string& error, std::string* textOut) {
    std::string text;
    if (!platform::ReadWholeFile(path, kMaxXmlFile, text)) {
        // errno's message is used only when errno is nonzero; otherwise the fixed text stands in.
        error = path + ": cannot read (" + (errno != 0 ? std::strerror(errno) : "too large or not a file") + ")";
        return false;
    }
    const bool ok = LoadXmlText(text, path, doc, error);
    // The text is handed back even when parsing failed, so the caller can still map offsets with
    // LineOf.
    if (textOut) *textOut = std::move(text);
    return ok;
}

}  // namespace nurak::ui
