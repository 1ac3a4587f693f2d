#include "platform/desktop_open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <mutex>
#include <vector>

#include "platform/trace.h"

extern char** environ;

namespace nurak::platform {

namespace {

std::mutex& StartedLock() {
    static std::mutex lock;
    return lock;
}

// xdg-open processes started and not collected yet.
std::vector<pid_t>& StartedOpeners() {
    static std::vector<pid_t> started;
    return started;
}

void CollectFinishedOpeners() {
    std::lock_guard guard(StartedLock());
    auto& started = StartedOpeners();
    std::erase_if(started, [](pid_t pid) {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) != 0;  // ended (collected now) or not ours any more
    });
}

}  // namespace

bool OpenWithDesktop(const std::filesystem::path& path) {
    CollectFinishedOpeners();
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error || absolute.empty()) return false;
    std::string program = "xdg-open";
    std::string argument = absolute.string();
    char* argv[] = {program.data(), argument.data(), nullptr};

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    // The handler gets no input of ours; its output goes where ours does.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: a handler that stays open is no child of our terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int result = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        trace::Write("xdg-open could not be started: " + std::generic_category().message(result));
        return false;
    }
    // xdg-open may stay as long as the handler it starts: nobody waits for
    // it. Its end is collected at a later open (a finished xdg-open stays a
    // zombie until then, or until the program ends).
    std::lock_guard guard(StartedLock());
    StartedOpeners().push_back(pid);
    return true;
}

}  // namespace nurak::platform
