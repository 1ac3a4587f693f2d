// nurakctl info: the device information record of a mouse.
#include <cstdio>

#include "commands.h"
#include "device/device_info_block.h"
#include "devices/dpi_rules.h"

namespace nurak::ctl {

namespace {

// Why a driver would refuse to work with this record, or an empty text.
std::string RecordProblem(const DeviceInfoBlock& info) {
    if (auto parsed = DeviceInfoBlock::Parse(info.raw); !parsed) return parsed.error();
    if (auto rules = devices::DpiRules::FromInfo(info); !rules) return rules.error();
    return {};
}

}  // namespace

int RunInfo(const Args& args) {
    OptionReader options(args.words);
    const bool json = options.Flag("--json");
    const auto rest = options.Positionals();
    if (rest.size() > 1) throw UsageError("info takes at most one PATH");
    const std::string path = rest.empty() ? FindMouseCommandPath(args.root) : rest[0];

    DeviceCommandChannel channel(args.root);
    DeviceSession session(channel);
    OpenSession(session, path);
    uint8_t record[DeviceInfoBlock::kSize] = {};
    DeviceSequence sequence = session.Begin();
    sequence.Run("read device information", [&] { return channel.ReadDeviceInfo(record); });
    Check(sequence.Finish());
    session.Close();

    // Shown as the device states it, also when a driver would refuse it.
    const DeviceInfoBlock info = DeviceInfoBlock::Decode(record);
    const std::string raw = HexBytes(info.raw);
    if (json) {
        std::printf(
            "{\"path\":%s,\"keys\":%u,\"memory_bytes\":%u,\"sensor\":%u,\"dpi_step\":%u,"
            "\"slider_max\":%u,\"dpi_min\":%u,\"raw\":\"%s\"}\n",
            JsonString(path).c_str(), unsigned{info.keyCount}, info.MemoryBytes(), unsigned{info.sensor},
            unsigned{info.dpiStep}, unsigned{info.sliderMax}, unsigned{info.dpiMin}, raw.c_str());
    } else {
        std::printf(
            "path          %s\nkeys          %u\nmemory bytes  %u\nsensor        %s\n"
            "DPI step      %u\nslider max    %u\nDPI minimum   %u\nrecord        %s\n",
            path.c_str(), unsigned{info.keyCount}, info.MemoryBytes(), Hex4(info.sensor).c_str(),
            unsigned{info.dpiStep}, unsigned{info.sliderMax}, unsigned{info.dpiMin}, raw.c_str());
        if (const std::string problem = RecordProblem(info); !problem.empty())
            std::printf("problem       %s\n", problem.c_str());
    }
    return 0;
}

}  // namespace nurak::ctl
