// nurakctl info: the device information record of a mouse.
#include <cstdio>

#include "commands.h"

namespace nurak::ctl {

int RunInfo(const Args& args) {
    OptionReader options(args.words);
    const bool json = options.Flag("--json");
    const auto rest = options.Positionals();
    if (rest.size() > 1) throw UsageError("info takes at most one PATH");
    // With no PATH the command interface of the first mouse found is used; more than one
    // positional argument is refused before any device is opened.
    const std::string path = rest.empty() ? FindMouseCommandPath(args.root) : rest[0];

    DeviceCommandChannel channel(args.root);
    OpenChannel(channel, path);
    uint8_t record[DeviceCommandChannel::kDeviceInfoSize] = {};
    Check(channel.Begin(), "begin", channel);
    // The sequence is closed even when the read fails, so the device is not left inside it.
    const int read = channel.ReadDeviceInfo(record);
    const int end = channel.End();
    // The read result is checked before the End result, so when both fail the read error is the
    // one reported.
    Check(read, "read device information", channel);
    Check(end, "end", channel);
    channel.SetOpened(false);
    channel.device().Close();

    // Fields sit at fixed offsets in the record; bytes 7 and 8 are not decoded here and appear
    // only in the raw hex.
    const unsigned keys = record[5];
    // Memory is kept in 128-byte units, so a byte of 4 prints as 512.
    const unsigned memory = record[6] * 128u;
    // The two-byte fields are little-endian, and << binds tighter than |, so bytes 0x34 at [9] and
    // 0x12 at [10] give 0x1234.
    const unsigned sensor = record[9] | record[10] << 8;
    const unsigned step = record[11];
    const unsigned sliderMax = record[12] | record[13] << 8;
    const unsigned dpiMin = record[14] | record[15] << 8;
    const std::string raw = HexBytes(record);
    if (json) {
        std::printf("{\"path\":%s,\"keys\":%u,\"memory_bytes\":%u,\"sensor\":%u,\"dpi_step\":%u,"
                    "\"slider_max\":%u,\"dpi_min\":%u,\"raw\":\"%s\"}\n",
                    JsonString(path).c_str(), keys, memory, sensor, step, sliderMax, dpiMin, raw.c_str());
    } else {
        // The text form shows the sensor in hex through Hex4, while the JSON form gives it as a
        // decimal number.
        std::printf("path          %s\nkeys          %u\nmemory bytes  %u\nsensor        %s\n"
                    "DPI step      %u\nslider max    %u\nDPI minimum   %u\nrecord        %s\n",
                    path.c_str(), keys, memory, Hex4(sensor).c_str(), step, sliderMax, dpiMin, raw.c_str());
    }
    return 0;
}

}  // namespace nurak::ctl
