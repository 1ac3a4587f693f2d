#pragma once

// The 34-byte device information record (command 3) as named fields.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/result.h"

namespace nurak {

struct DeviceInfoBlock {
    static constexpr size_t kSize = 34;
    static constexpr uint32_t kMemoryUnitBytes = 128;
    static constexpr uint32_t kBytesPerKey = 3;

    std::array<uint8_t, kSize> raw{};  // the record as read
    uint8_t keyCount = 0;              // byte 5: entries of the key table
    uint8_t memoryUnits = 0;           // byte 6: macro and recoil memory, in units of 128 bytes
    uint16_t sensor = 0;               // bytes 9-10
    uint8_t dpiStep = 0;               // byte 11
    uint16_t sliderMax = 0;            // bytes 12-13: largest DPI code the slider offers
    uint16_t dpiMin = 0;               // bytes 14-15

    uint32_t MemoryBytes() const { return uint32_t{memoryUnits} * kMemoryUnitBytes; }
    uint32_t KeyTableBytes() const { return uint32_t{keyCount} * kBytesPerKey; }

    // The fields as the record states them, judged by nothing: for showing a
    // record, never for working with one.
    static DeviceInfoBlock Decode(std::span<const uint8_t, kSize> bytes);

    // A record to work with. Refuses a record of the wrong size and one whose
    // key table would not fit the 512 bytes a key table transfer can hold.
    // The DPI fields are judged by the rules of the sensor that uses them.
    static Result<DeviceInfoBlock> Parse(std::span<const uint8_t> bytes);

    // Why Parse refuses this record, or an empty text.
    std::string Problem() const;

    bool operator==(const DeviceInfoBlock&) const = default;
};

}  // namespace nurak
