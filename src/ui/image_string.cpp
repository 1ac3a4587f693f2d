#include "ui/image_string.h"

#include <algorithm>

#include "ui/attribute_text.h"

namespace nurak::ui {

std::optional<ImageSpec> ParseImageString(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::nullopt;
    ImageSpec spec;
    if (text.find('=') == std::string_view::npos) {
        const auto last = text.find_last_not_of(" \t\r\n");
        spec.file = NormalizeSkinPath(text.substr(first, last - first + 1));
        return spec;
    }
    for (const auto& [name, value] : ParseAttributeList(text)) {
        if (EqualsNoCase(name, "file") || EqualsNoCase(name, "res"))
            spec.file = NormalizeSkinPath(value);
        else if (EqualsNoCase(name, "source"))
            spec.source = ParseRect(value);
        else if (EqualsNoCase(name, "corner"))
            spec.corner = ParseRect(value);
        else if (EqualsNoCase(name, "dest"))
            spec.dest = ParseRect(value);
        else if (EqualsNoCase(name, "fade"))
            spec.fade = std::clamp(ParseInt(value, 255), 0, 255);
        else if (EqualsNoCase(name, "xtiled"))
            spec.xtiled = ParseBool(value);
        else if (EqualsNoCase(name, "ytiled"))
            spec.ytiled = ParseBool(value);
    }
    if (spec.file.empty()) return std::nullopt;
    return spec;
}

}  // namespace nurak::ui
