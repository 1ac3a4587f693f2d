// Cost of the device link against a virtual device without added latency.
//
// RawRoundTrip is the baseline: one 64-byte report and its reply over the
// node's socket with nothing of ours in between, so it holds the kernel's and
// the virtual device's share. ChannelTransfer is the same exchange through
// DeviceCommandChannel::Transfer; the difference is what the program adds.
//
// The descriptor benchmarks measure what opening an interface costs for its
// report descriptor: the virtual mouse's vendor interface as a real one, and
// the hostile descriptors of the bound tests. Their peak_KiB counter is the
// most bytes held through operator new during one iteration, counted by the
// replaced operator new of tests/support/alloc_counter.cpp linked in here.
// ChannelTransferWithoutLock is that exchange with the cross-process device
// lock detached, so ChannelTransfer / ChannelTransferWithoutLock is the price
// of the lock per exchange; ExchangeLockHold is the lock's hold and release
// alone.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/command_channel.h"
#include "device/device_exchange_lock.h"
#include "device/hid_descriptor.h"
#include "device/hid_device.h"
#include "device/hostile_descriptors.h"
#include "device/one_node_root.h"
#include "emulator/descriptors.h"
#include "emulator/virtual_hid.h"
#include "support/alloc_counter.h"
#include "support/temp_dir.h"

namespace {

using namespace nurak;

struct Rig {
    testing::TempDir dir{"nurak-bench"};
    emu::VirtualHidRoot root{dir.path()};
    emu::VirtualDevice& mouse = root.Add(emu::Model::Mouse);
    std::string commandPath() {
        return mouse.DevNode(1).string() + "?vid_0c45&pid_7643&mi_01&col04";
    }
};

emu::Report BeginRequest() { return emu::MakeRequest(emu::command::kBegin, 0, 0); }

void RawRoundTrip(benchmark::State& state) {
    Rig rig;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, rig.mouse.DevNode(1).c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    const auto request = BeginRequest();
    uint8_t reply[64];
    for (auto _ : state) {
        if (::send(fd, request.data(), request.size(), 0) != 64) state.SkipWithError("send");
        // Wait as the client does: poll, then read, skipping other collections' reports.
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 1000);
            if (::recv(fd, reply, sizeof reply, 0) <= 0) {
                state.SkipWithError("recv");
                break;
            }
            if (reply[0] == 4 && reply[3] == request[3]) break;
        }
    }
    ::close(fd);
}
BENCHMARK(RawRoundTrip)->UseRealTime()->MinTime(2.0);

void ChannelTransfer(benchmark::State& state) {
    Rig rig;
    DeviceCommandChannel channel(HidRoot::Under(rig.dir.path()));
    if (!channel.device().Open(rig.commandPath(), true, true, true, false)) throw std::runtime_error("open");
    channel.SetOpened(true);
    const auto request = BeginRequest();
    uint8_t reply[64];
    for (auto _ : state) {
        if (channel.Transfer(request.data(), request.size(), reply, sizeof reply, nullptr) != kResultOk)
            state.SkipWithError("transfer");
    }
}
BENCHMARK(ChannelTransfer)->UseRealTime()->MinTime(2.0);

void ChannelTransferWithoutLock(benchmark::State& state) {
    Rig rig;
    DeviceCommandChannel channel(HidRoot::Under(rig.dir.path()));
    if (!channel.device().Open(rig.commandPath(), true, true, true, false)) throw std::runtime_error("open");
    channel.SetOpened(true);
    channel.exchangeLock().Detach();
    const auto request = BeginRequest();
    uint8_t reply[64];
    for (auto _ : state) {
        if (channel.Transfer(request.data(), request.size(), reply, sizeof reply, nullptr) != kResultOk)
            state.SkipWithError("transfer");
    }
}
BENCHMARK(ChannelTransferWithoutLock)->UseRealTime()->MinTime(2.0);

// The same exchanges with and without the lock in alternating batches, so
// that a machine busy with other work weighs on both alike. On a shared
// machine the wall time of an exchange swings by more than the lock costs, so
// the lock's price is taken as the extra CPU time of the whole process (the
// lock's helper thread included; the virtual device's thread does the same
// work either way) per exchange: lock_cost_ns, and lock_share_pct in percent
// of an unlocked exchange's wall time.
double ProcessCpuNs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

void ChannelTransferLockShare(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr int kBatch = 256;
    Rig rig;
    DeviceCommandChannel channel(HidRoot::Under(rig.dir.path()));
    if (!channel.device().Open(rig.commandPath(), true, true, true, false)) throw std::runtime_error("open");
    channel.SetOpened(true);
    const std::string node = rig.mouse.DevNode(1).string();
    const auto request = BeginRequest();
    uint8_t reply[64];
    double wall[2] = {}, cpu[2] = {};
    int round = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            const int locked = (pass + round) % 2;
            if (locked) {
                channel.exchangeLock().Attach(node);
            } else {
                channel.exchangeLock().Detach();
            }
            const auto start = Clock::now();
            const double cpuStart = ProcessCpuNs();
            for (int i = 0; i < kBatch; ++i) {
                if (channel.Transfer(request.data(), request.size(), reply, sizeof reply, nullptr) !=
                    kResultOk)
                    state.SkipWithError("transfer");
            }
            cpu[locked] += ProcessCpuNs() - cpuStart;
            wall[locked] += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        }
        ++round;
    }
    const double exchanges = static_cast<double>(state.iterations()) * kBatch;
    const double unlockedNs = wall[0] / exchanges;
    const double costNs = (cpu[1] - cpu[0]) / exchanges;
    state.counters["unlocked_ns"] = unlockedNs;
    state.counters["locked_ns"] = wall[1] / exchanges;
    state.counters["lock_cost_ns"] = costNs;
    state.counters["lock_share_pct"] = 100.0 * costNs / unlockedNs;
}
BENCHMARK(ChannelTransferLockShare)->UseRealTime()->MinTime(4.0);

void ExchangeLockHold(benchmark::State& state) {
    Rig rig;
    DeviceExchangeLock lock;
    if (!lock.Attach(rig.mouse.DevNode(1).string())) throw std::runtime_error("lock");
    for (auto _ : state) {
        const auto hold = lock.Acquire(1000);
        if (hold.status != DeviceExchangeLock::Status::Held) state.SkipWithError("hold");
        lock.Release(hold.ticket);
    }
}
BENCHMARK(ExchangeLockHold)->Unit(benchmark::kNanosecond);

// One listing pass over 20 nodes (10 mice with two interfaces each).
void FindInterfaces20Nodes(benchmark::State& state) {
    testing::TempDir dir{"nurak-bench"};
    emu::VirtualHidRoot root{dir.path()};
    for (int i = 0; i < 10; ++i) root.Add(emu::Model::Mouse);
    HidDevice device(HidRoot::Under(dir.path()));
    for (auto _ : state) {
        if (!device.FindInterfaces() || device.PathCount() != 50) state.SkipWithError("listing");
    }
}
BENCHMARK(FindInterfaces20Nodes)->Unit(benchmark::kMicrosecond);

struct NamedDescriptor {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Argument 0 is the mouse's vendor interface, the others the hostile
// descriptors that parse.
const std::vector<NamedDescriptor>& Descriptors() {
    static const std::vector<NamedDescriptor> all = [] {
        std::vector<NamedDescriptor> out = {
            {"mouse vendor interface", emu::DescriptorFor(emu::Model::Mouse, 1)}};
        for (auto& h : hid::HostileDescriptors())
            if (h.parses) out.push_back({h.name, std::move(h.bytes)});
        return out;
    }();
    return all;
}
const int64_t kLastDescriptor = static_cast<int64_t>(Descriptors().size()) - 1;

// What Open derives from a descriptor, without the file reads: the parse,
// then the report buffers and decoding tables of the last collection.
void ParseAndBuildTables(benchmark::State& state) {
    const NamedDescriptor& k = Descriptors()[static_cast<size_t>(state.range(0))];
    state.SetLabel(k.name);
    size_t peak = 0;
    size_t entries = 0;
    for (auto _ : state) {
        testing::AllocationScope scope;
        hid::ReportDescriptor d;
        if (!hid::ParseReportDescriptor(k.bytes, d)) {
            state.SkipWithError("does not parse");
            break;
        }
        const hid::Collection c = std::move(d.collections.back());
        const uint16_t lengths[] = {c.caps.inputReportByteLength, c.caps.outputReportByteLength,
                                    c.caps.featureReportByteLength};
        std::vector<uint8_t> buffers[hid::kReportTypeCount];
        std::vector<HidData> tables[hid::kReportTypeCount];
        entries = 0;
        for (int t = 0; t < hid::kReportTypeCount; ++t) {
            buffers[t].assign(lengths[t], 0);
            BuildHidData(c, static_cast<hid::ReportType>(t), tables[t]);
            entries += tables[t].size();
        }
        benchmark::DoNotOptimize(tables);
        peak = std::max(peak, scope.PeakBytes());
    }
    state.counters["peak_KiB"] = static_cast<double>(peak) / 1024;
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(ParseAndBuildTables)->DenseRange(0, kLastDescriptor)->Unit(benchmark::kMicrosecond);

// HidDevice::Open of a node serving the descriptor, sysfs reads included.
void OpenNode(benchmark::State& state) {
    const NamedDescriptor& k = Descriptors()[static_cast<size_t>(state.range(0))];
    state.SetLabel(k.name);
    testing::OneNodeRoot node(k.bytes);
    hid::ReportDescriptor d;
    hid::ParseReportDescriptor(k.bytes, d);
    const std::string path = node.Path(d.collections.size() > 1 ? static_cast<int>(d.collections.size()) : 0);
    HidDevice device(node.root());
    size_t peak = 0;
    for (auto _ : state) {
        testing::AllocationScope scope;
        if (!device.Open(path, false, false, false, false)) {
            state.SkipWithError("open");
            break;
        }
        device.Close();
        peak = std::max(peak, scope.PeakBytes());
    }
    state.counters["peak_KiB"] = static_cast<double>(peak) / 1024;
}
BENCHMARK(OpenNode)->DenseRange(0, kLastDescriptor)->Unit(benchmark::kMicrosecond);

// UnpackInputReport of an input report with every bit set, on the tables
// Open built: what each received report costs the reader.
void DecodeReport(benchmark::State& state) {
    const NamedDescriptor& k = Descriptors()[static_cast<size_t>(state.range(0))];
    state.SetLabel(k.name);
    hid::ReportDescriptor d;
    hid::ParseReportDescriptor(k.bytes, d);
    const hid::Collection& c = d.collections.back();
    std::vector<HidData> entries;
    BuildHidData(c, hid::ReportType::Input, entries);
    std::vector<uint8_t> report(std::max<uint16_t>(c.caps.inputReportByteLength, 2), 0xFF);
    report[0] = c.reportIds.empty() ? 0 : c.reportIds.back();
    size_t peak = 0;
    for (auto _ : state) {
        testing::AllocationScope scope;
        benchmark::DoNotOptimize(HidDevice::UnpackInputReport(entries.data(), entries.size(), report.data(),
                                                              static_cast<uint32_t>(report.size()),
                                                              hid::ReportType::Input, c));
        peak = std::max(peak, scope.PeakBytes());
    }
    state.counters["peak_KiB"] = static_cast<double>(peak) / 1024;
}
BENCHMARK(DecodeReport)->DenseRange(0, kLastDescriptor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
