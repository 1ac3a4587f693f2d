#pragma once

// Cursor names of the `cursor` attribute.

#include <Qt>

#include <optional>
#include <string_view>

namespace nurak::ui {

// "arrow", "hand", "ibeam", "wait", "cross", "sizewe", "sizens", "sizenwse",
// "sizenesw", "sizeall", "no", "help"; nullopt for anything else.
std::optional<Qt::CursorShape> CursorShapeOf(std::string_view name);

}  // namespace nurak::ui
