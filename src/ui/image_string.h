#pragma once

// Image strings of layouts: either a bare file name or attributes
// `file='a.png' source='l,t,r,b' corner='l,t,r,b' dest='l,t,r,b' fade='200'
// xtiled='true' ytiled='true'`.

#include <optional>
#include <string>
#include <string_view>

#include "ui/ui_types.h"

namespace nurak::ui {

struct ImageSpec {
    std::string file;               // skin-relative, forward slashes
    std::optional<UiRect> source;   // part of the picture, in its pixels
    UiRect corner;                  // nine-patch borders kept unscaled
    std::optional<UiRect> dest;     // where in the control, relative to its top-left
    int fade = 255;                 // opacity 0..255
    bool xtiled = false;
    bool ytiled = false;

    bool operator==(const ImageSpec&) const = default;
};

// Empty text gives nullopt; a text without `=` is a bare file name.
std::optional<ImageSpec> ParseImageString(std::string_view text);

}  // namespace nurak::ui
