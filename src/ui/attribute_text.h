#pragma once

// Plain conversions of attribute texts used in layouts: numbers, booleans,
// rectangles, sizes, colours and attribute lists.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/ui_types.h"

namespace nurak::ui {

// "true"/"false" (also "1"/"0", any case).
bool ParseBool(std::string_view text, bool fallback = false);
// Decimal, optionally signed; leading and trailing blanks allowed. The
// fallback for anything else.
int ParseInt(std::string_view text, int fallback = 0);
// "l,t,r,b"; missing numbers are 0.
UiRect ParseRect(std::string_view text);
// "cx,cy".
UiSize ParseSize(std::string_view text);
// "#AARRGGBB", "#RRGGBB" (opaque), "0xAARRGGBB"; nullopt for anything else.
std::optional<UiColor> ParseColor(std::string_view text);
std::string FormatColor(UiColor color);

// `name="value" other='value'` into pairs, in order. Values may hold the
// other kind of quote. A malformed tail is ignored.
std::vector<std::pair<std::string, std::string>> ParseAttributeList(std::string_view text);

// Compares ASCII letters without regard to case.
bool EqualsNoCase(std::string_view a, std::string_view b);

// "a\\b/c.xml" with forward slashes.
std::string NormalizeSkinPath(std::string_view path);

}  // namespace nurak::ui
