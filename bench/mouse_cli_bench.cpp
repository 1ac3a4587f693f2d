// `nurakctl mouse dpi` as a whole process against a virtual mouse that takes
// 1 ms each way, as the user runs it. The figure that matters is the ratio of
// the wall time to the wire time of the write sequence's four exchanges
// (Begin, two chunks, End: 4 × 2 ms); the counters give it with the
// exchanges the device really saw.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "device/command_channel.h"
#include "emulator/virtual_hid.h"
#include "support/temp_dir.h"

namespace {

using namespace nurak;

constexpr double kLatencyMs = 1.0;
constexpr double kWriteSequenceWireMs = 4 * 2 * kLatencyMs;

void MouseDpiProcess(benchmark::State& state) {
    testing::TempDir dir{"nurak-bench-mouse"};
    testing::TempDir home{"nurak-bench-home"};
    emu::VirtualHidRoot root{dir.path()};
    emu::VirtualDevice& mouse = root.Add(emu::Model::Mouse);
    mouse.SetLatency(kLatencyMs);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with("NURAK_") && !entry.starts_with("XDG_DATA_HOME=")) env.push_back(entry);
    }
    env.push_back("XDG_DATA_HOME=" + home.path().string());
    const std::vector<std::string> args = {"--hid-root",
                                           dir.path().string(),
                                           "mouse",
                                           "--data-dir",
                                           (std::filesystem::path(NURAK_SOURCE_DIR) / "data").string(),
                                           "dpi",
                                           "1",
                                           "800"};
    std::vector<char*> argv;
    std::string program = NURAK_CTL_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> argsCopy = args;
    for (std::string& a : argsCopy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Output to /dev/null and a blocking wait, so nothing of the harness
    // is in the figure but the spawn itself.
    auto run = [&] {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return false;
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    // The first run makes the profile; it is not what is measured.
    if (!run()) {
        state.SkipWithError("nurakctl mouse dpi failed");
        return;
    }
    uint64_t requestsBefore = 0;
    mouse.WithFirmware([&](emu::Firmware& f) { requestsBefore = f.requestCount(); });
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!run()) {
            state.SkipWithError("nurakctl mouse dpi failed");
            break;
        }
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    uint64_t requests = 0;
    mouse.WithFirmware([&](emu::Firmware& f) { requests = f.requestCount() - requestsBefore; });
    const double runs = static_cast<double>(state.iterations());
    state.counters["exchanges"] = benchmark::Counter(static_cast<double>(requests) / runs);
    // Wall time of a run over the wire time of the four exchanges.
    state.counters["ratio_to_4_exchanges"] = benchmark::Counter(totalMs / runs / kWriteSequenceWireMs);
    // What no program can go below: every exchange's wire time and the
    // channel's 10 ms settling pause before End.
    state.counters["floor_ms"] = benchmark::Counter(static_cast<double>(requests) / runs * 2 * kLatencyMs +
                                                    DeviceCommandChannel::kEndDelayMs);
}
BENCHMARK(MouseDpiProcess)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
