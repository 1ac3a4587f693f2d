/*
 * Checks how DeviceInfoBlock turns a fixed-size raw record into named fields and derived sizes.
 * Parse checks the record's length and the size of its key table, and returns either the block or
 * an error. Decode decodes even a record that Parse refuses, and Problem gives the reason for the
 * refusal.
 */
#include "device/device_info_block.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace nurak {
namespace {

TEST(DeviceInfoBlock, NamedFieldsComeFromTheirBytes) {
    std::array<uint8_t, DeviceInfoBlock::kSize> raw{};
    // Because every byte is distinct, a field read from the wrong offset shows up as a wrong
    // value.
    std::iota(raw.begin(), raw.end(), uint8_t{0x40});  // every byte differs
    raw[5] = 8;
    raw[6] = 0x20;
    raw[9] = 0x27;
    raw[10] = 0x33;
    raw[11] = 100;
    raw[12] = 91;
    raw[13] = 0;
    // Two-byte fields are little-endian: bytes 9 and 10 give sensor 0x3327, and bytes 14 and 15
    // give dpiMin 0x01C8.
    raw[14] = 0xC8;
    raw[15] = 0x01;
    const auto parsed = DeviceInfoBlock::Parse(raw);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const DeviceInfoBlock& info = *parsed;
    EXPECT_EQ(info.raw, raw);
    EXPECT_EQ(info.keyCount, 8);
    EXPECT_EQ(info.memoryUnits, 0x20);
    // memoryUnits 0x20 is 32 units of 128 bytes, or 4096. Eight keys at 3 bytes each take 24.
    EXPECT_EQ(info.MemoryBytes(), 4096u);
    EXPECT_EQ(info.KeyTableBytes(), 24u);
    EXPECT_EQ(info.sensor, 0x3327);
    EXPECT_EQ(info.dpiStep, 100);
    EXPECT_EQ(info.sliderMax, 91);
    EXPECT_EQ(info.dpiMin, 0x1C8);
    EXPECT_EQ(info, DeviceInfoBlock::Decode(raw));
    // The largest memory size does not wrap.
    raw[6] = 0xFF;
    EXPECT_EQ(DeviceInfoBlock::Decode(raw).MemoryBytes(), 255u * 128u);
}

TEST(DeviceInfoBlock, HostileRecordsAreRefusedWithAReason) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* refusal;  // nullptr: accepted
    };
    // A kSize record that is all 0xFF except the key count at byte 5, so the key count is the only
    // thing that decides.
    auto record = [](uint8_t keys) {
        std::vector<uint8_t> r(DeviceInfoBlock::kSize, 0xFF);
        r[5] = keys;
        return r;
    };
    // At 3 bytes a key, 170 keys take 510 of the 512 allowed bytes and 171 keys take 513. A length
    // other than 34 is refused whatever it holds.
    const Case cases[] = {
        {"170 keys fill 510 bytes", record(170), nullptr},
        {"171 keys need 513 bytes", record(171), "171 keys: a key table of 513 bytes exceeds the 512 bytes"},
        {"255 keys", record(255), "765 bytes"},
        {"no keys", record(0), nullptr},
        {"too short", std::vector<uint8_t>(33, 0), "33 bytes long, not 34"},
        {"too long", std::vector<uint8_t>(64, 0), "64 bytes long, not 34"},
        {"empty", {}, "0 bytes long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = DeviceInfoBlock::Parse(c.bytes);
        if (c.refusal == nullptr) {
            ASSERT_TRUE(parsed.ok()) << parsed.error();
            EXPECT_EQ(parsed->Problem(), "");
        } else {
            ASSERT_FALSE(parsed.ok());
            EXPECT_NE(parsed.error().find(c.refusal), std::string::npos) << parsed.error();
        }
    }
    // What Parse refuses, Decode still shows, with the reason at hand.
    const auto hostile = record(200);
    // Decode takes exactly kSize bytes, so the vector is viewed through a fixed-extent span.
    const DeviceInfoBlock shown = DeviceInfoBlock::Decode(
        std::span<const uint8_t, DeviceInfoBlock::kSize>(hostile.data(), DeviceInfoBlock::kSize));
    EXPECT_EQ(shown.keyCount, 200);
    EXPECT_NE(shown.Problem().find("200 keys"), std::string::npos);
}

}  // namespace
}  // namespace nurak
