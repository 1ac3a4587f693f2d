/*
 * Checks how a command report is built and judged: the checksum of bytes 3..63 kept low byte first
 * in bytes 1 and 2, and SetChunk placing the length at byte 4, the offset at bytes 5-6 and data
 * from byte 8 over what an earlier chunk left. It also covers the hex dump used for tracing, the
 * mapping of status bytes to results, and CheckReply's verdict on a reply against its request.
 */
#include "device/command_report.h"

#include <gtest/gtest.h>

#include <numeric>

namespace nurak {
namespace {

// With no data the sum of bytes 3..63 is the command value alone, so the low byte is 0x01, 0xAA or
// 0x02 and the high byte stays 0; byte 0 is always the report id 4.
TEST(CommandReport, ChecksumOfCommandsWithoutData) {
    struct Case {
        uint8_t command;
        uint8_t low, high;
    };
    for (const Case c : {Case{kCmdBegin, 0x01, 0x00}, Case{kCmdProbe, 0xAA, 0x00}, Case{kCmdEnd, 0x02, 0x00}}) {
        CommandReport r(c.command);
        r.UpdateChecksum();
        EXPECT_EQ(r.bytes[0], 4);
        EXPECT_EQ(r.bytes[1], c.low) << int(c.command);
        EXPECT_EQ(r.bytes[2], c.high) << int(c.command);
    }
}

// Command 0 plus 200 and 100 sums to 300 = 0x012C, stored as 0x2C in byte 1 and 0x01 in byte 2.
TEST(CommandReport, ChecksumCarriesIntoTheHighByte) {
    CommandReport r(0);
    // Bytes 3..63 summing to 300.
    r.bytes[10] = 200;
    r.bytes[63] = 100;
    r.UpdateChecksum();
    EXPECT_EQ(r.bytes[1], 0x2C);
    EXPECT_EQ(r.bytes[2], 0x01);
}

// Every byte is 0xFF, but only the 61 bytes 3..63 count: 61 * 255 = 15555 = 0x3CC3, so byte 1 must
// be 0xC3 and byte 2 0x3C.
TEST(CommandReport, ChecksumIgnoresBytesZeroToTwoAndWrapsAt16Bits) {
    CommandReport r(0);
    r.bytes.fill(0xFF);
    r.UpdateChecksum();
    const uint32_t sum = 61u * 0xFF;  // bytes 3..63
    EXPECT_EQ(r.bytes[1], sum & 0xFF);
    EXPECT_EQ(r.bytes[2], (sum >> 8) & 0xFF);
}

// Offset 256 is stored as 0x00, 0x01; the second call at 312 = 0x0138 writes 29 bytes from byte 8
// and leaves bytes 37..63 as data[29..55]. ReportChecksum matching bytes 1 and 2 without
// UpdateChecksum shows SetChunk also refreshes the checksum.
TEST(CommandReport, ShorterChunkKeepsTheBytesOfThePreviousOne) {
    std::vector<uint8_t> data(85);
    std::iota(data.begin(), data.end(), uint8_t{1});
    CommandReport r(kCmdWriteParameters);
    r.SetChunk(56, 256, {data.data(), 56});
    EXPECT_EQ(r.bytes[4], 56);
    EXPECT_EQ(r.bytes[5], 0x00);
    EXPECT_EQ(r.bytes[6], 0x01);
    r.SetChunk(29, 312, {data.data() + 56, 29});
    EXPECT_EQ(r.bytes[5], 0x38);
    EXPECT_EQ(r.bytes[6], 0x01);
    for (size_t i = 0; i < 29; ++i) EXPECT_EQ(r.bytes[8 + i], data[56 + i]);
    for (size_t i = 29; i < 56; ++i) EXPECT_EQ(r.bytes[8 + i], data[i]) << "left over from chunk one at " << i;
    EXPECT_EQ(ReportChecksum(r.bytes), r.bytes[1] | r.bytes[2] << 8);
}

// The dump prints 32 lowercase hex bytes per line, three spaces between the first four groups of
// four and two between the rest, with a newline after each line.
TEST(CommandReport, HexDumpLayout) {
    CommandReport r(kCmdBegin);
    r.UpdateChecksum();
    r.bytes[63] = 0xAB;
    const std::string expected =
        "04 01 00 01   00 00 00 00   00 00 00 00   00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00\n"
        "00 00 00 00   00 00 00 00   00 00 00 00   00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 ab\n";
    EXPECT_EQ(FormatReportHex(r.bytes), expected);
}

// Only 0xFF and 0xFE map to failure codes; the other values tried, 0x00, 0x01 and 0xFD, give
// kResultOk.
TEST(CommandReport, StatusBytesToResults) {
    EXPECT_EQ(StatusResult(0x00), kResultOk);
    EXPECT_EQ(StatusResult(0x01), kResultOk);
    EXPECT_EQ(StatusResult(0xFD), kResultOk);
    EXPECT_EQ(StatusResult(0xFF), kResultStatusFF);
    EXPECT_EQ(StatusResult(0xFE), kResultStatusFE);
}

// A reply is an answer only when it is one: each row changes one thing of the
// device's true answer (command, length and offset echoed, status 0, data).
TEST(CheckReply, JudgesRepliesAgainstTheirRequest) {
    struct Case {
        const char* name;
        uint8_t command, length;
        uint16_t offset;
        size_t received;       // bytes that arrived
        int changedByte = -1;  // flipped in the true answer
        uint8_t status = 0;
        ReplyVerdict verdict = ReplyVerdict::Answer;
    };
    // A reply needs 8 bytes to reach its status; a successful read also needs its data, 8 + 34
    // bytes for 34, while a refused read or a length past one chunk needs no more. A short report
    // is Short even when its command byte is wrong, and the checksum and report id are not
    // checked.
    const Case cases[] = {
        {"read answered", kCmdReadParameters, 56, 128, 64},
        {"write answered", kCmdWriteParameters, 29, 312, 64},
        {"begin answered", kCmdBegin, 0, 0, 64},
        {"status byte is the last byte", kCmdBegin, 0, 0, 8},
        {"no status byte", kCmdBegin, 0, 0, 7, -1, 0, ReplyVerdict::Short},
        {"nothing at all", kCmdWriteParameters, 4, 0, 0, -1, 0, ReplyVerdict::Short},
        {"id only", kCmdWriteParameters, 4, 0, 1, -1, 0, ReplyVerdict::Short},
        {"read without its data", kCmdReadDeviceInfo, 34, 0, 8 + 33, -1, 0, ReplyVerdict::Short},
        {"read with just its data", kCmdReadDeviceInfo, 34, 0, 8 + 34},
        {"refused read carries no data", kCmdReadDeviceInfo, 34, 0, 8, -1, 0xFF},
        {"read asking past a chunk", kCmdReadParameters, 200, 0, 64},
        {"probe without its answer byte", kCmdProbe, 0, 0, 8, -1, 0, ReplyVerdict::Short},
        {"stale command echo", kCmdReadParameters, 56, 128, 64, 3, 0, ReplyVerdict::OtherCommand},
        {"stale echo on a short report", kCmdBegin, 0, 0, 7, 3, 0, ReplyVerdict::Short},
        {"other chunk length", kCmdReadParameters, 56, 128, 64, 4, 0, ReplyVerdict::OtherLength},
        {"other chunk offset, low byte", kCmdWriteKeyTable, 56, 56, 64, 5, 0, ReplyVerdict::OtherOffset},
        {"other chunk offset, high byte", kCmdWriteMacroData, 56, 0x0138, 64, 6, 0,
         ReplyVerdict::OtherOffset},
        {"light frame offset echo", kCmdLightFrame, 21, 0, 64, 5, 0, ReplyVerdict::OtherOffset},
        {"status read length echo", kCmdReadStatus, 6, 0, 64, 4, 0, ReplyVerdict::OtherLength},
        // Commands without a chunk are not known to echo bytes 4-6.
        {"begin with bytes 4-6 set", kCmdBegin, 0, 0, 64, 5},
        {"unknown command", 99, 3, 7, 64, 4},
        // Nothing says the device seals its replies.
        {"checksum bytes", kCmdReadParameters, 56, 128, 64, 1},
        {"report id", kCmdReadParameters, 56, 128, 64, 0},
        {"refusal", kCmdWriteParameters, 56, 960, 64, -1, 0xFF},
    };
    // Each reply starts as a copy of the request with the status at byte 7; a probe also gets 0xFF
    // as its answer byte 8, and received cuts the span to the bytes that arrived.
    for (const Case& c : cases) {
        CommandReport request(c.command);
        request.SetChunk(c.length, c.offset);
        std::array<uint8_t, kCommandReportSize> reply = request.bytes;
        reply[7] = c.status;
        // XOR with 0x01 changes exactly one byte of the otherwise true answer.
        if (c.changedByte >= 0) reply[static_cast<size_t>(c.changedByte)] ^= 0x01;
        if (c.command == kCmdProbe) reply[8] = 0xFF;
        EXPECT_EQ(CheckReply(request.bytes, std::span<const uint8_t>(reply.data(), c.received)), c.verdict)
            << c.name << ": got " << ReplyVerdictName(CheckReply(request.bytes, {reply.data(), c.received}));
    }
}

}  // namespace
}  // namespace nurak
