// nurakctl raw: one framed exchange, for people probing their device.
#include <cstdio>

#include "commands.h"

namespace nurak::ctl {

int RunRaw(const Args& args) {
    OptionReader options(args.words);
    const auto cmd = options.Value("--cmd");
    const auto len = options.Value("--len");
    const auto offset = options.Value("--offset");
    const auto data = options.Value("--data");
    const auto rest = options.Positionals();
    if (!cmd) throw UsageError("raw needs --cmd N");
    // Positionals are the words left after the options above are taken, so only one bare PATH may
    // remain.
    if (rest.size() > 1) throw UsageError("raw takes at most one PATH");

    const auto command = static_cast<uint8_t>(ParseNumber(*cmd, "command", 255));
    const std::vector<uint8_t> payload = data ? ParseHexBytes(*data) : std::vector<uint8_t>{};
    // Too large a payload is refused here, before the device is opened.
    if (payload.size() > kMaxChunk) throw UsageError("--data holds at most 56 bytes");
    // Without --len, the length field is the payload size, so three data bytes give 3. An explicit
    // --len, up to kMaxChunk, is sent as given even if it differs from the payload.
    const auto length = static_cast<uint8_t>(len ? ParseNumber(*len, "length", kMaxChunk) : payload.size());
    const auto at = static_cast<uint16_t>(offset ? ParseNumber(*offset, "offset", 0xFFFF) : 0);
    // Without a PATH, the mouse's command interface is looked up under the same root the channel
    // uses.
    const std::string path = rest.empty() ? FindMouseCommandPath(args.root) : rest[0];

    DeviceCommandChannel channel(args.root);
    DeviceSession session(channel);
    OpenSession(session, path);
    CommandReport report(command);
    report.SetChunk(length, at, payload);
    uint8_t reply[kCommandReportSize] = {};
    uint32_t got = 0;
    // One exchange as given, outside any Begin ... End sequence.
    const int result = channel.Transfer(report.bytes.data(), report.bytes.size(), reply, sizeof reply, &got);
    // The session is closed before either Check below can throw, so a failed exchange or status
    // still closes it.
    session.Close();

    // A busy device was sent nothing: there is no request to show.
    if (result != kResultBusy) std::printf("request\n%s", FormatReportHex(report.bytes).c_str());
    Check(result, "exchange", channel);
    std::printf("reply\n%s", FormatReportHex(std::span<const uint8_t, kCommandReportSize>(reply, kCommandReportSize)).c_str());
    // The echo and status bytes are printed before the status is checked, so a refused command
    // still shows what the device answered.
    std::printf("echo %u  status 0x%02x\n", reply[3], reply[7]);
    Check(StatusResult(reply[7]), "device status");
    return 0;
}

}  // namespace nurak::ctl
