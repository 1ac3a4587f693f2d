/*
 * Exercises HidDevice against an emulated device tree supplied by the VirtualDeviceTest fixture,
 * and exercises the HidData tables built from parsed report descriptors. A listing is one
 * FindInterfaces call followed by NextPath until it returns null, giving one path per top-level
 * collection. An Open fills capabilities, attributes and the per-type report buffers. Reads and
 * writes then move 64-byte reports, and Close or an unplug ends a blocked read. The second half
 * parses descriptors written with hid::Desc, builds entries with BuildHidData, and checks list
 * lengths and decoded values through HidDevice::UnpackInputReport.
 */
#include "device/hid_device.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <thread>

#include "platform/tick.h"
#include "report_descriptor_builder.h"
#include "virtual_device_fixture.h"

namespace nurak {
namespace {

using testing::VirtualDeviceTest;

// Runs one whole listing and copies each path into a std::string, so the result stays valid after
// FreePaths or a later FindInterfaces.
std::vector<std::string> ListAll(HidDevice& d) {
    std::vector<std::string> out;
    EXPECT_TRUE(d.FindInterfaces());
    while (const char* p = d.NextPath()) out.emplace_back(p);
    return out;
}

// Byte 0 is the report id 4 that the reply also carries, and byte 3 is the command. For example,
// Request(1) gives {4, 1, 0, 1, 0, …} over 64 bytes.
std::array<uint8_t, 64> Request(uint8_t command) {
    std::array<uint8_t, 64> r{};
    r[0] = 4;
    r[3] = command;
    r[1] = command;  // checksum of a report with only the command byte set
    return r;
}

class HidDeviceTest : public VirtualDeviceTest {};

// With no device added, the listing succeeds but yields nothing, so NextPath is null on the first
// call.
TEST_F(HidDeviceTest, EmptyRootListsNothing) {
    HidDevice d(root());
    EXPECT_TRUE(d.FindInterfaces());
    EXPECT_EQ(d.NextPath(), nullptr);
}

// A root directory that does not exist counts as an empty tree, not as a failure.
TEST_F(HidDeviceTest, MissingRootListsNothing) {
    HidDevice d(HidRoot::Under(dir_.path() / "nothing-here"));
    EXPECT_TRUE(d.FindInterfaces());
    EXPECT_EQ(d.PathCount(), 0u);
}

// The mouse model exposes interface 0 with collection 0 and interface 1 with collections 1 to 4.
// Paths come in interface order, then collection order.
TEST_F(HidDeviceTest, OnePathPerTopLevelCollection) {
    auto& mouse = Add(emu::Model::Mouse);
    HidDevice d(root());
    const auto paths = ListAll(d);
    const std::vector<std::string> expected = {
        PathOf(mouse, 0, 0), PathOf(mouse, 1, 1), PathOf(mouse, 1, 2), PathOf(mouse, 1, 3), PathOf(mouse, 1, 4),
    };
    EXPECT_EQ(paths, expected);
    // The suffix carries vid and pid in lowercase hex and two-digit mi and col keys.
    EXPECT_NE(paths[4].find("?vid_0c45&pid_7643&mi_01&col04"), std::string::npos);
}

// These models carry no vendor or product id, so their suffix starts with "hid" instead.
TEST_F(HidDeviceTest, DevicesWithoutIdsGetPathsWithoutIdKeys) {
    auto& headset = Add(emu::Model::Headset);
    auto& pad = Add(emu::Model::Mousepad);
    HidDevice d(root());
    const auto paths = ListAll(d);
    ASSERT_EQ(paths.size(), 5u);
    // An interface with one collection gets no col key, only mi.
    EXPECT_EQ(paths[0], headset.DevNode(3).string() + "?hid&mi_03");
    EXPECT_EQ(paths[4], pad.DevNode(1).string() + "?hid&mi_01&col04");
    for (const auto& p : paths) EXPECT_EQ(p.find("vid_"), std::string::npos) << p;
}

// Each mouse contributes five paths, so mouse i owns indices i*5 to i*5+4.
TEST_F(HidDeviceTest, ManyInterfacesAreAllListedInOrder) {
    // 10 mice: 20 nodes and 50 paths, past several doublings of the list.
    for (int i = 0; i < 10; ++i) Add(emu::Model::Mouse);
    HidDevice d(root());
    const auto paths = ListAll(d);
    ASSERT_EQ(paths.size(), 50u);
    for (size_t i = 0; i < 10; ++i) {
        auto& m = emu().device(i);
        EXPECT_EQ(paths[i * 5], PathOf(m, 0, 0));
        EXPECT_EQ(paths[i * 5 + 4], PathOf(m, 1, 4));
    }
    // A second listing starts over.
    EXPECT_EQ(ListAll(d), paths);
    // After FreePaths the cursor is empty until the next FindInterfaces call.
    d.FreePaths();
    EXPECT_EQ(d.NextPath(), nullptr);
}

// Collection 4 of interface 1 is the vendor command collection, with 64-byte input and output
// reports and no feature report.
TEST_F(HidDeviceTest, OpenFillsCapabilitiesAttributesAndNumbers) {
    auto& mouse = Add(emu::Model::Mouse);
    HidDevice d(root());
    ASSERT_TRUE(d.Open(PathOf(mouse, 1, 4), true, true, true, false));
    EXPECT_EQ(d.caps().usagePage, 0xFF1C);
    EXPECT_EQ(d.caps().usage, 0x92);
    EXPECT_EQ(d.caps().inputReportByteLength, 64);
    EXPECT_EQ(d.caps().outputReportByteLength, 64);
    EXPECT_EQ(d.caps().featureReportByteLength, 0);
    EXPECT_EQ(d.attributes().vendorId, 0x0C45);
    EXPECT_EQ(d.attributes().productId, 0x7643);
    EXPECT_EQ(d.attributes().versionNumber, 0x0105);
    EXPECT_EQ(d.interfaceNumber(), 1u);
    EXPECT_EQ(d.collectionNumber(), 4u);
    // Each report buffer is sized to the report length in caps, so the feature buffer is empty.
    EXPECT_EQ(d.reportBuffer(hid::ReportType::Input).size(), 64u);
    EXPECT_EQ(d.reportBuffer(hid::ReportType::Feature).size(), 0u);

    // Opening the same object again replaces its state with that of collection 3, the
    // consumer-page collection. It has a non-empty input HidData table.
    ASSERT_TRUE(d.Open(PathOf(mouse, 1, 3), true, false, true, false));
    EXPECT_EQ(d.caps().usagePage, 0x000C);
    EXPECT_EQ(d.caps().usage, 0x01);
    EXPECT_EQ(d.collectionNumber(), 3u);
    EXPECT_FALSE(d.data(hid::ReportType::Input).empty());
}

// Each case fails at a different step: a node that does not exist, a collection index past the
// four present, and a path without a col key on an interface that has several collections.
TEST_F(HidDeviceTest, OpenFailsCleanlyOnBadPaths) {
    auto& mouse = Add(emu::Model::Mouse);
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {(dir_.path() / "dev" / "hidraw99").string() + "?vid_0c45&pid_7643&mi_01&col04", ENOENT},
        {PathOf(mouse, 1, 9), ENOENT},                 // no ninth collection
        {mouse.DevNode(1).string() + "?hid", EINVAL},  // several collections, none named
    };
    for (const auto& c : cases) {
        HidDevice d(root());
        EXPECT_FALSE(d.Open(c.path, true, true, true, false)) << c.path;
        EXPECT_EQ(d.lastError(), c.error) << c.path;
        // A failed Open leaves the object closed, so a later read returns false.
        EXPECT_FALSE(d.IsOpen());
        uint8_t buf[64];
        EXPECT_FALSE(d.ReadReport(buf, sizeof buf, 10));
    }
}

// Close works before any Open and can be repeated. It also clears caps, so usagePage reads 0
// afterwards.
TEST_F(HidDeviceTest, CloseTwiceAndBeforeOpenIsHarmless) {
    HidDevice never(root());
    never.Close();
    never.Close();
    auto& mouse = Add(emu::Model::Mouse);
    HidDevice d(root());
    ASSERT_TRUE(d.Open(PathOf(mouse, 1, 4), true, true, true, false));
    d.Close();
    d.Close();
    EXPECT_FALSE(d.IsOpen());
    EXPECT_EQ(d.caps().usagePage, 0);
}

// Both handles share the node of interface 1 but name different collections. The reply carries
// report id 4, so only the collection-4 handle accepts it.
TEST_F(HidDeviceTest, RepliesReachOnlyTheCommandCollection) {
    auto& mouse = Add(emu::Model::Mouse);
    HidDevice command(root()), notify(root());
    ASSERT_TRUE(command.Open(PathOf(mouse, 1, 4), true, true, true, false));
    ASSERT_TRUE(notify.Open(PathOf(mouse, 1, 3), true, true, true, false));
    const auto req = Request(1);
    uint32_t written = 0;
    ASSERT_TRUE(command.WriteReport(req.data(), 64, 1000, &written));
    EXPECT_EQ(written, 64u);
    uint8_t reply[64] = {};
    uint32_t got = 0;
    ASSERT_TRUE(command.ReadReport(reply, sizeof reply, 1000, &got));
    EXPECT_EQ(got, 64u);
    EXPECT_EQ(reply[0], 4);
    EXPECT_EQ(reply[3], 1);
    // The node handed the reply to the other handle too, but it is not its report.
    EXPECT_FALSE(notify.ReadReport(reply, sizeof reply, 50, &got));
    // A read that fails leaves got at 0 even though a report arrived on the node.
    EXPECT_EQ(got, 0u);
}

// SendConsumerUsage yields report id 3 with the usage little-endian in bytes 1 and 2. For example,
// 0x0401 arrives as {3, 0x01, 0x04}.
TEST_F(HidDeviceTest, NotificationsReachEveryHandleOfTheirCollection) {
    auto& mouse = Add(emu::Model::Mouse);
    HidDevice a(root()), b(root()), command(root());
    ASSERT_TRUE(a.Open(PathOf(mouse, 1, 3), true, false, true, false));
    ASSERT_TRUE(b.Open(PathOf(mouse, 1, 3), true, false, true, false));
    ASSERT_TRUE(command.Open(PathOf(mouse, 1, 4), true, true, true, false));
    ASSERT_TRUE(mouse.SendConsumerUsage(0x0401));
    // Every handle opened on collection 3 gets its own copy of the report.
    for (HidDevice* d : {&a, &b}) {
        uint8_t report[64] = {};
        uint32_t got = 0;
        ASSERT_TRUE(d->ReadReport(report, sizeof report, 1000, &got));
        ASSERT_GE(got, 3u);
        EXPECT_EQ(report[0], 3);
        EXPECT_EQ(report[1] | report[2] << 8, 0x0401);
    }
    uint8_t report[64];
    // The command handle sees nothing within 50 ms, because the report's id belongs to another
    // collection.
    EXPECT_FALSE(command.ReadReport(report, sizeof report, 50));
}

// This uses the device's own input buffer, its HidData table and its preparsed data, as a caller
// would.
TEST_F(HidDeviceTest, UnpackDecodesTheNotificationUsage) {
    auto& mouse = Add(emu::Model::Mouse);
    HidDevice d(root());
    ASSERT_TRUE(d.Open(PathOf(mouse, 1, 3), true, false, true, false));
    ASSERT_TRUE(mouse.SendConsumerUsage(0x0512));
    auto& buffer = d.reportBuffer(hid::ReportType::Input);
    ASSERT_TRUE(d.ReadReport(buffer.data(), static_cast<uint32_t>(buffer.size()), 1000));
    auto& entries = d.data(hid::ReportType::Input);
    ASSERT_TRUE(HidDevice::UnpackInputReport(entries.data(), entries.size(), buffer.data(),
                                             static_cast<uint32_t>(buffer.size()), hid::ReportType::Input,
                                             d.preparsed()));
    ASSERT_FALSE(entries.empty());
    // The first entry is a button entry whose usage list holds the usage that was sent.
    ASSERT_TRUE(entries[0].isButton);
    EXPECT_TRUE(entries[0].isSet);
    ASSERT_FALSE(entries[0].usages.empty());
    EXPECT_EQ(entries[0].usages[0], 0x0512);
    // The release that follows decodes to no usage.
    ASSERT_TRUE(d.ReadReport(buffer.data(), static_cast<uint32_t>(buffer.size()), 1000));
    ASSERT_TRUE(HidDevice::UnpackInputReport(entries.data(), entries.size(), buffer.data(),
                                             static_cast<uint32_t>(buffer.size()), hid::ReportType::Input,
                                             d.preparsed()));
    // The release report leaves a zero at the head of the list.
    EXPECT_EQ(entries[0].usages[0], 0);
}

// The read must wait at least the 100 ms timeout, and it resets got from 123 to 0.
TEST_F(HidDeviceTest, ReadTimesOutWithNothingTransferred) {
    auto& mouse = Add(emu::Model::Mouse);
    HidDevice d(root());
    ASSERT_TRUE(d.Open(PathOf(mouse, 1, 4), true, true, true, false));
    uint8_t buf[64];
    uint32_t got = 123;
    const uint64_t start = TickCount64();
    EXPECT_FALSE(d.ReadReport(buf, sizeof buf, 100, &got));
    EXPECT_GE(TickCount64() - start, 100u);
    EXPECT_EQ(got, 0u);
}

// A kInfinite read blocks, so the future is still pending after 100 ms. Close from the test thread
// then wakes the read within 5 s.
TEST_F(HidDeviceTest, CloseFromAnotherThreadEndsAnInfiniteRead) {
    auto& mouse = Add(emu::Model::Mouse);
    HidDevice d(root());
    ASSERT_TRUE(d.Open(PathOf(mouse, 1, 3), true, false, true, false));
    uint8_t buf[64];
    auto reader = std::async(std::launch::async, [&] {
        uint32_t got = 99;
        const bool ok = d.ReadReport(buf, sizeof buf, kInfinite, &got);
        return std::make_pair(ok, got);
    });
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    d.Close();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto [ok, got] = reader.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(d.IsOpen());
}

// SleepMs gives the reader time to start waiting before the emulator removes the device.
TEST_F(HidDeviceTest, UnplugEndsAWaitingRead) {
    auto& mouse = Add(emu::Model::Mouse);
    HidDevice d(root());
    ASSERT_TRUE(d.Open(PathOf(mouse, 1, 4), true, true, true, false));
    auto reader = std::async(std::launch::async, [&] {
        uint8_t buf[64];
        return d.ReadReport(buf, sizeof buf, kInfinite);
    });
    SleepMs(50);
    emu().Unplug(mouse);
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(reader.get());
    // The read fails with ENODEV, and later writes on the dead handle also fail.
    EXPECT_EQ(d.lastError(), ENODEV);
    const auto req = Request(1);
    EXPECT_FALSE(d.WriteReport(req.data(), 64, 100));
}

// A handle opened without write access refuses WriteReport.
TEST_F(HidDeviceTest, AccessFlagsAreHonoured) {
    auto& mouse = Add(emu::Model::Mouse);
    const auto req = Request(1);
    uint8_t buf[64];
    HidDevice readOnly(root());
    ASSERT_TRUE(readOnly.Open(PathOf(mouse, 1, 4), true, false, true, false));
    EXPECT_FALSE(readOnly.WriteReport(req.data(), 64, 100));
    HidDevice noAccess(root());
    // With every flag false, Open still fills caps, but it opens no handle for reads or writes.
    ASSERT_TRUE(noAccess.Open(PathOf(mouse, 1, 4), false, false, false, false));
    EXPECT_EQ(noAccess.caps().usagePage, 0xFF1C);  // attributes without a handle for I/O
    EXPECT_FALSE(noAccess.WriteReport(req.data(), 64, 100));
    EXPECT_FALSE(noAccess.ReadReport(buf, sizeof buf, 10));
    // Only the read-only handle counts as a connection on interface 1.
    EXPECT_EQ(mouse.ConnectionCount(1), 1u);  // only the read-only handle connected
}

TEST_F(HidDeviceTest, NodeWithoutReportIdsGetsAZeroIdByte) {
    // The boot interface of the mouse has no report ids: the reader sees byte 0 = 0 first.
    auto& mouse = Add(emu::Model::Mouse);
    HidDevice d(root());
    ASSERT_TRUE(d.Open(PathOf(mouse, 0, 0), true, false, true, false));
    // These are four raw input bytes for interface 0, sent without a report id.
    const uint8_t move[] = {0x01, 0x05, 0xFB, 0x00};
    ASSERT_TRUE(mouse.SendInput(0, move));
    uint8_t buf[16] = {};
    uint32_t got = 0;
    ASSERT_TRUE(d.ReadReport(buf, sizeof buf, 1000, &got));
    // got equals inputReportByteLength, which counts the added zero byte. The payload therefore
    // appears shifted by one, so 0xFB lands in buf[3].
    EXPECT_EQ(got, d.caps().inputReportByteLength);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 0x01);
    EXPECT_EQ(buf[2], 0x05);
    EXPECT_EQ(buf[3], 0xFB);
}

// ---- decoding tables --------------------------------------------------

hid::Collection ParseOne(const std::vector<uint8_t>& bytes) {
    // If parsing fails, the expectation records the error text, and the function returns a default
    // Collection so the test can go on.
    hid::ReportDescriptor d;
    std::string error;
    EXPECT_TRUE(hid::ParseReportDescriptor(bytes, d, &error)) << error;
    return d.collections.empty() ? hid::Collection{} : d.collections.front();
}

// Unpacks an input report into entries that were already built, passing the parsed collection
// where the device test passes d.preparsed().
bool Unpack(std::vector<HidData>& entries, const std::vector<uint8_t>& report, const hid::Collection& c) {
    return HidDevice::UnpackInputReport(entries.data(), entries.size(), report.data(),
                                        static_cast<uint32_t>(report.size()), hid::ReportType::Input, c);
}

TEST(HidDataTables, ButtonListsHoldWhatTheirReportCanHold) {
    using hid::kArray;
    using hid::kVar;
    // A keyboard: 8 modifiers and 6 key slots on page 7, 5 LEDs out.
    hid::Desc k;
    k.UsagePage(0x01).Usage(0x06).Collection(1).ReportId(1);
    k.UsagePage(0x07).UsageMin(0xE0).UsageMax(0xE7).LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(8);
    k.Input(kVar);
    // Five LED bits plus three constant padding bits fill one output byte. The padding gives no
    // entry, so the output has one entry of length 5.
    k.UsagePage(0x08).UsageMin(1).UsageMax(5).ReportCount(5).Output(kVar).ReportCount(3).Output(hid::kConst);
    k.UsagePage(0x07).UsageMin(0).UsageMax(0xFF).LogicalMax(0xFF).ReportSize(8).ReportCount(6).Input(kArray);
    k.End();
    // 64 buttons each declaring every usage of the page, on one 1-bit field each.
    hid::Desc wide;
    wide.UsagePage(0xFF00).Usage(1).Collection(1).LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(1);
    for (int i = 0; i < 64; ++i) wide.UsageMin(1).UsageMax(0xFFFF).Input(kVar);
    wide.End();
    // 1000 buttons of one usage each in one item, one page, one report: 1000 × 1000 wanted.
    hid::Desc many;
    many.UsagePage(0xFF00).Usage(1).Collection(1).LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(1000);
    for (int i = 1; i <= 1000; ++i) many.Usage(static_cast<uint32_t>(i));
    many.Input(kVar).End();

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        hid::ReportType type;
        size_t entries;
        uint32_t listLength;  // of every button entry
    };
    // In the "1000 buttons" case, 65536 divided by 1000 entries rounds down to 65 per entry.
    const Case cases[] = {
        {"keyboard input", k.bytes, hid::ReportType::Input, 2, 8 + 6},
        {"keyboard output", k.bytes, hid::ReportType::Output, 1, 5},
        // The old tables gave each entry 64 × 65535 slots: 512 MiB in all.
        {"full-range buttons", wide.bytes, hid::ReportType::Input, 64, 64},
        // 65536 slots shared out: 65 each.
        {"1000 buttons", many.bytes, hid::ReportType::Input, 1000, 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const hid::Collection col = ParseOne(c.bytes);
        std::vector<HidData> entries;
        BuildHidData(col, c.type, entries);
        ASSERT_EQ(entries.size(), c.entries);
        for (const HidData& d : entries) {
            ASSERT_TRUE(d.isButton);
            EXPECT_EQ(d.maxUsageListLength, c.listLength);
            EXPECT_EQ(d.usages.size(), c.listLength);
            // No entry's list may exceed the bound that MaxUsageListLength computes for its report
            // type and page.
            EXPECT_LE(d.maxUsageListLength, hid::MaxUsageListLength(col, c.type, d.usagePage));
        }
    }

    // Every button of the 1000 on: each entry keeps its own usage; entry 0
    // of the 64 wide ones keeps the first 64 usages of the report in order.
    const hid::Collection manyCol = ParseOne(many.bytes);
    std::vector<HidData> entries;
    BuildHidData(manyCol, hid::ReportType::Input, entries);
    // Byte 0 is the report id 0, and every other bit is set, so every button is on.
    std::vector<uint8_t> report(manyCol.caps.inputReportByteLength, 0xFF);
    report[0] = 0;
    ASSERT_TRUE(Unpack(entries, report, manyCol));
    for (size_t i = 0; i < entries.size(); ++i) {
        // Entry i decodes only its own usage i+1, and the zero after it ends the list.
        ASSERT_EQ(entries[i].usages[0], i + 1) << i;
        ASSERT_EQ(entries[i].usages[1], 0) << i;
    }
    const hid::Collection wideCol = ParseOne(wide.bytes);
    BuildHidData(wideCol, hid::ReportType::Input, entries);
    report.assign(wideCol.caps.inputReportByteLength, 0xFF);
    report[0] = 0;
    ASSERT_TRUE(Unpack(entries, report, wideCol));
    // Each one-bit field maps to the first usage of its range, so entry 0 collects usage 1
    // sixty-four times.
    EXPECT_EQ(entries[0].usages, std::vector<uint16_t>(64, 1));  // each 1-field item reports its first usage
}

// Four 8-bit fields cover a range of 65535 usages, so only four entries are made for it. Report 2
// then adds three items of 4096 fields each.
TEST(HidDataTables, ValueRangesGiveEntriesOnlyForUsagesWithAField) {
    using hid::kVar;
    // 4 fields for 65535 declared usages, then 3 items of 4096 fields each.
    hid::Desc d;
    d.UsagePage(0xFF00).Usage(1).Collection(1).LogicalMin(0).LogicalMax(0x7F).ReportSize(8);
    d.ReportCount(4).UsageMin(1).UsageMax(0xFFFF).Input(kVar);
    d.ReportId(2).ReportCount(4096);
    for (int i = 0; i < 3; ++i) d.UsageMin(1).UsageMax(0xFFFF).Input(kVar);
    d.End();
    const hid::Collection col = ParseOne(d.bytes);
    std::vector<HidData> entries;
    BuildHidData(col, hid::ReportType::Input, entries);
    // 4 + 3 × 4096 usages have fields; the table stops at 8192.
    ASSERT_EQ(entries.size(), 8192u);
    // Entries 0 to 3 take usages 1 to 4 in report 0, and entry 4 starts report 2 again at usage 1.
    EXPECT_EQ(entries[3].usage, 4);
    EXPECT_EQ(entries[3].reportId, 0u);
    EXPECT_EQ(entries[4].usage, 1);
    EXPECT_EQ(entries[4].reportId, 2u);

    // The first item came before the first Report ID: it sits in report 0.
    // The old tables gave it 65535 entries and the unpack failed on the fifth.
    std::vector<uint8_t> report = {0, 10, 20, 30, 40};
    ASSERT_TRUE(Unpack(entries, report, col));
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(entries[i].isSet);
        EXPECT_EQ(entries[i].status, hid::kStatusSuccess);
        EXPECT_EQ(entries[i].rawValue, 10u * (i + 1));
    }
    EXPECT_FALSE(entries[4].isSet);  // another report
}

}  // namespace
}  // namespace nurak
