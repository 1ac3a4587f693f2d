#pragma once

// Runs a program of the build as its own process, as a user would, and
// collects its exit code and output.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"

namespace nurak::testing {

struct RunResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` with args and our environment minus the NURAK_* variables,
// draining both pipes as output comes so neither can fill up and stall the
// child. A hung program is killed after a minute so the test fails instead
// of hanging.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("NURAK_")) env.emplace_back(*e);
    ChildProcess child;
    if (!child.Start(program, args, &env)) throw std::runtime_error("posix_spawn failed");
    RunResult result;
    result.exitCode = child.Wait(60000);
    result.out = child.out();
    result.err = child.err();
    return result;
}

}  // namespace nurak::testing
