/*
 * Works out the user's base folders from XDG variables with defaults below the home folder, and
 * the running program's folder from /proc/self/exe, which decides where shipped data is looked
 * for.
 */
#include "platform/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace nurak::platform {

namespace {

// Only an absolute value counts: with XDG_CONFIG_HOME unset, empty or "cfg", ConfigHome gives
// $HOME/.config.
std::filesystem::path FromVariable(const char* name, const char* fallbackBelowHome) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] == '/') return value;
    return HomeFolder() / fallbackBelowHome;
}

}  // namespace

std::filesystem::path HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    // sysconf returns -1 when the system gives no size, and 16384 bytes are used then; if
    // getpwuid_r fails, for example with a buffer that is too small, or finds no entry, the result
    // is "/".
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384u);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return "/";
}

std::filesystem::path DataHome() {
    return FromVariable("XDG_DATA_HOME", ".local/share");
}
std::filesystem::path ConfigHome() {
    return FromVariable("XDG_CONFIG_HOME", ".config");
}
std::filesystem::path CacheHome() {
    return FromVariable("XDG_CACHE_HOME", ".cache");
}

std::filesystem::path RuntimeDir() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value != nullptr && value[0] == '/') return value;
    return {};
}

std::filesystem::path ExecutableFolder() {
    std::error_code error;
    // /proc/self/exe is a link to the running executable; when it cannot be read the empty result
    // makes callers fall back.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return self.parent_path();
}

std::filesystem::path InstalledDataFolder() {
    const std::filesystem::path exe = ExecutableFolder();
    // With no executable folder, the install path fixed at build time is used.
    if (exe.empty()) return NURAK_INSTALL_DATA_DIR;
    return (exe / NURAK_DATA_FROM_BIN).lexically_normal();
}

bool RunsFromBuildTree() {
    const std::filesystem::path exe = ExecutableFolder();
    if (exe.empty()) return false;
    std::error_code error;
    const std::filesystem::path build = std::filesystem::weakly_canonical(NURAK_BUILD_DIR, error);
    if (error || build.empty()) return false;
    // The path from the build folder to the executable starts with ".." when the executable lies
    // outside. For example, with build /src/b, exe /src/b/app gives "app" (true), while exe
    // /usr/bin gives "../../usr/bin" (false).
    const std::filesystem::path inside = exe.lexically_relative(build);
    return !inside.empty() && *inside.begin() != "..";
}

}  // namespace nurak::platform
