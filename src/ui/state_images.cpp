/*
 * Stores a control's five state images by layout attribute name and picks the one to draw for a
 * given state, skipping empty slots along a fixed fallback chain.
 */
#include "ui/state_images.h"

#include <initializer_list>

#include "ui/attribute_text.h"

namespace nurak::ui {

bool StateImages::SetAttribute(std::string_view name, std::string_view value) {
    std::string* target = nullptr;
    if (EqualsNoCase(name, "normalimage"))
        target = &normal;
    else if (EqualsNoCase(name, "hotimage"))
        target = &hot;
    else if (EqualsNoCase(name, "pushedimage"))
        target = &pushed;
    else if (EqualsNoCase(name, "focusedimage"))
        target = &focused;
    else if (EqualsNoCase(name, "disabledimage"))
        target = &disabled;
    // Names compare without regard to case; an unknown name changes no slot and returns false.
    if (target == nullptr) return false;
    *target = std::string(value);
    return true;
}

const std::string* StateImages::Pick(bool enabled, bool isPushed, bool isHot, bool isFocused) const {
    const auto first = [](std::initializer_list<const std::string*> images) -> const std::string* {
        for (const std::string* i : images)
            if (!i->empty()) return i;
        return nullptr;
    };
    // The checks run in priority order: disabled over pushed, pushed over hot, hot over focused.
    // For example, enabled and pushed with an empty pushed image but a hot one set returns the hot
    // image.
    if (!enabled) return first({&disabled, &normal});
    if (isPushed) return first({&pushed, &hot, &normal});
    if (isHot) return first({&hot, &normal});
    if (isFocused) return first({&focused, &normal});
    return first({&normal});
}

}  // namespace nurak::ui
