/*
 * Checks the text form of fault rules read by ParseFaultRule. Each accepted spelling must give the
 * expected kind, command, count, delay, copies and byte size. Each refused spelling must give no
 * rule and a non-empty reason through the error out-parameter.
 */
#include "emulator/faults.h"

#include <gtest/gtest.h>

#include <string>

namespace nurak::emu {
namespace {

TEST(FaultRuleText, ParsesEveryForm) {
    struct Case {
        const char* text;
        FaultKind kind;
        // command and count expect -1 when the spec leaves them out or says any, as "noreply" and
        // "noreply:any:2" show. delayMs stays 0 except for late and flood.
        int command, count, delayMs;
        // Only flood and short rows set these. In "flood:400:5:5:2" the fields run copies 400,
        // delay 5, command 5, count 2. In "short:63:3" bytes is 63 and command 3.
        int copies = 0, bytes = 0;
    };
    // Numbers may be decimal or 0x hex, so "noreply:0x05:3" gives command 5 like "noreply:5", and
    // "garbage:0xAA:1" gives 170.
    const Case cases[] = {
        {"noreply", FaultKind::NoReply, -1, -1, 0},
        {"noreply:5", FaultKind::NoReply, 5, -1, 0},
        {"noreply:0x05:3", FaultKind::NoReply, 5, 3, 0},
        {"noreply:any:2", FaultKind::NoReply, -1, 2, 0},
        {"late:1500", FaultKind::LateReply, -1, -1, 1500},
        {"late:1500:6:1", FaultKind::LateReply, 6, 1, 1500},
        {"stale", FaultKind::StaleEcho, -1, -1, 0},
        {"stale:7", FaultKind::StaleEcho, 7, -1, 0},
        {"status-ff:6", FaultKind::StatusFF, 6, -1, 0},
        {"status-fe:170:2", FaultKind::StatusFE, 170, 2, 0},
        {"garbage", FaultKind::Garbage, -1, -1, 0},
        {"garbage:0xAA:1", FaultKind::Garbage, 170, 1, 0},
        {"unplug-after:3", FaultKind::UnplugAfter, -1, 3, 0},
        {"flood:50:0", FaultKind::Flood, -1, -1, 0, 50},
        {"flood:400:5:5:2", FaultKind::Flood, 5, 2, 5, 400},
        {"short:7", FaultKind::ShortReply, -1, -1, 0, 0, 7},
        {"short:63:3", FaultKind::ShortReply, 3, -1, 0, 0, 63},
        {"wrong-offset", FaultKind::WrongOffset, -1, -1, 0},
        {"wrong-offset:5:1", FaultKind::WrongOffset, 5, 1, 0},
        {"wrong-length:any", FaultKind::WrongLength, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        auto rule = ParseFaultRule(c.text, &error);
        // ASSERT ends the whole test here, so rule is never dereferenced while empty.
        ASSERT_TRUE(rule.has_value()) << error;
        EXPECT_EQ(rule->kind, c.kind);
        EXPECT_EQ(rule->command, c.command);
        EXPECT_EQ(rule->count, c.count);
        EXPECT_EQ(rule->delayMs, c.delayMs);
        EXPECT_EQ(rule->copies, c.copies);
        EXPECT_EQ(rule->bytes, c.bytes);
    }
}

TEST(FaultRuleText, RefusesMalformedSpecsWithAReason) {
    // Each entry breaks a limit the accepted forms show: a command of 256 or -1, a count or
    // unplug-after of 0, short bytes of 0 or 64, flood copies of 0 or over 100000, trailing extra
    // fields, non-numbers, a required number left out, and an upper-case kind.
    const char* bad[] = {
        "",
        "bogus",
        "noreply:",
        "noreply:256",
        "noreply:-1",
        "noreply:5:0",
        "noreply:5:1:9",
        "noreply:x",
        "late",
        "late:abc",
        "late:-5",
        "late:10:6:1:2",
        "status-ff",
        "status-fe:",
        "stale:1:two",
        "unplug-after",
        "unplug-after:x",
        "unplug-after:0",
        "unplug-after:1:2",
        "NOREPLY",
        "flood",
        "flood:10",
        "flood:0:5",
        "flood:100001:0",
        "flood:10:-1",
        "flood:10:5:5:1:2",
        "short",
        "short:0",
        "short:64",
        "short:7:5:1:1",
        "wrong-offset:300",
        "wrong-length:5:0",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(ParseFaultRule(text, &error).has_value());
        // A refusal must also carry a reason, not just an empty optional.
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace nurak::emu
