#pragma once

// Texts for the user that carry one number. Translations are data, never a
// format: the number goes in where the text has its one placeholder ("%d",
// "%u", "%s" or "%ld"), else after the text; any other '%' stays as it is.

#include <string>
#include <string_view>

namespace nurak::devices {

std::string TextWithNumber(std::string_view text, long long number);

}  // namespace nurak::devices
