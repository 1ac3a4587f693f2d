/*
 * Tests for a hidraw emulator. VirtualHidRoot builds a fake sysfs and /dev tree under a folder,
 * and Add creates devices whose hidraw nodes are packet sockets. The tests check that tree against
 * the kernel's layout, then connect to the nodes, send 64-byte command requests built by
 * MakeRequest and check the replies, counters and firmware state. They also cover fault rules,
 * latency, unplugging, cleanup and roots that share one folder. Ask and Take wrap RecvMessage so a
 * missing or short reply fails the test. Each test gets a fresh TempDir from the fixture.
 */
#include "emulator/virtual_hid.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "emu_test_util.h"
#include "emulator/descriptors.h"

namespace nurak::emu {
namespace {

using namespace nurak::emu::testing;
using Clock = std::chrono::steady_clock;

// Formats one value with a printf-style format into a 32-byte buffer. For example, Hex("%04X",
// 0x0C45) gives "0C45", and Hex("0000%04X", 0x0C45) gives "00000C45".
std::string Hex(const char* fmt, unsigned v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// Builds options carrying one fault, so the fault is already active when Add creates the device.
DeviceOptions WithFault(const FaultRule& rule) {
    DeviceOptions o;
    o.faults.push_back(rule);
    return o;
}

// Uses lstat so a symlink is not followed: only the node itself being a socket counts.
bool IsSocket(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Uses lstat, so a dangling symlink still counts as existing; the link-removal checks rely on
// this.
bool Exists(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// Sends a request and returns the next 64-byte message, failing the test on
// anything else.
Report Ask(const Fd& fd, const Report& request) {
    EXPECT_TRUE(SendBytes(fd, request));
    Received r = RecvMessage(fd);
    Report reply{};
    EXPECT_EQ(r.status, RecvStatus::Data);
    EXPECT_EQ(r.data.size(), kReportSize);
    // The copy happens only on an exact 64-byte message, so a short or missing one returns zeros
    // after the EXPECTs above have already recorded the failure.
    if (r.data.size() == kReportSize) std::copy(r.data.begin(), r.data.end(), reply.begin());
    return reply;
}

// Like Ask but sends nothing, for replies to requests already sent or for extra messages a fault
// produces.
Report Take(const Fd& fd, int timeoutMs = 5000) {
    Received r = RecvMessage(fd, timeoutMs);
    Report reply{};
    EXPECT_EQ(r.status, RecvStatus::Data);
    EXPECT_EQ(r.data.size(), kReportSize);
    if (r.data.size() == kReportSize) std::copy(r.data.begin(), r.data.end(), reply.begin());
    return reply;
}

// rootDir is only a path under the temp folder; TwoRootsShareOneFolder checks that it is gone once
// its roots are destroyed.
class VirtualHidTest : public ::testing::Test {
  protected:
    TempDir temp;
    fs::path rootDir = temp.path() / "root";
};

// The identity a model is expected to show; interfaces lists the interface numbers that get a
// hidraw node.
struct Identity {
    Model model;
    uint16_t vendor, product;
    std::vector<int> interfaces;
};

// Expected identity for each model. The zero ids mean those models are expected to show 0000 as
// their vendor and product.
const Identity kIdentities[] = {
    {Model::Mouse, 0x0C45, 0x7643, {0, 1}},    {Model::Mouse3389, 0x320F, 0x21FD, {0, 1}},
    {Model::Keyboard, 0x0000, 0x0000, {0, 1}}, {Model::Mousepad, 0x0000, 0x0000, {1}},
    {Model::Headset, 0x0000, 0x0000, {3}},
};

// For each model and interface, this walks from the class/hidraw link through device to the HID
// folder, then up to the interface and USB folders, checking each level's files in the kernel's
// text format. For Mouse interface 1, the HID folder starts "0003:0C45:7643.", bInterfaceNumber
// reads "01\n", and the interface folder is the USB folder's name plus ":1.1".
TEST_F(VirtualHidTest, SysfsTreeMirrorsTheKernelsAndLinksAreRelative) {
    VirtualHidRoot root(rootDir);
    for (const Identity& id : kIdentities) {
        SCOPED_TRACE(std::string(ModelName(id.model)));
        VirtualDevice& d = root.Add(id.model);
        EXPECT_EQ(std::vector<int>(d.interfaces().begin(), d.interfaces().end()), id.interfaces);
        for (int iface : id.interfaces) {
            SCOPED_TRACE("interface " + std::to_string(iface));
            const std::string name = d.NodeName(iface);
            // rfind with position 0 is a starts-with test.
            ASSERT_EQ(name.rfind("hidraw", 0), 0u);
            const fs::path link = root.sysRoot() / "class" / "hidraw" / name;
            ASSERT_TRUE(fs::is_symlink(link));
            EXPECT_TRUE(fs::read_symlink(link).is_relative());
            // The device link climbs from hidraw/hidrawN back to the HID folder.
            EXPECT_EQ(fs::read_symlink(link / "device"), fs::path("../.."));

            const fs::path hid = fs::canonical(link / "device");
            EXPECT_EQ(hid, fs::canonical(d.HidFolder(iface)));
            // "0003:VVVV:PPPP." is 4+1+4+1+4+1 = 15 characters; whatever follows is the per-device
            // serial.
            EXPECT_EQ(hid.filename().string().substr(0, 15),
                      "0003:" + Hex("%04X", id.vendor) + ":" + Hex("%04X", id.product) + ".");
            const fs::path ifaceDir = hid.parent_path();
            EXPECT_EQ(ReadText(ifaceDir / "bInterfaceNumber"), Hex("%02x\n", static_cast<unsigned>(iface)));
            EXPECT_EQ(ReadText(ifaceDir / "bInterfaceClass"), "03\n");
            const fs::path usb = ifaceDir.parent_path();
            EXPECT_EQ(usb, fs::canonical(d.UsbFolder()));
            EXPECT_EQ(ReadText(usb / "idVendor"), Hex("%04x\n", id.vendor));
            EXPECT_EQ(ReadText(usb / "idProduct"), Hex("%04x\n", id.product));
            EXPECT_EQ(ReadText(usb / "bcdDevice"), "0105\n");
            EXPECT_FALSE(ReadText(usb / "manufacturer").empty());
            EXPECT_FALSE(ReadText(usb / "product").empty());
            EXPECT_EQ(ifaceDir.filename().string(), usb.filename().string() + ":1." + std::to_string(iface));

            const std::string uevent = ReadText(hid / "uevent");
            const std::string n = std::to_string(d.usbNumber());
            // In uevent the ids are padded to eight uppercase hex digits, for example 0x7643
            // becomes "00007643".
            const std::string ids = Hex("0000%04X", id.vendor) + ":" + Hex("0000%04X", id.product);
            EXPECT_NE(uevent.find("DRIVER=hid-generic\n"), std::string::npos) << uevent;
            EXPECT_NE(uevent.find("HID_ID=0003:" + ids + "\n"), std::string::npos) << uevent;
            EXPECT_NE(uevent.find("HID_NAME="), std::string::npos) << uevent;
            EXPECT_NE(uevent.find("HID_PHYS=usb-virtual-" + n + "/input" + std::to_string(iface) + "\n"),
                      std::string::npos)
                << uevent;
            EXPECT_NE(uevent.find("HID_UNIQ=\n"), std::string::npos) << uevent;
            EXPECT_NE(uevent.find("MODALIAS=hid:b0003g0001v" + Hex("0000%04X", id.vendor) + "p" +
                                  Hex("0000%04X", id.product) + "\n"),
                      std::string::npos)
                << uevent;
            EXPECT_EQ(ReadBytes(hid / "report_descriptor"), DescriptorFor(id.model, iface));

            const std::string nodeEvent = ReadText(link / "uevent");
            EXPECT_NE(nodeEvent.find("MAJOR="), std::string::npos);
            // substr(6) drops "hidraw", so hidraw3 must report MINOR=3.
            EXPECT_NE(nodeEvent.find("MINOR=" + name.substr(6) + "\n"), std::string::npos) << nodeEvent;
            EXPECT_NE(nodeEvent.find("DEVNAME=" + name + "\n"), std::string::npos) << nodeEvent;

            const fs::path node = root.devRoot() / name;
            EXPECT_EQ(d.DevNode(iface), node);
            EXPECT_TRUE(IsSocket(node));
            // A stream connect must fail, while Connect's default socket type succeeds.
            EXPECT_FALSE(Connect(node, SOCK_STREAM).valid()) << "the node is a packet socket";
            EXPECT_TRUE(Connect(node).valid());
        }
    }
    // Numbers are distinct across the devices of one root.
    std::set<std::string> nodes, hids, usbs;
    // The second pass collects names across all devices. There are five devices, each with one USB
    // folder, and 2+2+2+1+1 = 8 interfaces, so 8 distinct nodes and 8 distinct serials are
    // expected.
    for (size_t i = 0; i < root.deviceCount(); ++i) {
        VirtualDevice& d = root.device(i);
        usbs.insert(d.UsbFolder().string());
        for (int iface : d.interfaces()) {
            nodes.insert(d.NodeName(iface));
            // substr(15) keeps only the serial after the "0003:VVVV:PPPP." prefix.
            hids.insert(d.HidFolder(iface).filename().string().substr(15));
        }
    }
    EXPECT_EQ(usbs.size(), 5u);
    EXPECT_EQ(nodes.size(), 8u);
    EXPECT_EQ(hids.size(), 8u);
}

// idProduct is written in lowercase in sysfs, while the HID folder name uses uppercase, hence
// "abcd" beside "ABCD".
TEST_F(VirtualHidTest, OptionsSetVersionAndIds) {
    VirtualHidRoot root(rootDir);
    DeviceOptions options;
    options.bcdDevice = 0x0203;
    options.vendorId = 0x1234;
    options.productId = 0xABCD;
    VirtualDevice& d = root.Add(Model::Mouse, options);
    EXPECT_EQ(ReadText(d.UsbFolder() / "bcdDevice"), "0203\n");
    EXPECT_EQ(ReadText(d.UsbFolder() / "idVendor"), "1234\n");
    EXPECT_EQ(ReadText(d.UsbFolder() / "idProduct"), "abcd\n");
    EXPECT_EQ(d.HidFolder(1).filename().string().substr(0, 15), "0003:1234:ABCD.");
}

// Runs a full command session on interface 1. Byte 3 of each reply echoes the command and byte 7
// carries the status.
TEST_F(VirtualHidTest, CommandRequestsGetTheirReplies) {
    VirtualHidRoot root(rootDir);
    VirtualDevice& d = root.Add(Model::Mouse);
    Fd c = Connect(d.DevNode(1));
    ASSERT_TRUE(c.valid());

    Report begin = Ask(c, MakeRequest(command::kBegin, 0, 0));
    EXPECT_EQ(begin[0], 4);
    EXPECT_EQ(begin[3], command::kBegin);
    EXPECT_EQ(begin[7], kStatusOk);
    EXPECT_TRUE(ChecksumValid(begin));

    // Reads 34 info bytes from offset 0; the payload starts at byte 8, so it spans bytes 8 to 41.
    Report info = Ask(c, MakeRequest(command::kReadInfo, 34, 0));
    EXPECT_EQ(info[7], kStatusOk);
    std::vector<uint8_t> expected;
    d.WithFirmware([&](Firmware& fw) { expected.assign(fw.info().begin(), fw.info().end()); });
    EXPECT_EQ(std::vector<uint8_t>(info.begin() + 8, info.begin() + 42), expected);
    EXPECT_EQ(info[8 + 5], 8);

    // 56 bytes is the largest payload: 8 header bytes + 56 = 64. The block is written at offset
    // 128 and read back whole.
    std::vector<uint8_t> block(56);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0xC0 + i);
    EXPECT_EQ(Ask(c, MakeRequest(command::kWriteParameters, 56, 128, block))[7], kStatusOk);
    Report back = Ask(c, MakeRequest(command::kReadParameters, 56, 128));
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 8, back.end()), block);

    std::vector<uint8_t> before;
    d.WithFirmware([&](Firmware& fw) { before.assign(fw.parameters().begin(), fw.parameters().end()); });
    // The write at offset 1000 is expected to be refused, and the snapshot taken before it proves
    // nothing was written.
    EXPECT_EQ(Ask(c, MakeRequest(command::kWriteParameters, 56, 1000, block))[7], kStatusRefused);
    d.WithFirmware([&](Firmware& fw) {
        EXPECT_TRUE(std::equal(before.begin(), before.end(), fw.parameters().begin()))
            << "refused write changed memory";
    });

    // Flipping bit 0x40 of byte 2 breaks the checksum; the reply must still echo the command, with
    // the bad-checksum status.
    Report bad = MakeRequest(command::kReadInfo, 34, 0);
    bad[2] ^= 0x40;
    Report badReply = Ask(c, bad);
    EXPECT_EQ(badReply[3], command::kReadInfo);
    EXPECT_EQ(badReply[7], kStatusBadChecksum);

    // A length of 57 cannot fit after the 8-byte header. SealReport recomputes the checksum, so
    // only the length is wrong.
    Report tooLong = MakeRequest(command::kReadParameters, 0, 0);
    tooLong[4] = 57;
    SealReport(tooLong);
    EXPECT_EQ(Ask(c, tooLong)[7], kStatusRefused);

    EXPECT_EQ(Ask(c, MakeRequest(command::kEnd, 0, 0))[7], kStatusOk);
    d.WithFirmware([](Firmware& fw) {
        EXPECT_EQ(fw.beginCount(), 1u);
        EXPECT_EQ(fw.endCount(), 1u);
    });
    // Eight Ask calls were made, and the refused, bad-checksum and too-long requests all count as
    // command requests.
    EXPECT_EQ(d.counters().commandRequests, 8u);
}

// The headset takes commands on interface 3, its only node; here 21 bytes are written at offset 64
// and read back.
TEST_F(VirtualHidTest, HeadsetServesCommandsOnInterfaceThree) {
    VirtualHidRoot root(rootDir);
    VirtualDevice& d = root.Add(Model::Headset);
    Fd c = Connect(d.DevNode(3));
    ASSERT_TRUE(c.valid());
    std::vector<uint8_t> block(21, 0x33);
    EXPECT_EQ(Ask(c, MakeRequest(command::kWriteParameters, 21, 64, block))[7], kStatusOk);
    Report r = Ask(c, MakeRequest(command::kReadParameters, 21, 64));
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 8, r.begin() + 29), block);
    EXPECT_FALSE(d.SendConsumerUsage(0x0401)) << "the headset has no notification node";
}

// Five reports are sent: the one-byte LEDs report and a command on the boot node, then the
// keyboard LEDs report and a 10-byte command on the vendor node, then ReadInfo. The counters must
// classify them as 3 ignored, 1 malformed (the short command) and 1 handled.
TEST_F(VirtualHidTest, OtherOutputReportsAreIgnored) {
    VirtualHidRoot root(rootDir);
    VirtualDevice& d = root.Add(Model::Keyboard);
    Fd boot = Connect(d.DevNode(0));
    Fd vendor = Connect(d.DevNode(1));
    ASSERT_TRUE(boot.valid() && vendor.valid());
    const uint8_t leds[] = {0x02};
    const uint8_t keyboardLeds[] = {kKeyboardReportId, 0x02};
    const uint8_t shortCommand[10] = {kCommandReportId, 1, 0, 1};
    EXPECT_TRUE(SendBytes(boot, leds));
    EXPECT_TRUE(SendBytes(boot, MakeRequest(command::kBegin, 0, 0)));  // not the command node
    EXPECT_TRUE(SendBytes(vendor, keyboardLeds));
    EXPECT_TRUE(SendBytes(vendor, shortCommand));
    // Requests are taken in order, so the first reply on the node is this one.
    Report reply = Ask(vendor, MakeRequest(command::kReadInfo, 34, 0));
    EXPECT_EQ(reply[3], command::kReadInfo);
    // The command sent to the boot node must get no reply within 50 ms, and beginCount of 0 below
    // shows it was never carried out.
    EXPECT_EQ(RecvMessage(boot, 50).status, RecvStatus::Timeout);
    // The boot node's messages came on another connection; wait until all are in.
    ASSERT_TRUE(Eventually([&] { return d.counters().reportsReceived == 5; }));
    const DeviceCounters n = d.counters();
    EXPECT_EQ(n.reportsReceived, 5u);
    EXPECT_EQ(n.ignoredReports, 3u);
    EXPECT_EQ(n.malformedReports, 1u);
    EXPECT_EQ(n.commandRequests, 1u);
    d.WithFirmware([](Firmware& fw) { EXPECT_EQ(fw.beginCount(), 0u); });
}

// Opens two connections on interface 1 and one on interface 0.
TEST_F(VirtualHidTest, EveryReportGoesToEveryConnectionOfItsNode) {
    VirtualHidRoot root(rootDir);
    VirtualDevice& d = root.Add(Model::Mouse);
    Fd a = Connect(d.DevNode(1));
    Fd b = Connect(d.DevNode(1));
    Fd boot = Connect(d.DevNode(0));
    ASSERT_TRUE(a.valid() && b.valid() && boot.valid());
    // Connect can return before the device has registered the connection, so this waits; otherwise
    // b might miss the broadcast.
    ASSERT_TRUE(Eventually([&] { return d.ConnectionCount(1) == 2 && d.ConnectionCount(0) == 1; }));

    const Report request = MakeRequest(command::kProbe, 0, 0);
    ASSERT_TRUE(SendBytes(a, request));
    // A reply to a's probe must also reach b, and byte 8 is expected to be 0xFF.
    for (const Fd* c : {&a, &b}) {
        Report r = Take(*c);
        EXPECT_EQ(r[3], command::kProbe);
        EXPECT_EQ(r[8], 0xFF);
    }

    const std::vector<uint8_t> consumer = {3, 0x01, 0x04};
    ASSERT_TRUE(d.SendInput(1, consumer));
    EXPECT_EQ(RecvMessage(a).data, consumer);
    EXPECT_EQ(RecvMessage(b).data, consumer);

    const std::vector<uint8_t> motion = {0x01, 0x05, 0xFB, 0x00};
    ASSERT_TRUE(d.SendInput(0, motion));
    EXPECT_EQ(RecvMessage(boot).data, motion) << "the boot node got nothing of interface 1";
    // The Mouse has only interfaces 0 and 1, so sending on 2 fails.
    EXPECT_FALSE(d.SendInput(2, motion));

    // Closing b must drop the count on interface 1 to one.
    b.Reset();
    EXPECT_TRUE(Eventually([&] { return d.ConnectionCount(1) == 1; }));
}

// Each usage must arrive at every connection as a press report with id 3 and the usage in
// little-endian order, followed by an all-zero release. For example, 0x0512 gives {3, 0x12, 0x05},
// then {3, 0, 0}.
TEST_F(VirtualHidTest, ConsumerUsagesArePressAndRelease) {
    VirtualHidRoot root(rootDir);
    for (Model m : {Model::Mouse, Model::Keyboard, Model::Mousepad}) {
        SCOPED_TRACE(std::string(ModelName(m)));
        VirtualDevice& d = root.Add(m);
        Fd a = Connect(d.DevNode(1));
        Fd b = Connect(d.DevNode(1));
        ASSERT_TRUE(Eventually([&] { return d.ConnectionCount(1) == 2; }));
        for (uint16_t usage : {uint16_t{0x0401}, uint16_t{0x0512}, uint16_t{0x0612}}) {
            ASSERT_TRUE(d.SendConsumerUsage(usage));
            const std::vector<uint8_t> press = {3, static_cast<uint8_t>(usage & 0xFF),
                                                static_cast<uint8_t>(usage >> 8)};
            const std::vector<uint8_t> release = {3, 0, 0};
            for (const Fd* c : {&a, &b}) {
                EXPECT_EQ(RecvMessage(*c).data, press);
                EXPECT_EQ(RecvMessage(*c).data, release);
            }
        }
    }
}

// Faults that refuse the command: nothing changes, and only the chosen
// command is touched, only as often as asked.
TEST_F(VirtualHidTest, RefusingFaults) {
    // Each fault kind is paired with the status byte it must put in the reply.
    const std::pair<FaultKind, uint8_t> cases[] = {{FaultKind::StatusFF, 0xFF}, {FaultKind::StatusFE, 0xFE}};
    VirtualHidRoot root(rootDir);
    // Each case adds a new device to the same root, so its counters and firmware start fresh.
    for (auto [kind, status] : cases) {
        SCOPED_TRACE(static_cast<int>(kind));
        VirtualDevice& d = root.Add(Model::Mouse);
        // Count 1: only the first write is refused; the earlier read does not match the command
        // and is untouched.
        d.AddFault({kind, command::kWriteParameters, 1, 0});
        Fd c = Connect(d.DevNode(1));
        const std::vector<uint8_t> block(8, 0x77);
        EXPECT_EQ(Ask(c, MakeRequest(command::kReadParameters, 8, 0))[7], kStatusOk);
        Report refused = Ask(c, MakeRequest(command::kWriteParameters, 8, 0, block));
        EXPECT_EQ(refused[3], command::kWriteParameters);
        EXPECT_EQ(refused[7], status);
        EXPECT_TRUE(ChecksumValid(refused));
        d.WithFirmware([](Firmware& fw) {
            EXPECT_NE(fw.parameters()[1], 0x77);
            EXPECT_EQ(fw.HandledCount(command::kWriteParameters), 0u);
        });
        EXPECT_EQ(Ask(c, MakeRequest(command::kWriteParameters, 8, 0, block))[7], kStatusOk);
        d.WithFirmware([](Firmware& fw) { EXPECT_EQ(fw.parameters()[1], 0x77); });
        EXPECT_EQ(d.counters().faultsFired, 1u);
    }
}

// Faults that spoil the reply of a request the device did carry out.
TEST_F(VirtualHidTest, ReplySpoilingFaults) {
    // With count 2, the first two writes are spoiled and the third is normal.
    VirtualHidRoot root(rootDir);
    for (FaultKind kind : {FaultKind::NoReply, FaultKind::Garbage}) {
        SCOPED_TRACE(static_cast<int>(kind));
        VirtualDevice& d = root.Add(Model::Mouse);
        d.AddFault({kind, command::kWriteParameters, 2, 0});
        Fd c = Connect(d.DevNode(1));
        const std::vector<uint8_t> block(4, 0x66);
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(SendBytes(c, MakeRequest(command::kWriteParameters, 4, 128, block)));
            // Garbage sends one message with the command report id that does not echo the write;
            // NoReply sends nothing.
            if (kind == FaultKind::Garbage) {
                Report junk = Take(c);
                EXPECT_EQ(junk[0], kCommandReportId);
                EXPECT_NE(junk[3], command::kWriteParameters);
            }
            // Nothing else came for the faulty request: the next message
            // answers the next request.
            Report next = Ask(c, MakeRequest(command::kBegin, 0, 0));
            EXPECT_EQ(next[3], command::kBegin);
            EXPECT_EQ(next[7], kStatusOk);
        }
        // HandledCount of 3 afterwards shows the spoiled writes were still carried out.
        Report fine = Ask(c, MakeRequest(command::kWriteParameters, 4, 128, block));
        EXPECT_EQ(fine[7], kStatusOk);
        d.WithFirmware([](Firmware& fw) {
            EXPECT_EQ(fw.HandledCount(command::kWriteParameters), 3u) << "spoiled requests were carried out";
            EXPECT_EQ(fw.parameters()[128], 0x66);
        });
    }
}

// Faults that shape the reply of a request the device carried out: what
// arrives on the handle, message by message.
TEST_F(VirtualHidTest, ReplyShapingFaults) {
    struct Case {
        const char* name;
        FaultRule rule;
        int staleFirst;      // replies with a wrong echo before the one that counts
        size_t length;       // length of the message that counts
        uint8_t lengthEcho;  // its bytes 4 and 5
        uint8_t offsetLow;
    };
    // Flood with copies 5 sends five messages with a wrong echo before the real reply.
    FaultRule flood{FaultKind::Flood, command::kReadParameters, 1, 2};
    flood.copies = 5;
    FaultRule cut{FaultKind::ShortReply, command::kReadParameters, 1, 0};
    // The reply is cut to 7 bytes, which still keeps the echo in bytes 3 to 5.
    cut.bytes = 7;
    // A normal reply to "read 16 bytes at 0x80" echoes 16 and 0x80. WrongOffset must give 0x81 and
    // WrongLength 17.
    const Case cases[] = {
        {"flood", flood, 5, kReportSize, 16, 0x80},
        {"short", cut, 0, 7, 16, 0x80},
        {"wrong offset", {FaultKind::WrongOffset, command::kReadParameters, 1, 0}, 0, kReportSize, 16, 0x81},
        {"wrong length", {FaultKind::WrongLength, command::kReadParameters, 1, 0}, 0, kReportSize, 17, 0x80},
    };
    VirtualHidRoot root(rootDir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualDevice& d = root.Add(Model::Mouse, WithFault(c.rule));
        Fd h = Connect(d.DevNode(1));
        ASSERT_TRUE(SendBytes(h, MakeRequest(command::kReadParameters, 16, 0x80)));
        for (int i = 0; i < c.staleFirst; ++i) {
            const Received stale = RecvMessage(h);
            ASSERT_EQ(stale.data.size(), kReportSize);
            EXPECT_NE(stale.data[3], command::kReadParameters);
        }
        const Received r = RecvMessage(h);
        ASSERT_EQ(r.status, RecvStatus::Data);
        ASSERT_EQ(r.data.size(), c.length);
        EXPECT_EQ(r.data[3], command::kReadParameters);
        EXPECT_EQ(r.data[4], c.lengthEcho);
        EXPECT_EQ(r.data[5], c.offsetLow);
        // Nothing else came for the request, and the fault fired once.
        EXPECT_EQ(Ask(h, MakeRequest(command::kReadParameters, 16, 0x80))[5], 0x80);
        d.WithFirmware([](Firmware& fw) { EXPECT_EQ(fw.HandledCount(command::kReadParameters), 2u); });
    }
}

// A "<node>.lock" file placed beside the node must be removed on unplug.
TEST_F(VirtualHidTest, UnplugRemovesTheNodesLockFile) {
    VirtualHidRoot root(rootDir);
    VirtualDevice& d = root.Add(Model::Mouse);
    const fs::path lockFile = d.DevNode(1).string() + ".lock";
    std::ofstream(lockFile).put('x');
    ASSERT_TRUE(Exists(lockFile));
    d.Unplug();
    EXPECT_FALSE(Exists(lockFile));
}

TEST_F(VirtualHidTest, StaleEchoPrecedesTheRealReply) {
    VirtualHidRoot root(rootDir);
    // Command -1 lets the fault fire on ReadInfo. The later Begin gets a normal reply, so count 1
    // fires only once.
    VirtualDevice& d = root.Add(Model::Mouse, WithFault({FaultKind::StaleEcho, -1, 1, 0}));
    Fd c = Connect(d.DevNode(1));
    ASSERT_TRUE(SendBytes(c, MakeRequest(command::kReadInfo, 34, 0)));
    Report stale = Take(c);
    Report real = Take(c);
    EXPECT_NE(stale[3], command::kReadInfo);
    EXPECT_TRUE(ChecksumValid(stale));
    EXPECT_EQ(real[3], command::kReadInfo);
    EXPECT_EQ(real[7], kStatusOk);
    EXPECT_EQ(real[8 + 5], 8);
    EXPECT_EQ(Ask(c, MakeRequest(command::kBegin, 0, 0))[3], command::kBegin) << "fired once only";
}

TEST_F(VirtualHidTest, LateReplyArrivesAfterTheNextOne) {
    VirtualHidRoot root(rootDir);
    VirtualDevice& d = root.Add(Model::Mouse);
    Fd c = Connect(d.DevNode(1));
    // The fault is added after connecting; Begin's reply is held for 600 ms, so ReadInfo's reply
    // is received first.
    d.AddFault({FaultKind::LateReply, command::kBegin, 1, 600});
    const auto sent = Clock::now();
    ASSERT_TRUE(SendBytes(c, MakeRequest(command::kBegin, 0, 0)));
    ASSERT_TRUE(SendBytes(c, MakeRequest(command::kReadInfo, 34, 0)));
    EXPECT_EQ(Take(c)[3], command::kReadInfo);
    Report late = Take(c);
    // The time is measured from the send, so the late reply must come at least 600 ms after it.
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(600));
    EXPECT_EQ(late[3], command::kBegin);
    EXPECT_EQ(late[7], kStatusOk);
}

TEST_F(VirtualHidTest, FaultsFilterByCommandAndCanBeCleared) {
    VirtualHidRoot root(rootDir);
    VirtualDevice& d = root.Add(Model::Mouse);
    Fd c = Connect(d.DevNode(1));
    // With count -1 the fault keeps firing on every read. Each probe's reply being the next
    // message shows nothing came for the reads.
    d.AddFault({FaultKind::NoReply, command::kReadParameters, -1, 0});
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(SendBytes(c, MakeRequest(command::kReadParameters, 1, 0)));
        EXPECT_EQ(Ask(c, MakeRequest(command::kProbe, 0, 0))[3], command::kProbe);
    }
    d.ClearFaults();
    // After ClearFaults, reads get replies again.
    EXPECT_EQ(Ask(c, MakeRequest(command::kReadParameters, 1, 0))[3], command::kReadParameters);
}

TEST_F(VirtualHidTest, UnplugAfterRepliesThenDisappears) {
    VirtualHidRoot root(rootDir);
    // Command -1 with count 2: the device unplugs after the Begin and End replies are sent.
    VirtualDevice& d = root.Add(Model::Mouse, WithFault({FaultKind::UnplugAfter, -1, 2, 0}));
    const fs::path node = d.DevNode(1);
    const fs::path link = root.sysRoot() / "class" / "hidraw" / d.NodeName(1);
    Fd c = Connect(node);
    EXPECT_EQ(Ask(c, MakeRequest(command::kBegin, 0, 0))[7], kStatusOk);
    EXPECT_EQ(Ask(c, MakeRequest(command::kEnd, 0, 0))[3], command::kEnd);
    // After the second reply the client sees end of file, and the node, class link and USB folder
    // are all removed.
    EXPECT_EQ(RecvMessage(c).status, RecvStatus::Eof);
    EXPECT_FALSE(d.plugged());
    EXPECT_FALSE(Exists(node));
    EXPECT_FALSE(Exists(link));
    EXPECT_FALSE(Exists(d.UsbFolder()));
}

TEST_F(VirtualHidTest, LatencyDelaysTheReply) {
    VirtualHidRoot root(rootDir);
    DeviceOptions slow;
    slow.latencyMs = 40;
    VirtualDevice& d = root.Add(Model::Mouse, slow);
    Fd c = Connect(d.DevNode(1));
    // The round trip is expected to take at least twice the latency; for 15.5 ms that is 31000 µs.
    for (double ms : {40.0, 15.5}) {
        d.SetLatency(ms);
        const auto start = Clock::now();
        Report r = Ask(c, MakeRequest(command::kReadInfo, 34, 0));
        EXPECT_GE(Clock::now() - start, std::chrono::microseconds(static_cast<int64_t>(2 * ms * 1000)));
        EXPECT_EQ(r[3], command::kReadInfo);
    }
    // Order is kept when several requests are in flight.
    d.SetLatency(20);
    for (uint8_t cmd : {command::kBegin, command::kReadInfo, command::kEnd}) {
        ASSERT_TRUE(SendBytes(c, MakeRequest(cmd, cmd == command::kReadInfo ? 34 : 0, 0)));
    }
    for (uint8_t cmd : {command::kBegin, command::kReadInfo, command::kEnd}) EXPECT_EQ(Take(c)[3], cmd);
    d.SetLatency(0);
    EXPECT_EQ(d.latency(), 0.0);
}

TEST_F(VirtualHidTest, UnplugRemovesTheDeviceAndClientsSeeEndOfFile) {
    VirtualHidRoot root(rootDir);
    VirtualDevice& keep = root.Add(Model::Keyboard);
    VirtualDevice& d = root.Add(Model::Mouse);
    Fd boot = Connect(d.DevNode(0));
    Fd vendor = Connect(d.DevNode(1));
    // The wait ensures both connections are registered, so the end-of-file checks cover live
    // clients.
    ASSERT_TRUE(Eventually([&] { return d.ConnectionCount(0) + d.ConnectionCount(1) == 2; }));
    const fs::path usb = d.UsbFolder();
    const std::vector<fs::path> nodes = {d.DevNode(0), d.DevNode(1)};
    const std::vector<fs::path> links = {root.sysRoot() / "class" / "hidraw" / d.NodeName(0),
                                         root.sysRoot() / "class" / "hidraw" / d.NodeName(1)};

    // Unplugging must end both connections and make sends fail. The nodes, links and USB folder
    // must disappear, and a second Unplug must do nothing.
    root.Unplug(d);
    EXPECT_FALSE(d.plugged());
    EXPECT_EQ(RecvMessage(boot).status, RecvStatus::Eof);
    EXPECT_EQ(RecvMessage(vendor).status, RecvStatus::Eof);
    EXPECT_FALSE(SendBytes(vendor, MakeRequest(command::kBegin, 0, 0)));
    for (const auto& p : nodes) {
        EXPECT_FALSE(Exists(p)) << p;
        EXPECT_FALSE(Connect(p).valid());
    }
    for (const auto& p : links) EXPECT_FALSE(Exists(p)) << p;
    EXPECT_FALSE(Exists(usb));
    EXPECT_FALSE(d.SendConsumerUsage(0x0401));
    EXPECT_EQ(d.ConnectionCount(1), 0u);
    root.Unplug(d);  // twice is harmless

    // The other device is untouched and still answers.
    Fd k = Connect(keep.DevNode(1));
    EXPECT_EQ(Ask(k, MakeRequest(command::kBegin, 0, 0))[7], kStatusOk);
    EXPECT_TRUE(Exists(keep.UsbFolder()));
}

TEST_F(VirtualHidTest, DestructorRemovesEverythingItCreated) {
    // The root path is two levels deep and does not exist yet, so the root must create both
    // folders.
    const fs::path fresh = temp.path() / "fresh" / "deeper";
    fs::path node;
    // c is declared outside the block so the client outlives the root and can observe its
    // destruction.
    Fd c;
    {
        VirtualHidRoot root(fresh);
        root.Add(Model::Mouse);
        root.Add(Model::Headset);
        node = root.device(0).DevNode(1);
        c = Connect(node);
        ASSERT_TRUE(c.valid());
    }
    // Destroying the root must close the client with end of file and remove "fresh", the topmost
    // folder it made.
    EXPECT_EQ(RecvMessage(c).status, RecvStatus::Eof);
    EXPECT_FALSE(Exists(temp.path() / "fresh")) << "folders it made are gone, parents included";
}

TEST_F(VirtualHidTest, ForeignEntriesAreKeptAndNumbersSkipThem) {
    // Someone else's device, made by hand, already in the root.
    fs::create_directories(rootDir /
                           "sys/devices/virtual-usb/usb1/1-1/1-1:1.0/0003:1111:2222.0007/hidraw/hidraw0");
    fs::create_directories(rootDir / "sys/class/hidraw");
    fs::create_directories(rootDir / "dev");
    fs::create_symlink("../../devices/virtual-usb/usb1/1-1/1-1:1.0/0003:1111:2222.0007/hidraw/hidraw0",
                       rootDir / "sys/class/hidraw/hidraw0");
    { std::ofstream(rootDir / "dev/hidraw0") << "x"; }
    { std::ofstream(rootDir / "dev/hidraw1") << "stale node without class link"; }
    { std::ofstream(rootDir / "keep.txt") << "mine"; }
    const std::vector<std::string> before = ListTree(rootDir);
    {
        VirtualHidRoot root(rootDir);
        VirtualDevice& d = root.Add(Model::Mouse);
        // New numbers must skip every one in use, including hidraw1, which has only a /dev entry.
        // That gives usb 2, hidraw2 and hidraw3, and serials 0008 and 0009.
        EXPECT_EQ(d.usbNumber(), 2);
        EXPECT_EQ(d.NodeName(0), "hidraw2");
        EXPECT_EQ(d.NodeName(1), "hidraw3");
        EXPECT_EQ(d.HidFolder(0).filename().string().substr(15), "0008");
        EXPECT_EQ(d.HidFolder(1).filename().string().substr(15), "0009");
        EXPECT_EQ(ReadText(rootDir / "dev/hidraw0"), "x");
        Fd c = Connect(d.DevNode(1));
        EXPECT_EQ(Ask(c, MakeRequest(command::kBegin, 0, 0))[7], kStatusOk);
    }
    // After the root is destroyed, the tree must match its listing from before: foreign files
    // kept, own files gone.
    EXPECT_EQ(ListTree(rootDir), before);
}

TEST_F(VirtualHidTest, TwoRootsShareOneFolder) {
    // Two roots on one folder must choose distinct numbers; optional lets the test destroy each
    // one at a chosen point.
    std::optional<VirtualHidRoot> first(std::in_place, rootDir);
    std::optional<VirtualHidRoot> second(std::in_place, rootDir);
    VirtualDevice& a = first->Add(Model::Mouse);
    VirtualDevice& b = second->Add(Model::Mouse);
    VirtualDevice& a2 = first->Add(Model::Mousepad);
    EXPECT_NE(a.usbNumber(), b.usbNumber());
    EXPECT_NE(a2.usbNumber(), b.usbNumber());
    std::set<std::string> names, serials;
    for (VirtualDevice* d : {&a, &b, &a2}) {
        for (int iface : d->interfaces()) {
            names.insert(d->NodeName(iface));
            serials.insert(d->HidFolder(iface).filename().string().substr(15));
        }
    }
    // 2 + 2 + 1 interfaces give five nodes and five serials, all distinct.
    EXPECT_EQ(names.size(), 5u);
    EXPECT_EQ(serials.size(), 5u);

    Fd ca = Connect(a.DevNode(1));
    Fd cb = Connect(b.DevNode(1));
    EXPECT_EQ(Ask(ca, MakeRequest(command::kBegin, 0, 0))[7], kStatusOk);
    EXPECT_EQ(Ask(cb, MakeRequest(command::kBegin, 0, 0))[7], kStatusOk);
    // Within 50 ms a's connection must receive nothing caused by b's request.
    EXPECT_EQ(RecvMessage(ca, 50).status, RecvStatus::Timeout) << "b's reply must not reach a's node";

    const fs::path bUsb = b.UsbFolder();
    // Destroying the second root must remove only b and end its client, while a keeps working.
    second.reset();
    EXPECT_FALSE(Exists(bUsb));
    EXPECT_EQ(RecvMessage(cb).status, RecvStatus::Eof);
    EXPECT_TRUE(Exists(a.UsbFolder()));
    EXPECT_EQ(Ask(ca, MakeRequest(command::kEnd, 0, 0))[7], kStatusOk);
    Fd pad = Connect(a2.DevNode(1));
    // The mousepad's status read is expected to return 100 in byte 8.
    EXPECT_EQ(Ask(pad, MakeRequest(command::kReadStatus, 6, 0))[8], 100);
    first.reset();
    // Once both roots are gone the shared folder itself must be removed.
    EXPECT_FALSE(Exists(rootDir));
}

// The sleeper connection never reads while 5000 reports are sent, and active is drained every 64
// sends with a zero timeout. Every SendInput must still succeed, and droppedDeliveries shows that
// reports for the full reader were dropped instead of blocking the device.
TEST_F(VirtualHidTest, AReaderThatNeverReadsDoesNotStallTheDevice) {
    VirtualHidRoot root(rootDir);
    VirtualDevice& d = root.Add(Model::Mouse);
    Fd sleeper = Connect(d.DevNode(1));
    Fd active = Connect(d.DevNode(1));
    ASSERT_TRUE(Eventually([&] { return d.ConnectionCount(1) == 2; }));
    const std::vector<uint8_t> report = {3, 0x01, 0x04};
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(d.SendInput(1, report));
        if (i % 64 == 0) {  // keep the active reader drained
            while (RecvMessage(active, 0).status == RecvStatus::Data) {
            }
        }
    }
    EXPECT_GT(d.counters().droppedDeliveries, 0u);
    while (RecvMessage(active, 0).status == RecvStatus::Data) {
    }
    // After the flood the device must still answer commands on the active connection.
    Report r = Ask(active, MakeRequest(command::kBegin, 0, 0));
    EXPECT_EQ(r[3], command::kBegin);
}

TEST_F(VirtualHidTest, FirmwareChangesFromTestsAreServed) {
    VirtualHidRoot root(rootDir);
    VirtualDevice& d = root.Add(Model::Mousepad);
    // Changes made through WithFirmware must be what clients then read.
    d.WithFirmware([](Firmware& fw) {
        fw.SetPowerStatus({55, 1, 0, 0, 7, 3});
        fw.SetActiveProfile(1);
    });
    Fd c = Connect(d.DevNode(1));
    Report status = Ask(c, MakeRequest(command::kReadStatus, 6, 0));
    EXPECT_EQ(std::vector<uint8_t>(status.begin() + 8, status.begin() + 14),
              (std::vector<uint8_t>{55, 1, 0, 0, 7, 3}));
    // The test expects parameter byte 0 to reflect the active profile set above.
    EXPECT_EQ(Ask(c, MakeRequest(command::kReadParameters, 1, 0))[8], 1);
}

}  // namespace
}  // namespace nurak::emu
