// What hostile report descriptors cost: every descriptor the kernel would
// hand out (at most 4096 bytes) parses, opens and decodes within a small,
// fixed amount of memory, however its counts and ranges multiply.
//
// This program replaces operator new (support/alloc_counter.cpp) to measure
// the bytes held; a ceiling turns a runaway allocation into a failed case
// instead of an exhausted machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "device/hid_descriptor.h"
#include "device/hid_device.h"
#include "hostile_descriptors.h"
#include "one_node_root.h"
#include "support/alloc_counter.h"

namespace nurak {
namespace {

using hid::kKernelLimit;
using nurak::testing::AllocationScope;
using nurak::testing::OneNodeRoot;

// What one parse may hold at its peak, what opening one collection may hold
// (the parse, the kept collection, report buffers and decoding entries), and
// what decoding one report may hold on top. Real descriptors need a few KiB to
// a few tens of KiB.
constexpr size_t kParseBudget = 1 << 20;
constexpr size_t kOpenBudget = 2 << 20;
constexpr size_t kDecodeBudget = 2 << 20;
// Far above either budget, far below what the machine has.
constexpr size_t kCeiling = 256 << 20;

// Decodes a report with every bit set under the first and the last report id.
void DecodeAllOnes(HidDevice& d) {
    const hid::Collection& c = d.preparsed();
    std::vector<uint8_t> ids = {0};
    if (!c.reportIds.empty()) ids = {c.reportIds.front(), c.reportIds.back()};
    auto& report = d.reportBuffer(hid::ReportType::Input);
    auto& entries = d.data(hid::ReportType::Input);
    if (report.empty()) return;
    for (uint8_t id : ids) {
        std::fill(report.begin(), report.end(), 0xFF);
        report[0] = id;
        HidDevice::UnpackInputReport(entries.data(), entries.size(), report.data(),
                                     static_cast<uint32_t>(report.size()), hid::ReportType::Input, c);
    }
}

TEST(HidBounds, HostileDescriptorsOpenWithinAFewMiB) {
    for (const hid::HostileDescriptor& k : hid::HostileDescriptors()) {
        SCOPED_TRACE(k.name);
        if (k.parses) {
            ASSERT_LE(k.bytes.size(), kKernelLimit);
        }
        const auto start = std::chrono::steady_clock::now();

        size_t parsePeak = 0;
        size_t collections = 0;
        try {
            AllocationScope scope(kCeiling);
            hid::ReportDescriptor d;
            std::string error;
            EXPECT_EQ(hid::ParseReportDescriptor(k.bytes, d, &error), k.parses) << error;
            collections = d.collections.size();
            parsePeak = scope.PeakBytes();
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "parsing went past " << (kCeiling >> 20) << " MiB";
            continue;
        }
        EXPECT_LE(parsePeak, kParseBudget);

        OneNodeRoot node(k.bytes);
        // The first and the last collection of the node.
        std::vector<int> opens = {collections > 1 ? 1 : 0};
        if (collections > 1) opens.push_back(static_cast<int>(collections));
        for (int collection : opens) {
            SCOPED_TRACE("collection " + std::to_string(collection));
            HidDevice device(node.root());
            size_t openPeak = 0;
            size_t decodePeak = 0;
            try {
                AllocationScope scope(kCeiling);
                const bool opened = device.Open(node.Path(collection), true, false, true, false);
                EXPECT_EQ(opened, k.parses) << "errno " << device.lastError();
                openPeak = scope.PeakBytes();
                AllocationScope decoding(kCeiling);
                if (opened) DecodeAllOnes(device);
                decodePeak = decoding.PeakBytes();
            } catch (const std::bad_alloc&) {
                ADD_FAILURE() << "opening or decoding went past " << (kCeiling >> 20) << " MiB";
                continue;
            }
            EXPECT_LE(openPeak, kOpenBudget) << openPeak / 1024 << " KiB";
            EXPECT_LE(decodePeak, kDecodeBudget) << decodePeak / 1024 << " KiB";
            std::printf("  %-50s col %3d: parse %5zu KiB, open %5zu KiB, decode %5zu KiB\n", k.name,
                        collection, parsePeak / 1024, openPeak / 1024, decodePeak / 1024);
        }
        // Not a timing target (bench/ measures that): only proof that nothing runs away.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

}  // namespace
}  // namespace nurak
