#pragma once

// A D-Bus daemon of its own for one test, listening on a socket in a
// temporary folder; tests point DBUS_SYSTEM_BUS_ADDRESS or
// DBUS_SESSION_BUS_ADDRESS at Address(). Ends with the test.

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace nurak::testing {

class PrivateBus {
  public:
    PrivateBus() {
        const std::string program = FindDaemon();
        if (program.empty()) {
            error_ = "dbus-daemon is not installed (package dbus-daemon)";
            return;
        }
        const std::string listen = "unix:path=" + (dir_.path() / "bus").string();
        if (!daemon_.Start(program, {"--session", "--nofork", "--nopidfile", "--address=" + listen, "--print-address=1"})) {
            error_ = "cannot start " + program;
            return;
        }
        // The daemon prints its address once it listens.
        if (!daemon_.WaitForOutput([](const std::string& out, const std::string&) { return out.find('\n') != out.npos; },
                                   10000)) {
            error_ = "dbus-daemon did not start: " + daemon_.err();
            return;
        }
        address_ = daemon_.out().substr(0, daemon_.out().find('\n'));
    }

    bool Running() const { return !address_.empty(); }
    const std::string& Address() const { return address_; }
    const std::string& Error() const { return error_; }

  private:
    static std::string FindDaemon() {
        const char* path = std::getenv("PATH");
        std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
        std::string folder;
        while (std::getline(folders, folder, ':')) {
            const std::string candidate = folder + "/dbus-daemon";
            if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        return {};
    }

    TempDir dir_{"nurak-bus"};
    ChildProcess daemon_;
    std::string address_;
    std::string error_;
};

}  // namespace nurak::testing
