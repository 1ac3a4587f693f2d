#pragma once

// Report descriptors crafted to cost as much as the kernel's 4096 bytes
// allow, for the bound tests and the benchmarks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "report_descriptor_builder.h"

namespace nurak::hid {

inline constexpr size_t kKernelLimit = 4096;  // the largest descriptor the kernel hands out

// `head`, then `unit(0)`, `unit(1)`, ... for as long as the whole still fits
// in `limit` bytes with `tail` after it, or until a unit comes back empty.
inline std::vector<uint8_t> Fill(const Desc& head, const std::function<std::vector<uint8_t>(int)>& unit,
                                 const std::vector<uint8_t>& tail, size_t limit = kKernelLimit) {
    std::vector<uint8_t> out = head.bytes;
    for (int i = 0;; ++i) {
        const std::vector<uint8_t> next = unit(i);
        if (next.empty() || out.size() + next.size() + tail.size() > limit) break;
        out.insert(out.end(), next.begin(), next.end());
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

inline std::vector<uint8_t> Repeat(const std::vector<uint8_t>& bytes, size_t times) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

inline Desc VendorCollection() {
    Desc d;
    d.UsagePage(0xFF00).Usage(0x01).Collection(1);
    return d;
}

// A full 16-bit usage range.
inline const std::vector<uint8_t> kFullRange = {0x19, 0x00, 0x2A, 0xFF, 0xFF};
inline const std::vector<uint8_t> kInputVar = {0x81, 0x02};
inline const std::vector<uint8_t> kInputArray = {0x81, 0x00};
inline const std::vector<uint8_t> kEnd = {0xC0};

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A unit of Fill: `items` under Report ID i + 1, for ids 1 to 255.
inline std::function<std::vector<uint8_t>(int)> InEveryReportId(const std::vector<uint8_t>& items) {
    return [items](int i) {
        if (i >= 255) return std::vector<uint8_t>{};
        return Cat({{0x85, static_cast<uint8_t>(i + 1)}, items});
    };
}

struct HostileDescriptor {
    const char* name;
    std::vector<uint8_t> bytes;
    bool parses;  // within the kernel's limits and well formed
};

// Descriptors that declare as much as their bytes allow: huge usage ranges,
// Report Count 65535, thousands of main items, collections and usages, stack
// and long-item abuse, and a few that must be refused.
inline std::vector<HostileDescriptor> HostileDescriptors() {
    std::vector<HostileDescriptor> cases;

    // Single-bit buttons each declaring all 65536 usages: ~580 capabilities.
    cases.push_back({"full-range buttons of one field each",
                     Fill(
                         VendorCollection().LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(1),
                         [](int) {
                             return Cat({kFullRange, kInputVar});
                         },
                         kEnd),
                     true});

    // Report Count 65535 of 1 bit, two items per report id, in every id.
    cases.push_back({"65535 one-bit fields per item in every report id",
                     Fill(VendorCollection().LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(65535),
                          InEveryReportId(Cat({kFullRange, kInputVar, kFullRange, kInputVar})), kEnd),
                     true});

    // Arrays of 8192 16-bit slots over every usage, in every report id.
    cases.push_back(
        {"full-range arrays of 8192 slots in every report id",
         Fill(VendorCollection().LogicalMin(0).LogicalMax(0xFFFF).ReportSize(16).ReportCount(8192),
              InEveryReportId(Cat({kFullRange, kInputArray})), kEnd),
         true});

    // 32-bit values, 4096 of them per item, each item declaring 65536 usages.
    cases.push_back(
        {"full-range 32-bit values in every report id",
         Fill(VendorCollection().LogicalMin(0).LogicalMax(0x7FFFFFFF).ReportSize(32).ReportCount(4096),
              InEveryReportId(Cat({kFullRange, kInputVar})), kEnd),
         true});

    // Hundreds of value items whose ranges give 8192 entries and more.
    cases.push_back({"600 value ranges of 16 fields",
                     Fill(
                         VendorCollection().LogicalMin(0).LogicalMax(0x7F).ReportSize(8).ReportCount(16),
                         [](int) {
                             return Cat({{0x19, 0x01, 0x29, 0x10}, kInputVar});
                         },
                         kEnd),
                     true});

    // Report Count 65535 of 32 bits is past any report; the parser says so.
    cases.push_back(
        {"65535 fields of 32 bits",
         Cat({VendorCollection().ReportSize(32).ReportCount(65535).bytes, kFullRange, kInputVar, kEnd}),
         false});

    // One array main item with thousands of one-byte usages (Usage 0 without data).
    cases.push_back({"one array of 4000 usages",
                     Fill(
                         VendorCollection().LogicalMin(0).LogicalMax(0xFFFF).ReportSize(16).ReportCount(8192),
                         [](int) { return std::vector<uint8_t>{0x08}; }, Cat({kInputArray, kEnd})),
                     true});

    // One variable main item with thousands of usages and 65535 fields.
    cases.push_back({"one variable item of 4000 usages",
                     Fill(
                         VendorCollection().LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(65535),
                         [](int i) {
                             return std::vector<uint8_t>{0x09, static_cast<uint8_t>(i)};
                         },
                         Cat({kInputVar, kEnd})),
                     true});

    // Bare main items repeating the globals: one capability each.
    cases.push_back({"2000 main items",
                     Fill(
                         VendorCollection().LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(1),
                         [](int) { return kInputVar; }, kEnd),
                     true});

    // Four-byte usages on a different page each, all in one array.
    cases.push_back({"one array over 800 usage pages",
                     Fill(
                         VendorCollection().LogicalMin(0).LogicalMax(0xFFFF).ReportSize(16).ReportCount(8192),
                         [](int i) {
                             return std::vector<uint8_t>{0x0B, 0x01, 0x00, static_cast<uint8_t>(i),
                                                         static_cast<uint8_t>(i >> 8)};
                         },
                         Cat({kInputArray, kEnd})),
                     true});

    // 255 top-level collections, each with full-range buttons.
    {
        Desc head;
        head.LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(64);
        std::vector<uint8_t> bytes = head.bytes;
        for (int i = 0; i < 255; ++i) {
            const auto unit = Cat({{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01}, kFullRange, kInputVar, kEnd});
            bytes.insert(bytes.end(), unit.begin(), unit.end());
        }
        cases.push_back({"255 top-level collections", bytes, true});
    }

    // 1300 nested collections, full-range buttons at the bottom.
    cases.push_back(
        {"1300 nested collections",
         Cat({VendorCollection().LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(65535).bytes,
              Repeat({0xA1, 0x00}, 1300), kFullRange, kInputVar, Repeat(kEnd, 1301)}),
         true});

    // The global stack pushed to its limit and popped around every field.
    cases.push_back({"push and pop around every field",
                     Fill(
                         VendorCollection().LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(256),
                         [](int) {
                             return Cat({Repeat({0xA4}, 32), kFullRange, kInputVar, Repeat({0xB4}, 32)});
                         },
                         kEnd),
                     true});

    // Long items of 255 data bytes between the fields.
    cases.push_back(
        {"long items",
         Fill(
             VendorCollection().LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(1024),
             [](int) {
                 return Cat({{0xFE, 0xFF, 0x10}, std::vector<uint8_t>(255, 0x81), kFullRange, kInputVar});
             },
             kEnd),
         true});

    // Items whose data would run past the end.
    cases.push_back({"long item past the end",
                     Cat({VendorCollection().bytes, {0xFE, 0xFF, 0x10}, std::vector<uint8_t>(200, 0)}),
                     false});
    cases.push_back({"short item past the end",
                     Cat({Fill(
                              VendorCollection().ReportSize(1).ReportCount(1),
                              [](int) {
                                  return Cat({kFullRange, kInputVar});
                              },
                              {}, kKernelLimit - 2),
                          {0x27, 0xFF}}),
                     false});

    // One byte more than the kernel ever hands out, each item fine on its own.
    cases.push_back(
        {"4097 bytes",
         Fill(
             VendorCollection().LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(1),
             [](int) { return std::vector<uint8_t>{0x08}; }, Cat({kInputVar, kEnd}), kKernelLimit + 1),
         false});
    return cases;
}

}  // namespace nurak::hid
