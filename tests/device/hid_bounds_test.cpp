// What hostile report descriptors cost: every descriptor the kernel would
// hand out (at most 4096 bytes) parses, opens and decodes within a small,
// fixed amount of memory, however its counts and ranges multiply.
//
// This program replaces operator new (support/alloc_counter.cpp) to measure
// the bytes held; a ceiling turns a runaway allocation into a failed case
// instead of an exhausted machine.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "device/hid_descriptor.h"
#include "device/hid_device.h"
#include "report_descriptor_builder.h"
#include "support/alloc_counter.h"
#include "support/temp_dir.h"

namespace nurak {
namespace {

namespace fs = std::filesystem;
using hid::Desc;
using hid::kArray;
using hid::kVar;
using nurak::testing::AllocationScope;

// What one parse may hold at its peak, what opening one collection may hold
// (the parse, the kept collection, report buffers and decoding entries), and
// what decoding one report may hold on top. Real descriptors need a few KiB to
// a few tens of KiB.
constexpr size_t kParseBudget = 1 << 20;
constexpr size_t kOpenBudget = 2 << 20;
constexpr size_t kDecodeBudget = 2 << 20;
// Far above either budget, far below what the machine has.
constexpr size_t kCeiling = 256 << 20;
constexpr size_t kKernelLimit = 4096;  // the largest descriptor the kernel hands out

// A HID root with one node whose sysfs entry holds the given descriptor. The
// node is a listening socket, as the nodes of virtual devices are.
class OneNodeRoot {
  public:
    explicit OneNodeRoot(std::span<const uint8_t> descriptor) {
        const fs::path hid = dir_.path() / "sys" / "devices" / "0003:1234:5678.0001";
        fs::create_directories(hid);
        fs::create_directories(dir_.path() / "sys" / "class" / "hidraw" / "hidraw0");
        fs::create_directories(dir_.path() / "dev");
        std::ofstream(hid / "uevent") << "HID_ID=0003:00001234:00005678\nHID_NAME=crafted\n";
        std::ofstream(hid / "report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(descriptor.data()),
                   static_cast<std::streamsize>(descriptor.size()));
        fs::create_directory_symlink(hid, dir_.path() / "sys" / "class" / "hidraw" / "hidraw0" / "device");

        node_ = dir_.path() / "dev" / "hidraw0";
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, node_.c_str(), sizeof addr.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 8) != 0)
            throw std::runtime_error("cannot serve " + node_.string());
    }
    ~OneNodeRoot() {
        if (fd_ >= 0) ::close(fd_);
    }
    OneNodeRoot(const OneNodeRoot&) = delete;
    OneNodeRoot& operator=(const OneNodeRoot&) = delete;

    HidRoot root() const { return HidRoot::Under(dir_.path()); }
    // Collection 0 names the node's only collection.
    std::string Path(int collection) const {
        std::string p = node_.string() + "?vid_1234&pid_5678";
        if (collection > 0) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "&col%02x", collection);
            p += buf;
        }
        return p;
    }

  private:
    nurak::testing::TempDir dir_{"nurak-bounds"};
    fs::path node_;
    int fd_ = -1;
};

// `head`, then `unit(0)`, `unit(1)`, ... for as long as the whole still fits
// in `limit` bytes with `tail` after it, or until a unit comes back empty.
std::vector<uint8_t> Fill(const Desc& head, const std::function<std::vector<uint8_t>(int)>& unit,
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

std::vector<uint8_t> Repeat(const std::vector<uint8_t>& bytes, size_t times) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

Desc VendorCollection() {
    Desc d;
    d.UsagePage(0xFF00).Usage(0x01).Collection(1);
    return d;
}

// A full 16-bit usage range.
const std::vector<uint8_t> kFullRange = {0x19, 0x00, 0x2A, 0xFF, 0xFF};
const std::vector<uint8_t> kInputVar = {0x81, 0x02};
const std::vector<uint8_t> kInputArray = {0x81, 0x00};
const std::vector<uint8_t> kEnd = {0xC0};

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A unit of Fill: `items` under Report ID i + 1, for ids 1 to 255.
std::function<std::vector<uint8_t>(int)> InEveryReportId(const std::vector<uint8_t>& items) {
    return [items](int i) {
        if (i >= 255) return std::vector<uint8_t>{};
        return Cat({{0x85, static_cast<uint8_t>(i + 1)}, items});
    };
}

struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool parses;
};

std::vector<Case> HostileDescriptors() {
    std::vector<Case> cases;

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
    for (const Case& k : HostileDescriptors()) {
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
