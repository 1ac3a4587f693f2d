/*
 * Parses a layout image string into an ImageSpec, taking either a bare file name or a list of
 * name='value' attributes.
 */
#include "ui/image_string.h"

#include <algorithm>

#include "ui/attribute_text.h"

namespace nurak::ui {

std::optional<ImageSpec> ParseImageString(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::nullopt;
    ImageSpec image;
    // Text with no '=' anywhere is a file name, trimmed of surrounding whitespace.
    if (text.find('=') == std::string_view::npos) {
        const auto last = text.find_last_not_of(" \t\r\n");
        image.file = NormalizeSkinPath(text.substr(first, last - first + 1));
        return image;
    }
    // Unknown names are ignored, and a repeated name overwrites the earlier value. A parsed fade
    // of 300 ends up as 255.
    for (const auto& [name, value] : ParseAttributeList(text)) {
        if (EqualsNoCase(name, "file") || EqualsNoCase(name, "res"))
            image.file = NormalizeSkinPath(value);
        else if (EqualsNoCase(name, "source"))
            image.source = ParseRect(value);
        else if (EqualsNoCase(name, "corner"))
            image.corner = ParseRect(value);
        else if (EqualsNoCase(name, "dest"))
            image.dest = ParseRect(value);
        else if (EqualsNoCase(name, "fade"))
            image.fade = std::clamp(ParseInt(value, 255), 0, 255);
        else if (EqualsNoCase(name, "xtiled"))
            image.xtiled = ParseBool(value);
        else if (EqualsNoCase(name, "ytiled"))
            image.ytiled = ParseBool(value);
    }
    // An attribute list that names no file or res gives nullopt, even when it sets other parts.
    if (image.file.empty()) return std::nullopt;
    return image;
}

}  // namespace nurak::ui
