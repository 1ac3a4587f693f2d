/*
 * Turns the 34-byte device information record into named fields and refuses records that cannot be
 * worked with. Decode reads the fields unjudged, Problem names the refusal reason, and Parse
 * checks the size, decodes, and then applies Problem.
 */
#include "device/device_info_block.h"

#include "device/command_channel.h"

namespace nurak {

namespace {

// Little-endian: 0x10 at `at` and 0x27 at `at + 1` give 0x2710, which is 10000.
uint16_t Little16(std::span<const uint8_t, DeviceInfoBlock::kSize> b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

DeviceInfoBlock DeviceInfoBlock::Decode(std::span<const uint8_t, kSize> bytes) {
    DeviceInfoBlock info;
    // The raw copy takes part in the defaulted ==, so records that differ in any byte compare
    // unequal.
    std::copy(bytes.begin(), bytes.end(), info.raw.begin());
    info.keyCount = bytes[5];
    info.memoryUnits = bytes[6];
    info.sensor = Little16(bytes, 9);
    info.dpiStep = bytes[11];
    info.sliderMax = Little16(bytes, 12);
    info.dpiMin = Little16(bytes, 14);
    return info;
}

std::string DeviceInfoBlock::Problem() const {
    // Example: 200 keys need a 600-byte key table, which is refused when above kMaxImageSize.
    // keyCount is one byte, so the largest table is 255 × 3 = 765 bytes.
    if (KeyTableBytes() > DeviceCommandChannel::kMaxImageSize)
        return "the device reports " + std::to_string(keyCount) + " keys: a key table of " +
               std::to_string(KeyTableBytes()) + " bytes exceeds the " +
               std::to_string(DeviceCommandChannel::kMaxImageSize) + " bytes a key table can hold";
    return {};
}

Result<DeviceInfoBlock> DeviceInfoBlock::Parse(std::span<const uint8_t> bytes) {
    if (bytes.size() != kSize)
        return Fail("the device information record is " + std::to_string(bytes.size()) + " bytes long, not " +
                    std::to_string(kSize));
    // first<kSize>() is sound here because the size was just checked.
    DeviceInfoBlock info = Decode(bytes.first<kSize>());
    if (std::string problem = info.Problem(); !problem.empty()) return Fail(std::move(problem));
    return info;
}

}  // namespace nurak
