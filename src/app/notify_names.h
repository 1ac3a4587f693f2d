#pragma once

// Control names as the main window routes them: numbered families such as
// "DPI_slider_3" split at their last underscore.

#include <string>
#include <string_view>

namespace nurak::app {

struct SplitControlName {
    std::string prefix;  // "DPI_slider_"; empty for a name without an underscore
    int index = -1;      // 3; 0 for "DPI_slider_" with no number; -1 without a prefix or for a non-number
};

SplitControlName SplitName(std::string_view name);

// True when `name` belongs to the family `prefix` (compared without case) and
// carries an index; the index is stored.
bool InFamily(std::string_view name, std::string_view prefix, int& index);

}  // namespace nurak::app
