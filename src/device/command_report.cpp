/*
 * Builds and checks the 64-byte command reports. CommandReport fills the header fields and payload
 * and keeps bytes 1 and 2 as a checksum over bytes 3 onward. CheckReply uses the two command lists
 * to decide whether a received report answers a request, and FormatReportHex renders a report for
 * the trace.
 */
#include "device/command_report.h"

#include <algorithm>

namespace nurak {

// Only the report id and command are set; the checksum stays zero until SetChunk or UpdateChecksum
// runs.
CommandReport::CommandReport(uint8_t command) {
    bytes[0] = kCommandReportId;
    bytes[3] = command;
}

// The offset is stored low byte first: 312 (0x0138) puts 0x38 in byte 5 and 0x01 in byte 6.
// Payload past the chunk limit is dropped, and an empty payload leaves the payload bytes as they
// were.
void CommandReport::SetChunk(uint8_t length, uint16_t offset, std::span<const uint8_t> payload) {
    bytes[4] = length;
    bytes[5] = static_cast<uint8_t>(offset & 0xFF);
    bytes[6] = static_cast<uint8_t>(offset >> 8);
    const size_t n = std::min(payload.size(), kMaxChunk);
    std::copy_n(payload.begin(), n, bytes.begin() + kPayloadOffset);
    UpdateChecksum();
}

void CommandReport::UpdateChecksum() {
    const uint16_t sum = ReportChecksum(bytes);
    bytes[1] = static_cast<uint8_t>(sum & 0xFF);
    bytes[2] = static_cast<uint8_t>(sum >> 8);
}

bool CommandHasChunk(uint8_t command) {
    switch (command) {
        case kCmdReadDeviceInfo:
        case kCmdReadParameters:
        case kCmdWriteParameters:
        case kCmdReadKeyTable:
        case kCmdWriteKeyTable:
        case kCmdLightFrame:
        case kCmdWriteMacroData:
        case kCmdWriteRecoilData:
        case kCmdReadStatus:
        case kCmdReadPerKeyTable:
            return true;
        default:
            return false;
    }
}

bool CommandReadsData(uint8_t command) {
    switch (command) {
        case kCmdReadDeviceInfo:
        case kCmdReadParameters:
        case kCmdReadKeyTable:
        case kCmdReadStatus:
        case kCmdReadPerKeyTable:
        case kCmdProbe:
            return true;
        default:
            return false;
    }
}

// Checks run in order: too short to hold the status byte, then another command, then another
// length or offset for chunked commands, and last whether a successful read brought the bytes it
// asked for.
ReplyVerdict CheckReply(std::span<const uint8_t, kCommandReportSize> request,
                        std::span<const uint8_t> reply) {
    constexpr size_t kStatusByte = 7;
    if (reply.size() <= kStatusByte) return ReplyVerdict::Short;
    const uint8_t command = request[3];
    if (reply[3] != command) return ReplyVerdict::OtherCommand;
    if (CommandHasChunk(command)) {
        if (reply[4] != request[4]) return ReplyVerdict::OtherLength;
        if (reply[5] != request[5] || reply[6] != request[6]) return ReplyVerdict::OtherOffset;
    }
    // A refusal carries no data; an answer to a read must hold what was asked for.
    if (CommandReadsData(command) && StatusResult(reply[kStatusByte]) == kResultOk) {
        // A probe asks for one byte; a chunked read asks for its length, capped at the chunk
        // limit.
        const size_t asked = command == kCmdProbe ? 1 : std::min<size_t>(request[4], kMaxChunk);
        if (reply.size() < kPayloadOffset + asked) return ReplyVerdict::Short;
    }
    return ReplyVerdict::Answer;
}

const char* ReplyVerdictName(ReplyVerdict verdict) {
    switch (verdict) {
        case ReplyVerdict::Answer:
            return "answer";
        case ReplyVerdict::Short:
            return "short report";
        case ReplyVerdict::OtherCommand:
            return "echo of another command";
        case ReplyVerdict::OtherLength:
            return "echo of another length";
        case ReplyVerdict::OtherOffset:
            return "echo of another offset";
    }
    return "?";
}

uint16_t ReportChecksum(std::span<const uint8_t, kCommandReportSize> report) {
    uint32_t sum = 0;
    // Summing starts at byte 3, so the checksum bytes never count themselves; a sum of 300 is
    // stored as 0x2C then 0x01.
    for (size_t i = 3; i < kCommandReportSize; ++i) sum += report[i];
    return static_cast<uint16_t>(sum & 0xFFFF);
}

std::string FormatReportHex(std::span<const uint8_t, kCommandReportSize> report) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64 * 3 + 40);
    for (size_t line = 0; line < 2; ++line) {
        for (size_t i = 0; i < 32; ++i) {
            // Each line holds 32 bytes; groups of four are split by three spaces before bytes 4, 8
            // and 12 and by two spaces from byte 16 on.
            if (i > 0) {
                if (i % 4 != 0) out += ' ';
                else out += i <= 12 ? "   " : "  ";
            }
            const uint8_t b = report[line * 32 + i];
            out += kDigits[b >> 4];
            out += kDigits[b & 0xF];
        }
        out += '\n';
    }
    return out;
}

}  // namespace nurak
