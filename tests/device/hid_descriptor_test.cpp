/*
 * Checks the HID report descriptor parser and the decoders that read reports against its result.
 * Desc builds descriptors item by item, and ParseReportDescriptor turns the bytes into a
 * ReportDescriptor with one Collection per top-level collection. Each Collection holds its report
 * ids, caps counts, report lengths, and per-type ButtonCaps and ValueCaps whose field locations
 * every decoder reads. GetUsages, GetUsageValue and GetScaledUsageValue read one report against
 * one Collection and answer with a status code, while MaxUsageListLength and UsageBounds size
 * usage lists and UsageDecoder is compared with GetUsages. Hand-built descriptors pin exact
 * offsets, indices and lengths; malformed or oversized input must be refused, leaving the output
 * empty; a corpus of real descriptors, when its directory exists, must parse and hold together.
 */
#include "device/hid_descriptor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "report_descriptor_builder.h"

namespace nurak::hid {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A failed parse is recorded as a test failure, but the function still returns whatever d holds,
// so callers use .at(0) or check sizes before reading collections.
ReportDescriptor MustParse(const std::vector<uint8_t>& bytes) {
    ReportDescriptor d;
    std::string error;
    EXPECT_TRUE(ParseReportDescriptor(bytes, d, &error)) << error;
    return d;
}

// An application collection around a physical one, with no report ids: three one-bit buttons, five
// padding bits, then X, Y and wheel as signed 8-bit relative values, four data bytes in all.
std::vector<uint8_t> BootMouse() {
    Desc d;
    d.UsagePage(0x01).Usage(0x02).Collection(1);
    d.Usage(0x01).Collection(0);
    // The buttons take data indices 0 to 2 and bits 0 to 2.
    d.UsagePage(0x09).UsageMin(1).UsageMax(3).LogicalMin(0).LogicalMax(1).ReportCount(3).ReportSize(1).Input(kVar);
    d.ReportCount(1).ReportSize(5).Input(kConst);
    // Back on page 1 for the axes; Logical Minimum -127 makes them signed, and the padding before
    // them puts X at bit 8.
    d.UsagePage(0x01).Usage(0x30).Usage(0x31).Usage(0x38).LogicalMin(-127).LogicalMax(127);
    d.ReportSize(8).ReportCount(3).Input(kVar | kRel);
    d.End().End();
    return d.bytes;
}

// One interface with four top-level collections, as gaming keyboards have.
std::vector<uint8_t> Composite() {
    Desc d;
    // 1: keyboard, id 1
    d.UsagePage(0x01).Usage(0x06).Collection(1).ReportId(1);
    // Eight modifier bits, a constant reserved byte, five LED output bits padded to a byte, then
    // six 8-bit key slots. Input is the id plus 8 data bytes, 9 in all; output is the id plus 1
    // byte, 2.
    d.UsagePage(0x07).UsageMin(0xE0).UsageMax(0xE7).LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(8);
    d.Input(kVar);
    d.ReportCount(1).ReportSize(8).Input(kConst);
    d.UsagePage(0x08).UsageMin(1).UsageMax(5).ReportCount(5).ReportSize(1).Output(kVar);
    d.ReportCount(1).ReportSize(3).Output(kConst);
    d.UsagePage(0x07).UsageMin(0).UsageMax(0xFF).LogicalMin(0).LogicalMax(0xFF).ReportSize(8).ReportCount(6);
    d.Input(kArray);
    d.End();
    // 2: system control, id 2: an array over a list of usages, not in usage order
    d.UsagePage(0x01).Usage(0x80).Collection(1).ReportId(2);
    // Array values 1 to 3 index the three listed usages in listing order; the 2-bit field and 6
    // padding bits make one data byte, two with the id.
    d.Usage(0x82).Usage(0x81).Usage(0x83).LogicalMin(1).LogicalMax(3).ReportSize(2).ReportCount(1).Input(kArray);
    d.ReportSize(6).Input(kConst);
    d.End();
    // 3: consumer control, id 3
    d.UsagePage(0x0C).Usage(0x01).Collection(1).ReportId(3);
    // One 16-bit slot over usages 0 to 0x6FF gives three bytes with the id and 0x700 data indices,
    // one per usage.
    d.UsageMin(0).UsageMax(0x06FF).LogicalMin(0).LogicalMax(0x06FF).ReportSize(16).ReportCount(1).Input(kArray);
    d.End();
    // 4: vendor, id 4, 63 bytes each way
    d.UsagePage(0xFF1C).Usage(0x92).Collection(1).ReportId(4);
    // 63 bytes plus the id give 64 each way; the whole 63-count field is a single value caps with
    // a single data index.
    d.LogicalMin(0).LogicalMax(0xFF).ReportSize(8).ReportCount(63);
    d.Usage(0x01).Input(kVar);
    d.Usage(0x02).Output(kVar);
    d.End();
    return d.bytes;
}

TEST(HidDescriptorParse, BootMouseWithoutReportIds) {
    const ReportDescriptor d = MustParse(BootMouse());
    EXPECT_FALSE(d.usesReportIds);
    ASSERT_EQ(d.collections.size(), 1u);
    const Collection& c = d.collections[0];
    // Collection indices start at 1.
    EXPECT_EQ(c.index, 1);
    EXPECT_EQ(c.usagePage, 0x01);
    EXPECT_EQ(c.usage, 0x02);
    EXPECT_FALSE(c.usesReportIds);
    EXPECT_THAT(c.reportIds, IsEmpty());
    // Without report ids a collection owns every id, 0 and 7 alike.
    EXPECT_TRUE(c.OwnsReportId(0));
    EXPECT_TRUE(c.OwnsReportId(7));

    // 3 buttons + 5 padding + X + Y + wheel = 4 bytes, plus the id byte Windows always counts.
    EXPECT_EQ(c.caps.inputReportByteLength, 5);
    EXPECT_EQ(c.caps.outputReportByteLength, 0);
    EXPECT_EQ(c.caps.featureReportByteLength, 0);
    EXPECT_EQ(c.caps.usagePage, 0x01);
    EXPECT_EQ(c.caps.usage, 0x02);
    // Two link nodes: the application collection itself and the physical one inside it.
    EXPECT_EQ(c.caps.numberLinkCollectionNodes, 2);
    EXPECT_EQ(c.caps.numberInputButtonCaps, 1);
    EXPECT_EQ(c.caps.numberInputValueCaps, 3);
    // Three button indices plus three value indices; the padding gets none.
    EXPECT_EQ(c.caps.numberInputDataIndices, 6);

    ASSERT_EQ(c.Buttons(ReportType::Input).size(), 1u);
    const ButtonCaps& b = c.Buttons(ReportType::Input)[0];
    EXPECT_EQ(b.usagePage, 0x09);
    EXPECT_TRUE(b.isRange);
    EXPECT_EQ(b.usageMin, 1);
    EXPECT_EQ(b.usageMax, 3);
    EXPECT_EQ(b.dataIndexMin, 0);
    EXPECT_EQ(b.dataIndexMax, 2);
    // Link collection 1 is the physical collection, and its usage page 1 and usage 1 are copied
    // onto the caps.
    EXPECT_EQ(b.linkCollection, 1);
    EXPECT_EQ(b.linkUsagePage, 0x01);
    EXPECT_EQ(b.linkUsage, 0x01);
    EXPECT_EQ(b.field.bitOffset, 0u);
    EXPECT_EQ(b.field.bitSize, 1);
    EXPECT_EQ(b.field.reportCount, 3);
    EXPECT_FALSE(b.field.isArray);

    const std::vector<ValueCaps>& v = c.Values(ReportType::Input);
    ASSERT_EQ(v.size(), 3u);
    const uint16_t usages[] = {0x30, 0x31, 0x38};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].usagePage, 0x01);
        EXPECT_FALSE(v[i].isRange);
        EXPECT_EQ(v[i].usageMin, usages[i]);
        // Bit offsets count from the byte after the report id byte: buttons and padding fill bits
        // 0 to 7, so X, Y and wheel start at 8, 16 and 24.
        EXPECT_EQ(v[i].field.bitOffset, 8 + 8 * i);
        EXPECT_EQ(v[i].field.bitSize, 8);
        EXPECT_EQ(v[i].field.reportCount, 1);
        EXPECT_EQ(v[i].field.logicalMin, -127);
        EXPECT_EQ(v[i].field.logicalMax, 127);
        EXPECT_FALSE(v[i].isAbsolute);
        // Value indices continue after the buttons' 0 to 2, giving 3, 4 and 5.
        EXPECT_EQ(v[i].dataIndexMin, 3 + i);
        EXPECT_EQ(v[i].linkCollection, 1);
    }
    EXPECT_THAT(c.Buttons(ReportType::Output), IsEmpty());
    EXPECT_THAT(c.Values(ReportType::Feature), IsEmpty());
}

TEST(HidDescriptorParse, CompositeInterfaceWithFourCollections) {
    const ReportDescriptor d = MustParse(Composite());
    EXPECT_TRUE(d.usesReportIds);
    ASSERT_EQ(d.collections.size(), 4u);

    struct Expect {
        uint16_t page, usage;
        uint8_t id;
        uint16_t in, out, feature;
        uint16_t inButtons, inValues, outButtons, outValues, inIndices;
    };
    // Keyboard: two input button caps (the modifier range and the key array), whose indices are 8
    // modifiers plus 256 array usages, and one output button caps for the LEDs. Vendor: one value
    // caps each way, each with one index.
    const Expect want[] = {
        {0x01, 0x06, 1, 9, 2, 0, 2, 0, 1, 0, 8 + 256},
        {0x01, 0x80, 2, 2, 0, 0, 3, 0, 0, 0, 3},
        {0x0C, 0x01, 3, 3, 0, 0, 1, 0, 0, 0, 0x700},
        {0xFF1C, 0x92, 4, 64, 64, 0, 0, 1, 0, 1, 1},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Collection& c = d.collections[i];
        EXPECT_EQ(c.index, static_cast<int>(i + 1));
        EXPECT_EQ(c.usagePage, want[i].page);
        EXPECT_EQ(c.usage, want[i].usage);
        EXPECT_TRUE(c.usesReportIds);
        EXPECT_THAT(c.reportIds, ElementsAre(want[i].id));
        EXPECT_TRUE(c.OwnsReportId(want[i].id));
        // id % 4 + 1 maps 1 to 2, 2 to 3, 3 to 4 and 4 to 1, so each collection is asked about an
        // id another collection owns and must refuse it.
        EXPECT_FALSE(c.OwnsReportId(static_cast<uint8_t>(want[i].id % 4 + 1)));
        EXPECT_EQ(c.caps.inputReportByteLength, want[i].in);
        EXPECT_EQ(c.caps.outputReportByteLength, want[i].out);
        EXPECT_EQ(c.caps.featureReportByteLength, want[i].feature);
        EXPECT_EQ(c.caps.numberInputButtonCaps, want[i].inButtons);
        EXPECT_EQ(c.caps.numberInputValueCaps, want[i].inValues);
        EXPECT_EQ(c.caps.numberOutputButtonCaps, want[i].outButtons);
        EXPECT_EQ(c.caps.numberOutputValueCaps, want[i].outValues);
        EXPECT_EQ(c.caps.numberInputDataIndices, want[i].inIndices);
        // There are no nested collections, so the top-level collection is the only link node.
        EXPECT_EQ(c.caps.numberLinkCollectionNodes, 1);
    }

    // Keyboard keys: one array over 0..0xFF, after the modifier byte and the reserved byte.
    const ButtonCaps& keys = d.collections[0].Buttons(ReportType::Input)[1];
    EXPECT_TRUE(keys.field.isArray);
    EXPECT_TRUE(keys.isRange);
    EXPECT_EQ(keys.usageMin, 0);
    EXPECT_EQ(keys.usageMax, 0xFF);
    // The modifier byte and the reserved byte come first, so the key array starts at bit 16.
    EXPECT_EQ(keys.field.bitOffset, 16u);
    EXPECT_EQ(keys.field.reportCount, 6);
    // Indices 0 to 7 went to the modifiers, so the 256 array usages take 8 to 263.
    EXPECT_EQ(keys.dataIndexMin, 8);
    EXPECT_EQ(keys.dataIndexMax, 8 + 255);
    EXPECT_EQ(d.collections[0].Buttons(ReportType::Output)[0].usagePage, 0x08);

    // System control: one caps per listed usage, all on the same array field.
    const std::vector<ButtonCaps>& sys = d.collections[1].Buttons(ReportType::Input);
    // Three caps, kept in declaration order 0x82, 0x81, 0x83 rather than sorted, because the
    // array's values index them in that order.
    ASSERT_EQ(sys.size(), 3u);
    EXPECT_EQ(sys[0].usageMin, 0x82);
    EXPECT_EQ(sys[1].usageMin, 0x81);
    EXPECT_EQ(sys[2].usageMin, 0x83);
    for (const ButtonCaps& b : sys) {
        EXPECT_FALSE(b.isRange);
        EXPECT_TRUE(b.field.isArray);
        EXPECT_EQ(b.field.bitOffset, 0u);
        EXPECT_EQ(b.field.bitSize, 2);
    }

    // The Usage(0x02) given just before Output is the output field's usage; the input field keeps
    // 0x01.
    const ValueCaps& vendorOut = d.collections[3].Values(ReportType::Output)[0];
    EXPECT_EQ(vendorOut.usagePage, 0xFF1C);
    EXPECT_EQ(vendorOut.usageMin, 0x02);
    EXPECT_EQ(vendorOut.field.reportCount, 63);
    EXPECT_EQ(vendorOut.field.bitSize, 8);
    EXPECT_EQ(vendorOut.field.reportId, 4);
}

TEST(HidDescriptorParse, NestedCollectionsBecomeLinkNodes) {
    Desc d;
    d.UsagePage(0x0D).Usage(0x05).Collection(1).ReportId(1);
    d.Usage(0x22).Collection(2);  // node 1
    d.Usage(0x42).LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(1).Input(kVar);
    d.ReportCount(7).Input(kConst);
    d.UsagePage(0x01).Usage(0x01).Collection(0);  // node 2, inside node 1
    d.Usage(0x30).LogicalMax(4095).ReportSize(16).ReportCount(1).Input(kVar);
    d.End().End();
    d.UsagePage(0x0D).Usage(0x22).Collection(2);  // node 3
    d.Usage(0x42).LogicalMax(1).ReportSize(1).ReportCount(1).Input(kVar);
    d.ReportCount(7).Input(kConst);
    d.End();
    d.End();
    // A second top-level collection numbers its nodes from 0 again.
    d.UsagePage(0x01).Usage(0x02).Collection(1).ReportId(2);
    d.Usage(0x01).Collection(0).UsagePage(0x09).Usage(1).LogicalMax(1).ReportSize(1).ReportCount(8).Input(kVar);
    d.End().End();

    const ReportDescriptor r = MustParse(d.bytes);
    ASSERT_EQ(r.collections.size(), 2u);
    const Collection& pad = r.collections[0];
    // Four nodes: the top-level collection and the three nested collections, numbered in the order
    // they open.
    EXPECT_EQ(pad.caps.numberLinkCollectionNodes, 4);
    const std::vector<ButtonCaps>& tips = pad.Buttons(ReportType::Input);
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(tips[0].linkCollection, 1);
    EXPECT_EQ(tips[0].linkUsagePage, 0x0D);
    EXPECT_EQ(tips[0].linkUsage, 0x22);
    // The second tip lies in node 3, after node 1's tip, its seven padding bits and the 16-bit X,
    // at bit 1 + 7 + 16 = 24.
    EXPECT_EQ(tips[1].linkCollection, 3);
    EXPECT_EQ(tips[1].field.bitOffset, 24u);
    ASSERT_EQ(pad.Values(ReportType::Input).size(), 1u);
    const ValueCaps& x = pad.Values(ReportType::Input)[0];
    // X belongs to node 2, the innermost collection, and takes that collection's page and usage.
    EXPECT_EQ(x.linkCollection, 2);
    EXPECT_EQ(x.linkUsagePage, 0x01);
    EXPECT_EQ(x.linkUsage, 0x01);
    EXPECT_EQ(x.field.bitOffset, 8u);
    // Four data bytes (8 bits of tip and padding, 16 of X, then 8 more of tip and padding) plus
    // the id byte make 5.
    EXPECT_EQ(pad.caps.inputReportByteLength, 5);

    const Collection& mouse = r.collections[1];
    EXPECT_EQ(mouse.index, 2);
    // Node numbers and bit offsets restart for the second top-level collection, which has its own
    // report id.
    EXPECT_EQ(mouse.caps.numberLinkCollectionNodes, 2);
    ASSERT_EQ(mouse.Buttons(ReportType::Input).size(), 1u);
    EXPECT_EQ(mouse.Buttons(ReportType::Input)[0].linkCollection, 1);
    EXPECT_EQ(mouse.Buttons(ReportType::Input)[0].field.bitOffset, 0u);
}

TEST(HidDescriptorParse, UsageListsAndRangesOnVariableItems) {
    Desc d;
    d.UsagePage(0x01).Usage(0x04).Collection(1);
    d.LogicalMin(0).LogicalMax(255).ReportSize(8);
    // Two usages over three fields: the last usage takes the remaining two.
    d.Usage(0x30).Usage(0x31).ReportCount(3).Input(kVar);
    // Three usages over two fields: the third has no field.
    d.Usage(0x32).Usage(0x33).Usage(0x34).ReportCount(2).Input(kVar);
    // A range over three fields is one caps.
    d.UsageMin(0x35).UsageMax(0x37).ReportCount(3).Input(kVar);
    // No usage at all still gives a caps, with usage 0.
    d.ReportCount(1).Input(kVar);
    d.End();

    const Collection c = MustParse(d.bytes).collections.at(0);
    const std::vector<ValueCaps>& v = c.Values(ReportType::Input);
    ASSERT_EQ(v.size(), 6u);
    struct Expect {
        uint16_t usageMin, usageMax;
        bool range;
        uint32_t offset;
        uint16_t count;
        uint16_t indexMin, indexMax;
    };
    const Expect want[] = {
        {0x30, 0x30, false, 0, 1, 0, 0},   {0x31, 0x31, false, 8, 2, 1, 1},  {0x32, 0x32, false, 24, 1, 2, 2},
        {0x33, 0x33, false, 32, 1, 3, 3},  {0x35, 0x37, true, 40, 3, 4, 6},  {0x00, 0x00, false, 64, 1, 7, 7},
    };
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].usageMin, want[i].usageMin);
        EXPECT_EQ(v[i].usageMax, want[i].usageMax);
        EXPECT_EQ(v[i].isRange, want[i].range);
        EXPECT_EQ(v[i].field.bitOffset, want[i].offset);
        EXPECT_EQ(v[i].field.reportCount, want[i].count);
        EXPECT_EQ(v[i].dataIndexMin, want[i].indexMin);
        EXPECT_EQ(v[i].dataIndexMax, want[i].indexMax);
        EXPECT_EQ(v[i].usagePage, 0x01);
    }
    // Eight indices: one each for 0x30 to 0x33, three for the range and one for the bare field.
    // Nine 8-bit fields plus the id byte make 10 bytes.
    EXPECT_EQ(c.caps.numberInputDataIndices, 8);
    EXPECT_EQ(c.caps.inputReportByteLength, 10);

    // Reading follows the split: Y's second field, the range's middle usage.
    const std::vector<uint8_t> report = {0, 10, 20, 21, 30, 31, 40, 41, 42, 50};
    uint32_t value = 0;
    ASSERT_EQ(GetUsageValue(c, ReportType::Input, 0x01, 0x31, report, value), kStatusSuccess);
    // 0x31 owns bytes 2 and 3, holding 20 and 21; the value read is 20, from the first of them.
    EXPECT_EQ(value, 20u);
    ASSERT_EQ(GetUsageValue(c, ReportType::Input, 0x01, 0x36, report, value), kStatusSuccess);
    // 0x36 is the middle usage of the range 0x35 to 0x37, so it reads byte 7, which holds 41.
    EXPECT_EQ(value, 41u);
    ASSERT_EQ(GetUsageValue(c, ReportType::Input, 0x01, 0x33, report, value), kStatusSuccess);
    // 0x33 sits at bit 32, byte 5, which holds 31.
    EXPECT_EQ(value, 31u);
    // 0x34 was declared but got no field, so no value caps holds it.
    EXPECT_EQ(GetUsageValue(c, ReportType::Input, 0x01, 0x34, report, value), kStatusUsageNotFound);
}

TEST(HidDescriptorParse, ButtonClassification) {
    Desc d;
    d.UsagePage(0x0D).Usage(0x02).Collection(1);
    // A 1-bit field under a leftover Logical Maximum is still a button.
    d.LogicalMin(0).LogicalMax(2047).UsagePage(0x09).UsageMin(1).UsageMax(2).ReportSize(1).ReportCount(2);
    d.Input(kVar);
    // Wider variables are values, even with a 0..1 range.
    d.LogicalMax(1).UsagePage(0x0D).Usage(0x30).ReportSize(2).ReportCount(1).Input(kVar);
    // Padding gives no caps but takes room.
    d.ReportSize(4).Input(kConst);
    // A constant with usages is padding as well.
    d.Usage(0x31).ReportSize(8).Input(kConst | kVar);
    d.End();

    const Collection c = MustParse(d.bytes).collections.at(0);
    ASSERT_EQ(c.Buttons(ReportType::Input).size(), 1u);
    EXPECT_EQ(c.Buttons(ReportType::Input)[0].usagePage, 0x09);
    ASSERT_EQ(c.Values(ReportType::Input).size(), 1u);
    EXPECT_EQ(c.Values(ReportType::Input)[0].usageMin, 0x30);
    // Two button bits, the 2-bit value and four padding bits fill one byte, the 8-bit constant
    // fills another, and the id byte makes 3.
    EXPECT_EQ(c.caps.inputReportByteLength, 3);

    std::vector<uint16_t> usages;
    // Bit 1 of the first data byte maps to the second usage of the range 1 to 2, so only usage 2
    // is on.
    ASSERT_EQ(GetUsages(c, ReportType::Input, 0x09, std::vector<uint8_t>{0, 0x02, 0}, usages), kStatusSuccess);
    EXPECT_THAT(usages, ElementsAre(2));
}

TEST(HidDescriptorParse, GlobalStackAndUsagePages) {
    Desc d;
    d.UsagePage(0x01).Usage(0x05).Collection(1);
    d.LogicalMin(-127).LogicalMax(127).ReportSize(8).ReportCount(1);
    // Push saves page 1, -127 to 127, size 8 and count 1. The button settings after it vanish at
    // Pop, so X reads as signed 8-bit at bit 8, right after the eight buttons.
    d.Push();
    d.UsagePage(0x09).LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(8).UsageMin(1).UsageMax(8).Input(kVar);
    d.Pop();
    d.Usage(0x30).Input(kVar);  // page 1, signed 8-bit again
    // Short usages keep the page in force where they were declared;
    // a four-byte usage carries its own.
    d.UsagePage(0x0D).Usage(0x42).UsagePage(0xFF0D).Usage(0x5D).ExtendedUsage(0x000C00E9);
    d.LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(3).Input(kVar);
    d.ReportCount(5).Input(kConst);
    d.End();
    // A collection named by an extended usage.
    d.UsagePage(0x01).ExtendedUsage(0xFF000001).Collection(1).End();

    const ReportDescriptor r = MustParse(d.bytes);
    ASSERT_EQ(r.collections.size(), 2u);
    const Collection& c = r.collections[0];
    ASSERT_EQ(c.Values(ReportType::Input).size(), 1u);
    const ValueCaps& x = c.Values(ReportType::Input)[0];
    EXPECT_EQ(x.usagePage, 0x01);
    EXPECT_EQ(x.field.bitSize, 8);
    EXPECT_EQ(x.field.logicalMin, -127);
    EXPECT_EQ(x.field.bitOffset, 8u);

    const std::vector<ButtonCaps>& b = c.Buttons(ReportType::Input);
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0].usagePage, 0x09);
    EXPECT_EQ(b[1].usagePage, 0x0D);
    EXPECT_EQ(b[1].usageMin, 0x42);
    EXPECT_EQ(b[2].usagePage, 0xFF0D);
    EXPECT_EQ(b[2].usageMin, 0x5D);
    EXPECT_EQ(b[3].usagePage, 0x0C);
    EXPECT_EQ(b[3].usageMin, 0xE9);
    // Eight buttons and the 8-bit X fill bits 0 to 15, so the three one-bit fields take 16, 17 and
    // 18; the extended usage's own page 0x0C wins over the 0xFF0D in force.
    EXPECT_EQ(b[3].field.bitOffset, 18u);

    // The extended usage's page replaces the UsagePage(0x01) given before it; the collection has
    // no main items, so its input length is 0.
    EXPECT_EQ(r.collections[1].usagePage, 0xFF00);
    EXPECT_EQ(r.collections[1].usage, 0x01);
    EXPECT_EQ(r.collections[1].caps.inputReportByteLength, 0);
}

TEST(HidDescriptorParse, LogicalBoundsSignRule) {
    struct Case {
        std::vector<uint8_t> bounds;  // Logical Minimum and Maximum items
        int32_t min, max;
    };
    const Case cases[] = {
        {{0x15, 0x00, 0x25, 0xFF}, 0, 255},                    // min 0: max read unsigned
        {{0x15, 0x00, 0x26, 0xFF, 0x00}, 0, 255},
        {{0x15, 0x81, 0x25, 0x7F}, -127, 127},                 // sign bit set: negative
        {{0x16, 0x00, 0x80, 0x26, 0xFF, 0x7F}, -32768, 32767},
        {{0x15, 0xFF, 0x25, 0xFF}, -1, -1},                    // negative min: max signed too
        {{0x15, 0x00, 0x27, 0xFF, 0xFF, 0x00, 0x00}, 0, 65535},
    };
    // Each pair of bounds sits right after the Collection item and reaches the test only through
    // the 16-bit X field, whose logicalMin and logicalMax are checked.
    for (const Case& k : cases) {
        Desc d;
        d.UsagePage(0x01).Usage(0x04).Collection(1).Raw(k.bounds);
        d.Usage(0x30).ReportSize(16).ReportCount(1).Input(kVar).End();
        const ReportDescriptor r = MustParse(d.bytes);
        ASSERT_EQ(r.collections.size(), 1u);
        ASSERT_EQ(r.collections[0].Values(ReportType::Input).size(), 1u);
        const FieldLocation& f = r.collections[0].Values(ReportType::Input)[0].field;
        EXPECT_EQ(f.logicalMin, k.min) << ::testing::PrintToString(k.bounds);
        EXPECT_EQ(f.logicalMax, k.max) << ::testing::PrintToString(k.bounds);
    }
}

TEST(HidDescriptorParse, LocalItemOddities) {
    Desc d;
    d.UsagePage(0x09).Usage(0x01).Collection(1);
    d.LogicalMin(0).LogicalMax(1).ReportSize(1);
    // Maximum before Minimum still forms the range.
    d.UsageMax(4).UsageMin(2).ReportCount(3).Input(kVar);
    // Only the first usage of a delimiter set counts.
    d.Delimiter(true).Usage(0x10).Usage(0x11).Delimiter(false).Usage(0x12).ReportCount(2).Input(kVar);
    // A long item is skipped whole.
    d.Raw({0xFE, 0x03, 0x10, 0x81, 0x02, 0xC0});
    d.ReportCount(3).Input(kConst);
    d.End();
    // Main items outside every collection are dropped.
    d.ReportSize(8).ReportCount(4).Input(kVar);

    const Collection c = MustParse(d.bytes).collections.at(0);
    const std::vector<ButtonCaps>& b = c.Buttons(ReportType::Input);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_TRUE(b[0].isRange);
    EXPECT_EQ(b[0].usageMin, 2);
    EXPECT_EQ(b[0].usageMax, 4);
    EXPECT_EQ(b[1].usageMin, 0x10);
    EXPECT_EQ(b[2].usageMin, 0x12);
    // The range takes bits 0 to 2. Only 0x10 of the delimiter set counts, so 0x10 takes bit 3 and
    // 0x12 bit 4.
    EXPECT_EQ(b[2].field.bitOffset, 4u);
    // Five data bits and three padding bits make one byte, plus the id byte; the main item after
    // the last End adds nothing.
    EXPECT_EQ(c.caps.inputReportByteLength, 2);
}

TEST(HidDescriptorParse, ReportLengthIsTheLongestReportOfEachType) {
    Desc d;
    d.UsagePage(0x09).Usage(0x01).Collection(1);
    d.LogicalMin(0).LogicalMax(1).ReportSize(1);
    d.ReportId(1).UsageMin(1).UsageMax(8).ReportCount(8).Input(kVar);
    d.ReportId(2).UsageMin(1).UsageMax(24).ReportCount(24).Input(kVar);
    d.ReportId(3).ReportSize(8).ReportCount(5).Usage(0x20).Feature(kVar);
    d.ReportId(1).ReportCount(1).Usage(0x21).Feature(kVar);  // id 1 again, in another report type
    d.End();
    const Collection c = MustParse(d.bytes).collections.at(0);
    // Report ids are kept sorted and listed once each, though id 1 appears in two report types.
    EXPECT_THAT(c.reportIds, ElementsAre(1, 2, 3));
    // Input: id 1 needs 1 data byte and id 2 needs 3, so the longest plus the id byte is 4.
    // Feature: id 3 needs 5 bytes, giving 6.
    EXPECT_EQ(c.caps.inputReportByteLength, 4);
    EXPECT_EQ(c.caps.featureReportByteLength, 6);
    EXPECT_EQ(c.caps.outputReportByteLength, 0);
    // Both ids' fields start right after their id byte.
    EXPECT_EQ(c.Buttons(ReportType::Input)[1].field.bitOffset, 0u);
    ASSERT_EQ(c.Values(ReportType::Feature).size(), 2u);
    EXPECT_EQ(c.Values(ReportType::Feature)[1].field.bitOffset, 0u);

    // A report is as long as its own id needs, as hidraw hands it out.
    std::vector<uint16_t> usages;
    // 0x81 sets bits 0 and 7, the first and last usages of the range 1 to 8.
    EXPECT_EQ(GetUsages(c, ReportType::Input, 0x09, std::vector<uint8_t>{1, 0x81}, usages), kStatusSuccess);
    EXPECT_THAT(usages, ElementsAre(1, 8));
    // Bit 7 of the third data byte is bit 23, usage 24 of the range 1 to 24.
    EXPECT_EQ(GetUsages(c, ReportType::Input, 0x09, std::vector<uint8_t>{2, 0, 0, 0x80}, usages), kStatusSuccess);
    EXPECT_THAT(usages, ElementsAre(24));
    // Id 2 needs 4 bytes, so 3 are refused, and usages is cleared even on failure.
    EXPECT_EQ(GetUsages(c, ReportType::Input, 0x09, std::vector<uint8_t>{2, 0, 0}, usages),
              kStatusInvalidReportLength);
    EXPECT_THAT(usages, IsEmpty());
}

TEST(HidDescriptorParse, MalformedDescriptorsAreRefused) {
    auto inCollection = [](const std::vector<uint8_t>& body) {
        Desc d;
        d.UsagePage(0x01).Usage(0x02).Collection(1).Raw(body).End();
        return d.bytes;
    };
    // 256 empty top-level collections, a count the parser refuses.
    std::vector<uint8_t> manyCollections;
    for (int i = 0; i < 256; ++i) manyCollections.insert(manyCollections.end(), {0xA1, 0x01, 0xC0});
    std::vector<uint8_t> deepPush;
    // 33 Push items in a row, deeper than the global stack allows.
    for (int i = 0; i < 33; ++i) deepPush.push_back(0xA4);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", {}, "empty"},
        {"one data byte missing", {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x05}, "truncated"},
        {"two of four data bytes", {0x05, 0x01, 0x07, 0x01, 0x02}, "truncated"},
        {"long item data missing", {0xFE, 0x05, 0x10, 0x01}, "truncated long item"},
        {"long item header cut", {0xFE, 0x05}, "truncated long item"},
        {"end without collection", {0xC0}, "End Collection"},
        {"end after the last collection", {0xA1, 0x01, 0xC0, 0xC0}, "End Collection"},
        {"collection left open", {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xA1, 0x00, 0xC0}, "still open"},
        {"report count above 65535", inCollection({0x75, 0x01, 0x97, 0x00, 0x00, 0x01, 0x00, 0x81, 0x02}),
         "Report Count"},
        {"report size above 255", inCollection({0x76, 0x00, 0x01, 0x95, 0x01, 0x81, 0x02}), "Report Size"},
        {"report longer than the limit", inCollection({0x75, 0xFF, 0x96, 0x10, 0x02, 0x81, 0x02}), "longer than"},
        {"pop on empty stack", {0xB4}, "Pop"},
        {"push too deep", deepPush, "Push"},
        {"report id 0", {0x85, 0x00}, "Report ID 0"},
        {"report id without data", {0x84}, "Report ID 0"},
        {"report id above 255", {0x86, 0x00, 0x01}, "Report ID"},
        {"256 top-level collections", manyCollections, "top-level collections"},
        {"no collection at all", {0x05, 0x01, 0x09, 0x02, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}, "no top-level"},
        {"nested delimiter", inCollection({0xA9, 0x01, 0xA9, 0x01}), "Delimiter"},
        {"delimiter close without open", inCollection({0xA9, 0x00}), "Delimiter"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Start from a parsed descriptor: a failure must leave nothing behind.
        ReportDescriptor d = MustParse(BootMouse());
        std::string error;
        EXPECT_FALSE(ParseReportDescriptor(k.bytes, d, &error));
        EXPECT_THAT(error, HasSubstr(k.reason));
        // Each reason is a single line of text.
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_THAT(d.collections, IsEmpty());
        EXPECT_FALSE(d.usesReportIds);
        // Passing no error string must also work and still fail.
        EXPECT_FALSE(ParseReportDescriptor(k.bytes, d));  // without an error string
    }
}

TEST(HidDescriptorParse, HugeUsageRangesStayCheap) {
    // A full 16-bit usage range on an array and on a single button field,
    // repeated: caps stay one per range, data indices saturate.
    Desc d;
    d.UsagePage(0xFF00).Usage(0x01).Collection(1);
    for (int i = 0; i < 3; ++i) {
        d.UsageMin(0).UsageMax(0xFFFF).LogicalMin(0).LogicalMax(0xFFFF).ReportSize(16).ReportCount(4).Input(kArray);
        d.UsageMin(0).UsageMax(0xFFFF).LogicalMax(1).ReportSize(1).ReportCount(8).Input(kVar);
    }
    d.End();
    const Collection c = MustParse(d.bytes).collections.at(0);
    ASSERT_EQ(c.Buttons(ReportType::Input).size(), 6u);
    // Each full range would need 65536 indices; the count stops at 0xFFFF instead of wrapping, and
    // so does the last button caps' dataIndexMax.
    EXPECT_EQ(c.caps.numberInputDataIndices, 0xFFFF);
    EXPECT_EQ(c.Buttons(ReportType::Input)[5].dataIndexMax, 0xFFFF);
    // MaxUsageListLength counts every declared usage: per repeat, 4 array slots plus all 0x10000
    // usages of the button range, three times. UsageBounds, checked later, caps the same kind of
    // button field at its 8 fields.
    EXPECT_EQ(MaxUsageListLength(c, ReportType::Input, 0xFF00), 3u * (4 + 0x10000));

    // Each repeat holds 8 bytes of array (four 16-bit slots) and then 1 byte of buttons, so the
    // first button byte is byte 9.
    std::vector<uint8_t> report(c.caps.inputReportByteLength, 0);
    report[1] = 0x34;  // first array slot: usage 0x1234
    report[2] = 0x12;
    report[9] = 0x81;  // first button field: usages 0 and 7
    std::vector<uint16_t> usages;
    ASSERT_EQ(GetUsages(c, ReportType::Input, 0xFF00, report, usages), kStatusSuccess);
    // The array usage comes first, then the buttons, following the caps order; the zero slots and
    // the zero repeats give nothing.
    EXPECT_THAT(usages, ElementsAre(0x1234, 0, 7));
}

TEST(HidDescriptorParse, DescriptorsLongerThanTheKernelsAreRefused) {
    // 4096 bytes parse; one byte more does not, even when every item is fine.
    Desc head;
    head.UsagePage(0xFF00).Usage(0x01).Collection(1).LogicalMin(0).LogicalMax(1).ReportSize(1).ReportCount(1);
    const std::vector<uint8_t> tail = {0x81, 0x02, 0xC0};
    // Sizes at the limit, one byte over and far over; the filler makes each descriptor reach its
    // exact total.
    for (const size_t size : {kMaxReportDescriptorSize, kMaxReportDescriptorSize + 1, size_t{65536}}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes = head.bytes;
        bytes.resize(size - tail.size(), 0x34);  // size-0 Physical Minimum items
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        ASSERT_EQ(bytes.size(), size);
        ReportDescriptor d;
        std::string error;
        // Only the length differs between the sizes, so a refusal can come only from the size
        // check.
        EXPECT_EQ(ParseReportDescriptor(bytes, d, &error), size <= kMaxReportDescriptorSize) << error;
        if (size > kMaxReportDescriptorSize) {
            EXPECT_THAT(error, HasSubstr("longer than 4096"));
        }
    }
}

// UsageBounds gives, per page and report id, how many usages of that page one report can hold at
// once.
TEST(HidDescriptorParse, UsageBoundsCountWhatOneReportHolds) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        ReportType type;
        std::vector<std::pair<uint32_t, uint32_t>> bounds;  // page << 8 | id, count
    };
    Desc fullRange;  // 8 fields declaring 65536 usages: 8 can be on
    fullRange.UsagePage(0xFF00).Usage(1).Collection(1).UsageMin(0).UsageMax(0xFFFF).LogicalMin(0).LogicalMax(
        1);
    fullRange.ReportSize(1).ReportCount(8).Input(kVar).End();
    Desc twoPages;  // one array of 4 slots over two pages: 4 on each, counted once per page
    twoPages.UsagePage(0xFF00).Usage(1).Collection(1).Usage(1).Usage(2).UsagePage(0xFF01).Usage(3);
    twoPages.ExtendedUsage(0xFF000004)
        .LogicalMin(1)
        .LogicalMax(4)
        .ReportSize(8)
        .ReportCount(4)
        .Input(kArray)
        .End();
    Desc twoIds;  // the same page in two reports: each report on its own
    twoIds.UsagePage(0x09).Usage(1).Collection(1).LogicalMin(0).LogicalMax(1).ReportSize(1);
    twoIds.ReportId(1).UsageMin(1).UsageMax(3).ReportCount(3).Input(kVar);
    twoIds.ReportId(2).UsageMin(1).UsageMax(16).ReportCount(16).Input(kVar).UsageMin(1).UsageMax(2).Input(
        kVar);
    twoIds.End();
    // Keyboard input: page 7, id 1, eight modifiers plus six key slots, 14. Keyboard output: page
    // 8, id 1, five LEDs. The full range counts 8, though it declares 65536 usages, because only 8
    // fields can be on.
    const Case cases[] = {
        {"keyboard input", Composite(), ReportType::Input, {{0x0701, 8 + 6}}},
        {"keyboard output", Composite(), ReportType::Output, {{0x0801, 5}}},
        {"full range on 8 fields", fullRange.bytes, ReportType::Input, {{0xFF0000, 8}}},
        {"array over two pages", twoPages.bytes, ReportType::Input, {{0xFF0000, 4}, {0xFF0100, 4}}},
        {"two report ids", twoIds.bytes, ReportType::Input, {{0x0901, 3}, {0x0902, 16 + 2}}},
        {"no buttons", twoIds.bytes, ReportType::Feature, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Collection c = MustParse(k.bytes).collections.at(0);
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (const UsageBound& b : UsageBounds(c, k.type)) {
            // Each bound is packed as the page shifted left by 8 with the report id in the low
            // byte, matching the keys in the case table.
            got.emplace_back(uint32_t{b.usagePage} << 8 | b.reportId, b.count);
            // A bound never exceeds the usage list length, so a list sized by MaxUsageListLength
            // also holds what any bounded report yields.
            EXPECT_LE(b.count, MaxUsageListLength(c, k.type, b.usagePage));
        }
        EXPECT_EQ(got, k.bounds);
    }
    // A report type past the last valid one yields no bounds.
    EXPECT_THAT(UsageBounds(MustParse(Composite()).collections.at(0), static_cast<ReportType>(3)), IsEmpty());
}

// ---- decoding --------------------------------------------------------------

TEST(HidDescriptorDecode, MouseButtonsAndSignedAxes) {
    const Collection c = MustParse(BootMouse()).collections.at(0);
    // Buttons 0x05 (bits 0 and 2), X 0xFB, Y 0x02, wheel 0x80.
    const std::vector<uint8_t> report = {0x00, 0x05, 0xFB, 0x02, 0x80};
    std::vector<uint16_t> usages;
    ASSERT_EQ(GetUsages(c, ReportType::Input, 0x09, report, usages), kStatusSuccess);
    EXPECT_THAT(usages, ElementsAre(1, 3));
    // The button range declares three usages on page 9, and the Output type has none.
    EXPECT_EQ(MaxUsageListLength(c, ReportType::Input, 0x09), 3u);
    EXPECT_EQ(MaxUsageListLength(c, ReportType::Input, 0), 3u);
    EXPECT_EQ(MaxUsageListLength(c, ReportType::Output, 0x09), 0u);

    uint32_t raw = 0;
    int32_t scaled = 0;
    ASSERT_EQ(GetUsageValue(c, ReportType::Input, 0x01, 0x30, report, raw), kStatusSuccess);
    EXPECT_EQ(raw, 0xFBu);
    ASSERT_EQ(GetScaledUsageValue(c, ReportType::Input, 0x01, 0x30, report, scaled), kStatusSuccess);
    // 0xFB read as signed 8-bit is -5. BootMouse sets no physical bounds, and the scaled value
    // equals the signed logical one.
    EXPECT_EQ(scaled, -5);
    ASSERT_EQ(GetScaledUsageValue(c, ReportType::Input, 0x01, 0x31, report, scaled), kStatusSuccess);
    EXPECT_EQ(scaled, 2);
    // -128 is outside -127..127 and the axis has no null state.
    EXPECT_EQ(GetScaledUsageValue(c, ReportType::Input, 0x01, 0x38, report, scaled), kStatusValueOutOfRange);
    ASSERT_EQ(GetUsageValue(c, ReportType::Input, 0x01, 0x38, report, raw), kStatusSuccess);
    // The raw value is still readable; only scaling checks the logical range.
    EXPECT_EQ(raw, 0x80u);
}

TEST(HidDescriptorDecode, Statuses) {
    const Collection mouse = MustParse(BootMouse()).collections.at(0);
    const std::vector<uint8_t> good = {0x00, 0x01, 0x00, 0x00, 0x00};
    // The list starts non-empty, so each failing case shows that GetUsages clears it.
    std::vector<uint16_t> usages = {99};
    uint32_t raw = 0;
    int32_t scaled = 0;

    struct Case {
        const char* name;
        std::vector<uint8_t> report;
        ReportType type;
        uint16_t page;
        uint32_t usagesStatus;
        uint32_t valueStatus;  // for X on page 1
    };
    // A first byte of 1 is refused as an incompatible id; four or zero bytes are too short for the
    // 5-byte report; page 7 has no buttons, though X is still found; the Feature type has no caps
    // at all; type 3 is not a report type.
    const Case cases[] = {
        {"good", good, ReportType::Input, 0x09, kStatusSuccess, kStatusSuccess},
        {"wrong report id", {0x01, 0x01, 0x00, 0x00, 0x00}, ReportType::Input, 0x09, kStatusIncompatibleReportId,
         kStatusIncompatibleReportId},
        {"short report", {0x00, 0x01, 0x00, 0x00}, ReportType::Input, 0x09, kStatusInvalidReportLength,
         kStatusInvalidReportLength},
        {"empty report", {}, ReportType::Input, 0x09, kStatusInvalidReportLength, kStatusInvalidReportLength},
        {"page not in report", good, ReportType::Input, 0x07, kStatusUsageNotFound, kStatusSuccess},
        {"type without caps", good, ReportType::Feature, 0x09, kStatusUsageNotFound, kStatusUsageNotFound},
        {"bad type", good, static_cast<ReportType>(3), 0x09, kStatusInvalidReportType, kStatusInvalidReportType},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(GetUsages(mouse, k.type, k.page, k.report, usages), k.usagesStatus);
        if (k.usagesStatus != kStatusSuccess) { EXPECT_THAT(usages, IsEmpty()); }
        EXPECT_EQ(GetUsageValue(mouse, k.type, 0x01, 0x30, k.report, raw), k.valueStatus);
        EXPECT_EQ(GetScaledUsageValue(mouse, k.type, 0x01, 0x30, k.report, scaled), k.valueStatus);
    }
    // 0x32 is not a usage of this collection.
    EXPECT_EQ(GetUsageValue(mouse, ReportType::Input, 0x01, 0x32, good, raw), kStatusUsageNotFound);
    // An invalid type gives a length of 0.
    EXPECT_EQ(MaxUsageListLength(mouse, static_cast<ReportType>(3), 0x09), 0u);
}

TEST(HidDescriptorDecode, CompositeReports) {
    const ReportDescriptor d = MustParse(Composite());
    const Collection& keyboard = d.collections[0];
    const Collection& system = d.collections[1];
    const Collection& consumer = d.collections[2];
    const Collection& vendor = d.collections[3];
    std::vector<uint16_t> usages;

    ASSERT_EQ(GetUsages(consumer, ReportType::Input, 0x0C, std::vector<uint8_t>{0x03, 0x01, 0x04}, usages),
              kStatusSuccess);
    // The bytes 0x01, 0x04 read little-endian give 0x0401.
    EXPECT_THAT(usages, ElementsAre(0x0401));
    ASSERT_EQ(GetUsages(consumer, ReportType::Input, 0x0C, std::vector<uint8_t>{0x03, 0x00, 0x00}, usages),
              kStatusSuccess);
    // A slot value of 0 yields no usage here.
    EXPECT_THAT(usages, IsEmpty());
    // 0x0700 is past Logical Maximum 0x06FF.
    ASSERT_EQ(GetUsages(consumer, ReportType::Input, 0x0C, std::vector<uint8_t>{0x03, 0x00, 0x07}, usages),
              kStatusSuccess);
    EXPECT_THAT(usages, IsEmpty());
    EXPECT_EQ(MaxUsageListLength(consumer, ReportType::Input, 0x0C), 1u);

    // Left Shift and Right Shift held, keys A and Z in two slots, the rest empty.
    const std::vector<uint8_t> keys = {0x01, 0x22, 0x00, 0x04, 0x00, 0x1D, 0x00, 0x00, 0x00};
    ASSERT_EQ(GetUsages(keyboard, ReportType::Input, 0x07, keys, usages), kStatusSuccess);
    EXPECT_THAT(usages, ElementsAre(0xE1, 0xE5, 0x04, 0x1D));
    // Eight modifier bits plus six key slots can report at most 14 usages.
    EXPECT_EQ(MaxUsageListLength(keyboard, ReportType::Input, 0x07), 8u + 6u);
    // A report with id 3 belongs to the consumer collection, so the keyboard refuses it.
    EXPECT_EQ(GetUsages(keyboard, ReportType::Input, 0x07, std::vector<uint8_t>{0x03, 0x01, 0x04}, usages),
              kStatusIncompatibleReportId);
    EXPECT_EQ(GetUsages(keyboard, ReportType::Input, 0x07, std::vector<uint8_t>(keys.begin(), keys.end() - 1), usages),
              kStatusInvalidReportLength);
    // The LED output report: Num Lock and Scroll Lock.
    ASSERT_EQ(GetUsages(keyboard, ReportType::Output, 0x08, std::vector<uint8_t>{0x01, 0x05}, usages),
              kStatusSuccess);
    // 0x05 sets bits 0 and 2, the first and third LED usages, 1 and 3.
    EXPECT_THAT(usages, ElementsAre(1, 3));

    // The array's values index the listed usages in order: 2 is the second, 0x81.
    ASSERT_EQ(GetUsages(system, ReportType::Input, 0x01, std::vector<uint8_t>{0x02, 0x02}, usages), kStatusSuccess);
    EXPECT_THAT(usages, ElementsAre(0x81));
    ASSERT_EQ(GetUsages(system, ReportType::Input, 0x01, std::vector<uint8_t>{0x02, 0x03}, usages), kStatusSuccess);
    EXPECT_THAT(usages, ElementsAre(0x83));
    // Padding bits above the field do not leak in.
    ASSERT_EQ(GetUsages(system, ReportType::Input, 0x01, std::vector<uint8_t>{0x02, 0xFC}, usages), kStatusSuccess);
    // 0xFC leaves the 2-bit field at 0, below Logical Minimum 1, so no usage comes out; the six
    // padding bits above it are ignored.
    EXPECT_THAT(usages, IsEmpty());

    std::vector<uint8_t> out(64, 0);
    out[0] = 0x04;
    out[1] = 0xAB;
    out[63] = 0xCD;
    uint32_t raw = 0;
    ASSERT_EQ(GetUsageValue(vendor, ReportType::Output, 0xFF1C, 0x02, out, raw), kStatusSuccess);
    // The 63-count output value reads its first byte, 0xAB; the last byte, 0xCD, is not returned.
    EXPECT_EQ(raw, 0xABu);
    EXPECT_EQ(GetUsageValue(vendor, ReportType::Input, 0xFF1C, 0x02, out, raw), kStatusUsageNotFound);
    // 63 bytes are one short of the 64-byte output report.
    EXPECT_EQ(GetUsageValue(vendor, ReportType::Output, 0xFF1C, 0x02, std::span(out).first(63), raw),
              kStatusInvalidReportLength);
}

// Every expected number below fits (value - logical min) × (physical max - physical min) /
// (logical max - logical min) + physical min, with any fraction dropped.
TEST(HidDescriptorDecode, ScaledValues) {
    Desc d;
    d.UsagePage(0x01).Usage(0x04).Collection(1);
    // 1: 0..255 onto 0..1000
    d.Usage(0x30).LogicalMin(0).LogicalMax(255).PhysicalMin(0).PhysicalMax(1000).ReportSize(8).ReportCount(1);
    d.Input(kVar);
    // 2: hat switch 1..8 with a null state; 3: the same without
    d.Usage(0x39).LogicalMin(1).LogicalMax(8).PhysicalMin(0).PhysicalMax(315).ReportSize(4).Input(kVar | kNull);
    d.Usage(0x3A).Input(kVar);
    // 4: broken bounds
    d.Usage(0x31).LogicalMin(5).LogicalMax(5).PhysicalMin(0).PhysicalMax(0).ReportSize(8).Input(kVar);
    // 5: full 32-bit ranges both sides, where the product leaves 64 bits
    d.Usage(0x32).LogicalMin(std::numeric_limits<int32_t>::min()).LogicalMax(std::numeric_limits<int32_t>::max());
    d.PhysicalMin(std::numeric_limits<int32_t>::min()).PhysicalMax(std::numeric_limits<int32_t>::max());
    d.ReportSize(32).Input(kVar);
    // 6: physical bounds equal: the logical value is returned
    d.Usage(0x33).LogicalMin(-100).LogicalMax(100).PhysicalMin(0).PhysicalMax(0).ReportSize(8).Input(kVar);
    // 7: a field wider than 32 bits
    d.Usage(0x34).LogicalMin(0).LogicalMax(1).ReportSize(40).Input(kVar);
    d.End();
    const Collection c = MustParse(d.bytes).collections.at(0);

    auto scaled = [&](uint16_t usage, std::vector<uint8_t> report, int32_t& v) {
        // Pads each short report with zeros to the input length, so a case lists only the bytes up
        // to its field.
        report.resize(c.caps.inputReportByteLength, 0);
        return GetScaledUsageValue(c, ReportType::Input, 0x01, usage, report, v);
    };
    int32_t v = 0;
    ASSERT_EQ(scaled(0x30, {0, 128}, v), kStatusSuccess);
    // 128 × 1000 / 255 is 501.96, and the result is 501, with the fraction dropped.
    EXPECT_EQ(v, 501);  // 128 * 1000 / 255
    ASSERT_EQ(scaled(0x30, {0, 255}, v), kStatusSuccess);
    EXPECT_EQ(v, 1000);
    ASSERT_EQ(scaled(0x39, {0, 0, 0x03}, v), kStatusSuccess);
    EXPECT_EQ(v, 90);  // (3 - 1) * 315 / 7
    // 0 is below Logical Minimum 1 and the field has the null flag, so it reports null rather than
    // a range error.
    EXPECT_EQ(scaled(0x39, {0, 0, 0x00}, v), kStatusNull);
    // The second hat is the high nibble: 0x90 gives 9, past 8, and without a null flag that is out
    // of range.
    EXPECT_EQ(scaled(0x3A, {0, 0, 0x90}, v), kStatusValueOutOfRange);
    ASSERT_EQ(scaled(0x3A, {0, 0, 0x80}, v), kStatusSuccess);
    // 0x80 gives 8, the maximum: (8 - 1) × 315 / 7 = 315.
    EXPECT_EQ(v, 315);
    // Logical Minimum equals Logical Maximum, 5 and 5, so scaling has no range to divide by.
    EXPECT_EQ(scaled(0x31, {0, 0, 0, 5}, v), kStatusBadLogPhyValues);

    ASSERT_EQ(scaled(0x32, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, v), kStatusSuccess);
    // Here the offset from the minimum and the physical span are both 2^32 - 1, a product near
    // 2^64 that an int64 cannot hold, yet the answer must be exactly the int32 maximum.
    EXPECT_EQ(v, std::numeric_limits<int32_t>::max());
    ASSERT_EQ(scaled(0x32, {0, 0, 0, 0, 0x00, 0x00, 0x00, 0x80}, v), kStatusSuccess);
    EXPECT_EQ(v, std::numeric_limits<int32_t>::min());
    ASSERT_EQ(scaled(0x32, {0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00}, v), kStatusSuccess);
    // 0 lies 2^31 above the minimum: 2^31 × (2^32 - 1) / (2^32 - 1) + min gives 0.
    EXPECT_EQ(v, 0);

    ASSERT_EQ(scaled(0x33, {0, 0, 0, 0, 0, 0, 0, 0, 0xF6}, v), kStatusSuccess);
    // 0xF6 read as signed 8-bit is -10; equal physical bounds return it unscaled.
    EXPECT_EQ(v, -10);

    uint32_t raw = 0;
    // A 40-bit field cannot fit in the uint32 output, so the call reports a buffer too small
    // instead of truncating.
    EXPECT_EQ(GetUsageValue(c, ReportType::Input, 0x01, 0x34,
                            std::vector<uint8_t>(c.caps.inputReportByteLength, 0), raw),
              kStatusBufferTooSmall);
}

// ---- real descriptors ---------------------------------------------------------

std::filesystem::path CorpusDir() { return std::filesystem::path(NURAK_TESTDATA_DIR) / "hid-descriptors"; }

// Reads the whole file as bytes; a path that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Checks what must hold for every caps of one report type: ordered usage and index ranges, indices
// below the type's count unless that count saturated at 0xFFFF, an existing link node, a field of
// at least one bit and one element, and an id the collection uses.
template <typename Caps>
void CheckCaps(const Collection& c, int t, const std::vector<Caps>& caps, uint16_t length, uint16_t indices) {
    for (const Caps& k : caps) {
        EXPECT_LE(k.usageMin, k.usageMax);
        EXPECT_LE(k.dataIndexMin, k.dataIndexMax);
        EXPECT_TRUE(k.dataIndexMax < indices || indices == 0xFFFF) << k.dataIndexMax << " of " << indices;
        EXPECT_LT(k.linkCollection, c.caps.numberLinkCollectionNodes);
        EXPECT_EQ(k.reportId, k.field.reportId);
        EXPECT_GE(k.field.bitSize, 1);
        EXPECT_GE(k.field.reportCount, 1);
        // The field lies inside the report, after the id byte.
        const uint64_t end = k.field.bitOffset + uint64_t{k.field.bitSize} * k.field.reportCount;
        // The field's last bit plus the 8-bit id byte must fit in length bytes: BootMouse's wheel
        // ends at bit 32, and 32 + 8 = 40 = 5 × 8.
        EXPECT_LE(end + 8, uint64_t{length} * 8) << "type " << t;
        if (c.usesReportIds) {
            // binary_search relies on reportIds being sorted, which the corpus test checks with
            // adjacent_find.
            EXPECT_TRUE(std::binary_search(c.reportIds.begin(), c.reportIds.end(), k.reportId));
        } else {
            EXPECT_EQ(k.reportId, 0);
        }
    }
}

TEST(HidDescriptorCorpus, EveryDescriptorParsesAndHoldsTogether) {
    // Skips, rather than fails, when the test data directory is absent.
    if (!std::filesystem::is_directory(CorpusDir())) GTEST_SKIP() << "no corpus at " << CorpusDir();
    for (const auto& entry : std::filesystem::directory_iterator(CorpusDir())) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::vector<uint8_t> bytes = ReadFile(entry.path());
        ReportDescriptor d;
        std::string error;
        const bool ok = ParseReportDescriptor(bytes, d, &error);
        // An empty corpus entry must be refused with the empty reason and is then left aside.
        if (bytes.empty()) {
            EXPECT_FALSE(ok);
            EXPECT_THAT(error, HasSubstr("empty"));
            continue;
        }
        // These are all descriptors of working devices.
        ASSERT_TRUE(ok) << error;
        ASSERT_FALSE(d.collections.empty());
        for (size_t i = 0; i < d.collections.size(); ++i) {
            const Collection& c = d.collections[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(c.index, static_cast<int>(i + 1));
            EXPECT_EQ(c.usesReportIds, d.usesReportIds);
            // greater_equal finds any neighbouring pair that does not strictly rise, so the ids
            // must be sorted with no duplicates.
            EXPECT_TRUE(std::adjacent_find(c.reportIds.begin(), c.reportIds.end(), std::greater_equal<>()) ==
                        c.reportIds.end());
            if (!d.usesReportIds) { EXPECT_THAT(c.reportIds, IsEmpty()); }
            EXPECT_GE(c.caps.numberLinkCollectionNodes, 1);
            const uint16_t lengths[] = {c.caps.inputReportByteLength, c.caps.outputReportByteLength,
                                        c.caps.featureReportByteLength};
            const uint16_t buttons[] = {c.caps.numberInputButtonCaps, c.caps.numberOutputButtonCaps,
                                        c.caps.numberFeatureButtonCaps};
            const uint16_t values[] = {c.caps.numberInputValueCaps, c.caps.numberOutputValueCaps,
                                       c.caps.numberFeatureValueCaps};
            const uint16_t indices[] = {c.caps.numberInputDataIndices, c.caps.numberOutputDataIndices,
                                        c.caps.numberFeatureDataIndices};
            for (int t = 0; t < kReportTypeCount; ++t) {
                // A type is absent, with length 0, or holds the id byte and at least one data
                // byte.
                EXPECT_TRUE(lengths[t] == 0 || lengths[t] >= 2) << lengths[t];
                // The counts in caps must equal the sizes of the caps vectors.
                EXPECT_EQ(buttons[t], c.buttonCaps[t].size());
                EXPECT_EQ(values[t], c.valueCaps[t].size());
                CheckCaps(c, t, c.buttonCaps[t], lengths[t], indices[t]);
                CheckCaps(c, t, c.valueCaps[t], lengths[t], indices[t]);
                if (lengths[t] == 0) continue;

                // An all-zero report of each id decodes: no button on, every value readable.
                const auto type = static_cast<ReportType>(t);
                // An all-zero report carrying each caps' id in byte 0; for collections without ids
                // that id is 0, which matches the report.
                std::vector<uint8_t> report(lengths[t], 0);
                for (const ButtonCaps& b : c.buttonCaps[t]) {
                    report[0] = b.reportId;
                    std::vector<uint16_t> usages;
                    EXPECT_EQ(GetUsages(c, type, b.usagePage, report, usages), kStatusSuccess);
                    EXPECT_THAT(usages, IsEmpty());
                }
                for (const ValueCaps& v : c.valueCaps[t]) {
                    report[0] = v.reportId;
                    // raw starts at 1, so a success that wrote nothing would show.
                    uint32_t raw = 1;
                    const uint32_t status = GetUsageValue(c, type, v.usagePage, v.usageMin, report, raw);
                    // Fields over 32 bits need the array call Windows has for them.
                    EXPECT_TRUE(status == kStatusSuccess || status == kStatusBufferTooSmall) << std::hex << status;
                    if (status == kStatusSuccess) { EXPECT_EQ(raw, 0u); }
                }
            }
        }
    }
}

// The expected identity, sorted report ids, report length per type and link node count of one
// collection.
struct KnownCollection {
    uint16_t page, usage;
    std::vector<uint8_t> ids;
    uint16_t in, out, feature;
    uint16_t nodes;
};

// Fills d so the caller can inspect it further. Its ASSERTs return only from this helper, so
// callers check the collection count before indexing.
void ExpectCollections(const char* file, const std::vector<KnownCollection>& want, ReportDescriptor& d) {
    const std::filesystem::path p = CorpusDir() / file;
    ASSERT_TRUE(std::filesystem::exists(p)) << p;
    d = MustParse(ReadFile(p));
    ASSERT_EQ(d.collections.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const Collection& c = d.collections[i];
        EXPECT_EQ(c.usagePage, want[i].page);
        EXPECT_EQ(c.usage, want[i].usage);
        EXPECT_EQ(c.reportIds, want[i].ids);
        EXPECT_EQ(c.caps.inputReportByteLength, want[i].in);
        EXPECT_EQ(c.caps.outputReportByteLength, want[i].out);
        EXPECT_EQ(c.caps.featureReportByteLength, want[i].feature);
        EXPECT_EQ(c.caps.numberLinkCollectionNodes, want[i].nodes);
    }
}

// Reports of a collection's length in a few fillings, for every id it uses.
std::vector<std::vector<uint8_t>> SampleReports(const Collection& c, uint16_t length) {
    // A collection without ids gets one pass with id 0.
    std::vector<uint8_t> ids = c.reportIds;
    if (ids.empty()) ids.push_back(0);
    std::vector<std::vector<uint8_t>> out;
    uint32_t seed = 12345;
    for (uint8_t id : ids) {
        std::vector<uint8_t> ones(length, 0xFF), mixed(length), zeros(length, 0);
        // A linear congruential sequence from a fixed seed, so every run decodes the same mixed
        // bytes.
        for (auto& b : mixed) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
        for (auto* r : {&ones, &mixed, &zeros}) {
            (*r)[0] = id;
            out.push_back(*r);
        }
        out.push_back(std::vector<uint8_t>(ones.begin(), ones.end() - 1));  // one byte short
    }
    // Also an empty report and one with id 0xEE, to exercise the length and id failures.
    out.push_back({});
    out.push_back(std::vector<uint8_t>(length, 0xFF));  // an id the collection may not use
    out.back()[0] = 0xEE;
    return out;
}

// The decoder used by UnpackInputReport answers as GetUsages does, for every
// page with buttons and one without, and keeps what filtering its answer
// keeps; no report yields more usages than its bound, so lists sized by the
// bounds lose nothing.
TEST(HidDescriptorCorpus, UsageDecoderAgreesWithGetUsages) {
    // The two built descriptors are always compared, so the test has work even without the corpus.
    std::vector<std::vector<uint8_t>> descriptors = {BootMouse(), Composite()};
    if (std::filesystem::is_directory(CorpusDir()))
        for (const auto& entry : std::filesystem::directory_iterator(CorpusDir()))
            if (entry.is_regular_file()) descriptors.push_back(ReadFile(entry.path()));
    size_t compared = 0;
    for (const auto& bytes : descriptors) {
        ReportDescriptor d;
        // Descriptors the parser refuses, such as empty ones, are skipped.
        if (!ParseReportDescriptor(bytes, d)) continue;
        for (const Collection& c : d.collections) {
            const uint16_t lengths[] = {c.caps.inputReportByteLength, c.caps.outputReportByteLength,
                                        c.caps.featureReportByteLength};
            for (int t = 0; t < kReportTypeCount; ++t) {
                const auto type = static_cast<ReportType>(t);
                const std::vector<UsageBound> bounds = UsageBounds(c, type);
                // 0x1234 is the page without buttons; every page that has button caps joins it
                // once, sorted and deduplicated.
                std::vector<uint16_t> pages = {0x1234};
                for (const ButtonCaps& b : c.buttonCaps[t]) pages.push_back(b.usagePage);
                std::sort(pages.begin(), pages.end());
                pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
                // At least 2 bytes, so even a type of length 0 gets reports with an id and a data
                // byte.
                for (const auto& report : SampleReports(c, std::max<uint16_t>(lengths[t], 2))) {
                    const UsageDecoder decoder(c, type, report);
                    for (uint16_t page : pages) {
                        std::vector<uint16_t> want;
                        const uint32_t status = GetUsages(c, type, page, report, want);
                        std::span<const uint16_t> got;
                        // The decoder must return the same status and the same usage list as
                        // GetUsages for the same report and page.
                        ASSERT_EQ(decoder.Get(page, got), status) << std::hex << page;
                        ASSERT_EQ(std::vector<uint16_t>(got.begin(), got.end()), want) << std::hex << page;
                        ++compared;
                        // Keep: the usages of a capability's range, in order, as many as fit.
                        for (const ButtonCaps& b : c.buttonCaps[t]) {
                            if (b.usagePage != page) continue;
                            std::vector<uint16_t> inRange;
                            for (uint16_t u : want)
                                if (u >= b.usageMin && u <= b.usageMax) inRange.push_back(u);
                            // Room for one, for three, and for one more than needed. Keep must
                            // write the in-range usages in order, as many as fit, and return how
                            // many it wrote; 0xBEEF fills the unused slots until resize cuts them
                            // off.
                            for (const size_t room : {size_t{1}, size_t{3}, inRange.size() + 1}) {
                                std::vector<uint16_t> out(room, 0xBEEF);
                                out.resize(decoder.Keep(page, b.usageMin, b.usageMax, out));
                                const std::vector<uint16_t> fits(
                                    inRange.begin(), inRange.begin() + std::min(inRange.size(), room));
                                ASSERT_EQ(out, fits)
                                    << std::hex << page << " " << b.usageMin << "-" << b.usageMax;
                            }
                        }
                        if (status != kStatusSuccess) continue;
                        uint32_t bound = 0;
                        for (const UsageBound& b : bounds)
                            if (b.usagePage == page && b.reportId == report[0]) bound = b.count;
                        EXPECT_LE(want.size(), bound) << std::hex << page;
                    }
                }
            }
        }
    }
    // Guards against the loops passing while comparing nothing.
    EXPECT_GT(compared, 1000u);
}

TEST(HidDescriptorCorpus, HandCheckedDescriptors) {
    if (!std::filesystem::is_directory(CorpusDir())) GTEST_SKIP() << "no corpus at " << CorpusDir();
    ReportDescriptor d;

    // A plain wheel mouse without ids: 3 buttons in 8 bits, then X, Y, wheel.
    ExpectCollections("libinput-issue696-0003-046D-C077-0.rdesc", {{0x01, 0x02, {}, 5, 0, 0, 2}}, d);
    if (!d.collections.empty()) {
        const Collection& c = d.collections[0];
        ASSERT_EQ(c.Buttons(ReportType::Input).size(), 1u);
        EXPECT_EQ(c.Buttons(ReportType::Input)[0].usageMax, 3);
        // usageMax 3 yet reportCount 8: the three button usages sit on eight one-bit fields, and
        // with X and Y before it the wheel starts at bit 24.
        EXPECT_EQ(c.Buttons(ReportType::Input)[0].field.reportCount, 8);
        ASSERT_EQ(c.Values(ReportType::Input).size(), 3u);
        EXPECT_EQ(c.Values(ReportType::Input)[2].usageMin, 0x38);
        EXPECT_EQ(c.Values(ReportType::Input)[2].field.bitOffset, 24u);
    }

    // A tablet's vendor collection, a Logical collection at the top, with two
    // 63-byte input reports of padding only.
    ExpectCollections("0003-056A-00DE.0002.hid.bin", {{0xFF00, 0x80, {2, 3}, 64, 0, 0, 1}}, d);
    if (!d.collections.empty()) {
        EXPECT_THAT(d.collections[0].Buttons(ReportType::Input), IsEmpty());
        EXPECT_THAT(d.collections[0].Values(ReportType::Input), IsEmpty());
    }

    // Mouse (id 3, with AC Pan), consumer (id 1, 16-bit array), system control (id 2).
    ExpectCollections("libinput-issue735-0003-0566-3027-0.rdesc",
                      {{0x01, 0x02, {3}, 6, 0, 0, 2}, {0x0C, 0x01, {1}, 3, 0, 0, 1}, {0x01, 0x80, {2}, 2, 0, 0, 1}},
                      d);
    // The mouse's fourth value is page 0x0C usage 0x238 inside link node 1; in the consumer
    // collection, the slot bytes 0xE9, 0x00 decode to 0xE9.
    if (d.collections.size() == 3) {
        const std::vector<ValueCaps>& v = d.collections[0].Values(ReportType::Input);
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[3].usagePage, 0x0C);
        EXPECT_EQ(v[3].usageMin, 0x238);
        EXPECT_EQ(v[3].linkCollection, 1);
        std::vector<uint16_t> usages;
        ASSERT_EQ(GetUsages(d.collections[1], ReportType::Input, 0x0C, std::vector<uint8_t>{0x01, 0xE9, 0x00}, usages),
                  kStatusSuccess);
        EXPECT_THAT(usages, ElementsAre(0xE9));
    }

    // Keyboard with LEDs (id 1), consumer (id 3, two 16-bit slots), system
    // control over a usage list (id 4).
    ExpectCollections("libinput-issue852-0003-046D-C091-1.rdesc",
                      {{0x01, 0x06, {1}, 9, 2, 0, 1}, {0x0C, 0x01, {3}, 5, 0, 0, 1}, {0x01, 0x80, {4}, 2, 0, 0, 1}},
                      d);
    if (d.collections.size() == 3) {
        std::vector<uint16_t> usages;
        // 0x02 sets modifier bit 1, usage 0xE1; slots 0x04 and 0x05 are keys, and the zero slots
        // are empty.
        const std::vector<uint8_t> keys = {0x01, 0x02, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00};
        ASSERT_EQ(GetUsages(d.collections[0], ReportType::Input, 0x07, keys, usages), kStatusSuccess);
        EXPECT_THAT(usages, ElementsAre(0xE1, 0x04, 0x05));
        ASSERT_EQ(GetUsages(d.collections[2], ReportType::Input, 0x01, std::vector<uint8_t>{0x04, 0x02}, usages),
                  kStatusSuccess);
        // Value 2 picks the second listed usage, 0x81.
        EXPECT_THAT(usages, ElementsAre(0x81));
        ASSERT_EQ(GetUsages(d.collections[1], ReportType::Input, 0x0C,
                            std::vector<uint8_t>{0x03, 0xE9, 0x00, 0xEA, 0x00}, usages),
                  kStatusSuccess);
        // Both 16-bit slots hold a usage, 0xE9 and 0xEA.
        EXPECT_THAT(usages, ElementsAre(0xE9, 0xEA));
    }
}

}  // namespace
}  // namespace nurak::hid
