#include "devices/message_text.h"

#include <array>

namespace nurak::devices {

std::string TextWithNumber(std::string_view text, long long number) {
    static constexpr std::array<std::string_view, 4> kPlaceholders = {"%ld", "%d", "%u", "%s"};
    size_t at = std::string_view::npos;
    size_t length = 0;
    for (std::string_view placeholder : kPlaceholders) {
        const size_t found = text.find(placeholder);
        if (found < at) {
            at = found;
            length = placeholder.size();
        }
    }
    const std::string value = std::to_string(number);
    if (at == std::string_view::npos) return std::string(text) + (text.empty() ? "" : " ") + value;
    return std::string(text.substr(0, at)) + value + std::string(text.substr(at + length));
}

}  // namespace nurak::devices
