// Judges the input's tail as a device reply to a request built from its head:
// [command] [length] [offset low] [offset high] [reply bytes...]. Whatever the
// bytes, a reply taken as the answer carries the status byte, the request's
// echoes and the data a read asked for, so the channel never reads past it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "device/command_report.h"

using namespace nurak;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    CommandReport request(data[0]);
    request.SetChunk(data[1], static_cast<uint16_t>(data[2] | data[3] << 8));
    const std::span<const uint8_t> reply(data + 4, size - 4);

    const ReplyVerdict verdict = CheckReply(request.bytes, reply);
    if (ReplyVerdictName(verdict)[0] == '?') std::abort();
    if (verdict != ReplyVerdict::Answer) return 0;

    if (reply.size() < kPayloadOffset) std::abort();
    if (reply[3] != request.command()) std::abort();
    if (CommandHasChunk(request.command()) &&
        !std::equal(reply.begin() + 4, reply.begin() + 7, request.bytes.begin() + 4))
        std::abort();
    const int status = StatusResult(reply[7]);
    if (status != kResultOk && status != kResultStatusFF && status != kResultStatusFE) std::abort();
    if (status == kResultOk && CommandReadsData(request.command())) {
        // What the chunk loop copies out of the reply.
        const size_t asked =
            request.command() == kCmdProbe ? 1 : std::min<size_t>(request.bytes[4], kMaxChunk);
        const auto chunk = reply.subspan(kPayloadOffset, asked);  // within the reply, or the check failed
        volatile uint8_t sink = 0;
        for (uint8_t b : chunk) sink = sink ^ b;
        (void)sink;
    }
    return 0;
}
