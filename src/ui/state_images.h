#pragma once

// The images a control shows for its states (normal, hot, pushed, focused,
// disabled), as buttons and combos take them from layouts.

#include <string>
#include <string_view>

namespace nurak::ui {

struct StateImages {
    std::string normal;
    std::string hot;
    std::string pushed;
    std::string focused;
    std::string disabled;

    // "normalimage", "hotimage", "pushedimage", "focusedimage",
    // "disabledimage"; false for any other name.
    bool SetAttribute(std::string_view name, std::string_view value);

    // The image of the state, falling back (pushed → hot → normal,
    // others → normal); nullptr when there is none.
    const std::string* Pick(bool enabled, bool pushed, bool hot, bool focused) const;
};

}  // namespace nurak::ui
