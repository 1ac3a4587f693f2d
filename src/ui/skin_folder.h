#pragma once

// Where the shipped skin is: beside the installed programs
// (<prefix>/share/nurak/skin) or, when run from a build, in the source tree.

#include <filesystem>

namespace nurak::ui {

std::filesystem::path DefaultSkinFolder();

}  // namespace nurak::ui
