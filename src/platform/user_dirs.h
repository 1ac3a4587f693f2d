#pragma once

// Where the program keeps and finds its files: the XDG base directories of
// the user and the folder of the running program.

#include <filesystem>

namespace nurak::platform {

// The product title names the program's folders in each base directory.
inline constexpr const char* kProductTitle = "Brakk 400100 Gaming Mouse";

// Each gives the variable when it holds an absolute path (relative values
// are ignored, as the XDG rules say), else the default below the home folder.
std::filesystem::path DataHome();    // $XDG_DATA_HOME, ~/.local/share
std::filesystem::path ConfigHome();  // $XDG_CONFIG_HOME, ~/.config
std::filesystem::path CacheHome();   // $XDG_CACHE_HOME, ~/.cache
// $XDG_RUNTIME_DIR, or empty when unset.
std::filesystem::path RuntimeDir();

// $HOME, or the password database's entry when HOME is unset.
std::filesystem::path HomeFolder();

// The folder of the running executable (empty when it cannot be found).
std::filesystem::path ExecutableFolder();

// The shipped data (skin, DefaultData) of an installed program: the data
// folder of the prefix the executable sits in (<prefix>/bin/../share/nurak),
// so a prefix chosen at install time or a DESTDIR copy still finds it.
std::filesystem::path InstalledDataFolder();

// True when the running executable lies in the build tree it was built in
// (development, tests). Only such programs fall back to the source tree's
// data; an installed program never reads the source tree.
bool RunsFromBuildTree();

}  // namespace nurak::platform
