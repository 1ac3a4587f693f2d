/*
 * Splits a control name at its last underscore into a prefix that keeps the underscore and a
 * non-negative index, and tests family membership by comparing that prefix without case.
 */
#include "app/notify_names.h"

#include <charconv>

#include "ui/attribute_text.h"

namespace nurak::app {

SplitControlName SplitName(std::string_view name) {
    SplitControlName out;
    const size_t underscore = name.rfind('_');
    if (underscore == std::string_view::npos) return out;
    out.prefix = std::string(name.substr(0, underscore + 1));
    const std::string_view number = name.substr(underscore + 1);
    if (number.empty()) {
        out.index = 0;
        return out;
    }
    int value = 0;
    // "DPI_slider_3" gives number "3" and index 3. "-1" parses but is rejected as negative, "3a"
    // stops short of the end, and an overflow returns an error.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // "DPI_slider_x" or a number too large for an index names no member.
    if (error != std::errc() || end != number.data() + number.size() || value < 0) return out;
    out.index = value;
    return out;
}

bool InFamily(std::string_view name, std::string_view prefix, int& index) {
    const SplitControlName split = SplitName(name);
    // A name whose prefix matches but whose index is invalid (-1) is still no member, and index is
    // left untouched.
    if (split.index < 0 || !ui::EqualsNoCase(split.prefix, prefix)) return false;
    index = split.index;
    return true;
}

}  // namespace nurak::app
