#pragma once

// Hands a file or folder to the desktop's handler, as a user's click asks:
// xdg-open with the path as its only argument, started without a shell and
// not waited for. Nothing else is ever started on a path's behalf.

#include <filesystem>
#include <functional>
#include <string>

namespace nurak::platform {

// False when xdg-open could not be started (not installed, no process).
// Relative paths are made absolute, so a name can never read as an option.
bool OpenWithDesktop(const std::filesystem::path& path);

// What opens paths for a window; tests put a recorder in its place.
using DesktopOpener = std::function<bool(const std::filesystem::path&)>;

}  // namespace nurak::platform
