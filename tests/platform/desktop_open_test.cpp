// Opening a path with the desktop's handler: xdg-open gets the path as one
// argument, absolute, with nothing in it read by a shell.

#include "platform/desktop_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace nurak::platform {
namespace {

namespace fs = std::filesystem;
using nurak::testing::ReadFileText;
using nurak::testing::ScopedEnv;
using nurak::testing::TempDir;

// The log the fake xdg-open writes: its argument count, then each argument
// on a line of its own.
std::string WaitForLog(const fs::path& log) {
    for (int i = 0; i < 500; ++i) {
        const std::string text = ReadFileText(log);
        if (text.ends_with("END\n")) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(xdg-open never ran)";
}

// Children of this process that ended and were not collected.
int ZombieChildren() {
    int zombies = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: the name may hold spaces, so read after its ')'.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (state == 'Z' && parent == ::getpid()) ++zombies;
    }
    return zombies;
}

TEST(OpenWithDesktop, HandsThePathToXdgOpenAsOneAbsoluteArgument) {
    TempDir dir("nurak-open");
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    const fs::path log = dir.path() / "log";
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" END > \"$NURAK_TEST_OPEN_LOG\"\n";
    }
    ::chmod((bin / "xdg-open").c_str(), 0755);
    ScopedEnv path("PATH", bin.c_str());
    ScopedEnv logName("NURAK_TEST_OPEN_LOG", log.c_str());
    const fs::path witness = dir.path() / "witness";

    const std::string hostile = "Mouse FW; touch " + witness.string() + " $(touch " + witness.string() + ").bin";
    ASSERT_TRUE(OpenWithDesktop(dir.path() / hostile));
    EXPECT_EQ(WaitForLog(log), "1\n" + (dir.path() / hostile).string() + "\nEND\n");
    EXPECT_FALSE(fs::exists(witness)) << "a shell read the name";

    // A relative name that looks like an option reaches it as an absolute path.
    fs::remove(log);
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const bool started = OpenWithDesktop("-v");
    fs::current_path(before);
    ASSERT_TRUE(started);
    EXPECT_EQ(WaitForLog(log), "1\n" + (dir.path() / "-v").string() + "\nEND\n");

    // Nobody waits for xdg-open, but a finished one is collected by the next
    // open: of the three started here, at most the last is left unreaped.
    fs::remove(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(OpenWithDesktop(dir.path()));
    WaitForLog(log);
    EXPECT_LE(ZombieChildren(), 1);
}

TEST(OpenWithDesktop, FailsWhenThereIsNoXdgOpen) {
    TempDir dir("nurak-open");
    ScopedEnv path("PATH", dir.path().c_str());
    EXPECT_FALSE(OpenWithDesktop(dir.path()));
}

}  // namespace
}  // namespace nurak::platform
