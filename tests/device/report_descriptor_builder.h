/*
 * Builds HID short items by OR-ing a tag-and-type prefix with a two-bit size code, then appending
 * that many data bytes low byte first. The named methods only fix the prefix and pick the width.
 * Every method returns the builder so calls chain, and bytes collects the items in call order.
 */
#pragma once

// Builds report descriptors item by item for tests.

#include <cstdint>
#include <vector>

namespace nurak::hid {

// Main item flags.
constexpr uint32_t kArray = 0x00;
constexpr uint32_t kConst = 0x01;
constexpr uint32_t kVar = 0x02;
constexpr uint32_t kRel = 0x04;
constexpr uint32_t kNull = 0x40;

// Emits report descriptor items; each call appends one item with the
// smallest data size that holds the value.
class Desc {
  public:
    std::vector<uint8_t> bytes;

    Desc& Raw(const std::vector<uint8_t>& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    Desc& Item(uint8_t tagType, uint32_t value, int size) {
        // The size code has two bits, and code 3 means four data bytes, so size 4 is written as 3;
        // Item(0x08, 0x00010002, 4) gives 0x0B, 0x02, 0x00, 0x01, 0x00.
        bytes.push_back(static_cast<uint8_t>(tagType | (size == 4 ? 3 : size)));
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    Desc& Unsigned(uint8_t tagType, uint32_t v) {
        return Item(tagType, v, v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : 4);
    }
    Desc& Signed(uint8_t tagType, int64_t v) {
        // The width follows the signed range so the sign survives truncation: -1 is one byte 0xFF,
        // but 200 needs two (0xC8, 0x00), since 0xC8 alone reads as -56.
        const int size = (v >= -128 && v <= 127) ? 1 : (v >= -32768 && v <= 32767) ? 2 : 4;
        return Item(tagType, static_cast<uint32_t>(v), size);
    }

    Desc& Input(uint32_t flags) { return Unsigned(0x80, flags); }
    Desc& Output(uint32_t flags) { return Unsigned(0x90, flags); }
    Desc& Feature(uint32_t flags) { return Unsigned(0xB0, flags); }
    Desc& Collection(uint8_t type = 1) { return Unsigned(0xA0, type); }
    // End, Push and Pop carry no data, so their size code is 0.
    Desc& End() { return Item(0xC0, 0, 0); }

    Desc& UsagePage(uint32_t p) { return Unsigned(0x04, p); }
    Desc& LogicalMin(int64_t v) { return Signed(0x14, v); }
    Desc& LogicalMax(int64_t v) { return Signed(0x24, v); }
    Desc& PhysicalMin(int64_t v) { return Signed(0x34, v); }
    Desc& PhysicalMax(int64_t v) { return Signed(0x44, v); }
    Desc& ReportSize(uint32_t v) { return Unsigned(0x74, v); }
    Desc& ReportId(uint32_t v) { return Unsigned(0x84, v); }
    Desc& ReportCount(uint32_t v) { return Unsigned(0x94, v); }
    Desc& Push() { return Item(0xA4, 0, 0); }
    Desc& Pop() { return Item(0xB4, 0, 0); }

    Desc& Usage(uint32_t u) { return Unsigned(0x08, u); }
    // Always four bytes, even for a small value, so the upper half can carry a usage page.
    Desc& ExtendedUsage(uint32_t u) { return Item(0x08, u, 4); }
    Desc& UsageMin(uint32_t u) { return Unsigned(0x18, u); }
    Desc& UsageMax(uint32_t u) { return Unsigned(0x28, u); }
    Desc& Delimiter(bool open) { return Item(0xA8, open ? 1 : 0, 1); }
};

}  // namespace nurak::hid
