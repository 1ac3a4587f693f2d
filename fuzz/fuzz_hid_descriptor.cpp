// Parses the input as a report descriptor and, when it parses, builds the
// decoding tables HidDevice::Open builds and decodes reports built from the
// input's tail with every collection, report type, report id and usage the
// descriptor declares. The tables must stay within their bounds, and the
// one-pass decoder must agree with GetUsages.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "device/hid_descriptor.h"
#include "device/hid_device.h"

using namespace nurak::hid;

namespace {

// What Open builds for a report type, checked against its bounds.
std::vector<nurak::HidData> BuildTables(const Collection& c, ReportType type) {
    std::vector<nurak::HidData> entries;
    nurak::BuildHidData(c, type, entries);
    size_t slots = 0;
    for (const nurak::HidData& d : entries) {
        if (d.usages.size() != d.maxUsageListLength) __builtin_trap();
        if (d.isButton && d.maxUsageListLength > MaxUsageListLength(c, type, d.usagePage)) __builtin_trap();
        slots += d.usages.size();
    }
    if (entries.size() > 8192 || slots > 65536) __builtin_trap();
    return entries;
}

void DecodeAll(const Collection& c, ReportType type, std::span<const uint8_t> report,
               std::vector<nurak::HidData>& entries) {
    std::vector<uint16_t> usages;
    const int t = static_cast<int>(type);
    const UsageDecoder decoder(c, type, report);
    for (const ButtonCaps& b : c.buttonCaps[t]) {
        (void)MaxUsageListLength(c, type, b.usagePage);
        const uint32_t status = GetUsages(c, type, b.usagePage, report, usages);
        std::span<const uint16_t> decoded;
        if (decoder.Get(b.usagePage, decoded) != status ||
            !std::equal(decoded.begin(), decoded.end(), usages.begin(), usages.end()))
            __builtin_trap();
        // Keep gives the first usages of the capability's range, in order.
        std::vector<uint16_t> inRange;
        for (uint16_t u : usages)
            if (u >= b.usageMin && u <= b.usageMax && inRange.size() < 4) inRange.push_back(u);
        uint16_t kept[4];
        const size_t n = decoder.Keep(b.usagePage, b.usageMin, b.usageMax, kept);
        if (!std::equal(kept, kept + n, inRange.begin(), inRange.end())) __builtin_trap();
    }
    if (!report.empty())
        (void)nurak::HidDevice::UnpackInputReport(entries.data(), entries.size(), report.data(),
                                                  static_cast<uint32_t>(report.size()), type, c);
    for (const ValueCaps& v : c.valueCaps[t]) {
        uint32_t raw = 0;
        int32_t scaled = 0;
        (void)GetUsageValue(c, type, v.usagePage, v.usageMin, report, raw);
        (void)GetScaledUsageValue(c, type, v.usagePage, v.usageMax, report, scaled);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    ReportDescriptor d;
    std::string error;
    if (!ParseReportDescriptor(input, d, &error)) return 0;

    std::vector<uint8_t> report;
    const uint16_t* lengths[kReportTypeCount] = {nullptr, nullptr, nullptr};
    for (const Collection& c : d.collections) {
        lengths[0] = &c.caps.inputReportByteLength;
        lengths[1] = &c.caps.outputReportByteLength;
        lengths[2] = &c.caps.featureReportByteLength;
        for (int t = 0; t < kReportTypeCount; ++t) {
            std::vector<nurak::HidData> entries = BuildTables(c, static_cast<ReportType>(t));
            const size_t length = *lengths[t];
            if (length == 0) continue;
            // The report body is the input's tail, repeated when the input is shorter.
            report.assign(length, 0);
            for (size_t i = 0; i < length; ++i) report[i] = input[size - 1 - (i % size)];
            std::vector<uint8_t> ids = c.reportIds;
            if (ids.empty()) ids.push_back(0);
            for (uint8_t id : ids) {
                report[0] = id;
                DecodeAll(c, static_cast<ReportType>(t), report, entries);
                // One byte short: every call must refuse, not read past the end.
                DecodeAll(c, static_cast<ReportType>(t), std::span(report).first(length - 1), entries);
            }
        }
    }
    return 0;
}
