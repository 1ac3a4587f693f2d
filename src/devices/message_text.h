#pragma once

// Texts for the user that carry one number. Translations are data, never a
// format: the number replaces the first "%d", "%i", "%u" or "%s" (also with
// "l"s), "%%" reads "%", any other '%' stays, and a text without a place for
// the number gets it at its end.

#include <string>
#include <string_view>

namespace nurak::devices {

std::string TextWithNumber(std::string_view text, long long number);

}  // namespace nurak::devices
