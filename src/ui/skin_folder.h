#pragma once

// Where the shipped skin is: beside the installed programs
// (<prefix>/share/nurak/skin) or, for a program of the build tree, in the
// source tree.

#include <filesystem>

namespace nurak::ui {

std::filesystem::path DefaultSkinFolder();

}  // namespace nurak::ui
